/*
 * Computes the sizes of a packed DIB's parts from its header. dib_is_sane combines these sizes to
 * test a header against the limits.
 */
#include "Dib.h"

namespace image {

uint64_t dib_row_bytes(uint16_t bit_count, int32_t width)
{
    if (width <= 0)
        return 0;
    // Each row is rounded up to whole 32-bit words. For example, 24 bits at width 3 give (72 + 31)
    // / 32 * 4 = 12 bytes.
    return ((uint64_t)bit_count * (uint64_t)width + 31) / 32 * 4;
}

uint64_t dib_pixel_bytes(uint16_t bit_count, int32_t width, int32_t height)
{
    // At most 2^21 bytes a row and 2^31 rows: no wrap.
    return height <= 0 ? 0 : dib_row_bytes(bit_count, width) * (uint64_t)height;
}

uint64_t dib_colours(uint16_t bit_count, uint32_t clr_used)
{
    if (clr_used != 0)
        return clr_used;
    switch (bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    }
    // Any other depth with no clr_used has no colours, so a 2-bit header then gets a table of 0
    // bytes.
    return 0;
}

uint64_t dib_table_bytes(uint16_t bit_count, uint32_t clr_used)
{
    return bit_count <= 8 ? 4 * dib_colours(bit_count, clr_used) : 0;
}

uint64_t dib_block_bytes(const BmpInfoHeader &header)
{
    return (uint64_t)header.size + dib_table_bytes(header.bit_count, header.clr_used)
         + dib_pixel_bytes(header.bit_count, header.width, header.height);
}

bool dib_is_sane(const BmpInfoHeader &header)
{
    if (header.size != kInfoHeaderBytes)
        return false;
    // The sides are bounded before dib_block_bytes runs, which keeps its products within 64 bits.
    if (header.width < 1 || header.width > kMaxDimension || header.height < 1 || header.height > kMaxDimension)
        return false;
    if (header.bit_count < 1 || header.bit_count > 32)
        return false;
    if (header.bit_count <= 8 && header.clr_used > (1u << header.bit_count))
        return false;
    return dib_block_bytes(header) <= kMaxBlockBytes;
}

} // namespace image
