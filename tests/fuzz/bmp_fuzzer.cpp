// A bitmap file: parsed, then decoded into exactly-sized heap blocks (so
// that the address sanitizer sees any write outside them), and the result
// compared with the file's bytes placed by hand.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "Bmp.h"
#include "Dib.h"
#include "FuzzCheck.h"

using namespace image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BmpFrame frame;
    const Result parsed = bmp_parse(data, size, &frame);
    if (parsed != Result::ok) {
        // Parsing may fail only with these four results.
        FUZZ_CHECK(parsed == Result::not_this_format || parsed == Result::short_header
                   || parsed == Result::unsupported || parsed == Result::bad_geometry);
        // not_this_format is given exactly when the input has fewer than 14 bytes or lacks the
        // "BM" signature. The size test comes first, so the signature bytes are read only when
        // present.
        FUZZ_CHECK((parsed == Result::not_this_format) == (size < 14 || data[0] != 'B' || data[1] != 'M'));
        FUZZ_CHECK(parsed != Result::short_header || size < kBmpHeadersBytes);
        return 0;
    }

    const BmpInfoHeader &header = frame.header;
    FUZZ_CHECK(size >= kBmpHeadersBytes && dib_is_sane(header));
    // Rows are padded to 4 bytes and hold width times bit_count bits. For example, 5 pixels at 24
    // bits need 120 bits, and a 16-byte row gives 128.
    FUZZ_CHECK(frame.row_bytes % 4 == 0 && frame.row_bytes * 8ull >= (uint64_t)header.width * header.bit_count);
    FUZZ_CHECK((uint64_t)frame.row_bytes * (uint64_t)header.height == frame.pixel_bytes);
    FUZZ_CHECK(header.size_image == frame.pixel_bytes);
    // The block is the info header, the colour table and the pixels, summed in 64 bits so the sum
    // cannot wrap.
    FUZZ_CHECK((uint64_t)kInfoHeaderBytes + frame.table_bytes + frame.pixel_bytes == frame.block_bytes);
    FUZZ_CHECK(frame.block_bytes <= kMaxBlockBytes);
    FUZZ_CHECK(frame.table_bytes == (header.bit_count <= 8 ? 4 * header.clr_used : 0));
    // Larger frames are checked only as parsed.
    if (frame.pixel_bytes > kFuzzMaxPixelBytes)
        return 0;

    std::unique_ptr<uint8_t[]> table(new uint8_t[frame.table_bytes]);
    std::unique_ptr<uint8_t[]> bits(new uint8_t[frame.pixel_bytes]);
    // The 0xA5 fill means the zeros expected for missing input must be written by the decoder
    // itself.
    memset(table.get(), 0xA5, frame.table_bytes);
    memset(bits.get(), 0xA5, frame.pixel_bytes);
    Destination pixels;
    pixels.bits = bits.get();
    pixels.length = frame.pixel_bytes;
    pixels.stride = frame.row_bytes;
    pixels.rows = (uint32_t)header.height;

    Destination short_by_one = pixels;
    --short_by_one.length;
    // A destination one byte short must be refused before any pixel is written.
    FUZZ_CHECK(bmp_decode(data, size, frame, table.get(), short_by_one) == Result::bad_destination);
    FUZZ_CHECK(bits[0] == 0xA5);

    const Result decoded = bmp_decode(data, size, frame, table.get(), pixels);
    // These are the pixel bytes the input holds past pixel_offset, capped at pixel_bytes. With
    // size 100, offset 90 and 32 pixel bytes, it holds 10, so decoding must give short_data.
    const uint64_t pixels_held =
        frame.pixel_offset >= size ? 0 : std::min<uint64_t>(frame.pixel_bytes, size - frame.pixel_offset);
    FUZZ_CHECK(decoded == (pixels_held == frame.pixel_bytes ? Result::ok : Result::short_data));

    const uint64_t table_held =
        frame.table_offset >= size ? 0 : std::min<uint64_t>(frame.table_bytes, size - frame.table_offset);
    // The colour table must equal the file's bytes, and be zero past the end of the input.
    for (uint64_t i = 0; i < frame.table_bytes; ++i)
        FUZZ_CHECK(table[i] == (i < table_held ? data[frame.table_offset + i] : 0));

    // Row n of the file is the n-th from the bottom, or from the top in a
    // top-down file; bytes the file does not hold are zero.
    const uint32_t rows = (uint32_t)header.height;
    for (uint32_t n = 0; n < rows; ++n) {
        const uint32_t from_bottom = frame.top_down ? rows - 1 - n : n;
        const uint8_t *row = bits.get() + (size_t)from_bottom * frame.row_bytes;
        for (uint32_t i = 0; i < frame.row_bytes; ++i) {
            // This is the offset of the byte within the file's pixel data.
            const uint64_t at = (uint64_t)n * frame.row_bytes + i;
            FUZZ_CHECK(row[i] == (at < pixels_held ? data[frame.pixel_offset + at] : 0));
        }
    }
    return 0;
}
