// The combs on line-locked images of still colour bars timed as a capture's
// are: every line and image of them carries the carrier in the phase its
// place in the sequence gives, so that the line comb finds the carrier
// inverted two rows away and the frame comb in the image InvertedImagesBack
// before. On such a picture both combs take out the carrier whole: each bar
// decodes flat, in the colours the filter gives it. Where the images before
// are missing, of another size or show another picture, the frame comb gives
// the line comb's bytes. What is left is the samples' rounding (a level either
// way in the comb's chroma) and, for PAL's line comb, the 1.2 degrees by which
// lines two apart miss an exact half cycle; the filter leaves ripples of 8
// (PAL) and 40 (NTSC) levels on the same bars.
#include "composite_signal.h"
#include "images.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace chromaloom {
namespace {

using testing::Bar;
using testing::Yuv;

constexpr std::int32_t Rate = 28636363;
constexpr std::int32_t Width = 1833; // 64 us

struct System {
    const char* Name;
    ColourSystemKind Kind;
    std::int32_t Height;
    double LineRate, CarrierCycles; // per line
    std::int32_t Subcarrier;        // as the decoder is told it
};

const System Systems[] = {
    {"Pal", ColourSystemKind::Pal, 312, 15625.0, 283.7516, 4433619},
    {"Ntsc", ColourSystemKind::Ntsc, 525, 4.5e6 / 286, 227.5, 3579545},
};

// The line, counted from the first image's first, that row `row` of image
// `image` holds: PAL fields of lines 1-312 and 314-625; NTSC frames whose
// even rows are field 1's lines and odd rows field 2's, 263 lines on.
std::int64_t LineOf(const System& s, std::int64_t image, std::int32_t row) {
    if (s.Kind == ColourSystemKind::Pal)
        return 625 * (image / 2) + (image % 2 ? 313 : 0) + row;
    return 525 * image + (row % 2 == 0 ? row / 2 : 263 + row / 2);
}

// Bars from 12 to 62 us, a burst on -U (PAL: turned 45 degrees towards +V or
// -V with the switch), blanking at 68, white at 218.
// Striped: the bars turn by one every two rows, a picture that changes from
// line to line, where only the frame comb finds the carrier alone.
SourceImage StillBars(const System& s, std::int64_t image, bool striped = false) {
    SourceImage out(Width, s.Height);
    const double carrier = s.CarrierCycles * s.LineRate;
    for (std::int32_t row = 0; row < s.Height; ++row) {
        const std::int64_t line = LineOf(s, image, row);
        const double vSwitch = s.Kind == ColourSystemKind::Pal && line % 2 == 1 ? -1 : 1;
        // The phase at the line's start, kept small: whole cycles dropped.
        const double start = std::fmod(double(line) * s.CarrierCycles, 1.0);
        for (std::int32_t x = 0; x < Width; ++x) {
            const double us = x * 64.0 / Width;
            const double phase = 2 * std::numbers::pi * (start + carrier * x / Rate);
            double level = 68;
            if (us < 4.7) {
                level = 4;
            } else if (us >= 5.6 && us < 7.85) {
                level += 20 * (s.Kind == ColourSystemKind::Pal
                                   ? (-std::sin(phase) + vSwitch * std::cos(phase)) / std::sqrt(2.0)
                                   : -std::sin(phase));
            } else if (us >= 12 && us < 62) {
                const int bar = std::min(7, static_cast<int>((us - 12) / 50 * 8));
                const Yuv c = Bar(striped ? (bar + row / 2) % 8 : bar);
                level += 150 * (c.Y + c.U * std::sin(phase) + vSwitch * c.V * std::cos(phase));
            }
            out.Row(row)[x] = static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
        }
    }
    return out;
}

struct Quiet : RunObserver {
    void RunStarted() override {}
    void LinesDone(std::int32_t, std::int32_t) override {}
    void RunFinished() override {}
};

class Comb : public ::testing::TestWithParam<System> {
protected:
    DecoderSettings Settings() const {
        DecoderSettings settings;
        settings.SampleRate = Rate;
        settings.SubcarrierFreq = GetParam().Subcarrier;
        settings.ColourSystem = GetParam().Kind;
        return settings;
    }

    ColourImage Decode(const SourceImage& source, Separation separation, EarlierImages before = {}) const {
        ImagePair pair;
        pair.SourceBitmap = std::make_unique<SourceImage>(source);
        pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
        RunOptions options(DecodePath::Fast, 1, ColourStage::Standard);
        options.Separating = separation;
        options.Before = before;
        Quiet quiet;
        Colourise(Settings(), pair, quiet, options);
        return std::move(*pair.ColourBitmap);
    }

