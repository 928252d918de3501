#include "media/VideoReader.h"
#include "media/Damage.h"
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
constexpr double kPictureHole = 1.0;   // seconds between pictures of a steady rate that mean lost ones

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

// Changes video-range Y, Cb, Cr from one colour matrix to another: Cb and Cr are mixed, and
// each luma sample takes the change its 2 × 2 block's chroma makes (14-bit fixed point).
struct Rematrix {
    int yu, yv, uu, uv, vu, vv;
};
Rematrix rematrixFrom(double kr, double kb)
{
    constexpr double kr2 = 0.2126, kb2 = 0.0722;
    // (Y, Pb, Pr) of one matrix → RGB → the other's.
    const auto map = [&](double y, double pb, double pr, double out[3]) {
        const double r = y + 2 * (1 - kr) * pr, b = y + 2 * (1 - kb) * pb, g = (y - kr * r - kb * b) / (1 - kr - kb);
        const double y2 = kr2 * r + (1 - kr2 - kb2) * g + kb2 * b;
        out[0] = y2;
        out[1] = (b - y2) / (2 * (1 - kb2));
        out[2] = (r - y2) / (2 * (1 - kr2));
    };
    double fromPb[3], fromPr[3];
    map(0, 1, 0, fromPb);
    map(0, 0, 1, fromPr);
    const auto q = [](double v) { return int(std::lround(v * 16384)); };
    // Luma steps are 219 to the chroma steps' 224.
    return {q(fromPb[0] * 219 / 224), q(fromPr[0] * 219 / 224), q(fromPb[1]), q(fromPr[1]), q(fromPb[2]), q(fromPr[2])};
}
const Rematrix& bt601To709()
{
    static const Rematrix m = rematrixFrom(0.299, 0.114);
    return m;
}
const Rematrix& bt2020To709()
{
    static const Rematrix m = rematrixFrom(0.2627, 0.0593);
    return m;
}
inline uint8_t clip8(int v) { return uint8_t(std::clamp(v, 0, 255)); }
void rematrix(const Rematrix& m, const uint8_t* const src[], const int srcStride[], uint8_t* const dst[],
              const int dstStride[], int w, int h)
{
    for (int cy = 0; cy < h / 2; ++cy) {
        const uint8_t* su = src[1] + std::ptrdiff_t(cy) * srcStride[1];
        const uint8_t* sv = src[2] + std::ptrdiff_t(cy) * srcStride[2];
        const uint8_t* sy0 = src[0] + std::ptrdiff_t(2 * cy) * srcStride[0];
        const uint8_t* sy1 = sy0 + srcStride[0];
        uint8_t* du = dst[1] + std::ptrdiff_t(cy) * dstStride[1];
        uint8_t* dv = dst[2] + std::ptrdiff_t(cy) * dstStride[2];
        uint8_t* dy0 = dst[0] + std::ptrdiff_t(2 * cy) * dstStride[0];
        uint8_t* dy1 = dy0 + dstStride[0];
        int x = 0;
#if defined(__SSE2__)
        // Eight chroma samples (sixteen luma samples of each row) at a time: the sums of products
        // in 32 bits, as in the loop below.
        const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), half = _mm_set1_epi32(8192);
        const __m128i ky = _mm_set_epi16(short(m.yv), short(m.yu), short(m.yv), short(m.yu), short(m.yv), short(m.yu), short(m.yv), short(m.yu));
        const __m128i ku = _mm_set_epi16(short(m.uv), short(m.uu), short(m.uv), short(m.uu), short(m.uv), short(m.uu), short(m.uv), short(m.uu));
        const __m128i kv = _mm_set_epi16(short(m.vv), short(m.vu), short(m.vv), short(m.vu), short(m.vv), short(m.vu), short(m.vv), short(m.vu));
        const auto mix = [&](__m128i lo, __m128i hi, __m128i k) {
            const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k), half), 14);
            const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k), half), 14);
            return _mm_packs_epi32(a, b);
        };
        const auto lift = [&](const uint8_t* src, uint8_t* dst, __m128i dlo, __m128i dhi) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i a = _mm_add_epi16(_mm_unpacklo_epi8(l, zero), dlo);
            const __m128i b = _mm_add_epi16(_mm_unpackhi_epi8(l, zero), dhi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
        };
        for (; x + 8 <= w / 2; x += 8) {
            const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su + x)), zero), c128);
            const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv + x)), zero), c128);
            const __m128i lo = _mm_unpacklo_epi16(u, v), hi = _mm_unpackhi_epi16(u, v);
            const __m128i dy = mix(lo, hi, ky);
            const __m128i nu = _mm_add_epi16(mix(lo, hi, ku), c128), nv = _mm_add_epi16(mix(lo, hi, kv), c128);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(du + x), _mm_packus_epi16(nu, nu));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dv + x), _mm_packus_epi16(nv, nv));
            const __m128i dlo = _mm_unpacklo_epi16(dy, dy), dhi = _mm_unpackhi_epi16(dy, dy);
            lift(sy0 + 2 * x, dy0 + 2 * x, dlo, dhi);
            lift(sy1 + 2 * x, dy1 + 2 * x, dlo, dhi);
        }
