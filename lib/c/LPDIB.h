// LPDIB: the packed DIB and the bitmap-file reader.
//
// A packed DIB is one block of global memory, allocated movable and
// zero-filled and kept locked for its whole life: a 40-byte
// BITMAPINFOHEADER, the colour table (only at 8 bits per pixel or less) and
// the pixel rows, bottom row first, each padded to 4 bytes.  LPDIB points at
// the header; the block's handle is found from it with GlobalHandle.
//
// Sizes come from the geometry, never from biSizeImage.  Headers that enter
// the system are checked first: widths and heights from 1 to
// LPDIB_MAX_DIMENSION, 1 to 32 bits per pixel, no more colours than the
// depth has, and a block of at most LPDIB_MAX_SIZE bytes.  Top-down bitmap
// files are turned over into this bottom-up layout.
#ifndef KESTROVA_LPDIB_H
#define KESTROVA_LPDIB_H

#include <windows.h>

typedef BITMAPINFOHEADER *LPDIB;

#define LPDIB_MAX_DIMENSION 65535L
#define LPDIB_MAX_SIZE      0x40000000UL   // 1 GiB

// Construction and release.  Results belong to the caller (LPDIB_Free).
LPDIB LPDIB_ConstructSizeDepth(LONG lWidth, LONG lHeight, WORD wBitCount);
LPDIB LPDIB_ConstructLike(LPDIB lpModel);
LPDIB LPDIB_Copy(LPDIB lpDIB);
void LPDIB_Free(LPDIB lpDIB);

// TRUE when the block is exactly LPDIB_Size bytes long.
BOOL LPDIB_IsValid(LPDIB lpDIB);

// TRUE when a header describes a picture this system can hold: biSize 40
// and the limits above.
BOOL LPDIB_IsSaneHeader(const BITMAPINFOHEADER *lpbi);

// Measures.  Pictures with no width or height (or a negative one) have no
// pixel bytes; LPDIB_RowFromTop gives NULL for rows outside the picture.
DWORD LPDIB_Size(LPDIB lpDIB);
LPBYTE LPDIB_Bits(LPDIB lpDIB);
DWORD LPDIB_RowBytes(LPDIB lpDIB);
LPBYTE LPDIB_BitsEnd(LPDIB lpDIB);
LPBYTE LPDIB_RowFromTop(LPDIB lpDIB, int y);
DWORD LPDIB_NumColors(LPDIB lpDIB);
DWORD LPDIB_PaletteSize(LPDIB lpDIB);
DWORD LPDIB_ColorTableSize(LPDIB lpDIB);
int LPDIB_DepthClass(LPDIB lpDIB);

// Normalisation, in place.
BITMAPINFOHEADER *LPDIB_FillClrUsed(BITMAPINFOHEADER *lpbi);
BITMAPINFOHEADER *LPDIB_FillSizeImage(BITMAPINFOHEADER *lpbi);

// Bitmap files.  The Into forms take over lpExisting and return the block to
// use from then on: the same one when the new picture has the same size, a
// resized one, or NULL (the old block then released).  When the file cannot
// be opened or its header is refused, lpExisting comes back unchanged.
// Colour-table and pixel bytes that a file cut short does not supply are
// zero, in a reused block as in a new one; missing pixels are reported.
LPDIB LPDIB_ReadFile(LPCSTR lpszPath);
LPDIB LPDIB_ReadFileInto(LPCSTR lpszPath, LPDIB lpExisting);
LPDIB LPDIB_ReadHFile(HFILE hFile);
LPDIB LPDIB_ReadHFileInto(HFILE hFile, LPDIB lpExisting);
// The same, for a file whose first cbHeaders bytes (at most the 14-byte file
// header and the info header) the caller has read into lpHeaders, the file
// positioned after them.
LPDIB LPDIB_ReadHFileIntoAfter(HFILE hFile, const BYTE *lpHeaders, DWORD cbHeaders, LPDIB lpExisting);
// The pixel rows of an uncompressed bottom-up bitmap file straight into
// lpBits, when the file's picture has exactly the format lpFormat (header
// and colour table, cbFormat bytes, as the readers above would make it) and
// all cbBits of its pixel bytes.  lpHead holds the file's first cbHead
// bytes (headers and colour table), the file positioned after them.  FALSE
// otherwise, lpBits then holding anything; nothing is reported.
BOOL LPDIB_ReadHFilePixels(HFILE hFile, const BYTE *lpHead, DWORD cbHead, const BITMAPINFOHEADER *lpFormat,
                           DWORD cbFormat, LPVOID lpBits, DWORD cbBits);

// TRUE when cb bytes at p can be read.
BOOL IsReadable(const void *p, UINT cb);

#endif
