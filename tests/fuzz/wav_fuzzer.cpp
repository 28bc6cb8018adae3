// A WAV file walked as the audio stream walks it, and its format chunk's
// checks on their own.
#include <stdint.h>

#include <initializer_list>

#include "FuzzCheck.h"
#include "Wav.h"

using namespace image;

namespace {

// Reads four bytes at p as an unsigned little-endian 32-bit value, so p needs four readable bytes;
// bytes 01 02 00 00 give 0x0201 = 513.
uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WavFormat format;
    // The format parser's result is predicted from the raw bytes alone: too few bytes must give
    // short_header, a zero 16-bit value in bytes 12..13 must give bad_geometry, and anything else
    // must succeed with avg_bytes_per_sec equal to bytes 8..11.
    const Result format_result = wav_parse_format(data, size, &format);
    if (size < kWavMinFormatBytes)
        FUZZ_CHECK(format_result == Result::short_header);
    else if (data[12] == 0 && data[13] == 0)
        FUZZ_CHECK(format_result == Result::bad_geometry);
    else
        FUZZ_CHECK(format_result == Result::ok && format.avg_bytes_per_sec == le32(data + 8));

    WavLayout layout;
    const Result result = wav_parse(data, size, &layout);
    if (result != Result::ok) {
        // A failed parse may only report one of these five results; the layout is checked only
        // after a success.
        FUZZ_CHECK(result == Result::not_this_format || result == Result::short_data
                   || result == Result::bad_chunk || result == Result::short_header
                   || result == Result::bad_geometry);
        return 0;
    }
    const RiffChunk &riff = layout.riff;
    FUZZ_CHECK(riff.id == kFourccRiff && riff.data_offset == 8 && riff_data_end(riff) <= size);
    FUZZ_CHECK(le32(data + 8) == kFourccWave);
    for (const RiffChunk *chunk : {&layout.format_chunk, &layout.data}) {
        FUZZ_CHECK(riff_inside(*chunk, riff));
        // Each chunk's id and size must read back from the 8 bytes just before its data_offset, so
        // the layout can't describe a header that isn't in the input.
        FUZZ_CHECK(le32(data + chunk->data_offset - 8) == chunk->id);
        FUZZ_CHECK(le32(data + chunk->data_offset - 4) == chunk->size);
    }
    FUZZ_CHECK(layout.format_chunk.id == kFourccFmt && layout.data.id == kFourccData);
    FUZZ_CHECK(layout.format_chunk.size >= kWavMinFormatBytes);
    // The format chunk must end at or before the data chunk's header.
    FUZZ_CHECK(riff_next(layout.format_chunk) <= layout.data.data_offset - 8);
    FUZZ_CHECK(layout.format.block_align != 0);
    // Only whole blocks count: a data size of 10 with block_align 4 gives 2.
    FUZZ_CHECK(layout.blocks == layout.data.size / layout.format.block_align);
    FUZZ_CHECK(layout.kept_bytes <= riff.size);
    return 0;
}
