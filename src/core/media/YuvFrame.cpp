/*
 * Keeps pictures as 4:2:0 planes in BT.709 video range and draws on them without a detour through
 * RGB. A YuvFrame owns one AVFrame, or none when it is null, and can be filled, blended with
 * another frame or converted from and to QImage. A YuvaPatch turns part of a QImage with alpha
 * into premultiplied planes once, after which over() can lay it on many frames cheaply. One chroma
 * sample covers two by two pixels, so the drawing code moves its rectangles to even edges. The
 * drawing methods write straight into the buffers; detach() must come first when those are shared.
 */
#include "media/YuvFrame.h"
#include "media/Ffmpeg.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstring>

namespace sk::media {

namespace {

// The BT.709 weights of red and blue in luma; green takes the rest, 0.7152, so that the three add
// up to 1 and greys keep chroma at 128.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

uint8_t clamp8(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// x / 255 rounded, for 0 ≤ x ≤ 255 × 255.
inline unsigned div255(unsigned x)
{
    // Exact without a division: 127 gives 0, 128 gives 1, and 255 × 255 = 65025 becomes 65153,
    // then 65407, then 255.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Clearing the lowest bit also rounds negative values downwards: -3 gives -4 here and -2 in
// evenUp(). Rectangles partly left of or above the picture therefore stay on the chroma grid.
int evenDown(int v) { return v & ~1; }
int evenUp(int v) { return (v + 1) & ~1; }

} // namespace

// Luma spans 16 to 235 and chroma 16 to 240 around 128. Pure red has l = 54.2 and gives 63, 102,
// 240; white gives 235, 128, 128. The colour's alpha is ignored.
std::array<uint8_t, 3> yuv709(const QColor& c)
{
    const QColor rgb = c.toRgb();
    const double r = rgb.red(), g = rgb.green(), b = rgb.blue();
    const double l = kKr * r + kKg * g + kKb * b;
    return {clamp8(16 + 219 * l / 255), clamp8(128 + 224 * (b - l) / (2 * (1 - kKb)) / 255),
            clamp8(128 + 224 * (r - l) / (2 * (1 - kKr)) / 255)};
}

// Odd sides grow by one, so 1919 × 1081 becomes 1920 × 1082, and callers must ask size() for the
// real size. An empty or too large size, or a failed allocation, leaves the frame null. The
// samples are not set here.
YuvFrame::YuvFrame(QSize size)
{
    if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) return;
    f_ = av_frame_alloc();
    if (!f_) return;
    f_->format = AV_PIX_FMT_YUV420P;
    f_->width = evenUp(size.width());
    f_->height = evenUp(size.height());
    f_->color_range = AVCOL_RANGE_MPEG;
    f_->colorspace = AVCOL_SPC_BT709;
    f_->color_primaries = AVCOL_PRI_BT709;
    f_->color_trc = AVCOL_TRC_BT709;
    if (av_frame_get_buffer(f_, 64) < 0) av_frame_free(&f_);
}

YuvFrame::~YuvFrame()
{
    // av_frame_free() accepts a null frame, so null and moved-from pictures need no check.
    av_frame_free(&f_);
}

YuvFrame::YuvFrame(YuvFrame&& o) noexcept : f_(o.f_)
{
    // Ownership moves with the pointer; left in place, both destructors would free the same frame.
    o.f_ = nullptr;
}

YuvFrame& YuvFrame::operator=(YuvFrame&& o) noexcept
{
    if (this != &o) {
        av_frame_free(&f_);
        f_ = o.f_;
        o.f_ = nullptr;
    }
    return *this;
}

QSize YuvFrame::size() const { return f_ ? QSize(f_->width, f_->height) : QSize(); }
uint8_t* YuvFrame::data(int plane) { return f_ ? f_->data[plane] : nullptr; }
const uint8_t* YuvFrame::data(int plane) const { return f_ ? f_->data[plane] : nullptr; }
int YuvFrame::stride(int plane) const { return f_ ? f_->linesize[plane] : 0; }

// Gives the frame buffers of its own when something else still refers to them, such as an AVFrame
// made by av_frame_ref(). fill(), blend() and YuvaPatch::over() do not do this themselves. When
// the copy cannot be made the frame becomes null, so check it afterwards.
void YuvFrame::detach()
{
    if (f_ && av_frame_make_writable(f_) < 0) av_frame_free(&f_);
}

void YuvFrame::fill(const QColor& c)
{
    fill(c, QRect(QPoint(0, 0), size()), {});
}

void YuvFrame::fill(const QColor& c, QRect r, const std::vector<QRect>& holes)
{
    if (!f_) return;
    // Edges move outwards to whole chroma blocks, then the picture clips them: columns 3 to 6
    // become 2 to 7. QRect's right and bottom are inclusive, hence the + 1 and - 1.
    r = QRect(QPoint(evenDown(r.left()), evenDown(r.top())), QPoint(evenUp(r.right() + 1) - 1, evenUp(r.bottom() + 1) - 1))
        & QRect(QPoint(0, 0), size());
    if (r.isEmpty()) return;
    const auto v = yuv709(c);
    // Row pairs (one chroma row each), the holes cut out of each.
    std::vector<std::pair<int, int>> spans;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        // Spans are half-open, from the first column to one past the last, and start as the full
        // width for each row pair.
        spans.assign(1, {r.left(), r.right() + 1});
        for (const QRect& h : holes) {
            if (y < h.top() || y > h.bottom()) continue;
            std::vector<std::pair<int, int>> rest;
            for (const auto& [a, b] : spans) {
                // A hole's sides move inwards, so a chroma column it covers by half is still
                // painted: columns 3 to 8 cut out 4 to 7. A hole at column 3 alone shrinks to
                // nothing, which ha >= hb catches.
                const int ha = evenUp(h.left()), hb = evenDown(h.right() + 1);
                if (hb <= a || ha >= b || ha >= hb) { rest.push_back({a, b}); continue; }
                // What is left on either side of the hole stays; a hole in the middle splits one
                // span into two, and one that covers the span removes it.
                if (a < ha) rest.push_back({a, ha});
                if (hb < b) rest.push_back({hb, b});
            }
            spans.swap(rest);
        }
        for (const auto& [a, b] : spans) {
            for (int k = 0; k < 2; ++k)
                std::memset(f_->data[0] + std::ptrdiff_t(y + k) * f_->linesize[0] + a, v[0], size_t(b - a));
            // Span ends and y are even, so the halves are exact and luma and chroma cover the same
            // pixels.
            for (int p = 1; p < 3; ++p)
                std::memset(f_->data[p] + std::ptrdiff_t(y / 2) * f_->linesize[p] + a / 2, v[size_t(p)], size_t(b - a) / 2);
        }
    }
}

void YuvFrame::blend(const YuvFrame& src, QRect from, QPoint at, double opacity)
{
    // Written as a negation so that a NaN opacity is turned away too.
    if (!f_ || src.isNull() || !(opacity > 0)) return;
    from = QRect(QPoint(evenDown(from.left()), evenDown(from.top())), QSize(evenDown(from.width()), evenDown(from.height())))
        & QRect(QPoint(0, 0), src.size());
    at = QPoint(evenDown(at.x()), evenDown(at.y()));
    const QRect r = QRect(at, from.size()) & QRect(QPoint(0, 0), size());
    if (r.isEmpty()) return;
    // The weight in 256ths: 0.5 gives 128. An opacity such as 0.999 rounds to 256 and takes the
    // plain copy below.
    const int k = opacity >= 1 ? 256 : int(std::lround(opacity * 256));
    for (int p = 0; p < 3; ++p) {
        const int sh = p ? 1 : 0;
        const int w = r.width() >> sh, h = r.height() >> sh;
        // Where the target clips the left or top, the source start moves by the same amount: with
        // `at` at -4 and `from` starting at 10, reading begins at column 14, or 7 in chroma.
        const int sx = (from.left() + r.left() - at.x()) >> sh, sy = (from.top() + r.top() - at.y()) >> sh;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src.data(p) + std::ptrdiff_t(sy + y) * src.stride(p) + sx;
            uint8_t* d = f_->data[p] + std::ptrdiff_t((r.top() >> sh) + y) * f_->linesize[p] + (r.left() >> sh);
            if (k >= 256) {
                std::memcpy(d, s, size_t(w));
            } else {
                // The weights add up to 256, so the offsets of 16 and 128 in the samples survive
                // the mix. With k = 128, 200 over 100 gives 38528 >> 8 = 150.
                for (int x = 0; x < w; ++x) d[x] = uint8_t((s[x] * k + d[x] * (256 - k) + 128) >> 8);
            }
        }
    }
}

