// The fast path against the literal reference: identical bytes and identical
// progress for every kind of input, plus the arguments behind its arithmetic
// shortcuts, checked at their edges.
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "composite_signal.h"
#include "fast_colour.h"
#include "luma_colour.h"
#include "observers.h"
#include "simd_targets.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

ImagePair PairFrom(const SourceImage& source) {
    ImagePair pair;
    pair.SourceBitmap = std::make_unique<SourceImage>(source);
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    return pair;
}

// Decodes with the given options into a colour image pre-filled with a
// sentinel, so that a path writing too little or too much shows up.
std::vector<std::uint8_t> Decode(const SourceImage& source, const DecoderSettings& settings, RunOptions options,
                                 std::uint8_t sentinel, std::vector<std::string>* events = nullptr) {
    ImagePair pair = PairFrom(source);
    for (std::int32_t y = 0; y < source.Height(); ++y)
        std::fill_n(pair.ColourBitmap->Row(y), 3 * std::size_t(source.Width()), sentinel);
    testing::RecordingObserver observer;
    Colourise(settings, pair, observer, options);
    if (events)
        *events = observer.events;
    return EncodeBmp24(*pair.ColourBitmap);
}

void ExpectSameAsReference(const SourceImage& source, const DecoderSettings& settings, const std::string& what,
                           ColourStage stage = ColourStage::Exact) {
    std::vector<std::string> referenceProgress, fastProgress, parallelProgress;
    const auto reference = Decode(source, settings, {DecodePath::Reference, 0, stage}, 0x11, &referenceProgress);
    const auto fast = Decode(source, settings, {DecodePath::Fast, 1, stage}, 0x11, &fastProgress);
    const auto parallel = Decode(source, settings, {DecodePath::Fast, 3, stage}, 0x11, &parallelProgress);
    ASSERT_TRUE(fast == reference) << what;
    ASSERT_TRUE(parallel == reference) << what;
    ASSERT_EQ(fastProgress, referenceProgress) << what;
    ASSERT_EQ(parallelProgress, referenceProgress) << what;
}

SourceImage RandomImage(std::mt19937& rng, std::int32_t width, std::int32_t height, int kind) {
    SourceImage image(width, height);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint8_t level = static_cast<std::uint8_t>(byte(rng));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t& s = image.Row(y)[x];
            switch (kind) {
            case 0:
                s = static_cast<std::uint8_t>(byte(rng));
                break; // noise
            case 1:
                s = level;
                break; // flat
            case 2:
                s = byte(rng) < 128 ? 0 : 255;
                break; // saturated
            default:
                s = static_cast<std::uint8_t>((x * 7 + y * 3) % 256); // ramps
            }
        }
    return image;
}

DecoderSettings RandomSettings(std::mt19937& rng) {
    DecoderSettings s;
    const std::int32_t rates[] = {10000000, 14161000, 15000000, 16000000, 20000000, 30000000, -15000000, 123457};
    const std::int32_t carriers[] = {4433619, 3579545, 0, -4433619, 2147483647};
    s.SampleRate = rates[rng() % std::size(rates)];
    s.SubcarrierFreq = carriers[rng() % std::size(carriers)];
    s.ColourSystem = rng() % 2 ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
    s.Saturation = static_cast<std::int32_t>(rng() % 101);
    s.Brightness = static_cast<std::int32_t>(rng() % 101);
    return s;
}

// Every test of the fast path runs once for each SIMD target this CPU has.
class FastPath : public testing::PerSimdTarget {};

INSTANTIATE_TEST_SUITE_P(Targets, FastPath, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

TEST_P(FastPath, MatchesTheReferenceOnRandomImagesAndSettings) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 60; ++round) {
        const auto width = static_cast<std::int32_t>(52 + rng() % (2048 - 52 + 1));
        const auto height = static_cast<std::int32_t>(1 + rng() % 48);
        const int kind = static_cast<int>(rng() % 4);
        const DecoderSettings settings = RandomSettings(rng);
        ExpectSameAsReference(RandomImage(rng, width, height, kind), settings,
                              "round " + std::to_string(round) + ": " + std::to_string(width) + "x" +
                                  std::to_string(height) + " kind " + std::to_string(kind));
    }
}

