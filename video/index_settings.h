#pragma once

#include "capture_index.h"
#include "settings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

// Which decoder settings the user named (on the command line); the others
// may come from the capture.json beside the images.
struct GivenSettings {
    bool Rate = false;
    bool System = false;
    bool Subcarrier = false;
};

// The settings for images an import made: the index's system and rate, and
// the subcarrier of that system, unless the command line gave them. A given
// setting that disagrees with the index wins and adds a warning.
DecoderSettings SettingsFromIndex(const DecoderSettings& asked, const GivenSettings& given, const CaptureIndex& index,
                                  const std::string& indexName, std::vector<std::string>& warnings);

// The capture.json in the folder holding `image`, if there is one; throws
// std::runtime_error when it is there but cannot be read or understood.
std::optional<CaptureIndex> IndexBeside(const std::string& image, std::string& indexName);

// Each folder among the inputs' that holds a capture.json, keyed as the
// inputs name it, with the settings its images are decoded with.
std::map<std::string, DecoderSettings> FolderSettings(const std::vector<std::string>& inputs,
                                                      const DecoderSettings& asked, const GivenSettings& given,
                                                      std::vector<std::string>& warnings);

// The subcarrier a system's signal carries.
std::int32_t StandardSubcarrier(ColourSystemKind system);

} // namespace chromaloom
