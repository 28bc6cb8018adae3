#include "TGAFile.h"

#include <string.h>

#include <memory>
#include <new>

static const char THIS_FILE[] = "TGAFile";

namespace {

struct FileCloser {
    void operator()(FILE *fp) const { fclose(fp); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

WORD Le16(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

BOOL IsRunLength(const TGAHEADER &header)
{
    return header.imageType >= 9;
}

BOOL IsKnownType(BYTE imageType)
{
    return (imageType >= 1 && imageType <= 3) || (imageType >= 9 && imageType <= 11);
}

BOOL IsKnownDepth(BYTE pixelDepth)
{
    switch (pixelDepth) {
    case 1: case 8: case 15: case 16: case 24: case 32:
        return TRUE;
    }
    return FALSE;
}

// Bytes of one colour-map entry; 0 for sizes we cannot decode.
DWORD MapEntryBytes(BYTE entrySize)
{
    switch (entrySize) {
    case 15: case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    }
    return 0;
}

// The whole colour map, including entries beyond the palette, is skipped
// by the pixel reader: the map's length in the file is what places the rows.
DWORD MapBytes(const TGAHEADER &header)
{
    if (header.colorMapType == 0)
        return 0;
    return (DWORD)header.colorMapLength * MapEntryBytes(header.colorMapEntrySize);
}

// TGA_OK, or TGA_BAD_HEADER for a type, depth or colour map we cannot decode.
int CheckHeader(const TGAHEADER &header)
{
    if (!IsKnownType(header.imageType) || !IsKnownDepth(header.pixelDepth))
        return TGA_BAD_HEADER;
    if (header.colorMapType != 0 && MapEntryBytes(header.colorMapEntrySize) == 0)
        return TGA_BAD_HEADER;
    return TGA_OK;
}

// Reads and decodes the 18 bytes at the start of the file.
BOOL ReadFileHeader(FILE *fp, TGAHEADER *pHeader)
{
    BYTE raw[TGA_HEADER_SIZE];
    if (fread(raw, 1, sizeof(raw), fp) != sizeof(raw))
        return FALSE;
    pHeader->idLength = raw[0];
    pHeader->colorMapType = raw[1];
    pHeader->imageType = raw[2];
    pHeader->firstEntryIndex = Le16(raw + 3);
    pHeader->colorMapLength = Le16(raw + 5);
    pHeader->colorMapEntrySize = raw[7];
    pHeader->xOrigin = Le16(raw + 8);
    pHeader->yOrigin = Le16(raw + 10);
    pHeader->width = Le16(raw + 12);
    pHeader->height = Le16(raw + 14);
    pHeader->pixelDepth = raw[16];
    pHeader->imageDescriptor = raw[17];
    return TRUE;
}

DWORD BitsForDepth(DWORD pixelDepth)
{
    return pixelDepth <= 8 ? pixelDepth : 24;
}

DWORD ImageBitsFor(DWORD bits)
{
    if (bits == 1)
        return 1;
    if (bits >= 2 && bits <= 4)
        return 4;
    if (bits >= 5 && bits <= 8)
        return 8;
    return 24;
}

// A row holds this many decoded units: bytes of 8 pixels at depth 1,
// pixels otherwise.
DWORD UnitsPerRow(DWORD width, BYTE pixelDepth)
{
    return pixelDepth == 1 ? (width + 7) / 8 : width;
}

DWORD UnitBytes(BYTE pixelDepth)
{
    return pixelDepth <= 8 ? 1 : 3;
}

// Bytes of an uncompressed row in the file that cannot be read straight
// into the decoded row and need room of their own after it.
DWORD RawBytesPerRow(DWORD width, BYTE pixelDepth)
{
    switch (pixelDepth) {
    case 15: case 16:
        return 2 * width;
    case 32:
        return 4 * width;
    }
    return 0;
}

// Bit 15 is ignored; each 5-bit value is scaled by shifting it left by 3.
void DecodeWord(WORD w, LPBYTE lpBGR)
{
    lpBGR[0] = (BYTE)((w & 0x1F) << 3);
    lpBGR[1] = (BYTE)(((w >> 5) & 0x1F) << 3);
    lpBGR[2] = (BYTE)(((w >> 10) & 0x1F) << 3);
}

// One run-length value, decoded to a unit (1 byte, or blue, green, red).
// The alpha of a 32-bit value is never used, so its absence is no error:
// if more values follow, the next read meets the end of the file.
BOOL ReadRunValue(FILE *fp, BYTE pixelDepth, LPBYTE lpUnit)
{
    switch (pixelDepth) {
    case 1:
    case 8: {
        int c = getc(fp);
        if (c == EOF)
            return FALSE;
        lpUnit[0] = (BYTE)c;
        return TRUE;
    }
    case 15:
    case 16: {
        WORD w = CTGAFile::ReadWord(fp);
        if (feof(fp) || ferror(fp))
            return FALSE;
        DecodeWord(w, lpUnit);
        return TRUE;
    }
    case 24:
    case 32:
        for (int k = 0; k < 3; ++k) {
            int c = getc(fp);
            if (c == EOF)
                return FALSE;
            lpUnit[k] = (BYTE)c;
        }
        if (pixelDepth == 32)
            getc(fp);
        return TRUE;
    }
    return FALSE;
}

} // namespace

CTGAFile::CTGAFile()
    : width(0),
      height(0),
      bits(0),
      rowbytes(0),
      palette(),
      pDIB(NULL)
{
}

CTGAFile::~CTGAFile()
{
    if (pDIB != NULL)
        LPDIB_Free(pDIB);
}

int CTGAFile::ReadHeader(LPCSTR lpszPath)
{
    FilePtr file(fopen(lpszPath, "rb"));
    if (!file)
        return TGA_CANNOT_OPEN;
    FILE *fp = file.get();

    TGAHEADER header;
    if (!ReadFileHeader(fp, &header))
        return TGA_BAD_HEADER;

    memset(palette, 0, 3);
    memset(palette + 3, 255, 3);

    if (CheckHeader(header) != TGA_OK)
        return TGA_BAD_HEADER;

    width = header.width;
    height = header.height;
    bits = BitsForDepth(header.pixelDepth);

    if (fseek(fp, header.idLength, SEEK_CUR) != 0)
        return TGA_BAD_HEADER;

    if (header.colorMapType != 0) {
        const DWORD cbEntry = MapEntryBytes(header.colorMapEntrySize);
        for (DWORD k = 0; k < header.colorMapLength; ++k) {
            // i indexes the palette's bytes, three to a slot.
            DWORD i = ((DWORD)header.firstEntryIndex + k) * 3;
            ZPX_VERIFY(i < TGA_PALETTE_MAX);
            if (i >= TGA_PALETTE_MAX)
                break;
            BYTE entry[4];
            if (fread(entry, 1, cbEntry, fp) != cbEntry)
                return TGA_BAD_HEADER;
            if (cbEntry == 2) {
                BYTE bgr[3];
                DecodeWord(Le16(entry), bgr);
                palette[i] = bgr[2];
                palette[i + 1] = bgr[1];
                palette[i + 2] = bgr[0];
            } else {
                palette[i] = entry[2];
                palette[i + 1] = entry[1];
                palette[i + 2] = entry[0];
            }
        }
    } else if (bits == 8) {
        for (DWORD i = 0; i < 256; ++i)
            memset(palette + 3 * i, (int)i, 3);
    }
    return TGA_OK;
}

BOOL CTGAFile::PrepareDIB()
{
    const DWORD imagebits = ImageBitsFor(bits);
    rowbytes = ((imagebits * width + 31) / 32) * 4;

    if (pDIB != NULL
        && (pDIB->biWidth != (LONG)width || pDIB->biHeight != (LONG)height
            || (DWORD)LPDIB_DepthClass(pDIB) != imagebits)) {
        LPDIB_Free(pDIB);
        pDIB = NULL;
    }

    if (pDIB == NULL) {
        pDIB = LPDIB_ConstructSizeDepth((LONG)width, (LONG)height, (WORD)imagebits);
        ZPX_VERIFY_TEXT(pDIB != NULL,
                        "pDIB = LPDIB_ConstructSizeDepth(this->width, this->height, imagebits )");
    }
    if (pDIB == NULL)
        return FALSE;

    RGBQUAD *pColors = (RGBQUAD *)((LPBYTE)pDIB + pDIB->biSize);
    DWORD cColors = LPDIB_ColorTableSize(pDIB) / sizeof(RGBQUAD);
    if (cColors > TGA_PALETTE_MAX / 3)
        cColors = TGA_PALETTE_MAX / 3;
    for (DWORD i = 0; i < cColors; ++i) {
        pColors[i].rgbRed = palette[3 * i];
        pColors[i].rgbGreen = palette[3 * i + 1];
        pColors[i].rgbBlue = palette[3 * i + 2];
        pColors[i].rgbReserved = 0;
    }
    return TRUE;
}

int CTGAFile::ReadImage(LPCSTR lpszPath)
{
    FilePtr file(fopen(lpszPath, "rb"));
    if (!file)
        return TGA_CANNOT_OPEN;
    FILE *fp = file.get();

    TGAHEADER header;
    if (!ReadFileHeader(fp, &header) || CheckHeader(header) != TGA_OK)
        return TGA_BAD_HEADER;

    // The row buffer and pDIB were sized from the header that ReadHeader
    // and PrepareDIB saw; a file that no longer matches would overrun them.
    if (pDIB == NULL || header.width != width || header.height != height
        || BitsForDepth(header.pixelDepth) != bits || pDIB->biWidth != (LONG)width
        || pDIB->biHeight != (LONG)height
        || pDIB->biBitCount != ImageBitsFor(bits) || LPDIB_RowBytes(pDIB) != rowbytes)
        return TGA_BAD_HEADER;

    long offPixels = (long)(TGA_HEADER_SIZE + header.idLength + MapBytes(header));
    if (fseek(fp, offPixels, SEEK_SET) != 0)
        return TGA_BAD_HEADER;

    const DWORD cbBuffer = rowbytes + RawBytesPerRow(width, header.pixelDepth);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[cbBuffer]());
    if (!buffer)
        return TGA_NO_MEMORY;

    const BOOL fTopDown = (header.imageDescriptor & TGA_DESC_TOPDOWN) != 0;
    for (DWORD n = 0; n < height; ++n) {
        if (ReadRow(buffer.get(), fp, header) != TGA_OK)
            return TGA_BAD_ROW;
        MirrorRow(buffer.get(), header);
        StoreRow(buffer.get(), (int)(fTopDown ? n : height - 1 - n));
    }
    return TGA_OK;
}

// lpRow holds rowbytes of decoded row, followed by room for the file bytes
// of a 15-, 16- or 32-bit row.
int CTGAFile::ReadRow(LPBYTE lpRow, FILE *fp, const TGAHEADER &header)
{
    if (lpRow == NULL || fp == NULL || !IsKnownDepth(header.pixelDepth)
        || BitsForDepth(header.pixelDepth) != bits)
        return TGA_BAD_ROW;

    const BYTE depth = header.pixelDepth;
    const DWORD units = UnitsPerRow(width, depth);

    if (!IsRunLength(header)) {
        const DWORD cbRaw = RawBytesPerRow(width, depth);
        if (cbRaw == 0) {
            // 1, 8 and 24 bits are stored as the row wants them.
            const DWORD cb = units * UnitBytes(depth);
            return fread(lpRow, 1, cb, fp) == cb ? TGA_OK : TGA_BAD_ROW;
        }
        LPBYTE lpRaw = lpRow + rowbytes;
        const DWORD cbRead = (DWORD)fread(lpRaw, 1, cbRaw, fp);
        if (depth == 32) {
            // Only the alpha of the last pixel may be missing: it is never used.
            if (cbRead + 1 < cbRaw)
                return TGA_BAD_ROW;
            for (DWORD x = 0; x < width; ++x)
                memcpy(lpRow + 3 * x, lpRaw + 4 * x, 3);
        } else {
            if (cbRead != cbRaw)
                return TGA_BAD_ROW;
            for (DWORD x = 0; x < width; ++x)
                DecodeWord(Le16(lpRaw + 2 * x), lpRow + 3 * x);
        }
        return TGA_OK;
    }

    // Units past the row's end are read to keep the stream in step, then
    // dropped; the next row starts with a new packet.
    const DWORD cbUnit = UnitBytes(depth);
    DWORD x = 0;
    while (x < units) {
        int c = getc(fp);
        if (c == EOF)
            return TGA_BAD_ROW;
        DWORD count = (DWORD)(c & 0x7F) + 1;
        BYTE unit[3];
        if (c & 0x80) {
            if (!ReadRunValue(fp, depth, unit))
                return TGA_BAD_ROW;
            for (; count != 0 && x < units; --count, ++x)
                memcpy(lpRow + x * cbUnit, unit, cbUnit);
        } else {
            for (; count != 0; --count, ++x) {
                if (!ReadRunValue(fp, depth, unit))
                    return TGA_BAD_ROW;
                if (x < units)
                    memcpy(lpRow + x * cbUnit, unit, cbUnit);
            }
        }
    }
    return TGA_OK;
}

void CTGAFile::MirrorRow(LPBYTE lpRow, const TGAHEADER &header)
{
    if (!(header.imageDescriptor & TGA_DESC_RIGHTLEFT) || lpRow == NULL || width < 2)
        return;

    switch (BitsForDepth(header.pixelDepth)) {
    case 1:
        // Pixel x is bit 7 - (x % 8) of byte x / 8; bits past the width stay.
        for (DWORD a = 0, b = width - 1; a < b; ++a, --b) {
            BYTE maskA = (BYTE)(0x80 >> (a & 7));
            BYTE maskB = (BYTE)(0x80 >> (b & 7));
            BOOL fA = (lpRow[a >> 3] & maskA) != 0;
            BOOL fB = (lpRow[b >> 3] & maskB) != 0;
            if (fA != fB) {
                lpRow[a >> 3] ^= maskA;
                lpRow[b >> 3] ^= maskB;
            }
        }
        break;
    case 8:
        for (DWORD a = 0, b = width - 1; a < b; ++a, --b) {
            BYTE t = lpRow[a];
            lpRow[a] = lpRow[b];
            lpRow[b] = t;
        }
        break;
    case 24:
        for (DWORD a = 0, b = width - 1; a < b; ++a, --b) {
            BYTE t[3];
            memcpy(t, lpRow + 3 * a, 3);
            memcpy(lpRow + 3 * a, lpRow + 3 * b, 3);
            memcpy(lpRow + 3 * b, t, 3);
        }
        break;
    }
}

int CTGAFile::StoreRow(LPBYTE lpRow, int y)
{
    if (pDIB == NULL)
        return TGA_BAD_ROW;
    LPBYTE lpDest = LPDIB_RowFromTop(pDIB, y);
    if (lpDest == NULL)
        return TGA_BAD_ROW;
    DWORD cb = LPDIB_RowBytes(pDIB);
    memcpy(lpDest, lpRow, cb < rowbytes ? cb : rowbytes);
    return TGA_OK;
}

WORD CTGAFile::ReadWord(FILE *fp)
{
    if (fp == NULL)
        return 0;
    int lo = getc(fp);
    int hi = getc(fp);
    return (WORD)((lo & 0xFF) | ((hi & 0xFF) << 8));
}
