#include "pipeline.h"

#include "grey_copy.h"
#include "usable_cores.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace chromaloom {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the calling thread: on a machine shared with other work
// it says what a step costs, where the time on the clock also counts waiting.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The decoder leaves the rows and columns it does not decode as they were,
// where the colour image shows a grey copy of the signal. Only the part the
// writer reads is made: the decoder writes the lines of its rows from 3 to
// height - 4, and the grey copy the rest of it.
void GreyCopy(const SourceImage& source, ImagePair& pair, const ImageWindow& window) {
    const std::int32_t width = source.Width(), height = source.Height();
    if (!pair.ColourBitmap || pair.ColourBitmap->Width() != width || pair.ColourBitmap->Height() != height)
        pair.ColourBitmap = std::make_unique<ColourImage>(width, height, Unfilled{});
    const std::int32_t firstRow = std::clamp(window.FirstRow, 0, height);
    const std::int32_t endRow = std::clamp(window.EndRow, firstRow, height);
    const std::int32_t first = std::clamp(window.FirstColumn, 0, width);
    const std::int32_t end = std::clamp(window.EndColumn, first, width);
    const ColumnRange decoded = DecodedColumns(width);
    const auto copy = [&](std::int32_t y, std::int32_t from, std::int32_t to) {
        if (from < to)
            GreyCopyRow(source.Row(y) + from, pair.ColourBitmap->Row(y) + 3 * std::size_t(from), to - from);
    };
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        if (height > 6 && y >= 3 && y < height - 3) {
            copy(y, first, std::min(end, decoded.First));
            copy(y, std::max(first, decoded.End), end);
        } else {
            copy(y, first, end);
        }
    }
}

// One image on its way through: read into, decoded, prepared, written, and
// then used again for a later image.
struct Slot {
    ImagePlan Plan;
    ImagePair Pair;
    ImageRecord Record;
    PreparedImage Prepared;
    std::int64_t Sequence = 0;
    bool LeadIn = false;
};

class Run {
public:
    Run(ImageSource& source, VideoWriter& writer, const PipelineOptions& options, const std::atomic<bool>& stop)
        : source_(source), writer_(writer), options_(options), stop_(stop), window_(writer.Reads()) {
        workers_ = options.Workers ? options.Workers : UsableCores();
        const unsigned slots = options.ImagesInFlight ? options.ImagesInFlight : 2 * workers_ + 2;
        before_ = ImagesBefore(options.Separating, options.Settings.ColourSystem);
        slots_.resize(slots);
        for (Slot& slot : slots_) {
            slot.Pair.SourceBitmap = std::make_unique<SourceImage>();
            free_.push_back(&slot);
        }
    }

    PipelineResult Go(PipelineObserver& observer) {
        const Clock::time_point start = Clock::now();
        {
            std::vector<std::jthread> threads;
            threads.emplace_back([this] { Guarded([this] { Read(); }); });
            for (unsigned i = 0; i < workers_; ++i)
                threads.emplace_back([this] { Guarded([this] { Decode(); }); });
            Guarded([&] { WriteInOrder(observer, start); });
            // Done or failed, every thread may go now.
            const std::lock_guard lock(mutex_);
            failed_ = true;
            WakeAll();
        }
        if (error_)
            std::rethrow_exception(error_);
        writer_.Finish();
        result_.Stopped = stopped_;
        return result_;
    }

private:
    // Called with the lock held.
    void WakeAll() {
        slotFreed_.notify_all();
        workReady_.notify_all();
        imageDone_.notify_all();
        imageKept_.notify_all();
    }

    template <class Step>
    void Guarded(Step step) {
        try {
            step();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
            failed_ = true;
            WakeAll();
        }
    }

