#pragma once

#include "active_picture.h"
#include "byte_sink.h"
#include "video_writer.h"
#include "y4m_writer.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace chromaloom {

// Writes FFV1 version 3 in Matroska: every frame a key frame with checked
// slices, top field first, tagged with its sample aspect, frame rate and the
// BT.601 colour of its system (625 or 525 lines, studio range). The frames
// are the y4m writer's own, woven the same way, so each decodes to the bytes
// of the matching y4m frame. The stream goes out through the sink as it is
// made; a stream cut short by a stop still ends on a whole frame.
class MatroskaWriter : public VideoWriter {
public:
    MatroskaWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry);
    ~MatroskaWriter() override;

    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override;
    void Write(const PreparedImage& prepared, const ImageRecord& record) override;
    void Finish() override;
    // The frames are the y4m writer's, so only its part of each image is read.
    ImageWindow Reads() const override { return weaver_.Reads(); }

private:
    // Takes the y4m writer's frames out of its stream and encodes each.
    class FrameCutter : public ByteSink {
    public:
        explicit FrameCutter(MatroskaWriter& writer) : writer_(writer) {}
        void Write(std::span<const std::uint8_t> bytes) override;
        void Commit() override;

    private:
        MatroskaWriter& writer_;
        bool headerSeen_ = false;
        std::vector<std::uint8_t> pending_;
    };
    struct Encoder;

    void Encode(const std::uint8_t* planes);
    void Drain(bool flush);

    ByteSink& sink_;
    PictureGeometry geometry_;
    std::unique_ptr<Encoder> encoder_;
    std::exception_ptr sinkFailure_; // what the sink threw inside the muxer
    std::int64_t frames_ = 0;
    FrameCutter cutter_;
    Y4mWriter weaver_;
};

} // namespace chromaloom
