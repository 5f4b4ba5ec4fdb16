/*
 * Hands out a capture's images in time order, working through it segment by segment. Next gives
 * pending blank images first, then a picture held back behind them, then asks the current
 * SegmentImport for another; when that has no more, Advance opens the next segment on samples
 * already held. The ImageCount in State is passed to each SegmentImport in turn, so skipping and
 * numbering run on across segments. LastPictureBefore runs a second Importer on the same source
 * and moves its position, so State seeks to its own start only afterwards.
 */
#include "import.h"

#include "blank_image.h"
#include "line_resampler.h"
#include "open_capture.h"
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

// Takes a single number, so messages with several are joined from pieces; a piece is cut at 199
// characters.
std::string Format(const char* format, double a) {
    char text[200];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

void CheckOptions(const SampleSource& source, const ImportOptions& options) {
    const double rate = source.Rate();
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused too.
    if (!(rate >= MinInputRate && rate <= MaxInputRate))
        throw CaptureError(Format("an input rate of %.0f Hz cannot carry video: it must lie between ", rate) +
                               Format("%g MHz and ", MinInputRate / 1e6) + Format("%g MHz", MaxInputRate / 1e6),
                           CaptureSetting::InputRate);
    if (options.Rate < MinImageRate || options.Rate > MaxImageRate)
        throw CaptureError(Format("an image rate of %.0f Hz is out of range: it must lie between ", options.Rate) +
                           Format("%g MHz and ", MinImageRate / 1e6) + Format("%g MHz", MaxImageRate / 1e6));
    if (options.Start < 0)
        throw CaptureError("the number of images to skip cannot be negative");
    // A negative To means the range has no upper end, so it is compared with From only when set.
    if (options.From < 0 || (options.To >= 0 && options.To < options.From))
        throw CaptureError("the range of input positions to import is empty or negative");
    if (const auto stated = source.StatedLevels(); stated && !(stated->Blanking > stated->SyncTip))
        throw CaptureError(Format("the file states blanking at %g", stated->Blanking) +
                           Format(" and sync tip at %g: blanking must lie above the sync tip; check the file's level keys",
                                  stated->SyncTip));
}

// Reads and drops the samples before `position`, for a source that cannot seek.
void ReadUpTo(SampleSource& source, std::int64_t position) {
    // Positions are counted from 0, so the source must still stand at its start. With full reads,
    // a position of 100000 takes one of 65536 samples and one of 34464.
    std::vector<float> scratch(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < position;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(position - at, std::int64_t(scratch.size())));
        const std::size_t got = source.Read(std::span<float>(scratch.data(), want));
        // The input ended before the position: no error is raised here.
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
    // Positive when lines last longer than nominal: a PAL line of 64 us at 40 MHz is 2560 samples,
    // so a mean of 2560.0256 gives +10 ppm. With no positive mean the offset keeps its default.
    if (summary.LinePeriodSamples > 0)
        summary.ClockOffsetPpm = (summary.LinePeriodSamples / (TimingOf(system).LineSeconds * inputRate) - 1) * 1e6;
    summary.Levels = stated ? *stated : SignalLevels{totals.Mean(totals.SyncTipSum), totals.Mean(totals.BlankingSum)};
    return summary;
}

ImageRecord FilledRecord(const ImageSlot& slot, std::int64_t index) {
    ImageRecord record;
    record.Index = index;
    record.Parity = slot.Parity;
    record.FirstSample = slot.FirstSample;
    record.Filled = true;
    return record;
}

// The caller may pass a plan used for an earlier picture, so its rows and samples are cleared.
// Held can stay as it was, because Render tests Filled before it looks at anything else.
void FillPlan(ImagePlan& plan) {
    plan.Rows.clear();
    plan.Samples.clear();
    plan.Made = SourceImage();
    plan.Filled = true;
}

// Searches backwards, one segment at a time, and stops at the first that holds a picture. The
// source is left wherever the search ended, so the caller must seek before reading on.
std::optional<ImageSlot> LastPictureBefore(SampleSource& source, const ImportOptions& options, std::int64_t position) {
    const SegmentGrid grid(source.Rate());
    for (std::int64_t segment = grid.Of(position); segment >= 0; --segment) {
        ImportOptions back = options;
        back.From = grid.Begin(segment);
        back.To = std::min(position, grid.Begin(segment + 1));
        // Skipping every image means none is planned, only counted. A Start other than 0 also
        // keeps Advance from throwing when the stretch holds no picture.
        back.Start = std::numeric_limits<std::int64_t>::max();
        back.Count = -1;
        // With Whole, the inner Importer's State would call this function again.
        back.Kept = ImportOptions::Time::Inside;
        if (back.To <= back.From)
            continue;
        // Tested before the Importer is built, since its constructor answers a failed seek by
        // reading forward as if from the capture's start.
        if (!source.Seek(grid.ReadFrom(segment)))
            return std::nullopt;
        Importer importer(source, back);
        ImagePlan plan;
        ImageRecord record;
        // The images are all skipped, so this runs the range to its end; the result is read from
        // Found.
        while (importer.Next(plan, record)) {
        }
        if (const auto last = importer.Found().Last)
            return last;
    }
    return std::nullopt;
}

// The constructor's initialisers rely on the order of these members: Height and Count need System,
// Segment needs Grid, and Fills copies from Count.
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
    // Images given by Next, blanks included, for comparison with Options.Count. Count.Done differs
    // in that it includes skipped images as well.
    std::int64_t Delivered = 0;
    ImagePlan Ready;
    std::vector<std::pair<std::int64_t, std::int64_t>> Begun;
    std::vector<std::pair<std::int64_t, StretchImages>> Done;
    StretchImages Own;                  // of the segments before the current one
    std::optional<CaptureError> Failure; // the capture's first segment's
    // Images filled before the picture held in Held, or after the last one.
    PendingFills Fills;
    bool TrailingCounted = false;
    // A picture already taken from Current while the blanks before it are given. Giving blanks
    // does not advance Current, so samples this plan reads in place stay valid.
    ImagePlan HeldPlan;
    ImageRecord HeldRecord;
    bool Holding = false;

    State(SampleSource& source, const ImportOptions& options)
        : Source(source), Options(options), System(source.StatedSystem().value_or(options.System)),
          Grid(source.Rate()), Resampler(source.Rate(), options.Rate),
          Width(static_cast<std::int32_t>(std::lround(64e-6 * options.Rate))),
          Height(System == VideoSystem::Pal ? 312 : 525), Segment(Grid.Of(options.From)),
          Count(TimeKeeper(System, source.Rate())), Fills(Count.Fills) {
        Count.Skip = options.Start;
        // Sets the point from which missing pictures are counted. If no picture is found before
        // From, the capture's start serves, but only when the source can seek back to it;
        // otherwise the keeper is left unstarted.
        if (options.Kept == ImportOptions::Time::Whole) {
            if (options.From == 0)
                Count.Keeper.StartAtCapture();
            else if (const auto before = LastPictureBefore(source, options, options.From))
                Count.Keeper.StartAfter(*before);
            else if (Source.Seek(0))
                Count.Keeper.StartAtCapture();
        }
        // (A file read back from is sought again even to its start.)
        const std::int64_t readFrom = Grid.ReadFrom(Segment);
        if (!source.Seek(readFrom) && readFrom > 0)
            ReadUpTo(source, readFrom);
        Current = Open(Segment, std::nullopt);
        // A range that starts partway into a segment does not record it, as its count would not be
        // taken from the segment's beginning.
        if (options.From == Grid.Begin(Segment))
            Begun.emplace_back(Segment, 0);
    }

    std::unique_ptr<SegmentImport> Open(std::int64_t segment, std::optional<SampleWindow::Carried> carried) {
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
        // Clears the current segment's count, so Advance must have added it to Own before calling
        // this.
        Count.Stretch = {};
        if (carried)
            return std::make_unique<SegmentImport>(Source, System, Options.Rate, place, std::move(*carried));
        return std::make_unique<SegmentImport>(Source, System, Options.Rate, place);
    }

    // The images of the segments done and the current one.
    StretchImages OwnSoFar() const {
        const StretchImages& current = Count.Stretch;
        if (!current.First)
            return Own;
        if (!Own.First)
            return current;
        // A stretch leaves out the blanks before its own first picture, so the gap between
        // segments is added here: 50 images, 2 blanks and 48 images make 100. The keeper is copied
        // so that the running one is not moved.
        TimeKeeper between(Count.Keeper);
        between.StartAfter(*Own.Last);
        return {Own.Images + between.FillsBefore(*current.First) + current.Images, Own.First, current.Last};
    }

    // After the current segment: a picture found later no longer excuses
    // the capture's start once this much of it is read.
    void CheckFailure() {
        // Kept once set, so a later segment's failure does not replace it.
        if (!Failure)
            Failure = Current->Failure();
        if (Failure && !Own.First && !Count.Stretch.First && Options.Kept == ImportOptions::Time::Whole &&
            (Current->InputEnded() || static_cast<double>(Grid.Begin(Segment + 1)) >= FirstPictureSeconds * Source.Rate()))
            throw *Failure;
    }

    // The next segment, reading on from what the current one holds; false
    // when the input or the range has ended.
    bool Advance() {
        const std::int64_t next = Segment + 1;
        CheckFailure();
        // Only a segment whose full stretch lies in the range goes into Done; one cut by From or
        // To would give a partial count.
        const bool whole = Options.From <= Grid.Begin(Segment) && (Options.To < 0 || Options.To >= Grid.Begin(next));
        if (whole && (Current->InputEnded() || Options.To < 0 || Options.To >= Grid.Begin(next)))
            Done.emplace_back(Segment, Count.Stretch);
        // Own must take in the stretch before it is cleared. Clearing matters even when no segment
        // follows, or a later call to Found would count the last stretch twice.
        Own = OwnSoFar();
        Count.Stretch = {};
        if (Current->InputEnded() || (Options.To >= 0 && Grid.Begin(next) >= Options.To)) {
            // Having no image is an error only when the import began at 0, skipped nothing and
            // read to the end. A recorded failure is thrown first.
            if (Count.Done == 0 && Options.From == 0 && Options.Start == 0 && Current->InputEnded()) {
                if (Failure)
                    throw *Failure;
                throw CaptureError(Format("the capture (%.1f ms) ends before its first whole ",
                                          static_cast<double>(Current->SamplesRead()) / Source.Rate() * 1e3) +
                                   (System == VideoSystem::Pal ? "field" : "frame"));
            }
            return false;
        }
        // Added only when Current is about to be replaced; Summary adds the current segment's
        // totals itself.
        Totals.Add(Current->Totals());
        // The old SegmentImport hands over its samples here and is destroyed only once the new one
        // has been built.
        Current = Open(next, Current->CarryFrom(Grid.ReadFrom(next)));
        Segment = next;
        Begun.emplace_back(Segment, Count.Done);
        return true;
    }

    // Once the capture has ended, the images its time still holds after
    // the last picture.
    void CountFillsAfter() {
        // Set before the early return too, so that further calls to Next neither restart the
        // segment loop nor count these blanks again.
        TrailingCounted = true;
        if (Options.Kept != ImportOptions::Time::Whole || Options.To >= 0 || !Current->InputEnded())
            return;
        const std::int64_t fills = Count.Keeper.FillsAfter(Current->SamplesRead());
        const std::int64_t skipped = std::min(Count.Skip, fills);
        // Skipped blanks still use up numbers: with 100 images done, 5 blanks and 3 to skip,
        // blanks 3 and 4 are given as images 103 and 104, and Done becomes 105. Done is therefore
        // raised only after it is passed here.
        Fills = PendingFills(Count.Keeper, {}, true, skipped, fills, Count.Done);
        Count.Skip -= skipped;
        Count.Done += fills;
    }

    // Gives the next filled image, if one is pending.
    bool GiveFill(ImagePlan& plan, ImageRecord& record) {
        if (Fills.Empty())
            return false;
        const std::int64_t i = Fills.From++;
        record = FilledRecord(Fills.Slot(i), Fills.Index + i);
        FillPlan(plan);
        return true;
    }
};

