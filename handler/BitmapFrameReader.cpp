#include "BitmapFrameReader.h"
#include "BmpRle.h"
#include "LittleEndian.h"

#include <new>
#include <vector>

namespace {

enum BitmapKind {
    BITMAP_PLAIN,         // the bitmap-file reader's, damaged files included
    BITMAP_RUN_LENGTH,    // RLE8 or RLE4, decoded here
    BITMAP_IMAGING,       // another header version or compression
};

const DWORD FILEHEADER_BYTES = 14;
// Both headers of a plain bitmap file; the kind is known from the first 34.
const DWORD HEADERS_BYTES = FILEHEADER_BYTES + sizeof(BITMAPINFOHEADER);
const UINT COMPRESSION_END = FILEHEADER_BYTES + 20;
// The most colours a plain bitmap file's table has.
const DWORD MAX_TABLE_BYTES = 256 * sizeof(RGBQUAD);
// The most a run-length file may hold: more bytes than any picture's
// codes need are never read.
const DWORD MAX_RUN_LENGTH_FILE = 256u << 20;

// What the file's headers say it is, from its first cb bytes (at least
// up to biCompression when it has them).  Anything that is not clearly
// another kind stays with the bitmap-file reader, which refuses what it
// cannot read, with its reports.
BitmapKind KindOf(const BYTE *headers, UINT cb)
{
    if (cb < 18 || GetLE16(headers) != 0x4D42)
        return BITMAP_PLAIN;
    const DWORD dwSize = GetLE32(headers + 14);
    const bool fCompressionKnown = cb >= COMPRESSION_END && dwSize >= 40;
    const DWORD dwCompression = fCompressionKnown ? GetLE32(headers + 30) : BI_RGB;
    const WORD wBitCount = fCompressionKnown ? GetLE16(headers + 28) : 0;
    if ((dwSize == 40 || dwSize == 108 || dwSize == 124)
        && ((dwCompression == BI_RLE8 && wBitCount == 8) || (dwCompression == BI_RLE4 && wBitCount == 4)))
        return BITMAP_RUN_LENGTH;
    switch (dwSize) {
    case 12:    // core header
    case 52:    // with the RGB masks
    case 56:    // with the RGBA masks
    case 64:    // OS/2 2.x
    case 108:   // version 4
    case 124:   // version 5
        return BITMAP_IMAGING;
    case 40:
        return fCompressionKnown && dwCompression != BI_RGB ? BITMAP_IMAGING : BITMAP_PLAIN;
    }
    return BITMAP_PLAIN;
}

// A run-length bitmap, decoded here rather than by the imaging component,
// which leaves the pixels that the codes skip undefined: they keep colour
// 0.  The frame is an uncompressed DIB of the file's depth and colour
// table.  A file whose headers or table are cut, or whose picture is not
// one a packed DIB can hold, is refused; one whose codes end early is the
// picture as far as they go.
LPDIB ReadRunLength(HFILE hFile, LPDIB lpBlock)
{
    const LONG cbFile = _llseek(hFile, 0, FILE_END);
    if (cbFile < (LONG)(FILEHEADER_BYTES + sizeof(BITMAPINFOHEADER)) || (DWORD)cbFile > MAX_RUN_LENGTH_FILE
        || _llseek(hFile, 0, FILE_BEGIN) != 0)
        return lpBlock;
    std::vector<BYTE> file;
    try {
        file.resize((size_t)cbFile);
    } catch (const std::bad_alloc &) {
        return lpBlock;
    }
    if (_lread(hFile, file.data(), (UINT)cbFile) != (UINT)cbFile)
        return lpBlock;

    const BYTE *info = file.data() + FILEHEADER_BYTES;
    const DWORD dwSize = GetLE32(info);
    const LONG lWidth = (LONG)GetLE32(info + 4), lHeight = (LONG)GetLE32(info + 8);
    const WORD wBitCount = GetLE16(info + 14);
    const DWORD dwOffBits = GetLE32(file.data() + 10);
    DWORD cColors = GetLE32(info + 32);
    if (cColors == 0 || cColors > (1u << wBitCount))
        cColors = 1u << wBitCount;
    const ULONGLONG offTable = FILEHEADER_BYTES + (ULONGLONG)dwSize;
    // Run-length bitmaps are bottom-up: a negative height is no picture.
    if (lWidth < 1 || lWidth > LPDIB_MAX_DIMENSION || lHeight < 1 || lHeight > LPDIB_MAX_DIMENSION
        || offTable + 4ULL * cColors > (ULONGLONG)cbFile || dwOffBits > (DWORD)cbFile)
        return lpBlock;

    LPDIB lpDIB = lpBlock;
    if (lpDIB == NULL || lpDIB->biSize != sizeof(BITMAPINFOHEADER) || lpDIB->biWidth != lWidth
        || lpDIB->biHeight != lHeight || lpDIB->biBitCount != wBitCount || lpDIB->biCompression != BI_RGB
        || lpDIB->biClrUsed != (1u << wBitCount)) {
        lpDIB = LPDIB_ConstructSizeDepth(lWidth, lHeight, wBitCount);
        if (lpDIB == NULL)
            return lpBlock;
    }
    // The whole table of the depth: the file's colours, then black.
    RGBQUAD *pColors = (RGBQUAD *)((LPBYTE)lpDIB + lpDIB->biSize);
    ZeroMemory(pColors, LPDIB_ColorTableSize(lpDIB));
    for (DWORD i = 0; i < cColors; ++i) {
        const BYTE *entry = file.data() + offTable + 4 * i;
        pColors[i].rgbBlue = entry[0];
        pColors[i].rgbGreen = entry[1];
        pColors[i].rgbRed = entry[2];
    }
    const DWORD cbBits = LPDIB_BitsEnd(lpDIB) - LPDIB_Bits(lpDIB);
    ZeroMemory(LPDIB_Bits(lpDIB), cbBits);
    image::Destination pixels;
    pixels.bits = LPDIB_Bits(lpDIB);
    pixels.length = cbBits;
    pixels.stride = LPDIB_RowBytes(lpDIB);
    pixels.rows = (uint32_t)lHeight;
    image::bmp_rle_decode(file.data() + dwOffBits, (size_t)(cbFile - dwOffBits), (uint32_t)lWidth,
                          (uint32_t)lHeight, wBitCount, pixels);
    if (lpDIB != lpBlock)
        LPDIB_Free(lpBlock);
    return lpDIB;
}

} // namespace

