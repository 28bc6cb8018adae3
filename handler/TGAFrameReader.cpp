#include "TGAFrameReader.h"

#include <string.h>

#include "Tga.h"

namespace {

// A file whose pixel bytes are the picture's rows: uncompressed
// blue-green-red values left to right, rows with no padding, and no colour
// map (whose entries would stay in the palette for later frames).  Only
// the order of the rows may differ.
bool HoldsRows(const image::TgaFrame &frame)
{
    return frame.header.image_type == 2 && frame.header.pixel_depth == 24 && frame.header.color_map_type == 0
           && !frame.right_to_left && frame.width >= 1 && frame.height >= 1
           && frame.row_bytes == frame.width * 3;
}

// The header of the picture that CTGAFile makes for a 24-bit frame.
BITMAPINFOHEADER PictureHeader(const image::TgaFrame &frame)
{
    BITMAPINFOHEADER bi;
    ZeroMemory(&bi, sizeof(bi));
    bi.biSize = sizeof(bi);
    bi.biWidth = (LONG)frame.width;
    bi.biHeight = (LONG)frame.height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = frame.row_bytes * frame.height;
    return bi;
}

// A TGA file opened for its header and, when the header says its pixel
// bytes are the rows, for those bytes in one request.
class CRawFile {
public:
    explicit CRawFile(LPCSTR lpszPath)
        : m_hFile(CreateFileA(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL)),
          m_frame()
    {
        BYTE header[image::kTgaHeaderBytes];
        DWORD cb = 0;
        m_fParsed = m_hFile != INVALID_HANDLE_VALUE && ReadFile(m_hFile, header, sizeof(header), &cb, NULL)
                    && image::tga_parse(header, cb, &m_frame) == image::Result::ok;
        m_fRaw = m_fParsed && HoldsRows(m_frame);
    }
    ~CRawFile()
    {
        if (m_hFile != INVALID_HANDLE_VALUE)
            CloseHandle(m_hFile);
    }
    CRawFile(const CRawFile &) = delete;
    CRawFile &operator=(const CRawFile &) = delete;

    bool IsParsed() const { return m_fParsed; }
    bool IsRaw() const { return m_fRaw; }
    const image::TgaFrame &Frame() const { return m_frame; }
    DWORD PixelBytes() const { return m_frame.row_bytes * m_frame.height; }

    // The rows into lpBits (PixelBytes()), bottom row first, as far as the
    // file holds them whole; the others are black, as the decoder leaves
    // the rows of a file cut short.  False when any row was missing.
    bool ReadRows(LPVOID lpBits)
    {
        LARGE_INTEGER off;
        off.QuadPart = (LONGLONG)m_frame.pixel_offset;
        DWORD cb = 0;
        if ((m_frame.pixel_offset != image::kTgaHeaderBytes && !SetFilePointerEx(m_hFile, off, NULL, FILE_BEGIN))
            || !ReadFile(m_hFile, lpBits, PixelBytes(), &cb, NULL) || cb > PixelBytes())
            cb = 0;
        const DWORD cbWhole = cb / m_frame.row_bytes * m_frame.row_bytes;
        if (cbWhole < PixelBytes())
            ZeroMemory((LPBYTE)lpBits + cbWhole, PixelBytes() - cbWhole);
        if (m_frame.top_down) {
            image::Destination rows;
            rows.bits = (uint8_t *)lpBits;
            rows.length = PixelBytes();
            rows.stride = m_frame.row_bytes;
            rows.rows = m_frame.height;
            image::turn_over(rows);
        }
        return cb == PixelBytes();
    }

private:
    HANDLE m_hFile;
    image::TgaFrame m_frame;
    bool m_fParsed;
    bool m_fRaw;
};

} // namespace

BOOL CTGAFrameReader::ReadPixels(LPCSTR lpszPath, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat,
                                 LPVOID lpBits, DWORD cbBits)
{
    if (lpFormat == NULL || lpBits == NULL || cbFormat != sizeof(BITMAPINFOHEADER))
        return FALSE;
    bool fDecode;
    {
        CRawFile file(lpszPath);
        const BITMAPINFOHEADER bi = PictureHeader(file.Frame());
        if (!file.IsParsed() || memcmp(&bi, lpFormat, sizeof(bi)) != 0 || bi.biSizeImage != cbBits)
            return FALSE;
        if (file.IsRaw())
            return file.ReadRows(lpBits);
        // Other true-colour files without a colour map (run-length, 15, 16
        // or 32 bits) are decoded straight into the rows.
        fDecode = image::tga_image_bits(file.Frame().bits) == 24 && file.Frame().header.color_map_type == 0;
    }
    return fDecode && m_TGAFile.DecodeTrueColourInto(lpszPath, lpFormat->biWidth, lpFormat->biHeight, lpBits, cbBits);
}

LPDIB CTGAFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    // Rows that are the picture's own go straight into the block, cut
    // short or not.
    {
        CRawFile file(lpszPath);
        const BITMAPINFOHEADER bi = PictureHeader(file.Frame());
        if (file.IsRaw() && LPDIB_IsSaneHeader(&bi)) {
            const BOOL fKeep = lpBlock != NULL && memcmp(&bi, lpBlock, sizeof(bi)) == 0;
            LPDIB lpDIB = fKeep ? lpBlock : LPDIB_ConstructSizeDepth(bi.biWidth, bi.biHeight, 24);
            if (lpDIB != NULL) {
                file.ReadRows(LPDIB_Bits(lpDIB));
                if (lpDIB != lpBlock)
                    LPDIB_Free(lpBlock);
                return lpDIB;
            }
        }
    }

    if (m_TGAFile.ReadHeader(lpszPath) != TGA_OK)
        return lpBlock;

    // The block is lent to the TGA file for PrepareDIB and ReadImage, and
    // taken back before returning.  PrepareDIB keeps it only for a frame of
    // the same width, height and depth; otherwise it releases it, and a new
    // block may come back at the same address, so the header tells whether
    // the previous picture is still there, not the pointer.
    BITMAPINFOHEADER before = {};
    if (lpBlock != NULL)
        before = *lpBlock;
    m_TGAFile.pDIB = lpBlock;
    int nRead = TGA_NO_MEMORY;
    if (m_TGAFile.PrepareDIB())
        nRead = m_TGAFile.ReadImage(lpszPath);
    LPDIB lpNow = m_TGAFile.pDIB;
    m_TGAFile.pDIB = NULL;

    // A file whose pixels end early is the frame as far as it goes, the
    // other rows black, as a bitmap file cut short is.
    if (nRead == TGA_OK || nRead == TGA_BAD_ROW)
        return lpNow;
    const BOOL fKept = lpBlock != NULL && lpNow == lpBlock && lpNow->biWidth == before.biWidth
                       && lpNow->biHeight == before.biHeight && lpNow->biBitCount == before.biBitCount;
    if (fKept)
        return lpBlock;
    LPDIB_Free(lpNow);   // made for this frame, which it does not hold
    return NULL;
}