Importer::Importer(SampleSource& source, const ImportOptions& options) {
    // Comes before State is built, whose constructor already uses the rates and reads from the
    // source.
    CheckOptions(source, options);
    state_ = std::make_unique<State>(source, options);
}

// Defined here because destroying state_ needs the complete State.
Importer::~Importer() = default;

std::int32_t Importer::Width() const { return state_->Width; }
std::int32_t Importer::Height() const { return state_->Height; }
VideoSystem Importer::System() const { return state_->System; }
std::int64_t Importer::ImagesFound() const { return state_->Count.Done; }
std::span<const std::pair<std::int64_t, std::int64_t>> Importer::SegmentsBegun() const { return state_->Begun; }
std::int64_t Importer::SamplesRead() const { return state_->Current->SamplesRead(); }
std::span<const double> Importer::RowStarts() const { return state_->Current->RowStarts(); }
StretchImages Importer::Found() const { return state_->OwnSoFar(); }
std::span<const std::pair<std::int64_t, StretchImages>> Importer::SegmentsDone() const { return state_->Done; }

const std::optional<CaptureError>& Importer::Failure() const {
    State& s = *state_;
    if (!s.Failure)
        s.Failure = s.Current->Failure();
    return s.Failure;
}

// Works on a copy of the totals, so it can be called at any point of the import, and repeatedly.
ImportSummary Importer::Summary() const {
    const State& s = *state_;
    ImportTotals totals = s.Totals;
    totals.Add(s.Current->Totals());
    return SummaryOf(totals, s.System, s.Source.Rate(), s.Source.StatedLevels());
}

