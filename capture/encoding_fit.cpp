#include "encoding_fit.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace chromaloom {

namespace {

constexpr std::size_t StretchBytes = 1 << 16;
constexpr int Stretches = 16;
constexpr std::int64_t SpreadBytes = std::int64_t{1} << 28;
constexpr RawEncoding Encodings[] = {RawEncoding::U8, RawEncoding::S8, RawEncoding::U16, RawEncoding::S16,
                                     RawEncoding::F32};

// How a stretch of bytes reads in one encoding. Roughness is the energy of
// the differences between neighbours over that of the samples about their
// mean: 2 (1 - the correlation of neighbours), near 0 for a video signal
// sampled a few times faster than its colour subcarrier, near 2 for noise.
// Wraps count the steps of more than three quarters of the range, which a
// signal makes only when read with the wrong sign.
struct Fit {
    double Roughness = HUGE_VAL;
    std::int64_t Wraps = 0;
};

double ValueAt(const unsigned char* p, RawEncoding encoding) {
    const auto u16 = [p] { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); };
    switch (encoding) {
    case RawEncoding::U8:
        return p[0];
    case RawEncoding::S8:
        return std::int8_t(p[0]);
    case RawEncoding::U16:
        return u16();
    case RawEncoding::S16:
        return std::int16_t(std::uint16_t(u16()));
    case RawEncoding::F32:
        return std::bit_cast<float>(u16() | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
    }
    return 0;
}

Fit FitOf(const std::vector<unsigned char>& bytes, RawEncoding encoding) {
    const std::size_t width = SampleBytes(encoding);
    const std::size_t count = bytes.size() / width;
    Fit fit;
    if (count < 256)
        return fit;
    const double wrap = encoding == RawEncoding::F32 ? HUGE_VAL : 0.75 * std::exp2(8.0 * double(width));
    std::vector<double> values(count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = ValueAt(bytes.data() + i * width, encoding);
        // Floats beyond any level a card gives are not a capture's.
        if (!(std::abs(values[i]) < 1e30))
            return fit;
        sum += values[i];
    }
    const double mean = sum / double(count);
    double spread = 0, steps = 0;
    for (std::size_t i = 0; i < count; ++i) {
        spread += (values[i] - mean) * (values[i] - mean);
        if (i > 0) {
            const double step = values[i] - values[i - 1];
            steps += step * step;
            fit.Wraps += std::abs(step) > wrap;
        }
    }
    if (spread > 0)
        fit.Roughness = steps / spread;
    return fit;
}

// Whether the even and the odd bytes of a stretch are alike in how their
// values spread, as two interleaved halves of one 8-bit signal are; the low
// and high bytes of wider samples are not (the low one spreads evenly, the
// high one follows the signal). Half the summed difference of the two
// histograms: 0 for alike, 1 for disjoint.
bool LanesAlike(const std::vector<unsigned char>& bytes) {
    std::array<double, 256> even{}, odd{};
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        even[bytes[i]] += 1;
        odd[bytes[i + 1]] += 1;
    }
    double difference = 0;
    for (std::size_t v = 0; v < 256; ++v)
        difference += std::abs(even[v] - odd[v]);
    return difference / double(bytes.size()) < 0.25;
}

// Below this roughness the samples are neighbours correlated by more than
// 0.4: a signal rather than noise, or bytes of different kinds interleaved.
constexpr double SignalRoughness = 1.2;
// A width fits clearly when it is this much smoother than every other.
constexpr double ClearMargin = 1.5;

// What one stretch says: the encoding it fits clearly better than the
// stated one, the stated one itself, or nothing (it fits none clearly).
std::optional<RawEncoding> Verdict(const std::vector<unsigned char>& bytes, RawEncoding stated) {
    if (bytes.size() < 4096)
        return std::nullopt;
    std::array<Fit, std::size(Encodings)> fits;
    for (std::size_t e = 0; e < fits.size(); ++e)
        fits[e] = FitOf(bytes, Encodings[e]);
    const auto fitOf = [&](RawEncoding encoding) { return fits[std::size_t(encoding)]; };
    // Of the two signs of a width, the one without wraps, else the smoother.
    const auto signOf = [&](RawEncoding a, RawEncoding b) {
        const Fit fa = fitOf(a), fb = fitOf(b);
        if (fa.Wraps != fb.Wraps)
            return fa.Wraps < fb.Wraps ? a : b;
        return fb.Roughness < fa.Roughness ? b : a;
    };
    const auto roughness = [&](int width) {
        return width == 1   ? std::min(fitOf(RawEncoding::U8).Roughness, fitOf(RawEncoding::S8).Roughness)
               : width == 2 ? std::min(fitOf(RawEncoding::U16).Roughness, fitOf(RawEncoding::S16).Roughness)
                            : fitOf(RawEncoding::F32).Roughness;
    };

    // 8-bit samples read two at a time still look smooth where the rate is
    // low, so bytes are told by their lanes; 16-bit and float samples read
    // with another width interleave unlike halves and jump about. Where the
    // lanes differ and the widths are near (a subcarrier sampled at fixed
    // phases makes the two lanes of 8-bit samples differ), nothing is said.
    int width;
    if (LanesAlike(bytes)) {
        if (!(roughness(1) < SignalRoughness))
            return std::nullopt;
        width = 1;
    } else {
        width = roughness(2) < roughness(4) ? 2 : 4;
        const int other = width == 2 ? 4 : 2;
        if (!(roughness(width) < SignalRoughness) || !(roughness(other) > ClearMargin * roughness(width)) ||
            !(roughness(1) > ClearMargin * roughness(width)))
            return std::nullopt;
    }
    if (std::size_t(width) != SampleBytes(stated))
        return width == 1 ? signOf(RawEncoding::U8, RawEncoding::S8)
                          : width == 2 ? signOf(RawEncoding::U16, RawEncoding::S16) : RawEncoding::F32;
    if (width < 4) {
        const RawEncoding other = RawEncoding(int(stated) ^ 1);
        if (fitOf(stated).Wraps >= 16 && 8 * fitOf(other).Wraps <= fitOf(stated).Wraps)
            return other;
    }
    return stated;
}

} // namespace

const char* EncodingName(RawEncoding encoding) {
    static constexpr const char* Names[] = {"u8", "s8", "u16", "s16", "f32"};
    return Names[int(encoding)];
}

std::optional<RawEncoding> BetterEncoding(const std::string& path, RawEncoding stated) {
    CaptureFile file(path);
    if (file.Size() < 0)
        return std::nullopt;
    // Stretches spread evenly, each starting on a whole float.
    const std::int64_t spread = std::min(file.Size(), SpreadBytes);
    const std::int64_t step = spread / Stretches / 4 * 4;
    std::array<int, std::size(Encodings)> votes{};
    int voting = 0;
    std::vector<unsigned char> bytes;
    for (int k = 0; k < Stretches; ++k) {
        if (!file.Seek(step * k))
            return std::nullopt;
        bytes.resize(StretchBytes);
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        if (const auto verdict = Verdict(bytes, stated)) {
            ++votes[std::size_t(*verdict)];
            ++voting;
        }
        if (step == 0)
            break;
    }
    for (const RawEncoding encoding : Encodings)
        if (encoding != stated && 2 * votes[std::size_t(encoding)] > voting)
            return encoding;
    return std::nullopt;
}

} // namespace chromaloom
