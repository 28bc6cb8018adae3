// The frame-sequence model: a run of numbered image files in one directory.
#ifndef KESTROVA_FRAMESEQ_H
#define KESTROVA_FRAMESEQ_H

#include "zpx.h"

#define FRAMEFORMAT_DIB 0
#define FRAMEFORMAT_TGA 1

// Frame files share a directory, a stem, a decimal number of at least
// m_nDigits digits and an extension: walk0001.bmp, walk0002.bmp, ...
// Index i is the file numbered m_dwFrameStart + i.
class CNumberedFrames : public CObject {
    DECLARE_DYNAMIC(CNumberedFrames)

public:
    CNumberedFrames();
    ~CNumberedFrames() override;

    void SetFileFormat(int nFileFormat);

    // Derives the sequence from the path of one of its files and counts it.
    BOOL ReadFile(LPCSTR szFile);

    DWORD GetFrameCount() const { return m_dwFrameCount; }
    BOOL IsValidFrame(DWORD dwIndex) const { return dwIndex < m_dwFrameCount; }

    // Builds the path of the frame numbered dwFrame (a number, not an
    // index); TRUE when that file exists.
    BOOL GetFrameFileName(CPathName &name, DWORD dwFrame) const;

    void CountFrames();
    DWORD GetTimeScale() const { return 1; }

    // Frames are never written: saving shows the name and succeeds.
    BOOL SaveFile(LPCSTR szFile);

    DWORD m_dwFrameStart;
    DWORD m_dwFrameCount;
    CPathName m_Extension;
    CPathName m_BaseName;
    CPathName m_Directory;
    int m_nDigits;
    int m_nFileFormat;
};

#endif
