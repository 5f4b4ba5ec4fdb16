#pragma once

#include <climits>
#include <cstdint>

namespace chromaloom {

// How the colour is carried. PAL alternates the phase of V from line to line,
// which the burst shows; NTSC keeps one phase on every line. The window and
// the command line turn what the user picked into one of these.
enum class ColourSystemKind { Pal, Ntsc };

// What the user chooses for a decoding run. The window's settings dialog and the
// command-line options write these; the decoder only reads them.
// The sampling rates the decoder makes sense of, in Hz: below 1 MHz a 64 us
// line holds too few samples to carry any subcarrier.
inline constexpr std::int32_t MinSampleRate = 1000000;
inline constexpr std::int32_t MaxSampleRate = INT32_MAX;

// The subcarriers a rate carries, in Hz: from 1 to below half the rate,
// where a cycle still has two samples.
inline constexpr std::int32_t MinSubcarrier = 1;
constexpr std::int32_t MaxSubcarrier(std::int32_t sampleRate) {
    return (sampleRate - 1) / 2;
}

struct DecoderSettings {
    std::int32_t SampleRate = 15000000;    // Hz; one source row spans one 64 us line
    std::int32_t SubcarrierFreq = 4433619; // Hz
    ColourSystemKind ColourSystem = ColourSystemKind::Pal;
    std::int32_t Saturation = 64; // 0 to 100
    std::int32_t Brightness = 85; // 0 to 100
};

// How the last stage turns luma and colour differences into red, green and
// blue. Exact is the decoder's own arithmetic, the default. Standard gives a
// standard signal's nominal colours: chroma at its true gain at the default
// saturation, the standard colour matrix, NTSC's set-up taken off, blanking
// measured before the picture starts (see standard_colour.h).
enum class ColourStage { Exact, Standard };

} // namespace chromaloom
