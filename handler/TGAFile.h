// CTGAFile: reads Truevision TGA files into a packed DIB that it keeps and
// reuses from frame to frame.
#ifndef KESTROVA_TGAFILE_H
#define KESTROVA_TGAFILE_H

#include <stdio.h>

#include <memory>

#include "LPDIB.h"
#include "zpx.h"

#define TGA_PALETTE_MAX 768   // 256 entries of red, green, blue

// Results of ReadHeader and ReadImage.
#define TGA_OK          0
#define TGA_CANNOT_OPEN 1
#define TGA_BAD_HEADER  2   // short header, or a type, depth or colour map we cannot decode
#define TGA_BAD_ROW     3
#define TGA_NO_MEMORY   4

// The 18-byte file header, decoded field by field (little-endian).
struct TGAHEADER {
    BYTE idLength;
    BYTE colorMapType;
    BYTE imageType;
    WORD firstEntryIndex;
    WORD colorMapLength;
    BYTE colorMapEntrySize;
    WORD xOrigin;
    WORD yOrigin;
    WORD width;
    WORD height;
    BYTE pixelDepth;
    BYTE imageDescriptor;
};

#define TGA_HEADER_SIZE   18
#define TGA_DESC_TOPDOWN  0x20   // rows stored top row first
#define TGA_DESC_RIGHTLEFT 0x10  // pixels of a row stored right to left

class CTGAFile {
public:
    CTGAFile();
    ~CTGAFile();
    CTGAFile(const CTGAFile &) = delete;
    CTGAFile &operator=(const CTGAFile &) = delete;

    // Header and colour map of the file; TGA_OK, TGA_CANNOT_OPEN or TGA_BAD_HEADER.
    int ReadHeader(LPCSTR lpszPath);
    // Makes pDIB fit the last header read (reusing it when it does) and
    // fills its colour table; TRUE when there is a pDIB.
    BOOL PrepareDIB();
    // Decodes the pixel rows into pDIB; TGA_OK or one of the failure codes.
    // With TGA_BAD_ROW (the pixels end early or do not decode) the rows
    // decoded stay and the others are zero; other failures leave pDIB as it
    // was.
    int ReadImage(LPCSTR lpszPath);

    int ReadRow(LPBYTE lpRow, FILE *fp, const TGAHEADER &header);
    void MirrorRow(LPBYTE lpRow, const TGAHEADER &header);
    int StoreRow(LPBYTE lpRow, int y);
    static WORD ReadWord(FILE *fp);

    DWORD width;
    DWORD height;
    DWORD bits;
    DWORD rowbytes;
    BYTE palette[TGA_PALETTE_MAX];
    LPDIB pDIB;

    // The bytes of the file being read; ReadHeader leaves them for a
    // ReadImage of the same path.
    class CFileBytes;

private:
    int ReadHeaderFrom(CFileBytes &file, TGAHEADER *pHeader);
    int ReadImageFrom(CFileBytes &file);
    template <class Source>
    int DecodeRows(Source &source, const TGAHEADER &header, BOOL fTopDown, LPBYTE lpBuffer);
    void ClearRowsFrom(DWORD n, BOOL fTopDown);

    std::unique_ptr<CFileBytes> m_pFile;
};

#endif
