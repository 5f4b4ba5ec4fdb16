#include "capture_measure.h"

#include "unfilled_buffer.h"
#include "video_timing.h"

#include <algorithm>
#include <cstdint>
#include <bit>
#include <deque>
#include <cmath>
#include <span>
#include <vector>

namespace chromaloom {

namespace {

// A probe is where the levels and the sync pulses' shape are found: a few
// thousand lines at common rates, a dozen at 1 GHz.
constexpr std::size_t ProbeSamples = std::size_t{1} << 20;
// A line lasts 13.6 sync widths (4.7 us of 64 us); a broad pulse about six.
constexpr double MinLineWidths = 10, MaxLineWidths = 18;
constexpr double MinSyncWidths = 0.6, MaxSyncWidths = 1.6;
constexpr double MinBroadWidths = 3, MaxBroadWidths = 10;
// Vertical intervals enough to tell the system, and at most this many
// fields' worth of samples read for them.
constexpr std::int64_t WantedIntervals = 6;
constexpr double MaxFields = 64;
constexpr std::size_t MaxPulses = std::size_t{1} << 18;

// Buffers written whole before they are read, mapped at once: a probe is
// several megabytes.
using Samples = std::vector<float, UnfilledAllocator<float>>;

// Samples below the slice level, with sub-sample edges (input positions).
struct Run {
    double Start = 0;
    double Width = 0;
};

template <class T>
T MedianOf(std::vector<T> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Finds the runs below `threshold` in a stream of (filtered) samples, fed
// in order; runs cut by the stream's start are left out.
class RunFinder {
public:
    RunFinder(double threshold, std::int64_t position) : threshold_(threshold), position_(position) {}

    // Returns the run that ends at this sample, if one does.
    std::optional<Run> Take(double y) {
        std::optional<Run> ended;
        if (started_) {
            const bool below = y < threshold_;
            if (below && !below_) {
                fall_ = double(position_ - 1) + (previous_ - threshold_) / (previous_ - y);
                falling_ = true;
            } else if (!below && below_ && falling_) {
                const double rise = double(position_ - 1) + (threshold_ - previous_) / (y - previous_);
                ended = Run{fall_, rise - fall_};
            }
            below_ = below;
        } else {
            below_ = y < threshold_;
            started_ = true;
        }
        previous_ = y;
        ++position_;
        return ended;
    }

    // Whether a value on this side of the threshold would end or begin
    // nothing: Take would only keep it and move on.
    bool Stays(bool below) const { return started_ && below == below_; }
    // Moves on past such a value; `Take` for the next one must then be told
    // this one (Resume) before.
    void Pass(std::int64_t count = 1) { position_ += count; }
    void Resume(double previous) { previous_ = previous; }

private:
    double threshold_;
    std::int64_t position_;
    double previous_ = 0, fall_ = 0;
    bool started_ = false, below_ = false, falling_ = false;
};

// The least sum whose mean, the sum divided by `box` and rounded, is not
// below `threshold`: a mean lies below it exactly when its sum lies below
// this, the rounded quotient rising with the sum. None where none is found.
std::optional<double> LeastSumNotBelow(double threshold, double box) {
    double sum = threshold * box;
    while (std::isfinite(sum) && sum / box >= threshold)
        sum = std::nextafter(sum, -HUGE_VAL);
    while (std::isfinite(sum) && sum / box < threshold)
        sum = std::nextafter(sum, HUGE_VAL);
    if (!std::isfinite(sum))
        return std::nullopt;
    return sum;
}

// The mean of `box` samples from their sum. A sum divided by 1 is itself:
// that division is left out.
double MeanOfBox(double total, int box) { return box == 1 ? total : total / box; }

// The running sum of `box` samples over x from sample i on, the entering
// sample added and the leaving one taken off, while the sums lie on the side
// `below` of `limit` and the mean reached is short of `stop`; each sum kept
// in `ring` (where there is one) at its mean's index. Returns where it
// stopped. Nothing in it is called, so that the sum stays in a register.
std::size_t PassSameSide(const float* x, std::size_t i, std::size_t end, std::size_t box, double& total, double limit,
                         bool below, double* ring, std::size_t mask, std::size_t stop) {
    double sum = total;
    for (; i < end && i - box + 1 < stop; ++i) {
        const double next = sum + (double(x[i]) - double(x[i - box]));
        if ((next < limit) != below)
            break;
        sum = next;
        if (ring != nullptr)
            ring[(i - box + 1) & mask] = sum;
    }
    total = sum;
    return i;
}

// The runs below `threshold` among the means of each `box` consecutive
// samples of `x` (a box filter: it nulls a subcarrier of about that period,
// which in saturated colours swings nearly as deep as sync). The means come
// from one running sum; a mean is worked out only either side of a crossing,
// elsewhere the sum against the least sum not below says the side.
// Indices count means from the first whole box. `found(run, index)` is told
// every run as the mean at `index` ends it; `ring` (a power of two long, or
// empty) keeps the latest sums at their indices; `due(index, mean)` is told
// the mean at index `nextDue()` once it is reached.
template <class Found, class Due, class NextDue>
void RunsBelowBoxMeans(std::span<const float> x, int box, double threshold, std::span<double> ring, Found found,
                       Due due, NextDue nextDue) {
    if (x.size() < std::size_t(box))
        return;
    const auto width = std::size_t(box);
    const std::size_t mask = ring.empty() ? 0 : ring.size() - 1;
    const auto keep = [&](std::size_t index, double total) {
        if (!ring.empty())
            ring[index & mask] = total;
        if (index == nextDue())
            due(index, MeanOfBox(total, box));
    };
    const std::optional<double> least = LeastSumNotBelow(threshold, double(box));
    RunFinder finder(threshold, 0);
    double total = 0;
    for (std::size_t i = 0; i < width; ++i)
        total += x[i];
    if (const auto run = finder.Take(MeanOfBox(total, box)))
        found(*run, std::size_t{0});
    keep(0, total);
    // Whether the last mean lay below the threshold, as the finder holds it.
    bool below = finder.Stays(true);
    for (std::size_t i = width; i < x.size();) {
        const std::size_t from = i;
        if (least)
            i = PassSameSide(x.data(), i, x.size(), width, total, *least, below, ring.empty() ? nullptr : ring.data(),
                             mask, nextDue());
        if (i == x.size())
            break;
        finder.Pass(std::int64_t(i - from));
        const double last = total;
        total += double(x[i]) - double(x[i - width]);
        const std::size_t index = i - width + 1;
        if (least && (total < *least) == below) {
            finder.Pass(); // reached the mean asked for, on the same side
        } else {
            finder.Resume(MeanOfBox(last, box));
            if (const auto run = finder.Take(MeanOfBox(total, box)))
                found(*run, index);
            below = finder.Stays(true);
        }
        keep(index, total);
        ++i;
    }
}

std::vector<Run> RunsBelowMeans(std::span<const float> x, int box, double threshold) {
    std::vector<Run> runs;
    RunsBelowBoxMeans(
        x, box, threshold, {}, [&](const Run& run, std::size_t) { runs.push_back(run); }, [](std::size_t, double) {},
        [] { return SIZE_MAX; });
    return runs;
}

// The width that holds the most samples below the slice level among runs
// of about equal width: line syncs, which hold 7 % of a signal, far more
// than broad pulses or the narrow dips of a subcarrier.
std::optional<double> CommonestWidth(const std::vector<Run>& runs) {
    constexpr int BinsPerOctave = 8, Bins = 8 * 32, Reach = 2;
    std::vector<double> mass(Bins, 0), widths(Bins, 0);
    for (const Run& run : runs) {
        if (run.Width < 1)
            continue;
        const int bin = std::min(Bins - 1, int(BinsPerOctave * std::log2(run.Width)));
        mass[std::size_t(bin)] += run.Width;
    }
    int best = -1;
    double bestMass = 0;
    for (int bin = 0; bin < Bins; ++bin) {
        double sum = 0;
        for (int near = std::max(0, bin - Reach); near <= std::min(Bins - 1, bin + Reach); ++near)
            sum += mass[std::size_t(near)];
        if (sum > bestMass) {
            bestMass = sum;
            best = bin;
        }
    }
    if (best < 0)
        return std::nullopt;
    return std::exp2((best + 0.5) / BinsPerOctave);
}

// How the sync pulses of a stretch of signal look: the slice level half-way
// between sync tip and blanking, the sync width, the filter that keeps a
// subcarrier out of the slicing, and roughly how far apart the lines lie.
struct PulseShape {
    double Threshold = 0;
    double SyncWidth = 0;
    int Box = 1;
    double LineSpacing = 0;
};

// The line syncs among the runs below the shape's threshold of the probe's
// box means, each with the mean amid it (its sync tip) and the mean just
// after it (blanking, the burst averaged out; where the probe still holds it).
struct SyncRuns {
    std::vector<Run> Syncs;
    std::vector<double> Tips, Blankings;
};

SyncRuns SyncRunsOf(std::span<const float> probe, const PulseShape& shape) {
    SyncRuns out;
    if (probe.size() < std::size_t(shape.Box))
        return out;
    const std::size_t means = probe.size() - std::size_t(shape.Box) + 1;
    // The running sums of the latest means, enough to reach back to the
    // middle of the longest sync from its end.
    const std::size_t reach = std::bit_ceil(std::size_t(MaxSyncWidths * shape.SyncWidth) + 4);
    std::vector<double> recent(reach);
    std::deque<std::size_t> blankingsDue;
    RunsBelowBoxMeans(
        probe, shape.Box, shape.Threshold, recent,
        [&](const Run& run, std::size_t) {
            if (run.Width < MinSyncWidths * shape.SyncWidth || run.Width > MaxSyncWidths * shape.SyncWidth)
                return;
            out.Syncs.push_back(run);
            out.Tips.push_back(MeanOfBox(recent[std::size_t(run.Start + run.Width / 2) & (reach - 1)], shape.Box));
            const double after = run.Start + run.Width + 0.3 * shape.SyncWidth;
            if (after < double(means))
                blankingsDue.push_back(std::size_t(after));
        },
        [&](std::size_t, double mean) {
            out.Blankings.push_back(mean);
            blankingsDue.pop_front();
        },
        [&] { return blankingsDue.empty() ? SIZE_MAX : blankingsDue.front(); });
    return out;
}

// The shape of the probe's sync pulses, when it holds regular line sync.
std::optional<PulseShape> ShapeOf(std::span<const float> probe) {
    // The sync tip is the lowest 7 % of a video signal, blanking and the
    // darkest picture lie just above it: a first slice level from the
    // distribution, between the 1st and the 25th percentile.
    const std::size_t stride = std::max<std::size_t>(1, probe.size() / 65536);
    std::vector<float> picked;
    for (std::size_t i = 0; i < probe.size(); i += stride)
        picked.push_back(probe[i]);
    if (picked.size() < 1024)
        return std::nullopt;
    const auto at = [&](double fraction) {
        const auto nth = picked.begin() + static_cast<std::ptrdiff_t>(fraction * double(picked.size() - 1));
        std::nth_element(picked.begin(), nth, picked.end());
        return double(*nth);
    };
    const double low = at(0.01), quarter = at(0.25);
    if (!(quarter > low))
        return std::nullopt;
    PulseShape shape;
    shape.Threshold = (low + quarter) / 2;
    const auto width = CommonestWidth(RunsBelowMeans(probe, 1, shape.Threshold));
    if (!width || *width < 4)
        return std::nullopt;
    shape.SyncWidth = *width;
    shape.Box = int(std::clamp(std::lround(shape.SyncWidth / 18), 1L, long(probe.size() / 64)));

    // Twice over: the sync tip amid each pulse, blanking just after it (the
    // burst, averaged out), and the slice level half-way between them.
    std::vector<Run> syncs;
    for (int pass = 0;; ++pass) {
        SyncRuns found = SyncRunsOf(probe, shape);
        syncs = std::move(found.Syncs);
        if (syncs.size() < 8)
            return std::nullopt;
        if (pass == 2)
            break;
        std::vector<double> widths;
        for (const Run& run : syncs)
            widths.push_back(run.Width);
        if (found.Blankings.empty())
            return std::nullopt;
        const double tip = MedianOf(found.Tips), blanking = MedianOf(found.Blankings);
        if (!(blanking > tip))
            return std::nullopt;
        shape.SyncWidth = MedianOf(widths);
        shape.Threshold = (tip + blanking) / 2;
    }

    std::vector<double> spacings;
    for (std::size_t i = 1; i < syncs.size(); ++i)
        spacings.push_back(syncs[i].Start - syncs[i - 1].Start);
    shape.LineSpacing = MedianOf(spacings);
    const auto regular = std::count_if(spacings.begin(), spacings.end(), [&](double spacing) {
        return std::abs(spacing / shape.LineSpacing - 1) < 0.03;
    });
    const double lineWidths = shape.LineSpacing / shape.SyncWidth;
    if (regular < 8 || double(regular) < 0.6 * double(spacings.size()) || lineWidths < MinLineWidths ||
        lineWidths > MaxLineWidths)
        return std::nullopt;
    return shape;
}

// The sync-deep pulses of a stream of samples, as ShapeOf found them shaped:
// line syncs and broad pulses, each with its leading edge and width.
class PulseTracker {
public:
    PulseTracker(const PulseShape& shape, std::int64_t position)
        : shape_(shape), ring_(std::size_t(shape.Box), 0.0f), finder_(shape.Threshold, position + shape.Box - 1),
          leastNotBelow_(LeastSumNotBelow(shape.Threshold, double(shape.Box))) {}

    void Feed(std::span<const float> samples) {
        const std::size_t box = ring_.size();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (leastNotBelow_ && fed_ >= std::int64_t(box) && (finder_.Stays(true) || finder_.Stays(false))) {
                const std::size_t passed = PassSameSide(samples.subspan(i), finder_.Stays(true));
                finder_.Pass(std::int64_t(passed));
                i += passed;
                if (i == samples.size())
                    break;
            }
            const float x = samples[i];
            sum_ += double(x) - double(ring_[next_]);
            ring_[next_] = x;
            next_ = next_ + 1 == box ? 0 : next_ + 1;
            // Now and then summed afresh, so that rounding never builds up.
            if (++fed_ % 65536 == 0) {
                sum_ = 0;
                for (const float held : ring_)
                    sum_ += held;
            }
            if (fed_ < std::int64_t(box))
                continue;
            // The mean is worked out only where the finder needs it: at
            // the samples either side of a crossing.
            if (leastNotBelow_ && finder_.Stays(sum_ < *leastNotBelow_)) {
                finder_.Pass();
            } else {
                finder_.Resume(lastSum_ / double(box));
                if (const auto run = finder_.Take(sum_ / double(box)))
                    Keep(*run);
            }
            lastSum_ = sum_;
        }
    }

    const std::vector<Run>& Pulses() const { return pulses_; }
    std::int64_t VerticalIntervals() const { return intervals_; }
    bool Full() const { return pulses_.size() >= MaxPulses; }

private:
    // What Feed does with each sample whose sum stays on the side `below` of
    // the least sum not below, short of the next time the sum is made
    // afresh, in a loop that calls nothing, so that the sum stays in a
    // register. Returns how many samples it took.
    std::size_t PassSameSide(std::span<const float> samples, bool below) {
        const std::size_t box = ring_.size();
        const double least = *leastNotBelow_;
        float* const ring = ring_.data();
        double sum = sum_;
        std::size_t next = next_;
        std::int64_t fed = fed_;
        std::size_t i = 0;
        for (; i < samples.size() && (fed + 1) % 65536 != 0; ++i) {
            const double moved = sum + (double(samples[i]) - double(ring[next]));
            if ((moved < least) != below)
                break;
            sum = moved;
            ring[next] = samples[i];
            next = next + 1 == box ? 0 : next + 1;
            ++fed;
        }
        if (i > 0)
            lastSum_ = sum;
        sum_ = sum;
        next_ = next;
        fed_ = fed;
        return i;
    }

    void Keep(const Run& run) {
        const double widths = run.Width / shape_.SyncWidth;
        if (widths < MinSyncWidths || widths > MaxBroadWidths || Full())
            return;
        pulses_.push_back(run);
        if (widths < MinBroadWidths)
            return;
        if (run.Start - lastBroad_ > 20 * shape_.LineSpacing)
            ++intervals_;
        lastBroad_ = run.Start;
    }

    PulseShape shape_;
    std::vector<float> ring_;
    std::size_t next_ = 0;
    double sum_ = 0, lastSum_ = 0;
    std::int64_t fed_ = 0;
    RunFinder finder_;
    std::optional<double> leastNotBelow_;
    std::vector<Run> pulses_;
    std::int64_t intervals_ = 0;
    double lastBroad_ = -HUGE_VAL;
};

// Line syncs numbered on the grid of line starts, in stretches of
// unbroken numbering; the line period is the slope shared by the stretches.
struct LineFit {
    double Period = 0;
    double PeriodPpm = 0;
    std::int64_t Lines = 0;
};

std::optional<LineFit> FitLines(const std::vector<Run>& pulses, const PulseShape& shape) {
    struct Numbered {
        double Start;
        double Line;
        int Stretch;
    };
    std::vector<double> syncs;
    for (const Run& pulse : pulses)
        if (pulse.Width <= MaxSyncWidths * shape.SyncWidth)
            syncs.push_back(pulse.Start);
    std::vector<double> spacings;
    for (std::size_t i = 1; i < syncs.size(); ++i)
        if (std::abs((syncs[i] - syncs[i - 1]) / shape.LineSpacing - 1) < 0.03)
            spacings.push_back(syncs[i] - syncs[i - 1]);
    if (spacings.size() < 8)
        return std::nullopt;
    const double rough = MedianOf(spacings);

    // Each sync a whole number of lines after the last one taken; one off
    // the grid (a false pulse) is passed over, a long gap starts a stretch.
    std::vector<Numbered> numbered;
    int stretch = 0, missed = 0;
    double line = 0;
    for (const double start : syncs) {
        if (numbered.empty()) {
            numbered.push_back({start, 0, 0});
            continue;
        }
        const double lines = (start - numbered.back().Start) / rough;
        const double whole = std::round(lines);
        if (whole >= 1 && whole <= 20 && std::abs(lines - whole) < 0.05) {
            line += whole;
            numbered.push_back({start, line, stretch});
            missed = 0;
        } else if (whole > 20 || ++missed >= 3) {
            ++stretch;
            line = 0;
            missed = 0;
            numbered.push_back({start, 0, stretch});
        }
    }

    // Least squares with an intercept per stretch, then again without the
    // syncs far off the first fit.
    LineFit fit;
    std::vector<bool> used(numbered.size(), true);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> sumLine(std::size_t(stretch) + 1, 0), sumStart(sumLine), count(sumLine);
        for (std::size_t i = 0; i < numbered.size(); ++i)
            if (used[i]) {
                const auto s = std::size_t(numbered[i].Stretch);
                sumLine[s] += numbered[i].Line;
                sumStart[s] += numbered[i].Start;
                count[s] += 1;
            }
        double lineLine = 0, lineStart = 0;
        std::int64_t lines = 0;
        for (std::size_t i = 0; i < numbered.size(); ++i)
            if (used[i]) {
                const auto s = std::size_t(numbered[i].Stretch);
                const double l = numbered[i].Line - sumLine[s] / count[s];
                lineLine += l * l;
                lineStart += l * (numbered[i].Start - sumStart[s] / count[s]);
                ++lines;
            }
        if (lines < 16 || !(lineLine > 0))
            return std::nullopt;
        fit.Period = lineStart / lineLine;
        fit.Lines = lines;
        std::vector<double> residuals(numbered.size(), 0);
        double squares = 0;
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            const auto s = std::size_t(numbered[i].Stretch);
            if (count[s] == 0) {
                residuals[i] = HUGE_VAL;
                continue;
            }
            residuals[i] = numbered[i].Start - sumStart[s] / count[s] -
                           fit.Period * (numbered[i].Line - sumLine[s] / count[s]);
            if (used[i])
                squares += residuals[i] * residuals[i];
        }
        const double freedom = std::max(1.0, double(lines) - double(stretch) - 2);
        const double sigma = std::sqrt(squares / freedom);
        fit.PeriodPpm = sigma / std::sqrt(lineLine) / fit.Period * 1e6;
        for (std::size_t i = 0; i < numbered.size(); ++i)
            used[i] = std::abs(residuals[i]) <= std::max(5 * sigma, 0.5);
    }
    if (!(fit.Period > 0))
        return std::nullopt;
    return fit;
}

