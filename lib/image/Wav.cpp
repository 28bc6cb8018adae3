/*
 * Walks a RIFF WAVE file held in memory. It checks the outer form, then finds the format chunk and
 * then the data chunk, and finally walks the rest of the form. One ChunkWalk is used for all three
 * walks: it counts every chunk it steps over into the layout's kept totals and tallies 'JUNK'
 * chunks on the side. drop_junk must run after the data chunk is found, so that only padding seen
 * before the data is removed from the totals.
 */
#include "Wav.h"

#include "SpanReader.h"

namespace image {

namespace {

// The kept chunks go behind the samples, so they never grow past what an
// offset can reach.
const uint64_t kMaxKeptBytes = kRiffMaxOffset;

// The chunk header at offset, when the file has its 8 bytes.
bool read_chunk(const uint8_t *file, size_t size, uint64_t offset, RiffChunk *chunk)
{
    SpanReader reader(file, size);
    if (!reader.seek(offset) || !reader.read_u32_le(&chunk->id) || !reader.read_u32_le(&chunk->size))
        return false;
    chunk->data_offset = offset + kRiffChunkHeaderBytes;
    return true;
}

class ChunkWalk {
public:
    ChunkWalk(const uint8_t *file, size_t size, const RiffChunk &parent, WavLayout *layout)
        : m_file(file), m_size(size), m_parent(parent), m_layout(layout)
    {
    }

    // Walks from offset to the chunk with identifier wanted (0: to the end
    // of the parent), keeping every other chunk; *offset moves past them.
    Result walk(uint64_t *offset, uint32_t wanted, RiffChunk *found)
    {
        for (;;) {
            RiffChunk chunk;
            // Running off the parent's data, or reaching an offset without 8 header bytes, ends
            // the walk. That is ok when walking to the end, and bad_chunk when a chunk was wanted.
            if (*offset < m_parent.data_offset || *offset >= riff_data_end(m_parent)
                || !read_chunk(m_file, m_size, *offset, &chunk))
                return wanted == 0 ? Result::ok : Result::bad_chunk;
            if (!riff_inside(chunk, m_parent))
                return Result::bad_chunk;
            // The wanted chunk is returned without being counted as kept.
            if (wanted != 0 && chunk.id == wanted) {
                *found = chunk;
                return Result::ok;
            }
            // Header, data and pad byte: a chunk of size 5 keeps 8 + 5 + 1 = 14 bytes.
            const uint64_t kept = kRiffChunkHeaderBytes + (uint64_t)chunk.size + (chunk.size & 1);
            if (m_layout->kept_bytes + kept > kMaxKeptBytes || riff_next(chunk) > kRiffMaxOffset)
                return Result::bad_chunk;
            m_layout->kept_bytes += kept;
            ++m_layout->kept_chunks;
            if (chunk.id == kFourccJunk) {
                m_junk_bytes += kept;
                ++m_junk_chunks;
            }
            *offset = riff_next(chunk);
        }
    }

    // Padding in front of the data is room for a write-back's own 'JUNK'
    // chunk; it is not kept.
    void drop_junk()
    {
        m_layout->kept_bytes -= m_junk_bytes;
        m_layout->kept_chunks -= m_junk_chunks;
        m_junk_bytes = 0;
        m_junk_chunks = 0;
    }

private:
    const uint8_t *m_file;
    size_t m_size;
    RiffChunk m_parent;
    WavLayout *m_layout;
    uint64_t m_junk_bytes = 0;
    uint32_t m_junk_chunks = 0;
};

} // namespace

Result wav_check_form(const RiffChunk &riff, uint32_t form_type, uint64_t file_size)
{
    // A size under 4 cannot hold the form type.
    if (riff.id != kFourccRiff || riff.size < 4 || form_type != kFourccWave)
        return Result::not_this_format;
    return riff_data_end(riff) <= file_size ? Result::ok : Result::short_data;
}

Result wav_parse_format(const uint8_t *data, size_t size, WavFormat *format)
{
    SpanReader reader(data, size);
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    if (!reader.seek(8) || !reader.read_u32_le(&avg_bytes_per_sec) || !reader.read_u16_le(&block_align))
        return Result::short_header;
    if (block_align == 0)
        return Result::bad_geometry;
    format->avg_bytes_per_sec = avg_bytes_per_sec;
    format->block_align = block_align;
    return Result::ok;
}

Result wav_parse(const uint8_t *file, size_t size, WavLayout *layout)
{
    *layout = WavLayout();
    RiffChunk &riff = layout->riff;
    uint32_t form_type = 0;
    SpanReader reader(file, size);
    if (!read_chunk(file, size, 0, &riff))
        return Result::not_this_format;
    reader.seek(riff.data_offset);
    reader.read_u32_le(&form_type);   // a file of 8 to 11 bytes has none
    Result result = wav_check_form(riff, form_type, size);
    if (result != Result::ok)
        return result;

    ChunkWalk walk(file, size, riff, layout);
    // The search starts past the 4-byte form type.
    uint64_t offset = riff.data_offset + 4;
    if ((result = walk.walk(&offset, kFourccFmt, &layout->format_chunk)) != Result::ok)
        return result;
    const RiffChunk &format_chunk = layout->format_chunk;
    // riff_inside together with wav_check_form's end check keeps the format chunk's data inside
    // the file.
    if ((result = wav_parse_format(file + format_chunk.data_offset, format_chunk.size, &layout->format))
        != Result::ok)
        return result;

    // Walking resumes past the format chunk, so the format chunk is never counted as kept; the
    // same holds for the data chunk.
    offset = riff_next(format_chunk);
    if ((result = walk.walk(&offset, kFourccData, &layout->data)) != Result::ok)
        return result;
    // 'JUNK' chunks found after the data chunk stay counted.
    walk.drop_junk();
    // Partial blocks are dropped: 1000 bytes at an alignment of 4 gives 250 blocks, and 1001 bytes
    // also gives 250.
    layout->blocks = wav_blocks(layout->data.size, layout->format.block_align);

    offset = riff_next(layout->data);
    return walk.walk(&offset, 0, nullptr);
}

} // namespace image
