#include "line_finder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace chromaloom {

namespace {

constexpr double FirstLinesSeconds = 0.004;
// A line's levels are measured within this time after its 0H.
constexpr double MeasuredSeconds = 10e-6;
// Until the lines are first found, the levels are guessed again from the
// latest samples every so often: a stretch read from inside a dropout (a
// segment that begins in silence or noise) takes its levels from the picture
// once it comes, rather than slicing it at the silence's level.
constexpr double GuessSeconds = 0.02;
constexpr double MaxGuessSamples = 4e6;

// Where blanking is first guessed, as a share of the way from the sync tip
// to the median: half way first, which a picture from black to light grey
// puts between tip and blanking; a third of the way where that finds no
// lines, which a bright picture (white, or most of it) needs: its median
// lies so high that half way lies above blanking, and the slicer, which
// waits for the signal to rise past the slice by a hysteresis, would take
// each sync and the porch after it for one long pulse.
constexpr double BlankingShares[] = {0.5, 1.0 / 3};

// First guesses at the levels from the low end and the middle of the sample
// distribution: sync fills about 7 % of every line, so the 1 % point lies on
// the sync tip; blanking `share` of the way from there to the median.
SignalLevels GuessLevels(std::span<const float> samples, double share) {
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
    return {tip, tip + (median - tip) * share};
}

// Better first levels: the lines that the guessed levels find in the first
// few milliseconds, measured. The slice level then sits at its true place
// from the first line on. None where the guess finds no line.
std::optional<SignalLevels> MeasureFirstLines(std::span<const float> all, double rate, double period,
                                              const SignalLevels& guess) {
    const std::span<const float> samples = all.first(std::min(all.size(), static_cast<std::size_t>(FirstLinesSeconds * rate)));
    SyncSlicer slicer(rate, 0);
    slicer.SetLevels(guess);
    Flywheel wheel(rate, period);
    LevelTracker levels(guess);
    std::vector<SyncPulse> pulses;
    std::vector<TimedLine> lines;
    slicer.Process(samples, 0, pulses);
    wheel.Process(pulses, slicer.Settled(), lines);
    const double last = static_cast<double>(samples.size()) - rate * 10e-6;
    bool measured = false;
    for (const TimedLine& line : lines)
        if (line.LineSync && !line.Flywheeled && line.Start < last) {
            levels.Add(MeasureLine(samples, 0, line.Start, rate));
            measured = true;
        }
    if (!measured)
        return std::nullopt;
    return levels.Current();
}

// The levels of the first lines that a guess finds, the guesses tried in
// turn from `first` (the first share's); `first` itself where none finds any.
SignalLevels FirstLevels(std::span<const float> samples, double rate, double period, const SignalLevels& first) {
    if (const auto measured = MeasureFirstLines(samples, rate, period, first))
        return *measured;
    for (const double share : std::span(BlankingShares).subspan(1))
        if (const auto measured = MeasureFirstLines(samples, rate, period, GuessLevels(samples, share)))
            return *measured;
    return first;
}

// 0H is where the sync's falling edge crosses half-way between the line's
// own sync tip and blanking. The slicer placed it at the level it followed
// up to then, which trails hum and wander by a line or two: the start moves
// along the edge's slope to the level the line's steadied levels give. A
// level more than a quarter of the sync's depth away is not trusted to the
// straight-line step.
void SliceAtOwnLevels(TimedLine& line) {
    if (!(line.EdgeSlope < 0))
        return;
    const double depth = line.Levels.Blanking - line.Levels.SyncTip;
    const double miss = (line.Levels.SyncTip + line.Levels.Blanking) / 2 - line.EdgeSlice;
    if (std::abs(miss) < depth / 4)
        line.Start += miss / line.EdgeSlope;
}

} // namespace

LineFinder::LineFinder(double inputRate, const VideoTiming& timing, std::optional<SignalLevels> stated, int reach)
    : rate_(inputRate), nominalPeriod_(timing.LineSeconds * inputRate), stated_(stated),
      wheel_(inputRate, nominalPeriod_), smoother_(inputRate), fields_(timing), reach_(reach),
      guessSpan_(static_cast<std::int64_t>(std::min(GuessSeconds * inputRate, MaxGuessSamples))) {}

void LineFinder::Start(std::span<const float> samples, std::int64_t first) {
    SignalLevels guess = stated_ ? *stated_ : GuessLevels(samples, BlankingShares[0]);
    flat_ = !(guess.Blanking - guess.SyncTip > 0);
    if (!stated_ && !flat_)
        guess = FirstLevels(samples, rate_, nominalPeriod_, guess);
    slicer_.emplace(rate_, first);
    slicer_->SetLevels(guess);
    levels_.emplace(guess);
    sliced_ = first;
    guessedAt_ = first + static_cast<std::int64_t>(samples.size());
}

