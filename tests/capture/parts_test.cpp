// A capture imported in ranges of input positions, cut anywhere (inside a
// field, inside a vertical interval, inside a stretch without signal, on a
// segment's edge), gives exactly the images of one import from the start:
// the same bytes, the same records, each image once.
#include "capture_files.h"
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"
#include "raw_reader.h"
#include "segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

using testing::CaptureSignalOptions;

struct Imported {
    std::vector<std::vector<std::uint8_t>> Images;
    std::vector<ImageRecord> Records;
    ImportTotals Totals;
};

constexpr double Rate = 5e6;
constexpr double GapFrom = 1.45, GapTo = 1.6; // seconds of silence

CaptureSignalOptions Signal(bool pal) {
    CaptureSignalOptions o;
    o.Pal = pal;
    o.Rate = Rate;
    o.Seconds = 2.3;
    o.FirstLine = pal ? 300 : 200;
    o.ClockOffsetPpm = 40;
    o.WobbleSeconds = 200e-9;
    o.SnrDb = 40;
    return o;
}

// Where the silence begins: at the 0H of the first frame line after GapFrom,
// so the image before it ends where the signal does.
std::int64_t GapStart(bool pal) {
    const CaptureSignalOptions o = Signal(pal);
    std::int64_t line = static_cast<std::int64_t>(GapFrom / testing::LineSeconds(pal));
    while (testing::FrameLine(o, line) != 1)
        ++line;
    return std::llround(testing::LineStartPosition(o, line));
}

// Silence across the first segments' edge too, at the bottom of the card's
// range (below the sync tip, as an 8-bit card's code 0 is): the second
// segment is read from inside it.
constexpr double EdgeGapFrom = 0.9, EdgeGapTo = 1.15;

std::vector<float> Capture(bool pal) {
    std::vector<float> samples = testing::MakeCapture(Signal(pal));
    std::fill(samples.begin() + GapStart(pal), samples.begin() + std::lround(GapTo * Rate), 0.0f);
    std::fill(samples.begin() + std::lround(EdgeGapFrom * Rate), samples.begin() + std::lround(EdgeGapTo * Rate), -0.45f);
    return samples;
}

Imported Import(SampleSource& source, bool pal, std::int64_t from, std::int64_t to) {
    ImportOptions options;
    options.System = pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    options.Rate = 6000000;
    options.From = from;
    options.To = to;
    Importer importer(source, options);
    Imported result;
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record)) {
        result.Images.emplace_back(image.Row(0), image.Row(0) + std::size_t(image.Width()) * std::size_t(image.Height()));
        result.Records.push_back(record);
    }
    result.Totals = importer.Summary().Totals;
    return result;
}

void ExpectSameRecords(const ImageRecord& a, const ImageRecord& b, std::size_t image) {
    EXPECT_EQ(a.Parity, b.Parity) << "image " << image;
    EXPECT_EQ(a.FirstSample, b.FirstSample) << "image " << image;
    EXPECT_EQ(a.LinesFlywheeled, b.LinesFlywheeled) << "image " << image;
    EXPECT_EQ(a.ClippedSamples, b.ClippedSamples) << "image " << image;
    EXPECT_EQ(a.Filled, b.Filled) << "image " << image;
}

class Parts : public ::testing::TestWithParam<bool> {};

