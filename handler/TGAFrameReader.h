// Frames that are TGA files, through CTGAFile.  Uncompressed 24-bit files
// whose rows are the picture's own are read straight into their rows.
#ifndef KESTROVA_TGAFRAMEREADER_H
#define KESTROVA_TGAFRAMEREADER_H

#include "FrameReader.h"
#include "TGAFile.h"

class CTGAFrameReader : public CFrameReader {
public:
    LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) override;
    BOOL ReadPixels(LPCSTR lpszPath, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, LPVOID lpBits,
                    DWORD cbBits) override;

private:
    CTGAFile m_TGAFile;
};

#endif
