#pragma once

#include "sample_source.h"

#include <cstdint>
#include <optional>

namespace chromaloom {

// Where an image lies in the capture: its row 0's 0H, in input samples, and
// its field (PAL: 1 or 2; NTSC frames: 1).
struct ImageSlot {
    double FirstSample = 0;
    int Parity = 1;
};

// The images one stretch of capture gave on its own: those found and the
// filled ones between them, and where its first and last found images lie.
struct StretchImages {
    std::int64_t Images = 0;
    std::optional<ImageSlot> First, Last;
};

// Keeps the capture's time: every image period of the capture gives an
// image, so where no picture was found (silence, noise, lost sync) images
// are filled in, as many as the periods between the pictures on either side
// hold. Image n of an import then shows the capture about n image periods
// after its start, however much was lost. The periods are the capture
// clock's: a PAL field is 0.02 s of input samples, an NTSC frame 1001/30 ms.
// PAL fields keep alternating across a gap: a gap's count is moved by one
// where the fields on either side would otherwise break the alternation.
class TimeKeeper {
public:
    TimeKeeper(VideoSystem system, double inputRate);

    // Where time is reckoned from before the first image found: unknown (no
    // images are filled before it), the capture's first sample, or an image
    // found before this stretch.
    void StartUnknown() { start_ = Start::Unknown; last_.reset(); }
    void StartAtCapture() { start_ = Start::Capture; last_.reset(); }
    void StartAfter(const ImageSlot& image) { start_ = Start::Image; last_ = image; }

    // The images to fill before `next`, and the i-th of them (0 first).
    std::int64_t FillsBefore(const ImageSlot& next) const;
    ImageSlot FillBefore(const ImageSlot& next, std::int64_t i) const;
    // The images to fill after the last image found, up to the capture's
    // end at input position `length`, and the i-th of them.
    std::int64_t FillsAfter(std::int64_t length) const;
    ImageSlot FillAfter(std::int64_t i) const;

    // An image found: time is reckoned from it on.
    void Found(const ImageSlot& image) { start_ = Start::Image; last_ = image; }
    const std::optional<ImageSlot>& Last() const { return last_; }
    double Period() const { return period_; }

private:
    enum class Start { Unknown, Capture, Image };
    int ParityAfter(int parity, std::int64_t steps) const;

    bool alternating_;
    double period_; // input samples per image
    Start start_ = Start::Unknown;
    std::optional<ImageSlot> last_;
};

// A run of images to fill, the i-th for i in [From, To): before the picture
// at `Next`, or (After) after the last picture `Keeper` knew, as `Keeper`
// stood then; numbered on from `Index` (the 0th's number).
struct PendingFills {
    explicit PendingFills(const TimeKeeper& keeper) : Keeper(keeper) {}
    PendingFills(const TimeKeeper& keeper, const ImageSlot& next, bool after, std::int64_t from, std::int64_t to,
                 std::int64_t index)
        : Keeper(keeper), Next(next), After(after), From(from), To(to), Index(index) {}

    TimeKeeper Keeper;
    ImageSlot Next;
    bool After = false;
    std::int64_t From = 0, To = 0;
    std::int64_t Index = 0;

    bool Empty() const { return From >= To; }
    ImageSlot Slot(std::int64_t i) const { return After ? Keeper.FillAfter(i) : Keeper.FillBefore(Next, i); }
};

} // namespace chromaloom