    // The image the still sequence shows at 8, and the eight before it.
    void MakeStill(bool striped = false) {
        for (std::int64_t n = 0; n <= 8; ++n)
            still_.push_back(StillBars(GetParam(), n, striped));
        for (std::int64_t k = 1; k <= 8; ++k)
            before_.push_back(&still_[std::size_t(8 - k)]);
    }

    std::vector<SourceImage> still_;
    std::vector<const SourceImage*> before_;
};

// The columns inside each bar, clear of its edges by a microsecond.
std::vector<std::pair<std::int32_t, std::int32_t>> BarInteriors() {
    std::vector<std::pair<std::int32_t, std::int32_t>> bars;
    for (int b = 0; b < 8; ++b) {
        const double from = 12 + b * 6.25 + 1, to = 12 + (b + 1) * 6.25 - 1;
        bars.emplace_back(static_cast<std::int32_t>(from * Width / 64), static_cast<std::int32_t>(to * Width / 64));
    }
    return bars;
}

bool SameDecodedRows(const ColourImage& a, const ColourImage& b) {
    for (std::int32_t y = 3; y < a.Height() - 3; ++y)
        if (!std::equal(a.Row(y), a.Row(y) + 3 * std::size_t(a.Width()), b.Row(y)))
            return false;
    return true;
}

// The range of one channel over a bar's interior on a row, and its mean.
struct Spread {
    int Range;
    double Mean;
};

Spread SpreadOf(const ColourImage& image, std::int32_t row, std::pair<std::int32_t, std::int32_t> bar, int channel) {
    int low = 255, high = 0;
    double sum = 0;
    for (std::int32_t x = bar.first; x < bar.second; ++x) {
        const int v = image.Row(row)[3 * x + channel];
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    return {high - low, sum / (bar.second - bar.first)};
}

TEST_P(Comb, StillBarsDecodeFlatInTheFiltersColours) {
    MakeStill();
    const SourceImage& now = still_.back();
    const ColourImage filtered = Decode(now, Separation::Filter);
    const struct {
        const char* Name;
        ColourImage Image;
        int Range;
    } combed[] = {{"line comb", Decode(now, Separation::LineComb), 6},
                  {"frame comb", Decode(now, Separation::FrameComb, before_), 6}};
    for (const auto& [name, image, range] : combed)
        for (const std::int32_t row : {40, 41, 150, 151})
            for (const auto& bar : BarInteriors())
                for (int channel = 0; channel < 3; ++channel) {
                    const Spread comb = SpreadOf(image, row, bar, channel);
                    EXPECT_LE(comb.Range, range) << name << " row " << row << " column " << bar.first << " channel "
                                                 << channel;
                    // A wrong gain or hue would be tens of levels off.
                    EXPECT_NEAR(comb.Mean, SpreadOf(filtered, row, bar, channel).Mean, 10)
                        << name << " row " << row << " column " << bar.first << " channel " << channel;
                }
}

TEST_P(Comb, OnlyTheFrameCombDecodesBarsChangingFromLineToLineFlat) {
    MakeStill(true);
    const SourceImage& now = still_.back();
    const ColourImage frame = Decode(now, Separation::FrameComb, before_);
    const ColourImage line = Decode(now, Separation::LineComb);
    int lineRange = 0;
    for (std::int32_t row = 20; row < 60; ++row)
        for (const auto& bar : BarInteriors())
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_LE(SpreadOf(frame, row, bar, channel).Range, 6) << "row " << row << " column " << bar.first;
                lineRange = std::max(lineRange, SpreadOf(line, row, bar, channel).Range);
            }
    EXPECT_GT(lineRange, 20) << "the line comb was not put to the test";
}

TEST_P(Comb, FrameCombWithoutItsImagesIsTheLineComb) {
    MakeStill();
    const SourceImage& now = still_.back();
    const ColourImage line = Decode(now, Separation::LineComb);
    EXPECT_TRUE(SameDecodedRows(Decode(now, Separation::FrameComb), line)) << "no images before";

    const SourceImage narrower(Width - 1, GetParam().Height);
    std::vector<const SourceImage*> otherSize(8, &narrower);
    EXPECT_TRUE(SameDecodedRows(Decode(now, Separation::FrameComb, otherSize), line)) << "images of another size";

    SourceImage grey(Width, GetParam().Height);
    for (std::int32_t y = 0; y < grey.Height(); ++y)
        std::fill(grey.Row(y), grey.Row(y) + Width, std::uint8_t{128});
    std::vector<const SourceImage*> moved(8, &grey);
    EXPECT_TRUE(SameDecodedRows(Decode(now, Separation::FrameComb, moved), line)) << "another picture before";
}

INSTANTIATE_TEST_SUITE_P(Systems, Comb, ::testing::ValuesIn(Systems),
                         [](const ::testing::TestParamInfo<System>& s) { return std::string(s.param.Name); });

} // namespace
} // namespace chromaloom
