#include "media/VideoReader.h"
#include "media/Ffmpeg.h"
#include "media/Probe.h"
#include "util/Error.h"
extern "C" {
#include <libavutil/pixdesc.h>
}
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <QFileInfo>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace sk::media {

namespace {
constexpr double kEps = 1e-4;

bool lumaIsPlaneZero(int fmt)
{
    switch (fmt) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_NV12: case AV_PIX_FMT_NV21: case AV_PIX_FMT_GRAY8:
        return true;
    default:
        return false;
    }
}
// Halves a plane of `w` × `h` bytes (both even) by averaging each 2 × 2 block, rounded.
void halvePlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride)
{
    const int ow = w / 2;
    for (int y = 0; y < h / 2; ++y) {
        const uint8_t* a = src + std::ptrdiff_t(2 * y) * srcStride;
        const uint8_t* b = a + srcStride;
        uint8_t* o = dst + std::ptrdiff_t(y) * dstStride;
        int x = 0;
#if defined(__SSE2__)
        const __m128i lo = _mm_set1_epi16(0x00ff), two = _mm_set1_epi16(2);
        auto pairs = [&](const uint8_t* p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            return _mm_add_epi16(_mm_and_si128(v, lo), _mm_srli_epi16(v, 8));
        };
        for (; x + 16 <= ow; x += 16) {
            const __m128i s0 = _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * x), pairs(b + 2 * x)), two);
            const __m128i s1 = _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * x + 16), pairs(b + 2 * x + 16)), two);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                             _mm_packus_epi16(_mm_srli_epi16(s0, 2), _mm_srli_epi16(s1, 2)));
        }
#endif
        for (; x < ow; ++x) o[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

// A picture for swscale to write into. Its conversions without scaling write whole blocks of
// 16 pixels, past the end of a row whose width is not a multiple of 16 (a 1080-wide portrait
// recording, a half-size 540): rows are padded to whole blocks so nothing lands outside.
QImage convertible(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const qsizetype stride = (qsizetype((size.width() + 15) / 16 * 16) * depth + 63) / 64 * 64;
    void* buf = std::malloc(size_t(stride) * size_t(size.height()));
    if (!buf) return {};
    return QImage(static_cast<uchar*>(buf), size.width(), size.height(), stride, format,
                  [](void* p) { std::free(p); }, buf);
}

} // namespace

struct VideoReader::Impl {
    QString name;
    ff::FormatPtr fmt;
    ff::CodecPtr dec;
    mutable ff::SwsPtr sws;
    ff::PacketPtr pkt = ff::newPacket();
    ff::FramePtr cur = ff::newFrame();
    ff::FramePtr ahead = ff::newFrame();
    ff::FramePtr tmp = ff::newFrame();
    bool hasCur = false;
    bool hasAhead = false;
    int stream = -1;
    AVRational tb{1, 1};
    double zero = 0;
    VideoFormat out;
    QSize natural, coded;
    int rotation = 0;
    double fps = 0;
    double fileDuration = 0;
    double streamEnd = 0;
    double curTime = 0, curDur = 0;
    double lastPacketEnd = 0;
    bool demuxDone = false;
    bool finished = false;
    mutable ff::FramePtr half;      // the current picture at half size (the halving path)
    QString pendingError, lastError;
    int errors = 0;
    int stuck = 0;                  // decoder failures in a row

    void fail(const QString& what)
    {
        ++errors;
        lastError = what;
        if (pendingError.isEmpty()) pendingError = what;
    }

    double frameTime(const AVFrame* f) const
    {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ff::seconds(ts, tb) - zero;
    }

    double frameDur(const AVFrame* f) const
    {
        const double d = ff::seconds(f->pkt_duration, tb);
        if (std::isfinite(d) && d > 0) return d;
        return fps > 0 ? 1.0 / fps : 1.0 / 30;
    }

