#pragma once

#include "active_picture.h"
#include "byte_sink.h"
#include "capture_part.h"
#include "video_writer.h"

#include <optional>
#include <string>

namespace chromaloom {

// The stream header: "YUV4MPEG2 W.. H.. F.. I.. A.. C444 XCOLORRANGE=LIMITED"
// (the planes keep BT.601's studio range). Both systems'
// frames are written top field first: PAL's field 1 and NTSC's field 1 each
// come first in time and hold the frame's top row.
std::string Y4mHeader(const PictureGeometry& geometry);

// How a part of a capture's video marks what joining needs (y4m's own
// extension parameters, which readers skip): the header ends in
// " Xpart=K/N", and a PAL field left without its partner at either edge of
// the part says which field it is, as the partner may be in the next part.
inline constexpr char Y4mPartTag[] = " Xpart=";
inline constexpr char Y4mLoneField1[] = "FRAME Xfield=1\n";
inline constexpr char Y4mLoneField2[] = "FRAME Xfield=2\n";

// Writes interlaced Y'CbCr 4:4:4 frames as YUV4MPEG2. PAL fields are woven in
// pairs, field 1 then field 2; a field whose partner is missing (at either end
// of the capture or where the import found a field out of turn) becomes a
// frame of its own, each of its lines shown twice, so the frame count keeps
// time with the capture. NTSC images are whole frames already.
class Y4mWriter : public VideoWriter {
public:
    Y4mWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry,
              const std::optional<CapturePart>& part = std::nullopt);

    ImageWindow Reads() const override;
    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override;
    void Write(const PreparedImage& prepared, const ImageRecord& record) override;
    void Finish() override;

private:
    void PutField(const YCbCrPlanes& field, int parity);
    void WriteLoneField(const char* marker);
    void WriteFrame();

    ByteSink& sink_;
    VideoSystem system_;
    PictureGeometry geometry_;
    bool holding_ = false; // frame_ holds a field 1 waiting for its partner
    bool part_ = false;
    bool written_ = false; // a frame has gone out
    std::vector<std::uint8_t> frame_;
};

} // namespace chromaloom
