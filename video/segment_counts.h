#pragma once

#include "import.h"
#include "open_capture.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace chromaloom {

// What each whole segment of a capture holds on its own (its pictures, the
// images filled between them, where its first and last pictures lie), once counted: kept
// in the user's cache folder ($CHROMALOOM_CACHE, else $XDG_CACHE_HOME/chromaloom,
// else ~/.cache/chromaloom), never beside the capture, so that a later
// --start finds its image's segment at once. The counts belong to the capture
// file as it is (its size and time of change) read as `reading` and imported
// with `import`'s system and image rate; any change makes them a new set.
// Reading and writing them is best effort: a cache that cannot be read is
// counted afresh, one that cannot be written is not kept.
class SegmentCounts {
public:
    SegmentCounts(const std::string& capture, const CaptureOptions& reading, const ImportOptions& import);

    // What `segment` holds, when it was counted.
    std::optional<StretchImages> Of(std::int64_t segment) const;
    void Set(std::int64_t segment, const StretchImages& images);
    // Writes the counts, whole or not at all, if any was added.
    void Save() const;

private:
    std::string path_; // empty when the capture cannot be identified
    std::string key_;
    std::map<std::int64_t, StretchImages> counts_;
    bool changed_ = false;
};

} // namespace chromaloom
