#include "media/Probe.h"
#include "media/Ffmpeg.h"
#include "util/Error.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace sk::media {

const StreamInfo* MediaInfo::firstAudio() const
{
    for (const auto& s : streams)
        if (s.type == StreamInfo::Type::Audio) return &s;
    return nullptr;
}

const StreamInfo* MediaInfo::firstVideo() const
{
    for (const auto& s : streams)
        if (s.type == StreamInfo::Type::Video) return &s;
    return nullptr;
}

MediaInfo probe(const QString& path)
{
    ff::FormatPtr fmt = ff::openInput(path);
    MediaInfo info;
    info.container = QString::fromUtf8(fmt->iformat->name);
    const double zero = ff::mediaOrigin(fmt.get());
    double longest = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        StreamInfo s;
        s.index = int(i);
        s.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        const double start = ff::seconds(st->start_time, st->time_base);
        s.start = std::isfinite(start) ? start - zero : 0;
        const double dur = ff::seconds(st->duration, st->time_base);
        s.duration = std::isfinite(dur) && dur > 0 ? dur : 0;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.type = StreamInfo::Type::Audio;
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            s.type = StreamInfo::Type::Video;
            s.codedSize = QSize(par->width, par->height);
            int w = par->width;
            const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
                w = int(std::lround(double(w) * sar.num / sar.den));
            s.rotation = ff::rotationOf(st);
            s.size = (s.rotation == 90 || s.rotation == 270) ? QSize(par->height, w) : QSize(w, par->height);
            AVRational r = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
            s.fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
        }
        longest = std::max(longest, s.start + s.duration);
        info.streams.push_back(s);
    }
    const double d = ff::seconds(fmt->duration, AVRational{1, AV_TIME_BASE});
    info.duration = std::isfinite(d) && d > 0 ? d : longest;
    return info;
}

namespace {
// Whether the stream decodes at least one frame from its first packets.
bool decodesAtStart(const QString& path, int index)
{
    if (index < 0) return true;
    ff::FormatPtr file;
    ff::CodecPtr dec;
    try {
        file = ff::openInput(path);
        dec = ff::openDecoder(file->streams[index], 1);
    } catch (const Error&) {
        return false;
    }
    AVFormatContext* fmt = file.get();
    ff::PacketPtr pkt = ff::newPacket();
    ff::FramePtr frame = ff::newFrame();
    // A keyframe may sit a few hundred packets in; a damaged stream decodes nothing in them.
    for (int n = 0; n < 600;) {
        const int r = av_read_frame(fmt, pkt.get());
        if (r < 0) break;
        if (pkt->stream_index == index) {
            ++n;
            if (avcodec_send_packet(dec.get(), pkt.get()) >= 0 && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                av_packet_unref(pkt.get());
                return true;
            }
        }
        av_packet_unref(pkt.get());
    }
    // Frames the decoder still holds.
    avcodec_send_packet(dec.get(), nullptr);
    return avcodec_receive_frame(dec.get(), frame.get()) >= 0;
}


// Whether an MPEG stream file stops inside its last packet: a camera or recorder that lost
// power mid-write. These files state no length of their own, so the cut shows only there.
// Transport streams are whole packets of 188 bytes (192 in .m2ts, with a time code before
// each, or 204 with check bytes); a program stream's last pack or PES packet must end within
// the file, and a whole one often ends with the program end code.
bool endsMidPacket(const QString& path, const char* container)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (std::strcmp(container, "mpegts") == 0) {
        const QByteArray head = f.read(1024);
        for (const int unit : {188, 192, 204}) {
            const int at = unit == 192 ? 4 : 0;   // .m2ts: a 4-byte time code, then the sync byte
            if (head.size() <= at + 2 * unit || head[at] != 0x47 || head[at + unit] != 0x47 || head[at + 2 * unit] != 0x47)
                continue;
            if (size % unit != 0) return true;
            // Whole packets, but the last is no packet: the data ends in lost bytes.
            char sync = 0;
            return !f.seek(size - unit + at) || !f.getChar(&sync) || sync != 0x47;
        }
        return false;
    }
    if (std::strcmp(container, "mpeg") != 0) return false;
    const qint64 from = std::max<qint64>(0, size - 256 * 1024);
    f.seek(from);
    const QByteArray tail = f.read(size - from);
    // The last system start code (00 00 01 BA and above; the codes of the pictures inside
    // stay below BA).
    for (qsizetype i = tail.size() - 4; i >= 0; --i) {
        if (tail[i] != 0 || tail[i + 1] != 0 || tail[i + 2] != 1 || uchar(tail[i + 3]) < 0xB9) continue;
        const uchar code = uchar(tail[i + 3]);
        const qsizetype left = tail.size() - i;
        if (code == 0xB9) return left != 4;                       // the program end code
        // The last pack header or packet must end where the file does: shorter, it was cut;
        // longer, what follows it is lost data.
        if (code == 0xBA) {                                       // pack header
            if (left < 14) return left != 12;                     // MPEG-1: 12 bytes
            if ((uchar(tail[i + 4]) & 0xC0) == 0x40)              // MPEG-2: 14 bytes and stuffing
                return left != 14 + (uchar(tail[i + 13]) & 7);
            return left != 12;
        }
        if (left < 6) return true;
        const int length = (uchar(tail[i + 4]) << 8) | uchar(tail[i + 5]);
        return left != 6 + length;
    }
    // No pack in the last quarter megabyte: the data ends in lost bytes.
    return true;
}

