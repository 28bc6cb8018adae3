#include "TgaDecoder.h"

#include <string.h>

#include <algorithm>

namespace image {

namespace {

// The pixel layouts, each as a value read from the file and put into the
// picture: bytes (indices, grey levels, or 8 pixels of 1 bit), 15/16-bit
// words, blue-green-red, and blue-green-red-alpha.
struct ByteValue {
    static const uint32_t in = 1, out = 1;
    static bool read(SpanReader &reader, bool, const uint8_t **value) { return reader.take(1, value); }
    static void put(uint8_t *unit, const uint8_t *value) { unit[0] = value[0]; }
};

struct WordValue {
    static const uint32_t in = 2, out = 3;
    static bool read(SpanReader &reader, bool, const uint8_t **value) { return reader.take(2, value); }
    // Bit 15 is ignored; each 5-bit value is scaled by shifting it left by 3.
    static void put(uint8_t *unit, const uint8_t *value)
    {
        const uint16_t w = (uint16_t)(value[0] | (value[1] << 8));
        unit[0] = (uint8_t)((w & 0x1F) << 3);
        unit[1] = (uint8_t)(((w >> 5) & 0x1F) << 3);
        unit[2] = (uint8_t)(((w >> 10) & 0x1F) << 3);
    }
};

struct BgrValue {
    static const uint32_t in = 3, out = 3;
    static bool read(SpanReader &reader, bool, const uint8_t **value) { return reader.take(3, value); }
    static void put(uint8_t *unit, const uint8_t *value) { memcpy(unit, value, 3); }
};

// The alpha is never used, so its absence at the end of the file is no
// error (any further value is missing then).  Before bytes still to come,
// it is as needed as any other.
struct BgraValue {
    static const uint32_t in = 4, out = 3;
    static bool read(SpanReader &reader, bool ends_file, const uint8_t **value)
    {
        if (reader.remaining() < (ends_file ? 3u : 4u))
            return false;
        reader.take_some(4, value);
        return true;
    }
    static void put(uint8_t *unit, const uint8_t *value) { memcpy(unit, value, 3); }
};

// The count values of a raw packet, skipped: all there, or all but the
// alpha of the file's last one.
template <class Value>
bool skip_values(SpanReader &pixels, bool ends_file, uint32_t count)
{
    const size_t cb = (size_t)count * Value::in;
    if (pixels.skip(cb))
        return true;
    return Value::in == 4 && ends_file && pixels.remaining() + 1 == cb && pixels.skip(cb - 1);
}

// One run-length row of units; with row null, only whether its bytes are
// all there.  Packets are read until the row's units are reached.
template <class Value>
bool run_length_row(SpanReader &pixels, bool ends_file, uint32_t units, uint8_t *row)
{
    uint32_t x = 0;
    while (x < units) {
        uint8_t packet;
        if (!pixels.read_u8(&packet))
            return false;
        const uint32_t count = (uint32_t)(packet & 0x7F) + 1;
        const uint8_t *value;
        if (packet & 0x80) {
            if (!Value::read(pixels, ends_file, &value))
                return false;
            const uint32_t end = std::min(x + count, units);
            if (row != nullptr)
                for (; x < end; ++x)
                    Value::put(row + x * Value::out, value);
            x = end;
        } else if (row == nullptr) {
            if (!skip_values<Value>(pixels, ends_file, count))
                return false;
            x += count;
        } else {
            for (uint32_t k = 0; k < count; ++k, ++x) {
                if (!Value::read(pixels, ends_file, &value))
                    return false;
                if (row != nullptr && x < units)
                    Value::put(row + x * Value::out, value);
            }
        }
    }
    return true;
}

// Checks the row's bytes, then decodes it: a row cut short stays as it was.
template <class Value>
bool run_length_row_whole(SpanReader &pixels, bool ends_file, uint32_t units, uint8_t *row)
{
    SpanReader probe = pixels;
    if (!run_length_row<Value>(probe, ends_file, units, nullptr))
        return false;
    return run_length_row<Value>(pixels, ends_file, units, row);
}

template <class Value>
void plain_values(const uint8_t *values, uint32_t count, uint32_t step, uint8_t *row)
{
    for (uint32_t x = 0; x < count; ++x)
        Value::put(row + x * Value::out, values + x * step);
}

// Pixel x is bit 7 - (x % 8) of byte x / 8; bits past the width stay.
void mirror_bits(uint8_t *row, uint32_t width)
{
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
        const uint8_t mask_a = (uint8_t)(0x80 >> (a & 7));
        const uint8_t mask_b = (uint8_t)(0x80 >> (b & 7));
        if (((row[a >> 3] & mask_a) != 0) != ((row[b >> 3] & mask_b) != 0)) {
            row[a >> 3] ^= mask_a;
            row[b >> 3] ^= mask_b;
        }
    }
}

void mirror_bytes(uint8_t *row, uint32_t width)
{
    std::reverse(row, row + width);
}

void mirror_bgr(uint8_t *row, uint32_t width)
{
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
        std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
}

} // namespace

