// Result codes of the portable decoders.  A malformed file is an ordinary
// result, never a failed check of the decoder's own invariants.
#ifndef KESTROVA_IMAGE_RESULT_H
#define KESTROVA_IMAGE_RESULT_H

#include <stdint.h>

namespace image {

enum class Result : uint8_t {
    ok,
    not_this_format,   // not a file of this format at all
    short_header,      // the file ends inside a header or the colour map
    unsupported,       // a header this reader does not decode
    bad_geometry,      // measures beyond the limits
    short_data,        // the file ends before the pixels do
    bad_chunk,         // a chunk runs past the chunk around it
    bad_destination,   // the destination does not fit the frame
};

const char *result_name(Result result);

} // namespace image

#endif
