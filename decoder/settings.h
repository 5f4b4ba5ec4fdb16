#pragma once

#include <cstdint>

namespace chromaloom {

// What the user chooses for a decoding run. The window's settings dialog and the
// command-line options write these; the decoder only reads them.
struct DecoderSettings {
    std::int32_t SampleRate = 15000000;    // Hz; one source row spans one 64 us line
    std::int32_t SubcarrierFreq = 4433619; // Hz
    char ColourSystem = 'P';               // 'N' decodes as NTSC, anything else as PAL
    std::int32_t Saturation = 64;          // 0 to 100
    std::int32_t Brightness = 85;          // 0 to 100
};

// How the last stage turns luma and colour differences into red, green and
// blue. Exact is the decoder's own arithmetic, the default. Standard gives a
// standard signal's nominal colours: chroma at its true gain at the default
// saturation, the standard colour matrix, NTSC's set-up taken off, blanking
// measured before the picture starts (see standard_colour.h).
enum class ColourStage { Exact, Standard };

} // namespace chromaloom
