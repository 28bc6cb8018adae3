// CNumberedFrames: a run of numbered image files in one directory, the
// frames of one sequence.
#ifndef KESTROVA_NUMBEREDFRAMES_H
#define KESTROVA_NUMBEREDFRAMES_H

#include <windows.h>

#include "FrameReader.h"
#include "LPDIB.h"
#include "zpx.h"

#include <memory>

// The formats of frame files, each read by a reader of its own.
#define FRAMEFORMAT_DIB 0
#define FRAMEFORMAT_TGA 1
#define FRAMEFORMAT_WIC 2   // the platform's imaging component: PNG, JPEG, TIFF

// Frame files share a directory, a stem, a decimal number of at least
// GetDigits() digits and an extension: walk0001.bmp, walk0002.bmp, ...
// Index i is the file numbered GetFrameStart() + i.
class CNumberedFrames : public CObject {
    DECLARE_DYNAMIC(CNumberedFrames)

public:
    CNumberedFrames();
    ~CNumberedFrames() override;

    // Chooses the reader of the frame files: FRAMEFORMAT_TGA for TGA files,
    // FRAMEFORMAT_WIC for the imaging component's formats, anything else
    // for bitmap files (the default).
    void SetFileFormat(int nFileFormat);

    // Derives the sequence from the path of one of its files and counts it.
    BOOL ReadFile(LPCSTR szFile);

    LPCSTR GetDirectory() const { return m_Directory.m_PathName; }
    LPCSTR GetBaseName() const { return m_BaseName.m_PathName; }
    LPCSTR GetExtension() const { return m_Extension.m_PathName; }
    int GetDigits() const { return m_nDigits; }
    DWORD GetFrameStart() const { return m_dwFrameStart; }
    DWORD GetFrameCount() const { return m_dwFrameCount; }
    BOOL IsValidFrame(DWORD dwIndex) const { return dwIndex < m_dwFrameCount; }

    // Builds the path of the frame numbered dwFrame (a number, not an
    // index); TRUE when that file exists.
    BOOL GetFrameFileName(CPathName &name, DWORD dwFrame) const;
    // The same path, whether or not the file exists; FALSE when it cannot
    // be named.
    BOOL FormatFrameFileName(CPathName &name, DWORD dwFrame) const;

    // Counts from the frame numbered GetFrameStart() up to the first missing
    // number.
    void CountFrames();
    // The count that one listing of the directory gives; CountFrames goes on
    // from it by looking up the frames after it (normally just the first
    // missing one).  FALSE when the directory cannot be listed.
    BOOL CountListedFrames(DWORD *pdwCount) const;
    DWORD GetTimeScale() const { return 1; }

    // Frames are never written: saving shows the name and succeeds.
    BOOL SaveFile(LPCSTR szFile);

    // Reads frame dwIndex with the reader of the sequence's format into the
    // one block of ours that holds the loaded frame; the image stays ours
    // (the caller must not release it) and is valid until the next read.
    // A missing file, or one whose header is short or refused, gives the
    // previous image, or none; one whose pixels end early gives its rows
    // as far as they go and black for the rest.
    LPDIB ReadFrame(DWORD dwIndex);
    // Reads frame dwIndex's rows straight into lpBits when the file's frame
    // has exactly the format lpFormat and all its rows (CFrameReader::
    // ReadPixels); the loaded image stays as it was.  FALSE otherwise.
    BOOL ReadFramePixels(DWORD dwIndex, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, LPVOID lpBits,
                         DWORD cbBits);
    // The image that the last read gave, or none.
    LPDIB GetLoadedDIB() const { return m_lpLoadedDIB; }
    // Takes the image over and stores nothing; FALSE.
    BOOL WriteFrame(LPDIB lpDIB, LONG lFrame);
    // From the sequence settings (which may ask the user); 30 when the first
    // frame is missing.
    DWORD GetFrameRate();
    // The enabled, existing WAV file of the sequence into szWaveFile (at
    // least 261 bytes).
    BOOL GetWaveFile(LPSTR szWaveFile);

private:
    void CountExistingFrames();

    DWORD m_dwFrameStart;
    DWORD m_dwFrameCount;
    LPDIB m_lpLoadedDIB;
    CPathName m_Extension;
    CPathName m_BaseName;
    CPathName m_Directory;
    int m_nDigits;
    std::unique_ptr<CFrameReader> m_pReader;
};

#endif