// Every width from the narrowest up to several vectors: each way a line's
// span can end inside a vector.
TEST_P(FastPath, MatchesTheReferenceAtEveryNarrowWidth) {
    std::mt19937 rng(52);
    for (std::int32_t width = MinLineWidth; width <= 200; ++width) {
        DecoderSettings settings = RandomSettings(rng);
        settings.SampleRate = 15000000;
        ExpectSameAsReference(RandomImage(rng, width, 10, 0), settings, "width " + std::to_string(width));
    }
}

TEST_P(FastPath, MatchesTheReferenceOnCompositeSignalsAtEverySetting) {
    testing::SignalOptions pal;
    pal.Height = 40;
    testing::SignalOptions strong = pal; // burst and chroma strong enough to overflow 32 bits at saturation 100
    strong.BurstAmplitude = 120;
    strong.ChromaGain = 2.5;
    testing::SignalOptions wide = pal;
    wide.Width = 1920;
    wide.SampleRate = 30000000;
    testing::SignalOptions ntsc = pal;
    ntsc.Pal = false;
    ntsc.Subcarrier = 3579545;
    for (const auto& [name, options] : {std::pair{"pal", pal}, {"strong", strong}, {"wide", wide}, {"ntsc", ntsc}}) {
        const SourceImage signal = testing::MakeColourBars(options);
        for (int value : {0, 1, 50, 64, 85, 99, 100}) {
            DecoderSettings settings;
            settings.SampleRate = static_cast<std::int32_t>(options.SampleRate);
            settings.SubcarrierFreq = static_cast<std::int32_t>(options.Subcarrier);
            settings.ColourSystem = options.Pal ? ColourSystemKind::Pal : ColourSystemKind::Ntsc;
            settings.Saturation = value;
            ExpectSameAsReference(signal, settings, std::string(name) + " saturation " + std::to_string(value));
            settings.Saturation = 100;
            settings.Brightness = value;
            ExpectSameAsReference(signal, settings, std::string(name) + " brightness " + std::to_string(value));
        }
    }
}

TEST_P(FastPath, MatchesTheReferenceOnRealSignals) {
    const std::string dir = std::string(CHROMALOOM_TEST_DATA) + "/real/";
    DecoderSettings pal;
    DecoderSettings ntsc;
    ntsc.SampleRate = 14318180;
    ntsc.SubcarrierFreq = 3579545;
    ntsc.ColourSystem = ColourSystemKind::Ntsc;
    for (const auto& [file, base] :
         {std::pair{"pal_colourbars_960x312.bmp", pal}, {"ntsc_colourbars_910x524.bmp", ntsc}}) {
        const SourceImage signal = LoadBmp8(dir + file);
        for (const auto& [saturation, brightness] : {std::pair{64, 85}, {100, 100}, {0, 50}, {37, 0}}) {
            DecoderSettings settings = base;
            settings.Saturation = saturation;
            settings.Brightness = brightness;
            ExpectSameAsReference(signal, settings,
                                  std::string(file) + " " + std::to_string(saturation) + "/" +
                                      std::to_string(brightness));
        }
    }
}