TEST_P(Parts, JoinToOneRunByteForByte) {
    const bool pal = GetParam();
    const std::vector<float> samples = Capture(pal);
    const auto length = static_cast<std::int64_t>(samples.size());
    MemorySource whole(samples, Rate);
    const Imported one = Import(whole, pal, 0, -1);
    // Every image outside the silences is there, but for one or two at each
    // of their ends; the second segment, read from inside the first silence,
    // finds the picture when it comes back.
    const double imageSeconds = pal ? 0.02 : 1001.0 / 30000;
    ASSERT_GT(double(one.Records.size()), (2.3 - (GapTo - GapFrom) - (EdgeGapTo - EdgeGapFrom)) / imageSeconds - 6);
    const auto afterEdgeGap = std::count_if(one.Records.begin(), one.Records.end(), [](const ImageRecord& record) {
        return record.FirstSample > EdgeGapTo * Rate && record.FirstSample < 1.4 * Rate;
    });
    EXPECT_GE(double(afterEdgeGap), 0.25 / imageSeconds - 4);

    const SegmentGrid grid(Rate);
    const double lineSamples = (pal ? 64e-6 : 63.5555e-6) * Rate;
    const std::int64_t inField = std::llround(one.Records[30].FirstSample + 100.3 * lineSamples);
    const std::int64_t inInterval = std::llround(one.Records[20].FirstSample + 2.5 * lineSamples);
    const std::int64_t inGap = std::llround(1.5 * Rate);
    // Just after the 0H of the last image before the gap: the part must
    // finish that image although no signal follows it.
    std::int64_t beforeGap = 0;
    for (const ImageRecord& record : one.Records)
        if (record.FirstSample < double(GapStart(pal)))
            beforeGap = static_cast<std::int64_t>(record.FirstSample) + 1;
    const std::vector<std::vector<std::int64_t>> cuts = {
        {length / 2},
        {length / 3, 2 * length / 3},
        {length / 7, 2 * length / 7, 3 * length / 7, 4 * length / 7, 5 * length / 7, 6 * length / 7},
        {inInterval, grid.Begin(1), inField, beforeGap, inGap},
    };
    for (const std::vector<std::int64_t>& at : cuts) {
        std::vector<std::int64_t> edges = {0};
        edges.insert(edges.end(), at.begin(), at.end());
        std::sort(edges.begin(), edges.end());
        edges.push_back(length);
        Imported joined;
        for (std::size_t part = 0; part + 1 < edges.size(); ++part) {
            MemorySource source(samples, Rate);
            const bool last = part + 2 == edges.size();
            Imported piece = Import(source, pal, edges[part], last ? -1 : edges[part + 1]);
            for (std::size_t i = 0; i < piece.Records.size(); ++i)
                EXPECT_EQ(piece.Records[i].Index, std::int64_t(i)) << "a part numbers its images from 0";
            joined.Images.insert(joined.Images.end(), piece.Images.begin(), piece.Images.end());
            joined.Records.insert(joined.Records.end(), piece.Records.begin(), piece.Records.end());
            joined.Totals.Add(piece.Totals);
        }
        SCOPED_TRACE(std::to_string(at.size() + 1) + " parts");
        ASSERT_EQ(joined.Records.size(), one.Records.size());
        for (std::size_t i = 0; i < one.Records.size(); ++i) {
            ExpectSameRecords(joined.Records[i], one.Records[i], i);
            EXPECT_TRUE(joined.Images[i] == one.Images[i]) << "image " << i << " differs";
        }
        EXPECT_EQ(joined.Totals.Lines, one.Totals.Lines);
        EXPECT_TRUE(joined.Totals.PeriodSum == one.Totals.PeriodSum);
        EXPECT_TRUE(joined.Totals.BlankingSum == one.Totals.BlankingSum);
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, Parts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& system) { return system.param ? "Pal" : "Ntsc"; });

// A file seeks to a part's run-in rather than reading its way there, and
// reads back to the last picture before it; the images are the same: a
// picture alone, or the first after a gap with the images filled before it.
TEST(Seek, FromAFileAsFromTheStart) {
    const std::vector<float> samples = Capture(true);
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "seek_test.f32";
    testing::WriteCapture(path, testing::CaptureKind::F32, samples, Rate);
    MemorySource whole(samples, Rate);
    const Imported one = Import(whole, true, 0, -1);
    for (const std::size_t wanted : {std::size_t{30}, static_cast<std::size_t>(std::llround(GapTo / 0.02))}) {
        ASSERT_LT(wanted, one.Records.size());
        std::size_t picture = wanted;
        while (one.Records[picture].Filled)
            ++picture;
        std::size_t first = picture;
        while (first > 0 && one.Records[first - 1].Filled)
            --first;
        const auto from = static_cast<std::int64_t>(std::floor(one.Records[picture].FirstSample));
        RawReader file(path.string(), RawEncoding::F32, Rate);
        const Imported sought = Import(file, true, from, from + 1);
        ASSERT_EQ(sought.Records.size(), picture - first + 1) << "image " << wanted;
        for (std::size_t i = 0; i < sought.Records.size(); ++i) {
            ExpectSameRecords(sought.Records[i], one.Records[first + i], first + i);
            EXPECT_TRUE(sought.Images[i] == one.Images[first + i]) << "image " << first + i;
        }
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace chromaloom