// The system whose field (312.5 or 262.5 lines, or a few of them) fits the
// spacings of the vertical intervals' first broad pulses better.
std::optional<VideoSystem> SystemOf(const std::vector<Run>& pulses, const PulseShape& shape, double period,
                                    std::int64_t& intervals) {
    std::vector<double> firsts;
    for (const Run& pulse : pulses)
        if (pulse.Width >= MinBroadWidths * shape.SyncWidth &&
            (firsts.empty() || pulse.Start - firsts.back() > 20 * period))
            firsts.push_back(pulse.Start);
    intervals = std::int64_t(firsts.size());
    int pal = 0, ntsc = 0;
    for (std::size_t i = 1; i < firsts.size(); ++i) {
        const double lines = (firsts[i] - firsts[i - 1]) / period;
        for (int fields = 1; fields <= 4; ++fields) {
            pal += std::abs(lines - 312.5 * fields) < 1.5;
            ntsc += std::abs(lines - 262.5 * fields) < 1.5;
        }
    }
    if (pal > 2 * ntsc)
        return VideoSystem::Pal;
    if (ntsc > 2 * pal)
        return VideoSystem::Ntsc;
    return std::nullopt;
}

std::size_t ReadInto(SampleSource& source, Samples& samples, std::size_t count) {
    samples.resize(count);
    std::size_t filled = 0;
    while (filled < count) {
        const std::size_t got = source.Read(std::span<float>(samples.data() + filled, count - filled));
        if (got == 0)
            break;
        filled += got;
    }
    samples.resize(filled);
    return filled;
}

} // namespace