    // Decodes one frame into `f`.
    ReadStatus decode(AVFrame* f)
    {
        for (;;) {
            if (!pendingError.isEmpty()) {
                pendingError.clear();
                return ReadStatus::Error;
            }
            if (finished) return ReadStatus::End;
            int rc = avcodec_receive_frame(dec.get(), f);
            if (rc == 0) {
                stuck = 0;
                const double t = frameTime(f);
                if ((f->flags & AV_FRAME_FLAG_CORRUPT) || f->decode_error_flags)
                    fail(QStringLiteral("The picture of “%1” is damaged at %2 s.").arg(name).arg(t, 0, 'f', 2));
                if (!std::isfinite(t)) {
                    // Without a time the frame cannot be placed: count it as damage.
                    fail(QStringLiteral("A picture of “%1” has no time.").arg(name));
                    av_frame_unref(f);
                    continue;
                }
                return ReadStatus::Ok;
            }
            if (rc == AVERROR_EOF) {
                finished = true;
                if (streamEnd > 0 && fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE
                    && lastPacketEnd + 0.25 < streamEnd)
                    fail(QStringLiteral("The picture of “%1” ends early at %2 s of %3 s.")
                             .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(streamEnd, 0, 'f', 2));
                continue;
            }
            if (rc != AVERROR(EAGAIN)) {
                fail(QStringLiteral("The picture of “%1” couldn’t be decoded: %2.").arg(name, ff::errorText(rc)));
                // A decoder that keeps failing without taking input would never get anywhere.
                if (demuxDone || ++stuck > 100) finished = true;
                continue;
            }
            stuck = 0;
            if (demuxDone) {
                finished = true;
                continue;
            }
            rc = av_read_frame(fmt.get(), pkt.get());
            if (rc < 0) {
                if (rc != AVERROR_EOF && !avio_feof(fmt->pb))
                    fail(QStringLiteral("“%1” couldn’t be read at %2 s: %3.")
                             .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(ff::errorText(rc)));
                demuxDone = true;
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            if (pkt->stream_index != stream) {
                av_packet_unref(pkt.get());
                continue;
            }
            const double pt = ff::seconds(pkt->pts, tb) - zero;
            if (std::isfinite(pt))
                lastPacketEnd = std::max(lastPacketEnd, pt + std::max(0.0, ff::seconds(pkt->duration, tb)));
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                fail(QStringLiteral("The picture of “%1” is damaged at %2 s.").arg(name).arg(pt, 0, 'f', 2));
            // On the way to an exact seek's frame, pictures no other picture refers to are not
            // decoded at all: nothing needs them. Those near the target always are.
            const AVDiscard skip = std::isfinite(pt) && pt < skipBefore ? AVDISCARD_NONREF : baseSkip;
            if (dec->skip_frame != skip) dec->skip_frame = skip;
            rc = avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(QStringLiteral("The picture of “%1” couldn’t be decoded at %2 s: %3.")
                         .arg(name).arg(pt, 0, 'f', 2).arg(ff::errorText(rc)));
        }
    }

    void makeCurrent(ff::FramePtr& f)
    {
        std::swap(cur, f);
        av_frame_unref(f.get());
        hasCur = true;
        curTime = frameTime(cur.get());
        curDur = frameDur(cur.get());
    }

    ReadStatus next()
    {
        if (hasAhead) {
            hasAhead = false;
            makeCurrent(ahead);
            return ReadStatus::Ok;
        }
        const ReadStatus s = decode(tmp.get());
        if (s == ReadStatus::Ok) makeCurrent(tmp);
        return s;
    }

    ReadStatus seek(double t, bool exact)
    {
        struct Skipping {
            Impl& d;
            Skipping(Impl& i, double before) : d(i) { d.skipBefore = before; }
            ~Skipping() { d.skipBefore = -std::numeric_limits<double>::infinity(); }
        } skipping(*this, exact && std::isfinite(t) ? t - std::max(0.1, 2.5 / std::max(fps, 1.0)) : -std::numeric_limits<double>::infinity());
        if (!std::isfinite(t)) t = 0;
        // Still ahead of us and close: decode forward instead of seeking.
        const bool forward = exact && hasCur && t >= curTime - kEps && t < curTime + 2.0;
        if (!forward) {
            const int64_t ts = int64_t(std::floor((std::max(t, 0.0) + zero) / av_q2d(tb)));
            int rc = av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
            if (rc < 0) rc = av_seek_frame(fmt.get(), stream, fmt->streams[stream]->start_time == AV_NOPTS_VALUE ? 0 : fmt->streams[stream]->start_time, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            avcodec_flush_buffers(dec.get());
            hasCur = hasAhead = false;
            demuxDone = finished = false;
            pendingError.clear();
            lastPacketEnd = 0;
        }
        prevValid = false;
        if (!exact) {
            for (;;) {
                const ReadStatus s = next();
                if (s != ReadStatus::Error) return s;
            }
        }
        if (forward) {
            if (t < curTime + curDur - kEps) return ReadStatus::Ok;
            av_frame_unref(prev.get());
            av_frame_ref(prev.get(), cur.get());
            prevValid = true;
        }
        for (;;) {
            const ReadStatus s = next();
            if (s == ReadStatus::Error) continue;   // recorded in error(); look on
            if (s == ReadStatus::End) {
                // The last frame stays current while t lies inside it.
                if (hasCur && t < curTime + curDur - kEps) return ReadStatus::Ok;
                return ReadStatus::End;
            }
            if (curTime > t + kEps) {
                if (prevValid) {
                    // Overshot: the frame before is the one shown at t.
                    std::swap(ahead, cur);
                    hasAhead = true;
                    std::swap(cur, prev);
                    curTime = frameTime(cur.get());
                    curDur = frameDur(cur.get());
                    prevValid = false;
                }
                return ReadStatus::Ok;
            }
            if (curTime + curDur > t + kEps) return ReadStatus::Ok;
            av_frame_unref(prev.get());
            av_frame_ref(prev.get(), cur.get());
            prevValid = true;
        }
    }
    ff::FramePtr prev = ff::newFrame();
    bool prevValid = false;
    // Packets before this media time are decoded only when other pictures refer to them.
    double skipBefore = -std::numeric_limits<double>::infinity();
    AVDiscard baseSkip = AVDISCARD_DEFAULT;

    mutable ff::SwsPtr cropSws;
    mutable std::array<int, 7> cropKey{};
    mutable std::vector<uint8_t> cropRows;

    bool drawInto(const QRectF& crop, QSize size, uint8_t* dst, int dstStride) const
    {
        if (!hasCur || rotation != 0 || size.isEmpty() || !dst || natural.isEmpty()) return false;
        const AVFrame* f = cur.get();
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL))) return false;
        if (!crop.isValid() || !std::isfinite(crop.x()) || !std::isfinite(crop.y()) || !std::isfinite(crop.right())
            || !std::isfinite(crop.bottom()))
            return false;
        // The crop in stored pixels, its edges on whole chroma samples.
        const double fx = double(f->width) / natural.width(), fy = double(f->height) / natural.height();
        const auto edge = [](double v, int a, int hi) {
            return int(std::clamp(std::round(v / a) * a, 0.0, double(hi)));
        };
        const int ax = 1 << desc->log2_chroma_w, ay = 1 << desc->log2_chroma_h;
        const int x0 = std::min(edge(crop.left() * fx, ax, f->width), (f->width - 1) / ax * ax);
        const int y0 = std::min(edge(crop.top() * fy, ay, f->height), (f->height - 1) / ay * ay);
        const int x1 = std::max(edge(crop.right() * fx, ax, f->width), std::min(x0 + ax, f->width));
        const int y1 = std::max(edge(crop.bottom() * fy, ay, f->height), std::min(y0 + ay, f->height));
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int p = 0; p < 4 && f->data[p]; ++p) {
            int c = -1;
            for (int k = 0; k < desc->nb_components && c < 0; ++k)
                if (desc->comp[k].plane == p) c = k;
            if (c < 0) return false;
            const bool chroma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
            const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
            src[p] = f->data[p] + std::ptrdiff_t(y0 >> sy) * f->linesize[p] + std::ptrdiff_t(x0 >> sx) * desc->comp[c].step;
            srcStride[p] = f->linesize[p];
        }
        const int cs = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
            : f->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU601;
        const int srcFull = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P
            || f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
        const std::array<int, 7> key{x1 - x0, y1 - y0, f->format, size.width(), size.height(), cs, srcFull};
        if (!cropSws || key != cropKey) {
            cropSws.reset(sws_getCachedContext(cropSws.release(), x1 - x0, y1 - y0, AVPixelFormat(f->format), size.width(),
                                               size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!cropSws) return false;
            sws_setColorspaceDetails(cropSws.get(), sws_getCoefficients(cs), srcFull, sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
            cropKey = key;
        }
        // The converter writes whole blocks of pixels, past the end of a row when its width is
        // not a multiple of the block: it writes into rows of its own with room to spare, which
        // are then copied to the caller's exact rows.
        const int rowBytes = size.width() * 4;
        const int padded = (rowBytes + 64 + 63) & ~63;
        cropRows.resize(std::size_t(padded) * std::size_t(size.height()) + 64);
        uint8_t* rows = cropRows.data() + (64 - reinterpret_cast<std::uintptr_t>(cropRows.data()) % 64) % 64;
        uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
        int strides[4] = {padded, 0, 0, 0};
        sws_scale(cropSws.get(), src, srcStride, 0, y1 - y0, planes, strides);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(dst + std::ptrdiff_t(y) * dstStride, rows + std::ptrdiff_t(y) * padded, std::size_t(rowBytes));
        return true;
    }

    QImage image() const
    {
        if (!hasCur) return {};
        const AVFrame* f = cur.get();
        const bool turn = out.upright && rotation != 0;
        QSize target = out.size.isEmpty() ? (out.upright ? natural : coded) : out.size;
        if (turn && (rotation == 90 || rotation == 270)) target.transpose();   // size before turning
        target = target.expandedTo(QSize(1, 1)).boundedTo(QSize(16384, 16384));
        QImage img;
        if (out.pixels == PixelFormat::Luma && lumaIsPlaneZero(f->format) && target == QSize(f->width, f->height)) {
            img = QImage(f->width, f->height, QImage::Format_Grayscale8);
            for (int y = 0; y < f->height; ++y)
                std::memcpy(img.scanLine(y), f->data[0] + std::ptrdiff_t(y) * f->linesize[0], size_t(f->width));
        } else {
            AVPixelFormat dst;
            QImage::Format qf;
            switch (out.pixels) {
            case PixelFormat::Grey: dst = AV_PIX_FMT_GRAY8; qf = QImage::Format_Grayscale8; break;
            case PixelFormat::Luma: dst = AV_PIX_FMT_YUV420P; qf = QImage::Format_Grayscale8; break;
            case PixelFormat::RGB888: dst = AV_PIX_FMT_RGB24; qf = QImage::Format_RGB888; break;
            default: dst = AV_PIX_FMT_BGRA; qf = QImage::Format_RGB32; break;
            }
            // Exactly half the size of a 4:2:0 picture (a 1080p camera in a 960 × 540 view): a
            // 2 × 2 average of each plane, then a conversion without scaling, costs about half of
            // a scaling conversion.
            const bool halve = out.pixels != PixelFormat::Luma
                && (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P)
                && f->width % 4 == 0 && f->height % 4 == 0 && target == QSize(f->width / 2, f->height / 2);
            const uint8_t* const* srcData = f->data;
            const int* srcLines = f->linesize;
            int srcW = f->width, srcH = f->height;
            if (halve) {
                if (!half || half->width != f->width / 2 || half->height != f->height / 2 || half->format != f->format) {
                    half = ff::newFrame();
                    half->format = f->format;
                    half->width = f->width / 2;
                    half->height = f->height / 2;
                    if (av_frame_get_buffer(half.get(), 32) < 0) {
                        half.reset();
                        return {};
                    }
                }
                halvePlane(f->data[0], f->linesize[0], f->width, f->height, half->data[0], half->linesize[0]);
                halvePlane(f->data[1], f->linesize[1], f->width / 2, f->height / 2, half->data[1], half->linesize[1]);
                halvePlane(f->data[2], f->linesize[2], f->width / 2, f->height / 2, half->data[2], half->linesize[2]);
                srcData = half->data;
                srcLines = half->linesize;
                srcW = half->width;
                srcH = half->height;
            }
            sws.reset(sws_getCachedContext(sws.release(), srcW, srcH, AVPixelFormat(f->format),
                                           target.width(), target.height(), dst, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sws) return {};
            const int cs = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                : f->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU601;
            const int srcFull = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P
                || f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
            // Luma keeps the stored range; the others come out full range.
            const int dstFull = out.pixels == PixelFormat::Luma ? srcFull : 1;
            sws_setColorspaceDetails(sws.get(), sws_getCoefficients(cs), srcFull, sws_getCoefficients(cs), dstFull, 0, 1 << 16, 1 << 16);
            img = out.pixels == PixelFormat::Luma ? QImage(target, qf) : convertible(target, qf);
            if (img.isNull()) return {};
            if (out.pixels == PixelFormat::Luma) {
                // Scale into a planar picture and keep its luma plane.
                ff::FramePtr yuv = ff::newFrame();
                yuv->format = dst;
                yuv->width = target.width();
                yuv->height = target.height();
                if (av_frame_get_buffer(yuv.get(), 0) < 0) return {};
                sws_scale(sws.get(), f->data, f->linesize, 0, f->height, yuv->data, yuv->linesize);
                for (int y = 0; y < target.height(); ++y)
                    std::memcpy(img.scanLine(y), yuv->data[0] + std::ptrdiff_t(y) * yuv->linesize[0], size_t(target.width()));
            } else {
                uint8_t* planes[4] = {img.bits(), nullptr, nullptr, nullptr};
                int strides[4] = {int(img.bytesPerLine()), 0, 0, 0};
                sws_scale(sws.get(), srcData, srcLines, 0, srcH, planes, strides);
            }
        }
        if (turn) img = img.transformed(QTransform().rotate(rotation));
        return img;
    }
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::open(const QString& path, VideoFormat format)
{
    auto d = std::make_unique<Impl>();
    d->name = QFileInfo(path).fileName();
    d->fmt = ff::openInput(path);
    d->stream = ff::firstStream(d->fmt.get(), AVMEDIA_TYPE_VIDEO);
    if (d->stream < 0) return nullptr;
    ff::discardOthers(d->fmt.get(), d->stream);
    AVStream* st = d->fmt->streams[d->stream];
    d->tb = st->time_base;
    d->zero = ff::mediaOrigin(d->fmt.get());
    d->dec = ff::openDecoder(st, format.threads);
    if (format.quick) {
        d->dec->skip_loop_filter = AVDISCARD_ALL;
        d->dec->skip_frame = AVDISCARD_NONREF;
        d->baseSkip = AVDISCARD_NONREF;
    }
    d->out = format;
    const AVCodecParameters* par = st->codecpar;
    d->coded = QSize(par->width, par->height);
    int w = par->width;
    const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) w = int(std::lround(double(w) * sar.num / sar.den));
    d->rotation = ff::rotationOf(st);
    d->natural = (d->rotation == 90 || d->rotation == 270) ? QSize(par->height, w) : QSize(w, par->height);
    const AVRational r = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
    d->fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
    const double fd = ff::seconds(d->fmt->duration, AVRational{1, AV_TIME_BASE});
    const double sd = ff::seconds(st->duration, st->time_base);
    const double ss = ff::seconds(st->start_time, st->time_base);
    d->streamEnd = std::isfinite(sd) && sd > 0 ? sd + (std::isfinite(ss) ? ss - d->zero : 0) : 0;
    d->fileDuration = std::isfinite(fd) && fd > 0 ? fd : d->streamEnd;
    return std::unique_ptr<VideoReader>(new VideoReader(std::move(d)));
}

ReadStatus VideoReader::next() { return d->next(); }
ReadStatus VideoReader::seek(double t, bool exact) { return d->seek(t, exact); }
double VideoReader::time() const { return d->curTime; }
double VideoReader::frameDuration() const { return d->curDur; }
QImage VideoReader::image() const { return d->image(); }
bool VideoReader::drawInto(const QRectF& crop, QSize size, unsigned char* bgra, int stride) const
{
    return d->drawInto(crop, size, bgra, stride);
}
QSize VideoReader::naturalSize() const { return d->natural; }
QSize VideoReader::codedSize() const { return d->coded; }
int VideoReader::rotation() const { return d->rotation; }
double VideoReader::fps() const { return d->fps; }
double VideoReader::duration() const { return d->fileDuration; }
QString VideoReader::error() const { return d->lastError; }
int VideoReader::errorCount() const { return d->errors; }

QImage frameAt(const QString& path, double t, VideoFormat format)
{
    auto reader = VideoReader::open(path, format);
    if (!reader) return {};
    const ReadStatus s = reader->seek(t);
    if (s == ReadStatus::Error) throw Error(Error::Code::Media, reader->error());
    if (s == ReadStatus::End) return {};
    return reader->image();
}

} // namespace sk::media
