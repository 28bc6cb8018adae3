// Run-length bitmap data: the first four bytes give the width (1 to 256),
// the height (1 to 256) and the depth (8 or 4); the rest is the compressed
// data, decoded into an exactly-sized heap block, so that the address
// sanitizer sees any write outside it.
#include <stdint.h>
#include <string.h>

#include <memory>

#include "BmpRle.h"
#include "FuzzCheck.h"

using namespace image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t width = 1 + data[0] + ((data[1] & 1) << 8);
    const uint32_t height = 1 + data[2];
    const uint32_t bits = (data[3] & 1) ? 4 : 8;
    const uint32_t stride = (width * bits + 31) / 32 * 4;
    const size_t length = (size_t)stride * height;
    std::unique_ptr<uint8_t[]> rows(new uint8_t[length]);
    memset(rows.get(), 0, length);
    Destination pixels;
    pixels.bits = rows.get();
    pixels.length = length;
    pixels.stride = stride;
    pixels.rows = height;

    // One byte short of the last row's pixels.
    const uint32_t used = (width * bits + 7) / 8;
    Destination short_by_one = pixels;
    short_by_one.length = (size_t)(height - 1) * stride + used - 1;
    FUZZ_CHECK(bmp_rle_decode(data + 4, size - 4, width, height, bits, short_by_one) == Result::bad_destination);

    const Result result = bmp_rle_decode(data + 4, size - 4, width, height, bits, pixels);
    FUZZ_CHECK(result == Result::ok || result == Result::short_data);
    // The padding after each row's pixels is never written.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = used; i < stride; ++i)
            FUZZ_CHECK(rows[(size_t)y * stride + i] == 0);
    return 0;
}
