#pragma once

#include "capture_part.h"
#include "import.h"
#include "open_capture.h"

#include <optional>
#include <string>

namespace chromaloom {

// Everything one chromaloom-import run needs, from its command line.
struct ImportJob {
    std::string Input;
    std::string OutputDir;
    CaptureOptions Capture;
    ImportOptions Import;
    bool SystemGiven = false; // --system on the command line, not its default
    std::optional<CapturePart> Part;
    bool Probe = false; // --probe: describe the capture on standard output, import nothing
};

// Parses the command line into `job`. Returns -1 to go on, or the exit status
// to end with at once: 0 after --help, 2 after a usage error (reported on stderr).
int ParseImportJob(int argc, char** argv, ImportJob& job);

} // namespace chromaloom