// The opposite of fromImage(): video range in, full range out. The image is null when the frame
// is, or when the converter cannot be made.
QImage YuvFrame::toImage() const
{
    if (!f_) return {};
    QImage img(f_->width, f_->height, QImage::Format_RGB32);
    ff::SwsPtr sws(sws_getContext(f_->width, f_->height, AV_PIX_FMT_YUV420P, f_->width, f_->height, AV_PIX_FMT_BGRA,
                                  SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!sws) return {};
    const int* coef = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws.get(), coef, 0, coef, 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {img.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(img.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), f_->data, f_->linesize, 0, f_->height, planes, strides);
    return img;
}

YuvFrame YuvFrame::fromImage(const QImage& image)
{
    // A null or too large image gives a null frame, returned at once.
    YuvFrame out(image.size());
    if (out.isNull()) return out;
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.size() != out.size()) {
        // Odd sides: the last column or row is repeated.
        QImage even(out.size(), QImage::Format_RGB32);
        const int w = rgb.width(), h = rgb.height();
        // Repeating keeps the real pixels as they are, where scaling to the even size would blur
        // them. A 5 × 3 image becomes 6 × 4: row 3 copies row 2, and column 5 copies column 4.
        for (int y = 0; y < even.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(rgb.constScanLine(std::min(y, h - 1)));
            auto* to = reinterpret_cast<QRgb*>(even.scanLine(y));
            std::memcpy(to, from, size_t(w) * sizeof(QRgb));
            if (even.width() > w) to[w] = from[w - 1];
        }
        rgb = even;
    }
    ff::SwsPtr sws(sws_getContext(rgb.width(), rgb.height(), AV_PIX_FMT_BGRA, rgb.width(), rgb.height(), AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
    if (!sws) return {};
    const int* coef = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws.get(), coef, 1, coef, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), src, strides, 0, rgb.height(), out.f_->data, out.f_->linesize);
    return out;
}