void LineFinder::GuessAgain(std::span<const float> recent) {
    SignalLevels guess = GuessLevels(recent, BlankingShares[0]);
    if (!(guess.Blanking - guess.SyncTip > 0))
        return; // silence still: the levels stay
    guess = FirstLevels(recent, rate_, nominalPeriod_, guess);
    slicer_->SetLevels(guess);
    levels_.emplace(guess);
}

void LineFinder::Process(const SampleWindow& window, std::int64_t upTo, bool ended,
                         std::vector<NumberedLine>& released) {
    const auto chunk = static_cast<std::int64_t>(nominalPeriod_ / 2);
    while (sliced_ < upTo) {
        sliced_ = std::min(upTo, sliced_ + chunk);
        const std::span<const float> samples = window.First(sliced_ - window.Start());
        pulses_.clear();
        slicer_->Process(samples, window.Start(), pulses_);
        if (!everLocked_)
            for (const SyncPulse& pulse : pulses_)
                if (searchPulses_.size() < 4096 && ClassifyPulse((pulse.End - pulse.Start) / rate_) != PulseClass::Other)
                    searchPulses_.push_back(pulse.Start);
        lines_.clear();
        const bool wasLocked = wheel_.Locked();
        wheel_.Process(pulses_, slicer_->Settled(), lines_);
        everLocked_ = everLocked_ || wheel_.Locked();
        if (!stated_ && !everLocked_ && sliced_ - guessedAt_ >= guessSpan_) {
            GuessAgain(samples.last(static_cast<std::size_t>(guessSpan_)));
            guessedAt_ = sliced_;
        }
        for (TimedLine& line : lines_)
            Level(line, samples, window.Start());
        // The lines are lost: those held for their neighbours or for an
        // interval to number them go now. No line after the loss could
        // change them (steadying and numbering stop at a gap), and an image
        // that ends at the loss is complete without waiting for the signal
        // to come back.
        Pass(lines_, wasLocked && !wheel_.Locked(), released);
    }
    everNumbered_ = everNumbered_ || fields_.Numbered();
    if (ended) {
        lines_.clear();
        wheel_.Flush(lines_);
        const std::span<const float> samples = window.First(sliced_ - window.Start());
        for (TimedLine& line : lines_)
            Level(line, samples, window.Start());
        Pass(lines_, true, released);
    }
}

void LineFinder::Level(TimedLine& line, std::span<const float> samples, std::int64_t samplesStart) {
    if (stated_) {
        line.Levels = *stated_;
    } else if (line.LineSync && !line.Flywheeled &&
               line.Start + MeasuredSeconds * rate_ < static_cast<double>(samplesStart) + static_cast<double>(samples.size())) {
        line.Levels = MeasureLine(samples, samplesStart, line.Start, rate_);
        line.LevelsMeasured = true;
        levels_->Add(line.Levels);
        slicer_->SetLevels(levels_->Current());
    } else {
        line.Levels = levels_->Current();
    }
}

void LineFinder::Pass(const std::vector<TimedLine>& lines, bool flush, std::vector<NumberedLine>& released) {
    levelled_.clear();
    for (const TimedLine& line : lines)
        levelSmoother_.Add(line, levelled_);
    if (flush)
        levelSmoother_.Flush(levelled_);
    smoothed_.clear();
    for (TimedLine& line : levelled_) {
        SliceAtOwnLevels(line);
        smoother_.Add(line, smoothed_);
    }
    if (flush)
        smoother_.Flush(smoothed_);
    for (const TimedLine& line : smoothed_)
        fields_.Add(line, released);
    if (flush)
        fields_.Flush(released);
}

std::int64_t LineFinder::OldestNeeded() const {
    double oldest = wheel_.Locked() ? wheel_.Latest() : static_cast<double>(sliced_);
    if (!everLocked_)
        oldest = std::min(oldest, static_cast<double>(sliced_ - guessSpan_)); // for the next guess
    if (const TimedLine* kept = smoother_.Oldest())
        oldest = std::min(oldest, kept->Start);
    if (const TimedLine* kept = levelSmoother_.Oldest())
        oldest = std::min(oldest, kept->Start);
    if (const TimedLine* kept = fields_.Oldest())
        oldest = std::min(oldest, kept->Start);
    // A line's start may still move back a little when it is steadied: keep a
    // line's worth more.
    return std::min(slicer_->OldestNeeded(),
                    static_cast<std::int64_t>(std::floor(oldest - nominalPeriod_)) - reach_);
}

} // namespace chromaloom
