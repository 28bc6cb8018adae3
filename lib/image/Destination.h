// Destination: where a decoder puts the rows of a frame.  The caller owns
// the memory; rows lie bottom row first, stride bytes apart, as a packed
// DIB holds them.
#ifndef KESTROVA_IMAGE_DESTINATION_H
#define KESTROVA_IMAGE_DESTINATION_H

#include <stddef.h>
#include <stdint.h>

namespace image {

struct Destination {
    uint8_t *bits = nullptr;   // the bottom row
    size_t length = 0;         // bytes at bits
    size_t stride = 0;         // from a row to the one above it
    uint32_t rows = 0;
};

// True when the destination has rows rows of row_bytes each, all inside
// its length.
bool destination_fits(const Destination &destination, uint32_t rows, uint64_t row_bytes);

// The n-th row that a file stores, counted from the top of the picture:
// files store either the top row or the bottom row first.
inline uint32_t row_from_top(uint32_t n, uint32_t rows, bool top_row_first)
{
    return top_row_first ? n : rows - 1 - n;
}

// Reverses the order of the rows in place: rows that arrived top row
// first become bottom row first.  The destination must fit its rows.
void turn_over(const Destination &destination);

inline uint8_t *row_at(const Destination &destination, uint32_t y_from_top)
{
    return destination.bits + (size_t)(destination.rows - 1 - y_from_top) * destination.stride;
}

} // namespace image

#endif
