/*
 * Builds packed DIBs in locked global blocks: the info header, then the colour table, then the
 * pixel rows, with no gap between them. Sizes are worked out in 64 bits by the portable image
 * helpers and clamped to 32 bits for callers. Every reader goes through ReadBitmap, which parses
 * the headers before it allocates or resizes anything. Failed checks are reported through
 * Diagnostics and never stop the caller.
 */
#include "LPDIB.h"
#include "Diagnostics.h"
#include "GlobalBlock.h"
#include "LittleEndian.h"

#include <string.h>

#include "Bmp.h"
#include "Dib.h"

static const char MODULE_NAME[] = "LPDIB";
#define PRECONDITION_FAILED() DIAGNOSTICS_PreCondition(NULL, MODULE_NAME, __LINE__)
#define ASSERTION_FAILED() DIAGNOSTICS_Assertion(NULL, MODULE_NAME, __LINE__)

namespace {

const DWORD INFOHEADER_SIZE = sizeof(BITMAPINFOHEADER);

static_assert(sizeof(BITMAPINFOHEADER) == image::kInfoHeaderBytes, "the info header is 40 bytes on the wire");
static_assert(LPDIB_MAX_DIMENSION == image::kMaxDimension && LPDIB_MAX_SIZE == image::kMaxBlockBytes,
              "one set of limits for every picture");

// Clamps rather than wraps: 0x100000000 becomes 0xFFFFFFFF, while 1078 stays 1078.
DWORD Saturate(ULONGLONG ull)
{
    return ull > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : (DWORD)ull;
}

image::BmpInfoHeader ToWire(const BITMAPINFOHEADER *lpbi)
{
    image::BmpInfoHeader header;
    header.size = lpbi->biSize;
    header.width = lpbi->biWidth;
    header.height = lpbi->biHeight;
    header.planes = lpbi->biPlanes;
    header.bit_count = lpbi->biBitCount;
    header.compression = lpbi->biCompression;
    header.size_image = lpbi->biSizeImage;
    header.x_pels_per_meter = lpbi->biXPelsPerMeter;
    header.y_pels_per_meter = lpbi->biYPelsPerMeter;
    header.clr_used = lpbi->biClrUsed;
    header.clr_important = lpbi->biClrImportant;
    return header;
}

void FromWire(const image::BmpInfoHeader &header, BITMAPINFOHEADER *lpbi)
{
    lpbi->biSize = header.size;
    lpbi->biWidth = header.width;
    lpbi->biHeight = header.height;
    lpbi->biPlanes = header.planes;
    lpbi->biBitCount = header.bit_count;
    lpbi->biCompression = header.compression;
    lpbi->biSizeImage = header.size_image;
    lpbi->biXPelsPerMeter = header.x_pels_per_meter;
    lpbi->biYPelsPerMeter = header.y_pels_per_meter;
    lpbi->biClrUsed = header.clr_used;
    lpbi->biClrImportant = header.clr_important;
}

ULONGLONG RowBytes64(const BITMAPINFOHEADER *lpbi)
{
    return image::dib_row_bytes(lpbi->biBitCount, lpbi->biWidth);
}

ULONGLONG PixelBytes64(const BITMAPINFOHEADER *lpbi)
{
    return image::dib_pixel_bytes(lpbi->biBitCount, lpbi->biWidth, lpbi->biHeight);
}

ULONGLONG ColorTableBytes64(const BITMAPINFOHEADER *lpbi)
{
    // Four bytes for each colour LPDIB_NumColors reports, and no table at all above 8 bits per
    // pixel.
    return lpbi->biBitCount <= 8 ? 4ULL * LPDIB_NumColors(const_cast<LPDIB>(lpbi)) : 0;
}

ULONGLONG Size64(const BITMAPINFOHEADER *lpbi)
{
    // Uses biSize rather than the 40-byte constant, so the layout follows whatever header the
    // block starts with.
    return (ULONGLONG)lpbi->biSize + ColorTableBytes64(lpbi) + PixelBytes64(lpbi);
}

LPDIB AllocateBlock(DWORD cb)
{
    return static_cast<LPDIB>(GLOBALBLOCK_Alloc(cb, TRUE));
}

DWORD BlockSize(LPDIB lpDIB)
{
    return (DWORD)GLOBALBLOCK_Size(lpDIB);
}

// Gives lpExisting the size cb, in place when it has it already.  A block
// that cannot be resized is released: the caller gets NULL and no longer
// holds it.
LPDIB ResizeBlock(LPDIB lpExisting, DWORD cb)
{
    // A block that already has size cb is handed back untouched, so reading a same-sized frame
    // into it costs no reallocation.
    const DWORD cbNow = BlockSize(lpExisting);
    if (cbNow == cb)
        return lpExisting;
    // A size of 0 means lpExisting is not a global block, so it is neither resized nor freed.
    if (cbNow == 0) {
        ASSERTION_FAILED();
        ASSERTION_FAILED();
        return NULL;
    }
    LPVOID lp = lpExisting;
    if (!GLOBALBLOCK_Resize(&lp, cb, TRUE)) {
        ASSERTION_FAILED();
        ASSERTION_FAILED();
        // After a failed resize, lp is either the original block relocked or NULL once it was
        // released; freeing it in both cases leaves the caller holding nothing.
        GLOBALBLOCK_Free(lp);
        return NULL;
    }
    return static_cast<LPDIB>(lp);
}

// Up to cb bytes from the file's position, in one request; how many came.
DWORD ReadSome(HFILE hFile, LPBYTE lpBuffer, DWORD cb)
{
    if (cb == 0)
        return 0;
    const UINT cbRead = _lread(hFile, lpBuffer, cb);
    // A failed read counts as zero bytes, so callers treat it like a file that ended.
    return cbRead == (UINT)HFILE_ERROR ? 0 : cbRead;
}

// Reads a bitmap file whose first cbHeaders bytes (at most both headers)
// are in headers, the file positioned after them: into a new block, or,
// with fInto, into lpExisting.  Headers are refused before any allocation.
LPDIB ReadBitmap(HFILE hFile, const BYTE *headers, DWORD cbHeaders, LPDIB lpExisting, bool fInto)
{
    // On refused headers the into-readers return the block they were given, unchanged, while the
    // new-block reader returns NULL.
    LPDIB lpRefused = fInto ? lpExisting : NULL;

    // A file shorter than the file header is no bitmap; one that ends inside
    // the info header is a broken one.
    image::BmpFrame frame;
    switch (image::bmp_parse(headers, cbHeaders, &frame)) {
    case image::Result::ok:
        break;
    case image::Result::not_this_format:
        return lpRefused;
    default:
        PRECONDITION_FAILED();
        return lpRefused;
    }

    LPDIB lpDIB;
    if (fInto && lpExisting != NULL)
        lpDIB = ResizeBlock(lpExisting, frame.block_bytes);
    else
        lpDIB = AllocateBlock(frame.block_bytes);
    // If ResizeBlock failed, lpExisting has already been released, so NULL is all that is left to
    // return.
    if (lpDIB == NULL)
        return NULL;

    FromWire(frame.header, lpDIB);
    // The table goes right after the 40 bytes of the info header, whatever biSize the parsed
    // header holds.
    LPBYTE lpTable = (LPBYTE)lpDIB + INFOHEADER_SIZE;
    LPBYTE lpBits = lpTable + frame.table_bytes;
    DWORD cbTable, cbPixels;
    // For example, table_offset 54 with 1024 table bytes and pixel_offset 1078 meets this test, so
    // one read fills both the table and the pixels.
    if (frame.pixel_offset == frame.table_offset + frame.table_bytes) {
        // The usual layout: the colour table and the pixels follow the
        // headers just as they follow the header in the block, so both come
        // in one request.
        const DWORD cbRead = ReadSome(hFile, lpTable, frame.table_bytes + frame.pixel_bytes);
        // A short read fills the table first: 600 bytes against a 1024-byte table give cbTable 600
        // and cbPixels 0.
        cbTable = cbRead < frame.table_bytes ? cbRead : frame.table_bytes;
        cbPixels = cbRead - cbTable;
    } else {
        cbTable = ReadSome(hFile, lpTable, frame.table_bytes);
        // A failed seek counts as no pixel bytes rather than an error, and bmp_complete then
        // judges the shortfall.
        cbPixels = _llseek(hFile, (LONG)frame.pixel_offset, FILE_BEGIN) == HFILE_ERROR
                       ? 0
                       : ReadSome(hFile, lpBits, frame.pixel_bytes);
    }
    image::Destination pixels;
    pixels.bits = lpBits;
    pixels.length = frame.pixel_bytes;
    pixels.stride = frame.row_bytes;
    pixels.rows = (uint32_t)frame.header.height;
    // bmp_complete gets the byte counts that actually arrived; a short or bad file is only
    // reported, and the partly filled block is still returned.
    if (image::bmp_complete(frame, lpTable, cbTable, pixels, cbPixels) != image::Result::ok)
        ASSERTION_FAILED();
    return lpDIB;
}

} // namespace

