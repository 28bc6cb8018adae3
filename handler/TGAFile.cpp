#include "TGAFile.h"
#include "LittleEndian.h"

#include <string.h>

#include <memory>
#include <new>
#include <string>

static const char THIS_FILE[] = "TGAFile";

// The bytes of the file being read, fetched in as few requests as the
// decoding allows: each request costs a trip through the system, so each
// asks for all that is known to be needed and never for more than the file
// holds.  Reads past the end give what there is and set the end flag, as a
// stream's would.
class CTGAFile::CFileBytes {
public:
    // At most this much of the file is held at once.
    static const DWORD WINDOW = 64u << 20;

    ~CFileBytes() { Close(); }

    BOOL Open(LPCSTR lpszPath)
    {
        Close();
        m_hFile = CreateFileA(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        if (m_hFile == INVALID_HANDLE_VALUE)
            return FALSE;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_hFile, &size)) {
            Close();
            return FALSE;
        }
        m_path = lpszPath;
        m_cbFile = (ULONGLONG)size.QuadPart;
        m_offFile = 0;
        return TRUE;
    }

    void Close()
    {
        if (m_hFile != INVALID_HANDLE_VALUE)
            CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        m_path.clear();
        m_offStart = 0;
        m_bytes.clear();   // the capacity stays for the next frame
        m_pos = 0;
        m_fEnd = false;
        m_fKept = false;
    }

    // Reads the file on to offset cbFromStart (or its end) and closes it,
    // keeping its bytes for a later read of the same path, when that much
    // fits in the window; otherwise forgets the file altogether.
    void KeepUpTo(ULONGLONG cbFromStart)
    {
        if (m_offStart != 0 || cbFromStart > WINDOW) {
            Close();
            return;
        }
        const ULONGLONG pos = m_pos;
        m_pos = 0;
        Want(cbFromStart);
        m_pos = pos;
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        m_fKept = true;
    }

    BOOL IsKeptFor(LPCSTR lpszPath) const { return m_fKept && m_path == lpszPath; }

    // Back to the start of the file, keeping what was read.
    void Rewind()
    {
        m_pos = 0;
        m_fEnd = false;
    }

    void Seek(ULONGLONG pos) { m_pos = pos; }
    ULONGLONG Tell() const { return m_pos; }

    // Brings [pos, pos + cb) into memory, as far as the file holds it.  A
    // closed file has only its kept bytes, which stay whatever is asked.
    void Want(ULONGLONG cb)
    {
        if (m_hFile == INVALID_HANDLE_VALUE)
            return;
        const ULONGLONG end = m_pos + cb < m_cbFile ? m_pos + cb : m_cbFile;
        const ULONGLONG have = m_offStart + m_bytes.size();
        if (m_pos >= m_offStart && end <= have)
            return;
        if (m_pos >= m_offStart && m_pos <= have && end - m_offStart <= WINDOW) {
            Fetch(have, (DWORD)(end - have));
            return;
        }
        m_offStart = m_pos;
        m_bytes.clear();
        if (end > m_pos)
            Fetch(m_pos, (DWORD)(end - m_pos < WINDOW ? end - m_pos : WINDOW));
    }

    int Get()
    {
        if (!Holds(m_pos))
            Want(WINDOW);
        if (!Holds(m_pos)) {
            m_fEnd = true;
            return EOF;
        }
        return m_bytes[(size_t)(m_pos++ - m_offStart)];
    }

    DWORD Read(void *lpBuffer, DWORD cb)
    {
        LPBYTE p = (LPBYTE)lpBuffer;
        DWORD cbDone = 0;
        while (cbDone < cb) {
            if (!Holds(m_pos))
                Want(cb - cbDone);
            if (!Holds(m_pos)) {
                m_fEnd = true;
                break;
            }
            const ULONGLONG cbHeld = m_offStart + m_bytes.size() - m_pos;
            const DWORD cbCopy = cbHeld < cb - cbDone ? (DWORD)cbHeld : cb - cbDone;
            memcpy(p + cbDone, &m_bytes[(size_t)(m_pos - m_offStart)], cbCopy);
            m_pos += cbCopy;
            cbDone += cbCopy;
        }
        return cbDone;
    }

    bool AtEnd() const { return m_fEnd; }

    // What is held from the position on, when nothing more can be read
    // after it: the file's end is held, or the file is closed.
    BOOL GetRest(const BYTE **ppBegin, const BYTE **ppEnd)
    {
        const ULONGLONG heldEnd = m_offStart + m_bytes.size();
        if (heldEnd != m_cbFile && m_hFile != INVALID_HANDLE_VALUE)
            return FALSE;
        if (m_pos < m_offStart)
            return FALSE;
        static const BYTE none = 0;
        *ppBegin = *ppEnd = &none;
        if (m_pos < heldEnd) {
            *ppBegin = &m_bytes[(size_t)(m_pos - m_offStart)];
            *ppEnd = *ppBegin + (size_t)(heldEnd - m_pos);
        }
        return TRUE;
    }

    // The next cb bytes where they are held in one piece, or NULL; either
    // way the position moves on by cb.
    const BYTE *Take(DWORD cb)
    {
        if (!Holds(m_pos) || m_offStart + m_bytes.size() - m_pos < cb)
            Want(cb);
        const BYTE *p = NULL;
        if (Holds(m_pos) && m_offStart + m_bytes.size() - m_pos >= cb)
            p = &m_bytes[(size_t)(m_pos - m_offStart)];
        else
            m_fEnd = true;
        m_pos += cb;
        return p;
    }

