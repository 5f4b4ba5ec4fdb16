#pragma once

#include "capture_job.h"
#include "index_settings.h"
#include "run.h"
#include "settings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

// What the command line asked for.
struct DecodeJob {
    DecoderSettings Settings;
    GivenSettings Given; // which of them the command line named
    // Images in a folder with a capture.json are decoded with the settings
    // it implies, keyed by the folder as the inputs name it.
    std::map<std::string, DecoderSettings> FolderSettings;
    DecodePath Path = DecodePath::Fast;
    ColourStage Colour = ColourStage::Exact; // a capture's default is Standard
    Separation Separating = Separation::Filter; // a capture's images alone may take a comb
    bool Verbose = false; // say which decoder decoded each file
    std::vector<std::string> Inputs;
    std::string Output;    // one input, one output
    std::string OutputDir; // or many inputs into one folder
    std::optional<CaptureJob> Capture; // or one capture into a video or a folder
};

// Parses argv into job. Returns -1 when the work should go ahead, otherwise the
// exit code to leave with: 0 after --help, 2 after a usage error (reported on stderr).
int ParseDecodeJob(int argc, char** argv, DecodeJob& job);

} // namespace chromaloom