// Up to cb bytes of the file from its position, in one request; how many
// came.
static UINT ReadSome(HFILE hFile, LPBYTE lpBuffer, UINT cb)
{
    const UINT cbRead = _lread(hFile, lpBuffer, cb);
    return cbRead == (UINT)HFILE_ERROR ? 0 : cbRead;
}

LPDIB CBitmapFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    // The file is opened once, and its headers read once: a frame that
    // cannot be opened is missing.
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return lpBlock;
    BYTE headers[HEADERS_BYTES];
    const UINT cbHeaders = ReadSome(hFile, headers, sizeof(headers));
    LPDIB lpDIB;
    switch (KindOf(headers, cbHeaders)) {
    case BITMAP_IMAGING:
        _lclose(hFile);
        return m_wic.Read(lpszPath, lpBlock);
    case BITMAP_RUN_LENGTH:
        lpDIB = ReadRunLength(hFile, lpBlock);
        break;
    default:
        lpDIB = LPDIB_ReadHFileIntoAfter(hFile, headers, cbHeaders, lpBlock);
        break;
    }
    _lclose(hFile);
    return lpDIB;
}

// Only a plain bitmap file can have its rows as the client wants them; its
// headers and colour table come in one request, its rows in another.
BOOL CBitmapFrameReader::ReadPixels(LPCSTR lpszPath, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat,
                                    LPVOID lpBits, DWORD cbBits)
{
    if (cbFormat < sizeof(BITMAPINFOHEADER) || cbFormat > sizeof(BITMAPINFOHEADER) + MAX_TABLE_BYTES)
        return FALSE;
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return FALSE;
    BYTE head[HEADERS_BYTES + MAX_TABLE_BYTES];
    const UINT cbHead = ReadSome(hFile, head, FILEHEADER_BYTES + cbFormat);
    const BOOL fRead = KindOf(head, cbHead) == BITMAP_PLAIN
                       && LPDIB_ReadHFilePixels(hFile, head, cbHead, lpFormat, cbFormat, lpBits, cbBits);
    _lclose(hFile);
    return fRead;
}
