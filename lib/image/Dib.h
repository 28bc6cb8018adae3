// The measures of a packed DIB: a 40-byte info header, a colour table at 8
// bits per pixel or less, and the pixel rows, each padded to 4 bytes.
// Every measure is computed in 64 bits from the geometry; widths and
// heights of 0 or below give no pixel bytes.
#ifndef KESTROVA_IMAGE_DIB_H
#define KESTROVA_IMAGE_DIB_H

#include <stdint.h>

#include "Wire.h"

namespace image {

const uint32_t kInfoHeaderBytes = sizeof(BmpInfoHeader);
// The largest picture the system holds: each side, and the whole block.
const int32_t kMaxDimension = 65535;
const uint64_t kMaxBlockBytes = 0x40000000;   // 1 GiB

uint64_t dib_row_bytes(uint16_t bit_count, int32_t width);
uint64_t dib_pixel_bytes(uint16_t bit_count, int32_t width, int32_t height);
// Colour entries of a 40-byte header: clr_used, or all the depth has at 1,
// 4 and 8 bits.
uint64_t dib_colours(uint16_t bit_count, uint32_t clr_used);
// Colour-table bytes in the block: none above 8 bits, whatever clr_used says.
uint64_t dib_table_bytes(uint16_t bit_count, uint32_t clr_used);
uint64_t dib_block_bytes(const BmpInfoHeader &header);

// True when the header describes a picture this system can hold: a 40-byte
// header, sides from 1 to kMaxDimension, 1 to 32 bits per pixel, no more
// colours than the depth has and a block of at most kMaxBlockBytes.
bool dib_is_sane(const BmpInfoHeader &header);

} // namespace image

#endif
