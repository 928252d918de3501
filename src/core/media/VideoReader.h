#pragma once
#include "media/AudioReader.h"   // ReadStatus
#include "media/YuvFrame.h"
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>

namespace sk::media {

enum class PixelFormat {
    Grey,    // full-range grey (QImage::Format_Grayscale8)
    Luma,    // the luma plane as stored, video range kept (Format_Grayscale8): for picture scans
    RGB32,   // QImage::Format_RGB32, the format QPainter draws fastest
    RGB888,  // QImage::Format_RGB888, packed R G B bytes
};

struct VideoFormat {
    QSize size;                         // output size; empty: the natural size
    PixelFormat pixels = PixelFormat::RGB32;
    bool upright = true;                // apply the display matrix (size is then the upright size)
    int threads = 0;                    // decoder threads, 0 lets FFmpeg choose
    // For scans that look at a few frames a second: skip the in-loop deblocking filter and the
    // frames no other frame refers to. Pictures come slightly softer and some frames (non-
    // reference B-frames) are left out, for much faster decoding.
    bool quick = false;
};

// Reads the first video stream of a file frame by frame, in presentation order, or from an
// exact time. Times are media seconds, as for the audio readers.
class VideoReader {
public:
    // Returns null when the file has no video stream. Throws sk::Error when the file is missing
    // or cannot be opened, or the decoder cannot start.
    static std::unique_ptr<VideoReader> open(const QString& path, VideoFormat format = {});
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Decodes the next frame. Ok: it is the current frame. End: no more frames. Error: a packet
    // could not be read or decoded (error() says what); reading can go on after it.
    ReadStatus next();
    // Exact seek: makes the frame shown at time t current (the last frame starting at or before
    // t; the first frame for earlier times). End when t lies past the last frame's end.
    // A tolerant seek (exact false) stops at the key frame at or before t: fast, for scrubbing.
    ReadStatus seek(double t, bool exact = true);

    double time() const;            // the current frame's presentation time
    double frameDuration() const;   // its duration, from the stream's rate when unstated
    // The current frame in the chosen format and size; converted on each call, so a scan can
    // skip the frames it does not look at. Null before the first frame.
    QImage image() const;
    // The part `crop` of the current frame (upright pixels, as image() gives them) scaled to
    // `size` and written as opaque B G R A rows (QImage::Format_RGB32 memory) at `bgra`, `stride`
    // bytes apart, straight from the decoder's picture. The crop's edges are moved to
    // the nearest whole chroma sample. False, writing nothing, when there is no frame or the picture is
    // stored turned or in a layout that cannot be cropped in place; use image() then.
    bool drawInto(const QRectF& crop, QSize size, unsigned char* bgra, int stride) const;
    // The same into the rectangle `to` of a picture in the encoders' form (its edges moved to
    // even pixels; it must lie inside the picture), converted to BT.709 video range. Nothing
    // outside `to` is touched, so several files can draw into one picture at once.
    bool drawInto(const QRectF& crop, YuvFrame& frame, QRect to) const;

    QSize naturalSize() const;      // upright, pixel aspect applied
    QSize codedSize() const;
    int rotation() const;           // clockwise degrees applied when upright
    double fps() const;
    double duration() const;        // the file's duration
    QString error() const;
    int errorCount() const;

    struct Impl;

private:
    explicit VideoReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// The frame shown at media time t. A null image when the file has no video or t lies past its
// end. Throws sk::Error when the file cannot be opened or the frame cannot be decoded.
QImage frameAt(const QString& path, double t, VideoFormat format = {});

} // namespace sk::media
