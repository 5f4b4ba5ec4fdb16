#include "import.h"

#include "line_resampler.h"
#include "render_plan.h"
#include "segment_import.h"
#include "segments.h"
#include "video_timing.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace chromaloom {

namespace {

std::string Format(const char* format, double a) {
    char text[200];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

void CheckOptions(const SampleSource& source, const ImportOptions& options) {
    const double rate = source.Rate();
    if (!(rate >= 5e6 && rate <= 1e9))
        throw CaptureError(Format("an input rate of %.0f Hz cannot carry video: it must lie between 5 MHz and 1 GHz; "
                                  "is --input-rate right?",
                                  rate));
    if (options.Rate < 1000000 || options.Rate > 100000000)
        throw CaptureError(Format("an image rate of %.0f Hz is out of range: it must lie between 1 MHz and 100 MHz",
                                  options.Rate));
    if (options.Start < 0)
        throw CaptureError("the number of images to skip cannot be negative");
    if (options.From < 0 || (options.To >= 0 && options.To < options.From))
        throw CaptureError("the range of input positions to import is empty or negative");
    if (const auto stated = source.StatedLevels(); stated && !(stated->Blanking > stated->SyncTip))
        throw CaptureError(Format("the file states blanking at %g", stated->Blanking) +
                           Format(" and sync tip at %g: blanking must lie above the sync tip; check the file's level keys",
                                  stated->SyncTip));
}

// Reads and drops the samples before `position`, for a source that cannot seek.
void ReadUpTo(SampleSource& source, std::int64_t position) {
    std::vector<float> scratch(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < position;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(position - at, std::int64_t(scratch.size())));
        const std::size_t got = source.Read(std::span<float>(scratch.data(), want));
        if (got == 0)
            return;
        at += static_cast<std::int64_t>(got);
    }
}

} // namespace

ImportSummary SummaryOf(const ImportTotals& totals, VideoSystem system, double inputRate,
                        const std::optional<SignalLevels>& stated) {
    ImportSummary summary;
    summary.Totals = totals;
    summary.LinePeriodSamples = totals.Mean(totals.PeriodSum);
    if (summary.LinePeriodSamples > 0)
        summary.ClockOffsetPpm = (summary.LinePeriodSamples / (TimingOf(system).LineSeconds * inputRate) - 1) * 1e6;
    summary.Levels = stated ? *stated : SignalLevels{totals.Mean(totals.SyncTipSum), totals.Mean(totals.BlankingSum)};
    return summary;
}

struct Importer::State {
    SampleSource& Source;
    ImportOptions Options;
    VideoSystem System;
    SegmentGrid Grid;
    LineResampler Resampler;
    std::int32_t Width, Height;
    std::int64_t Segment;
    std::unique_ptr<SegmentImport> Current;
    ImportTotals Totals; // of the segments before the current one
    ImageCount Count;
    std::int64_t Delivered = 0;
    ImagePlan Ready;
    std::vector<std::pair<std::int64_t, std::int64_t>> Begun;

    State(SampleSource& source, const ImportOptions& options)
        : Source(source), Options(options), System(source.StatedSystem().value_or(options.System)),
          Grid(source.Rate()), Resampler(source.Rate(), options.Rate),
          Width(static_cast<std::int32_t>(std::lround(64e-6 * options.Rate))),
          Height(System == VideoSystem::Pal ? 312 : 525), Segment(Grid.Of(options.From)) {
        Count.Skip = options.Start;
        const std::int64_t readFrom = Grid.ReadFrom(Segment);
        if (readFrom > 0 && !source.Seek(readFrom))
            ReadUpTo(source, readFrom);
        Current = Open(Segment, std::nullopt);
        if (options.From == Grid.Begin(Segment))
            Begun.emplace_back(Segment, 0);
    }

    std::unique_ptr<SegmentImport> Open(std::int64_t segment, std::optional<SampleWindow::Carried> carried) const {
        SegmentPlace place;
        place.ReadFrom = Grid.ReadFrom(segment);
        // A row 0 whose 0H lies just before the capture's first sample belongs
        // to the first segment.
        place.Begin = Options.From == 0 && segment == 0 ? std::numeric_limits<std::int64_t>::min()
                                                        : std::max(Options.From, Grid.Begin(segment));
        place.End = Grid.Begin(segment + 1);
        if (Options.To >= 0)
            place.End = std::min(place.End, Options.To);
        place.CaptureStart = segment == 0;
        if (carried)
            return std::make_unique<SegmentImport>(Source, System, Options.Rate, place, std::move(*carried));
        return std::make_unique<SegmentImport>(Source, System, Options.Rate, place);
    }

    // The next segment, reading on from what the current one holds; false
    // when the input or the range has ended.
    bool Advance() {
        const std::int64_t next = Segment + 1;
        if (Current->InputEnded() || (Options.To >= 0 && Grid.Begin(next) >= Options.To)) {
            if (Count.Done == 0 && Options.From == 0 && Options.Start == 0 && Current->InputEnded())
                throw CaptureError(Format("the capture (%.1f ms) ends before its first whole ",
                                          static_cast<double>(Current->SamplesRead()) / Source.Rate() * 1e3) +
                                   (System == VideoSystem::Pal ? "field" : "frame"));
            return false;
        }
        Totals.Add(Current->Totals());
        Current = Open(next, Current->CarryFrom(Grid.ReadFrom(next)));
        Segment = next;
        Begun.emplace_back(Segment, Count.Done);
        return true;
    }
};

Importer::Importer(SampleSource& source, const ImportOptions& options) {
    CheckOptions(source, options);
    state_ = std::make_unique<State>(source, options);
}

Importer::~Importer() = default;

std::int32_t Importer::Width() const { return state_->Width; }
std::int32_t Importer::Height() const { return state_->Height; }
VideoSystem Importer::System() const { return state_->System; }
std::int64_t Importer::ImagesFound() const { return state_->Count.Done; }
std::span<const std::pair<std::int64_t, std::int64_t>> Importer::SegmentsBegun() const { return state_->Begun; }
std::int64_t Importer::SamplesRead() const { return state_->Current->SamplesRead(); }
std::span<const double> Importer::RowStarts() const { return state_->Current->RowStarts(); }

ImportSummary Importer::Summary() const {
    const State& s = *state_;
    ImportTotals totals = s.Totals;
    totals.Add(s.Current->Totals());
    return SummaryOf(totals, s.System, s.Source.Rate(), s.Source.StatedLevels());
}

bool Importer::Next(SourceImage& image, ImageRecord& record) {
    if (!Next(state_->Ready, record))
        return false;
    Render(state_->Ready, image, record);
    return true;
}

void Importer::Render(const ImagePlan& plan, SourceImage& image, ImageRecord& record) const {
    RenderPlan(state_->Resampler, state_->Width, state_->Height, plan, image, record);
}

bool Importer::Next(ImagePlan& plan, ImageRecord& record) {
    State& s = *state_;
    if (s.Options.Count >= 0 && s.Delivered >= s.Options.Count)
        return false;
    do {
        if (s.Current->Next(plan, record, s.Count)) {
            ++s.Delivered;
            return true;
        }
    } while (s.Advance());
    return false;
}

} // namespace chromaloom