private:
    bool Holds(ULONGLONG pos) const { return pos >= m_offStart && pos < m_offStart + m_bytes.size(); }

    // Appends cb bytes read at offset off; a failed or short read keeps
    // what arrived.
    void Fetch(ULONGLONG off, DWORD cb)
    {
        if (m_hFile == INVALID_HANDLE_VALUE)
            return;   // closed: only the kept bytes are there
        const size_t cbOld = m_bytes.size();
        if (!m_bytes.resize(cbOld + cb))
            return;
        LARGE_INTEGER li;
        li.QuadPart = (LONGLONG)off;
        DWORD cbRead = 0;
        if ((off != m_offFile && !SetFilePointerEx(m_hFile, li, NULL, FILE_BEGIN))
            || !ReadFile(m_hFile, &m_bytes[cbOld], cb, &cbRead, NULL)) {
            cbRead = 0;
            m_offFile = ~0ULL;   // unknown: the next read seeks
        } else {
            m_offFile = off + cbRead;
        }
        m_bytes.resize(cbOld + cbRead);
    }

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    ULONGLONG m_offFile = 0;   // where the handle's own position is
    std::string m_path;
    ULONGLONG m_cbFile = 0;
    // Bytes whose storage is kept from frame to frame; what a resize adds
    // is left as it is, since a read fills it at once.
    class CBytes {
    public:
        size_t size() const { return m_cb; }
        void clear() { m_cb = 0; }
        BYTE &operator[](size_t i) { return m_p[i]; }
        const BYTE &operator[](size_t i) const { return m_p[i]; }
        bool resize(size_t cb)
        {
            if (cb > m_cbCapacity) {
                std::unique_ptr<BYTE[]> p(new (std::nothrow) BYTE[cb]);
                if (!p)
                    return false;
                if (m_cb != 0)
                    memcpy(p.get(), m_p.get(), m_cb);
                m_p = std::move(p);
                m_cbCapacity = cb;
            }
            m_cb = cb;
            return true;
        }

    private:
        std::unique_ptr<BYTE[]> m_p;
        size_t m_cb = 0;
        size_t m_cbCapacity = 0;
    };

    ULONGLONG m_offStart = 0;    // the file offset of m_bytes[0]
    CBytes m_bytes;
    ULONGLONG m_pos = 0;
    bool m_fEnd = false;
    bool m_fKept = false;   // closed, its bytes kept
};

