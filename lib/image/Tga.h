// Truevision TGA files: image types 1 to 3 and their run-length forms 9 to
// 11, pixel depths 1, 8, 15, 16, 24 and 32, colour maps of 15-, 16-, 24- and
// 32-bit entries.  The picture has 1, 8 or 24 bits per pixel.
//
// tga_parse gives the frame's format and where its parts lie in the file;
// tga_fill_palette reads the colour map; TgaDecoder (TgaDecoder.h) decodes
// the rows into a destination the caller provides.
#ifndef KESTROVA_IMAGE_TGA_H
#define KESTROVA_IMAGE_TGA_H

#include <stddef.h>
#include <stdint.h>

#include "Destination.h"
#include "Result.h"
#include "Wire.h"

namespace image {

const uint32_t kTgaHeaderBytes = sizeof(TgaHeader);
// 256 entries of red, green and blue.
const uint32_t kTgaPaletteBytes = 768;
const uint8_t kTgaTopDown = 0x20;      // rows stored top row first
const uint8_t kTgaRightToLeft = 0x10;  // pixels of a row stored right to left

struct TgaFrame {
    TgaHeader header;
    uint32_t width;
    uint32_t height;
    uint32_t bits;         // the pixel depth when 8 or less, else 24
    uint32_t image_bits;   // of the picture: 1, 8 or 24
    uint32_t row_bytes;    // of the picture, padded to 4
    // A row holds units: bytes of 8 pixels at depth 1, pixels otherwise.
    uint32_t units;
    uint32_t value_bytes;  // file bytes of a unit: 1, 2, 3 or 4
    bool run_length;
    bool top_down;
    bool right_to_left;
    uint64_t map_offset;   // in the file
    uint64_t map_bytes;    // the whole map, entries beyond the palette too
    uint64_t pixel_offset;
    // The most bytes from the start of the file that decoding can take: a
    // run-length row may end inside a packet of 128 units, and each unit
    // may be a packet of its own.
    uint64_t most_input_bytes;
};

// short_header: fewer than 18 bytes.  unsupported: a type, depth or map
// entry size not decoded here (frame->header is filled all the same).
Result tga_parse(const uint8_t *file, size_t size, TgaFrame *frame);

// The depth of the picture for a frame of bits bits (TgaFrame::bits).
uint32_t tga_image_bits(uint32_t bits);

// Entries 0 and 1 of a palette become black and white; every header read
// starts so, and the other entries keep what earlier frames put there.
void tga_begin_palette(uint8_t *palette);

// The colour map into palette (kTgaPaletteBytes, red, green and blue a
// slot) from slot first_entry_index on; without a map, an 8-bit frame gets
// the grey ramp.  Entries stop at slot 256: *past_palette then becomes
// true.  short_header when the file ends inside an entry that was due.
Result tga_fill_palette(const uint8_t *file, size_t size, const TgaFrame &frame, uint8_t *palette,
                        bool *past_palette);

// The whole file in memory (it ends where size does), decoded by a TgaDecoder; *rows_done (when not
// null) counts the rows decoded, in file order.
Result tga_decode(const uint8_t *file, size_t size, const TgaFrame &frame, const Destination &destination,
                  uint32_t *rows_done = nullptr);

} // namespace image

#endif
