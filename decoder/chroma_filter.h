#pragma once

#include "run_constants.h"
#include "line_window.h"
#include "settings.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The filtered chroma of one line, per sample position from BurstEnd to
// LineWidth - 9. A and B hold the component that keeps its sign from line to
// line, C and D the one that alternates (PAL's V); the trap outputs estimate the
// chroma to be taken out of the luma.
struct ChromaLine {
    std::vector<std::int16_t> ChromaA, ChromaB, ChromaC, ChromaD, TrapSin, TrapCos;

    void Resize(std::int32_t lineWidth) {
        for (auto* v : {&ChromaA, &ChromaB, &ChromaC, &ChromaD, &TrapSin, &TrapCos})
            v->assign(static_cast<std::size_t>(lineWidth), 0);
    }
};

// Low-pass filters the mixed rows over seven lines and seventeen samples.
void FilterChroma(const MixedRows& sinMix, const MixedRows& cosMix, const RunConstants& constants,
                  ColourSystemKind colourSystem, ChromaLine& out);

} // namespace chromaloom
