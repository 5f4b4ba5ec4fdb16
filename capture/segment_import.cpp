#include "segment_import.h"

#include "fields.h"
#include "levels.h"
#include "line_resampler.h"
#include "line_smoother.h"
#include "line_timing.h"
#include "segments.h"
#include "sync_slicer.h"
#include "video_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

namespace chromaloom {

namespace {

// How much of the capture the first levels are guessed from, and how long a
// search for line sync and for a vertical interval may take.
constexpr double BootstrapSeconds = 0.02;
constexpr double MaxBootstrapSamples = 4e6; // a few lines at the highest rates
constexpr double FirstLinesSeconds = 0.004;
constexpr double LockSeconds = 0.1;
constexpr double FieldSearchSeconds = 0.2;
// How far before the capture's first sample a row's 0H may lie: a capture
// that starts inside a line's sync (at a broad pulse, say) still gives that row.
constexpr double LeadSeconds = 1.0e-6;
// A segment is over once its samples have been sliced this many images past
// its end: every image that began inside it is complete by then.
constexpr double ImagesPastEnd = 2.5;

std::string Format(const char* format, double a, double b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// First guesses at the levels from the low end and the middle of the sample
// distribution: sync fills about 7 % of every line, so the 1 % point lies on
// the sync tip; a slice a quarter of the way from there to the median lies
// between tip and blanking for any picture from black to white.
SignalLevels GuessLevels(std::span<const float> samples) {
    std::vector<float> some;
    const std::size_t stride = std::max<std::size_t>(1, samples.size() / 50000);
    for (std::size_t i = 0; i < samples.size(); i += stride)
        some.push_back(samples[i]);
    auto at = [&](double fraction) {
        auto nth = some.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(some.size() - 1));
        std::nth_element(some.begin(), nth, some.end());
        return static_cast<double>(*nth);
    };
    const double tip = at(0.01), median = at(0.5);
    return {tip, tip + (median - tip) / 2};
}

// Better first levels: the lines that the guessed levels find in the first
// few milliseconds, measured. The slice level then sits at its true place
// from the segment's first line on.
SignalLevels MeasureFirstLines(std::span<const float> all, double rate, double period, const SignalLevels& guess) {
    const std::span<const float> samples = all.first(std::min(all.size(), static_cast<std::size_t>(FirstLinesSeconds * rate)));
    SyncSlicer slicer(rate, 0);
    slicer.SetLevels(guess);
    Flywheel wheel(rate, period);
    LevelTracker levels(rate, guess);
    std::vector<SyncPulse> pulses;
    std::vector<TimedLine> lines;
    slicer.Process(samples, 0, pulses);
    wheel.Process(pulses, slicer.Settled(), lines);
    const double last = static_cast<double>(samples.size()) - rate * 10e-6;
    for (const TimedLine& line : lines)
        if (line.LineSync && !line.Flywheeled && line.Start < last)
            levels.Measure(samples, 0, line.Start);
    return levels.Current();
}

// Where a frame line goes in the image, or -1 for PAL's line 313, which
// belongs to neither field's rows.
std::int32_t RowOf(VideoSystem system, int frameLine) {
    if (system == VideoSystem::Pal)
        return frameLine <= 312 ? frameLine - 1 : frameLine == 313 ? -1 : frameLine - 314;
    return frameLine <= 263 ? 2 * (frameLine - 1) : 2 * (frameLine - 264) + 1;
}

} // namespace

struct SegmentImport::State {
    VideoSystem System;
    const VideoTiming& Timing;
    std::int32_t ImageRate;
    SegmentPlace Place;
    double InputRate;
    double NominalPeriod; // input samples
    std::int32_t Width, Height;
    std::optional<SignalLevels> Stated;
    // The samples before this stay held for the segment after this one.
    std::int64_t KeepFrom;
    double OverAt; // sliced this far, the segment is over

    SampleWindow Window;
    std::int64_t Sliced; // input position up to which the slicer has been given samples

    std::optional<SyncSlicer> Slicer;
    std::optional<LevelTracker> Levels;
    Flywheel Wheel;
    LineSmoother Smoother;
    FieldTracker Fields;
    LineResampler Resampler;
    bool EverLocked = false, EverNumbered = false, Flat = false, Over = false;
    std::vector<double> SearchPulses; // pulse starts seen before the first lock, for the diagnosis

    std::vector<SyncPulse> Pulses;
    std::vector<TimedLine> Lines, Smoothed;
    std::vector<NumberedLine> ReleasedLines;
    std::deque<NumberedLine> Queue; // numbered lines not yet put into an image

