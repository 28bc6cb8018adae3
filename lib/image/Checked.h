// Sizes from files in 64 bits, with every product and sum checked, so that
// no header can make a measure wrap.
#ifndef KESTROVA_IMAGE_CHECKED_H
#define KESTROVA_IMAGE_CHECKED_H

#include <stdint.h>

namespace image {

inline bool checked_mul(uint64_t a, uint64_t b, uint64_t *product)
{
    return !__builtin_mul_overflow(a, b, product);
}

inline bool checked_add(uint64_t a, uint64_t b, uint64_t *sum)
{
    return !__builtin_add_overflow(a, b, sum);
}

} // namespace image

#endif
