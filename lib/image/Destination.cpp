/*
 * Checks that a caller's buffer can hold a frame's rows, and reverses the order of the rows in
 * place. Both work on the same layout: rows lie stride bytes apart, starting at bits.
 */
#include "Destination.h"

#include <string.h>

#include <algorithm>

#include "Checked.h"

namespace image {

bool destination_fits(const Destination &destination, uint32_t rows, uint64_t row_bytes)
{
    if (destination.rows != rows)
        return false;
    if (rows == 0)
        return true;
    if (destination.bits == nullptr || destination.stride < row_bytes)
        return false;
    // The last row starts (rows - 1) * stride bytes in and needs row_bytes bytes. For example, 3
    // rows of 10 bytes at stride 12 give last 24 and end 34, so length must be at least 34.
    uint64_t last = 0, end = 0;
    return checked_mul(rows - 1, destination.stride, &last) && checked_add(last, row_bytes, &end)
        && end <= destination.length;
}

// Rows are swapped through a small buffer, a piece at a time: no row
// buffer of the frame's width is needed.
void turn_over(const Destination &destination)
{
    if (destination.rows < 2)
        return;
    uint8_t piece[4096];
    uint8_t *low = destination.bits;
    uint8_t *high = destination.bits + (size_t)(destination.rows - 1) * destination.stride;
    // The two pointers meet in the middle, and an odd middle row stays where it is.
    for (; low < high; low += destination.stride, high -= destination.stride) {
        for (size_t off = 0; off < destination.stride; off += sizeof(piece)) {
            const size_t cb = std::min(sizeof(piece), destination.stride - off);
            memcpy(piece, low + off, cb);
            memcpy(low + off, high + off, cb);
            memcpy(high + off, piece, cb);
        }
    }
}

} // namespace image
