// Frames that are TGA files, through CTGAFile.
#ifndef KESTROVA_TGAFRAMEREADER_H
#define KESTROVA_TGAFRAMEREADER_H

#include "FrameReader.h"
#include "TGAFile.h"

class CTGAFrameReader : public CFrameReader {
public:
    LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) override;

private:
    CTGAFile m_TGAFile;
};

#endif
