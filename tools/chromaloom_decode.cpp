// chromaloom-decode: decodes composite-signal BMPs from the command line, with
// the same decoder and the same bytes as the desktop program.
#include "capture_decode.h"
#include "decode_options.h"
#include "file_progress.h"
#include "image_pair.h"
#include "run.h"
#include "temporary_files.h"
#include "terminal_progress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace chromaloom;

// A run's progress, where nobody watches it.
struct Unwatched : RunObserver {
    void StatusText(const std::string&) override {}
    void Progress(int) override {}
    void EnableSave() override {}
    void RepaintView() override {}
};

std::string OutputFor(const DecodeJob& job, const std::string& input) {
    if (job.OutputDir.empty())
        return job.Output;
    return (std::filesystem::path(job.OutputDir) / std::filesystem::path(input).filename()).string();
}

// Decodes one file, throwing on any failure. The progress, where there is
// one, hears of every phase.
void DecodeFile(const DecodeJob& job, const std::string& input, RunOptions options,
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
    Unwatched unwatched;
    ImagePair pair;
    LoadImagePair(pair, input, phase(Phase::Reading));
    Colourise(job.Settings, pair, progress ? static_cast<RunObserver&>(*progress) : unwatched, options);
    SaveBmp24(*pair.ColourBitmap, output, phase(Phase::Writing));
    if (progress)
        progress->Finish();
}

// One file: its lines on every core, with a progress bar of its own.
bool DecodeOne(const DecodeJob& job) {
    const std::string& input = job.Inputs.front();
    TerminalProgress progress(input);
    try {
        DecodeFile(job, input, RunOptions(job.Path, 0, job.Colour), &progress);
        return true;
    } catch (const std::exception& e) {
        progress.Erase();
        ReportFailure(input, e.what());
        return false;
    }
}

// Many files: one file per core at a time, each decoded on its own thread,
// which scales better than sharing every file's lines among the cores.
bool DecodeMany(const DecodeJob& job) {
    const std::size_t workers =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), job.Inputs.size());
    FileProgress progress(job.Inputs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allDone{true};
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 0; i < workers; ++i)
            pool.emplace_back([&] {
                for (std::size_t file; (file = next++) < job.Inputs.size();) {
                    try {
                        DecodeFile(job, job.Inputs[file], RunOptions(job.Path, 1, job.Colour));
                        progress.Finished();
                    } catch (const std::exception& e) {
                        progress.Failed(job.Inputs[file], e.what());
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
    DecodeJob job;
    if (const int code = ParseDecodeJob(argc, argv, job); code >= 0)
        return code;
    if (job.Capture)
        return DecodeCapture(job);
    const bool allDone = job.Inputs.size() == 1 ? DecodeOne(job) : DecodeMany(job);
    return allDone ? 0 : 1;
}
