/*
 * Builds small, valid image files in memory to serve as mutation seeds, and records for each one
 * where its numeric header values sit and where its structure changes. The encoded PNG and JPEG
 * seeds come from the Windows Imaging Component encoder and are then walked by DescribePng or
 * DescribeJpeg to locate their fields. The palette PNG, TIFF and bitmap seeds are assembled byte
 * by byte, and MarkLE records each little-endian field at the moment it is appended. PutChunk and
 * FixPngChecksums share Crc32, so chunks built here and chunks damaged later carry CRCs computed
 * the same way.
 */
#include "ImageSeeds.h"

#include <objbase.h>
#include <wincodec.h>

#include <stdint.h>
#include <string.h>

#include <initializer_list>

namespace {

typedef std::vector<BYTE> Bytes;

void Put8(Bytes &b, unsigned v) { b.push_back((BYTE)v); }

// Each Put8 keeps only the low byte, so any bits of v above the low 16 are dropped.
void PutLE16(Bytes &b, unsigned v)
{
    Put8(b, v);
    Put8(b, v >> 8);
}

// The low half goes first, so 0x11223344 appends 44 33 22 11.
void PutLE32(Bytes &b, uint32_t v)
{
    PutLE16(b, v & 0xFFFF);
    PutLE16(b, v >> 16);
}

void PutBE16(Bytes &b, unsigned v)
{
    Put8(b, v >> 8);
    Put8(b, v);
}

// The high half goes first, so 0x11223344 appends 11 22 33 44.
void PutBE32(Bytes &b, uint32_t v)
{
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}

// Overwrites bytes that are already present; the caller must have appended at least at + 4 bytes,
// because operator[] does no bounds check.
void SetLE32(Bytes &b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = (BYTE)(v >> (8 * k));
}

// Reads four bytes in big-endian order; like SetLE32, it needs at + 4 <= b.size().
uint32_t GetBE32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// A field at the current end of the seed, then its bytes.
void MarkLE(ImageSeed &s, int width, uint32_t v)
{
    // The offset is taken before any byte is appended, so the field and its boundary both point at
    // the first byte that the loop below writes.
    s.fields.push_back({s.bytes.size(), width, false});
    s.boundaries.push_back(s.bytes.size());
    for (int k = 0; k < width; ++k)
        Put8(s.bytes, v >> (8 * k));
}

// The bitwise CRC-32 used by PNG: reflected polynomial 0xEDB88320, register started at all ones
// and inverted at the end.
uint32_t Crc32(const BYTE *p, size_t cb)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < cb; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only on a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Adler-32 as zlib stores it after deflate data: a starts at 1 and s sums the running a, both
// modulo 65521. A single byte 0x01 gives a = 2 and s = 2, so the result is 0x00020002.
uint32_t Adler32(const Bytes &b)
{
    uint32_t a = 1, s = 0;
    for (BYTE x : b) {
        a = (a + x) % 65521;
        s = (s + a) % 65521;
    }
    return s << 16 | a;
}

// Takes the pointer by reference so that it is null afterwards; a pointer that was never set is
// left alone.
template <class T>
void Release(T *&p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

// A picture of known pixels written by the imaging component's encoder for
// the container; empty when it cannot.
Bytes Encode(REFGUID container, REFGUID format, UINT width, UINT height, UINT cbPixel)
{
    // The component is a COM server; a thread that has COM already keeps it.
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    // The pattern only has to be deterministic and not uniform, so that the encoder has real data
    // to filter and compress.
    Bytes pixels((size_t)width * height * cbPixel);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (BYTE)(i * 37 + (i / 7) * 11);
    IWICImagingFactory *pFactory = nullptr;
    IStream *pStream = nullptr;
    IWICBitmapEncoder *pEncoder = nullptr;
    IWICBitmapFrameEncode *pFrame = nullptr;
    IPropertyBag2 *pOptions = nullptr;
    // SetPixelFormat may replace the requested format with the nearest one the encoder supports.
    // The IsEqualGUID test below rejects that case, because the pixel buffer is laid out for the
    // format that was asked for.
    WICPixelFormatGUID chosen = format;
    Bytes out;
    // The && chain stops at the first failed call, and any failure leaves out empty; callers read
    // an empty result as "no seed".
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void **)&pFactory))
        && SUCCEEDED(CreateStreamOnHGlobal(NULL, TRUE, &pStream))
        && SUCCEEDED(pFactory->CreateEncoder(container, NULL, &pEncoder))
        && SUCCEEDED(pEncoder->Initialize(pStream, WICBitmapEncoderNoCache))
        && SUCCEEDED(pEncoder->CreateNewFrame(&pFrame, &pOptions)) && SUCCEEDED(pFrame->Initialize(pOptions))
        && SUCCEEDED(pFrame->SetSize(width, height)) && SUCCEEDED(pFrame->SetPixelFormat(&chosen))
        && IsEqualGUID(chosen, format)
        && SUCCEEDED(pFrame->WritePixels(height, width * cbPixel, (UINT)pixels.size(), pixels.data()))
        && SUCCEEDED(pFrame->Commit()) && SUCCEEDED(pEncoder->Commit())) {
        // The stream was created to free its HGLOBAL on release, so its bytes must be copied out
        // before Release(pStream) below.
        HGLOBAL hMemory = NULL;
        STATSTG stat = {};
        // Stat gives the number of bytes written, which can be less than the HGLOBAL's allocated
        // size, so the copy uses cbSize rather than the size of the allocation.
        if (SUCCEEDED(GetHGlobalFromStream(pStream, &hMemory)) && SUCCEEDED(pStream->Stat(&stat, STATFLAG_NONAME))) {
            const BYTE *p = (const BYTE *)GlobalLock(hMemory);
            if (p != nullptr) {
                out.assign(p, p + (size_t)stat.cbSize.QuadPart);
                GlobalUnlock(hMemory);
            }
        }
    }
    // Released in the reverse order of creation; interfaces that were never obtained are still
    // null, and Release skips them.
    Release(pOptions);
    Release(pFrame);
    Release(pEncoder);
    Release(pStream);
    Release(pFactory);
    return out;
}

