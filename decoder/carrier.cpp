#include "carrier.h"
#include "fast_carrier.h"
#include "truncation.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace chromaloom {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the carrier and kernel tables need a 64-bit significand");

namespace {

constexpr double Pi = 3.14159265358979323846;

float KernelDistance(int j, int down) {
    return static_cast<float>(std::sqrt(static_cast<long double>(j * j + down * down)));
}

std::int32_t KernelWeight(float distance, float radius, double scale, int halving) {
    const double arg = static_cast<double>(static_cast<long double>(Pi) * distance / radius);
    return TruncToInt32((std::cos(static_cast<long double>(arg)) + 1) * scale / halving);
}

float AddToSum(float sum, std::int32_t columnTotal) {
    return static_cast<float>(static_cast<long double>(sum) + columnTotal);
}

} // namespace

BurstWindow ComputeBurstWindow(std::int32_t lineWidth) {
    const long double perSample = 1.0f / 64.0f;
    BurstWindow w;
    w.BurstStart = TruncToInt32(static_cast<long double>(lineWidth) * 5.2 * perSample);
    w.BurstEnd = TruncToInt32(static_cast<long double>(lineWidth) * 9.9 * perSample);
    w.BurstMid = (w.BurstStart + w.BurstEnd) / 2;
    return w;
}

CarrierTables ComputeCarrierTables(const DecoderSettings& settings, std::int32_t lineWidth,
                                   CarrierEvaluation evaluation) {
    if (lineWidth > 0 && settings.SampleRate == 0)
        throw std::runtime_error("Invalid floating point operation");
    CarrierTables t;
    t.SinTable.resize(static_cast<std::size_t>(lineWidth));
    t.CosTable.resize(static_cast<std::size_t>(lineWidth));
    const long double twoPi = 2 * Pi;
    std::vector<float> phases(static_cast<std::size_t>(lineWidth));
    for (std::int32_t x = 0; x < lineWidth; ++x)
        phases[std::size_t(x)] =
            static_cast<float>(static_cast<long double>(x) * twoPi * settings.SubcarrierFreq / settings.SampleRate);
    const auto literal = [&](std::size_t at) {
        const long double p = static_cast<double>(phases[at]);
        t.SinTable[at] = TruncToInt16(std::sin(p) * CarrierAmplitude);
        t.CosTable[at] = TruncToInt16(std::cos(p) * CarrierAmplitude);
    };
    if (evaluation == CarrierEvaluation::Fast) {
        std::vector<std::size_t> unsure;
        ScaledSinCos(phases, t.SinTable.data(), t.CosTable.data(), unsure);
        for (std::size_t at : unsure)
            literal(at);
    } else {
        for (std::size_t at = 0; at < phases.size(); ++at)
            literal(at);
    }
    return t;
}

FilterKernels ComputeKernels() {
    const float chromaRadius = 8.0f;
    const float trapRadius = 7.8f;
    FilterKernels k;
    for (int j = 0; j <= 8; ++j) {
        const int halving = j == 0 ? 2 : 1;
        for (int r = 0; r < 4; ++r) {
            const float d = std::min(KernelDistance(j, 2 * r), chromaRadius);
            k.ChromaKernel[r][j] = KernelWeight(d, chromaRadius, 256.0, halving);
        }
        k.ChromaKernelSum =
            AddToSum(k.ChromaKernelSum,
                     k.ChromaKernel[0][j] + 2 * (k.ChromaKernel[1][j] + k.ChromaKernel[2][j] + k.ChromaKernel[3][j]));

        const float e0 = std::min(KernelDistance(j, 0), trapRadius);
        const float e2 = std::min(KernelDistance(j, 4), trapRadius);
        k.TrapKernel[0][j] = KernelWeight(e0, trapRadius, 256.0, halving);
        k.TrapKernel[2][j] = KernelWeight(e2, trapRadius, 51.2, halving);
        k.TrapKernelSum = AddToSum(k.TrapKernelSum, k.TrapKernel[0][j] + 2 * k.TrapKernel[2][j]);
    }
    k.ChromaKernelSum = static_cast<float>(k.ChromaKernelSum * 2.0L);
    k.TrapKernelSum = static_cast<float>(k.TrapKernelSum * 2.0L);
    return k;
}

float ComputeBrightnessGain(std::int32_t brightness) {
    return static_cast<float>(brightness * static_cast<long double>(0.02));
}

RunConstants ComputeRunConstants(const DecoderSettings& settings, std::int32_t lineWidth,
                                 CarrierEvaluation evaluation) {
    RunConstants c;
    c.LineWidth = lineWidth;
    c.Burst = ComputeBurstWindow(lineWidth);
    c.Carrier = ComputeCarrierTables(settings, lineWidth, evaluation);
    // The kernels depend on nothing: worked out once, on first use.
    static const FilterKernels kernels = ComputeKernels();
    c.Kernels = kernels;
    // Both sums are whole numbers well inside 32 bits, so dividing an integer
    // accumulator by them and truncating is an integer division.
    c.ChromaDivisor = static_cast<std::int32_t>(c.Kernels.ChromaKernelSum);
    c.TrapDivisor = static_cast<std::int32_t>(c.Kernels.TrapKernelSum);
    return c;
}

} // namespace chromaloom