#endif
        for (; x < w / 2; ++x) {
            const int u = su[x] - 128, v = sv[x] - 128;
            const int dy = (m.yu * u + m.yv * v + 8192) >> 14;
            du[x] = clip8(128 + ((m.uu * u + m.uv * v + 8192) >> 14));
            dv[x] = clip8(128 + ((m.vu * u + m.vv * v + 8192) >> 14));
            dy0[2 * x] = clip8(sy0[2 * x] + dy);
            dy0[2 * x + 1] = clip8(sy0[2 * x + 1] + dy);
            dy1[2 * x] = clip8(sy1[2 * x] + dy);
            dy1[2 * x + 1] = clip8(sy1[2 * x + 1] + dy);
        }
    }
}

} // namespace

struct VideoReader::Impl {
    QString name;
    QString path;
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
    double lastDecodeTime = std::numeric_limits<double>::quiet_NaN();   // of the last packet, since a seek
    bool steady = false;            // pictures come at a steady rate
    bool demuxDone = false;
    bool finished = false;
    mutable ff::FramePtr half;      // the current picture at half size (the halving path)
    QString pendingError, lastError;
    int errors = 0;
    int stuck = 0;                  // decoder failures in a row

    // Records what could not be read at media time `at` (NaN: unknown) up to `until`; the
    // damage journal keeps it for whoever shows it to the user.
    void fail(const QString& what, double at = std::nan(""), double until = -1, bool decoding = false)
    {
        ++errors;
        lastError = what;
        if (pendingError.isEmpty()) pendingError = what;
        // Pictures decoded after a seek before its first keyframe lack what they refer to: that
        // is the seek's doing, not damage.
        if (!decoding || keySeen) damage::note(path, damage::Stream::Picture, at, what, until);
    }
    bool keySeen = true;            // a keyframe went to the decoder since the last seek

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
                retime(f);
                const double t = frameTime(f);
                if ((f->flags & AV_FRAME_FLAG_CORRUPT) || f->decode_error_flags)
                    fail(QStringLiteral("The picture of “%1” is damaged at %2 s.").arg(name).arg(t, 0, 'f', 2), t, -1, true);
                if (!std::isfinite(t)) {
                    // Without a time the frame cannot be placed: count it as damage, unless it
                    // comes right after a seek into the middle, before any frame had a time of
                    // its own (a program stream's demuxer has none to give it yet).
                    if (!(midRun && !runKnown)) fail(QStringLiteral("A picture of “%1” has no time.").arg(name));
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
                             .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(streamEnd, 0, 'f', 2), lastPacketEnd, streamEnd);
                continue;
            }
            if (rc != AVERROR(EAGAIN)) {
                fail(QStringLiteral("The picture of “%1” couldn’t be decoded: %2.").arg(name, ff::errorText(rc)), lastPacketEnd, -1, true);
                // A decoder that keeps failing without taking input would never get anywhere.
                if (demuxDone || ++stuck > 100) finished = true;
                continue;
            }
            stuck = 0;
            if (demuxDone) {
                finished = true;
                continue;
            }
            rc = readPacket();
            if (rc < 0) {
                if (rc != AVERROR_EOF && !avio_feof(fmt->pb))
                    fail(QStringLiteral("“%1” couldn’t be read at %2 s: %3.")
                             .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(ff::errorText(rc)), lastPacketEnd);
                demuxDone = true;
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            const double pt = ff::seconds(pkt->pts, tb) - zero;
            if (std::isfinite(pt))
                lastPacketEnd = std::max(lastPacketEnd, pt + std::max(0.0, ff::seconds(pkt->duration, tb)));
            // Pictures of a steady rate follow each other without holes: a packet that jumps
            // ahead of the one before means the pictures between were lost (the demuxer went
            // over damage).
            const double dt = ff::seconds(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb) - zero;
            if (steady && std::isfinite(dt) && std::isfinite(lastDecodeTime) && dt > lastDecodeTime + std::max(kPictureHole, 4 / fps))
                fail(QStringLiteral("The picture of “%1” is missing from %2 s to %3 s.")
                         .arg(name).arg(lastDecodeTime + 1 / fps, 0, 'f', 2).arg(dt, 0, 'f', 2), lastDecodeTime + 1 / fps, dt);
            if (std::isfinite(dt) && !(dt < lastDecodeTime)) lastDecodeTime = dt;
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                fail(QStringLiteral("The picture of “%1” is damaged at %2 s.").arg(name).arg(pt, 0, 'f', 2), pt);
            // On the way to an exact seek's frame, pictures no other picture refers to are not
            // decoded at all: nothing needs them. Those near the target always are.
            // Not where frames leave their times out: a skipped one could be the one that gives
            // the frames after it their times.
            const AVDiscard skip = std::isfinite(pt) && pt < skipBefore && !timesMissing ? AVDISCARD_NONREF : baseSkip;
            if (dec->skip_frame != skip) dec->skip_frame = skip;
            if (pkt->flags & AV_PKT_FLAG_KEY) keySeen = true;
            if (skip != AVDISCARD_DEFAULT) runKnown = false;
            rc = avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(QStringLiteral("The picture of “%1” couldn’t be decoded at %2 s: %3.")
                         .arg(name).arg(pt, 0, 'f', 2).arg(ff::errorText(rc)), pt, -1, true);
        }
    }

    // A program stream gives times only to some packets; the demuxer works out the others,
    // and after a seek gets them wrong (a tenth of a second early) until a packet with a time of
    // its own comes. Frames from then on are placed right; those before are marked as guesses.
    static inline char guessMark = 0;
    void retime(AVFrame* f)
    {
        const bool own = f->pts != AV_NOPTS_VALUE && f->pkt_pos >= 0;
        if (own) ownTimes = runKnown = true;
        else timesMissing = true;
        f->opaque = runKnown ? nullptr : &guessMark;
        // Frames come in the order they are shown: in a placed run, one without a time of its
        // own that would go back in time (worked out wrong, here too) follows the one before.
        const double t = frameTime(f), dur = frameDur(f);
        if (!own && runKnown && std::isfinite(runEnd) && std::isfinite(t) && t < runEnd - dur / 2)
            f->best_effort_timestamp = std::llround((runEnd + zero) / av_q2d(tb));
        runEnd = frameTime(f) + dur;
    }
    // Whether the times of frames marked as guesses may be wrong.
    bool guessesWrong() const { return timesMissing && (ownTimes || programStream); }
    static bool guessed(const AVFrame* f) { return f->opaque == &guessMark; }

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

    // The next packet of the stream into `pkt`, the held one first: 0 or FFmpeg's error code.
    int readPacket()
    {
        if (hasHeld) {
            av_packet_move_ref(pkt.get(), held.get());
            hasHeld = false;
            return 0;
        }
        for (int again = 0;;) {
            const int rc = av_read_frame(fmt.get(), pkt.get());
            // A transport stream's demuxer asks again while it looks for its packets' starts
            // past lost data; the data after it still reads.
            if (rc == AVERROR(EAGAIN) && ++again < ff::kMaxAgain) continue;
            if (rc < 0) return rc;
            again = 0;
            if (pkt->stream_index == stream) break;
            av_packet_unref(pkt.get());
        }
        if (pkt->flags & AV_PKT_FLAG_KEY) {
            const double k = packetTime(pkt.get());
            if (std::isfinite(k) && std::isfinite(lastKey) && k > lastKey) keyGap = std::max(keyGap, std::min(k - lastKey, 60.0));
            if (std::isfinite(k)) lastKey = k;
        }
        return 0;
    }

    // A packet's presentation time, or its decoding time when that is all it says (MPEG-2 in
    // program streams leaves most presentation times out); NaN when it has neither.
    double packetTime(const AVPacket* p) const
    {
        return ff::seconds(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, tb) - zero;
    }

    // Forgets everything read before a seek.
    void reset()
    {
        avcodec_flush_buffers(dec.get());
        keySeen = false;
        hasCur = hasAhead = false;
        demuxDone = finished = false;
        pendingError.clear();
        lastPacketEnd = 0;
        lastDecodeTime = std::numeric_limits<double>::quiet_NaN();
        hasHeld = false;
        av_packet_unref(held.get());
        lastKey = std::numeric_limits<double>::quiet_NaN();
        runKnown = false;
        runEnd = std::numeric_limits<double>::quiet_NaN();
    }

    // Goes to the stream's first packet. Program and transport streams go to their first byte: a
    // search of their timestamps could land after their first key frame.
    void toStart()
    {
        const AVStream* st = fmt->streams[stream];
        int rc = -1;
        if (!std::strcmp(fmt->iformat->name, "mpegts") || !std::strcmp(fmt->iformat->name, "mpeg"))
            rc = av_seek_frame(fmt.get(), -1, 0, AVSEEK_FLAG_BYTE);
        if (rc < 0) rc = av_seek_frame(fmt.get(), stream, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) av_seek_frame(fmt.get(), stream, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        reset();
        midRun = false;
    }

    // Places the demuxer so that decoding begins at a key frame shown at or before t: asks for
    // the place `back` seconds before t, reads on to the first key frame after it (dropping the
    // packets before, which cannot be decoded) and holds that for the decoder. Containers with
    // an index of key frames (MP4, Matroska, AVI) land on one at once. MPEG program and
    // transport streams have none: a search of their timestamps lands anywhere in a group of
    // pictures, so the first key frame after the place may lie after t, or nowhere (past the
    // last one); then it asks again further back (`back` grows). False when it went to the
    // stream's start, from where every frame follows.
    bool position(double t, double& back)
    {
        for (;;) {
            const double from = t - back;
            if (from <= startTime + kEps) {
                toStart();
                return false;
            }
            const int64_t ts = int64_t(std::floor((from + zero) / av_q2d(tb)));
            if (av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                toStart();
                return false;
            }
            reset();
            double key = std::numeric_limits<double>::quiet_NaN(), keyDecode = key;
            for (;;) {
                if (readPacket() < 0) break;
                AVPacket* p = pkt.get();
                if (p->flags & AV_PKT_FLAG_KEY) {
                    key = packetTime(p);
                    keyDecode = ff::seconds(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, tb) - zero;
                    av_packet_move_ref(held.get(), p);
                    hasHeld = true;
                    break;
                }
                // A packet decoded after t: every key frame from here on is shown after t too.
                const double d = p->dts != AV_NOPTS_VALUE ? ff::seconds(p->dts, tb) - zero : packetTime(p) - 1.0;
                av_packet_unref(p);
                if (d > t + kEps) break;
            }
            if (hasHeld && !(key > t + kEps)) return midRun = true;
            // The place asked for lies after t, or no key frame follows it in time.
            if (hasHeld && keyDecode > from + kEps) landsLate = true;
            if (!hasHeld) landsLate = true;
            back = std::max({2 * back, 0.25, std::isfinite(key) ? key - from + 0.05 : 0.0});
        }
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
        bool forward = exact && hasCur && t >= curTime - kEps && t < curTime + 2.0;
        // Never past the stream's end: no key frame follows a place there.
        const double at = streamEnd > 0 ? std::min(t, streamEnd) : t;
        double back = landsLate ? std::max(keyGap, 0.5) + 0.05 : 0;
        for (;;) {
            bool mid = false;
            const ReadStatus s = seekFrom(t, at, back, exact, forward, mid);
            // The frame shown at t must have its true time, not a guess: start further back.
            if (!exact || s != ReadStatus::Ok || !(mid || forward) || !guessed(cur.get()) || !guessesWrong()) return s;
            landsLate = true;
            back = std::max(2 * back, 0.25);
            forward = false;
        }
    }

    // One try of seek(): from `back` seconds before `at` unless decoding forward. `mid`: it
    // began at a key frame in the middle of the stream.
    ReadStatus seekFrom(double t, double at, double& back, bool exact, bool forward, bool& mid)
    {
        bool fresh = false;   // the current frame is the first one after the seek
        if (!forward) {
            ReadStatus first;
            for (;;) {
                mid = position(at, back);
                while ((first = next()) == ReadStatus::Error) {}
                // Shown after t, the key frame's own time was not in its packet, or the pictures
                // after it that are shown before it could not be decoded (an open group of
                // pictures): further back. Nothing at all decoded: the same.
                if (!mid || (first == ReadStatus::Ok && curTime <= at + kEps)) break;
                landsLate = true;
                back = std::max({2 * back, 0.25, first == ReadStatus::Ok ? curTime - (at - back) + 0.05 : 0.0});
            }
            prevValid = false;
            if (!exact || first != ReadStatus::Ok) return first;
            fresh = true;
        }
        prevValid = false;
        if (forward) {
            if (t < curTime + curDur - kEps) return ReadStatus::Ok;
            av_frame_unref(prev.get());
            av_frame_ref(prev.get(), cur.get());
            prevValid = true;
        }
        for (;;) {
            const ReadStatus s = fresh ? ReadStatus::Ok : next();
            fresh = false;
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
    // Seeking (see position()).
    ff::PacketPtr held = ff::newPacket();   // the key frame a seek found, fed to the decoder first
    bool hasHeld = false;
    double keyGap = 0;                      // the longest stretch between key frames read in one go
    double lastKey = std::numeric_limits<double>::quiet_NaN();   // since the last seek
    bool landsLate = false;                 // a seek once landed after its place: start further back
    double startTime = 0;                   // the stream's first time
    // Frame times (see retime()).
    bool ownTimes = false;                  // some frames have times of their own
    bool timesMissing = false;              // some have not
    bool runKnown = false;                  // since the last seek, a frame had a time of its own
    bool programStream = false;
    bool midRun = false;                    // reading began at a key frame in the middle
    double runEnd = std::numeric_limits<double>::quiet_NaN();   // the last frame's end since the last seek
    ff::FramePtr prev = ff::newFrame();
    bool prevValid = false;
    // Packets before this media time are decoded only when other pictures refer to them.
    double skipBefore = -std::numeric_limits<double>::infinity();
    AVDiscard baseSkip = AVDISCARD_DEFAULT;

    mutable ff::SwsPtr cropSws;
    mutable std::array<int, 7> cropKey{};
    mutable std::vector<uint8_t> cropRows;

    // The crop of the current frame in stored pixels, its edges on whole chroma samples: the
    // planes' first pixels and its size. False when the frame cannot be cropped in place. A crop
    // a pixel or two larger than `fit` (its edges moved to whole chroma samples) is cut to `fit`
    // around its middle: drawn at that size it is copied, not scaled by 950/952, which would only
    // blur the picture.
    struct Cut {
        const uint8_t* src[4] = {};
        int stride[4] = {};
        int w = 0, h = 0;
        int cs = SWS_CS_ITU601;   // the stored colour matrix
        int full = 0;             // stored at full range
    };
    bool cut(const QRectF& crop, Cut& c, QSize fit = {}) const
    {
        if (!hasCur || rotation != 0 || natural.isEmpty()) return false;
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
        int x0 = std::min(edge(crop.left() * fx, ax, f->width), (f->width - 1) / ax * ax);
        int y0 = std::min(edge(crop.top() * fy, ay, f->height), (f->height - 1) / ay * ay);
        int x1 = std::max(edge(crop.right() * fx, ax, f->width), std::min(x0 + ax, f->width));
        int y1 = std::max(edge(crop.bottom() * fy, ay, f->height), std::min(y0 + ay, f->height));
        constexpr int kSlack = 4;
        const auto near = [](int a0, int a1, int to, int align) {
            return to > 0 && to % align == 0 && a1 - a0 >= to && a1 - a0 - to <= kSlack;
        };
        if (near(x0, x1, fit.width(), ax) && near(y0, y1, fit.height(), ay)) {
            x0 += (x1 - x0 - fit.width()) / 2 / ax * ax;
            x1 = x0 + fit.width();
            y0 += (y1 - y0 - fit.height()) / 2 / ay * ay;
            y1 = y0 + fit.height();
        }
        const uint8_t** src = c.src;
        int* srcStride = c.stride;
        for (int p = 0; p < 4 && f->data[p]; ++p) {
            int ci = -1;
            for (int k = 0; k < desc->nb_components && ci < 0; ++k)
                if (desc->comp[k].plane == p) ci = k;
            if (ci < 0) return false;
            const bool chroma = (ci == 1 || ci == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
            const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
            src[p] = f->data[p] + std::ptrdiff_t(y0 >> sy) * f->linesize[p] + std::ptrdiff_t(x0 >> sx) * desc->comp[ci].step;
            srcStride[p] = f->linesize[p];
        }
        c.cs = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
            : f->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU601;
        c.full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P
            || f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
        c.w = x1 - x0;
        c.h = y1 - y0;
        return true;
    }

    bool drawInto(const QRectF& crop, QSize size, uint8_t* dst, int dstStride) const
    {
        if (size.isEmpty() || !dst) return false;
        Cut c;
        if (!cut(crop, c, size)) return false;
        const AVFrame* f = cur.get();
        const int cs = c.cs, srcFull = c.full, x0 = 0, y0 = 0, x1 = c.w, y1 = c.h;
        const uint8_t* const* src = c.src;
        const int* srcStride = c.stride;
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

    mutable ff::SwsPtr yuvSws;
    mutable std::array<int, 7> yuvKey{};
    mutable std::vector<uint8_t> yuvRows;

    bool drawInto(const QRectF& crop, YuvFrame& frame, QRect to) const
    {
        if (frame.isNull()) return false;
        to = QRect(QPoint(to.left() & ~1, to.top() & ~1), QPoint(((to.right() + 2) & ~1) - 1, ((to.bottom() + 2) & ~1) - 1));
        if (to.isEmpty() || !QRect(QPoint(0, 0), frame.size()).contains(to)) return false;
        const int w = to.width(), h = to.height();
        Cut c;
        if (!cut(crop, c, QSize(w, h))) return false;
        const AVFrame* f = cur.get();
        uint8_t* dst[3] = {frame.data(0) + std::ptrdiff_t(to.top()) * frame.stride(0) + to.left(),
                           frame.data(1) + std::ptrdiff_t(to.top() / 2) * frame.stride(1) + to.left() / 2,
                           frame.data(2) + std::ptrdiff_t(to.top() / 2) * frame.stride(2) + to.left() / 2};
        const int dstStride[3] = {frame.stride(0), frame.stride(1), frame.stride(2)};
        // Video-range 4:2:0 pictures at the rectangle's size into it, in the colour matrix `cs`:
        // copied, the matrix changed to BT.709 on the way.
        const auto place = [&](const uint8_t* const src[], const int stride[], int cs) {
            if (cs != SWS_CS_ITU709) {
                rematrix(cs == SWS_CS_BT2020 ? bt2020To709() : bt601To709(), src, stride, dst, dstStride, w, h);
                return;
            }
            for (int p = 0; p < 3; ++p) {
                const int n = p ? w / 2 : w, count = p ? h / 2 : h;
                for (int y = 0; y < count; ++y)
                    std::memcpy(dst[p] + std::ptrdiff_t(y) * dstStride[p], src[p] + std::ptrdiff_t(y) * stride[p], size_t(n));
            }
        };
        if (f->format == AV_PIX_FMT_YUV420P && !c.full && c.w == w && c.h == h) {
            place(c.src, c.stride, c.cs);
            return true;
        }
        const std::array<int, 7> key{c.w, c.h, f->format, w, h, c.cs, c.full};
        if (!yuvSws || key != yuvKey) {
            yuvSws.reset(sws_getCachedContext(yuvSws.release(), c.w, c.h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_YUV420P,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!yuvSws) return false;
            // The range becomes video range here; the matrix is changed below.
            sws_setColorspaceDetails(yuvSws.get(), sws_getCoefficients(c.cs), c.full, sws_getCoefficients(c.cs), 0, 0,
                                     1 << 16, 1 << 16);
            yuvKey = key;
        }
        // The scaler writes whole blocks, past the end of a row: it writes into rows of its own
        // with room to spare, which are then copied into the frame's rectangle.
        const int s0 = (w + 64 + 63) & ~63, s1 = (w / 2 + 64 + 63) & ~63;
        yuvRows.resize(size_t(s0) * size_t(h) + 2 * size_t(s1) * size_t(h / 2) + 128);
        uint8_t* base = yuvRows.data() + (64 - reinterpret_cast<std::uintptr_t>(yuvRows.data()) % 64) % 64;
        uint8_t* rows[4] = {base, base + size_t(s0) * size_t(h), base + size_t(s0) * size_t(h) + size_t(s1) * size_t(h / 2), nullptr};
        int strides[4] = {s0, s1, s1, 0};
        sws_scale(yuvSws.get(), c.src, c.stride, 0, c.h, rows, strides);
        place(rows, strides, c.cs);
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
    d->path = path;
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
    d->steady = d->fps > 0 && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0
        && std::abs(av_q2d(st->r_frame_rate) - d->fps) < 0.01 * d->fps;
    const double fd = ff::seconds(d->fmt->duration, AVRational{1, AV_TIME_BASE});
    const double sd = ff::seconds(st->duration, st->time_base);
    const double ss = ff::seconds(st->start_time, st->time_base);
    d->streamEnd = std::isfinite(sd) && sd > 0 ? sd + (std::isfinite(ss) ? ss - d->zero : 0) : 0;
    d->fileDuration = std::isfinite(fd) && fd > 0 ? fd : d->streamEnd;
    d->startTime = std::isfinite(ss) ? ss - d->zero : 0;
    d->programStream = !std::strcmp(d->fmt->iformat->name, "mpeg");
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
bool VideoReader::drawInto(const QRectF& crop, YuvFrame& frame, QRect to) const
{
    return d->drawInto(crop, frame, to);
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