// ---- PNG ------------------------------------------------------------------------

void PutChunk(Bytes &b, const char *type, const Bytes &body)
{
    // Chunk layout: a big-endian data length, the 4-byte type, the data, then a CRC over the type
    // and data but not over the length. An empty IEND body gives 12 bytes.
    PutBE32(b, (uint32_t)body.size());
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    PutBE32(b, Crc32(&b[at], 4 + body.size()));
}

// Every chunk's length, the header's values, and the chunks' edges.
void DescribePng(ImageSeed &s)
{
    // Walks the chunks that follow the 8-byte signature, trusting their lengths, so it expects a
    // well-formed file.
    const Bytes &b = s.bytes;
    s.boundaries.push_back(8);
    // Twelve bytes is the smallest chunk: length, type and CRC with no data.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t cb = GetBE32(b, at);
        const size_t data = at + 8;
        s.fields.push_back({at, 4, true});
        s.boundaries.push_back(at + 4);
        s.boundaries.push_back(data);
        // IHDR holds width and height as 4-byte big-endian values, followed by one byte each for
        // bit depth, colour type, compression, filter and interlace method at data+8 to data+12.
        if (memcmp(&b[at + 4], "IHDR", 4) == 0) {
            const SeedField header[] = {{data, 4, true},  {data + 4, 4, true}, {data + 8, 1},  {data + 9, 1},
                                        {data + 10, 1}, {data + 11, 1},      {data + 12, 1}};
            s.fields.insert(s.fields.end(), header, header + 7);
        }
        // IDAT also gets a boundary at its midpoint, so that some truncations cut inside the
        // compressed stream rather than only at chunk edges.
        if (memcmp(&b[at + 4], "IDAT", 4) == 0)
            s.boundaries.push_back(data + cb / 2);
        s.boundaries.push_back(data + cb);
        // Skips the data and the 4-byte CRC. IHDR at offset 8 with length 13 has its data at 16,
        // so the next chunk starts at 16 + 13 + 4 = 33.
        at = data + cb + 4;
    }
    // The final boundary leaves the file one byte short, cutting into the last chunk's CRC.
    s.boundaries.push_back(b.size() - 1);
}

// ---- JPEG -----------------------------------------------------------------------

