// WAV files: a RIFF form of type WAVE with a format chunk and a data chunk
// among other chunks.  The checks that every size read from such a file
// passes before it is used, as functions of the values read, and a walk of
// a whole file in memory made of them.
#ifndef KESTROVA_IMAGE_WAV_H
#define KESTROVA_IMAGE_WAV_H

#include <stddef.h>
#include <stdint.h>

#include "Result.h"
#include "Wire.h"

namespace image {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return (uint32_t)(uint8_t)a | ((uint32_t)(uint8_t)b << 8) | ((uint32_t)(uint8_t)c << 16)
         | ((uint32_t)(uint8_t)d << 24);
}

const uint32_t kFourccRiff = fourcc('R', 'I', 'F', 'F');
const uint32_t kFourccWave = fourcc('W', 'A', 'V', 'E');
const uint32_t kFourccFmt = fourcc('f', 'm', 't', ' ');
const uint32_t kFourccData = fourcc('d', 'a', 't', 'a');
const uint32_t kFourccJunk = fourcc('J', 'U', 'N', 'K');

const uint32_t kRiffChunkHeaderBytes = sizeof(RiffChunkHeader);
// Offsets in a RIFF file are 32-bit signed: nothing may lie beyond.
const uint64_t kRiffMaxOffset = 0x7FFFFFFF;
// What is read of a format: nAvgBytesPerSec at 8, nBlockAlign at 12.
const uint32_t kWavMinFormatBytes = 14;

// A chunk as a descent into it gives it: its data starts after the header.
struct RiffChunk {
    uint32_t id;
    uint32_t size;
    uint64_t data_offset;
};

inline uint64_t riff_data_end(const RiffChunk &chunk)
{
    return chunk.data_offset + chunk.size;
}

// Where the chunk after it starts: odd sizes are followed by a pad byte.
inline uint64_t riff_next(const RiffChunk &chunk)
{
    return riff_data_end(chunk) + (chunk.size & 1);
}

// True when the chunk's data lies inside its parent's.
inline bool riff_inside(const RiffChunk &chunk, const RiffChunk &parent)
{
    return chunk.data_offset >= parent.data_offset && riff_data_end(chunk) <= riff_data_end(parent);
}

// The outer chunk: 'RIFF' with a size that holds at least the form type,
// the form type 'WAVE', and all of it inside the file.  not_this_format or
// short_data.
Result wav_check_form(const RiffChunk &riff, uint32_t form_type, uint64_t file_size);

struct WavFormat {
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
};

// The format chunk's data: short_header below kWavMinFormatBytes,
// bad_geometry for a block alignment of 0.
Result wav_parse_format(const uint8_t *data, size_t size, WavFormat *format);

// Whole blocks of samples in a data chunk.
inline uint32_t wav_blocks(uint32_t data_size, uint16_t block_align)
{
    return block_align == 0 ? 0 : data_size / block_align;
}

struct WavLayout {
    RiffChunk riff;
    RiffChunk format_chunk;
    RiffChunk data;
    WavFormat format;
    uint32_t blocks;
    uint32_t kept_chunks;   // the other chunks, kept for a write-back ('JUNK' left out)
    uint64_t kept_bytes;    // their headers, data and pad bytes
};

// A whole file walked as the audio stream walks it: the form, the chunks
// up to the format chunk, those up to the data chunk, then the rest of the
// form.  ok; not_this_format or short_data for the form; bad_chunk for a
// chunk that runs past the form, a format or data chunk not found, or
// chunks that cannot be kept; the results of wav_parse_format.
Result wav_parse(const uint8_t *file, size_t size, WavLayout *layout);

} // namespace image

#endif
