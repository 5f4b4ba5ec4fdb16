/*
 * Turns the mixed rows around one line into its filtered chroma and trap outputs. Each position
 * gathers weighted sums over neighbouring rows and samples, which are then divided down to 16
 * bits. The output vectors must already be sized to the line, and positions outside the loop are
 * left untouched.
 */
#include "chroma_filter.h"

namespace chromaloom {

void FilterChroma(const MixedRows& sinMix, const MixedRows& cosMix, const RunConstants& constants,
                  ColourSystemKind colourSystem, ChromaLine& out) {
    const auto& K = constants.Kernels.ChromaKernel;
    const auto& T = constants.Kernels.TrapKernel;
    // The kernel reads x - 8 to x + 8, so the last x, LineWidth - 9, reaches sample LineWidth - 1.
    for (std::int32_t x = constants.Burst.BurstEnd; x < constants.LineWidth - 8; ++x) {
        std::int32_t a = 0, b = 0, c = 0, d = 0, trapSin = 0, trapCos = 0;
        for (int i = 0; i <= 8; ++i) {
            // Folded sums: the samples i either side of x added; at i = 0 the centre twice.
            auto fs = [&](int k) { return sinMix[k][x - i] + sinMix[k][x + i]; };
            auto fc = [&](int k) { return cosMix[k][x - i] + cosMix[k][x + i]; };
            // Row k turned k quarter cycles forward (A, B) or back (C, D)
            // into the phase of the decoded line.
            a += K[0][i] * fs(0) + K[1][i] * (fc(-1) - fc(1)) - K[2][i] * (fs(-2) + fs(2)) + K[3][i] * (fc(3) - fc(-3));
            b += K[0][i] * fc(0) + K[1][i] * (fs(1) - fs(-1)) - K[2][i] * (fc(-2) + fc(2)) + K[3][i] * (fs(-3) - fs(3));
            // C and D repeat A and B with the odd rows' signs reversed: even rows giving 300 and
            // odd rows 100 make a = 400 and c = 200.
            c += K[0][i] * fs(0) + K[1][i] * (fc(1) - fc(-1)) - K[2][i] * (fs(-2) + fs(2)) + K[3][i] * (fc(-3) - fc(3));
            d += K[0][i] * fc(0) + K[1][i] * (fs(-1) - fs(1)) - K[2][i] * (fc(-2) + fc(2)) + K[3][i] * (fs(3) - fs(-3));
            // Rows two away are subtracted because their chroma is in opposite phase, so it adds
            // to the line's own.
            trapSin += T[0][i] * fs(0) - T[2][i] * (fs(-2) + fs(2));
            trapCos += T[0][i] * fc(0) - T[2][i] * (fc(-2) + fc(2));
        }
        const auto at = std::size_t(x);
        out.ChromaA[at] = static_cast<std::int16_t>(a / constants.ChromaDivisor);
        out.ChromaB[at] = static_cast<std::int16_t>(b / constants.ChromaDivisor);
        out.ChromaC[at] = static_cast<std::int16_t>(c / constants.ChromaDivisor);
        out.ChromaD[at] = static_cast<std::int16_t>(d / constants.ChromaDivisor);
        out.TrapSin[at] = static_cast<std::int16_t>(trapSin / constants.TrapDivisor);
        out.TrapCos[at] = static_cast<std::int16_t>(trapCos / constants.TrapDivisor);
        // NTSC has no alternating component, so A and B replace the C and D just stored.
        if (colourSystem == ColourSystemKind::Ntsc) {
            out.ChromaC[at] = out.ChromaA[at];
            out.ChromaD[at] = out.ChromaB[at];
        }
    }
}

} // namespace chromaloom
