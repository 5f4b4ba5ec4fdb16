#pragma once

#include "capture_file.h"
#include "sample_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom {

// The sample encodings of raw captures, all little-endian.
enum class RawEncoding { U8, S8, U16, S16, F32 };

// The bytes one sample of `encoding` takes.
std::size_t SampleBytes(RawEncoding encoding);

// A headerless file of samples. The rate is not in the file, so the caller
// gives it. Samples keep their stored values: 0 to 255 for u8, -32768 to
// 32767 for s16 and so on. A trailing partial sample is not read; reaching
// it gives a warning.
class RawReader : public SampleSource {
public:
    RawReader(const std::string& path, RawEncoding encoding, double rate);

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override;
    bool GivesSmallIntegers() const override { return encoding_ != RawEncoding::F32; }
    bool Seek(std::int64_t position) override;
    std::optional<std::int64_t> Length() const override;
    std::string FileName() const override { return file_.Path(); }
    std::string FormatName() const override;
    std::vector<ReadWarning> TakeWarnings() override;

private:
    CaptureFile file_;
    RawEncoding encoding_;
    double rate_;
    std::int64_t position_ = 0; // samples delivered so far
    std::vector<unsigned char> bytes_;
    std::vector<ReadWarning> warnings_;
};

} // namespace chromaloom
