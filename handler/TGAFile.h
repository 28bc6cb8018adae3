// CTGAFile: reads Truevision TGA files into a packed DIB that it keeps and
// reuses from frame to frame.  The file's bytes are decoded by the portable
// TGA decoder (lib/image); this class reads the file and holds the image.
#ifndef KESTROVA_TGAFILE_H
#define KESTROVA_TGAFILE_H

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

#define TGA_HEADER_SIZE   18
#define TGA_DESC_TOPDOWN  0x20   // rows stored top row first
#define TGA_DESC_RIGHTLEFT 0x10  // pixels of a row stored right to left

class CFileBytes;
namespace image {
struct Destination;
struct TgaFrame;
}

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
    int ReadImage(LPCSTR lpszPath);
    // Decodes a true-colour file without a colour map, whose picture is
    // lWidth by lHeight at 24 bits, straight into lpBits (cbBits bytes,
    // bottom row first); TRUE only when every row was decoded.  The last
    // header read, the palette and pDIB stay as they were.
    BOOL DecodeTrueColourInto(LPCSTR lpszPath, LONG lWidth, LONG lHeight, LPVOID lpBits, DWORD cbBits);

    DWORD width;
    DWORD height;
    DWORD bits;
    DWORD rowbytes;
    BYTE palette[TGA_PALETTE_MAX];
    LPDIB pDIB;

private:
    BOOL OpenFile(LPCSTR lpszPath);
    int ReadHeaderFrom(CFileBytes &file, BOOL *pfAllHeld);
    int ReadImageFrom(CFileBytes &file);
    static int DecodeRows(CFileBytes &file, const image::TgaFrame &frame, const image::Destination &destination);
    static void ClearRowsAfter(const image::TgaFrame &frame, const image::Destination &destination,
                               DWORD dwRowsDone);

    // The bytes of the file being read; ReadHeader leaves them for a
    // ReadImage of the same path.
    std::unique_ptr<CFileBytes> m_pFile;
};

#endif
