#pragma once

#include "images.h"
#include "sample_source.h"

#include <cstdint>

namespace chromaloom {

// The line-locked image that stands in where no picture was found: every
// row a line sync pulse from 0H, then blanking to its end, no burst and no
// picture, so that it shows and decodes as black.
SourceImage BlankImage(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height);

} // namespace chromaloom