// The standard colour stage on the same kinds of input: noise and flat
// images at random settings and widths (each way a span ends inside a
// vector), bars at the extremes of brightness and saturation, strong enough
// for colour differences near their bound, and real signals of both systems.
TEST_P(FastPath, StandardStageMatchesItsReference) {
    std::mt19937 rng(6401);
    for (int round = 0; round < 40; ++round) {
        const auto width = static_cast<std::int32_t>(round < 20 ? MinLineWidth + round * 7 : 52 + rng() % 2000);
        const int kind = static_cast<int>(rng() % 4);
        ExpectSameAsReference(RandomImage(rng, width, 12, kind), RandomSettings(rng),
                              "round " + std::to_string(round) + " width " + std::to_string(width),
                              ColourStage::Standard);
    }
    testing::SignalOptions strong;
    strong.Height = 24;
    strong.BurstAmplitude = 120;
    strong.ChromaGain = 2.5;
    testing::SignalOptions ntsc = strong;
    ntsc.Pal = false;
    ntsc.Subcarrier = 3579545;
    for (const auto& [name, options] : {std::pair{"strong", strong}, {"ntsc", ntsc}})
        for (const auto& [saturation, brightness] : {std::pair{100, 100}, {64, 85}, {0, 100}, {100, 0}}) {
            DecoderSettings settings;
            settings.SubcarrierFreq = static_cast<std::int32_t>(options.Subcarrier);
            settings.ColourSystem = options.Pal ? ColourSystemKind::Pal : ColourSystemKind::Ntsc;
            settings.Saturation = saturation;
            settings.Brightness = brightness;
            ExpectSameAsReference(testing::MakeColourBars(options), settings,
                                  std::string(name) + " " + std::to_string(saturation) + "/" +
                                      std::to_string(brightness),
                                  ColourStage::Standard);
        }
    const std::string dir = std::string(CHROMALOOM_TEST_DATA);
    DecoderSettings ntscSettings;
    ntscSettings.SubcarrierFreq = 3579545;
    ntscSettings.ColourSystem = ColourSystemKind::Ntsc;
    DecoderSettings hacktvNtsc = ntscSettings;
    hacktvNtsc.SampleRate = 14318180;
    for (const auto& [file, settings] : {std::pair{"/standard/pal_bars_960x32.bmp", DecoderSettings{}},
                                         {"/standard/ntsc_bars_960x32.bmp", ntscSettings},
                                         {"/real/pal_colourbars_960x312.bmp", DecoderSettings{}},
                                         {"/real/ntsc_colourbars_910x524.bmp", hacktvNtsc}})
        ExpectSameAsReference(LoadBmp8(dir + file), settings, file, ColourStage::Standard);
}

// The filter adds symmetric taps in 16 bits after lifting each product by
// the carrier times 128 (127 where the carrier is negative). The sums are
// at their extremes where the carrier is at 128 and the samples at 0 or 255:
// with no subcarrier the cosine is 128 everywhere.
TEST_P(FastPath, MatchesTheReferenceWhereFoldedTapsReachTheirExtremes) {
    DecoderSettings settings;
    settings.SubcarrierFreq = 0;
    for (const auto& [name, sample] : std::initializer_list<std::pair<const char*, int (*)(int, int)>>{
             {"black", [](int, int) { return 0; }},
             {"white", [](int, int) { return 255; }},
             {"columns", [](int x, int) { return x % 2 * 255; }},
             {"checks", [](int x, int y) { return (x + y) % 2 * 255; }}}) {
        SourceImage image(960, 16);
        for (std::int32_t y = 0; y < image.Height(); ++y)
            for (std::int32_t x = 0; x < image.Width(); ++x)
                image.Row(y)[x] = static_cast<std::uint8_t>(sample(x, y));
        ExpectSameAsReference(image, settings, name);
    }
}

// With no saturation every pixel is grey: luma times gain, truncated, at
// every brightness the dialog offers and (from noise) every luma.
TEST_P(FastPath, MatchesTheReferenceOnGreyPixelsAtEveryBrightness) {
    std::mt19937 rng(101);
    const SourceImage image = RandomImage(rng, 960, 12, 0);
    DecoderSettings settings;
    settings.Saturation = 0;
    for (int brightness = 0; brightness <= 100; ++brightness) {
        settings.Brightness = brightness;
        ExpectSameAsReference(image, settings, "brightness " + std::to_string(brightness));
    }
}