    // The image being put together.
    ImagePlan Building;
    bool InImage = false, Rendering = false, Owned = false;
    int NextFrameLine = 0;
    ImageRecord Record;
    ImportTotals ImageTotals, Totals;
    std::vector<double> BuildingStarts, RowStarts;

    State(SampleSource& source, VideoSystem system, std::int32_t imageRate, const SegmentPlace& place,
          std::vector<float> carried, bool sourceEnded)
        : System(system), Timing(TimingOf(system)), ImageRate(imageRate), Place(place), InputRate(source.Rate()),
          NominalPeriod(Timing.LineSeconds * InputRate),
          Width(static_cast<std::int32_t>(std::lround(64e-6 * imageRate))),
          Height(system == VideoSystem::Pal ? 312 : 525), Stated(source.StatedLevels()),
          KeepFrom(SegmentGrid(InputRate).ReadFrom(SegmentGrid(InputRate).Of(std::max<std::int64_t>(0, place.Begin)) + 1)),
          OverAt(place.End < 0 ? HUGE_VAL
                               : static_cast<double>(place.End) +
                                     ImagesPastEnd * Timing.LineSeconds * Timing.FrameLines *
                                         (system == VideoSystem::Pal ? 0.5 : 1.0) * InputRate),
          Window(source, place.ReadFrom, std::move(carried), sourceEnded), Sliced(place.ReadFrom),
          Wheel(InputRate, NominalPeriod), Smoother(InputRate), Fields(Timing), Resampler(InputRate, imageRate),
          BuildingStarts(static_cast<std::size_t>(Height)) {}

