// Run-length bitmaps (BI_RLE8, BI_RLE4): the pixel indices of the rows,
// decoded from the file's compressed bytes into a packed DIB's rows of 8 or
// 4 bits.  Pixels that the codes skip (delta, end of line, end of bitmap)
// keep colour 0: the caller hands a zeroed destination.
#ifndef KESTROVA_IMAGE_BMPRLE_H
#define KESTROVA_IMAGE_BMPRLE_H

#include <stddef.h>
#include <stdint.h>

#include "Destination.h"
#include "Result.h"

namespace image {

// bits is 8 (BI_RLE8) or 4 (BI_RLE4); the destination has height rows of
// at least (width * bits + 7) / 8 bytes, bottom row first, as the codes
// run.  ok when an end-of-bitmap code or the last row ends the data;
// short_data when the bytes end first (the rest stays colour 0);
// unsupported for another depth; bad_destination when the rows do not fit.
Result bmp_rle_decode(const uint8_t *data, size_t size, uint32_t width, uint32_t height, uint32_t bits,
                      const Destination &pixels);

} // namespace image

#endif