BOOL IsReadable(const void *p, UINT cb)
{
    return !IsBadReadPtr(p, cb);
}

BOOL LPDIB_IsSaneHeader(const BITMAPINFOHEADER *lpbi)
{
    return lpbi != NULL && image::dib_is_sane(ToWire(lpbi));
}

DWORD LPDIB_NumColors(LPDIB lpDIB)
{
    // A 40-byte header takes its colour count from the bit count and biClrUsed; any other size is
    // read as the core header, which has no biClrUsed.
    if (lpDIB->biSize == INFOHEADER_SIZE)
        return (DWORD)image::dib_colours(lpDIB->biBitCount, lpDIB->biClrUsed);
    // The core header keeps its bit count at byte 10.
    return (DWORD)image::dib_colours(GetLE16((const BYTE *)lpDIB + 10), 0);
}

DWORD LPDIB_PaletteSize(LPDIB lpDIB)
{
    return Saturate(4ULL * LPDIB_NumColors(lpDIB));
}

DWORD LPDIB_ColorTableSize(LPDIB lpDIB)
{
    return Saturate(ColorTableBytes64(lpDIB));
}

DWORD LPDIB_RowBytes(LPDIB lpDIB)
{
    return Saturate(RowBytes64(lpDIB));
}

DWORD LPDIB_Size(LPDIB lpDIB)
{
    if (lpDIB->biSize != INFOHEADER_SIZE) {
        ASSERTION_FAILED();
        ASSERTION_FAILED();
    }
    return Saturate(Size64(lpDIB));
}