TEST_P(FastPath, SettingsOutsideTheDialogRangesFallBackToTheReference) {
    std::mt19937 rng(7);
    const SourceImage image = RandomImage(rng, 200, 12, 0);
    DecoderSettings settings;
    for (auto [saturation, brightness] : {std::pair{-5, 85}, {101, 85}, {64, 1000}, {2147483647, -2147483647}}) {
        settings.Saturation = saturation;
        settings.Brightness = brightness;
        ExpectSameAsReference(image, settings, std::to_string(saturation) + "/" + std::to_string(brightness));
    }
}

// The colour differences: projections that make the quotient an exact
// integer and their neighbours, at the smallest and the largest amplitude,
// for the whole range of quotients, both signs, several saturations.
TEST(FastColour, ColourDifferenceTruncatesExactlyAtQuotientEdges) {
    for (std::int32_t amplitude : {130000, 130011, 4194304, 47267769})
        for (std::int32_t saturation : {1, 37, 100, -100}) {
            const double scale = ColourDifferenceScale(saturation, amplitude);
            for (std::int64_t q = -2300; q <= 2300; ++q) {
                const std::int64_t nearest = q * amplitude / saturation;
                for (std::int64_t projection = nearest - 2; projection <= nearest + 2; ++projection) {
                    if (projection <= -(1 << 30) || projection >= (1 << 30))
                        continue; // beyond any projection on the burst
                    const std::int64_t exact = -(projection * saturation) / amplitude;
                    ASSERT_EQ(EstimateColourDifference(static_cast<std::int32_t>(projection), scale), exact)
                        << projection << " x " << saturation << " / " << amplitude;
                    const BracketedDifference bracketed =
                        BracketColourDifference(static_cast<std::int32_t>(projection), static_cast<float>(scale));
                    if (bracketed.Sure) {
                        ASSERT_EQ(bracketed.Value, exact) << projection << " x " << saturation << " / " << amplitude;
                    }
                }
            }
        }
}

// Away from the integers the single-precision bracket decides alone: over
// projections spread across their whole range, it is sure of all but a few.
TEST(FastColour, ColourDifferenceBracketIsSureAlmostEverywhere) {
    std::mt19937 rng(2300);
    std::uniform_int_distribution<std::int32_t> projections(-(1 << 30) + 1, (1 << 30) - 1);
    int unsure = 0;
    const int count = 1 << 20;
    for (int i = 0; i < count; ++i) {
        const std::int32_t amplitude = 130000 + static_cast<std::int32_t>(rng() % 47000000);
        const std::int32_t saturation = static_cast<std::int32_t>(rng() % 101);
        const std::int32_t projection = projections(rng) / (1 << (rng() % 12));
        const std::int64_t exact = -(std::int64_t{projection} * saturation) / amplitude;
        if (exact <= -2300 || exact >= 2300)
            continue; // beyond any colour difference
        const BracketedDifference bracketed =
            BracketColourDifference(projection, static_cast<float>(ColourDifferenceScale(saturation, amplitude)));
        if (!bracketed.Sure) {
            ++unsure;
            continue;
        }
        ASSERT_EQ(bracketed.Value, exact) << projection << " x " << saturation << " / " << amplitude;
    }
    EXPECT_LT(unsure, count / 200);
}

// The filter's divisions: every quotient's exact multiples and neighbours,
// and the largest numerators either side.
TEST(FastColour, DivisionByMultiplyingIsExact) {
    for (std::int32_t divisor : {15270, 4640}) {
        const ExactDivision division = MakeExactDivision(divisor);
        for (std::int64_t q = -32640; q <= 32640; ++q)
            for (std::int64_t n = q * divisor - 1; n <= q * divisor + 1; ++n)
                ASSERT_EQ(DivideExactly(static_cast<std::int32_t>(n), division), n / divisor) << n << " / " << divisor;
        for (std::int32_t n : {(1 << 29) - 1, -(1 << 29) + 1, (1 << 29) - divisor, -(1 << 29) + divisor})
            EXPECT_EQ(DivideExactly(n, division), n / divisor) << n << " / " << divisor;
    }
}