// Every segment's length and the values of the frame, table and scan
// headers that say how much follows; the entropy-coded data gets edges every
// 64 bytes.
void DescribeJpeg(ImageSeed &s)
{
    const Bytes &b = s.bytes;
    // Starts after the 2-byte start-of-image marker.
    size_t at = 2;
    // Stops at the first byte that is not a 0xFF marker prefix, or when fewer than four bytes
    // remain for a marker and its length.
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const BYTE marker = b[at + 1];
        // A segment length counts its own two bytes but not the marker, so the next segment begins
        // at at + 2 + cb.
        const size_t cb = (size_t)b[at + 2] << 8 | b[at + 3];
        s.boundaries.push_back(at);
        s.boundaries.push_back(at + 4);
        s.fields.push_back({at + 2, 2, true});
        // Markers 0xC0 to 0xC2 are start-of-frame headers: precision at +4, height at +5, width at
        // +7 and the component count at +9. Each 3-byte component entry starts at +10, so its
        // sampling byte is at +11 and its table selector at +12.
        if (marker >= 0xC0 && marker <= 0xC2) {
            const SeedField frame[] = {{at + 4, 1}, {at + 5, 2, true}, {at + 7, 2, true}, {at + 9, 1}};
            s.fields.insert(s.fields.end(), frame, frame + 4);
            // The loop is bounded both by the component count stored in the file and by the file's
            // end.
            for (size_t i = 0; i < b[at + 9] && at + 12 + 3 * i < b.size(); ++i) {
                s.fields.push_back({at + 11 + 3 * i, 1});
                s.fields.push_back({at + 12 + 3 * i, 1});
            }
        } else if (marker == 0xC4 || marker == 0xDB) {
            // For huffman (0xC4) and quantisation (0xDB) tables, only the first byte, which holds
            // class or precision and the table id, is marked.
            s.fields.push_back({at + 4, 1});
        } else if (marker == 0xDA) {
            // Start-of-scan: the component count at +4, then 2-byte entries from +5 whose second
            // byte, at +6 + 2i, holds the table selectors.
            s.fields.push_back({at + 4, 1});
            for (size_t i = 0; i < b[at + 4] && at + 6 + 2 * i < b.size(); ++i)
                s.fields.push_back({at + 6 + 2 * i, 1});
            // The entropy-coded data starts right after the scan header and has no segment
            // lengths, so it gets evenly spaced boundaries instead.
            for (size_t k = at + 2 + cb; k < b.size(); k += 64)
                s.boundaries.push_back(k);
            // The walk ends at the first scan, because the markers that follow sit inside
            // entropy-coded data that this loop cannot step over.
            break;
        }
        at += 2 + cb;
    }
    // Removes the file's last two bytes, where the end-of-image marker sits.
    s.boundaries.push_back(b.size() - 2);
}

// ---- TIFF -----------------------------------------------------------------------

// LZW codes of 9 bits, most significant bit first: a clear code, every
// byte as a literal, the end code.  Strips here stay far below the 510
// codes after which the width would grow.
Bytes LzwLiterals(const BYTE *p, size_t cb)
{
    // Codes are packed most significant bit first; acc holds the pending bits that do not yet fill
    // a byte.
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        // Fewer than 8 bits are pending before each call, so acc << 9 | code needs at most 17 bits
        // and cannot overflow.
        acc = acc << 9 | code;
        bits += 9;
        while (bits >= 8) {
            out.push_back((BYTE)(acc >> (bits - 8)));
            bits -= 8;
        }
        // Keeps only the bits not yet written. For example, put(256) makes acc 256 with 9 bits,
        // emits 0x80, leaves 1 bit, and masks acc down to 0.
        acc &= (1u << bits) - 1;
    };
    put(256);
    for (size_t i = 0; i < cb; ++i)
        put(p[i]);
    put(257);
    // Pads the last partial code with zero bits on the right.
    if (bits > 0)
        out.push_back((BYTE)(acc << (8 - bits)));
    return out;
}

// Field types from the TIFF format: SHORT values take 2 bytes and LONG values take 4.
enum { TIFF_SHORT = 3, TIFF_LONG = 4 };

