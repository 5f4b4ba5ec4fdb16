#include "segment_import.h"

#include "field_length.h"
#include "image_assembler.h"
#include "line_finder.h"
#include "line_resampler.h"
#include "segments.h"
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
constexpr double LockSeconds = 0.1;
constexpr double FieldSearchSeconds = 0.2;
// A segment is over once its samples have been sliced this many images past
// its end: every image that began inside it is complete by then.
constexpr double ImagesPastEnd = 2.5;
// Or once its samples have been sliced this many lines past its end with the
// lines lost: lines found again reach back no further than the run of syncs
// that locks on them and the lines given before a first lock (24 lines), so
// no image can begin inside it any more. In a stretch without signal the
// segment then ends without holding its samples for two and a half images.
constexpr double LinesPastEndWhenLost = 64;

std::string Format(const char* format, double a, double b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// The segment's stages in the order the samples meet them: the window, the
// line finder, the image assembler; and between the last two the numbered
// lines not yet put into an image.
struct SegmentImport::State {
    VideoSystem System;
    const VideoTiming& Timing;
    SegmentPlace Place;
    double InputRate;
    double NominalPeriod; // input samples
    // The samples from here on stay held for the segment after this one.
    std::int64_t KeepFrom;
    double OverAt; // sliced this far, the segment is over
    double OverWhenLostAt; // sliced this far with the lines lost, likewise
    bool Over = false;

    SampleWindow Window;
    LineResampler Resampler;
    LineFinder Finder;
    std::vector<NumberedLine> Released;
    std::deque<NumberedLine> Queue;
    ImageAssembler Assembler;

    State(SampleSource& source, VideoSystem system, std::int32_t imageRate, const SegmentPlace& place,
          std::optional<SampleWindow::Carried> carried)
        : System(system), Timing(TimingOf(system)), Place(place), InputRate(source.Rate()),
          NominalPeriod(Timing.LineSeconds * InputRate),
          KeepFrom(SegmentGrid(InputRate).ReadFrom(SegmentGrid(InputRate).Of(std::max<std::int64_t>(0, place.Begin)) + 1)),
          OverAt(place.End < 0 ? HUGE_VAL
                               : static_cast<double>(place.End) +
                                     ImagesPastEnd * Timing.LineSeconds * Timing.FrameLines *
                                         (system == VideoSystem::Pal ? 0.5 : 1.0) * InputRate),
          OverWhenLostAt(place.End < 0 ? HUGE_VAL : static_cast<double>(place.End) + LinesPastEndWhenLost * NominalPeriod),
          Window(carried ? SampleWindow(source, std::move(*carried)) : SampleWindow(source, place.ReadFrom)),
          Resampler(InputRate, imageRate), Finder(InputRate, Timing, source.StatedLevels(), Resampler.Reach()),
          Assembler(system, InputRate, imageRate, Resampler) {}

    // Why the capture's first segment found no picture at its start, once
    // that is clear; the import decides whether a picture later makes up for it.
    std::optional<CaptureError> Failure;

    void Pump();
    CaptureError Diagnose() const;
};

SegmentImport::SegmentImport(SampleSource& source, VideoSystem system, std::int32_t imageRate,
                             const SegmentPlace& place)
    : state_(std::make_unique<State>(source, system, imageRate, place, std::nullopt)) {}

SegmentImport::SegmentImport(SampleSource& source, VideoSystem system, std::int32_t imageRate,
                             const SegmentPlace& place, SampleWindow::Carried carried)
    : state_(std::make_unique<State>(source, system, imageRate, place, std::move(carried))) {}

SegmentImport::~SegmentImport() = default;

const ImportTotals& SegmentImport::Totals() const { return state_->Assembler.Totals(); }
SampleWindow::Carried SegmentImport::CarryFrom(std::int64_t position) { return state_->Window.CarryFrom(position); }
bool SegmentImport::InputEnded() const { return state_->Window.Ended(); }
std::int64_t SegmentImport::SamplesRead() const { return state_->Window.End(); }
std::span<const double> SegmentImport::RowStarts() const { return state_->Assembler.RowStarts(); }
const std::optional<CaptureError>& SegmentImport::Failure() const { return state_->Failure; }

// Why no lines were found, in the capture's terms.
CaptureError SegmentImport::State::Diagnose() const {
    const double seconds = static_cast<double>(Window.End()) / InputRate;
    const std::string where = seconds >= LockSeconds ? "in the first 100 ms" : Format("in the whole capture (%.1f ms)", seconds * 1e3);
    if (Window.Ended())
        if (auto tooShort = TooShortForField(Window.End(), InputRate, System))
            return *tooShort;
    if (Finder.Flat())
        return CaptureError("no line sync found " + where + ": the signal is flat (silence?); is this the right file?");
    const std::vector<double>& pulses = Finder.SearchPulses();
    std::vector<double> spacings;
    for (std::size_t i = 1; i < pulses.size(); ++i)
        spacings.push_back(pulses[i] - pulses[i - 1]);
    if (spacings.size() < 8)
        return CaptureError("no line sync found " + where +
                                Format(": nothing in it recurs as line syncs do at %.0f Hz; is it a video capture?",
                                       InputRate),
                            CaptureSetting::InputRate);
    auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    const double impliedRate = *middle / Timing.LineSeconds;
    const VideoTiming& other = System == VideoSystem::Pal ? NtscTiming : PalTiming;
    if (std::abs(*middle / (other.LineSeconds * InputRate) - 1) < 0.003)
        return CaptureError("no line sync found " + where +
                                Format(": its lines last %.2f us, as ", *middle / InputRate * 1e6) +
                                (System == VideoSystem::Pal ? "NTSC lines do, not PAL's 64 us"
                                                            : "PAL lines do, not NTSC's 63.56 us"),
                            CaptureSetting::System);
    return CaptureError("no line sync found " + where +
                            Format(": sync-deep pulses recur every %.0f samples, which as lines would make the rate "
                                   "%.3f MHz",
                                   *middle, impliedRate / 1e6) +
                            Format(", not the %.0f Hz it is read at", InputRate),
                        CaptureSetting::InputRate);
}

void SegmentImport::State::Pump() {
    Window.ReadBlock();
    const bool ended = Window.Ended();
    const std::int64_t held = Window.End() - Window.Start();
    if (!Finder.Started()) {
        if (!ended && static_cast<double>(held) < std::min(BootstrapSeconds * InputRate, MaxBootstrapSamples))
            return;
        if (held == 0) {
            if (Place.CaptureStart)
                throw CaptureError("the capture holds no samples: is this the right file?");
            Over = true;
            return;
        }
        Finder.Start(Window.Samples(), Window.Start());
    }
    // Until the capture ends, the slicing stays a tenth of a line behind the
    // samples read, so that every row it places (which may reach past the
    // next line's start) has its samples at hand.
    const std::int64_t upTo =
        Window.End() - (ended ? 0 : static_cast<std::int64_t>(NominalPeriod / 10) + Resampler.Reach());
    Released.clear();
    Finder.Process(Window, upTo, ended, Released);
    Queue.insert(Queue.end(), Released.begin(), Released.end());

    const double sliced = static_cast<double>(Finder.Sliced() - Place.ReadFrom);
    if (Place.CaptureStart && !Failure && !Finder.EverLocked() && (ended || sliced > LockSeconds * InputRate))
        Failure = Diagnose();
    if (Place.CaptureStart && !Failure && Finder.EverLocked() && !Finder.EverNumbered() &&
        (ended || sliced > FieldSearchSeconds * InputRate))
        Failure = CaptureError(std::string("line sync found, but no vertical interval of ") +
                                   (System == VideoSystem::Pal ? "PAL" : "NTSC") + " fields " +
                                   (ended ? "in the whole capture" : "in the first 200 ms"),
                               CaptureSetting::System);

    if (Finder.EverLocked() && !Finder.Locked() && Queue.empty())
        Assembler.GiveUp();
    // Keep only what the line finder, the image being gathered, the lines not
    // yet in an image and the segment after this one still need.
    std::int64_t keep = std::min({Finder.OldestNeeded(), KeepFrom, Assembler.OldestNeeded()});
    if (!Queue.empty())
        keep = std::min(keep, static_cast<std::int64_t>(std::floor(Queue.front().Line.Start - NominalPeriod)) -
                                  Resampler.Reach());
    Window.ShedBefore(keep);
}

bool SegmentImport::Next(ImagePlan& plan, ImageRecord& record, ImageCount& count) {
    State& s = *state_;
    for (;;) {
        while (!s.Over && !s.Queue.empty()) {
            const NumberedLine line = s.Queue.front();
            s.Queue.pop_front();
            switch (s.Assembler.Take(line, s.Window, s.Place, count)) {
            case ImageAssembler::Taken::Image:
                s.Assembler.Give(plan, record);
                return true;
            case ImageAssembler::Taken::NextSegment:
                s.Over = true; // this segment's images are all given
                break;
            case ImageAssembler::Taken::Line:
                break;
            }
        }
        const auto sliced = static_cast<double>(s.Finder.Sliced());
        if (s.Over || (s.Window.Ended() && s.Finder.Started()) || sliced >= s.OverAt ||
            (sliced >= s.OverWhenLostAt && !s.Finder.Locked())) {
            s.Over = true;
            return false;
        }
        s.Pump();
    }
}

} // namespace chromaloom
