#include "import.h"

#include "fields.h"
#include "image_plan.h"
#include "levels.h"
#include "line_resampler.h"
#include "line_smoother.h"
#include "line_timing.h"
#include "sync_slicer.h"
#include "video_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace chromaloom {

namespace {

constexpr std::size_t BlockSamples = std::size_t{1} << 16;
// The window sheds what is no longer needed once that is this much, so that
// the samples kept are moved seldom.
constexpr std::int64_t ShedSamples = std::int64_t{1} << 20;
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
// Samples beyond this magnitude (or not numbers at all) are damage, not signal.
constexpr float MaxMagnitude = 1e6f;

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
// from the capture's first line on.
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

} // namespace

struct Importer::State {
    SampleSource& Source;
    ImportOptions Options;
    VideoSystem System;
    const VideoTiming& Timing;
    double InputRate;
    double NominalPeriod; // input samples
    std::int32_t Width, Height;
    std::optional<SignalLevels> Stated;

    // The input from WindowStart on: Filled samples at the front of a buffer
    // that only grows, so that reads need not clear it first.
    std::vector<float> Window;
    std::size_t Filled = 0;
    std::int64_t WindowStart = 0;
    std::int64_t Read = 0;
    std::int64_t Sliced = 0; // input position up to which the slicer has been given samples
    bool Ended = false;

    std::optional<SyncSlicer> Slicer;
    std::optional<LevelTracker> Levels;
    Flywheel Wheel;
    LineSmoother Smoother;
    FieldTracker Fields;
    LineResampler Resampler;
    bool EverLocked = false, EverNumbered = false, Flat = false;
    std::vector<double> SearchPulses; // pulse starts seen before the first lock, for the diagnosis

    std::vector<SyncPulse> Pulses;
    std::vector<TimedLine> Lines, Smoothed;
    std::vector<NumberedLine> ReleasedLines;
    std::deque<NumberedLine> Queue; // numbered lines not yet put into an image

    // The image being put together, and one ready for Next to resample.
    ImagePlan Building, Ready;
    bool InImage = false, Rendering = false;
    int NextFrameLine = 0;
    ImageRecord Record;
    std::int64_t ImagesDone = 0, Delivered = 0;
    std::vector<double> BuildingStarts, RowStarts;

    double PeriodSum = 0;
    std::int64_t PeriodLines = 0;

    State(SampleSource& source, const ImportOptions& options, VideoSystem system)
        : Source(source), Options(options), System(system), Timing(TimingOf(system)), InputRate(source.Rate()),
          NominalPeriod(Timing.LineSeconds * InputRate),
          Width(static_cast<std::int32_t>(std::lround(64e-6 * options.Rate))),
          Height(system == VideoSystem::Pal ? 312 : 525), Stated(source.StatedLevels()),
          Wheel(InputRate, NominalPeriod), Smoother(InputRate), Fields(Timing), Resampler(InputRate, options.Rate),
          BuildingStarts(static_cast<std::size_t>(Height)) {}

    void Pump();
    void Diagnose() const;
    bool TakeLine(const NumberedLine& line);
    double Step(const TimedLine& line) const; // input samples per image sample
    bool RowInWindow(const TimedLine& line) const;
    void PlanRow(const TimedLine& line, std::int32_t row);
};

namespace {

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
    if (const auto stated = source.StatedLevels(); stated && !(stated->Blanking > stated->SyncTip))
        throw CaptureError(Format("the file states blanking at %g and sync tip at %g: blanking must lie above the "
                                  "sync tip; check the file's level keys",
                                  stated->Blanking, stated->SyncTip));
}

} // namespace

Importer::Importer(SampleSource& source, const ImportOptions& options) {
    CheckOptions(source, options);
    state_ = std::make_unique<State>(source, options, source.StatedSystem().value_or(options.System));
}

Importer::~Importer() = default;

std::int32_t Importer::Width() const { return state_->Width; }
std::int32_t Importer::Height() const { return state_->Height; }
std::int64_t Importer::SamplesRead() const { return state_->Read; }
std::span<const double> Importer::RowStarts() const { return state_->RowStarts; }

ImportSummary Importer::Summary() const {
    const State& s = *state_;
    ImportSummary summary;
    summary.LinePeriodSamples = s.PeriodLines > 0 ? s.PeriodSum / static_cast<double>(s.PeriodLines) : 0;
    if (summary.LinePeriodSamples > 0)
        summary.ClockOffsetPpm = (summary.LinePeriodSamples / s.NominalPeriod - 1) * 1e6;
    if (s.Stated)
        summary.Levels = *s.Stated;
    else if (s.Levels)
        summary.Levels = s.Levels->Mean();
    return summary;
}

