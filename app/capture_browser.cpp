#include "capture_browser.h"

#include "capture_dialog.h"

#include "capture_run.h"
#include "segment_counts.h"
#include "segments.h"
#include "window_thread.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

// From the capture's length, where the file tells it: what the slider first
// spans, until the import reaches the end and knows.
std::int64_t EstimatedImages(const chromaloom::SampleSource& source, chromaloom::VideoSystem system) {
    const std::optional<std::int64_t> length = source.Length();
    if (!length || source.Rate() <= 0)
        return 0;
    const double imageSeconds = chromaloom::ImageSecondsOf(source.StatedSystem().value_or(system));
    return static_cast<std::int64_t>(std::floor(static_cast<double>(*length) / source.Rate() / imageSeconds));
}

} // namespace

CaptureBrowser::CaptureBrowser(std::string path, chromaloom::CaptureOptions capture, chromaloom::ImportOptions import,
                               std::int64_t keptEachSide)
    : path_(std::move(path)), capture_(std::move(capture)), import_(import), keptEachSide_(keptEachSide) {
    worker_ = std::thread([this] { Work(); });
}

CaptureBrowser::~CaptureBrowser() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    KeepCounts();
}

void CaptureBrowser::Request(std::int64_t index) {
    {
        const std::lock_guard lock(mutex_);
        wanted_ = index;
        delivered_ = false;
    }
    wake_.notify_all();
}

std::shared_ptr<const CaptureBrowser::Image> CaptureBrowser::Kept(std::int64_t index) const {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(index);
    return found == kept_.end() ? nullptr : found->second;
}

// Opens the capture again and places the importer at image `start`: at the
// latest segment known to begin at or before it, then counting on.
void CaptureBrowser::Restart(std::int64_t start) {
    if (importer_)
        LearnSegments();
    importer_.reset();
    source_ = chromaloom::OpenCapture(path_, capture_);
    std::int64_t segment = 0, first = 0;
    for (const auto& [known, index] : segmentFirst_)
        if (index <= start)
            std::tie(segment, first) = std::pair{known, index};
    chromaloom::ImportOptions options = import_;
    options.From = chromaloom::SegmentGrid(source_->Rate()).Begin(segment);
    options.Start = start - first;
    importer_ = std::make_unique<chromaloom::Importer>(*source_, options);
    next_ = start;
    importerFirst_ = first;
    ended_ = false;
}

// Notes where the segments the importer has begun start in the numbering,
// and what those it has done hold.
void CaptureBrowser::LearnSegments() {
    for (const auto& [segment, before] : importer_->SegmentsBegun())
        segmentFirst_[segment] = importerFirst_ + before;
    for (const auto& [segment, own] : importer_->SegmentsDone())
        segmentsDone_.emplace(segment, own);
}

// Keeps the images near the one wanted and the last few imported (those
// the user reaches by going to the end); drops the rest.
void CaptureBrowser::Keep(std::int64_t index, std::shared_ptr<const Image> image) {
    const std::lock_guard lock(mutex_);
    kept_[index] = std::move(image);
    const auto near = [&](std::int64_t i) {
        return (i >= wanted_ - keptEachSide_ && i <= wanted_ + keptEachSide_) || i > index - keptEachSide_;
    };
    std::erase_if(kept_, [&](const auto& entry) { return !near(entry.first); });
}

// The images' numbers where each segment begins, from what an earlier run
// kept of each segment and the images filled between them; all of them:
// the whole count, with the images filled after the last picture.
void CaptureBrowser::TakeKeptCounts() {
    const std::optional<std::int64_t> length = source_->Length();
    if (!length)
        return;
    const chromaloom::ImportOptions settled = Settled();
    const chromaloom::SegmentGrid grid(source_->Rate());
    const chromaloom::SegmentCounts kept(path_, capture_, settled);
    chromaloom::TimeKeeper keeper(settled.System, source_->Rate());
    keeper.StartAtCapture();
    const std::int64_t segments = *length > 0 ? grid.Of(*length - 1) + 1 : 0;
    std::int64_t first = 0;
    for (std::int64_t segment = 0; segment < segments; ++segment) {
        segmentFirst_.emplace(segment, first);
        const std::optional<chromaloom::StretchImages> own = kept.Of(segment);
        if (!own)
            return;
        first += (own->First ? keeper.FillsBefore(*own->First) : 0) + own->Images;
        if (own->Last)
            keeper.Found(*own->Last);
    }
    complete_ = true;
    counted_ = first + keeper.FillsAfter(*length);
}

