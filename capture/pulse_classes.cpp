#include "pulse_classes.h"

namespace chromaloom {

// The bounds lie between the nominal widths (2.3, 4.7 and 27 us), loose
// enough for worn tapes and slow edges, tight enough that a short noise dip
// or a long dropout is not taken for a sync.
PulseClass ClassifyPulse(double widthSeconds) {
    const double us = widthSeconds * 1e6;
    if (us >= 1.5 && us < 3.5)
        return PulseClass::Equalising;
    if (us >= 3.5 && us < 7.5)
        return PulseClass::LineSync;
    if (us >= 20 && us < 31)
        return PulseClass::Broad;
    return PulseClass::Other;
}

} // namespace chromaloom
