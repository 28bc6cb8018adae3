// Frames that are bitmap files (BMP, DIB).  The bitmap-file reader reads
// the uncompressed files with the 40-byte header; run-length files (RLE8,
// RLE4) are decoded here; files with another header version (core, V4, V5)
// or compression (bit fields) go to the platform's imaging component.
#ifndef KESTROVA_BITMAPFRAMEREADER_H
#define KESTROVA_BITMAPFRAMEREADER_H

#include "FrameReader.h"
#include "WicFrameReader.h"

class CBitmapFrameReader : public CFrameReader {
public:
    LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) override;
    BOOL ReadPixels(LPCSTR lpszPath, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, LPVOID lpBits,
                    DWORD cbBits) override;

private:
    CWicFrameReader m_wic;
};

#endif
