// PNG files of known pixels for the tests.
#ifndef KESTROVA_TEST_PNGWRITER_H
#define KESTROVA_TEST_PNGWRITER_H

#include <windows.h>

#include <vector>

// An 8-bit PNG of the pixels, top row first, channels samples a pixel
// (1 grey, 3 red-green-blue, 4 with alpha), rows without padding.
std::vector<BYTE> PngBytes(unsigned width, unsigned height, unsigned channels, const std::vector<BYTE> &pixels);

#endif