// One directory entry; the number of values becomes the entry's count.
struct TiffEntry {
    WORD tag;
    WORD type;
    std::vector<uint32_t> values;
};

} // namespace

// 13 by 7 pixels at 4 bytes each, 364 bytes of pixels; an empty result has no fields or
// boundaries.
ImageSeed PngEncodedSeed()
{
    ImageSeed s;
    s.bytes = Encode(GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, 13, 7, 4);
    if (!s.bytes.empty())
        DescribePng(s);
    return s;
}

ImageSeed PngPaletteInterlacedSeed()
{
    const UINT width = 9, height = 5, colours = 12;
    // Adam7: first column, first row, column step, row step of each pass.
    static const UINT passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes raw;
    // raw holds each pass's scanlines in pass order, and every scanline starts with filter byte 0
    // (no filter).
    for (const UINT *pass : passes) {
        // A pass whose first column lies past the width contributes no scanlines; all seven passes
        // fit 9 by 5, and raw comes to 56 bytes.
        if (pass[0] >= width)
            continue;
        for (UINT y = pass[1]; y < height; y += pass[3]) {
            Put8(raw, 0);
            for (UINT x = pass[0]; x < width; x += pass[2])
                Put8(raw, (x * 5 + y * 3) % colours);
        }
    }
    // 0x78 0x01 is a zlib header whose 16-bit value is a multiple of 31 as zlib requires; 0x01
    // then starts a final block of stored type.
    Bytes zlib = {0x78, 0x01, 0x01};   // one final stored block
    // LEN and its one's complement NLEN are little-endian; for 56 bytes they are 0x0038 and
    // 0xFFC7. One stored block holds at most 65535 bytes.
    PutLE16(zlib, (unsigned)raw.size());
    PutLE16(zlib, (unsigned)~raw.size() & 0xFFFF);
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    // The zlib trailer is the Adler-32 of the uncompressed data, stored big-endian.
    PutBE32(zlib, Adler32(raw));

    // tRNS gives alpha to the first six palette entries; PNG treats the remaining six as opaque.
    Bytes header, palette, alpha = {0, 64, 128, 255, 1, 254};
    PutBE32(header, width);
    PutBE32(header, height);
    const BYTE rest[] = {8, 3, 0, 0, 1};   // 8 bits, palette, Adam7
    header.insert(header.end(), rest, rest + sizeof(rest));
    // Twelve RGB entries make a 36-byte PLTE; every index written above is below 12 because of %
    // colours.
    for (UINT i = 0; i < colours; ++i) {
        Put8(palette, i * 20);
        Put8(palette, 255 - i * 13);
        Put8(palette, i * 97);
    }
    ImageSeed s;
    const BYTE signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    s.bytes.assign(signature, signature + 8);
    PutChunk(s.bytes, "IHDR", header);
    PutChunk(s.bytes, "PLTE", palette);
    PutChunk(s.bytes, "tRNS", alpha);
    // The IDAT data begins after the chunk's 4-byte length and 4-byte type.
    const size_t idat = s.bytes.size() + 8;
    PutChunk(s.bytes, "IDAT", zlib);
    PutChunk(s.bytes, "IEND", Bytes());
    DescribePng(s);
    // idat + 3 skips the 2-byte zlib header and the block header byte; LEN is little-endian as
    // deflate stores it, so the field is not marked big-endian.
    s.fields.push_back({idat + 3, 2});   // the stored block's length
    // idat + 7 is the first byte of image data, after LEN and NLEN.
    s.boundaries.push_back(idat + 7);
    return s;
}

ImageSeed JpegEncodedSeed()
{
    ImageSeed s;
    s.bytes = Encode(GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR, 13, 7, 3);
    if (!s.bytes.empty())
        DescribeJpeg(s);
    return s;
}