// Why no lines were found, in the user's terms.
void Importer::State::Diagnose() const {
    const double seconds = static_cast<double>(Read) / InputRate;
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

void Importer::State::Pump() {
    if (!Ended) {
        if (Window.size() < Filled + BlockSamples)
            Window.resize(2 * (Filled + BlockSamples));
        const std::size_t got = Source.Read(std::span<float>(Window).subspan(Filled, BlockSamples));
        for (std::size_t i = Filled; i < Filled + got; ++i)
            Window[i] = std::abs(Window[i]) <= MaxMagnitude ? Window[i] : 0.0f;
        Filled += got;
        Read += static_cast<std::int64_t>(got);
        Ended = got == 0;
    }
    if (!Slicer) {
        if (!Ended && static_cast<double>(Filled) < std::min(BootstrapSeconds * InputRate, MaxBootstrapSamples))
            return;
        if (Filled == 0)
            throw CaptureError("the capture holds no samples: is this the right file?");
        const std::span<const float> first(Window.data(), Filled);
        SignalLevels guess = Stated ? *Stated : GuessLevels(first);
        Flat = !(guess.Blanking - guess.SyncTip > 0);
        if (!Stated && !Flat)
            guess = MeasureFirstLines(first, InputRate, NominalPeriod, guess);
        Slicer.emplace(InputRate, WindowStart);
        Slicer->SetLevels(guess);
        Levels.emplace(InputRate, guess);
    }
    // Half a line at a time, so that the levels measured on each line set the
    // slice level for the next. Until the capture ends, the slicing stays a
    // tenth of a line behind the samples read, so that every row it places
    // (which may reach past the next line's start) has its samples at hand.
    const std::int64_t end = WindowStart + static_cast<std::int64_t>(Filled) -
                             (Ended ? 0 : static_cast<std::int64_t>(NominalPeriod / 10) + Resampler.Reach());
    const auto chunk = static_cast<std::int64_t>(NominalPeriod / 2);
    ReleasedLines.clear();
    while (Sliced < end) {
        Sliced = std::min(end, Sliced + chunk);
        const std::span<const float> window(Window.data(), static_cast<std::size_t>(Sliced - WindowStart));
        Pulses.clear();
        Slicer->Process(window, WindowStart, Pulses);
        if (!EverLocked)
            for (const SyncPulse& pulse : Pulses)
                if (SearchPulses.size() < 4096 && ClassifyPulse((pulse.End - pulse.Start) / InputRate) != PulseClass::Other)
                    SearchPulses.push_back(pulse.Start);
        Lines.clear();
        Wheel.Process(Pulses, Slicer->Settled(), Lines);
        EverLocked = EverLocked || Wheel.Locked();
        Smoothed.clear();
        for (const TimedLine& line : Lines) {
            if (!Stated && line.LineSync && !line.Flywheeled) {
                Levels->Measure(window, WindowStart, line.Start);
                Slicer->SetLevels(Levels->Current());
            }
            Smoother.Add(line, Smoothed);
        }
        for (const TimedLine& line : Smoothed)
            Fields.Add(line, ReleasedLines);
    }
    EverNumbered = EverNumbered || Fields.Numbered();
    if (Ended) {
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

    const auto sliced = static_cast<double>(Sliced);
    if (!EverLocked && (Ended || sliced > LockSeconds * InputRate))
        Diagnose();
    if (EverLocked && !EverNumbered && (Ended || sliced > FieldSearchSeconds * InputRate))
        throw CaptureError(std::string("line sync found, but no vertical interval ") +
                           (Ended ? "in the whole capture" : "in the first 200 ms") + ": is --system right?");

    // Keep only what the slicer and the lines not yet in an image still need.
    double oldest = Wheel.Locked() ? Wheel.Latest() : sliced;
    if (const TimedLine* held = Smoother.Oldest())
        oldest = std::min(oldest, held->Start);
    if (const TimedLine* held = Fields.Oldest())
        oldest = std::min(oldest, held->Start);
    if (!Queue.empty())
        oldest = std::min(oldest, Queue.front().Line.Start);
    // A line's start may still move back a little when it is steadied: keep a
    // line's worth more.
    const std::int64_t keep =
        std::min(Slicer->OldestNeeded(),
                 static_cast<std::int64_t>(std::floor(oldest - NominalPeriod)) - Resampler.Reach());
    const std::int64_t drop = keep - WindowStart;
    if (drop >= ShedSamples) {
        std::copy(Window.begin() + drop, Window.begin() + static_cast<std::ptrdiff_t>(Filled), Window.begin());
        Filled -= static_cast<std::size_t>(drop);
        WindowStart = keep;
    }
}


namespace {

// Where a frame line goes in the image, or -1 for PAL's line 313, which
// belongs to neither field's rows.
std::int32_t RowOf(VideoSystem system, int frameLine) {
    if (system == VideoSystem::Pal)
        return frameLine <= 312 ? frameLine - 1 : frameLine == 313 ? -1 : frameLine - 314;
    return frameLine <= 263 ? 2 * (frameLine - 1) : 2 * (frameLine - 264) + 1;
}

} // namespace

double Importer::State::Step(const TimedLine& line) const {
    return line.Period / (Timing.LineSeconds * Options.Rate);
}

// A row needs its samples and the interpolator's reach on either side; at
// the capture's two ends (nothing shed yet, or nothing more to come) the
// reach may run past them, and at its start the row's 0H may lie up to
// LeadSeconds before the first sample.
bool Importer::State::RowInWindow(const TimedLine& line) const {
    const double lead = WindowStart == 0 ? LeadSeconds * InputRate : -Resampler.Reach();
    const double tail = Ended ? 0 : Resampler.Reach();
    const double last = line.Start + Step(line) * (Width - 1) + tail;
    return line.Start >= static_cast<double>(WindowStart) - lead &&
           last < static_cast<double>(WindowStart) + static_cast<double>(Filled);
}

// Copies the samples the row's interpolation reaches into the plan. Where
// the row reaches past an end of the capture, the samples beyond it are taken
// as the nearest one's value (at the start that is the sync tip the capture
// began in), so that the interpolator's reach is filled; such a row's
// positions are reckoned from its own first sample, the others' from the
// window's start.
void Importer::State::PlanRow(const TimedLine& line, std::int32_t row) {
    const double first = line.Start - Resampler.Reach();
    const double last = line.Start + Step(line) * (Width - 1) + Resampler.Reach();
    const std::int64_t from = static_cast<std::int64_t>(std::floor(first)) - 1;
    const std::int64_t to = static_cast<std::int64_t>(std::ceil(last)) + 2;
    const std::int64_t held = WindowStart + static_cast<std::int64_t>(Filled);
    const bool inside = first >= static_cast<double>(WindowStart) && last < static_cast<double>(held);
    const std::int64_t copyFrom = std::clamp(from, WindowStart, held), copyTo = std::clamp(to, WindowStart, held);
    std::vector<float>& plan = Building.Samples;
    const std::size_t at = plan.size();
    plan.insert(plan.end(), static_cast<std::size_t>(copyFrom - from), Window[0]);
    plan.insert(plan.end(), Window.begin() + (copyFrom - WindowStart), Window.begin() + (copyTo - WindowStart));
    plan.insert(plan.end(), static_cast<std::size_t>(to - copyTo), Window[Filled - 1]);
    const LevelMap map(Stated ? *Stated : Levels->Current(), Timing);
    Building.Rows.push_back({row, line.Start, Step(line), inside ? WindowStart : from, at, from, map});
    Record.LinesFlywheeled += line.Flywheeled;
    BuildingStarts[static_cast<std::size_t>(row)] = line.Start;
}

// Puts one numbered line into the image being built; true when that completes it.
bool Importer::State::TakeLine(const NumberedLine& numbered) {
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
        InImage = true;
        Rendering = ImagesDone >= Options.Start;
        Building.Rows.clear();
        Building.Samples.clear();
        Record = ImageRecord{};
        Record.Parity = frameLine == 1 ? 1 : 2;
        Record.FirstSample = numbered.Line.Start;
    }
    if (!RowInWindow(numbered.Line)) {
        InImage = false; // the capture ends inside this row
        return false;
    }
    PeriodSum += numbered.Line.Period;
    ++PeriodLines;
    const std::int32_t row = RowOf(System, frameLine);
    if (Rendering)
        PlanRow(numbered.Line, row);
    NextFrameLine = frameLine % Timing.FrameLines + 1;
    const bool last = pal ? (frameLine == 312 || frameLine == 625) : frameLine == 525;
    if (!last)
        return false;
    InImage = false;
    Record.Index = ImagesDone++;
    return Rendering;
}

bool Importer::Next(SourceImage& image, ImageRecord& record) {
    if (!Next(state_->Ready, record))
        return false;
    Render(state_->Ready, image, record);
    return true;
}

void Importer::Render(const ImagePlan& plan, SourceImage& image, ImageRecord& record) const {
    const State& s = *state_;
    if (image.Width() != s.Width || image.Height() != s.Height)
        image = SourceImage(s.Width, s.Height, Unfilled{}); // every row is written below
    std::vector<float> samples(static_cast<std::size_t>(s.Width));
    for (const PlannedRow& row : plan.Rows) {
        const std::span<const float> window(plan.Samples.data() + row.SamplesAt, plan.Samples.size() - row.SamplesAt);
        s.Resampler.Resample(window, row.SamplesFrom, row.Origin, row.Start, row.Step, samples);
        record.ClippedSamples += row.Map.ToCodes(samples, image.Row(row.Row));
    }
}

bool Importer::Next(ImagePlan& plan, ImageRecord& record) {
    State& s = *state_;
    if (s.Options.Count >= 0 && s.Delivered >= s.Options.Count)
        return false;
    for (;;) {
        while (!s.Queue.empty()) {
            const NumberedLine line = s.Queue.front();
            s.Queue.pop_front();
            if (s.TakeLine(line)) {
                std::swap(plan, s.Building);
                std::swap(s.RowStarts, s.BuildingStarts);
                s.BuildingStarts.resize(static_cast<std::size_t>(s.Height));
                record = s.Record;
                ++s.Delivered;
                return true;
            }
        }
        if (s.Ended && s.Slicer) {
            if (s.ImagesDone == 0)
                throw CaptureError(Format("the capture (%.1f ms) ends before its first whole ",
                                          static_cast<double>(s.Read) / s.InputRate * 1e3) +
                                   (s.System == VideoSystem::Pal ? "field" : "frame"));
            return false;
        }
        s.Pump();
    }
}

} // namespace chromaloom
