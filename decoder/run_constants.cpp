#include "run_constants.h"

namespace chromaloom {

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