ImageSeed TiffSeed(bool fAlpha)
{
    // Without alpha, 2 rows per strip give 3 strips of 2, 2 and 1 rows; with alpha, 3 rows per
    // strip give 2 strips of 3 and 2 rows.
    const UINT width = 7, height = 5, samples = fAlpha ? 4 : 3, rowsPerStrip = fAlpha ? 3 : 2;
    const UINT strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    ImageSeed s;
    Bytes &b = s.bytes;
    // "II" declares little-endian byte order, followed by the magic number 42.
    b = {'I', 'I', 42, 0};
    const size_t ifdOffsetAt = b.size();
    // The directory's offset is not known until the strips and out-of-line values are written;
    // SetLE32 patches it later at ifdOffsetAt, offset 4.
    MarkLE(s, 4, 0);   // filled in below

    std::vector<uint32_t> offsets, counts;
    for (UINT strip = 0; strip < strips; ++strip) {
        Bytes pixels;
        // The last strip stops at height, so it may hold fewer rows than rowsPerStrip.
        for (UINT y = strip * rowsPerStrip; y < height && y < (strip + 1) * rowsPerStrip; ++y)
            for (UINT x = 0; x < width; ++x) {
                // Without alpha, a is 255, so the premultiplied colour below stays at its full
                // value.
                const unsigned a = fAlpha ? (x * 50 + y * 30) & 0xFF : 255;
                for (UINT c = 0; c < 3; ++c)
                    Put8(pixels, ((x * 40 + y * 17 + c * 90) & 0xFF) * a / 255);   // premultiplied
                if (fAlpha)
                    Put8(pixels, a);
            }
        // Alpha strips stay uncompressed to match compression 1; RGB strips are LZW-coded to match
        // compression 5 in the directory.
        const Bytes data = fAlpha ? pixels : LzwLiterals(pixels.data(), pixels.size());
        s.boundaries.push_back(b.size());
        s.boundaries.push_back(b.size() + data.size() / 2);
        offsets.push_back((uint32_t)b.size());
        counts.push_back((uint32_t)data.size());
        b.insert(b.end(), data.begin(), data.end());
    }
    // Pads to an even offset, because a TIFF directory must begin on a word boundary.
    if (b.size() % 2)
        Put8(b, 0);

    // Entries are listed in ascending tag order, as TIFF requires, and the alpha-only entry is
    // appended last because its tag is the highest.
    std::vector<TiffEntry> entries = {
        {256, TIFF_SHORT, {width}},
        {257, TIFF_SHORT, {height}},
        {258, TIFF_SHORT, std::vector<uint32_t>(samples, 8)},
        {259, TIFF_SHORT, {fAlpha ? 1u : 5u}},   // none, LZW
        {262, TIFF_SHORT, {2}},                  // RGB
        {273, TIFF_LONG, offsets},
        {277, TIFF_SHORT, {samples}},
        {278, TIFF_LONG, {rowsPerStrip}},
        {279, TIFF_LONG, counts},
        {284, TIFF_SHORT, {1}},                  // samples interleaved
    };
    if (fAlpha)
        entries.push_back({338, TIFF_SHORT, {1}});   // premultiplied alpha
    // Values that do not fit in an entry go in front of the directory.
    std::vector<uint32_t> valueAt(entries.size(), 0);
    // Values wider than 4 bytes cannot fit in an entry. For example, 3 or 4 SHORTs of bits per
    // sample take 6 or 8 bytes, and 3 strip offsets as LONGs take 12.
    for (size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry &e = entries[i];
        const int cbValue = e.type == TIFF_SHORT ? 2 : 4;
        if (e.values.size() * cbValue <= 4)
            continue;
        // Zero means "inline" in valueAt; a real out-of-line offset is never 0 because the header
        // occupies the first bytes.
        valueAt[i] = (uint32_t)b.size();
        for (uint32_t v : e.values)
            MarkLE(s, cbValue, v);
    }
    // All value sizes are even, so the directory stays word-aligned when its offset is patched
    // into the header here.
    SetLE32(b, ifdOffsetAt, (uint32_t)b.size());
    MarkLE(s, 2, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry &e = entries[i];
        s.boundaries.push_back(b.size());
        PutLE16(b, e.tag);
        MarkLE(s, 2, e.type);
        MarkLE(s, 4, (uint32_t)e.values.size());
        if (valueAt[i] != 0) {
            MarkLE(s, 4, valueAt[i]);
        } else if (e.type == TIFF_SHORT) {
            MarkLE(s, 2, e.values[0]);
            PutLE16(b, e.values.size() > 1 ? e.values[1] : 0);
        } else {
            MarkLE(s, 4, e.values[0]);
        }
    }
    // A next-directory offset of zero ends the chain.
    PutLE32(b, 0);   // no further directory
    s.boundaries.push_back(b.size() - 1);
    return s;
}

