// The streaming pipeline: same bytes as decoding image after image, in order,
// with bounded images in flight; failures and stops end it cleanly.
#include "composite_signal.h"
#include "observers.h"
#include "pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace chromaloom;

// Colour bars, each image a little different so that a mix-up shows.
SourceImage ImageNumber(std::int64_t index) {
    // Gains step from 0.5 to 0.95 and repeat every ten images, so image 10 has the same bytes as
    // image 0; RecordingWriter's indices tell such a pair apart.
    chromaloom::testing::SignalOptions options;
    options.Height = 24;
    options.ChromaGain = 0.5 + 0.05 * double(index % 10);
    return chromaloom::testing::MakeColourBars(options);
}

// Next hands out image numbers in turn, and Render draws an image from the number in its record
// alone. Rendering reads no state that Next changes, so images can be rendered out of order or on
// other threads and still come out the same.
class BarsSource : public ImageSource {
public:
    // The default failAt of -1 never equals read_, which counts up from 0, so such a source
    // doesn't fail.
    BarsSource(std::int64_t images, std::int64_t failAt = -1) : images_(images), failAt_(failAt) {}

    bool Next(ImagePlan&, ImageRecord& record) override {
        // Tested before the end of input and before the count moves: with failAt 5, images 0 to 4
        // are handed out and the sixth call throws.
        if (read_ == failAt_)
            throw CaptureError("no picture found after image " + std::to_string(read_));
        if (read_ == images_)
            return false;
        record.Index = read_;
        // Parities alternate 1, 2, 1, 2, with image 0 as field 1.
        record.Parity = 1 + int(read_ % 2);
        ++read_;
        return true;
    }
    void Render(ImagePlan&, SourceImage& image, ImageRecord& record) const override {
        image = ImageNumber(record.Index);
    }
    double FractionRead() const override { return double(read_) / double(images_); }
    std::int64_t Read() const { return read_; }

private:
    std::int64_t images_, failAt_;
    // Atomic because RecordingWriter calls Read() while it writes, when Next may be running on
    // another thread.
    std::atomic<std::int64_t> read_{0};
};

// Keeps every decoded image in the order written, and checks that no more
// images are held at once than the pipeline was allowed.
class RecordingWriter : public VideoWriter {
public:
    explicit RecordingWriter(const BarsSource& source, std::int64_t failAt = -1) : source_(source), failAt_(failAt) {}

    void Prepare(const ColourImage& image, const ImageRecord&, PreparedImage& prepared) const override {
        // Takes the whole bitmap, Stride times Height, the same extent DecodedAlone returns, so
        // the two vectors can be compared directly.
        prepared.File.assign(image.Bits(), image.Bits() + image.Stride() * std::size_t(image.Height()));
    }
    void Write(const PreparedImage& prepared, const ImageRecord& record) override {
        // The limit counts writes already done: with failAt 3 the fourth write throws and three
        // images stay recorded.
        if (std::int64_t(written.size()) == failAt_)
            throw std::runtime_error("Cannot write out.y4m: No space left on device");
        // Measured before this image is added, so the one being written still counts as in flight:
        // 5 read and 2 written give 3.
        maxInFlight = std::max(maxInFlight, source_.Read() - std::int64_t(written.size()));
        indices.push_back(record.Index);
        written.push_back(prepared.File);
    }
    void Finish() override { finished = true; }

    std::vector<std::int64_t> indices;
    std::vector<std::vector<std::uint8_t>> written;
    std::int64_t maxInFlight = 0;
    bool finished = false;

private:
    const BarsSource& source_;
    std::int64_t failAt_;
};

// Keeps each progress report, and can raise the run's stop flag from inside the callback, which
// ties the stop to an exact image count instead of to timing.
struct CountingObserver : PipelineObserver {
    std::vector<PipelineProgress> calls;
    std::atomic<bool>* stopAfter = nullptr;
    std::int64_t stopAt = -1;

    void ImagesWritten(const PipelineProgress& progress) override {
        calls.push_back(progress);
        if (stopAfter && progress.ImagesWritten == stopAt)
            *stopAfter = true;
    }
};

// The expected bytes for one image: a plain Colourise call with default settings and no pipeline
// around it.
std::vector<std::uint8_t> DecodedAlone(std::int64_t index) {
    ImagePair pair;
    pair.SourceBitmap = std::make_unique<SourceImage>(ImageNumber(index));
    pair.ColourBitmap = std::make_unique<ColourImage>(pair.SourceBitmap->Width(), pair.SourceBitmap->Height());
    // The colour bitmap starts as a grey copy of the source, each sample repeated in the three
    // channels of its pixel.
    for (std::int32_t y = 0; y < pair.SourceBitmap->Height(); ++y)
        for (std::int32_t x = 0; x < pair.SourceBitmap->Width(); ++x)
            for (int c = 0; c < 3; ++c)
                pair.ColourBitmap->Row(y)[3 * x + c] = pair.SourceBitmap->Row(y)[x];
    chromaloom::UnwatchedRun silent;
    Colourise(DecoderSettings{}, pair, silent);
    const ColourImage& colour = *pair.ColourBitmap;
    // The braces build the vector from a begin and end pointer, copying the bytes between them.
    return {colour.Bits(), colour.Bits() + colour.Stride() * std::size_t(colour.Height())};
}