// Renders at once, while the samples the plan may read in place are still held.
bool Importer::Next(SourceImage& image, ImageRecord& record) {
    if (!Next(state_->Ready, record))
        return false;
    Render(state_->Ready, image, record);
    return true;
}

void Importer::Render(const ImagePlan& plan, SourceImage& image, ImageRecord& record) const {
    if (plan.Filled)
        image = BlankImage(state_->System, state_->Options.Rate, state_->Width, state_->Height);
    else
        RenderPlan(state_->Resampler, state_->Width, state_->Height, plan, image, record);
}

// The order of the steps keeps images in time order: a held picture is reached only when no blank
// is pending, and new input is read only when nothing is held.
bool Importer::Next(ImagePlan& plan, ImageRecord& record) {
    State& s = *state_;
    if (s.Options.Count >= 0 && s.Delivered >= s.Options.Count)
        return false;
    if (s.GiveFill(plan, record)) {
        ++s.Delivered;
        return true;
    }
    if (s.Holding) {
        std::swap(plan, s.HeldPlan);
        record = s.HeldRecord;
        s.Holding = false;
        ++s.Delivered;
        return true;
    }
    if (!s.TrailingCounted) {
        do {
            if (s.Current->Next(plan, record, s.Count)) {
                s.Fills = s.Count.Fills;
                // Blanks belong before this picture, so it is set aside and the first blank goes
                // out in its place. With 2 blanks before picture 7, successive calls give 5, 6 and
                // 7.
                if (s.Fills.From < s.Fills.To) {
                    std::swap(plan, s.HeldPlan);
                    s.HeldRecord = record;
                    s.Holding = true;
                    s.GiveFill(plan, record);
                }
                ++s.Delivered;
                return true;
            }
        } while (s.Advance());
        s.CountFillsAfter();
    }
    // Gives the first blank after the last picture; later calls find the rest at the top of Next.
    if (s.GiveFill(plan, record)) {
        ++s.Delivered;
        return true;
    }
    return false;
}

} // namespace chromaloom