LPBYTE LPDIB_Bits(LPDIB lpDIB)
{
    // Using biSize here means a block that starts with a core header still finds its pixels after
    // the table.
    return (LPBYTE)lpDIB + lpDIB->biSize + LPDIB_ColorTableSize(lpDIB);
}

LPBYTE LPDIB_BitsEnd(LPDIB lpDIB)
{
    return LPDIB_Bits(lpDIB) + (size_t)PixelBytes64(lpDIB);
}

LPBYTE LPDIB_RowFromTop(LPDIB lpDIB, int y)
{
    // A height of zero or less makes every y fail here, so the result is NULL.
    if (y < 0 || y >= lpDIB->biHeight)
        return NULL;
    // Rows are stored bottom-up, so the top row is the last one: with 12-byte rows and height 3, y
    // 0 starts 12 bytes before BitsEnd and y 2 starts at Bits.
    return LPDIB_BitsEnd(lpDIB) - (size_t)(RowBytes64(lpDIB) * (ULONGLONG)(y + 1));
}

int LPDIB_DepthClass(LPDIB lpDIB)
{
    WORD wBitCount = lpDIB->biBitCount;
    // Any bit count falls into a class: 0 and 1 give 1, 2 to 4 give 4, 5 to 8 give 8, and anything
    // higher gives 24, including 16 and 32.
    if (wBitCount <= 1)
        return 1;
    if (wBitCount <= 4)
        return 4;
    if (wBitCount <= 8)
        return 8;
    return 24;
}

