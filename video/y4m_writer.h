#pragma once

#include "active_picture.h"
#include "byte_sink.h"
#include "video_writer.h"

#include <string>

namespace chromaloom {

// The stream header: "YUV4MPEG2 W.. H.. F.. I.. A.. C444". Both systems'
// frames are written top field first: PAL's field 1 and NTSC's field 1 each
// come first in time and hold the frame's top row.
std::string Y4mHeader(const PictureGeometry& geometry);

// Writes interlaced Y'CbCr 4:4:4 frames as YUV4MPEG2. PAL fields are woven in
// pairs, field 1 then field 2; a field whose partner is missing (at either end
// of the capture or where the import found a field out of turn) becomes a
// frame of its own, each of its lines shown twice, so the frame count keeps
// time with the capture. NTSC images are whole frames already.
class Y4mWriter : public VideoWriter {
public:
    Y4mWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry);

    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override;
    void Write(const PreparedImage& prepared, const ImageRecord& record) override;
    void Finish() override;

private:
    void PutField(const YCbCrPlanes& field, int parity);
    void WriteLoneField();
    void WriteFrame();

    ByteSink& sink_;
    VideoSystem system_;
    PictureGeometry geometry_;
    bool holding_ = false; // frame_ holds a field 1 waiting for its partner
    std::vector<std::uint8_t> frame_;
};

} // namespace chromaloom
