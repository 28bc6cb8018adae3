// Windows bitmap files: the 14-byte file header, the 40-byte info header,
// the colour table and the pixel rows, read into a packed DIB's colour table
// and rows.
//
// bmp_parse gives the frame's format and where its parts lie in the file,
// so that the caller can allocate or reuse a block; bmp_decode then fills
// the block's table and rows from the file's bytes.  A caller that reads
// the file straight into the block calls bmp_complete instead, with the
// counts of bytes that arrived.
#ifndef KESTROVA_IMAGE_BMP_H
#define KESTROVA_IMAGE_BMP_H

#include <stddef.h>
#include <stdint.h>

#include "Destination.h"
#include "Result.h"
#include "Wire.h"

namespace image {

const uint16_t kBmpSignature = 0x4D42;   // "BM"
const uint32_t kBmpHeadersBytes = sizeof(BmpFileHeader) + sizeof(BmpInfoHeader);

struct BmpFrame {
    // As the block keeps it: the height made positive, biClrUsed filled in
    // at 8 bits or less, biSizeImage from the geometry.
    BmpInfoHeader header;
    bool top_down;   // rows stored top row first
    uint32_t table_bytes;
    uint32_t row_bytes;
    uint32_t pixel_bytes;
    uint32_t block_bytes;   // header, table and rows
    uint64_t table_offset;  // in the file, right after the headers
    uint64_t pixel_offset;  // in the file
};

// From the first bytes of a file (kBmpHeadersBytes are enough):
//   not_this_format  fewer than 14 bytes, or no "BM"
//   short_header     the info header cut short
//   unsupported      an info header of another size than 40
//   bad_geometry     a picture beyond the limits of dib_is_sane
Result bmp_parse(const uint8_t *file, size_t size, BmpFrame *frame);

// The table (table_bytes at table) and the rows of the picture from the
// whole file in memory.  ok, short_data when the file ends inside the rows
// (what it does not hold is zero), bad_destination.
Result bmp_decode(const uint8_t *file, size_t size, const BmpFrame &frame, uint8_t *table,
                  const Destination &pixels);

// For a block that the caller filled from the file itself: table_have bytes
// of the table and pixel_have bytes of the rows arrived, the rows in the
// order the file stores them.  Zeroes what did not arrive and puts the rows
// in order.  Results as bmp_decode.
Result bmp_complete(const BmpFrame &frame, uint8_t *table, uint64_t table_have,
                    const Destination &pixels, uint64_t pixel_have);

} // namespace image

#endif
