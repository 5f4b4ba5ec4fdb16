#pragma once

#include "images.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The colour image as a PNG file: 8-bit RGB, not interlaced, rows top-down.
std::vector<std::uint8_t> EncodePng24(const ColourImage& image);

} // namespace chromaloom
