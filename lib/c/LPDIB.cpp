#include "LPDIB.h"
#include "Diagnostics.h"
#include "LittleEndian.h"

static const char MODULE_NAME[] = "LPDIB";
#define PRECONDITION_FAILED() DIAGNOSTICS_PreCondition(NULL, MODULE_NAME, __LINE__)
#define ASSERTION_FAILED() DIAGNOSTICS_Assertion(NULL, MODULE_NAME, __LINE__)

namespace {

const DWORD INFOHEADER_SIZE = sizeof(BITMAPINFOHEADER);
const DWORD FILEHEADER_SIZE = 14;
const WORD BITMAP_SIGNATURE = 0x4D42;   // "BM"

static_assert(sizeof(BITMAPINFOHEADER) == 40, "the info header is 40 bytes on the wire");

DWORD Saturate(ULONGLONG ull)
{
    return ull > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : (DWORD)ull;
}

DWORD ColorsOfDepth(WORD wBitCount)
{
    switch (wBitCount) {
    case 1:  return 2;
    case 4:  return 16;
    case 8:  return 256;
    default: return 0;
    }
}

// The measures in 64 bits, so that no header can make them wrap.  Widths
// and heights of 0 or below give no pixel bytes.
ULONGLONG RowBytes64(const BITMAPINFOHEADER *lpbi)
{
    if (lpbi->biWidth <= 0)
        return 0;
    return ((ULONGLONG)lpbi->biBitCount * (ULONGLONG)lpbi->biWidth + 31) / 32 * 4;
}

ULONGLONG PixelBytes64(const BITMAPINFOHEADER *lpbi)
{
    return lpbi->biHeight <= 0 ? 0 : RowBytes64(lpbi) * (ULONGLONG)lpbi->biHeight;
}

ULONGLONG ColorTableBytes64(const BITMAPINFOHEADER *lpbi)
{
    return lpbi->biBitCount <= 8 ? 4ULL * LPDIB_NumColors(const_cast<LPDIB>(lpbi)) : 0;
}

ULONGLONG Size64(const BITMAPINFOHEADER *lpbi)
{
    return (ULONGLONG)lpbi->biSize + ColorTableBytes64(lpbi) + PixelBytes64(lpbi);
}

LPDIB AllocateBlock(DWORD cb)
{
    HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
    if (hBlock == NULL)
        return NULL;
    LPDIB lpDIB = static_cast<LPDIB>(GlobalLock(hBlock));
    if (lpDIB == NULL)
        GlobalFree(hBlock);
    return lpDIB;
}

DWORD BlockSize(LPDIB lpDIB)
{
    HGLOBAL hBlock = GlobalHandle(lpDIB);
    return hBlock ? (DWORD)GlobalSize(hBlock) : 0;
}

void DecodeInfoHeader(const BYTE *p, BITMAPINFOHEADER *lpbi)
{
    lpbi->biSize = GetLE32(p);
    lpbi->biWidth = (LONG)GetLE32(p + 4);
    lpbi->biHeight = (LONG)GetLE32(p + 8);
    lpbi->biPlanes = GetLE16(p + 12);
    lpbi->biBitCount = GetLE16(p + 14);
    lpbi->biCompression = GetLE32(p + 16);
    lpbi->biSizeImage = GetLE32(p + 20);
    lpbi->biXPelsPerMeter = (LONG)GetLE32(p + 24);
    lpbi->biYPelsPerMeter = (LONG)GetLE32(p + 28);
    lpbi->biClrUsed = GetLE32(p + 32);
    lpbi->biClrImportant = GetLE32(p + 36);
}

// Rows of a top-down file arrive top row first; the block wants them
// bottom row first.
void TurnOver(LPDIB lpDIB)
{
    DWORD cbRow = LPDIB_RowBytes(lpDIB);
    LPBYTE pLow = LPDIB_Bits(lpDIB);
    LPBYTE pHigh = LPDIB_BitsEnd(lpDIB) - cbRow;
    for (; pLow < pHigh; pLow += cbRow, pHigh -= cbRow)
        for (DWORD i = 0; i < cbRow; ++i) {
            BYTE b = pLow[i];
            pLow[i] = pHigh[i];
            pHigh[i] = b;
        }
}

// Reads cb bytes to p in one request.  What the file does not supply is
// zero, as in a new block, so that a block reused from another picture
// keeps none of it.  TRUE when every byte came.
bool ReadOrZero(HFILE hFile, LPBYTE p, DWORD cb)
{
    UINT cbRead = _lread(hFile, p, cb);
    if (cbRead == (UINT)HFILE_ERROR)
        cbRead = 0;
    if (cbRead >= cb)
        return true;
    ZeroMemory(p + cbRead, cb - cbRead);
    return false;
}

// Gives lpExisting the size cb, in place when it has it already.  A block
// that cannot be resized is released: the caller gets NULL and no longer
// holds it.
LPDIB ResizeBlock(LPDIB lpExisting, DWORD cb)
{
    HGLOBAL hBlock = GlobalHandle(lpExisting);
    if (hBlock != NULL && GlobalSize(hBlock) == cb)
        return lpExisting;
    if (hBlock == NULL) {
        ASSERTION_FAILED();
        ASSERTION_FAILED();
        return NULL;
    }
    GlobalUnlock(hBlock);
    HGLOBAL hResized = GlobalReAlloc(hBlock, cb, GMEM_MOVEABLE | GMEM_ZEROINIT);
    LPDIB lpDIB = hResized ? static_cast<LPDIB>(GlobalLock(hResized)) : NULL;
    if (lpDIB == NULL) {
        ASSERTION_FAILED();
        ASSERTION_FAILED();
        GlobalFree(hResized ? hResized : hBlock);
        return NULL;
    }
    return lpDIB;
}

// Reads a bitmap file from the current position: into a new block, or,
// with fInto, into lpExisting.  Headers are refused before any allocation.
LPDIB ReadBitmap(HFILE hFile, LPDIB lpExisting, bool fInto)
{
    LPDIB lpRefused = fInto ? lpExisting : NULL;

    // Both headers in one request: each request costs a trip through the
    // system.  A file shorter than the file header is no bitmap; one that
    // ends inside the info header is a broken one.
    BYTE headers[FILEHEADER_SIZE + INFOHEADER_SIZE];
    const UINT cbHeaders = _lread(hFile, headers, sizeof(headers));
    if (cbHeaders == (UINT)HFILE_ERROR || cbHeaders < FILEHEADER_SIZE
        || GetLE16(headers) != BITMAP_SIGNATURE)
        return lpRefused;
    DWORD dwOffBits = GetLE32(headers + 10);

    const BYTE *infoHeader = headers + FILEHEADER_SIZE;
    if (cbHeaders != sizeof(headers)) {
        PRECONDITION_FAILED();
        return lpRefused;
    }
    BITMAPINFOHEADER bi;
    DecodeInfoHeader(infoHeader, &bi);
    if (bi.biSize != INFOHEADER_SIZE) {
        PRECONDITION_FAILED();
        return lpRefused;
    }

    bool fTopDown = bi.biHeight < 0 && bi.biHeight != (LONG)0x80000000;
    if (fTopDown)
        bi.biHeight = -bi.biHeight;
    LPDIB_FillClrUsed(&bi);
    // The block is laid out by the geometry; a biSizeImage that disagrees
    // (a writer's slip, or compressed data) is replaced so the header
    // describes the block.
    bi.biSizeImage = 0;
    LPDIB_FillSizeImage(&bi);
    if (!LPDIB_IsSaneHeader(&bi)) {
        PRECONDITION_FAILED();
        return lpRefused;
    }

    DWORD cbBlock = (DWORD)Size64(&bi);
    LPDIB lpDIB;
    if (fInto && lpExisting != NULL)
        lpDIB = ResizeBlock(lpExisting, cbBlock);
    else
        lpDIB = AllocateBlock(cbBlock);
    if (lpDIB == NULL)
        return NULL;

    *lpDIB = bi;
    DWORD cbTable = LPDIB_ColorTableSize(lpDIB);
    if (dwOffBits == 0 || dwOffBits == FILEHEADER_SIZE + INFOHEADER_SIZE + cbTable) {
        // The usual layout: the colour table and the pixels follow the
        // headers just as they follow the header in the block, so both come
        // in one request.
        if (!ReadOrZero(hFile, (LPBYTE)lpDIB + INFOHEADER_SIZE, cbTable + bi.biSizeImage))
            ASSERTION_FAILED();
    } else {
        // A short colour table is no error.
        if (cbTable != 0)
            ReadOrZero(hFile, (LPBYTE)lpDIB + INFOHEADER_SIZE, cbTable);
        _llseek(hFile, (LONG)dwOffBits, FILE_BEGIN);
        if (!ReadOrZero(hFile, LPDIB_Bits(lpDIB), bi.biSizeImage))
            ASSERTION_FAILED();
    }
    if (fTopDown)
        TurnOver(lpDIB);
    return lpDIB;
}

} // namespace

