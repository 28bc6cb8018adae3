#include "Bmp.h"

#include <string.h>

#include <algorithm>

#include "Dib.h"
#include "SpanReader.h"

namespace image {

namespace {

// Members of the packed structures may lie at any address: the reads go to
// locals first.
bool read_file_header(SpanReader &reader, BmpFileHeader *header)
{
    uint16_t type, reserved1, reserved2;
    uint32_t size, off_bits;
    if (!(reader.read_u16_le(&type) && reader.read_u32_le(&size) && reader.read_u16_le(&reserved1)
          && reader.read_u16_le(&reserved2) && reader.read_u32_le(&off_bits)))
        return false;
    header->type = type;
    header->size = size;
    header->reserved1 = reserved1;
    header->reserved2 = reserved2;
    header->off_bits = off_bits;
    return true;
}

bool read_info_header(SpanReader &reader, BmpInfoHeader *header)
{
    uint32_t size, width, height, compression, size_image, x, y, clr_used, clr_important;
    uint16_t planes, bit_count;
    if (!(reader.read_u32_le(&size) && reader.read_u32_le(&width) && reader.read_u32_le(&height)
          && reader.read_u16_le(&planes) && reader.read_u16_le(&bit_count) && reader.read_u32_le(&compression)
          && reader.read_u32_le(&size_image) && reader.read_u32_le(&x) && reader.read_u32_le(&y)
          && reader.read_u32_le(&clr_used) && reader.read_u32_le(&clr_important)))
        return false;
    header->size = size;
    header->width = (int32_t)width;
    header->height = (int32_t)height;
    header->planes = planes;
    header->bit_count = bit_count;
    header->compression = compression;
    header->size_image = size_image;
    header->x_pels_per_meter = (int32_t)x;
    header->y_pels_per_meter = (int32_t)y;
    header->clr_used = clr_used;
    header->clr_important = clr_important;
    return true;
}

bool fits(const BmpFrame &frame, const uint8_t *table, const Destination &pixels)
{
    return (frame.table_bytes == 0 || table != nullptr) && pixels.stride == frame.row_bytes
        && destination_fits(pixels, (uint32_t)frame.header.height, frame.row_bytes);
}

// Bytes of [offset, offset + count) that a file of size bytes holds.
uint64_t held(size_t size, uint64_t offset, uint64_t count)
{
    return offset >= size ? 0 : std::min<uint64_t>(count, size - offset);
}

} // namespace

Result bmp_parse(const uint8_t *file, size_t size, BmpFrame *frame)
{
    SpanReader reader(file, size);
    BmpFileHeader file_header;
    if (!read_file_header(reader, &file_header) || file_header.type != kBmpSignature)
        return Result::not_this_format;
    BmpInfoHeader header;
    if (!read_info_header(reader, &header))
        return Result::short_header;
    if (header.size != kInfoHeaderBytes)
        return Result::unsupported;

    const bool top_down = header.height < 0 && header.height != INT32_MIN;
    if (top_down)
        header.height = -header.height;
    if (header.clr_used == 0 && header.bit_count <= 8)
        header.clr_used = 1u << header.bit_count;
    if (!dib_is_sane(header))
        return Result::bad_geometry;
    // The block is laid out by the geometry; a biSizeImage that disagrees
    // (a writer's slip, or compressed data) is replaced.
    const uint64_t pixel_bytes = dib_pixel_bytes(header.bit_count, header.width, header.height);
    header.size_image = (uint32_t)pixel_bytes;

    frame->header = header;
    frame->top_down = top_down;
    frame->table_bytes = (uint32_t)dib_table_bytes(header.bit_count, header.clr_used);
    frame->row_bytes = (uint32_t)dib_row_bytes(header.bit_count, header.width);
    frame->pixel_bytes = (uint32_t)pixel_bytes;
    frame->block_bytes = (uint32_t)dib_block_bytes(header);
    frame->table_offset = kBmpHeadersBytes;
    // An offset of 0 means right after the table; so does one of 2 GiB or
    // more, which the file interface cannot seek to (a negative offset).
    const uint64_t after_table = (uint64_t)kBmpHeadersBytes + frame->table_bytes;
    frame->pixel_offset = file_header.off_bits == 0 || file_header.off_bits > 0x7FFFFFFF
                              ? after_table
                              : file_header.off_bits;
    return Result::ok;
}

Result bmp_decode(const uint8_t *file, size_t size, const BmpFrame &frame, uint8_t *table,
                  const Destination &pixels)
{
    if (!fits(frame, table, pixels))
        return Result::bad_destination;
    const uint64_t table_have = held(size, frame.table_offset, frame.table_bytes);
    const uint64_t pixel_have = held(size, frame.pixel_offset, frame.pixel_bytes);
    if (table_have != 0)
        memcpy(table, file + frame.table_offset, (size_t)table_have);
    if (pixel_have != 0)
        memcpy(pixels.bits, file + frame.pixel_offset, (size_t)pixel_have);
    return bmp_complete(frame, table, table_have, pixels, pixel_have);
}

Result bmp_complete(const BmpFrame &frame, uint8_t *table, uint64_t table_have,
                    const Destination &pixels, uint64_t pixel_have)
{
    if (!fits(frame, table, pixels) || table_have > frame.table_bytes || pixel_have > frame.pixel_bytes)
        return Result::bad_destination;
    if (table_have < frame.table_bytes)
        memset(table + table_have, 0, (size_t)(frame.table_bytes - table_have));
    if (pixel_have < frame.pixel_bytes)
        memset(pixels.bits + pixel_have, 0, (size_t)(frame.pixel_bytes - pixel_have));

    // The rows arrived in file order, the n-th at the n-th place in memory:
    // a top-down file's are turned over (fits() says the destination holds
    // exactly the frame's rows, row_bytes apart).
    if (frame.top_down)
        turn_over(pixels);
    return pixel_have < frame.pixel_bytes ? Result::short_data : Result::ok;
}

} // namespace image
