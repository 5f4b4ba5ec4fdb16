// Whole decoding runs: what a run reports and in which order, which pixels it
// writes and which it leaves alone, and its failures. Every test runs on both
// decoding paths.
#include "burst_lock.h"
#include "composite_signal.h"
#include "observers.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace chromaloom {

// Names the path in test output; found by argument-dependent lookup.
static void PrintTo(DecodePath path, std::ostream* os) {
    *os << (path == DecodePath::Fast ? "Fast" : "Reference");
}

namespace {

using testing::RecordingObserver;

// What an observer hears from a run that decodes lines 3 to height - 4.
std::vector<std::string> RunOf(std::int32_t height) {
    // A height below 7 leaves the loop empty, so the result is just started and finished: at
    // height 6 it would run from 3 to 2. Height 0 works too, because the bound is signed and
    // becomes -4.
    std::vector<std::string> events = {"started"};
    for (std::int32_t line = 3; line <= height - 4; ++line)
        events.push_back("line:" + std::to_string(line) + "/" + std::to_string(height));
    events.push_back("finished");
    return events;
}

// The generator is seeded afresh on each call and its sequence is fixed by the C++ standard, so
// equal arguments give equal images. OnlyTheRowsAskedForAreDecodedAsInAWholeRun builds its pairs
// from separate calls and needs them to match.
SourceImage RandomSource(std::int32_t width, std::int32_t height, unsigned seed = 1) {
    SourceImage image(width, height);
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.Row(y)[x] = static_cast<std::uint8_t>(random());
    return image;
}

// The pair as a load leaves it: the colour image is the grey copy of the source.
ImagePair PairOf(SourceImage source) {
    ImagePair pair;
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    for (std::int32_t y = 0; y < source.Height(); ++y)
        for (std::int32_t x = 0; x < source.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                pair.ColourBitmap->Row(y)[3 * x + c] = source.Row(y)[x];
    // The move comes last because the loops above still read the source. A caller that passes a
    // named image gives up only a copy and can compare against its own after the run.
    pair.SourceBitmap = std::make_unique<SourceImage>(std::move(source));
    return pair;
}

// Copies Stride times Height bytes, row padding included, so comparing two results also catches a
// write past the last pixel of a row.
std::vector<std::uint8_t> Pixels(const ColourImage& image) {
    return {image.Bits(), image.Bits() + image.Stride() * std::size_t(image.Height())};
}

struct Bgr {
    // Ints rather than bytes, so that a channel streamed into a failure message prints as a number
    // and not as a character.
    int blue, green, red;
    bool operator==(const Bgr&) const = default;
};

Bgr PixelAt(const ColourImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

Bgr Grey(const SourceImage& source, std::int32_t x, std::int32_t y) {
    const int s = source.Row(y)[x];
    return {s, s, s};
}

// Takes the decoding path as its parameter. The observer lives only inside the helper below: if
// the run throws, its events are lost, so SampleRate0FailsBeforeAnythingIsReportedOrWritten has to
// call the decoder itself.
class Run : public ::testing::TestWithParam<DecodePath> {
protected:
    // Runs and returns what the observer saw.
    std::vector<std::string> Colourise(ImagePair& pair, const DecoderSettings& settings = {}) {
        RecordingObserver observer;
        // The namespace must be written out: inside the fixture the plain name finds this member
        // function and the lookup stops there.
        chromaloom::Colourise(settings, pair, observer, GetParam());
        return observer.events;
    }
};

// A null source gives finished without a started before it, unlike an empty source, which gives
// both.
TEST_P(Run, WithoutASourceTheRunOnlyFinishes) {
    ImagePair pair;
    const std::vector<std::string> finished = {"finished"};
    EXPECT_EQ(Colourise(pair), finished);
    DecoderSettings rate0;
    rate0.SampleRate = 0;
    EXPECT_EQ(Colourise(pair, rate0), finished) << "no image, so no carrier table to fail on";
    EXPECT_EQ(pair.ColourBitmap, nullptr);
}

TEST_P(Run, AfterAFailedLoadTheEmptySourceDecodesNothingAndKeepsTheOldPicture) {
    ImagePair pair = PairOf(RandomSource(960, 20));
    const std::vector<std::uint8_t> before = Pixels(*pair.ColourBitmap);
    // A source that exists but has no rows, beside a colour image that still measures 960 by 20.
    // The run must take its height from the source: line events for 20 rows would differ from
    // RunOf(0).
    pair.SourceBitmap = std::make_unique<SourceImage>();
    DecoderSettings rate0;
    rate0.SampleRate = 0;
    for (const DecoderSettings& settings : {DecoderSettings{}, rate0}) {
        EXPECT_EQ(Colourise(pair, settings), RunOf(0));
        EXPECT_EQ(Pixels(*pair.ColourBitmap), before);
    }
}

TEST_P(Run, ImagesOfSixRowsOrFewerStayTheGreyCopy) {
    // A decoded line needs three rows on each side, and 6 rows leave no such line: the first
    // candidate is 3 and the last is 6 - 4 = 2.
    for (std::int32_t height = 1; height <= 6; ++height) {
        ImagePair pair = PairOf(RandomSource(960, height));
        const std::vector<std::uint8_t> grey = Pixels(*pair.ColourBitmap);
        EXPECT_EQ(Colourise(pair), RunOf(height)) << height << " rows";
        EXPECT_EQ(Pixels(*pair.ColourBitmap), grey) << height << " rows";
    }
}

TEST_P(Run, SevenRowsDecodeLine3Only) {
    ImagePair pair = PairOf(RandomSource(960, 7));
    const ColourImage grey = *pair.ColourBitmap;
    EXPECT_EQ(Colourise(pair), RunOf(7));
    for (std::int32_t y = 0; y < 7; ++y) {
        const bool same = std::equal(grey.Row(y), grey.Row(y) + 3 * 960, pair.ColourBitmap->Row(y));
        EXPECT_EQ(same, y != 3) << "row " << y;
    }
}

TEST_P(Run, EveryDecodedLineIsReportedOnceInOrder) {
    for (const std::int32_t height : {20, 625}) {
        ImagePair pair = PairOf(RandomSource(960, height));
        EXPECT_EQ(Colourise(pair), RunOf(height)) << height << " rows";
    }
}

// Rows asked for: the lines among them are decoded as in a run over the
// whole image, however far into it they start; every other row, and the
// columns outside DecodedColumns but for the markers' red, stay grey.
TEST_P(Run, OnlyTheRowsAskedForAreDecodedAsInAWholeRun) {
    constexpr std::int32_t Width = 960, Height = 40;
    ImagePair whole = PairOf(RandomSource(Width, Height));
    Colourise(whole);
    const BurstWindow burst = ComputeBurstWindow(Width);
    const ColumnRange decoded = DecodedColumns(Width);
    const struct {
        RowRange rows;
        std::int32_t first, end; // the lines decoded
    } cases[] = {{{0, 5}, 3, 5}, {{10, 20}, 10, 20}, {{17, 18}, 17, 18}, {{30, INT32_MAX}, 30, 37},
                 {{36, 40}, 36, 37}, {{37, 100}, 0, 0}, {{-5, 2}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows.First) + " to " + std::to_string(c.rows.End));
        ImagePair pair = PairOf(RandomSource(Width, Height));
        RecordingObserver observer;
        chromaloom::Colourise({}, pair, observer, RunOptions(GetParam(), 0, ColourStage::Exact, c.rows));
        std::vector<std::string> events = {"started"};
        for (std::int32_t line = c.first; line < c.end; ++line)
            events.push_back("line:" + std::to_string(line) + "/" + std::to_string(Height));
        events.push_back("finished");
        EXPECT_EQ(observer.events, events);
        const SourceImage& source = *pair.SourceBitmap;
        for (std::int32_t y = 0; y < Height; ++y) {
            const bool line = y >= c.first && y < c.end;
            for (std::int32_t x = 0; x < Width; ++x) {
                Bgr expected = Grey(source, x, y);
                // The decoded value comes from the whole run at the same position, so a run
                // starting at row 17 must not depend on row 16 having been decoded before it.
                if (line && x >= decoded.First && x < decoded.End)
                    expected = PixelAt(*whole.ColourBitmap, x, y);
                else if (line && (x == burst.BurstStart || x == burst.BurstMeasureEnd))
                    expected.red = 255;
                ASSERT_EQ(PixelAt(*pair.ColourBitmap, x, y), expected) << "x " << x << ", y " << y;
            }
        }
    }
}

TEST_P(Run, OnlyTheLineAfterTheBurstIsDecodedAndTheBurstWindowIsMarked) {
    // For width 960 the burst is measured over columns 78 to 112 and the window runs on to 147, so
    // picture pixels start at 148.
    EXPECT_EQ(ComputeBurstWindow(960).BurstStart, 78);
    EXPECT_EQ(ComputeBurstWindow(960).BurstMeasureEnd, 113);
    EXPECT_EQ(ComputeBurstWindow(960).BurstEnd, 148);
    constexpr std::uint8_t PaddingSentinel = 0xA5;
    for (const std::int32_t width : {52, 961, 1283, 1920}) {
        SCOPED_TRACE(width);
        const BurstWindow burst = ComputeBurstWindow(width);
        constexpr std::int32_t height = 12;
        SourceImage source = RandomSource(width, height);
        // Both marker columns get 40 in every row, so the expected marker is known and its red of
        // 255 cannot be mistaken for the grey already there.
        for (std::int32_t y = 0; y < height; ++y)
            source.Row(y)[burst.BurstStart] = source.Row(y)[burst.BurstMeasureEnd] = 40;
        ImagePair pair = PairOf(source);
        ColourImage& colour = *pair.ColourBitmap;
        // Fills what lies between the last pixel and the stride, if a row has such bytes, before
        // the run; the last check for each row expects them unchanged.
        for (std::int32_t y = 0; y < height; ++y)
            std::fill(colour.Row(y) + 3 * width, colour.Row(y) + colour.Stride(), PaddingSentinel);
        Colourise(pair);

        for (std::int32_t y = 0; y < height; ++y) {
            const bool decodedLine = y >= 3 && y <= height - 4;
            bool anyColour = false;
            for (std::int32_t x = 0; x < width; ++x) {
                const Bgr pixel = PixelAt(colour, x, y);
                // A decoded pixel can equal its grey by chance in random input, so a line needs
                // just one differing pixel from BurstEnd to width - 9. The last 8 columns fall to
                // the final branch and must stay grey.
                if (decodedLine && x >= burst.BurstEnd && x <= width - 9)
                    anyColour = anyColour || pixel != Grey(source, x, y);
                else if (decodedLine && (x == burst.BurstStart || x == burst.BurstMeasureEnd))
                    EXPECT_EQ(pixel, (Bgr{40, 40, 255})) << "marker at " << x << ", " << y;
                else
                    ASSERT_EQ(pixel, Grey(source, x, y)) << "pixel " << x << ", " << y;
            }
            EXPECT_EQ(anyColour, decodedLine) << "row " << y;
            EXPECT_TRUE(std::all_of(colour.Row(y) + 3 * width, colour.Row(y) + colour.Stride(),
                                    [](std::uint8_t b) { return b == PaddingSentinel; }))
                << "row padding written in row " << y;
        }
    }
}

TEST_P(Run, Brightness0GivesBlackWithRedMarkers) {
    SourceImage source = RandomSource(960, 12);
    ImagePair pair = PairOf(source);
    DecoderSettings settings;
    settings.Brightness = 0;
    Colourise(pair, settings);
    const BurstWindow burst = ComputeBurstWindow(960);
    for (std::int32_t y = 3; y <= 8; ++y) {
        for (std::int32_t x = burst.BurstEnd; x <= 951; ++x)
            ASSERT_EQ(PixelAt(*pair.ColourBitmap, x, y), (Bgr{0, 0, 0})) << x << ", " << y;
        // The markers are not scaled by brightness: red is 255, and blue and green keep the
        // source's grey.
        for (const std::int32_t x : {burst.BurstStart, burst.BurstMeasureEnd}) {
            const int grey = source.Row(y)[x];
            EXPECT_EQ(PixelAt(*pair.ColourBitmap, x, y), (Bgr{grey, grey, 255}));
        }
    }
}

TEST_P(Run, ARepeatedRunGivesTheSameBytesWhateverRanBefore) {
    ImagePair pair = PairOf(testing::MakeColourBars({.Height = 24}));
    Colourise(pair);
    const std::vector<std::uint8_t> first = Pixels(*pair.ColourBitmap);
    // The second run starts from a colour image that already holds a decoded picture, so equal
    // bytes show that the output depends on source and settings and not on what the image held.
    Colourise(pair);
    EXPECT_EQ(Pixels(*pair.ColourBitmap), first);

    DecoderSettings other;
    other.Brightness = 0;
    other.ColourSystem = ColourSystemKind::Ntsc;
    Colourise(pair, other);
    // Without this check the last comparison would prove little: the run with other settings must
    // really have changed the picture before the defaults bring the first bytes back.
    ASSERT_NE(Pixels(*pair.ColourBitmap), first);
    Colourise(pair);
    EXPECT_EQ(Pixels(*pair.ColourBitmap), first);
}

TEST_P(Run, SampleRate0FailsBeforeAnythingIsReportedOrWritten) {
    ImagePair pair = PairOf(RandomSource(960, 20));
    const std::vector<std::uint8_t> before = Pixels(*pair.ColourBitmap);
    DecoderSettings settings;
    settings.SampleRate = 0;
    RecordingObserver observer;
    try {
        chromaloom::Colourise(settings, pair, observer, GetParam());
        // FAIL returns from the test at once, so the checks after the try block are reached only
        // through the catch. An exception of another type is not caught and fails the test.
        FAIL() << "the run did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_TRUE(observer.events.empty());
    EXPECT_EQ(Pixels(*pair.ColourBitmap), before);
}

// Our signal generator and the decoder must agree about the burst phase and the
// PAL switch: every bar comes out in its own colour, on odd and even lines.
TEST_P(Run, ColourBarsComeOutInTheirColours) {
    struct Signal {
        const char* name;
        testing::SignalOptions options;
        DecoderSettings settings;
    };
    // The NTSC entry gives the generator and the decoder the same sample rate and subcarrier; if
    // they differed, the decoder's carrier would drift against the signal and the hues would turn.
    const Signal signals[] = {
        {"PAL", {.Height = 40}, {}},
        {"NTSC",
         {.Width = 906, .Height = 40, .SampleRate = 14161000, .Subcarrier = 3579545, .Pal = false},
         {.SampleRate = 14161000, .SubcarrierFreq = 3579545, .ColourSystem = ColourSystemKind::Ntsc}},
    };
    // Red, green, blue of the 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
    constexpr bool On[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const Signal& signal : signals) {
        SCOPED_TRACE(signal.name);
        ImagePair pair = PairOf(testing::MakeColourBars(signal.options));
        Colourise(pair, signal.settings);
        const std::int32_t width = signal.options.Width;
        for (int bar = 0; bar < 8; ++bar) {
            // Bars run from 12 us to 62 us of the 64 us line, 6.25 us each.
            const std::int32_t middle = static_cast<std::int32_t>((12 + 6.25 * (bar + 0.5)) * width / 64);
            // Rows 10 to 29 of 40 stay well inside the decoded lines, and eleven columns around
            // the middle stay clear of the neighbouring bars: at width 906 a bar is about 88
            // columns wide and bar 0 has its middle at 214.
            for (std::int32_t y = 10; y < 30; ++y) {
                for (std::int32_t x = middle - 5; x <= middle + 5; ++x) {
                    const Bgr p = PixelAt(*pair.ColourBitmap, x, y);
                    const int rgb[3] = {p.red, p.green, p.blue};
                    // A lit channel must exceed 140 and a dark one stay below 60; a value from 60
                    // to 140 fails either way.
                    for (int c = 0; c < 3; ++c)
                        ASSERT_TRUE(On[bar][c] ? rgb[c] > 140 : rgb[c] < 60)
                            << "bar " << bar << " at " << x << ", " << y << ": red " << p.red << " green " << p.green
                            << " blue " << p.blue;
                }
            }
        }
    }
}

// The fast path must write every decoded pixel exactly as the reference does:
// the decoded region starts out different in the two pairs, so a pixel the
// fast path skips shows up.
TEST(FastPath, MatchesTheReferenceByteForByte) {
    struct Case {
        const char* name;
        SourceImage source;
        DecoderSettings settings;
    };
    const Case cases[] = {
        {"random 960x40", RandomSource(960, 40, 7), {}},
        {"random 52x9", RandomSource(52, 9, 8), {}},
        {"random 1283x16 at 20 MHz, saturation 100",
         RandomSource(1283, 16, 9),
         {.SampleRate = 20000000, .Saturation = 100, .Brightness = 100}},
        {"random 1920x12 at 30 MHz", RandomSource(1920, 12, 10), {.SampleRate = 30000000}},
        {"random 906x16 NTSC",
         RandomSource(906, 16, 11),
         {.SampleRate = 14161000, .SubcarrierFreq = 3579545, .ColourSystem = ColourSystemKind::Ntsc, .Saturation = 0}},
        {"PAL bars", testing::MakeColourBars({.Height = 64}), {.Brightness = 50}},
        {"strong PAL bars",
         testing::MakeColourBars({.Height = 16, .BurstAmplitude = 2, .ChromaGain = 3}),
         {.Saturation = 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BurstWindow burst = ComputeBurstWindow(c.source.Width());
        ImagePair reference = PairOf(c.source);
        ImagePair fast = PairOf(c.source);
        // Overwrites columns BurstEnd to width - 9 on each decodable line, in the fast pair alone;
        // for 52x9 these are rows 3 to 5. The marker columns and undecoded areas start out equal
        // in both pairs.
        for (std::int32_t y = 3; y < c.source.Height() - 3; ++y) {
            std::uint8_t* begin = fast.ColourBitmap->Row(y) + 3 * burst.BurstEnd;
            std::fill(begin, fast.ColourBitmap->Row(y) + 3 * (c.source.Width() - 8), 0xEE);
        }
        RecordingObserver referenceEvents, fastEvents;
        chromaloom::Colourise(c.settings, reference, referenceEvents, DecodePath::Reference);
        chromaloom::Colourise(c.settings, fast, fastEvents, DecodePath::Fast);
        EXPECT_TRUE(Pixels(*fast.ColourBitmap) == Pixels(*reference.ColourBitmap));
        EXPECT_EQ(fastEvents.events, referenceEvents.events);
    }
}

// Settings the fast path cannot take are decoded by the reference, to the
// same bytes, and the run's result says so; nothing else counts as falling back.
TEST(FastPath, SettingsOutsideItsRangeFallBackToTheReferenceAndTheResultSaysSo) {
    struct Case {
        const char* name;
        DecoderSettings settings;
        DecodePath path;
        std::int32_t height;
        bool fellBack;
    };
    // A fallback means that the fast path was asked for, a line was there to decode and a setting
    // was out of range. Asking for the reference is therefore no fallback, and neither is
    // brightness 101 on 6 rows.
    const Case cases[] = {
        {"defaults", {}, DecodePath::Fast, 12, false},
        {"saturation 101", {.Saturation = 101}, DecodePath::Fast, 12, true},
        {"brightness -1", {.Brightness = -1}, DecodePath::Fast, 12, true},
        {"saturation 101, the reference asked for", {.Saturation = 101}, DecodePath::Reference, 12, false},
        {"brightness 101, no line to decode", {.Brightness = 101}, DecodePath::Fast, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceImage source = RandomSource(960, c.height, 12);
        ImagePair reference = PairOf(source);
        ImagePair decoded = PairOf(source);
        UnwatchedRun observer;
        chromaloom::Colourise(c.settings, reference, observer, DecodePath::Reference);
        EXPECT_EQ(chromaloom::Colourise(c.settings, decoded, observer, c.path).FellBackToReference, c.fellBack);
        EXPECT_EQ(Pixels(*decoded.ColourBitmap), Pixels(*reference.ColourBitmap));
    }
    ImagePair none;
    UnwatchedRun observer;
    EXPECT_FALSE(chromaloom::Colourise({.Saturation = 101}, none, observer).FellBackToReference) << "no source";
}

// The lambda's text becomes the last part of the test name, so it must be unique for each path and
// use only letters, digits and underscores. The FastPath tests stay outside the suite because they
// choose the path themselves.
INSTANTIATE_TEST_SUITE_P(Paths, Run, ::testing::Values(DecodePath::Reference, DecodePath::Fast),
                         [](const auto& p) { return p.param == DecodePath::Fast ? "Fast" : "Reference"; });

} // namespace
} // namespace chromaloom
