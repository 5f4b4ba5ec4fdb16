#pragma once

#include "images.h"

#include <memory>
#include <string>

namespace chromaloom {

// The source signal and the colour picture made from it. Both are absent until
// the first file is opened.
struct ImagePair {
    std::unique_ptr<SourceImage> SourceBitmap;
    std::unique_ptr<ColourImage> ColourBitmap;
};

// Replaces the pair from a file. The old source goes first; if the file cannot
// be read the source is left empty and the old colour image stays. On success
// the colour image is a grey copy of the source. `progress`, if set, hears
// how far the load and the copy have come.
void LoadImagePair(ImagePair& pair, const std::string& fileName, const WorkProgress& progress = {});

// Sets the pair from an image already in memory (one a capture's import
// made, or the pair's own source), the colour image its grey copy, as after
// a load. Images of the size already held keep their storage.
void SetImagePair(ImagePair& pair, const SourceImage& source);

} // namespace chromaloom