BOOL IsReadable(const void *p, UINT cb)
{
    return !IsBadReadPtr(p, cb);
}

BOOL LPDIB_IsSaneHeader(const BITMAPINFOHEADER *lpbi)
{
    if (lpbi == NULL || lpbi->biSize != INFOHEADER_SIZE)
        return FALSE;
    if (lpbi->biWidth < 1 || lpbi->biWidth > LPDIB_MAX_DIMENSION
        || lpbi->biHeight < 1 || lpbi->biHeight > LPDIB_MAX_DIMENSION)
        return FALSE;
    if (lpbi->biBitCount < 1 || lpbi->biBitCount > 32)
        return FALSE;
    if (lpbi->biBitCount <= 8 && lpbi->biClrUsed > (1UL << lpbi->biBitCount))
        return FALSE;
    return Size64(lpbi) <= LPDIB_MAX_SIZE;
}

DWORD LPDIB_NumColors(LPDIB lpDIB)
{
    if (lpDIB->biSize == INFOHEADER_SIZE)
        return lpDIB->biClrUsed != 0 ? lpDIB->biClrUsed : ColorsOfDepth(lpDIB->biBitCount);
    // The core header keeps its bit count at byte 10.
    return ColorsOfDepth(GetLE16((const BYTE *)lpDIB + 10));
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
    return (LPBYTE)lpDIB + lpDIB->biSize + LPDIB_ColorTableSize(lpDIB);
}

