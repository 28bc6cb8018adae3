// SpanReader: reads little-endian numbers and byte runs from a bounded span.
// A read that would pass the end fails and leaves the position and its
// output as they were.
#ifndef KESTROVA_IMAGE_SPANREADER_H
#define KESTROVA_IMAGE_SPANREADER_H

#include <stddef.h>
#include <stdint.h>

namespace image {

class SpanReader {
public:
    SpanReader() = default;
    SpanReader(const uint8_t *data, size_t size) : m_data(size != 0 ? data : nullptr), m_size(data != nullptr ? size : 0) {}

    size_t size() const { return m_size; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    bool at_end() const { return m_pos == m_size; }

    bool read_u8(uint8_t *value)
    {
        if (remaining() < 1)
            return false;
        *value = m_data[m_pos++];
        return true;
    }

    bool read_u16_le(uint16_t *value)
    {
        if (remaining() < 2)
            return false;
        const uint8_t *p = m_data + m_pos;
        *value = (uint16_t)(p[0] | (p[1] << 8));
        m_pos += 2;
        return true;
    }

    bool read_u32_le(uint32_t *value)
    {
        if (remaining() < 4)
            return false;
        const uint8_t *p = m_data + m_pos;
        *value = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        m_pos += 4;
        return true;
    }

    bool skip(size_t count)
    {
        if (remaining() < count)
            return false;
        m_pos += count;
        return true;
    }

    // The next count bytes where they lie.
    bool take(size_t count, const uint8_t **bytes)
    {
        if (remaining() < count)
            return false;
        *bytes = m_data + m_pos;
        m_pos += count;
        return true;
    }

    // Up to count bytes, as many as there are.
    size_t take_some(size_t count, const uint8_t **bytes)
    {
        const size_t n = remaining() < count ? remaining() : count;
        *bytes = m_data + m_pos;
        m_pos += n;
        return n;
    }

    bool seek(uint64_t position)
    {
        if (position > m_size)
            return false;
        m_pos = (size_t)position;
        return true;
    }

private:
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

} // namespace image

#endif