double MeasuredRate(const CaptureMeasurement& measurement, VideoSystem system) {
    return measurement.LinePeriodSamples / TimingOf(system).LineSeconds;
}

std::optional<CaptureMeasurement> MeasureCapture(SampleSource& source, const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    // A probe after another until one holds regular line sync.
    Samples probe;
    std::int64_t from = 0;
    std::optional<PulseShape> shape;
    while (!shape) {
        if (stopped() || from >= MeasureSearchSamples || ReadInto(source, probe, ProbeSamples) == 0)
            return std::nullopt;
        shape = ShapeOf(probe);
        if (!shape && probe.size() < ProbeSamples)
            return std::nullopt;
        if (!shape)
            from += std::int64_t(probe.size());
    }

    // From the probe's start on, until enough vertical intervals are found.
    PulseTracker tracker(*shape, from);
    tracker.Feed(probe);
    const double most = std::min(MaxFields * 312.5 * shape->LineSpacing, double(MeasureSearchSamples));
    std::int64_t read = std::int64_t(probe.size());
    Samples block;
    while (tracker.VerticalIntervals() < WantedIntervals && !tracker.Full() && double(read) < most && !stopped() &&
           ReadInto(source, block, std::size_t{1} << 16) > 0) {
        tracker.Feed(block);
        read += std::int64_t(block.size());
    }

    if (stopped())
        return std::nullopt;
    const auto fit = FitLines(tracker.Pulses(), *shape);
    if (!fit)
        return std::nullopt;
    CaptureMeasurement measurement;
    measurement.LinePeriodSamples = fit->Period;
    measurement.LinePeriodPpm = fit->PeriodPpm;
    measurement.Lines = fit->Lines;
    measurement.System = SystemOf(tracker.Pulses(), *shape, fit->Period, measurement.VerticalIntervals);
    measurement.SignalFrom = from;
    return measurement;
}

} // namespace chromaloom
