// The import spread over threads gives the images, records and summary of one
// import over the same range, whatever the number of threads, with images
// skipped and counted as one import skips and counts them.
#include "capture_files.h"
#include "capture_signal.h"
#include "open_capture.h"
#include "parallel_import_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace chromaloom {
namespace {

// What one run gave, in order: Bytes[i] and Records[i] belong to the same image, and Totals are
// read once the images have run out.
struct Images {
    std::vector<std::vector<std::uint8_t>> Bytes;
    std::vector<ImageRecord> Records;
    ImportTotals Totals;
};

// Copies the image in one piece from its first row, which relies on rows lying next to each other
// with one byte a sample. The braces hold two pointers, so they pick the vector's range
// constructor, not a list of values.
std::vector<std::uint8_t> BytesOf(const SourceImage& image) {
    return {image.Row(0), image.Row(0) + std::size_t(image.Width()) * std::size_t(image.Height())};
}

class ParallelImport : public ::testing::Test {
protected:
    // Made once for the whole suite, as 2.4 s at 5 MHz is 12,000,000 samples. The tests only read
    // the file, so they can share it.
    static void SetUpTestSuite() {
        testing::CaptureSignalOptions o;
        o.Rate = 5e6;
        o.Seconds = 2.4;
        o.ClockOffsetPpm = -30;
        o.SnrDb = 40;
        path = std::filesystem::path(::testing::TempDir()) / "parallel_import.f32";
        testing::WriteCapture(path, testing::CaptureKind::F32, testing::MakeCapture(o), o.Rate);
    }
    static void TearDownTestSuite() { std::filesystem::remove(path); }

    // The rate given here has to match the one the capture was made with above.
    static CaptureOptions Reading() { return {"f32", 5e6}; }

    // The reference: a single importer goes through the capture in order, and each call to Next
    // both finds an image and makes it.
    static Images OneImport(const ImportOptions& options) {
        const auto source = OpenCapture(path.string(), Reading());
        Importer importer(*source, options);
        Images images;
        SourceImage image;
        ImageRecord record;
        while (importer.Next(image, record)) {
            images.Bytes.push_back(BytesOf(image));
            images.Records.push_back(record);
        }
        images.Totals = importer.Summary().Totals;
        return images;
    }

    static Images Parallel(const ImportOptions& options, unsigned threads) {
        // The source is given a function that opens the capture, not an open capture, so it can
        // open the file for itself as often as it needs.
        ParallelImportSource source([] { return OpenCapture(path.string(), Reading()); }, options, threads);
        Images images;
        ImagePlan plan;
        ImageRecord record;
        SourceImage image;
        while (source.Next(plan, record)) {
            // Here Next only plans an image and Render makes it. Render is handed the record as
            // well, so the record is stored after that call.
            source.Render(plan, image, record);
            images.Bytes.push_back(BytesOf(image));
            images.Records.push_back(record);
        }
        images.Totals = source.Summary().Totals;
        return images;
    }

    static inline std::filesystem::path path;
};

TEST_F(ParallelImport, GivesWhatOneImportGives) {
    ImportOptions whole;
    whole.Rate = 6000000;
    ImportOptions range = whole;
    range.From = 3000000; // inside the first segment
    range.To = 9000000;   // inside the second
    ImportOptions counted = whole;
    counted.Start = 40;
    counted.Count = 30; // across the segments' edge
    ImportOptions late = whole;
    late.Start = 100; // in the third segment: the first two are counted, not made
    for (const ImportOptions& options : {whole, range, counted, late}) {
        const Images one = OneImport(options);
        // Without this, two empty results would agree and the test would pass having compared
        // nothing.
        ASSERT_FALSE(one.Records.empty());
        for (unsigned threads : {2u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, from " + std::to_string(options.From) + ", skipping " +
                         std::to_string(options.Start));
            const Images many = Parallel(options, threads);
            // Fatal on purpose: the loop below indexes both results by the same i.
            ASSERT_EQ(many.Records.size(), one.Records.size());
            for (std::size_t i = 0; i < one.Records.size(); ++i) {
                EXPECT_EQ(many.Records[i].Index, one.Records[i].Index);
                EXPECT_EQ(many.Records[i].FirstSample, one.Records[i].FirstSample);
                EXPECT_EQ(many.Records[i].ClippedSamples, one.Records[i].ClippedSamples);
                // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two whole
                // images.
                EXPECT_TRUE(many.Bytes[i] == one.Bytes[i]) << "image " << i;
            }
            EXPECT_EQ(many.Totals.Lines, one.Totals.Lines);
            // Exact, with no tolerance: the sum put together from the segments must equal the one
            // from a single pass.
            EXPECT_TRUE(many.Totals.PeriodSum == one.Totals.PeriodSum);
        }
    }
}

// A failure in the capture's first segment (no picture) reaches the caller.
TEST(ParallelImportFailure, NoPictureIsReported) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "silence.f32";
    testing::WriteCapture(path, testing::CaptureKind::F32, std::vector<float>(2000000, 0.0f), 5e6);
    // The lambda holds path by reference, so path must outlive the source. The error is expected
    // from Next as a CaptureError, whichever thread met it.
    ParallelImportSource source([&] { return OpenCapture(path.string(), {"f32", 5e6}); }, ImportOptions{}, 2);
    ImagePlan plan;
    ImageRecord record;
    EXPECT_THROW(source.Next(plan, record), CaptureError);
    std::filesystem::remove(path);
}

} // namespace
} // namespace chromaloom