TEST(Pipeline, WritesEveryImageInOrderAsDecodedAlone) {
    constexpr std::int64_t Images = 12;
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::int64_t i = 0; i < Images; ++i)
        expected.push_back(DecodedAlone(i));

    struct Shape {
        unsigned workers, inFlight;
    };
    // The shapes cover a single image at a time, as many slots as workers, more slots than
    // workers, and 0, which leaves the number of slots to the pipeline.
    for (const Shape shape : {Shape{1, 1}, Shape{2, 2}, Shape{3, 8}, Shape{2, 0}}) {
        SCOPED_TRACE(::testing::Message() << shape.workers << " workers, " << shape.inFlight << " in flight");
        BarsSource source(Images);
        RecordingWriter writer(source);
        CountingObserver observer;
        PipelineOptions options;
        options.Workers = shape.workers;
        options.ImagesInFlight = shape.inFlight;
        const std::atomic<bool> stop{false};
        const PipelineResult result = RunPipeline(source, writer, options, observer, stop);

        EXPECT_EQ(result.Images, Images);
        EXPECT_FALSE(result.Stopped);
        EXPECT_TRUE(writer.finished);
        EXPECT_EQ(writer.written, expected);
        EXPECT_EQ(writer.indices, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        // For 0 in flight the bound is two images per worker plus two, so 2 workers may hold 6.
        const std::int64_t bound = shape.inFlight ? shape.inFlight : 2 * shape.workers + 2;
        EXPECT_LE(writer.maxInFlight, bound);
        ASSERT_EQ(observer.calls.size(), std::size_t(Images));
        EXPECT_EQ(observer.calls.back().ImagesWritten, Images);
        // 12 images at 50 a second last 0.24 s.
        EXPECT_DOUBLE_EQ(observer.calls.back().VideoSeconds, 0.24);
    }
}

TEST(Pipeline, AnEmptyInputFinishesAnEmptyOutput) {
    BarsSource source(0);
    RecordingWriter writer(source);
    CountingObserver observer;
    const std::atomic<bool> stop{false};
    // Next returns false on the first call, yet Finish must still run so that the output is
    // completed.
    EXPECT_EQ(RunPipeline(source, writer, {}, observer, stop).Images, 0);
    EXPECT_TRUE(writer.finished);
}

TEST(Pipeline, AFailureAnywhereEndsTheRunUnfinished) {
    {
        SCOPED_TRACE("import fails");
        BarsSource source(20, 5);
        RecordingWriter writer(source);
        CountingObserver observer;
        const std::atomic<bool> stop{false};
        EXPECT_THROW(RunPipeline(source, writer, {}, observer, stop), CaptureError);
        EXPECT_FALSE(writer.finished);
        // Images 0 to 4 were handed out before the throw; how many of them reach the writer isn't
        // fixed, so only the upper limit is checked.
        EXPECT_LE(writer.written.size(), 5u);
    }
    {
        SCOPED_TRACE("writing fails");
        BarsSource source(20);
        RecordingWriter writer(source, 3);
        CountingObserver observer;
        const std::atomic<bool> stop{false};
        EXPECT_THROW(RunPipeline(source, writer, {}, observer, stop), std::runtime_error);
        EXPECT_FALSE(writer.finished);
        // Exact, unlike the import case: the writer itself fails on its fourth call, after three
        // images were stored.
        EXPECT_EQ(writer.written.size(), 3u);
    }
}

TEST(Pipeline, AStopWritesWhatWasReadAndFinishes) {
    // Far more images than the run should need, so that it ends by the stop and not by running out
    // of input.
    BarsSource source(1000);
    RecordingWriter writer(source);
    CountingObserver observer;
    std::atomic<bool> stop{false};
    observer.stopAfter = &stop;
    observer.stopAt = 4;
    PipelineOptions options;
    options.Workers = 2;
    options.ImagesInFlight = 4;
    const PipelineResult result = RunPipeline(source, writer, options, observer, stop);
    EXPECT_TRUE(result.Stopped);
    EXPECT_TRUE(writer.finished);
    // Images already read when the stop comes are still decoded and written, so the counts read,
    // written and reported must agree.
    EXPECT_EQ(result.Images, source.Read());
    EXPECT_EQ(std::int64_t(writer.written.size()), source.Read());
    // The stop is raised once 4 images are written, when at most 4 more can be in flight, hence no
    // more than 8 read.
    EXPECT_LE(source.Read(), 4 + 4);
}

} // namespace