    void Pump();
    void Diagnose() const;
    bool TakeLine(const NumberedLine& line, ImageCount& count);
    double Step(const TimedLine& line) const; // input samples per image sample
    bool RowInWindow(const TimedLine& line) const;
    void PlanRow(const TimedLine& line, std::int32_t row);
};

SegmentImport::SegmentImport(SampleSource& source, VideoSystem system, std::int32_t imageRate,
                             const SegmentPlace& place, std::vector<float> carried, bool sourceEnded)
    : state_(std::make_unique<State>(source, system, imageRate, place, std::move(carried), sourceEnded)) {}

SegmentImport::~SegmentImport() = default;

const ImportTotals& SegmentImport::Totals() const { return state_->Totals; }
std::vector<float> SegmentImport::CarryFrom(std::int64_t position) const { return state_->Window.CopyFrom(position); }
bool SegmentImport::InputEnded() const { return state_->Window.Ended(); }
std::int64_t SegmentImport::SamplesRead() const { return state_->Window.End(); }
std::span<const double> SegmentImport::RowStarts() const { return state_->RowStarts; }

// Why no lines were found, in the user's terms.
void SegmentImport::State::Diagnose() const {
    const double seconds = static_cast<double>(Window.End()) / InputRate;
    const std::string where = seconds >= LockSeconds ? "in the first 100 ms" : Format("in the whole capture (%.1f ms)", seconds * 1e3);
    if (Flat)
        throw CaptureError("no line sync found " + where + ": the signal is flat (silence?); is this the right file?");
    std::vector<double> spacings;
    for (std::size_t i = 1; i < SearchPulses.size(); ++i)
        spacings.push_back(SearchPulses[i] - SearchPulses[i - 1]);
    if (spacings.size() < 8)
        throw CaptureError("no line sync found " + where + ": is --input-rate right, and is this a video capture?");
    auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    const double impliedRate = *middle / Timing.LineSeconds;
    const VideoTiming& other = System == VideoSystem::Pal ? NtscTiming : PalTiming;
    if (std::abs(*middle / (other.LineSeconds * InputRate) - 1) < 0.003)
        throw CaptureError("no line sync found " + where +
                           Format(": its lines last %.2f us, as ", *middle / InputRate * 1e6) +
                           (System == VideoSystem::Pal ? "NTSC" : "PAL") + " lines do; is --system right?");
    throw CaptureError("no line sync found " + where +
                       Format(": is --input-rate right? Sync-deep pulses recur every %.0f samples, which as lines would "
                              "make the rate %.3f MHz",
                              *middle, impliedRate / 1e6));
}

void SegmentImport::State::Pump() {
    Window.ReadBlock();
    const bool ended = Window.Ended();
    const std::int64_t held = Window.End() - Window.Start();
    if (!Slicer) {
        if (!ended && static_cast<double>(held) < std::min(BootstrapSeconds * InputRate, MaxBootstrapSamples))
            return;
        if (held == 0) {
            if (Place.CaptureStart)
                throw CaptureError("the capture holds no samples: is this the right file?");
            Over = true;
            return;
        }
        const std::span<const float> first = Window.Samples();
        SignalLevels guess = Stated ? *Stated : GuessLevels(first);
        Flat = !(guess.Blanking - guess.SyncTip > 0);
        if (!Stated && !Flat)
            guess = MeasureFirstLines(first, InputRate, NominalPeriod, guess);
        Slicer.emplace(InputRate, Window.Start());
        Slicer->SetLevels(guess);
        Levels.emplace(InputRate, guess);
    }
    // Half a line at a time, so that the levels measured on each line set the
    // slice level for the next. Until the capture ends, the slicing stays a
    // tenth of a line behind the samples read, so that every row it places
    // (which may reach past the next line's start) has its samples at hand.
    const std::int64_t end =
        Window.End() - (ended ? 0 : static_cast<std::int64_t>(NominalPeriod / 10) + Resampler.Reach());
    const auto chunk = static_cast<std::int64_t>(NominalPeriod / 2);
    ReleasedLines.clear();
    while (Sliced < end) {
        Sliced = std::min(end, Sliced + chunk);
        const std::span<const float> window = Window.First(Sliced - Window.Start());
        Pulses.clear();
        Slicer->Process(window, Window.Start(), Pulses);
        if (!EverLocked)
            for (const SyncPulse& pulse : Pulses)
                if (SearchPulses.size() < 4096 && ClassifyPulse((pulse.End - pulse.Start) / InputRate) != PulseClass::Other)
                    SearchPulses.push_back(pulse.Start);
        Lines.clear();
        const bool wasLocked = Wheel.Locked();
        Wheel.Process(Pulses, Slicer->Settled(), Lines);
        EverLocked = EverLocked || Wheel.Locked();
        Smoothed.clear();
        for (const TimedLine& line : Lines) {
            if (!Stated && line.LineSync && !line.Flywheeled) {
                Levels->Measure(window, Window.Start(), line.Start);
                Slicer->SetLevels(Levels->Current());
            }
            Smoother.Add(line, Smoothed);
        }
        // The lines are lost: those held for their neighbours or for an
        // interval to number them go now. No line after the loss could
        // change them (steadying and numbering stop at a gap), and an image
        // that ends at the loss is complete without waiting for the signal
        // to come back.
        const bool lost = wasLocked && !Wheel.Locked();
        if (lost)
            Smoother.Flush(Smoothed);
        for (const TimedLine& line : Smoothed)
            Fields.Add(line, ReleasedLines);
        if (lost)
            Fields.Flush(ReleasedLines);
    }
    EverNumbered = EverNumbered || Fields.Numbered();
    if (ended) {
        Lines.clear();
        Wheel.Flush(Lines);
        Smoothed.clear();
        for (const TimedLine& line : Lines)
            Smoother.Add(line, Smoothed);
        Smoother.Flush(Smoothed);
        for (const TimedLine& line : Smoothed)
            Fields.Add(line, ReleasedLines);
        Fields.Flush(ReleasedLines);
    }
    Queue.insert(Queue.end(), ReleasedLines.begin(), ReleasedLines.end());

    const double sliced = static_cast<double>(Sliced - Place.ReadFrom);
    if (Place.CaptureStart && !EverLocked && (ended || sliced > LockSeconds * InputRate))
        Diagnose();
    if (Place.CaptureStart && EverLocked && !EverNumbered && (ended || sliced > FieldSearchSeconds * InputRate))
        throw CaptureError(std::string("line sync found, but no vertical interval ") +
                           (ended ? "in the whole capture" : "in the first 200 ms") + ": is --system right?");

    // Keep only what the slicer, the lines not yet in an image and the
    // segment after this one still need.
    double oldest = Wheel.Locked() ? Wheel.Latest() : static_cast<double>(Sliced);
    if (const TimedLine* kept = Smoother.Oldest())
        oldest = std::min(oldest, kept->Start);
    if (const TimedLine* kept = Fields.Oldest())
        oldest = std::min(oldest, kept->Start);
    if (!Queue.empty())
        oldest = std::min(oldest, Queue.front().Line.Start);
    // A line's start may still move back a little when it is steadied: keep a
    // line's worth more.
    const std::int64_t keep =
        std::min({Slicer->OldestNeeded(), KeepFrom,
                  static_cast<std::int64_t>(std::floor(oldest - NominalPeriod)) - Resampler.Reach()});
    Window.ShedBefore(keep);
}

double SegmentImport::State::Step(const TimedLine& line) const {
    return line.Period / (Timing.LineSeconds * ImageRate);
}

// A row needs its samples and the interpolator's reach on either side; at
// the capture's two ends (nothing before, or nothing more to come) the reach
// may run past them, and at its start the row's 0H may lie up to
// LeadSeconds before the first sample.
bool SegmentImport::State::RowInWindow(const TimedLine& line) const {
    const double lead = Window.Start() == 0 ? LeadSeconds * InputRate : -Resampler.Reach();
    const double tail = Window.Ended() ? 0 : Resampler.Reach();
    const double last = line.Start + Step(line) * (Width - 1) + tail;
    return line.Start >= static_cast<double>(Window.Start()) - lead && last < static_cast<double>(Window.End());
}

// Copies the samples the row's interpolation reaches into the plan. Where
// the row reaches past an end of the capture, the samples beyond it are taken
// as the nearest one's value (at the start that is the sync tip the capture
// began in), so that the interpolator's reach is filled. Positions are
// reckoned from the row's own first sample, so the row comes out the same
// whatever the window held.
void SegmentImport::State::PlanRow(const TimedLine& line, std::int32_t row) {
    const double first = line.Start - Resampler.Reach();
    const double last = line.Start + Step(line) * (Width - 1) + Resampler.Reach();
    const std::int64_t from = static_cast<std::int64_t>(std::floor(first)) - 1;
    const std::int64_t to = static_cast<std::int64_t>(std::ceil(last)) + 2;
    const std::int64_t start = Window.Start(), held = Window.End();
    const std::span<const float> samples = Window.Samples();
    const std::int64_t copyFrom = std::clamp(from, start, held), copyTo = std::clamp(to, start, held);
    std::vector<float>& plan = Building.Samples;
    const std::size_t at = plan.size();
    plan.insert(plan.end(), static_cast<std::size_t>(copyFrom - from), samples.front());
    plan.insert(plan.end(), samples.begin() + (copyFrom - start), samples.begin() + (copyTo - start));
    plan.insert(plan.end(), static_cast<std::size_t>(to - copyTo), samples.back());
    const LevelMap map(Stated ? *Stated : Levels->Current(), Timing);
    Building.Rows.push_back({row, line.Start, Step(line), from, at, from, map});
    BuildingStarts[static_cast<std::size_t>(row)] = line.Start;
}

// Puts one numbered line into the image being built; true when that
// completes an image of this segment's to be given.
bool SegmentImport::State::TakeLine(const NumberedLine& numbered, ImageCount& count) {
    const int frameLine = numbered.FrameLine;
    const bool pal = System == VideoSystem::Pal;
    if (frameLine == 0 || (InImage && frameLine != NextFrameLine)) {
        InImage = false; // lines lost or renumbered: this image cannot be whole
        if (frameLine == 0)
            return false;
    }
    if (!InImage) {
        if (frameLine != 1 && !(pal && frameLine == 314))
            return false;
        const double start = numbered.Line.Start;
        if (Place.End >= 0 && start >= static_cast<double>(Place.End)) {
            Over = true; // the next segment's image: this one's are all given
            return false;
        }
        InImage = true;
        Owned = start >= static_cast<double>(Place.Begin);
        Rendering = Owned && count.Skip == 0;
        Building.Rows.clear();
        Building.Samples.clear();
        ImageTotals = {};
        Record = ImageRecord{};
        Record.Parity = frameLine == 1 ? 1 : 2;
        Record.FirstSample = start;
    }
    if (!RowInWindow(numbered.Line)) {
        InImage = false; // the capture ends inside this row
        return false;
    }
    ImageTotals.AddLine(numbered.Line.Period, Stated ? *Stated : Levels->Current());
    Record.LinesFlywheeled += numbered.Line.Flywheeled;
    const std::int32_t row = RowOf(System, frameLine);
    if (Rendering)
        PlanRow(numbered.Line, row);
    NextFrameLine = frameLine % Timing.FrameLines + 1;
    const bool last = pal ? (frameLine == 312 || frameLine == 625) : frameLine == 525;
    if (!last)
        return false;
    InImage = false;
    if (!Owned)
        return false;
    Totals.Add(ImageTotals);
    Record.Index = count.Done++;
    if (!Rendering)
        --count.Skip;
    return Rendering;
}

bool SegmentImport::Next(ImagePlan& plan, ImageRecord& record, ImageCount& count) {
    State& s = *state_;
    for (;;) {
        while (!s.Over && !s.Queue.empty()) {
            const NumberedLine line = s.Queue.front();
            s.Queue.pop_front();
            if (s.TakeLine(line, count)) {
                std::swap(plan, s.Building);
                std::swap(s.RowStarts, s.BuildingStarts);
                s.BuildingStarts.resize(static_cast<std::size_t>(s.Height));
                record = s.Record;
                return true;
            }
        }
        if (s.Over || (s.Window.Ended() && s.Slicer) || static_cast<double>(s.Sliced) >= s.OverAt) {
            s.Over = true;
            return false;
        }
        s.Pump();
    }
}

} // namespace chromaloom
