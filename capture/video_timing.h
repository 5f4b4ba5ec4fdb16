#pragma once

#include "sample_source.h"

namespace chromaloom {

// The nominal timing and levels of a system, in seconds and 8-bit codes.
struct VideoTiming {
    double LineSeconds;      // H
    int FrameLines;          // 625 or 525
    int BroadPulses;         // broad pulses in each vertical interval
    double SyncCode;         // where the sync tip lands (blanking is 68)
    double SubcarrierHz;
};

inline constexpr double BlankingCode = 68;

inline constexpr VideoTiming PalTiming{64e-6, 625, 5, 68 - 0.3 * 150 / 0.7, 4433618.75};
inline constexpr VideoTiming NtscTiming{1 / 15734.264, 525, 6, 68 - 40 * 1.5, 3579545.45};

inline const VideoTiming& TimingOf(VideoSystem system) { return system == VideoSystem::Pal ? PalTiming : NtscTiming; }

} // namespace chromaloom