ImageSeed BmpV5AlphaSeed()
{
    const LONG width = 7, height = 5;
    // The 14-byte file header plus the 124-byte version-5 header give offBits 138; 7 × 5 × 4 = 140
    // bytes of pixels make a 278-byte file.
    const DWORD cbPixels = width * height * 4, offBits = 14 + 124;
    ImageSeed s;
    Bytes &b = s.bytes;
    b = {'B', 'M'};
    MarkLE(s, 4, offBits + cbPixels);
    // The two reserved words are written as one unmarked LONG of zeros.
    PutLE32(b, 0);
    MarkLE(s, 4, offBits);
    MarkLE(s, 4, 124);
    MarkLE(s, 4, width);
    MarkLE(s, 4, height);
    MarkLE(s, 2, 1);
    MarkLE(s, 2, 32);
    MarkLE(s, 4, BI_BITFIELDS);
    MarkLE(s, 4, cbPixels);
    // The resolution values are written but not marked as fields.
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    MarkLE(s, 4, 0);   // colours used
    PutLE32(b, 0);
    // Red, green, blue and alpha masks, so each pixel's bytes are blue, green, red, alpha in
    // memory order.
    MarkLE(s, 4, 0x00FF0000);
    MarkLE(s, 4, 0x0000FF00);
    MarkLE(s, 4, 0x000000FF);
    MarkLE(s, 4, 0xFF000000);
    MarkLE(s, 4, 0x73524742);   // sRGB
    // Zeroed space for the colour-space end points (36 bytes) and gammas (12 bytes).
    b.resize(b.size() + 36 + 12);   // end points and gammas, unused for sRGB
    MarkLE(s, 4, 4);            // LCS_GM_IMAGES
    MarkLE(s, 4, 0);            // profile offset
    MarkLE(s, 4, 0);            // profile size
    PutLE32(b, 0);
    // A positive height means the rows are stored bottom-up; each row of 7 four-byte pixels is 28
    // bytes and needs no padding.
    for (LONG y = 0; y < height; ++y) {
        s.boundaries.push_back(b.size());
        for (LONG x = 0; x < width; ++x) {
            Put8(b, x * 30);
            Put8(b, y * 40 + x);
            Put8(b, 200 - x * 20);
            Put8(b, x * 37 + y * 11);
        }
    }
    s.boundaries.push_back(b.size() - 1);
    return s;
}