    void Read() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                slotFreed_.wait(lock, [&] { return failed_ || !free_.empty(); });
                if (failed_)
                    return;
                if (stop_) {
                    stopped_ = true;
                    break;
                }
                slot = free_.front();
                free_.pop_front();
            }
            const double begin = ThreadSeconds();
            const bool more = source_.Next(slot->Plan, slot->Record);
            const double seconds = ThreadSeconds() - begin;
            const double fraction = source_.FractionRead();
            const std::lock_guard lock(mutex_);
            result_.Seconds.Import += seconds;
            fractionRead_ = fraction;
            if (!more) {
                free_.push_back(slot);
                break;
            }
            slot->Sequence = read_++;
            slot->LeadIn = options_.LeadIn && options_.LeadIn(slot->Record);
            work_.push_back(slot);
            workReady_.notify_one();
        }
        const std::lock_guard lock(mutex_);
        readEnded_ = true;
        workReady_.notify_all();
        imageDone_.notify_one();
    }

    void Decode() {
        UnwatchedRun unwatched;
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return failed_ || !work_.empty() || readEnded_; });
                if (failed_ || work_.empty())
                    return;
                slot = work_.front();
                work_.pop_front();
            }
            const double begin = ThreadSeconds();
            source_.Render(slot->Plan, *slot->Pair.SourceBitmap, slot->Record);
            const double rendered = ThreadSeconds();
            const std::vector<std::shared_ptr<const SourceImage>> before = Earlier(*slot);
            if (!slot->LeadIn) {
                GreyCopy(*slot->Pair.SourceBitmap, slot->Pair, window_);
                RunOptions run(options_.Path, 1, options_.Colour, RowRange{window_.FirstRow, window_.EndRow});
                std::vector<const SourceImage*> images;
                for (const auto& image : before)
                    images.push_back(image.get());
                run.Separating = options_.Separating;
                run.Before = images;
                Colourise(options_.Settings, slot->Pair, unwatched, run);
            }
            const double decoded = ThreadSeconds();
            if (!slot->LeadIn)
                writer_.Prepare(*slot->Pair.ColourBitmap, slot->Record, slot->Prepared);
            const double decodeSeconds = decoded - rendered;
            const double convertSeconds = ThreadSeconds() - decoded;
            const std::lock_guard lock(mutex_);
            result_.Seconds.Resample += rendered - begin;
            result_.Seconds.Decode += decodeSeconds;
            result_.Seconds.Convert += convertSeconds;
            done_.emplace(slot->Sequence, slot);
            imageDone_.notify_one();
        }
    }

    // Keeps a copy of the slot's image for the images after it, and waits for
    // the copies of those before it that a comb reads: [k - 1] is the image
    // k back, null before the first. Images are taken in order and each is
    // kept as soon as it is made, so the wait always ends. For a capture's
    // images, the image k back is the one that starts k image periods before,
    // and never one filled in for lost picture: across a gap the images before
    // are those of the time before, whichever of them a run or a part that
    // starts in the gap holds, and a comb reads only what the signal carried.
    std::vector<std::shared_ptr<const SourceImage>> Earlier(const Slot& slot) {
        if (before_ == 0)
            return {};
        auto copy = std::make_shared<const SourceImage>(*slot.Pair.SourceBitmap);
        std::unique_lock lock(mutex_);
        kept_.emplace(slot.Sequence, KeptImage{std::move(copy), slot.Record.FirstSample, slot.Record.Filled});
        imageKept_.notify_all();
        const std::int64_t first = std::max<std::int64_t>(0, slot.Sequence - before_);
        imageKept_.wait(lock, [&] {
            if (failed_)
                return true;
            for (std::int64_t i = first; i < slot.Sequence; ++i)
                if (!kept_.contains(i))
                    return false;
            return true;
        });
        std::vector<std::shared_ptr<const SourceImage>> before(static_cast<std::size_t>(before_));
        for (std::int64_t j = 1; j <= before_ && slot.Sequence - j >= 0; ++j) {
            const auto found = kept_.find(slot.Sequence - j);
            if (found == kept_.end())
                continue;
            const KeptImage& kept = found->second;
            if (options_.ImageSamples <= 0) {
                before[std::size_t(j - 1)] = kept.Image;
                continue;
            }
            // Lost images only shorten the sequence: the image k periods back
            // lies no further back in it than k.
            const double periods = (slot.Record.FirstSample - kept.FirstSample) / options_.ImageSamples;
            const auto k = static_cast<std::int64_t>(std::lround(periods));
            if (!kept.Filled && !slot.Record.Filled && k >= 1 && k <= before_ &&
                std::abs(periods - double(k)) < 0.5)
                before[std::size_t(k - 1)] = kept.Image;
        }
        // No image still to be decoded reads one further back than this.
        const std::int64_t oldest = read_ - std::int64_t(slots_.size()) - before_;
        while (!kept_.empty() && kept_.begin()->first < oldest)
            kept_.erase(kept_.begin());
        return before;
    }

    void WriteInOrder(PipelineObserver& observer, Clock::time_point start) {
        std::int64_t written = 0;
        for (std::int64_t next = 0;; ++next) {
            Slot* slot = nullptr;
            PipelineProgress progress;
            {
                std::unique_lock lock(mutex_);
                imageDone_.wait(lock, [&] { return failed_ || done_.contains(next) || (readEnded_ && next == read_); });
                if (failed_ || !done_.contains(next))
                    return;
                slot = done_.at(next);
                done_.erase(next);
                if (slot->LeadIn) {
                    free_.push_back(slot);
                    slotFreed_.notify_one();
                    continue;
                }
            }
            const double begin = ThreadSeconds();
            writer_.Write(slot->Prepared, slot->Record);
            const double seconds = ThreadSeconds() - begin;
            {
                const std::lock_guard lock(mutex_);
                result_.Seconds.Write += seconds;
                result_.Images = ++written;
                free_.push_back(slot);
                progress.FractionRead = fractionRead_;
                slotFreed_.notify_one();
            }
            progress.ImagesWritten = written;
            progress.VideoSeconds = double(written) * options_.ImageSeconds;
            progress.ElapsedSeconds = SecondsSince(start);
            observer.ImagesWritten(progress);
        }
    }

    ImageSource& source_;
    VideoWriter& writer_;
    const PipelineOptions& options_;
    const std::atomic<bool>& stop_;
    const ImageWindow window_;
    unsigned workers_ = 1;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    // One condition for each kind of thread, so that a change wakes only the
    // thread that waits for it: the reader for a free slot, a decoding thread
    // for an image read, the writer for an image decoded.
    std::condition_variable slotFreed_, workReady_, imageDone_;
    // Copies of the images a comb reads, by sequence, and the condition a
    // decoding thread waits on for them.
    std::int64_t before_ = 0;
    struct KeptImage {
        std::shared_ptr<const SourceImage> Image;
        double FirstSample = 0;
        bool Filled = false;
    };
    std::map<std::int64_t, KeptImage> kept_;
    std::condition_variable imageKept_;
    std::deque<Slot*> free_;
    std::deque<Slot*> work_;
    std::map<std::int64_t, Slot*> done_;
    std::int64_t read_ = 0;
    bool readEnded_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    double fractionRead_ = -1;
    std::exception_ptr error_;
    PipelineResult result_;
};

} // namespace

PipelineResult RunPipeline(ImageSource& source, VideoWriter& writer, const PipelineOptions& options,
                           PipelineObserver& observer, const std::atomic<bool>& stop) {
    Run run(source, writer, options, stop);
    return run.Go(observer);
}

} // namespace chromaloom
