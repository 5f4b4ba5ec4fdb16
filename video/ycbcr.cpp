#include "ycbcr.h"

namespace chromaloom {

namespace {

// Coefficients scaled to integers: luma weights x 1000 times the range (219
// or 224), so each channel is an integer numerator over a fixed divisor. The
// numerators stay below 2^27, and the offset and the half for rounding keep
// them positive, so unsigned division rounds to nearest exactly.
constexpr std::uint32_t LumaDivisor = 255 * 1000;
constexpr std::uint32_t CbDivisor = 255 * 1772;
constexpr std::uint32_t CrDivisor = 255 * 1402;

inline std::uint8_t Luma(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t numerator = 219 * (299 * r + 587 * g + 114 * b) + 16 * LumaDivisor + LumaDivisor / 2;
    return static_cast<std::uint8_t>(std::uint32_t(numerator) / LumaDivisor);
}

inline std::uint8_t BlueDifference(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t numerator = 224 * (886 * b - 299 * r - 587 * g) + 128 * CbDivisor + CbDivisor / 2;
    return static_cast<std::uint8_t>(std::uint32_t(numerator) / CbDivisor);
}

inline std::uint8_t RedDifference(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t numerator = 224 * (701 * r - 587 * g - 114 * b) + 128 * CrDivisor + CrDivisor / 2;
    return static_cast<std::uint8_t>(std::uint32_t(numerator) / CrDivisor);
}

} // namespace

YCbCr Bt601FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {Luma(red, green, blue), BlueDifference(red, green, blue), RedDifference(red, green, blue)};
}

void ConvertToYCbCr(const ColourImage& image, std::int32_t firstRow, std::int32_t firstColumn, YCbCrPlanes& planes) {
    planes.Bytes.resize(3 * planes.PlaneSize());
    std::uint8_t* y = planes.Plane(0);
    std::uint8_t* cb = planes.Plane(1);
    std::uint8_t* cr = planes.Plane(2);
    for (std::int32_t row = 0; row < planes.Rows; ++row) {
        const std::uint8_t* bgr = image.Row(firstRow + row) + 3 * std::size_t(firstColumn);
        for (std::int32_t x = 0; x < planes.Columns; ++x, bgr += 3) {
            const std::int32_t b = bgr[0], g = bgr[1], r = bgr[2];
            *y++ = Luma(r, g, b);
            *cb++ = BlueDifference(r, g, b);
            *cr++ = RedDifference(r, g, b);
        }
    }
}

} // namespace chromaloom