BITMAPINFOHEADER *LPDIB_FillClrUsed(BITMAPINFOHEADER *lpbi)
{
    // Only palette depths are filled: 4 bits with biClrUsed 0 becomes 16, and a nonzero count is
    // kept.
    if (lpbi->biClrUsed == 0 && lpbi->biBitCount <= 8)
        lpbi->biClrUsed = 1UL << lpbi->biBitCount;
    return lpbi;
}

BITMAPINFOHEADER *LPDIB_FillSizeImage(BITMAPINFOHEADER *lpbi)
{
    if (lpbi->biSizeImage == 0)
        lpbi->biSizeImage = Saturate(PixelBytes64(lpbi));
    return lpbi;
}

BOOL LPDIB_IsValid(LPDIB lpDIB)
{
    if (lpDIB == NULL || !IsReadable(lpDIB, INFOHEADER_SIZE))
        return FALSE;
    DWORD cbBlock = BlockSize(lpDIB);
    // The block must be exactly as large as the header, table and pixels together; BlockSize gives
    // 0 for a pointer that is not a block, so that pointer fails.
    return cbBlock != 0 && cbBlock == LPDIB_Size(lpDIB);
}

LPDIB LPDIB_ConstructSizeDepth(LONG lWidth, LONG lHeight, WORD wBitCount)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = INFOHEADER_SIZE;
    bi.biWidth = lWidth;
    bi.biHeight = lHeight;
    bi.biPlanes = 1;
    bi.biBitCount = wBitCount;
    bi.biCompression = BI_RGB;
    // The fills run before the sanity check, so the check sees the colour count and image size the
    // block will carry.
    LPDIB_FillClrUsed(&bi);
    LPDIB_FillSizeImage(&bi);
    if (!LPDIB_IsSaneHeader(&bi)) {
        PRECONDITION_FAILED();
        return NULL;
    }
    LPDIB lpDIB = AllocateBlock((DWORD)Size64(&bi));
    if (lpDIB == NULL) {
        ASSERTION_FAILED();
        return NULL;
    }
    *lpDIB = bi;
    return lpDIB;
}

LPDIB LPDIB_ConstructLike(LPDIB lpModel)
{
    if (lpModel == NULL || !IsReadable(lpModel, INFOHEADER_SIZE)
        || !LPDIB_IsSaneHeader(lpModel)) {
        PRECONDITION_FAILED();
        return NULL;
    }
    // Only the model's header is copied; the new block's colour table and pixels stay zero.
    LPDIB lpDIB = AllocateBlock(LPDIB_Size(lpModel));
    if (lpDIB == NULL)
        return NULL;
    *lpDIB = *lpModel;
    LPDIB_FillSizeImage(lpDIB);
    return lpDIB;
}

LPDIB LPDIB_Copy(LPDIB lpSource)
{
    // The source must be readable over its whole computed size, not just its header, before it is
    // copied.
    if (lpSource == NULL || !IsReadable(lpSource, INFOHEADER_SIZE)
        || !LPDIB_IsSaneHeader(lpSource) || !IsReadable(lpSource, LPDIB_Size(lpSource))) {
        PRECONDITION_FAILED();
        return NULL;
    }
    DWORD cb = LPDIB_Size(lpSource);
    LPDIB lpDIB = AllocateBlock(cb);
    if (lpDIB == NULL) {
        ASSERTION_FAILED();
        return NULL;
    }
    CopyMemory(lpDIB, lpSource, cb);
    LPDIB_FillSizeImage(lpDIB);
    return lpDIB;
}