LPBYTE LPDIB_BitsEnd(LPDIB lpDIB)
{
    return LPDIB_Bits(lpDIB) + (size_t)PixelBytes64(lpDIB);
}

LPBYTE LPDIB_RowFromTop(LPDIB lpDIB, int y)
{
    if (y < 0 || y >= lpDIB->biHeight)
        return NULL;
    return LPDIB_BitsEnd(lpDIB) - (size_t)(RowBytes64(lpDIB) * (ULONGLONG)(y + 1));
}

int LPDIB_DepthClass(LPDIB lpDIB)
{
    WORD wBitCount = lpDIB->biBitCount;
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
    LPDIB lpDIB = AllocateBlock(LPDIB_Size(lpModel));
    if (lpDIB == NULL)
        return NULL;
    *lpDIB = *lpModel;
    LPDIB_FillSizeImage(lpDIB);
    return lpDIB;
}

LPDIB LPDIB_Copy(LPDIB lpSource)
{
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
    if (lpDIB == NULL || !IsReadable(lpDIB, INFOHEADER_SIZE))
        return;
    HGLOBAL hBlock = GlobalHandle(lpDIB);
    if (hBlock == NULL)
        return;
    GlobalUnlock(hBlock);
    GlobalFree(hBlock);
}

LPDIB LPDIB_ReadHFile(HFILE hFile)
{
    return ReadBitmap(hFile, NULL, false);
}

LPDIB LPDIB_ReadHFileInto(HFILE hFile, LPDIB lpExisting)
{
    return ReadBitmap(hFile, lpExisting, true);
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
