#pragma once

#include "capture_file.h"
#include "sample_source.h"

#include <memory>
#include <optional>
#include <string>

struct sf_private_tag;

namespace chromaloom {

// A WAV capture, read through libsndfile from a file or a pipe. Integer
// samples of any width are given on the 16-bit scale (-32768 to 32767: a
// 24-bit sample is divided by 256, an 8-bit one multiplied by 256), float
// ones keep their values. The given rate, when there is one, takes the
// place of the header's. A file that ends before the samples its header
// states is read to its end and reported as a warning.
class WavReader : public SampleSource {
public:
    WavReader(std::unique_ptr<CaptureFile> file, std::optional<double> rate);
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;
    ~WavReader() override;

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override;
    bool Seek(std::int64_t position) override;
    // The samples the file holds; unknown for a pipe until it is read.
    std::optional<std::int64_t> Length() const override { return length_; }
    std::string FileName() const override { return file_->Path(); }
    std::string FormatName() const override { return "wav"; }
    std::vector<ReadWarning> TakeWarnings() override;

    // libsndfile's virtual I/O, through the reader it was given.
    struct Callbacks;

private:
    std::unique_ptr<CaptureFile> file_;
    sf_private_tag* sound_ = nullptr;
    double rate_ = 0;
    float scale_ = 1; // to the 16-bit scale
    std::optional<std::int64_t> length_;
    std::optional<std::int64_t> stated_; // samples the header states, unless it leaves them open
    std::int64_t position_ = 0;
    bool endReached_ = false;
    std::string readError_; // a failure inside a callback, thrown once libsndfile returns
    std::vector<ReadWarning> warnings_;
};

// What a WAV header states, read from the file's first bytes (then read again
// from the start).
struct WavHeader {
    // The samples its data chunk holds; nothing when the header leaves the
    // size open, as a writer into a pipe does.
    std::optional<std::int64_t> Samples;
    std::optional<std::uint64_t> Rate; // samples a second, as stored
};
WavHeader ReadWavHeader(CaptureFile& file);

} // namespace chromaloom
