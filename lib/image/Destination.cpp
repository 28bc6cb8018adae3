#include "Destination.h"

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
    uint64_t last = 0, end = 0;
    return checked_mul(rows - 1, destination.stride, &last) && checked_add(last, row_bytes, &end)
        && end <= destination.length;
}

} // namespace image
