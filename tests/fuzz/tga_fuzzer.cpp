// A TGA file: parsed, its colour map read, and its rows decoded twice into
// exactly-sized heap blocks: from the whole input in one span, and in
// windows that end anywhere, as the TGA reader reads large files.  Both
// must give the same picture, rows that were not decoded must be left as
// they were, and decoding must never need bytes past most_input_bytes.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "Dib.h"
#include "FuzzCheck.h"
#include "SpanReader.h"
#include "Tga.h"
#include "TgaDecoder.h"

using namespace image;

namespace {

const uint8_t kUntouched = 0xA5;

void check_palette(const uint8_t *data, size_t size, const TgaFrame &frame)
{
    uint8_t palette[kTgaPaletteBytes];
    memset(palette, kUntouched, sizeof(palette));
    tga_begin_palette(palette);
    bool past_palette = true;
    const Result result = tga_fill_palette(data, size, frame, palette, &past_palette);
    FUZZ_CHECK(result == Result::ok || result == Result::short_header);
    FUZZ_CHECK(result == Result::ok || frame.map_offset + frame.map_bytes > size);

    const TgaHeader &header = frame.header;
    const uint32_t first = header.first_entry_index;
    const uint32_t end = first + (header.color_map_type != 0 ? header.color_map_length : 0);
    // The map reaches slot 256 unless an entry before it is missing.
    FUZZ_CHECK(past_palette == (header.color_map_type != 0 && header.color_map_length != 0 && end > 256
                                && result == Result::ok));
    for (uint32_t slot = 0; slot < 256; ++slot) {
        const uint8_t *rgb = palette + 3 * slot;
        if (header.color_map_type == 0 && frame.bits == 8) {
            FUZZ_CHECK(rgb[0] == slot && rgb[1] == slot && rgb[2] == slot);
        } else if (slot >= 2 && (slot < first || slot >= end)) {
            FUZZ_CHECK(rgb[0] == kUntouched && rgb[1] == kUntouched && rgb[2] == kUntouched);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TgaFrame frame;
    const Result parsed = tga_parse(data, size, &frame);
    FUZZ_CHECK((parsed == Result::short_header) == (size < kTgaHeaderBytes));
    if (parsed != Result::ok) {
        FUZZ_CHECK(parsed == Result::short_header || parsed == Result::unsupported);
        return 0;
    }

    FUZZ_CHECK(frame.image_bits == 1 || frame.image_bits == 8 || frame.image_bits == 24);
    FUZZ_CHECK(frame.row_bytes == dib_row_bytes((uint16_t)frame.image_bits, (int32_t)frame.width));
    const uint32_t unit_bytes = frame.image_bits == 24 ? 3 : 1;
    FUZZ_CHECK((uint64_t)frame.units * unit_bytes <= frame.row_bytes);
    FUZZ_CHECK(frame.pixel_offset == kTgaHeaderBytes + frame.header.id_length + frame.map_bytes);
    FUZZ_CHECK(frame.most_input_bytes >= frame.pixel_offset);
    check_palette(data, size, frame);

    const uint64_t pixel_bytes = (uint64_t)frame.row_bytes * frame.height;
    if (pixel_bytes > kFuzzMaxPixelBytes)
        return 0;
    std::unique_ptr<uint8_t[]> whole(new uint8_t[pixel_bytes]);
    std::unique_ptr<uint8_t[]> windowed(new uint8_t[pixel_bytes]);
    memset(whole.get(), kUntouched, pixel_bytes);
    memset(windowed.get(), kUntouched, pixel_bytes);
    Destination destination;
    destination.bits = whole.get();
    destination.length = pixel_bytes;
    destination.stride = frame.row_bytes;
    destination.rows = frame.height;

    if (pixel_bytes != 0) {
        Destination short_by_one = destination;
        --short_by_one.length;
        FUZZ_CHECK(tga_decode(data, size, frame, short_by_one) == Result::bad_destination);
    }

    uint32_t rows_done = 0;
    const Result decoded = tga_decode(data, size, frame, destination, &rows_done);
    FUZZ_CHECK(decoded == Result::ok || decoded == Result::short_data);
    FUZZ_CHECK((decoded == Result::ok) == (rows_done == frame.height));

    // Rows decoded have zero padding; the others are untouched.
    const uint32_t used = frame.units * unit_bytes;
    for (uint32_t n = 0; n < frame.height; ++n) {
        const uint32_t y = row_from_top(n, frame.height, frame.top_down);
        const uint8_t *row = row_at(destination, y);
        for (uint32_t i = n < rows_done ? used : 0; i < frame.row_bytes; ++i)
            FUZZ_CHECK(row[i] == (n < rows_done ? 0 : kUntouched));
    }

    // Windows at least as long as the longest row, the extra length taken
    // from the input, over no more than most_input_bytes of it.
    const uint64_t longest_row = frame.run_length ? ((uint64_t)frame.units + 128) * (frame.value_bytes + 1)
                                                  : (uint64_t)frame.units * frame.value_bytes;
    const uint64_t window = longest_row + 1 + data[size - 1] % 97;
    const uint64_t end = std::min<uint64_t>(size, frame.most_input_bytes);
    destination.bits = windowed.get();
    TgaDecoder decoder(frame, destination);
    Result in_windows;
    for (uint64_t off = frame.pixel_offset;;) {
        const uint64_t held = off < end ? std::min(end - off, window) : 0;
        SpanReader pixels(held != 0 ? data + off : nullptr, (size_t)held);
        in_windows = decoder.decode(pixels, off + held >= end);
        if (in_windows != Result::short_data)
            break;
        const uint64_t row_start = off + pixels.position();
        if (off + held >= end || row_start == off)
            break;
        off = row_start;
    }
    FUZZ_CHECK(in_windows == decoded);
    FUZZ_CHECK(decoder.rows_done() == rows_done);
    FUZZ_CHECK(memcmp(whole.get(), windowed.get(), pixel_bytes) == 0);
    return 0;
}