// Converts the part r of the picture, to be laid at its own place moved by offset. Premultiplied
// input is needed because the channels must already carry their alpha for the sums below. When r
// lies outside the picture the patch stays empty and over() does nothing.
YuvaPatch::YuvaPatch(const QImage& picture, QRect r, QPoint offset)
{
    const QImage img = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    r &= img.rect();
    if (r.isEmpty()) return;
    // Grown to whole chroma blocks, which takes in neighbouring pixels of the picture. The offset
    // is rounded down to even, so a move by 5 places the patch at 4.
    const int x0 = evenDown(r.left()), y0 = evenDown(r.top());
    const int x1 = evenUp(r.right() + 1), y1 = evenUp(r.bottom() + 1);
    const int w = x1 - x0, h = y1 - y0;
    rect_ = QRect(x0 + evenDown(offset.x()), y0 + evenDown(offset.y()), w, h);
    y_.resize(size_t(w) * size_t(h));
    a_.resize(y_.size());
    u_.resize(y_.size() / 4);
    v_.resize(u_.size());
    ca_.resize(u_.size());
    // An odd-sided picture ends in the middle of a block; the pixels past its edge count as
    // transparent.
    const auto pixel = [&](int x, int y) -> QRgb {
        return x < img.width() && y < img.height() ? reinterpret_cast<const QRgb*>(img.constScanLine(y))[x] : 0;
    };
    // The sums in 16-bit fixed point: Y' = (16 a + 219 L) / 255, Cb' = (128 a + 224 (B − L) /
    // (2 (1 − Kb))) / 255 and Cr' likewise, on premultiplied values (so they blend linearly).
    const auto q = [](double v) { return int(std::lround(v * 65536)); };
    // Opaque white gives 60396 × 255, rounded and shifted to 235. At alpha 128 its premultiplied
    // channels are 128 and the result is 118, which is 235 × 128 / 255.
    const int ya = q(16.0 / 255), yr = q(219.0 / 255 * kKr), yg = q(219.0 / 255 * kKg), yb = q(219.0 / 255 * kKb);
    const double kb = 224.0 / 255 / (2 * (1 - kKb)), kr = 224.0 / 255 / (2 * (1 - kKr));
    const int ca = q(128.0 / 255), ur = q(-kb * kKr), ug = q(-kb * kKg), ub = q(kb * (1 - kKb));
    const int vr = q(kr * (1 - kKr)), vg = q(-kr * kKg), vb = q(-kr * kKb);
    const auto sat = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    for (int cy = 0; cy < h / 2; ++cy) {
        for (int cx = 0; cx < w / 2; ++cx) {
            QRgb px[4];
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k picks the column and bit 1 the row within the block; the index into
                // y_ below uses the same order.
                px[k] = pixel(x0 + 2 * cx + (k & 1), y0 + 2 * cy + (k >> 1));
                any = any || px[k] != 0;
            }
            if (!any) continue; // transparent: the zeros the planes start with
            int sa = 0, sr = 0, sg = 0, sb = 0;
            for (int k = 0; k < 4; ++k) {
                const QRgb p = px[k];
                const int a = qAlpha(p), r = qRed(p), g = qGreen(p), b = qBlue(p);
                const size_t i = size_t(2 * cy + (k >> 1)) * size_t(w) + size_t(2 * cx + (k & 1));
                y_[i] = sat((ya * a + yr * r + yg * g + yb * b + 32768) >> 16);
                a_[i] = uint8_t(a);
                sa += a, sr += r, sg += g, sb += b;
            }
            const size_t c = size_t(cy) * size_t(w / 2) + size_t(cx);
            // The block's mean alpha, rounded: two opaque and two clear pixels give (510 + 2) >> 2
            // = 128. Chroma is averaged over the same four pixels, so its weight matches along
            // soft edges.
            ca_[c] = uint8_t((sa + 2) >> 2);
            // The sums hold four pixels, so the shift is 18 and not 16: two more bits make the
            // mean, and 1 << 17 is the half for rounding.
            u_[c] = sat((ca * sa + ur * sr + ug * sg + ub * sb + (1 << 17)) >> 18);
            v_[c] = sat((ca * sa + vr * sr + vg * sg + vb * sb + (1 << 17)) >> 18);
        }
    }
}

