/*
 * Gives each Result code its enumerator's name as text, and "?" for a value outside the
 * enumeration.
 */
#include "Result.h"

namespace image {

const char *result_name(Result result)
{
    switch (result) {
    case Result::ok: return "ok";
    case Result::not_this_format: return "not_this_format";
    case Result::short_header: return "short_header";
    case Result::unsupported: return "unsupported";
    case Result::bad_geometry: return "bad_geometry";
    case Result::short_data: return "short_data";
    case Result::bad_chunk: return "bad_chunk";
    case Result::bad_destination: return "bad_destination";
    }
    return "?";
}

} // namespace image
