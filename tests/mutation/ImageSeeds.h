// Small PNG, JPEG, TIFF and bitmap files of the kinds the imaging component
// reads, as seeds for damage: their bytes, the values worth pushing to
// extremes, and the offsets where their structure changes.
#ifndef KESTROVA_TEST_IMAGESEEDS_H
#define KESTROVA_TEST_IMAGESEEDS_H

#include <windows.h>

#include <vector>

struct SeedField {
    size_t offset;
    int width;               // 1, 2 or 4 bytes
    bool bigEndian = false;  // PNG and JPEG store their numbers big-endian
};

struct ImageSeed {
    std::vector<BYTE> bytes;
    std::vector<SeedField> fields;
    std::vector<size_t> boundaries;
};

// 13 by 7 RGBA, written by the imaging component's own PNG encoder: a
// compressed, filtered image stream.
ImageSeed PngEncodedSeed();
// 9 by 5, 8-bit palette with part of it transparent (tRNS), Adam7
// interlaced, its image stream in stored (uncompressed) deflate blocks.
ImageSeed PngPaletteInterlacedSeed();
// 13 by 7 baseline JPEG, written by the imaging component's encoder.
ImageSeed JpegEncodedSeed();
// 7 by 5 TIFF: RGB in three LZW strips, or with premultiplied alpha,
// uncompressed in two strips.
ImageSeed TiffSeed(bool fAlpha);
// 7 by 5 bitmap with the version-5 header: 32-bit bit fields with alpha.
ImageSeed BmpV5AlphaSeed();
// 9 by 6 run-length bitmap (RLE8 with the 40-byte header, RLE4 with the
// version-5 one) whose stream holds runs, absolute runs, end-of-line and
// delta codes and an end of bitmap before its last row is full.
ImageSeed BmpRleSeed(WORD bits);

// Makes every whole chunk's CRC right again, so that a damaged value
// reaches the decoder instead of stopping at the checksum.
void FixPngChecksums(std::vector<BYTE> &bytes);

#endif
