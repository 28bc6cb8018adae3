#include "TGAFile.h"
#include "FileBytes.h"

#include <new>

#include "Tga.h"
#include "TgaDecoder.h"

static const char THIS_FILE[] = "TGAFile";

static_assert(TGA_PALETTE_MAX == image::kTgaPaletteBytes && TGA_HEADER_SIZE == image::kTgaHeaderBytes
                  && TGA_DESC_TOPDOWN == image::kTgaTopDown && TGA_DESC_RIGHTLEFT == image::kTgaRightToLeft,
              "one TGA layout");

namespace {

// The file bytes that decoding the image can take, from the start.
ULONGLONG NeededBytes(const CFileBytes &file, const image::TgaFrame &frame)
{
    return frame.most_input_bytes < file.Size() ? frame.most_input_bytes : file.Size();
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

BOOL CTGAFile::OpenFile(LPCSTR lpszPath)
{
    if (!m_pFile)
        m_pFile.reset(new (std::nothrow) CFileBytes);
    return m_pFile && lpszPath != NULL && m_pFile->Open(lpszPath);
}

// A header that can be decoded leaves the file's bytes behind, as far as
// the image can need them, for the ReadImage that follows: a frame is then
// opened and read once.  The file is always closed on return.
int CTGAFile::ReadHeader(LPCSTR lpszPath)
{
    if (!OpenFile(lpszPath))
        return TGA_CANNOT_OPEN;
    BOOL fAllHeld = FALSE;
    const int rc = ReadHeaderFrom(*m_pFile, &fAllHeld);
    if (rc == TGA_OK && fAllHeld)
        m_pFile->Keep();
    else
        m_pFile->Close();
    return rc;
}

int CTGAFile::ReadHeaderFrom(CFileBytes &file, BOOL *pfAllHeld)
{
    DWORD cb;
    const BYTE *p = file.Hold(0, TGA_HEADER_SIZE, &cb);
    image::TgaFrame frame;
    const image::Result result = image::tga_parse(p, cb, &frame);
    if (result == image::Result::short_header)
        return TGA_BAD_HEADER;
    image::tga_begin_palette(palette);
    if (result != image::Result::ok)
        return TGA_BAD_HEADER;

    width = frame.width;
    height = frame.height;
    bits = frame.bits;

    // All that decoding can take in one request, when the window holds it;
    // otherwise up to the pixels.
    const ULONGLONG cbNeeded = NeededBytes(file, frame);
    *pfAllHeld = cbNeeded <= CFileBytes::WINDOW;
    p = file.Hold(0, (DWORD)(*pfAllHeld ? cbNeeded : frame.pixel_offset), &cb);
    bool fPastPalette;
    const image::Result resultMap = image::tga_fill_palette(p, cb, frame, palette, &fPastPalette);
    ZPX_VERIFY_TEXT(!fPastPalette, "i < TGA_PALETTE_MAX");
    return resultMap == image::Result::ok ? TGA_OK : TGA_BAD_HEADER;
}

BOOL CTGAFile::PrepareDIB()
{
    const DWORD imagebits = image::tga_image_bits(bits);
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
    if (lpszPath == NULL)
        return TGA_CANNOT_OPEN;
    if (!(m_pFile && m_pFile->IsKeptFor(lpszPath)) && !OpenFile(lpszPath))
        return TGA_CANNOT_OPEN;
    const int rc = ReadImageFrom(*m_pFile);
    m_pFile->Close();
    return rc;
}

int CTGAFile::ReadImageFrom(CFileBytes &file)
{
    DWORD cb;
    const BYTE *p = file.Hold(0, TGA_HEADER_SIZE, &cb);
    image::TgaFrame frame;
    if (image::tga_parse(p, cb, &frame) != image::Result::ok)
        return TGA_BAD_HEADER;

    // pDIB was made from the header that ReadHeader and PrepareDIB saw; a
    // file that no longer matches would not fit it.
    if (pDIB == NULL || frame.width != width || frame.height != height || frame.bits != bits
        || pDIB->biWidth != (LONG)width || pDIB->biHeight != (LONG)height
        || pDIB->biBitCount != frame.image_bits || LPDIB_RowBytes(pDIB) != rowbytes)
        return TGA_BAD_HEADER;

    image::Destination destination;
    destination.bits = LPDIB_Bits(pDIB);
    destination.length = LPDIB_BitsEnd(pDIB) - LPDIB_Bits(pDIB);
    destination.stride = rowbytes;
    destination.rows = height;
    return DecodeRows(file, frame, destination);
}

// A true-colour picture needs neither the palette nor a block: its rows can
// go anywhere.
BOOL CTGAFile::DecodeTrueColourInto(LPCSTR lpszPath, LONG lWidth, LONG lHeight, LPVOID lpBits, DWORD cbBits)
{
    if (lpszPath == NULL || lpBits == NULL || !OpenFile(lpszPath))
        return FALSE;
    DWORD cb;
    const BYTE *p = m_pFile->Hold(0, TGA_HEADER_SIZE, &cb);
    image::TgaFrame frame;
    BOOL fDecoded = FALSE;
    if (image::tga_parse(p, cb, &frame) == image::Result::ok && frame.header.color_map_type == 0
        && frame.image_bits == 24 && (LONG)frame.width == lWidth && (LONG)frame.height == lHeight
        && (ULONGLONG)frame.row_bytes * frame.height == cbBits) {
        image::Destination destination;
        destination.bits = (uint8_t *)lpBits;
        destination.length = cbBits;
        destination.stride = frame.row_bytes;
        destination.rows = frame.height;
        // The decoder writes every byte of a row, its padding too.
        fDecoded = DecodeRows(*m_pFile, frame, destination) == TGA_OK;
    }
    m_pFile->Close();
    return fDecoded;
}

int CTGAFile::DecodeRows(CFileBytes &file, const image::TgaFrame &frame, const image::Destination &destination)
{
    DWORD cb;
    const BYTE *p;
    image::TgaDecoder decoder(frame, destination);

    // The pixels in one window where it holds them all; a larger frame in
    // windows, each moved on to the row that the one before ended inside.
    const ULONGLONG cbEnd = NeededBytes(file, frame);
    ULONGLONG off = frame.pixel_offset;
    for (;;) {
        const ULONGLONG cbLeft = off < cbEnd ? cbEnd - off : 0;
        p = file.Hold(off, cbLeft < CFileBytes::WINDOW ? (DWORD)cbLeft : CFileBytes::WINDOW, &cb);
        image::SpanReader pixels(p, cb);
        switch (decoder.decode(pixels, off + cb >= cbEnd)) {
        case image::Result::ok:
            return TGA_OK;
        case image::Result::short_data:
            break;
        default:
            return TGA_BAD_HEADER;
        }
        const ULONGLONG offRow = off + pixels.position();
        if (off + cb >= cbEnd || offRow == off) {
            ClearRowsAfter(frame, destination, decoder.rows_done());
            return TGA_BAD_ROW;
        }
        off = offRow;
    }
}

// The rows that a file cut short does not supply are black, in a kept
// block as in a new one: never the rows of the frame before.
void CTGAFile::ClearRowsAfter(const image::TgaFrame &frame, const image::Destination &destination,
                              DWORD dwRowsDone)
{
    for (DWORD n = dwRowsDone; n < frame.height; ++n)
        ZeroMemory(image::row_at(destination, image::row_from_top(n, frame.height, frame.top_down)),
                   destination.stride);
}
