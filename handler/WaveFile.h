// CWaveFile: the WAV file behind the sound track: where its samples lie,
// its format, the chunks it carries for writing it back, and the stream
// information.  Samples are read and written in place; only the chunks in
// front of the data and those behind it are ever rewritten.
#ifndef KESTROVA_WAVEFILE_H
#define KESTROVA_WAVEFILE_H

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include "PATHNAME.h"
#include "extra.h"

class CWaveFile {
public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile &) = delete;
    CWaveFile &operator=(const CWaveFile &) = delete;

    // An existing WAV file, or (with OF_CREATE) the place for a new one
    // beside lpszPath, which is not created before a format is set.
    HRESULT Open(LPCSTR lpszPath, DWORD dwMode);
    // Writes the RIFF structure back when it changed, closes the file and
    // forgets the format; the kept chunks stay.
    void Close();
    BOOL IsOpen() const { return m_hmmio != NULL; }
    BOOL HasFormat() const { return m_lpFormat != NULL; }
    const AVISTREAMINFOW &GetInfo() const { return m_sinfo; }
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi);
    HRESULT ReadFormat(LPVOID lpFormat, LONG *lpcbFormat) const;
    HRESULT SetFormat(LPCVOID lpFormat, LONG cbFormat);
    HRESULT Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes,
                 LONG *plSamples);
    HRESULT Write(LONG lStart, LONG lSamples, LPCVOID lpBuffer, LONG cbBuffer,
                  LONG *plSampWritten, LONG *plBytesWritten);

    // The chunks kept for the write-back: those of the file that are not
    // interpreted, and those a client adds, which wait for the next
    // write-back.
    HRESULT ReadData(FOURCC ckid, LPVOID lpData, LONG *lpcbData) const;
    HRESULT WriteData(FOURCC ckid, LPCVOID lpData, LONG cbData);
    const ExtraChunks &GetExtra() const { return m_extra; }
    // The data chunk: its offset is that of the first sample byte, its size
    // that of the samples.
    const MMCKINFO &GetDataChunk() const { return m_ckWaveData; }

private:
    // Puts the file in states that no input leads to.
    friend struct WaveFileTestAccess;

    void Reset();
    void SetName(LPCSTR lpszPath);
    HRESULT Parse();
    HMMIO OpenQuietly(LPCSTR lpszPath, DWORD dwFlags) const;
    BOOL WriteBack();
    WORD BlockAlign() const;

    HMMIO m_hmmio;
    MMCKINFO m_ckWaveData;
    LPBYTE m_lpFormat;
    LONG m_cbFormat;
    BOOL m_fDirty;
    ExtraChunks m_extra;
    AVISTREAMINFOW m_sinfo;
    // Create mode: the WAV file that a format will create; empty otherwise.
    PATHNAME m_szCreatePath;
    DWORD m_dwMode;
};

#endif