// The length a container's header promises beyond its duration: an AVI header counts the
// frames written, which the reader no longer trusts once the index at the end is lost.
double headerLength(const AVFormatContext* fmt, int video)
{
    if (video < 0 || std::strcmp(fmt->iformat->name, "avi") != 0) return 0;
    const AVStream* st = fmt->streams[video];
    const AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (st->nb_frames <= 0 || r.num <= 0 || r.den <= 0) return 0;
    return double(st->nb_frames) / av_q2d(r);
}
} // namespace

Readable checkReadable(const QString& path)
{
    Readable out;
    out.damaged = true;
    try {
        ff::FormatPtr fmt = ff::openInput(path);
        const double zero = ff::mediaOrigin(fmt.get());
        const double d = ff::seconds(fmt->duration, AVRational{1, AV_TIME_BASE});
        out.promised = std::isfinite(d) && d > 0 ? d : 0;
        int streams[2] = {ff::firstStream(fmt.get(), AVMEDIA_TYPE_VIDEO), ff::firstStream(fmt.get(), AVMEDIA_TYPE_AUDIO)};
        if (streams[0] >= 0 && (fmt->streams[streams[0]]->disposition & AV_DISPOSITION_ATTACHED_PIC)) streams[0] = -1;
        if (streams[0] < 0 && streams[1] < 0) return out;
        for (int k = 0; k < 2; ++k) {
            if (streams[k] < 0) continue;
            const double sd = ff::seconds(fmt->streams[streams[k]]->duration, fmt->streams[streams[k]]->time_base);
            if (!(out.promised > 0) && std::isfinite(sd) && sd > 0) out.promised = sd;
        }
        out.promised = std::max(out.promised, headerLength(fmt.get(), streams[0]));
        if (!decodesAtStart(path, streams[0]) || !decodesAtStart(path, streams[1])) return out;

        // The packets of the last seconds: where each stream really ends.
        const double from = std::max(0.0, out.promised - 3.0) + zero;
        if (av_seek_frame(fmt.get(), -1, int64_t(from * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt.get(), -1, INT64_MIN, AVSEEK_FLAG_BACKWARD);
        double ends[2] = {0, 0};
        ff::PacketPtr pkt = ff::newPacket();
        while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
            for (int k = 0; k < 2; ++k) {
                if (pkt->stream_index != streams[k] || streams[k] < 0) continue;
                const AVStream* st = fmt->streams[streams[k]];
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                const double end = ff::seconds(ts, st->time_base) + std::max(0.0, ff::seconds(pkt->duration, st->time_base));
                if (std::isfinite(end)) ends[k] = std::max(ends[k], end - zero);
            }
            av_packet_unref(pkt.get());
        }
        // The file reads as far as its longer stream: a sound that legitimately ends a little
        // before the picture (or the other way round) is not damage.
        out.readable = std::max(ends[0], ends[1]);
        // A second, or 2 % of a long file, of slack for the container's rounding.
        out.damaged = !(out.readable > 0) || out.promised - out.readable > std::max(1.0, 0.02 * out.promised) ||
                      endsMidPacket(path, fmt->iformat->name);
        if (!out.damaged) out.readable = std::max(out.readable, out.promised);
    } catch (const Error&) {
        out.damaged = true;
    }
    return out;
}

const QStringList& movieExtensions()
{
    static const QStringList list = {"mov", "mp4", "m4v", "mkv", "webm", "avi", "mpg", "mpeg", "mts", "m2ts", "ts"};
    return list;
}

bool isMovieName(const QString& name)
{
    return movieExtensions().contains(QFileInfo(name).suffix().toLower());
}

QString movieFilter()
{
    QStringList out;
    for (const QString& e : movieExtensions()) out << QStringLiteral("*.") + e;
    return out.join(u' ');
}

} // namespace sk::media
