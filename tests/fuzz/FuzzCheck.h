// Invariants the fuzz targets hold the decoders to: a failed one aborts,
// which libFuzzer reports as a crash with its input.
#ifndef KESTROVA_FUZZCHECK_H
#define KESTROVA_FUZZCHECK_H

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

// Frames larger than this are parsed but not decoded: decoding them only
// costs time, and their rows are those of smaller frames.
const size_t kFuzzMaxPixelBytes = 256u << 10;

#endif
