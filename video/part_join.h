#pragma once

#include "byte_sink.h"

#include <string>
#include <vector>

namespace chromaloom {

// Joins the videos of a capture's parts (chromaloom-decode --part K/N), given
// in order 1 to N, into the video one run over the whole capture writes, byte
// for byte: the part marks are dropped, and a PAL field 1 that ends one part
// is woven with the field 2 that begins the next. Throws std::runtime_error
// naming the file when a part is missing, repeated, out of order, of another
// capture's shape, or cut short; nothing is committed then.
void JoinVideoParts(const std::vector<std::string>& parts, ByteSink& output);

// Joins folders of images of a capture's parts into `folder` (made if
// missing; it must not hold an index yet): the images numbered on across the
// parts, linked (or copied, across file systems) under their new names, and
// then the capture.json one run writes. The parts are left as they were.
void JoinImageParts(const std::vector<std::string>& parts, const std::string& folder);

} // namespace chromaloom