ImageSeed BmpRleSeed(WORD bits)
{
    const LONG width = 9, height = 6;
    // RLE8 uses the 40-byte header, and any other depth uses the 124-byte version-5 header.
    const DWORD colours = 16, cbHeader = bits == 8 ? 40 : 124;
    const bool rle8 = bits == 8;
    ImageSeed s;
    Bytes &b = s.bytes;

    Bytes stream;
    std::vector<SeedField> streamFields;   // offsets in the stream
    std::vector<size_t> streamEdges;
    // put records a boundary at the start of each code and the stream offsets of the listed bytes
    // as 1-byte fields; these offsets are shifted to file offsets once the header and palette
    // sizes are known.
    auto put = [&](std::initializer_list<BYTE> bytes, std::initializer_list<size_t> fields) {
        streamEdges.push_back(stream.size());
        for (size_t k : fields)
            streamFields.push_back({stream.size() + k, 1});
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    // An encoded run: the count, then one index or two nibbles.
    auto run = [&](BYTE n, BYTE a, BYTE c) { put({n, (BYTE)(rle8 ? a : a << 4 | c)}, {0}); };
    // RLE4 packs two indices per byte, high nibble first; the absolute data must end on a 16-bit
    // boundary, hence the pad. For example, RLE4 {1,2,3} packs as 0x12 0x30, while RLE8 {1,2,3}
    // becomes 01 02 03 00.
    auto absolute = [&](std::initializer_list<BYTE> indices) {
        Bytes packed;
        size_t k = 0;
        for (BYTE i : indices) {
            if (rle8 || k % 2 == 0)
                packed.push_back(rle8 ? i : (BYTE)(i << 4));
            else
                packed.back() |= i;
            ++k;
        }
        if (packed.size() % 2)
            packed.push_back(0);
        // The escape byte 0 and the count are appended before the packed indices; only the count
        // is marked. Every call here uses a count of 3 or more, since 0, 1 and 2 are other
        // escapes.
        put({0, (BYTE)indices.size()}, {1});
        stream.insert(stream.end(), packed.begin(), packed.end());
    };
    auto endOfLine = [&]() { put({0, 0}, {}); };
    // Delta escape 0 2 dx dy moves the position right and up; both offsets are marked.
    auto delta = [&](BYTE right, BYTE up) { put({0, 2, right, up}, {2, 3}); };
    // The bottom row is filled by a run of 5 and 4 absolute pixels, 9 in all.
    run(5, 3, 4);                 // bottom row: full
    absolute({5, 6, 7, 8});
    endOfLine();
    run(3, 11, 12);               // a delta along the row
    delta(3, 0);
    absolute({1, 2, 3});
    endOfLine();
    absolute({4, 5, 6});          // a delta two rows up
    delta(2, 2);
    run(2, 13, 14);
    endOfLine();
    delta(0, 0);                  // last row: a delta that stays, four pixels, the end
    run(4, 15, 1);
    put({0, 1}, {});

    // Header plus 16 palette entries of 4 bytes: 14 + 40 + 64 = 118 for RLE8, and 14 + 124 + 64 =
    // 202 for RLE4.
    const DWORD offBits = 14 + cbHeader + 4 * colours;
    b = {'B', 'M'};
    MarkLE(s, 4, offBits + (DWORD)stream.size());
    PutLE32(b, 0);
    MarkLE(s, 4, offBits);
    MarkLE(s, 4, cbHeader);
    MarkLE(s, 4, width);
    MarkLE(s, 4, height);
    PutLE16(b, 1);
    MarkLE(s, 2, bits);
    MarkLE(s, 4, rle8 ? BI_RLE8 : BI_RLE4);
    // The image size field holds the length of the compressed stream.
    MarkLE(s, 4, (DWORD)stream.size());
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    MarkLE(s, 4, colours);
    PutLE32(b, 0);
    // The version-5 fields exist only in the 124-byte header used for RLE4.
    if (cbHeader == 124) {
        PutLE32(b, 0);   // masks: none for run-length bitmaps
        PutLE32(b, 0);
        PutLE32(b, 0);
        PutLE32(b, 0);
        PutLE32(b, 0x73524742);   // sRGB
        b.resize(b.size() + 36 + 12);
        PutLE32(b, 4);
        PutLE32(b, 0);
        PutLE32(b, 0);
        PutLE32(b, 0);
    }
    s.boundaries.push_back(b.size());
    for (DWORD i = 0; i < colours; ++i) {
        Put8(b, i * 16);
        Put8(b, 255 - i * 9);
        Put8(b, i * 77);
        Put8(b, 0);
    }
    // The stream's offset in the file converts its stream-relative fields and edges into file
    // offsets.
    const size_t at = b.size();
    for (SeedField f : streamFields)
        s.fields.push_back({at + f.offset, f.width});
    for (size_t edge : streamEdges)
        s.boundaries.push_back(at + edge);
    b.insert(b.end(), stream.begin(), stream.end());
    s.boundaries.push_back(b.size() - 1);
    return s;
}

void FixPngChecksums(std::vector<BYTE> &b)
{
    // Recomputes each chunk's CRC in place from its type and data, chunk by chunk from the
    // signature onward.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t cb = GetBE32(b, at);
        // at + 12 <= size, so the subtraction cannot wrap. The first chunk whose declared length
        // runs past the end stops the walk; it and any bytes after it keep their CRCs.
        if (cb > b.size() - at - 12)
            return;
        const uint32_t crc = Crc32(&b[at + 4], 4 + cb);
        const size_t crcAt = at + 8 + cb;
        // The CRC is stored big-endian, like every PNG number.
        for (int k = 0; k < 4; ++k)
            b[crcAt + k] = (BYTE)(crc >> (24 - 8 * k));
        at = crcAt + 4;
    }
}
