#include "run.h"

#include "carrier.h"
#include "fast_line_decoder.h"
#include "line_decoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chromaloom {

namespace {

constexpr std::int32_t FirstLine = 3;
// Lines whose progress is reported together.
constexpr std::int32_t LinesPerBatch = 32;

void MarkBurstWindow(const BurstWindow& burst, std::uint8_t* colourRow) {
    colourRow[3 * std::size_t(burst.BurstStart) + 2] = 255;
    colourRow[3 * std::size_t(burst.BurstMid) + 2] = 255;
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
                     ColourImage& colour, RunObserver& observer) {
    ReferenceLineDecoder decoder(constants, settings);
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

// The lines are split into runs of consecutive batches, one per thread, each
// decoded with its own decoder so that its rows stay mixed from one line to
// the next; threads read only source rows and write only their own colour
// rows. The calling thread decodes the first run itself, reporting each line
// as it goes, then reports the other runs' lines in order as their batches
// complete.
void DecodeFast(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                ColourImage& colour, RunObserver& observer, unsigned threads) {
    const std::int32_t height = source.Height();
    const std::int32_t lines = std::max(height - 3 - FirstLine, 0);
    const std::int32_t batches = (lines + LinesPerBatch - 1) / LinesPerBatch;
    const unsigned cores = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    const unsigned parts = static_cast<unsigned>(std::min<std::int64_t>(cores, batches));
    auto firstBatchOf = [&](unsigned part) { return static_cast<std::int32_t>(std::int64_t{batches} * part / parts); };

    // The calling thread reports each of its own lines as it starts it.
    auto decodeBatch = [&](FastLineDecoder& decoder, std::int32_t batch, bool report) {
        const std::int32_t begin = FirstLine + batch * LinesPerBatch;
        const std::int32_t end = std::min(begin + LinesPerBatch, height - 3);
        for (std::int32_t line = begin; line < end; ++line) {
            if (report)
                ReportLine(observer, line, height);
            decoder.DecodeLine(source, line, colour.Row(line));
            MarkBurstWindow(constants.Burst, colour.Row(line));
        }
    };
    auto reportBatch = [&](std::int32_t batch) {
        const std::int32_t begin = FirstLine + batch * LinesPerBatch;
        for (std::int32_t line = begin; line < std::min(begin + LinesPerBatch, height - 3); ++line)
            ReportLine(observer, line, height);
    };

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable batchDone;
    std::vector<char> done(static_cast<std::size_t>(batches), 0);
    std::exception_ptr failure;
    {
        std::vector<std::jthread> helpers;
        for (unsigned part = 1; part < parts; ++part) {
            helpers.emplace_back([&, part] {
                try {
                    // Each thread allocates, and so first touches, its own storage.
                    FastLineDecoder decoder(constants, settings);
                    for (std::int32_t batch = firstBatchOf(part); batch < firstBatchOf(part + 1) && !stop; ++batch) {
                        decodeBatch(decoder, batch, false);
                        {
                            const std::lock_guard lock(mutex);
                            done[std::size_t(batch)] = 1;
                        }
                        batchDone.notify_one();
                    }
                } catch (...) {
                    // Stop the other threads and let the caller rethrow.
                    stop = true;
                    const std::lock_guard lock(mutex);
                    failure = std::current_exception();
                    batchDone.notify_one();
                }
            });
        }
        try {
            FastLineDecoder decoder(constants, settings);
            const std::int32_t ownEnd = firstBatchOf(1);
            for (std::int32_t batch = 0; batch < ownEnd; ++batch)
                decodeBatch(decoder, batch, true);
            for (std::int32_t batch = ownEnd; batch < batches; ++batch) {
                {
                    std::unique_lock lock(mutex);
                    batchDone.wait(lock, [&] { return failure || done[std::size_t(batch)] != 0; });
                    if (failure)
                        break;
                }
                reportBatch(batch);
            }
        } catch (...) {
            stop = true;
            throw;
        }
    }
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
            DecodeFast(constants, settings, *source, *colour, observer, options.Threads);
        else
            DecodeReference(constants, settings, *source, *colour, observer);
    }
    Finish(observer);
}

} // namespace chromaloom
