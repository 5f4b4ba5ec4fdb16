#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace chromaloom {

// What the user told about a capture that an error may lay the blame on.
// The message speaks of the capture itself (its rate, lines, samples); a
// front end names its own option or field for the setting.
enum class CaptureSetting { None, Format, InputRate, System, Start };

// A capture that cannot be read or imported. The message says what was not
// found and what to check, in the capture's own terms; `Blamed` is the
// setting to check, and `Missing` says it was needed but not given.
class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(const std::string& message, CaptureSetting blamed = CaptureSetting::None,
                          bool missing = false)
        : std::runtime_error(message), blamed_(blamed), missing_(missing) {}

    CaptureSetting Blamed() const noexcept { return blamed_; }
    bool Missing() const noexcept { return missing_; }

private:
    CaptureSetting blamed_;
    bool missing_;
};

enum class VideoSystem { Pal, Ntsc };

// Something a reader read past rather than failing on: where in the capture
// (input samples from its start) and what, in the capture's own terms.
struct ReadWarning {
    std::int64_t Position = 0;
    std::string Text;
};

// Sync tip and blanking, in the input's own units.
struct SignalLevels {
    double SyncTip = 0;
    double Blanking = 0;
};

// One channel of composite-video samples at a fixed rate, read front to back
// in blocks. Nothing holds the whole capture.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // Input samples per second: the file's own, or the one the user gave.
    virtual double Rate() const = 0;
    // Fills the front of `out` with the next samples, in input units (a u8
    // capture gives 0 to 255, an f32 one its floats); returns how many were
    // written, 0 only at the end of the capture. Throws CaptureError when the
    // file turns out to be damaged.
    virtual std::size_t Read(std::span<float> out) = 0;
    // Whether Read gives only stored integers of at most 16 bits, which can
    // be neither damage nor anything but a number, so that nobody need check.
    virtual bool GivesSmallIntegers() const { return false; }
    // Moves to input position `position` (samples from the start), so that
    // the next Read starts there; false when the file cannot seek (a pipe),
    // in which case nothing moved and the caller reads its way there.
    virtual bool Seek(std::int64_t /*position*/) { return false; }
    // The number of samples in the whole capture, where the file tells it.
    virtual std::optional<std::int64_t> Length() const { return std::nullopt; }
    // Levels and system the file states (line-locked fields carry both);
    // otherwise the import measures the levels and the user names the system.
    virtual std::optional<SignalLevels> StatedLevels() const { return std::nullopt; }
    virtual std::optional<VideoSystem> StatedSystem() const { return std::nullopt; }
    // For the capture index: the file as named and its format ("u8", "flac", "tbc", ...).
    virtual std::string FileName() const = 0;
    virtual std::string FormatName() const = 0;
    // What the reader met and read past since the last call (a damaged
    // stretch skipped, the file ending early), for the run's summary.
    virtual std::vector<ReadWarning> TakeWarnings() { return {}; }
};

} // namespace chromaloom
