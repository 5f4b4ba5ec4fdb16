#include "line_smoother.h"

#include <cmath>

namespace chromaloom {

namespace {

// Lines either side of the one placed. Nine measured starts cut the noise on
// a start threefold.
constexpr std::size_t Reach = 4;
// A change of start from one line to the next beyond what noise on a sync
// edge makes (a few ns at 38 dB) ends the fit: the timing really moved there.
constexpr double JumpSeconds = 50e-9;

} // namespace

LineSmoother::LineSmoother(double inputRate) : jump_(JumpSeconds * inputRate) {}

void LineSmoother::Give(std::size_t index, std::vector<TimedLine>& out) {
    TimedLine line = held_[index];
    const double period = line.Period;
    // Each neighbour's start, as an offset from where the followed period puts
    // it relative to this line.
    auto offset = [&](std::size_t k) {
        const double lines = static_cast<double>(k) - static_cast<double>(index);
        return held_[k].Start - line.Start - lines * period;
    };
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    auto take = [&](std::size_t k) {
        const double x = static_cast<double>(k) - static_cast<double>(index), y = offset(k);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    };
    if (!line.Flywheeled)
        take(index);
    // Outwards on each side, over measured lines only, until a gap or a jump.
    for (int direction : {-1, 1}) {
        std::size_t last = index;
        for (std::size_t step = 1; step <= Reach; ++step) {
            const auto k = static_cast<std::ptrdiff_t>(index) + direction * static_cast<std::ptrdiff_t>(step);
            if (k < 0 || k >= static_cast<std::ptrdiff_t>(held_.size()))
                break;
            const auto kk = static_cast<std::size_t>(k);
            if (held_[direction < 0 ? last : kk].AfterGap)
                break;
            if (held_[kk].Flywheeled)
                continue;
            if (!held_[last].Flywheeled && std::abs(offset(kk) - offset(last)) > jump_ * std::abs(double(kk) - double(last)))
                break;
            take(kk);
            last = kk;
        }
    }
    if (n >= 2) {
        const double determinant = n * sxx - sx * sx;
        line.Start += determinant > 0 ? (sxx * sy - sx * sxy) / determinant : sy / n;
    }
    out.push_back(line);
}

void LineSmoother::Add(const TimedLine& line, std::vector<TimedLine>& out) {
    held_.push_back(line);
    if (held_.size() > given_ + Reach) {
        Give(given_, out);
        ++given_;
    }
    while (given_ > Reach) {
        held_.pop_front();
        --given_;
    }
}

void LineSmoother::Flush(std::vector<TimedLine>& out) {
    for (; given_ < held_.size(); ++given_)
        Give(given_, out);
}

} // namespace chromaloom
