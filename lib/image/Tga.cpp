/*
 * Reads a TGA file's header and works out the frame it describes: the depth the picture gets in
 * the DIB, where the colour map and the pixel data lie, and a bound on the input bytes. tga_parse
 * fills the TgaFrame that the other calls read. tga_begin_palette and tga_fill_palette build a
 * palette of 3-byte red, green, blue entries. tga_decode hands the bytes from pixel_offset on to a
 * TgaDecoder, which writes the rows into the destination.
 */
#include "Tga.h"

#include <string.h>

#include "Dib.h"
#include "SpanReader.h"
#include "TgaDecoder.h"

namespace image {

namespace {

// Members of the packed header may lie at any address: the reads go to
// locals first.
bool read_header(SpanReader &reader, TgaHeader *header)
{
    uint8_t id_length, color_map_type, image_type, entry_size, pixel_depth, descriptor;
    uint16_t first, length, x_origin, y_origin, width, height;
    if (!(reader.read_u8(&id_length) && reader.read_u8(&color_map_type) && reader.read_u8(&image_type)
          && reader.read_u16_le(&first) && reader.read_u16_le(&length) && reader.read_u8(&entry_size)
          && reader.read_u16_le(&x_origin) && reader.read_u16_le(&y_origin) && reader.read_u16_le(&width)
          && reader.read_u16_le(&height) && reader.read_u8(&pixel_depth) && reader.read_u8(&descriptor)))
        return false;
    header->id_length = id_length;
    header->color_map_type = color_map_type;
    header->image_type = image_type;
    header->first_entry_index = first;
    header->color_map_length = length;
    header->color_map_entry_size = entry_size;
    header->x_origin = x_origin;
    header->y_origin = y_origin;
    header->width = width;
    header->height = height;
    header->pixel_depth = pixel_depth;
    header->image_descriptor = descriptor;
    return true;
}

bool is_known_type(uint8_t image_type)
{
    // These are the colour-mapped, true-colour and grey types, 1 to 3, and their run-length forms,
    // 9 to 11.
    return (image_type >= 1 && image_type <= 3) || (image_type >= 9 && image_type <= 11);
}

// File bytes of a pixel value; 0 for depths not decoded here.
uint32_t value_bytes_of_depth(uint8_t pixel_depth)
{
    switch (pixel_depth) {
    // At depth 1 a byte holds eight pixels, which is why units counts bytes there.
    case 1: case 8: return 1;
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    }
    return 0;
}

// Bytes of a colour-map entry; 0 for sizes not decoded here.
uint32_t map_entry_bytes(uint8_t entry_size)
{
    switch (entry_size) {
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    }
    return 0;
}

void put_rgb(uint8_t *slot, uint8_t red, uint8_t green, uint8_t blue)
{
    slot[0] = red;
    slot[1] = green;
    slot[2] = blue;
}

} // namespace

Result tga_parse(const uint8_t *file, size_t size, TgaFrame *frame)
{
    SpanReader reader(file, size);
    TgaHeader &header = frame->header;
    if (!read_header(reader, &header))
        return Result::short_header;
    const uint32_t value_bytes = value_bytes_of_depth(header.pixel_depth);
    if (!is_known_type(header.image_type) || value_bytes == 0)
        return Result::unsupported;
    if (header.color_map_type != 0 && map_entry_bytes(header.color_map_entry_size) == 0)
        return Result::unsupported;

    frame->width = header.width;
    frame->height = header.height;
    // Depths above 8 (15, 16, 24 and 32) all become 24-bit rows. For example, depth 16 at width 10
    // gives (240 + 31) / 32 * 4 = 32 row bytes.
    frame->bits = header.pixel_depth <= 8 ? header.pixel_depth : 24;
    frame->image_bits = tga_image_bits(frame->bits);
    frame->row_bytes = (uint32_t)dib_row_bytes((uint16_t)frame->image_bits, (int32_t)frame->width);
    // For example, a 1-bit frame 10 pixels wide reads 2 units a row.
    frame->units = header.pixel_depth == 1 ? (frame->width + 7) / 8 : frame->width;
    frame->value_bytes = value_bytes;
    frame->run_length = header.image_type >= 9;
    frame->top_down = (header.image_descriptor & kTgaTopDown) != 0;
    frame->right_to_left = (header.image_descriptor & kTgaRightToLeft) != 0;
    // The colour map follows the header and the id field of id_length bytes.
    frame->map_offset = kTgaHeaderBytes + (uint64_t)header.id_length;
    frame->map_bytes = header.color_map_type == 0
                           ? 0
                           : (uint64_t)header.color_map_length * map_entry_bytes(header.color_map_entry_size);
    frame->pixel_offset = frame->map_offset + frame->map_bytes;
    // At most (65535 + 128) * 5 bytes a row and 65535 rows: no wrap.
    const uint64_t row_input = frame->run_length ? ((uint64_t)frame->units + 128) * (value_bytes + 1)
                                                 : (uint64_t)frame->units * value_bytes;
    frame->most_input_bytes = frame->pixel_offset + row_input * frame->height;
    return Result::ok;
}

// Rounds a depth up to one that a DIB row holds: 1 stays 1, 2 to 4 become 4, 5 to 8 become 8, and
// anything else becomes 24.
uint32_t tga_image_bits(uint32_t bits)
{
    if (bits == 1)
        return 1;
    if (bits >= 2 && bits <= 4)
        return 4;
    if (bits >= 5 && bits <= 8)
        return 8;
    return 24;
}

// Sets only the first two entries, black and then white, and leaves the rest as it was.
void tga_begin_palette(uint8_t *palette)
{
    put_rgb(palette, 0, 0, 0);
    put_rgb(palette + 3, 255, 255, 255);
}

Result tga_fill_palette(const uint8_t *file, size_t size, const TgaFrame &frame, uint8_t *palette,
                        bool *past_palette)
{
    *past_palette = false;
    const TgaHeader &header = frame.header;
    if (header.color_map_type == 0) {
        // Without a map, an 8-bit frame gets a grey ramp and other depths keep the palette they
        // had.
        if (frame.bits == 8)
            for (uint32_t i = 0; i < 256; ++i)
                put_rgb(palette + 3 * i, (uint8_t)i, (uint8_t)i, (uint8_t)i);
        return Result::ok;
    }

    SpanReader reader(file, size);
    const uint32_t entry_bytes = map_entry_bytes(header.color_map_entry_size);
    for (uint32_t k = 0; k < header.color_map_length; ++k) {
        // first_entry_index and k are both below 65536, so slot * 3 cannot wrap. Entries from the
        // first slot past the palette on are not read.
        const uint32_t slot = (uint32_t)header.first_entry_index + k;
        if (slot * 3 >= kTgaPaletteBytes) {
            *past_palette = true;
            break;
        }
        const uint8_t *entry;
        // Each entry is found again from map_offset. A map that the file cuts short is
        // short_header, even after some slots were filled.
        if (!reader.seek(frame.map_offset + (uint64_t)k * entry_bytes) || !reader.take(entry_bytes, &entry))
            return Result::short_header;
        if (entry_bytes == 2) {
            // Bit 15 is ignored; each 5-bit value is scaled by shifting it left by 3.
            const uint16_t w = (uint16_t)(entry[0] | (entry[1] << 8));
            // Bits 10 to 14 are red, 5 to 9 green and 0 to 4 blue. For example, 0x7C00 gives red
            // 248, green 0, blue 0.
            put_rgb(palette + 3 * slot, (uint8_t)(((w >> 10) & 0x1F) << 3), (uint8_t)(((w >> 5) & 0x1F) << 3),
                    (uint8_t)((w & 0x1F) << 3));
        } else {
            // Entries of 3 and 4 bytes are stored blue, green, red, and the fourth byte is not
            // used.
            put_rgb(palette + 3 * slot, entry[2], entry[1], entry[0]);
        }
    }
    return Result::ok;
}

Result tga_decode(const uint8_t *file, size_t size, const TgaFrame &frame, const Destination &destination,
                  uint32_t *rows_done)
{
    SpanReader pixels(file, size);
    // With the empty reader the decoder still runs, and rows_done is still reported.
    if (!pixels.seek(frame.pixel_offset))
        pixels = SpanReader();   // the file ends before the pixels begin
    TgaDecoder decoder(frame, destination);
    const Result result = decoder.decode(pixels, true);
    // rows_done is optional; a null pointer skips it.
    if (rows_done != nullptr)
        *rows_done = decoder.rows_done();
    return result;
}

} // namespace image