// Lays the patch on the frame, clipped to it. The samples in the patch are already weighted by
// alpha, so only the frame's own need multiplying: 100 under white at alpha 128 gives 118 + 50 =
// 168.
void YuvaPatch::over(YuvFrame& frame) const
{
    if (frame.isNull() || rect_.isEmpty()) return;
    const QRect r = rect_ & QRect(QPoint(0, 0), frame.size());
    if (r.isEmpty()) return;
    const int w = rect_.width();
    // d = pre + d × (255 − a) / 255, sixteen samples at a time where the processor can.
    const auto lay = [](uint8_t* d, const uint8_t* pre, const uint8_t* a, int n) {
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(255), round = _mm_set1_epi16(128);
        // The sum of div255() in eight 16-bit lanes. Its largest value, 65407, still fits an
        // unsigned lane, so the bytes equal those of the plain loop.
        const auto part = [&](__m128i dv, __m128i av) {
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(dv, _mm_sub_epi16(ones, av)), round);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        for (; x + 16 <= n; x += 16) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i lo = part(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(av, zero));
            const __m128i hi = part(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(av, zero));
            const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pre + x));
            // The saturating add stops at 255, as std::min does below: both terms are rounded, and
            // their sum may pass the top by one.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_adds_epu8(pv, _mm_packus_epi16(lo, hi)));
        }
#endif
        // Finishes the last samples of a row, fewer than sixteen, or does the whole row without
        // SSE2.
        for (; x < n; ++x) d[x] = uint8_t(std::min(255u, pre[x] + div255(unsigned(d[x]) * (255u - a[x]))));
    };
    // Skips the part of the patch cut off on the left and top: a patch at column -4 is read from
    // column 4. Both rectangles have even edges, so the halves for chroma are exact.
    const int sx = r.left() - rect_.left(), sy = r.top() - rect_.top();
    for (int y = 0; y < r.height(); ++y) {
        const size_t i = size_t(sy + y) * size_t(w) + size_t(sx);
        lay(frame.data(0) + std::ptrdiff_t(r.top() + y) * frame.stride(0) + r.left(), y_.data() + i, a_.data() + i, r.width());
    }
    for (int y = 0; y < r.height() / 2; ++y) {
        const size_t i = size_t(sy / 2 + y) * size_t(w / 2) + size_t(sx / 2);
        // Chroma is laid with the averaged alpha in ca_, which has one value for each chroma
        // sample, as a_ has for each luma sample.
        for (int p = 1; p < 3; ++p)
            lay(frame.data(p) + std::ptrdiff_t(r.top() / 2 + y) * frame.stride(p) + r.left() / 2, (p == 1 ? u_ : v_).data() + i,
                ca_.data() + i, r.width() / 2);
    }
}

} // namespace sk::media