namespace {

// The decoder reads either a stream of the C library (the public row
// interface) or the file's bytes in memory (ReadImage); both give bytes, EOF
// at the end, and whether a read met the end.
struct StdioSource {
    FILE *fp;
    int Get() { return getc(fp); }
    DWORD Read(void *p, DWORD cb) { return (DWORD)fread(p, 1, cb, fp); }
    bool AtEnd() const { return feof(fp) || ferror(fp); }
};

// Bytes in one piece, with nothing after them.
struct SpanSource {
    const BYTE *p;
    const BYTE *end;
    bool fEnd;
    int Get()
    {
        if (p < end)
            return *p++;
        fEnd = true;
        return EOF;
    }
    DWORD Read(void *lpBuffer, DWORD cb)
    {
        const DWORD cbHeld = (DWORD)(end - p) < cb ? (DWORD)(end - p) : cb;
        memcpy(lpBuffer, p, cbHeld);
        p += cbHeld;
        if (cbHeld < cb)
            fEnd = true;
        return cbHeld;
    }
    bool AtEnd() const { return fEnd; }
};

struct BytesSource {
    CTGAFile::CFileBytes &file;
    int Get() { return file.Get(); }
    DWORD Read(void *p, DWORD cb) { return file.Read(p, cb); }
    bool AtEnd() const { return file.AtEnd(); }
};

template <class Source>
WORD ReadWordFrom(Source &source)
{
    int lo = source.Get();
    int hi = source.Get();
    return (WORD)((lo & 0xFF) | ((hi & 0xFF) << 8));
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
BOOL ReadFileHeader(CTGAFile::CFileBytes &file, TGAHEADER *pHeader)
{
    BYTE raw[TGA_HEADER_SIZE];
    if (file.Read(raw, sizeof(raw)) != sizeof(raw))
        return FALSE;
    pHeader->idLength = raw[0];
    pHeader->colorMapType = raw[1];
    pHeader->imageType = raw[2];
    pHeader->firstEntryIndex = GetLE16(raw + 3);
    pHeader->colorMapLength = GetLE16(raw + 5);
    pHeader->colorMapEntrySize = raw[7];
    pHeader->xOrigin = GetLE16(raw + 8);
    pHeader->yOrigin = GetLE16(raw + 10);
    pHeader->width = GetLE16(raw + 12);
    pHeader->height = GetLE16(raw + 14);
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
// One decoded unit into the row: a byte, or blue, green and red.
inline void PutUnit(LPBYTE lpDest, const BYTE *lpUnit, DWORD cbUnit)
{
    lpDest[0] = lpUnit[0];
    if (cbUnit == 3) {
        lpDest[1] = lpUnit[1];
        lpDest[2] = lpUnit[2];
    }
}

template <class Source>
BOOL ReadRunValue(Source &source, BYTE pixelDepth, LPBYTE lpUnit)
{
    switch (pixelDepth) {
    case 1:
    case 8: {
        int c = source.Get();
        if (c == EOF)
            return FALSE;
        lpUnit[0] = (BYTE)c;
        return TRUE;
    }
    case 15:
    case 16: {
        WORD w = ReadWordFrom(source);
        if (source.AtEnd())
            return FALSE;
        DecodeWord(w, lpUnit);
        return TRUE;
    }
    case 24:
    case 32:
        for (int k = 0; k < 3; ++k) {
            int c = source.Get();
            if (c == EOF)
                return FALSE;
            lpUnit[k] = (BYTE)c;
        }
        if (pixelDepth == 32)
            source.Get();
        return TRUE;
    }
    return FALSE;
}

// The row of ReadRow, from either source: lpRow holds rowbytes of decoded
// row, followed by room for the file bytes of a 15-, 16- or 32-bit row.
template <class Source>
int DecodeRow(LPBYTE lpRow, Source &source, const TGAHEADER &header, DWORD width, DWORD rowbytes)
{
    const BYTE depth = header.pixelDepth;
    const DWORD units = UnitsPerRow(width, depth);

    if (!IsRunLength(header)) {
        const DWORD cbRaw = RawBytesPerRow(width, depth);
        if (cbRaw == 0) {
            // 1, 8 and 24 bits are stored as the row wants them.
            const DWORD cb = units * UnitBytes(depth);
            return source.Read(lpRow, cb) == cb ? TGA_OK : TGA_BAD_ROW;
        }
        LPBYTE lpRaw = lpRow + rowbytes;
        const DWORD cbRead = source.Read(lpRaw, cbRaw);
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
                DecodeWord(GetLE16(lpRaw + 2 * x), lpRow + 3 * x);
        }
        return TGA_OK;
    }

    // Units past the row's end are read to keep the stream in step, then
    // dropped; the next row starts with a new packet.
    const DWORD cbUnit = UnitBytes(depth);
    DWORD x = 0;
    while (x < units) {
        int c = source.Get();
        if (c == EOF)
            return TGA_BAD_ROW;
        DWORD count = (DWORD)(c & 0x7F) + 1;
        BYTE unit[3];
        if (c & 0x80) {
            if (!ReadRunValue(source, depth, unit))
                return TGA_BAD_ROW;
            for (; count != 0 && x < units; --count, ++x)
                PutUnit(lpRow + x * cbUnit, unit, cbUnit);
        } else {
            for (; count != 0; --count, ++x) {
                if (!ReadRunValue(source, depth, unit))
                    return TGA_BAD_ROW;
                if (x < units)
                    PutUnit(lpRow + x * cbUnit, unit, cbUnit);
            }
        }
    }
    return TGA_OK;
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

// The most bytes that decoding the pixels of this header can take from the
// file: a run-length row may end inside a packet of 128 units, and each
// unit may be a packet of its own.
static ULONGLONG MostFileBytes(const TGAHEADER &header)
{
    const ULONGLONG cbValue = header.pixelDepth <= 8 ? 1 : (header.pixelDepth + 7) / 8;
    const ULONGLONG cbRow = (UnitsPerRow(header.width, header.pixelDepth) + 128ULL) * (cbValue + 1);
    return TGA_HEADER_SIZE + header.idLength + MapBytes(header) + cbRow * header.height;
}

// A header that can be decoded leaves the file's bytes behind, as far as
// the image can need them, for the ReadImage that follows: a frame is then
// opened and read once.  The file is always closed on return.
int CTGAFile::ReadHeader(LPCSTR lpszPath)
{
    if (!m_pFile)
        m_pFile.reset(new (std::nothrow) CFileBytes);
    if (!m_pFile)
        return TGA_CANNOT_OPEN;
    CFileBytes &file = *m_pFile;
    if (lpszPath == NULL || !file.Open(lpszPath))
        return TGA_CANNOT_OPEN;
    TGAHEADER header;
    const int rc = ReadHeaderFrom(file, &header);
    if (rc == TGA_OK)
        file.KeepUpTo(MostFileBytes(header));
    else
        file.Close();
    return rc;
}

int CTGAFile::ReadHeaderFrom(CFileBytes &file, TGAHEADER *pHeader)
{
    file.Want(TGA_HEADER_SIZE);
    TGAHEADER &header = *pHeader;
    if (!ReadFileHeader(file, &header))
        return TGA_BAD_HEADER;

    memset(palette, 0, 3);
    memset(palette + 3, 255, 3);

    if (CheckHeader(header) != TGA_OK)
        return TGA_BAD_HEADER;

    width = header.width;
    height = header.height;
    bits = BitsForDepth(header.pixelDepth);

    file.Seek(file.Tell() + header.idLength);
    file.Want(MapBytes(header));

    if (header.colorMapType != 0) {
        const DWORD cbEntry = MapEntryBytes(header.colorMapEntrySize);
        for (DWORD k = 0; k < header.colorMapLength; ++k) {
            // i indexes the palette's bytes, three to a slot.
            DWORD i = ((DWORD)header.firstEntryIndex + k) * 3;
            ZPX_VERIFY(i < TGA_PALETTE_MAX);
            if (i >= TGA_PALETTE_MAX)
                break;
            BYTE entry[4];
            if (file.Read(entry, cbEntry) != cbEntry)
                return TGA_BAD_HEADER;
            if (cbEntry == 2) {
                BYTE bgr[3];
                DecodeWord(GetLE16(entry), bgr);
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
    if (lpszPath == NULL)
        return TGA_CANNOT_OPEN;
    if (!m_pFile)
        m_pFile.reset(new (std::nothrow) CFileBytes);
    if (!m_pFile)
        return TGA_CANNOT_OPEN;
    CFileBytes &file = *m_pFile;
    if (file.IsKeptFor(lpszPath))
        file.Rewind();
    else if (!file.Open(lpszPath))
        return TGA_CANNOT_OPEN;
    const int rc = ReadImageFrom(file);
    file.Close();
    return rc;
}

int CTGAFile::ReadImageFrom(CFileBytes &file)
{
    file.Want(TGA_HEADER_SIZE);
    TGAHEADER header;
    if (!ReadFileHeader(file, &header) || CheckHeader(header) != TGA_OK)
        return TGA_BAD_HEADER;

    // The row buffer and pDIB were sized from the header that ReadHeader
    // and PrepareDIB saw; a file that no longer matches would overrun them.
    if (pDIB == NULL || header.width != width || header.height != height
        || BitsForDepth(header.pixelDepth) != bits || pDIB->biWidth != (LONG)width
        || pDIB->biHeight != (LONG)height
        || pDIB->biBitCount != ImageBitsFor(bits) || LPDIB_RowBytes(pDIB) != rowbytes)
        return TGA_BAD_HEADER;

    // The pixels, all of them in one request where the window allows, and
    // nothing of what may follow them in the file.
    const ULONGLONG offPixels = TGA_HEADER_SIZE + header.idLength + MapBytes(header);
    const ULONGLONG cbMost = MostFileBytes(header) - offPixels;
    file.Seek(offPixels);
    file.Want(cbMost < CFileBytes::WINDOW ? cbMost : CFileBytes::WINDOW);

    const BOOL fTopDown = (header.imageDescriptor & TGA_DESC_TOPDOWN) != 0;
    if (!IsRunLength(header) && RawBytesPerRow(width, header.pixelDepth) == 0
        && !(header.imageDescriptor & TGA_DESC_RIGHTLEFT)) {
        // Rows of 1, 8 and 24 bits stored left to right are the image's rows
        // already: they go from the file's bytes straight into pDIB, with the
        // padding at the end of each row cleared as the row buffer's is.
        const DWORD cb = UnitsPerRow(width, header.pixelDepth) * UnitBytes(header.pixelDepth);
        for (DWORD n = 0; n < height; ++n) {
            const BYTE *lpRow = file.Take(cb);
            if (lpRow == NULL) {
                ClearRowsFrom(n, fTopDown);
                return TGA_BAD_ROW;
            }
            LPBYTE lpDest = LPDIB_RowFromTop(pDIB, (int)(fTopDown ? n : height - 1 - n));
            memcpy(lpDest, lpRow, cb);
            memset(lpDest + cb, 0, rowbytes - cb);
        }
        return TGA_OK;
    }

    // Other rows are decoded into a buffer of their own, then stored.
    const DWORD cbBuffer = rowbytes + RawBytesPerRow(width, header.pixelDepth);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[cbBuffer]());
    if (!buffer)
        return TGA_NO_MEMORY;

    const BYTE *lpBegin, *lpEnd;
    if (file.GetRest(&lpBegin, &lpEnd)) {
        SpanSource source{lpBegin, lpEnd, false};
        return DecodeRows(source, header, fTopDown, buffer.get());
    }
    BytesSource source{file};
    return DecodeRows(source, header, fTopDown, buffer.get());
}

template <class Source>
int CTGAFile::DecodeRows(Source &source, const TGAHEADER &header, BOOL fTopDown, LPBYTE lpBuffer)
{
    for (DWORD n = 0; n < height; ++n) {
        if (DecodeRow(lpBuffer, source, header, width, rowbytes) != TGA_OK) {
            ClearRowsFrom(n, fTopDown);
            return TGA_BAD_ROW;
        }
        MirrorRow(lpBuffer, header);
        StoreRow(lpBuffer, (int)(fTopDown ? n : height - 1 - n));
    }
    return TGA_OK;
}

// A block kept from an earlier frame still holds that frame's pixels in the
// rows this file does not supply; they become black, as in a new block.
void CTGAFile::ClearRowsFrom(DWORD n, BOOL fTopDown)
{
    for (; n < height; ++n)
        ZeroMemory(LPDIB_RowFromTop(pDIB, (int)(fTopDown ? n : height - 1 - n)), rowbytes);
}

int CTGAFile::ReadRow(LPBYTE lpRow, FILE *fp, const TGAHEADER &header)
{
    if (lpRow == NULL || fp == NULL || !IsKnownDepth(header.pixelDepth)
        || BitsForDepth(header.pixelDepth) != bits)
        return TGA_BAD_ROW;
    StdioSource source{fp};
    return DecodeRow(lpRow, source, header, width, rowbytes);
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
    StdioSource source{fp};
    return ReadWordFrom(source);
}
