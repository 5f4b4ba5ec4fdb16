#pragma once

#include "capture_file.h"
#include "sample_source.h"
#include "tbc_sidecar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

// Line-locked 16-bit fields, stored one after another, read as one stream of
// unsigned samples. Each stored field holds more lines than a field lasts, so
// the part of it that the next field repeats (found from where the two
// fields' vertical intervals lie) is left out: the fields join into the
// continuous signal they were cut from. The sidecar states the rate, the
// levels and the system; a given rate takes the place of the sidecar's. A
// file shorter than its sidecar says gives the whole fields it holds, and a
// warning when reading reaches its end.
class TbcReader : public SampleSource {
public:
    TbcReader(const std::string& path, std::optional<double> rate);

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override;
    // The samples stored: the joined signal is shorter by the parts repeated.
    std::optional<std::int64_t> Length() const override { return length_; }
    std::optional<SignalLevels> StatedLevels() const override;
    std::optional<VideoSystem> StatedSystem() const override { return layout_.System; }
    std::string FileName() const override { return file_.Path(); }
    std::string FormatName() const override { return "tbc"; }
    std::vector<ReadWarning> TakeWarnings() override;

private:
    bool LoadField(std::vector<std::uint16_t>& field, std::optional<double>& broad);
    bool NextField();

    CaptureFile file_;
    TbcLayout layout_;
    double rate_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0; // samples read from the file
    std::vector<unsigned char> bytes_;
    // The field being given and the one after it, which tells how much of
    // this one it repeats.
    std::vector<std::uint16_t> field_, next_;
    std::optional<double> broad_, nextBroad_;
    bool nextLoaded_ = false;
    std::size_t given_ = 0, kept_ = 0; // of field_
    std::int64_t delivered_ = 0;       // samples given, in the joined signal
    std::string shortBy_;              // how a file cut short falls short, until its end is reached
    std::vector<ReadWarning> warnings_;
};

} // namespace chromaloom
