#pragma once

#include "sample_source.h"

#include <optional>
#include <string>

struct sf_private_tag;

namespace chromaloom {

// Header rates below this are placeholders: FLAC cannot store a video rate,
// so archives put a token such as 28636 for 28.636 MHz in its place.
inline constexpr double MinTrustedHeaderRate = 1e6;

// A WAV or FLAC capture, read through libsndfile. Integer samples keep their
// stored scale (a 16-bit file gives -32768 to 32767), float ones their values.
// The given rate, when there is one, takes the place of the header's.
class SoundFileReader : public SampleSource {
public:
    SoundFileReader(const std::string& path, std::optional<double> rate);
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;
    ~SoundFileReader() override;

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override;
    bool Seek(std::int64_t position) override;
    std::optional<std::int64_t> Length() const override { return length_; }
    std::string FileName() const override { return path_; }
    std::string FormatName() const override { return format_; }

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    double rate_ = 0;
    std::optional<std::int64_t> length_;
    std::string format_;
    std::int64_t position_ = 0;
    bool seekable_ = false;
};

} // namespace chromaloom
