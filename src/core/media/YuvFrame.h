#pragma once
// Pictures in the encoders' own form, so an export composes its frames without converting each
// one to RGB and back: 8-bit Y, Cb and Cr planes with chroma at half width and half height
// (4:2:0), video range, BT.709.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

struct AVFrame;

namespace sk::media {

// The BT.709 video-range Y, Cb and Cr of an RGB colour (its alpha is ignored).
std::array<uint8_t, 3> yuv709(const QColor& c);

class YuvFrame {
public:
    YuvFrame() = default;
    // A picture of `size` rounded up to even sides (contents undefined); null when the size is
    // empty or larger than 16384 on a side.
    explicit YuvFrame(QSize size);
    ~YuvFrame();
    YuvFrame(YuvFrame&& o) noexcept;
    YuvFrame& operator=(YuvFrame&& o) noexcept;
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    bool isNull() const { return !f_; }
    QSize size() const;
    uint8_t* data(int plane);
    const uint8_t* data(int plane) const;
    int stride(int plane) const;

    // Gives the picture pixels of its own when something else (an encoder) still holds them.
    void detach();
    void fill(const QColor& c);
    // Fills the part `r` (its edges moved out to even pixels, clipped to the picture), leaving
    // out the `holes` (even edges: pixels something else will cover).
    void fill(const QColor& c, QRect r, const std::vector<QRect>& holes = {});

    // Copies the part `from` of `src` to `at` over this picture at `opacity` (edges even);
    // what falls outside is left out.
    void blend(const YuvFrame& src, QRect from, QPoint at, double opacity);

    // RGB32 (full range), for thumbnails and checks; and the other way.
    QImage toImage() const;
    static YuvFrame fromImage(const QImage& image);

    // The frame as FFmpeg holds it (reference counted), for the writers.
    const AVFrame* avFrame() const { return f_; }

private:
    AVFrame* f_ = nullptr;
};

// Painted pixels with their coverage, ready to lay over frames: premultiplied Y, Cb and Cr with
// alpha, chroma and its alpha at half size. Made once from a painted picture, laid over as many
// frames as it shows on.
class YuvaPatch {
public:
    YuvaPatch() = default;
    // The part `r` of a premultiplied ARGB picture (`r` is widened to even edges and clipped to
    // the picture), placed at `r`'s own position moved by `offset` (even).
    YuvaPatch(const QImage& premultiplied, QRect r, QPoint offset = {});
    QRect rect() const { return rect_; }
    bool isEmpty() const { return rect_.isEmpty(); }
    // Lays the patch over `frame` at its place (what lies outside the frame is left out).
    void over(YuvFrame& frame) const;

private:
    QRect rect_;
    std::vector<uint8_t> y_, a_, u_, v_, ca_;
};

} // namespace sk::media
