#pragma once

namespace chromaloom {

// What a sync-deep pulse is, from its width alone.
enum class PulseClass {
    LineSync,   // about 4.7 us, at the start of each line
    Equalising, // about 2.3 us, at twice the line rate around the vertical interval
    Broad,      // about 27 us, the vertical sync itself
    Other,      // too short or too long for any of these: noise, a dropout, a glitch
};

PulseClass ClassifyPulse(double widthSeconds);

} // namespace chromaloom
