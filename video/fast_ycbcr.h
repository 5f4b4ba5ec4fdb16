#pragma once

#include "ycbcr.h"

namespace chromaloom {

// ConvertToYCbCr's fast form: the same bytes, several pixels at a time with
// the widest SIMD target the CPU has.
void FastConvertToYCbCr(const ColourImage& image, std::int32_t firstRow, std::int32_t firstColumn,
                        YCbCrPlanes& planes);

} // namespace chromaloom
