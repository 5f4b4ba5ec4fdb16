#include "image_assembler.h"

#include "segment_import.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chromaloom {

namespace {

// How far before the capture's first sample a row's 0H may lie: a capture
// that starts inside a line's sync (at a broad pulse, say) still gives that row.
constexpr double LeadSeconds = 1.0e-6;

// Where a frame line goes in the image, or -1 for PAL's line 313, which
// belongs to neither field's rows.
std::int32_t RowOf(VideoSystem system, int frameLine) {
    if (system == VideoSystem::Pal)
        return frameLine <= 312 ? frameLine - 1 : frameLine == 313 ? -1 : frameLine - 314;
    return frameLine <= 263 ? 2 * (frameLine - 1) : 2 * (frameLine - 264) + 1;
}

} // namespace

ImageAssembler::ImageAssembler(VideoSystem system, double inputRate, std::int32_t imageRate,
                               const LineResampler& resampler)
    : system_(system), timing_(TimingOf(system)), inputRate_(inputRate), imageRate_(imageRate),
      width_(static_cast<std::int32_t>(std::lround(64e-6 * imageRate))),
      height_(system == VideoSystem::Pal ? 312 : 525), resampler_(resampler),
      buildingStarts_(static_cast<std::size_t>(height_)) {}

double ImageAssembler::Step(const TimedLine& line) const {
    return line.Period / (timing_.LineSeconds * imageRate_);
}

// A row needs its samples and the interpolator's reach on either side; at
// the capture's two ends (nothing before, or nothing more to come) the reach
// may run past them, and at its start the row's 0H may lie up to
// LeadSeconds before the first sample.
bool ImageAssembler::RowInWindow(const TimedLine& line, const SampleWindow& window) const {
    const double lead = window.Start() == 0 ? LeadSeconds * inputRate_ : -resampler_.Reach();
    const double tail = window.Ended() ? 0 : resampler_.Reach();
    const double last = line.Start + Step(line) * (width_ - 1) + tail;
    return line.Start >= static_cast<double>(window.Start()) - lead && last < static_cast<double>(window.End());
}

// Plans the row over the samples its interpolation reaches, read in place
// from the window. Where the row reaches past an end of the capture, they are
// copied into the plan instead and those beyond it taken as the nearest one's
// value (at the start that is the sync tip the capture began in), so that the
// interpolator's reach is filled. Positions are reckoned from the row's own
// first sample, so the row comes out the same whatever the window held.
void ImageAssembler::PlanRow(const TimedLine& line, std::int32_t row, const SampleWindow& window) {
    const double first = line.Start - resampler_.Reach();
    const double last = line.Start + Step(line) * (width_ - 1) + resampler_.Reach();
    const std::int64_t from = static_cast<std::int64_t>(std::floor(first)) - 1;
    const std::int64_t to = static_cast<std::int64_t>(std::ceil(last)) + 2;
    const std::int64_t start = window.Start(), held = window.End();
    std::size_t at = PlannedRow::InHeld;
    if (from >= start && to <= held) {
        oldestHeld_ = std::min(oldestHeld_, from);
    } else {
        const std::span<const float> samples = window.Samples();
        const std::int64_t copyFrom = std::clamp(from, start, held), copyTo = std::clamp(to, start, held);
        std::vector<float>& plan = building_.Samples;
        at = plan.size();
        plan.insert(plan.end(), static_cast<std::size_t>(copyFrom - from), samples.front());
        plan.insert(plan.end(), samples.begin() + (copyFrom - start), samples.begin() + (copyTo - start));
        plan.insert(plan.end(), static_cast<std::size_t>(to - copyTo), samples.back());
    }
    building_.Rows.push_back({row, line.Start, Step(line), from, to, at, LevelMap(line.Levels, timing_)});
    buildingStarts_[static_cast<std::size_t>(row)] = line.Start;
}

std::int64_t ImageAssembler::OldestNeeded() const {
    return inImage_ && rendering_ ? oldestHeld_ : std::numeric_limits<std::int64_t>::max();
}

ImageAssembler::Taken ImageAssembler::Take(const NumberedLine& numbered, const SampleWindow& window,
                                           const SegmentPlace& place, ImageCount& count) {
    const int frameLine = numbered.FrameLine;
    const bool pal = system_ == VideoSystem::Pal;
    if (frameLine == 0 || (inImage_ && frameLine != nextFrameLine_)) {
        inImage_ = false; // lines lost or renumbered: this image cannot be whole
        if (frameLine == 0)
            return Taken::Line;
    }
    if (!inImage_) {
        if (frameLine != 1 && !(pal && frameLine == 314))
            return Taken::Line;
        const double start = numbered.Line.Start;
        if (place.End >= 0 && start >= static_cast<double>(place.End))
            return Taken::NextSegment;
        inImage_ = true;
        owned_ = start >= static_cast<double>(place.Begin);
        building_.Rows.clear();
        building_.Samples.clear();
        building_.Filled = false;
        oldestHeld_ = std::numeric_limits<std::int64_t>::max();
        imageTotals_ = {};
        record_ = ImageRecord{};
        record_.Parity = frameLine == 1 ? 1 : 2;
        record_.FirstSample = start;
        // Planned unless the images to skip reach past the ones filled before it.
        rendering_ = owned_ && count.Skip <= count.Keeper.FillsBefore({start, record_.Parity});
    }
    window_ = &window;
    if (!RowInWindow(numbered.Line, window)) {
        inImage_ = false; // the capture ends inside this row
        return Taken::Line;
    }
    imageTotals_.AddLine(numbered.Line.Period, numbered.Line.Levels);
    record_.LinesFlywheeled += numbered.Line.Flywheeled;
    if (rendering_)
        PlanRow(numbered.Line, RowOf(system_, frameLine), window);
    nextFrameLine_ = frameLine % timing_.FrameLines + 1;
    const bool last = pal ? (frameLine == 312 || frameLine == 625) : frameLine == 525;
    if (!last)
        return Taken::Line;
    inImage_ = false;
    if (!owned_)
        return Taken::Line;
    totals_.Add(imageTotals_);
    const ImageSlot slot{record_.FirstSample, record_.Parity};
    const std::int64_t fills = count.Keeper.FillsBefore(slot);
    const bool firstOfStretch = !count.Stretch.First;
    count.Stretch.Images += (firstOfStretch ? 0 : fills) + 1;
    if (firstOfStretch)
        count.Stretch.First = slot;
    count.Stretch.Last = slot;
    const std::int64_t fillsSkipped = std::min(count.Skip, fills);
    count.Fills = PendingFills(count.Keeper, slot, false, fillsSkipped, fills, count.Done);
    count.Skip -= fillsSkipped;
    count.Done += fills;
    count.Keeper.Found(slot);
    record_.Index = count.Done++;
    if (!rendering_) {
        count.Fills.From = fills;
        --count.Skip;
        return Taken::Line;
    }
    return Taken::Image;
}

void ImageAssembler::Give(ImagePlan& plan, ImageRecord& record) {
    std::swap(plan, building_);
    plan.Held = window_->Samples();
    plan.HeldFrom = window_->Start();
    std::swap(rowStarts_, buildingStarts_);
    buildingStarts_.resize(static_cast<std::size_t>(height_));
    record = record_;
}

} // namespace chromaloom
