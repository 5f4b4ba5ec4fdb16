// The standard colour stage against an independent encoder's colour bars:
// a standard signal decodes to its nominal colours at the default settings.
#include "bmp_reader.h"
#include "composite_signal.h"
#include "observers.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

ColourImage Decode(const SourceImage& source, const DecoderSettings& settings, RunOptions options) {
    ImagePair pair;
    pair.SourceBitmap = std::make_unique<SourceImage>(source);
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    UnwatchedRun observer;
    Colourise(settings, pair, observer, options);
    return std::move(*pair.ColourBitmap);
}

struct Bars {
    const char* File;
    ColourSystemKind System;
    std::int32_t FirstBar, BarWidth; // samples from 0H
};

// 100/0/75/0 bars: white, yellow, cyan, green, magenta, red, blue, black;
// red, green, blue.
constexpr std::array<std::array<int, 3>, 8> Nominal = {{{255, 255, 255},
                                                        {191, 191, 0},
                                                        {0, 191, 191},
                                                        {0, 191, 0},
                                                        {191, 0, 191},
                                                        {191, 0, 0},
                                                        {0, 0, 191},
                                                        {0, 0, 0}}};

// Each bar's channels: the median over the middle half of the bar on every
// decoded row, which the filter's ripple at twice the subcarrier (a few
// levels either way from pixel to pixel) leaves where the colour is.
std::array<std::array<int, 3>, 8> BarMedians(const ColourImage& image, const Bars& bars) {
    std::array<std::array<int, 3>, 8> medians{};
    for (int bar = 0; bar < 8; ++bar)
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<int> values;
            const std::int32_t from = bars.FirstBar + bar * bars.BarWidth + bars.BarWidth / 4;
            for (std::int32_t y = 3; y < image.Height() - 3; ++y)
                for (std::int32_t x = from; x < from + bars.BarWidth / 2; ++x)
                    values.push_back(image.Row(y)[3 * x + 2 - channel]);
            std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
            medians[std::size_t(bar)][std::size_t(channel)] = values[values.size() / 2];
        }
    return medians;
}

const Bars HacktvBars[] = {{"pal_bars_960x32.bmp", ColourSystemKind::Pal, 150, 100},
                           {"ntsc_bars_960x32.bmp", ColourSystemKind::Ntsc, 138, 99}};

DecoderSettings SettingsFor(ColourSystemKind system) {
    DecoderSettings settings;
    settings.ColourSystem = system;
    if (system == ColourSystemKind::Ntsc)
        settings.SubcarrierFreq = 3579545;
    return settings;
}

SourceImage LoadBars(const Bars& bars) {
    return LoadBmp8(std::string(CHROMALOOM_TEST_DATA) + "/standard/" + bars.File);
}

TEST(StandardColour, BarsDecodeWithinThreeLevelsOfNominalOnEveryChannel) {
    for (const Bars& bars : HacktvBars)
        for (const DecodePath path : {DecodePath::Reference, DecodePath::Fast}) {
            const ColourImage image =
                Decode(LoadBars(bars), SettingsFor(bars.System), {path, 0, ColourStage::Standard});
            const auto medians = BarMedians(image, bars);
            for (std::size_t bar = 0; bar < 8; ++bar)
                for (std::size_t channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(medians[bar][channel], Nominal[bar][channel], 3)
                        << bars.File << (path == DecodePath::Fast ? " fast" : " reference") << ", bar " << bar
                        << ", channel " << "RGB"[channel];
        }
}

// The exact stage stays the default, and its colours are not a standard
// signal's: at the default saturation chroma comes out doubled.
TEST(StandardColour, ExactStageStaysTheDefaultAndDiffers) {
    const Bars& bars = HacktvBars[0];
    const SourceImage source = LoadBars(bars);
    const auto byDefault = BarMedians(Decode(source, SettingsFor(ColourSystemKind::Pal), {}), bars);
    const auto exact =
        BarMedians(Decode(source, SettingsFor(ColourSystemKind::Pal), {DecodePath::Fast, 0, ColourStage::Exact}), bars);
    EXPECT_EQ(byDefault, exact);
    EXPECT_GT(std::abs(exact[5][0] - Nominal[5][0]), 30); // red's red, chroma doubled
}

// Saturation 0 leaves luma alone: every pixel grey, the bars' greys in
// order of brightness. Brightness 0 is black everywhere; brightness beyond
// the dialog's range decodes as its nearest end.
TEST(StandardColour, PictureControlsAtTheirEnds) {
    for (const Bars& bars : HacktvBars) {
        const SourceImage source = LoadBars(bars);
        DecoderSettings settings = SettingsFor(bars.System);
        settings.Saturation = 0;
        const ColourImage grey = Decode(source, settings, {DecodePath::Fast, 0, ColourStage::Standard});
        const auto medians = BarMedians(grey, bars);
        for (std::size_t bar = 0; bar < 8; ++bar) {
            EXPECT_EQ(medians[bar][0], medians[bar][1]) << bars.File << " bar " << bar;
            EXPECT_EQ(medians[bar][1], medians[bar][2]) << bars.File << " bar " << bar;
            if (bar > 0) {
                EXPECT_LT(medians[bar][1], medians[bar - 1][1]) << bars.File << " bar " << bar;
            }
        }

        settings = SettingsFor(bars.System);
        settings.Brightness = 0;
        const ColourImage black = Decode(source, settings, {DecodePath::Reference, 0, ColourStage::Standard});
        for (std::int32_t y = 3; y < black.Height() - 3; ++y)
            for (std::int32_t x = 150; x < black.Width() - 8; ++x)
                ASSERT_EQ(black.Row(y)[3 * x] | black.Row(y)[3 * x + 1] | black.Row(y)[3 * x + 2], 0)
                    << bars.File << " at " << x << ", " << y;

        settings.Brightness = 100;
        const auto atMost = Decode(source, settings, {DecodePath::Reference, 0, ColourStage::Standard});
        settings.Brightness = 5000;
        const auto beyond = Decode(source, settings, {DecodePath::Reference, 0, ColourStage::Standard});
        EXPECT_TRUE(std::equal(atMost.Bits(), atMost.Bits() + atMost.Stride() * std::size_t(atMost.Height()),
                               beyond.Bits()))
            << bars.File;
        // Colour differences far past their usual bound, in 64 bits: white keeps no colour.
        settings.Saturation = 1000;
        const auto saturated = Decode(source, settings, {DecodePath::Reference, 0, ColourStage::Standard});
        EXPECT_EQ(BarMedians(saturated, bars)[0], Nominal[0]) << bars.File;
    }
}

} // namespace
} // namespace chromaloom
