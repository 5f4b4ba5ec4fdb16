// The fast conversion gives the reference's bytes on every SIMD target.
#include "fast_ycbcr.h"
#include "simd_targets.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace chromaloom;
using chromaloom::testing::PerSimdTarget;

class FastYCbCr : public PerSimdTarget {};

YCbCrPlanes Converted(bool fast, const ColourImage& image, std::int32_t firstRow, std::int32_t firstColumn,
                      std::int32_t columns, std::int32_t rows) {
    YCbCrPlanes planes;
    planes.Columns = columns;
    planes.Rows = rows;
    // Different leftovers in each, so that a byte left unwritten shows.
    planes.Bytes.assign(3 * planes.PlaneSize(), fast ? 0xA5 : 0x5A);
    if (fast)
        FastConvertToYCbCr(image, firstRow, firstColumn, planes);
    else
        ConvertToYCbCr(image, firstRow, firstColumn, planes);
    return planes;
}

// Every red and green with every fifth blue, 256 colours a row.
TEST_P(FastYCbCr, EveryRedAndGreenWithManyBlues) {
    ColourImage image(256, 256 * 52);
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < 256; ++x) {
            std::uint8_t* p = image.Row(y) + 3 * x;
            p[0] = std::uint8_t(5 * (y / 256));
            p[1] = std::uint8_t(y % 256);
            p[2] = std::uint8_t(x);
        }
    EXPECT_EQ(Converted(true, image, 0, 0, 256, image.Height()).Bytes,
              Converted(false, image, 0, 0, 256, image.Height()).Bytes);
}

// Windows of every width up to a few vectors, at odd places.
TEST_P(FastYCbCr, WindowsOfAnyWidth) {
    std::mt19937 random(7);
    ColourImage image(150, 9);
    for (std::int32_t y = 0; y < 9; ++y)
        for (std::int32_t x = 0; x < 450; ++x)
            image.Row(y)[x] = std::uint8_t(random());
    for (std::int32_t columns = 1; columns <= 140; ++columns) {
        SCOPED_TRACE(columns);
        const std::int32_t first = columns % 9;
        ASSERT_EQ(Converted(true, image, 2, first, columns, 5).Bytes, Converted(false, image, 2, first, columns, 5).Bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FastYCbCr, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         chromaloom::testing::SimdTargetName);

} // namespace
