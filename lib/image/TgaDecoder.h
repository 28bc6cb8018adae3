// TgaDecoder: decodes the pixel rows of a TGA frame into a destination,
// row by row in the order the file stores them, from bytes the caller hands
// over in one span or in several.
//
// A row is decoded only when the bytes it takes are all there: a row that
// the bytes end inside is left as it was, and the next call starts again
// at its first byte.  A run-length packet that runs past the end of a row
// is read whole and its extra units dropped; the next row starts with a
// packet of its own.  Padding at the end of each row is zeroed.
#ifndef KESTROVA_IMAGE_TGADECODER_H
#define KESTROVA_IMAGE_TGADECODER_H

#include <stdint.h>

#include "Destination.h"
#include "Result.h"
#include "SpanReader.h"
#include "Tga.h"

namespace image {

class TgaDecoder {
public:
    TgaDecoder(const TgaFrame &frame, const Destination &destination);

    // Decodes rows from the reader's position on; ends_file tells whether
    // the file ends where the reader's bytes do (the alpha of a last 32-bit
    // value may be missing there, and only there).  ok when every row is
    // done; short_data when the bytes end inside a row (the reader is left
    // at that row's start); bad_destination when the destination does not
    // have the frame's rows.
    Result decode(SpanReader &pixels, bool ends_file);

    bool fits() const { return m_fits; }
    uint32_t rows_done() const { return m_rows_done; }

private:
    bool decode_row(SpanReader &pixels, bool ends_file, uint8_t *row) const;
    bool decode_plain_row(SpanReader &pixels, bool ends_file, uint8_t *row) const;
    bool decode_run_length_row(SpanReader &pixels, bool ends_file, uint8_t *row) const;
    void mirror_row(uint8_t *row) const;

    TgaFrame m_frame;
    Destination m_destination;
    bool m_fits;
    uint32_t m_rows_done = 0;
};

} // namespace image

#endif
