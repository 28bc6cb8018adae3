// Frames that are bitmap files (BMP, DIB), through the bitmap-file reader.
#ifndef KESTROVA_BITMAPFRAMEREADER_H
#define KESTROVA_BITMAPFRAMEREADER_H

#include "FrameReader.h"

class CBitmapFrameReader : public CFrameReader {
public:
    LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) override;
};

#endif