// A colour channel in extended precision, before truncation, within 2^-20
// of an integer that decides its byte: no single-precision estimate can
// tell which side it lies.
bool ExactChannelNearInteger(int y, int u, int v, float gain) {
    const long double g = gain;
    const auto near = [](long double channel) {
        const long double whole = std::nearbyint(channel);
        return whole >= 1 && whole <= 255 && std::fabs(channel - whole) < 0x1p-20L;
    };
    return (v != 0 && near((v * static_cast<long double>(1.14) + y) * g)) ||
           ((u | v) != 0 &&
            near(((y - v * static_cast<long double>(0.341)) - u * static_cast<long double>(0.231)) * g)) ||
           (u != 0 && near((u * static_cast<long double>(2.03) + y) * g));
}

// Outside the margin the single-precision matrix truncates like the
// extended one, with its multiply-adds fused or not; every result it cannot
// vouch for is marked, and so is every channel that lies at an integer.
TEST(FastColour, MatrixAgreesWithExtendedPrecisionOutsideTheMargin) {
    int doubtful = 0, checked = 0, atIntegers = 0;
    for (bool fused : {false, true})
        for (int brightness : {0, 1, 37, 50, 64, 85, 99, 100}) {
            const float gain = ComputeBrightnessGain(brightness);
            const FastMatrix matrix = MakeFastMatrix(gain);
            for (int y = 0; y < 256; y += 3)
                for (int c = -2300; c <= 2300; ++c)
                    for (const auto& [u, v] : {std::pair{c, 0}, {0, c}, {c, c}, {c, -c / 3}, {c / 7, c}}) {
                        const BgrEstimate e = EstimateBgr(y, u, v, matrix, fused);
                        ++checked;
                        doubtful += e.Doubtful;
                        if (ExactChannelNearInteger(y, u, v, gain)) {
                            ++atIntegers;
                            ASSERT_TRUE(e.Doubtful) << y << " " << u << " " << v << " at " << brightness;
                        }
                        if (e.Doubtful)
                            continue;
                        const Bgr exact = ConvertToBgr(y, u, v, gain);
                        const auto where = [&] {
                            return std::to_string(y) + " " + std::to_string(u) + " " + std::to_string(v) + " at " +
                                   std::to_string(brightness) + (fused ? " fused" : "");
                        };
                        ASSERT_EQ(e.Blue, exact.Blue) << where();
                        ASSERT_EQ(e.Green, exact.Green) << where();
                        ASSERT_EQ(e.Red, exact.Red) << where();
                    }
        }
    EXPECT_GT(atIntegers, 1000);
    EXPECT_LT(doubtful, checked / 1000);
    // Where the decimal constants would part from their doubles: V = 100 at
    // gain 1 is red 114 with 1.14 but 113 exactly; U = 100 is blue 203
    // against 202. Grey is exact whatever its value.
    const FastMatrix unity = MakeFastMatrix(1.0f);
    for (bool fused : {false, true}) {
        EXPECT_TRUE(EstimateBgr(0, 0, 100, unity, fused).Doubtful);
        EXPECT_TRUE(EstimateBgr(0, 100, 0, unity, fused).Doubtful);
        EXPECT_FALSE(EstimateBgr(100, 0, 0, unity, fused).Doubtful);
        EXPECT_EQ(EstimateBgr(100, 0, 0, MakeFastMatrix(ComputeBrightnessGain(64)), fused).Red, 127);
        EXPECT_EQ(EstimateBgr(151, 0, 0, MakeFastMatrix(ComputeBrightnessGain(85)), fused).Red, 255);
    }
}

} // namespace
} // namespace chromaloom