void LPDIB_Free(LPDIB lpDIB)
{
    if (lpDIB != NULL && IsReadable(lpDIB, INFOHEADER_SIZE))
        GLOBALBLOCK_Free(lpDIB);
}

// Both headers in one request: each request costs a trip through the
// system.
LPDIB LPDIB_ReadHFile(HFILE hFile)
{
    BYTE headers[image::kBmpHeadersBytes];
    // The byte count passed on is how many header bytes actually arrived, so bmp_parse judges a
    // short file.
    return ReadBitmap(hFile, headers, ReadSome(hFile, headers, sizeof(headers)), NULL, false);
}

LPDIB LPDIB_ReadHFileInto(HFILE hFile, LPDIB lpExisting)
{
    BYTE headers[image::kBmpHeadersBytes];
    return ReadBitmap(hFile, headers, ReadSome(hFile, headers, sizeof(headers)), lpExisting, true);
}

LPDIB LPDIB_ReadHFileIntoAfter(HFILE hFile, const BYTE *lpHeaders, DWORD cbHeaders, LPDIB lpExisting)
{
    // More than both headers' worth cannot have come from the start of the file, and lpExisting is
    // returned unchanged.
    if (lpHeaders == NULL || cbHeaders > image::kBmpHeadersBytes) {
        PRECONDITION_FAILED();
        return lpExisting;
    }
    return ReadBitmap(hFile, lpHeaders, cbHeaders, lpExisting, true);
}

BOOL LPDIB_ReadHFilePixels(HFILE hFile, const BYTE *lpHead, DWORD cbHead, const BITMAPINFOHEADER *lpFormat,
                           DWORD cbFormat, LPVOID lpBits, DWORD cbBits)
{
    image::BmpFrame frame;
    // Only bottom-up BI_RGB frames whose pixel byte count is exactly cbBits qualify.
    if (lpHead == NULL || lpFormat == NULL || lpBits == NULL
        || image::bmp_parse(lpHead, cbHead, &frame) != image::Result::ok || frame.top_down
        || frame.header.compression != BI_RGB || frame.pixel_bytes != cbBits)
        return FALSE;
    // The format the block would get: the header as the reader keeps it and
    // the file's whole colour table, right after the headers.
    BITMAPINFOHEADER bi;
    FromWire(frame.header, &bi);
    const DWORD cbTableEnd = image::kBmpHeadersBytes + frame.table_bytes;
    // cbHead must reach the end of the colour table, and lpFormat must match both the converted
    // header and the file's table byte for byte.
    if (cbFormat != INFOHEADER_SIZE + frame.table_bytes || cbHead < cbTableEnd
        || memcmp(&bi, lpFormat, INFOHEADER_SIZE) != 0
        || memcmp(lpHead + image::kBmpHeadersBytes, lpFormat + 1, frame.table_bytes) != 0)
        return FALSE;
    // The file is taken to sit right after the table, so a seek is made only when the pixels lie
    // somewhere else.
    if (frame.pixel_offset != cbTableEnd && _llseek(hFile, (LONG)frame.pixel_offset, FILE_BEGIN) == HFILE_ERROR)
        return FALSE;
    return ReadSome(hFile, (LPBYTE)lpBits, cbBits) == cbBits;
}

LPDIB LPDIB_ReadFile(LPCSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return NULL;
    }
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return NULL;
    LPDIB lpDIB = LPDIB_ReadHFile(hFile);
    // The handle is closed whether or not the read succeeded.
    _lclose(hFile);
    return lpDIB;
}

LPDIB LPDIB_ReadFileInto(LPCSTR lpszPath, LPDIB lpExisting)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return lpExisting;
    }
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return lpExisting;
    LPDIB lpDIB = LPDIB_ReadHFileInto(hFile, lpExisting);
    _lclose(hFile);
    return lpDIB;
}