TgaDecoder::TgaDecoder(const TgaFrame &frame, const Destination &destination)
    : m_frame(frame),
      m_destination(destination),
      m_fits(destination_fits(destination, frame.height, frame.row_bytes))
{
}

Result TgaDecoder::decode(SpanReader &pixels, bool ends_file)
{
    if (!m_fits)
        return Result::bad_destination;
    while (m_rows_done < m_frame.height) {
        const uint32_t y = row_from_top(m_rows_done, m_frame.height, m_frame.top_down);
        if (!decode_row(pixels, ends_file, row_at(m_destination, y)))
            return Result::short_data;
        ++m_rows_done;
    }
    return Result::ok;
}

bool TgaDecoder::decode_row(SpanReader &pixels, bool ends_file, uint8_t *row) const
{
    if (!(m_frame.run_length ? decode_run_length_row(pixels, ends_file, row)
                             : decode_plain_row(pixels, ends_file, row)))
        return false;
    const uint32_t used = m_frame.units * (m_frame.image_bits == 24 ? 3 : 1);
    memset(row + used, 0, m_frame.row_bytes - used);
    if (m_frame.right_to_left)
        mirror_row(row);
    return true;
}

bool TgaDecoder::decode_plain_row(SpanReader &pixels, bool ends_file, uint8_t *row) const
{
    const uint32_t width = m_frame.width;
    const uint8_t *values;
    switch (m_frame.header.pixel_depth) {
    case 15:
    case 16:
        if (!pixels.take(2 * width, &values))
            return false;
        plain_values<WordValue>(values, width, 2, row);
        return true;
    case 32:
        if (width == 0)
            return true;
        // Only the alpha of the file's last pixel may be missing.
        if (pixels.remaining() < 4 * width - (ends_file ? 1 : 0))
            return false;
        pixels.take_some(4 * width, &values);
        plain_values<BgrValue>(values, width, 4, row);
        return true;
    default: {
        // 1, 8 and 24 bits are stored as the picture holds them.  A row of
        // no pixels may come from no bytes at all.
        const uint32_t cb = m_frame.units * m_frame.value_bytes;
        if (!pixels.take(cb, &values))
            return false;
        if (cb != 0)
            memcpy(row, values, cb);
        return true;
    }
    }
}

bool TgaDecoder::decode_run_length_row(SpanReader &pixels, bool ends_file, uint8_t *row) const
{
    const uint32_t units = m_frame.units;
    switch (m_frame.header.pixel_depth) {
    case 15:
    case 16:
        return run_length_row_whole<WordValue>(pixels, ends_file, units, row);
    case 24:
        return run_length_row_whole<BgrValue>(pixels, ends_file, units, row);
    case 32:
        return run_length_row_whole<BgraValue>(pixels, ends_file, units, row);
    default:
        return run_length_row_whole<ByteValue>(pixels, ends_file, units, row);
    }
}

void TgaDecoder::mirror_row(uint8_t *row) const
{
    if (m_frame.width < 2)
        return;
    switch (m_frame.image_bits) {
    case 1:
        mirror_bits(row, m_frame.width);
        break;
    case 8:
        mirror_bytes(row, m_frame.width);
        break;
    default:
        mirror_bgr(row, m_frame.width);
        break;
    }
}

} // namespace image
