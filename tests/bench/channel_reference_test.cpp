#include "channel_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace chromaloom::bench {
namespace {

// One row of a sine along the line at `hz`: grey (luma only), or a colour
// difference R'-Y' with B' set so that luma stays flat.
RgbFrame Sine(const Raster& raster, double hz, bool colour, double amplitude, double phase) {
    RgbFrame frame{raster.Width, raster.Height, {}};
    for (std::int32_t row = 0; row < raster.Height; ++row)
        for (std::int32_t k = 0; k < raster.Width; ++k) {
            const double s = amplitude * std::sin(2 * std::numbers::pi * hz * k / raster.PixelRate + phase);
            const auto code = [](double v) { return static_cast<std::uint8_t>(std::lround(128 + v)); };
            if (colour)
                frame.Bytes.insert(frame.Bytes.end(), {code(s), code(0), code(-0.299 / 0.114 * s)});
            else
                frame.Bytes.insert(frame.Bytes.end(), {code(s), code(s), code(s)});
        }
    return frame;
}

// A sine in the band comes out at each column's exact position among the
// encoder's pixels, one outside it not at all, for luma and colour alike.
TEST(ChannelReference, PassesTheBandAtEachColumnsPositionAndStopsWhatLiesBeyond) {
    const Raster raster{2910, 2, 56e6};
    const Placement placement{-33.79, 56.0 / 15, 0};
    struct Case {
        double Hz;
        bool Colour;
        double Gain;
    };
    for (const Case c : {Case{2e6, false, 1}, {7e6, false, 0}, {0.5e6, true, 1}, {2.5e6, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.Hz << " Hz, " << (c.Colour ? "colour" : "luma"));
        const double amplitude = 30, phase = 0.7;
        const Planes planes =
            ReferencePlanes(Sine(raster, c.Hz, c.Colour, amplitude, phase), raster, ChannelBands(true), placement, 800, 2);
        const std::vector<float>& plane = c.Colour ? planes.Cr : planes.Y;
        const double scale = c.Colour ? 112 / 0.701 / 255 : 219.0 / 255;
        const double middle = c.Colour ? 128 : 16 + 219 * 128.0 / 255;
        double worst = 0;
        for (std::int32_t x = 150; x < 650; ++x) {
            const double position = placement.FirstPixel + x * placement.PixelsPerColumn;
            const double want =
                middle + c.Gain * scale * amplitude * std::sin(2 * std::numbers::pi * c.Hz * position / raster.PixelRate + phase);
            worst = std::max(worst, std::abs(plane[static_cast<std::size_t>(800 + x)] - want));
        }
        EXPECT_LT(worst, 0.2);
    }
}

// Beyond the encoder's picture the video is black; rows outside it too.
TEST(ChannelReference, BlackBeyondThePicture) {
    const Raster raster{1000, 4, 56e6}; // columns 54 to 321 with this placement
    const RgbFrame white{raster.Width, raster.Height, std::vector<std::uint8_t>(1000 * 4 * 3, 255)};
    const Planes planes = ReferencePlanes(white, raster, ChannelBands(true), {-200, 56.0 / 15, 2}, 800, 4);
    EXPECT_NEAR(planes.Y[150], 235, 1e-3);
    EXPECT_NEAR(planes.Cb[150], 128, 1e-3);
    EXPECT_NEAR(planes.Y[0], 16, 1e-3);
    EXPECT_NEAR(planes.Y[400], 16, 1e-3);
    EXPECT_NEAR(planes.Y[800 + 150], 235, 1e-3); // row 1 is encoder row 3
    EXPECT_EQ(planes.Y[3 * 800 + 150], 16);      // row 3 would be encoder row 5
}

} // namespace
} // namespace chromaloom::bench
