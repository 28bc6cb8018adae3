// PNG files of known pixels, written without compression (deflate's stored
// blocks), so that tests need no image library.
#include "PngWriter.h"

namespace {

unsigned long Crc32(const BYTE *p, size_t cb, unsigned long crc = 0)
{
    crc = ~crc & 0xFFFFFFFFUL;
    for (size_t i = 0; i < cb; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1)));
    }
    return ~crc & 0xFFFFFFFFUL;
}

void PutBE32(std::vector<BYTE> &b, unsigned long v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((BYTE)(v >> shift));
}

void PutChunk(std::vector<BYTE> &b, const char *pszType, const std::vector<BYTE> &data)
{
    PutBE32(b, (unsigned long)data.size());
    const size_t start = b.size();
    b.insert(b.end(), pszType, pszType + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBE32(b, Crc32(&b[start], b.size() - start));
}

} // namespace

std::vector<BYTE> PngBytes(unsigned width, unsigned height, unsigned channels, const std::vector<BYTE> &pixels)
{
    // The image data: each row a filter byte (none) and its samples.
    std::vector<BYTE> raw;
    const size_t cbRow = (size_t)width * channels;
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * cbRow, pixels.begin() + (y + 1) * cbRow);
    }
    // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
    std::vector<BYTE> z = {0x78, 0x01};
    size_t off = 0;
    do {
        const size_t cb = raw.size() - off < 65535 ? raw.size() - off : 65535;
        z.push_back(off + cb == raw.size() ? 1 : 0);   // the last block
        z.push_back((BYTE)cb);
        z.push_back((BYTE)(cb >> 8));
        z.push_back((BYTE)~cb);
        z.push_back((BYTE)(~cb >> 8));
        z.insert(z.end(), raw.begin() + off, raw.begin() + off + cb);
        off += cb;
    } while (off < raw.size());
    unsigned long a = 1, b2 = 0;
    for (BYTE v : raw) {
        a = (a + v) % 65521;
        b2 = (b2 + a) % 65521;
    }
    PutBE32(z, (b2 << 16) | a);

    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<BYTE> ihdr;
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    ihdr.push_back(8);                                   // bits per sample
    ihdr.push_back(channels == 4 ? 6 : channels == 3 ? 2 : 0);   // RGBA, RGB or grey
    ihdr.push_back(0);                                   // deflate
    ihdr.push_back(0);                                   // adaptive filtering
    ihdr.push_back(0);                                   // not interlaced
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}