// What the segments imported whole hold, for the next time.
void CaptureBrowser::KeepCounts() const {
    if (!source_)
        return;
    chromaloom::SegmentCounts kept(path_, capture_, Settled());
    for (const auto& [segment, own] : segmentsDone_)
        kept.Set(segment, own);
    kept.Save();
}

// The import's options with the capture's own system where it states one.
chromaloom::ImportOptions CaptureBrowser::Settled() const {
    chromaloom::ImportOptions options = import_;
    options.System = source_->StatedSystem().value_or(import_.System);
    return options;
}

template <typename Emit>
void CaptureBrowser::Report(Emit emitSignal) {
    PostToWindow(this, [this, emitSignal = std::move(emitSignal)] { emitSignal(*this); });
}

void CaptureBrowser::Work() {
    try {
        Restart(0);
        TakeKeptCounts();
        if (!complete_)
            counted_ = EstimatedImages(*source_, import_.System);
        if (counted_ > 0)
            Report([counted = counted_, complete = complete_](CaptureBrowser& browser) {
                emit browser.Counted(counted, complete);
            });
        for (;;) {
            std::int64_t wanted = 0;
            std::shared_ptr<const Image> ready;
            {
                std::unique_lock lock(mutex_);
                // Work remains while the wanted image is unsent, or the import
                // has not yet reached the images kept ahead of it.
                wake_.wait(lock, [&] {
                    return quit_ || !delivered_ || (!ended_ && next_ <= wanted_ + keptEachSide_);
                });
                if (quit_)
                    return;
                wanted = wanted_;
                if (!delivered_) {
                    if (const auto found = kept_.find(wanted); found != kept_.end()) {
                        ready = found->second;
                        delivered_ = true;
                    } else if (ended_ && wanted >= next_) {
                        delivered_ = true; // past the end: the count already told the window
                        continue;
                    }
                }
            }
            if (ready) {
                Report([wanted, ready = std::move(ready)](CaptureBrowser& browser) {
                    emit browser.ImageReady(wanted, ready);
                });
                continue;
            }
            // Behind the importer and no longer kept: import it again. Far
            // ahead: go there counting, without making the images between.
            const std::int64_t from = std::max<std::int64_t>(wanted - keptEachSide_, 0);
            if ((wanted < next_ && !Kept(wanted)) || (from > next_ + keptEachSide_ && !ended_))
                Restart(from);
            auto image = std::make_shared<Image>();
            const bool more = importer_->Next(image->Source, image->Record);
            LearnSegments();
            if (!more) {
                ended_ = true;
                // A run that skipped to the end has counted every image; the
                // count is where a segment after the last would begin.
                next_ = importerFirst_ + importer_->ImagesFound();
                if (const auto length = source_->Length(); length && *length > 0)
                    segmentFirst_[chromaloom::SegmentGrid(source_->Rate()).Of(*length - 1) + 1] = next_;
                if (!complete_) {
                    complete_ = true;
                    counted_ = next_;
                    Report([counted = counted_](CaptureBrowser& browser) { emit browser.Counted(counted, true); });
                }
                continue;
            }
            image->Seconds = image->Record.FirstSample / source_->Rate();
            const std::int64_t index = next_++;
            image->Record.Index = index; // the import numbers from the segment it began at
            if (!complete_ && index >= counted_) {
                counted_ = index + 1;
                Report([counted = counted_](CaptureBrowser& browser) { emit browser.Counted(counted, false); });
            }
            Keep(index, std::move(image));
        }
    } catch (const chromaloom::CaptureError& error) {
        Report([message = WithDialogField(error)](CaptureBrowser& browser) { emit browser.Failed(message); });
    } catch (const std::exception& error) {
        Report([message = QString::fromStdString(error.what())](CaptureBrowser& browser) {
            emit browser.Failed(message);
        });
    }
}
