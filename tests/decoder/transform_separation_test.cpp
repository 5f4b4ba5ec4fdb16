#include "transform_separation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chromaloom {
namespace {

// The decoder's default rate, where the carrier is 3.38 samples long, and
// eight times NTSC's carrier.
struct System {
    const char* Name;
    ColourSystemKind Kind;
    double Subcarrier, CyclesPerLine;
    std::int32_t Height;
    double Rate;
    std::int32_t Width;
};
const System Pal{"pal", ColourSystemKind::Pal, 4433618.75, 283.7516, 312, 15000000, 960};
const System Pal28{"pal28", ColourSystemKind::Pal, 4433618.75, 283.7516, 312, 28636363, 1833};
const System Ntsc{"ntsc", ColourSystemKind::Ntsc, 3579545.45, 227.5, 525, 28636363, 1833};
const System Ntsc15{"ntsc15", ColourSystemKind::Ntsc, 3579545.45, 227.5, 525, 15000000, 960};

DecoderSettings SettingsFor(const System& system) {
    DecoderSettings settings;
    settings.SampleRate = static_cast<std::int32_t>(system.Rate);
    settings.SubcarrierFreq = static_cast<std::int32_t>(std::lround(system.Subcarrier));
    settings.ColourSystem = system.Kind;
    return settings;
}

// The line, counted from the first image's row 0, that row `row` of image
// `image` holds: PAL fields of 312 rows, the second's row 0 313 lines after
// the first's; NTSC frames of woven fields, the second field 263 lines on.
std::int64_t LineOf(const System& system, std::int32_t image, std::int32_t row) {
    if (system.Kind == ColourSystemKind::Pal)
        return 625 * std::int64_t(image / 2) + (image % 2 ? 313 : 0) + row;
    return 525 * std::int64_t(image) + (row % 2 ? 263 + row / 2 : row / 2);
}

// A still picture's luma and chroma, the chroma in codes: colour that
// changes along lines and down the picture, on luma with detail up to about
// 2 MHz, which leaves the carrier's band to the chroma.
double Luma(std::int32_t x, std::int32_t y) {
    return 110 + 30 * std::sin(2 * std::numbers::pi * x / 40.0) + 20 * std::cos(2 * std::numbers::pi * y / 30.0);
}

double Chroma(const System& system, std::int32_t image, std::int32_t x, std::int32_t y) {
    const double u = 25 * std::cos(2 * std::numbers::pi * x / 300.0);
    const double v = 20 * std::sin(2 * std::numbers::pi * (y / 60.0 + x / 500.0));
    const std::int64_t line = LineOf(system, image, y);
    const double cycles = double(line) * system.CyclesPerLine + system.Subcarrier * x / system.Rate;
    const double phase = 2 * std::numbers::pi * (cycles - std::floor(cycles));
    const double vSwitch = system.Kind == ColourSystemKind::Pal && line % 2 ? -1 : 1;
    return u * std::sin(phase) + vSwitch * v * std::cos(phase);
}

std::vector<SourceImage> Composite(const System& system, std::int32_t count, bool withChroma) {
    std::vector<SourceImage> images;
    for (std::int32_t n = 0; n < count; ++n) {
        SourceImage image(system.Width, system.Height);
        for (std::int32_t y = 0; y < system.Height; ++y)
            for (std::int32_t x = 0; x < system.Width; ++x)
                image.Row(y)[x] = static_cast<std::uint8_t>(
                    std::lround(Luma(x, y) + (withChroma ? Chroma(system, n, x, y) : 0)));
        images.push_back(std::move(image));
    }
    return images;
}

// The RMS error of the chroma found in the picture's middle, in codes.
double ChromaError(const TransformSeparator& separator, const System& system, std::int32_t image, bool withChroma) {
    double sum = 0;
    std::int64_t count = 0;
    for (std::int32_t y = 24; y < system.Height - 24; ++y)
        for (std::int32_t x = system.Width / 8; x < system.Width - system.Width / 16; ++x) {
            const double wanted = withChroma ? Chroma(system, image, x, y) : 0;
            const double error = separator.Chroma2(y)[x] / 2.0 - wanted;
            sum += error * error;
            ++count;
        }
    return std::sqrt(sum / double(count));
}

std::vector<const SourceImage*> Span(const std::vector<SourceImage>& images, const System& system,
                                     std::int32_t images_) {
    const TransformSpan span = TransformImages(system.Kind);
    std::vector<const SourceImage*> used;
    const auto last = std::int32_t(images.size()) - 1;
    for (std::int32_t k = images_ - 1; k >= 0; --k)
        used.push_back(&images[std::size_t(last - k * span.Step)]);
    return used;
}

struct Case {
    const System* Sys;
    bool Whole;  // every image the blocks span at hand, or the decoded one alone
    bool WithChroma;
    double MaxError;
};

class TransformSeparation : public ::testing::TestWithParam<Case> {};

// The chroma of a still picture comes back to within the codes' rounding
// where the blocks span their images, and close where only one image is at
// hand; luma alone, its detail off the carrier's band, gives almost none.
TEST_P(TransformSeparation, FindsAStillPicturesChroma) {
    const Case c = GetParam();
    const System& system = *c.Sys;
    const TransformSpan span = TransformImages(system.Kind);
    const std::int32_t count = (span.Images - 1) * span.Step + 1;
    const std::vector<SourceImage> images = Composite(system, count, c.WithChroma);
    TransformSeparator separator(SettingsFor(system), system.Width, system.Height);
    separator.Separate(Span(images, system, c.Whole ? span.Images : 1), 0, system.Height, 0);
    EXPECT_LT(ChromaError(separator, system, count - 1, c.WithChroma), c.MaxError);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformSeparation,
                         ::testing::Values(Case{&Pal, true, true, 0.6}, Case{&Pal, false, true, 2.0},
                                           Case{&Pal, true, false, 0.5}, Case{&Pal28, true, true, 0.6},
                                           Case{&Ntsc, true, true, 0.6}, Case{&Ntsc, false, true, 2.0},
                                           Case{&Ntsc, true, false, 0.5}, Case{&Ntsc15, true, true, 0.6}),
                         [](const auto& param) {
                             return std::string(param.param.Sys->Name) + (param.param.Whole ? "Blocks" : "OneImage") +
                                    (param.param.WithChroma ? "Colour" : "LumaOnly");
                         });

TEST(TransformSeparationRun, RefusesACarrierAboveHalfTheRate) {
    DecoderSettings settings = SettingsFor(Pal);
    settings.SampleRate = 8000000;
    EXPECT_THROW(TransformSeparator(settings, 512, 312), std::runtime_error);
}

// Rows and columns outside those asked for read 0, and separators on
// several threads at once give the bytes one gives alone.
TEST(TransformSeparationRun, SameOnEveryThreadAndOnlyWhereAsked) {
    const TransformSpan span = TransformImages(Pal.Kind);
    const std::vector<SourceImage> images = Composite(Pal, (span.Images - 1) * span.Step + 1, true);
    const auto used = Span(images, Pal, span.Images);
    const auto separate = [&](std::vector<std::int32_t>& out) {
        TransformSeparator separator(SettingsFor(Pal), Pal.Width, Pal.Height);
        separator.Separate(used, 20, 290, 150);
        for (std::int32_t y = 0; y < Pal.Height; ++y)
            out.insert(out.end(), separator.Chroma2(y), separator.Chroma2(y) + Pal.Width);
    };
    std::vector<std::int32_t> alone, first, second;
    separate(alone);
    std::thread a([&] { separate(first); }), b([&] { separate(second); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    for (std::int32_t y = 0; y < Pal.Height; ++y)
        for (std::int32_t x = 0; x < Pal.Width; ++x) {
            if (y < 20 || y >= 290 || x < 150) {
                ASSERT_EQ(alone[std::size_t(y) * Pal.Width + x], 0) << y << ", " << x;
            }
        }
}

} // namespace
} // namespace chromaloom
