// chromaloom-decode: decodes composite-signal BMPs from the command line, with
// the same decoder and the same bytes as the desktop program.
#include "bmp_writer.h"
#include "capture_decode.h"
#include "capture_index.h"
#include "decode_options.h"
#include "file_progress.h"
#include "image_pair.h"
#include "out_of_memory.h"
#include "run.h"
#include "temporary_files.h"
#include "terminal_progress.h"
#include "usable_cores.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace chromaloom;

std::string OutputFor(const DecodeJob& job, const std::string& input) {
    if (job.OutputDir.empty())
        return job.Output;
    return (std::filesystem::path(job.OutputDir) / std::filesystem::path(input).filename()).string();
}

// Which decoder decoded a file, for --verbose.
std::string DecoderNote(const DecodeJob& job, const RunResult& result) {
    if (result.FellBackToReference)
        return "decoded by the reference decoder, about 25 times slower than the fast one, which does not take "
               "these settings";
    if (job.Path == DecodePath::Reference)
        return "decoded by the reference decoder, as --reference asks";
    return "decoded by the fast decoder";
}

const DecoderSettings& SettingsFor(const DecodeJob& job, const std::string& input) {
    const auto folder = job.FolderSettings.find(std::filesystem::path(input).parent_path().string());
    return folder == job.FolderSettings.end() ? job.Settings : folder->second;
}

// Decodes one file, throwing on any failure. The progress, where there is
// one, hears of every phase.
RunResult DecodeFile(const DecodeJob& job, const std::string& input, RunOptions options,
                     TerminalProgress* progress = nullptr) {
    const std::string output = OutputFor(job, input);
    std::error_code ignored;
    if (std::filesystem::equivalent(input, output, ignored))
        throw std::runtime_error("the output " + output + " is the input file itself; it would be replaced");
    const auto phase = [&](Phase step) -> WorkProgress {
        if (!progress)
            return {};
        return [progress, step](double done) { progress->Show(step, done); };
    };
    UnwatchedRun unwatched;
    ImagePair pair;
    LoadImagePair(pair, input, phase(Phase::Reading));
    const RunResult result =
        Colourise(SettingsFor(job, input), pair, progress ? static_cast<RunObserver&>(*progress) : unwatched, options);
    SaveBmp24(*pair.ColourBitmap, output, phase(Phase::Writing));
    if (progress)
        progress->Finish();
    return result;
}

// One file: its lines on every core, with a progress bar of its own.
bool DecodeOne(const DecodeJob& job) {
    const std::string& input = job.Inputs.front();
    TerminalProgress progress(input);
    try {
        const RunResult result = DecodeFile(job, input, RunOptions(job.Path, 0, job.Colour), &progress);
        if (job.Verbose) {
            progress.Erase();
            std::fprintf(stderr, "chromaloom-decode: %s: %s\n", input.c_str(), DecoderNote(job, result).c_str());
        }
        return true;
    } catch (const std::exception& e) {
        progress.Erase();
        ReportFailure(input, FailureInWords(e));
        return false;
    }
}

// Many files: one file per core at a time, each decoded on its own thread,
// which scales better than sharing every file's lines among the cores.
bool DecodeMany(const DecodeJob& job) {
    const std::size_t workers =
        std::min<std::size_t>(UsableCores(), job.Inputs.size());
    FileProgress progress(job.Inputs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allDone{true};
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 0; i < workers; ++i)
            pool.emplace_back([&] {
                for (std::size_t file; (file = next++) < job.Inputs.size();) {
                    try {
                        const RunResult result = DecodeFile(job, job.Inputs[file], RunOptions(job.Path, 1, job.Colour));
                        if (job.Verbose)
                            progress.Note(job.Inputs[file], DecoderNote(job, result));
                        progress.Finished();
                    } catch (const std::exception& e) {
                        progress.Failed(job.Inputs[file], FailureInWords(e));
                        allDone = false;
                    }
                }
            });
    }
    return allDone;
}

} // namespace

int main(int argc, char** argv) {
    InstallInterruptCleanup();
    // A reader that closes the pipe makes the next write fail with a message
    // rather than end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    DecodeJob job;
    if (const int code = ParseDecodeJob(argc, argv, job); code >= 0)
        return code;
    if (job.Capture)
        return DecodeCapture(job);
    try {
        if (!job.OutputDir.empty())
            CheckHoldsNoIndex(job.OutputDir);
        std::vector<std::string> warnings;
        job.FolderSettings = FolderSettings(job.Inputs, job.Settings, job.Given, warnings);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "chromaloom-decode: warning: %s\n", warning.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s\n", e.what());
        return 1;
    }
    const bool allDone = job.Inputs.size() == 1 ? DecodeOne(job) : DecodeMany(job);
    return allDone ? 0 : 1;
}
