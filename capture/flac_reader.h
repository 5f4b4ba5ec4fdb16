#pragma once

#include "capture_file.h"
#include "sample_source.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

// libFLAC's decoder, whose types are seen only where it is used.
struct FlacDecoder;

// A FLAC capture, read frame by frame through libFLAC, from a file or a pipe.
// Samples of any width are given on the 16-bit scale (-32768 to 32767: a
// 24-bit sample is divided by 256). After damage the search for the next frame starts again at each
// possible frame start after the last good frame, in order, so that no sound
// frame is lost; the frames that were lost are given as silence of the
// length they covered (known from the next sound frame's number), so every
// later sample keeps its input position. Each damaged stretch, and an end
// before the length the header states, is reported as a warning. A seek
// gives the same samples as reading from the start.
class FlacReader : public SampleSource {
public:
    FlacReader(std::unique_ptr<CaptureFile> file, std::optional<double> rate);
    FlacReader(const FlacReader&) = delete;
    FlacReader& operator=(const FlacReader&) = delete;
    ~FlacReader() override;

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override;
    bool Seek(std::int64_t position) override;
    // The length the header states; a file cut short ends sooner.
    std::optional<std::int64_t> Length() const override { return length_; }
    std::string FileName() const override { return file_->Path(); }
    std::string FormatName() const override { return "flac"; }
    std::vector<ReadWarning> TakeWarnings() override;

    // libFLAC's callbacks, through the reader they were given.
    struct Callbacks;

private:
    bool DecodeMore();
    std::size_t Feed(unsigned char* out, std::size_t size);
    std::optional<std::int64_t> NextFrameStart(std::int64_t after);
    void FeedFrom(std::int64_t offset);
    void TakeFrame(std::int64_t first, std::int64_t count, const std::int32_t* samples);
    void NoteError(const char* what);
    void CloseDamage(std::int64_t end);
    void FinishStream();
    void Restart();
    [[noreturn]] void FailDecoding();

    std::unique_ptr<CaptureFile> file_;
    std::unique_ptr<FlacDecoder> decoder_;
    double headerRate_ = 0;
    double rate_ = 0;
    unsigned channels_ = 0;
    float scale_ = 1; // stored samples to the 16-bit scale
    unsigned maxBlock_ = 65535; // samples a frame, at most
    std::optional<std::int64_t> length_;

    // Decoded and not yet given: frames, and silence for stretches skipped.
    struct Block {
        std::int64_t Silence = 0; // zeros given before the samples
        std::vector<float> Samples;
    };
    std::deque<Block> blocks_;
    std::size_t given_ = 0;    // of the front block's samples
    std::int64_t decoded_ = 0; // input position the decoded stream has reached
    bool ended_ = false;
    bool seeking_ = false;
    std::int64_t seekTarget_ = 0;
    bool seekMissed_ = false;
    bool frameFailedCheck_ = false; // the decoder reported the frame it is about to write as bad
    bool attemptFailed_ = false;    // damage met since the last frame start the decoder was given
    bool frameRefused_ = false;     // a frame written after that damage, which may lie beyond sound ones

    // The bytes from the last good frame's end on, so that the decoder can be
    // fed again from any possible frame start after it.
    std::vector<unsigned char> history_;
    std::int64_t historyStart_ = 0;         // byte offset of history_[0]
    std::int64_t fedTo_ = 0;                // byte offset of the next byte the decoder is given
    std::int64_t goodEnd_ = 0;              // byte offset where the last good frame ended
    std::optional<std::int64_t> candidate_; // the possible frame start being tried after damage
    std::string readError_;                 // a failure inside a callback, thrown once libFLAC returns

    // A damaged stretch: where it began and what the decoder met in it.
    std::optional<std::int64_t> damageStart_;
    std::string damageWhat_;
    std::vector<ReadWarning> warnings_;
};

// Whether the file's first bytes start a FLAC stream; reading goes back to its start.
bool StartsAsFlac(CaptureFile& file);

} // namespace chromaloom
