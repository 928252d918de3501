#include "media/Ffmpeg.h"
#include "util/Error.h"
extern "C" {
#include <libavutil/display.h>
}
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <mutex>

namespace sk::media::ff {

namespace {

// Demuxers a recording, a picture or a sound file can need. The names are FFmpeg's
// (the mov demuxer also answers to mp4, m4a and 3gp; mpeg reads program streams, mpegts
// transport streams with or without the 4-byte time codes of .m2ts).
constexpr const char* kDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,wav,mp3,aac,flac,"
    "image2,png_pipe,jpeg_pipe,webp_pipe,gif,bmp_pipe,tiff_pipe";

} // namespace

void quietLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The readers report failures themselves; FFmpeg's own chatter on stderr only
        // confuses. SK_FFMPEG_LOG=1 brings it back for debugging.
        av_log_set_level(qEnvironmentVariableIsSet("SK_FFMPEG_LOG") ? AV_LOG_WARNING : AV_LOG_QUIET);
    });
}

PacketPtr newPacket() { return PacketPtr(av_packet_alloc()); }
FramePtr newFrame() { return FramePtr(av_frame_alloc()); }

QString errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

namespace {
// A transport or program stream whose head is lost carries its picture's parameters only with
// its next keyframe, which may lie further in than the look at its streams goes: the size is
// learnt from the first picture that decodes, and reading starts over at the first byte.
void learnPictureSizes(AVFormatContext* fmt)
{
    if (std::strcmp(fmt->iformat->name, "mpegts") != 0 && std::strcmp(fmt->iformat->name, "mpeg") != 0) return;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || (par->width > 0 && par->height > 0)) continue;
        CodecPtr dec;
        try {
            dec = openDecoder(st, 1);
        } catch (const Error&) {
            continue;
        }
        PacketPtr pkt = newPacket();
        FramePtr frame = newFrame();
        bool found = false;
        for (int n = 0, again = 0; n < 3000 && !found;) {
            const int r = av_read_frame(fmt, pkt.get());
            if (r == AVERROR(EAGAIN) && ++again < kMaxAgain) continue;
            if (r < 0) break;
            if (int(pkt->stream_index) == int(i)) {
                ++n;
                if (avcodec_send_packet(dec.get(), pkt.get()) >= 0 && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                    par->width = frame->width;
                    par->height = frame->height;
                    par->format = frame->format;
                    if (frame->sample_aspect_ratio.num > 0) par->sample_aspect_ratio = frame->sample_aspect_ratio;
                    found = true;
                }
            }
            av_packet_unref(pkt.get());
        }
        av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    }
}
} // namespace

FormatPtr openInput(const QString& path)
{
    quietLogs();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw Error::noSuchFile(QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                                    .arg(info.fileName()));

    // "file:" so that a name with a colon is never read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    const auto open = [&](int flags) {
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        av_dict_set(&opts, "format_whitelist", kDemuxers, 0);
        av_dict_set(&opts, "enable_drefs", "0", 0);       // mov: no external data references
        av_dict_set(&opts, "use_absolute_path", "0", 0);
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) throw Error(Error::Code::Media, QStringLiteral("Out of memory."));
        raw->protocol_whitelist = av_strdup("file");
        raw->format_whitelist = av_strdup(kDemuxers);
        raw->flags |= flags;
        const int rc = avformat_open_input(&raw, url.constData(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0)
            throw Error(Error::Code::Media, QStringLiteral("The file “%1” couldn’t be opened: %2.")
                                                .arg(info.fileName(), errorText(rc)));
        return FormatPtr(raw);
    };
    FormatPtr fmt = open(0);
    // An AVI is read in the order of its index, where it has one: each packet then takes its
    // time from the index. Read in the order of the bytes, the packets after lost data would be
    // counted on from the last one before it and play seconds early.
    if (std::strcmp(fmt->iformat->name, "avi") == 0) fmt = open(AVFMT_FLAG_SORT_DTS);
    int rc = 0;
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0)
        throw Error(Error::Code::Media, QStringLiteral("The file “%1” couldn’t be read: %2.")
                                            .arg(info.fileName(), errorText(rc)));
    learnPictureSizes(fmt.get());
    return fmt;
}

int firstStream(const AVFormatContext* fmt, AVMediaType type)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != type) continue;
        if (type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        return int(i);
    }
    return -1;
}

void discardOthers(AVFormatContext* fmt, int keep)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != keep) fmt->streams[i]->discard = AVDISCARD_ALL;
}

CodecPtr openDecoder(const AVStream* st, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        throw Error(Error::Code::Media, QStringLiteral("No decoder for “%1”.")
                                            .arg(QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id))));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw Error(Error::Code::Media, QStringLiteral("Out of memory."));
    int rc = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (rc < 0) throw Error(Error::Code::Media, errorText(rc));
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0)
        throw Error(Error::Code::Media, QStringLiteral("The decoder couldn’t be opened: %1.").arg(errorText(rc)));
    return ctx;
}

int rotationOf(const AVStream* st)
{
    const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!m) return 0;
    const double a = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
    if (!std::isfinite(a)) return 0;
    // av_display_rotation_get gives the counter-clockwise angle; we want clockwise.
    int cw = int(std::lround(-a)) % 360;
    if (cw < 0) cw += 360;
    return ((cw + 45) / 90 * 90) % 360;
}

double mediaOrigin(const AVFormatContext* fmt)
{
    if (std::strstr(fmt->iformat->name, "mov")) return 0;
    const double s = seconds(fmt->start_time, AVRational{1, AV_TIME_BASE});
    return std::isfinite(s) ? s : 0;
}

double seconds(int64_t ts, AVRational tb)
{
    if (ts == AV_NOPTS_VALUE) return std::nan("");
    return double(ts) * av_q2d(tb);
}

} // namespace sk::media::ff
