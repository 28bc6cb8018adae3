#include "BmpRle.h"
#include "SpanReader.h"

namespace image {

namespace {

// Writes index value at column x of a row of 8- or 4-bit pixels; columns
// past the width are dropped, as the codes may run beyond the row.
void put_index(uint8_t *row, uint32_t width, uint32_t bits, uint32_t x, uint8_t value)
{
    if (x >= width)
        return;
    if (bits == 8) {
        row[x] = value;
        return;
    }
    uint8_t &byte = row[x / 2];
    byte = (x & 1) ? (uint8_t)((byte & 0xF0) | (value & 0x0F)) : (uint8_t)((byte & 0x0F) | (value << 4));
}

} // namespace

Result bmp_rle_decode(const uint8_t *data, size_t size, uint32_t width, uint32_t height, uint32_t bits,
                      const Destination &pixels)
{
    if (bits != 8 && bits != 4)
        return Result::unsupported;
    if (width == 0 || height == 0 || !destination_fits(pixels, height, ((uint64_t)width * bits + 7) / 8))
        return Result::bad_destination;

    SpanReader reader(data, size);
    uint32_t x = 0, y = 0;   // y counts rows from the bottom
    while (y < height) {
        uint8_t count, value;
        if (!reader.read_u8(&count) || !reader.read_u8(&value))
            return Result::short_data;
        uint8_t *row = pixels.bits + (size_t)y * pixels.stride;
        if (count != 0) {
            // A run: count pixels of one byte, or of its two nibbles in turn.
            for (uint32_t i = 0; i < count; ++i, ++x)
                put_index(row, width, bits, x, bits == 8 ? value : (uint8_t)((i & 1) ? value & 0x0F : value >> 4));
            continue;
        }
        switch (value) {
        case 0:   // end of line
            x = 0;
            ++y;
            break;
        case 1:   // end of bitmap
            return Result::ok;
        case 2: {   // delta: right and up
            uint8_t dx, dy;
            if (!reader.read_u8(&dx) || !reader.read_u8(&dy))
                return Result::short_data;
            x += dx;
            y += dy;
            break;
        }
        default: {   // absolute: value pixels as they are, padded to 16 bits
            const uint32_t bytes = bits == 8 ? value : (value + 1u) / 2;
            const uint8_t *run;
            if (!reader.take(bytes + (bytes & 1), &run) && !reader.take(bytes, &run))
                return Result::short_data;
            for (uint32_t i = 0; i < value; ++i, ++x)
                put_index(row, width, bits, x,
                          bits == 8 ? run[i] : (uint8_t)((i & 1) ? run[i / 2] & 0x0F : run[i / 2] >> 4));
            break;
        }
        }
    }
    return Result::ok;
}

} // namespace image
