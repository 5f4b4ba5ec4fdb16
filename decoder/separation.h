#pragma once

#include "settings.h"

#include <cstdint>

namespace chromaloom {

// How luma and chroma are told apart before the chroma is demodulated.
// Filter: the fixed low-pass over seven lines of one image, the decoder's own
// arithmetic and the only choice for a single image. LineComb: each position
// weighs the lines two above and two below, whose carrier is inverted, by how
// well each matches, or neither where the picture changes. FrameComb: the same
// line in the image whose carrier is inverted (NTSC: the frame before; PAL:
// the field two frames back), falling back smoothly to the line comb where the
// picture moves. Transform: chroma told from luma by its symmetry about the
// carrier in the spectra of blocks across samples, lines and images
// (transform_separation.h).
enum class Separation { Filter, LineComb, FrameComb, Transform };

// How many images back the carrier is inverted on every line: an NTSC frame is
// 119437.5 carrier cycles, two PAL frames 354689.5.
constexpr std::int32_t InvertedImagesBack(ColourSystemKind system) {
    return system == ColourSystemKind::Pal ? 4 : 1;
}

// The images before the decoded one that a separation reads: a frame comb
// compares twice as far back, where the carrier is in phase again, to see motion;
// a transform spans three PAL frames or one NTSC frame back.
constexpr std::int32_t ImagesBefore(Separation separation, ColourSystemKind system) {
    if (separation == Separation::Transform)
        return system == ColourSystemKind::Pal ? 6 : 1;
    return separation == Separation::FrameComb ? 2 * InvertedImagesBack(system) : 0;
}

} // namespace chromaloom
