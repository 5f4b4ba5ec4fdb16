#include "run.h"

#include "run_constants.h"
#include "fast_line_decoder.h"
#include "helper_threads.h"
#include "line_shares.h"
#include "line_decoder.h"
#include "spin_wait.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chromaloom {

namespace {

constexpr std::int32_t FirstLine = 3;
// The fewest lines worth a thread of their own.
constexpr std::int32_t LinesPerPart = 32;

void MarkBurstWindow(const BurstWindow& burst, std::uint8_t* colourRow) {
    colourRow[3 * std::size_t(burst.BurstStart) + 2] = 255;
    colourRow[3 * std::size_t(burst.BurstMeasureEnd) + 2] = 255;
}

void ReportLine(RunObserver& observer, std::int32_t line, std::int32_t height) {
    if (line % 8 != 0)
        observer.Progress(static_cast<int>((100 * std::int64_t{line} - 300) / (height - 6)));
}

void Finish(RunObserver& observer) {
    observer.StatusText("");
    observer.Progress(0);
    observer.EnableSave();
    observer.RepaintView();
}

void DecodeReference(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                     ColourImage& colour, RunObserver& observer, ColourStage stage) {
    ReferenceLineDecoder decoder(constants, settings, stage);
    const std::int32_t height = source.Height();
    for (std::int32_t line = FirstLine; line < height - 3; ++line) {
        ReportLine(observer, line, height);
        LineWindow window;
        for (int k = -3; k <= 3; ++k)
            window.rows[k + WindowCentre] = source.Row(line + k);
        decoder.DecodeLine(window, colour.Row(line));
        MarkBurstWindow(constants.Burst, colour.Row(line));
    }
}

// Each thread decodes with its own decoder, taking lines from LineShares;
// threads read only source rows and write only their own colour rows. The
// calling thread decodes too, and after each of its claims reports, in order,
// every line decoded so far by anyone; when no lines are left to take it
// waits for the others and reports the rest.
void DecodeFast(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                ColourImage& colour, RunObserver& observer, unsigned threads, ColourStage stage) {
    const std::int32_t height = source.Height();
    const std::int32_t end = height - 3;
    const std::int32_t lines = std::max(end - FirstLine, 0);
    const unsigned cores = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    const unsigned parts = static_cast<unsigned>(std::clamp<std::int64_t>(lines / LinesPerPart, 1, cores));
    LineShares shares(FirstLine, end, parts);

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable linesDone;
    std::vector<char> done(static_cast<std::size_t>(lines), 0);
    std::atomic<std::uint32_t> claimsDone{0}; // counts the claims marked in done
    std::exception_ptr failure;
    auto decode = [&](unsigned part, const std::function<void()>& afterClaim) {
        FastLineDecoder decoder(constants, settings, stage);
        for (auto range = shares.Take(part); range.Begin < range.End && !stop; range = shares.Take(part)) {
            for (std::int32_t line = range.Begin; line < range.End; ++line) {
                decoder.DecodeLine(source, line, colour.Row(line));
                MarkBurstWindow(constants.Burst, colour.Row(line));
            }
            {
                const std::lock_guard lock(mutex);
                std::fill(done.begin() + (range.Begin - FirstLine), done.begin() + (range.End - FirstLine), 1);
            }
            ++claimsDone;
            linesDone.notify_one();
            afterClaim();
        }
    };

    std::int32_t reported = FirstLine;
    // Reports the lines done from the first unreported on; with wait, blocks
    // until there is at least one. False once a helper has failed.
    auto reportDone = [&](bool wait) {
        std::int32_t ready = reported;
        if (wait) {
            const std::uint32_t seen = claimsDone;
            SpinFor(DecodeSpin, [&] { return claimsDone != seen || stop; });
        }
        {
            std::unique_lock lock(mutex);
            if (wait)
                linesDone.wait(lock, [&] { return failure || done[std::size_t(reported - FirstLine)] != 0; });
            if (failure)
                return false;
            while (ready < end && done[std::size_t(ready - FirstLine)] != 0)
                ++ready;
        }
        for (; reported < ready; ++reported)
            ReportLine(observer, reported, height);
        return true;
    };

    HelperThreads::RunTogether(parts, [&](unsigned part) {
        if (part == 0) {
            try {
                decode(0, [&] { reportDone(false); });
                while (reported < end && reportDone(true)) {
                }
            } catch (...) {
                stop = true;
                throw;
            }
            return;
        }
        try {
            decode(part, [] {});
        } catch (...) {
            // Stop the other threads and let the caller rethrow.
            stop = true;
            const std::lock_guard lock(mutex);
            failure = std::current_exception();
            linesDone.notify_one();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void Colourise(const DecoderSettings& settings, ImagePair& pair, RunObserver& observer, RunOptions options) {
    const SourceImage* source = pair.SourceBitmap.get();
    if (!source) {
        Finish(observer);
        return;
    }
    const std::int32_t lineWidth = source->Width();
    const RunConstants constants = ComputeRunConstants(
        settings, lineWidth, options.Path == DecodePath::Fast ? CarrierEvaluation::Fast : CarrierEvaluation::Literal);
    // The height is kept at full width so that images of more than 32767 lines decode.
    const std::int32_t height = source->Height();
    ColourImage* colour = pair.ColourBitmap.get();
    if (height > 6 && lineWidth < MinLineWidth)
        throw std::invalid_argument("Lines of " + std::to_string(lineWidth) + " samples are too narrow to decode");
    if (height > 6 && (!colour || colour->Width() != lineWidth || colour->Height() != height))
        throw std::invalid_argument("The colour image does not match the source image");
    observer.StatusText("Colourising...");

    if (height > 6) {
        if (options.Path == DecodePath::Fast && FastLineDecoder::Applies(constants, settings))
            DecodeFast(constants, settings, *source, *colour, observer, options.Threads, options.Colour);
        else
            DecodeReference(constants, settings, *source, *colour, observer, options.Colour);
    }
    Finish(observer);
}

} // namespace chromaloom
