#pragma once

#include "images.h"

#include <cstdint>

namespace chromaloom {

// One picture as three 8-bit planes of equal size, Y' then Cb then Cr, each
// row `Columns` bytes with no padding.
struct YCbCrPlanes {
    std::int32_t Columns = 0;
    std::int32_t Rows = 0;
    std::vector<std::uint8_t> Bytes; // Y' plane, Cb plane, Cr plane

    std::size_t PlaneSize() const { return std::size_t(Columns) * std::size_t(Rows); }
    std::uint8_t* Plane(int index) { return Bytes.data() + std::size_t(index) * PlaneSize(); }
    const std::uint8_t* Plane(int index) const { return Bytes.data() + std::size_t(index) * PlaneSize(); }
};

// BT.601 Y'CbCr with studio ranges (Y' 16-235, Cb and Cr 16-240) from the
// decoder's R'G'B' (0-255), each value the exact rational rounded to nearest:
//   Y' = 16  + 219 x (0.299 R + 0.587 G + 0.114 B) / 255
//   Cb = 128 + 224 x (B - Y) / (1.772 x 255)
//   Cr = 128 + 224 x (R - Y) / (1.402 x 255)
// where Y is the unscaled 0.299 R + 0.587 G + 0.114 B.
struct YCbCr {
    std::uint8_t Y, Cb, Cr;
};
YCbCr Bt601FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Converts rows [firstRow, firstRow + planes.Rows) and columns
// [firstColumn, firstColumn + planes.Columns) of `image` into `planes`, whose
// size the caller has set; the bytes are resized to fit.
void ConvertToYCbCr(const ColourImage& image, std::int32_t firstRow, std::int32_t firstColumn, YCbCrPlanes& planes);

} // namespace chromaloom
