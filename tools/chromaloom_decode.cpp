// chromaloom-decode: decodes composite-signal BMPs from the command line, with
// the same decoder and the same bytes as the desktop program.
#include "decode_options.h"
#include "image_pair.h"
#include "run.h"
#include "terminal_progress.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace chromaloom;

// Decodes one file; reports a failure on stderr and returns false.
bool DecodeFile(const DecodeJob& job, const std::string& input, const std::string& output) {
    try {
        std::error_code ignored;
        if (std::filesystem::equivalent(input, output, ignored))
            throw std::runtime_error("the output " + output + " is the input file itself; it would be replaced");
        ImagePair pair;
        LoadImagePair(pair, input);
        {
            TerminalProgress progress(input);
            Colourise(job.Settings, pair, progress, job.Path);
        }
        SaveBmp24(*pair.ColourBitmap, output);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", input.c_str(), e.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    DecodeJob job;
    if (const int code = ParseDecodeJob(argc, argv, job); code >= 0)
        return code;

    bool allDone = true;
    for (const auto& input : job.Inputs) {
        const std::string output =
            job.OutputDir.empty()
                ? job.Output
                : (std::filesystem::path(job.OutputDir) / std::filesystem::path(input).filename()).string();
        allDone = DecodeFile(job, input, output) && allDone;
    }
    return allDone ? 0 : 1;
}
