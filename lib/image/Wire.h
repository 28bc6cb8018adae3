// The headers of the files read here, field for field as the files store
// them (little-endian, no padding).  They are filled by explicit
// little-endian reads, never by casting the file's bytes.
#ifndef KESTROVA_IMAGE_WIRE_H
#define KESTROVA_IMAGE_WIRE_H

#include <stdint.h>

namespace image {

#pragma pack(push, 1)

struct BmpFileHeader {
    uint16_t type;   // "BM"
    uint32_t size;
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t off_bits;   // the first pixel row, from the start of the file
};

struct BmpInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;   // below 0: rows stored top row first
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t clr_used;
    uint32_t clr_important;
};

struct TgaHeader {
    uint8_t id_length;
    uint8_t color_map_type;
    uint8_t image_type;
    uint16_t first_entry_index;
    uint16_t color_map_length;
    uint8_t color_map_entry_size;
    uint16_t x_origin;
    uint16_t y_origin;
    uint16_t width;
    uint16_t height;
    uint8_t pixel_depth;
    uint8_t image_descriptor;
};

struct RiffChunkHeader {
    uint32_t id;
    uint32_t size;   // of the data, without the pad byte after an odd size
};

// The fields of a WAV format chunk that every format has.
struct WaveFormatFields {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
};

#pragma pack(pop)

static_assert(sizeof(BmpFileHeader) == 14, "bitmap file header");
static_assert(sizeof(BmpInfoHeader) == 40, "bitmap info header");
static_assert(sizeof(TgaHeader) == 18, "TGA header");
static_assert(sizeof(RiffChunkHeader) == 8, "RIFF chunk header");
static_assert(sizeof(WaveFormatFields) == 16, "WAV format fields");

} // namespace image

#endif
