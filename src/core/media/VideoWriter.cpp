/*
 * Turns timed pictures into a movie file through FFmpeg. open() sets up the encoder, the muxer,
 * the output file and the colour converter; the write calls bring each picture into the encoder's
 * 4:2:0 form, and Impl::send() and drain() stamp it, encode it and hand the packets to the muxer.
 * finish() flushes the encoder, completes the file and renames it over the target, while abort()
 * removes it. The done flag ties these together: once it is set, later writes throw and the
 * clean-up leaves the files alone. Nothing here locks, so calls on one writer must come one at a
 * time.
 */
#include "media/VideoWriter.h"
#include "media/Ffmpeg.h"
#include "util/Error.h"
#include "util/Paths.h"
extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <filesystem>

namespace sk::media {

namespace {
// Puts FFmpeg's text for the code after the given words and adds the full stop, so `what` must
// come without one; writeError() takes a finished sentence.
Error mediaError(const QString& what, int code)
{
    return Error(Error::Code::Media, QStringLiteral("%1: %2.").arg(what, ff::errorText(code)));
}
Error writeError(const QString& what)
{
    return Error(Error::Code::WriteFailed, what);
}
} // namespace

// The tag goes before the last suffix: with the tag "part", "a.tar.gz" becomes "a.tar.part.gz",
// and "name" becomes "name.part". One character more than the suffix is chopped, to take its dot
// too.
QString tempBeside(const QString& target, const QString& tag)
{
    const QFileInfo fi(target);
    const QString suffix = fi.suffix();
    const QString base = suffix.isEmpty() ? fi.fileName() : fi.fileName().chopped(suffix.size() + 1);
    const QString name = suffix.isEmpty() ? base + QLatin1Char('.') + tag
                                          : base + QLatin1Char('.') + tag + QLatin1Char('.') + suffix;
    return fi.dir().filePath(name);
}

struct VideoWriter::Impl {
    Options opt;
    QString temp;
    AVFormatContext* fmt = nullptr;
    ff::CodecPtr enc;
    ff::SwsPtr sws;
    ff::SwsPtr scaler;   // other sizes of YuvFrame
    // The writer's own picture buffer, allocated once in open() and filled again for each picture
    // that needs converting or scaling.
    ff::FramePtr frame = ff::newFrame();
    // An empty shell that refers to a picture for the length of one write, so that the time and
    // picture type are set here and not on the caller's frame.
    ff::FramePtr held = ff::newFrame();
    ff::PacketPtr pkt = ff::newPacket();
    AVStream* st = nullptr;
    // The clock of the encoder, also asked of the stream: at 90000 ticks a second a frame of 1/30
    // s lasts exactly 3000 ticks.
    AVRational tb{1, 90000};
    int64_t lastPts = AV_NOPTS_VALUE;
    int frames = 0;
    bool headerWritten = false;
    bool done = false;   // finished or aborted

    // Also covers an open() that throws midway, when there is no VideoWriter yet to call abort().
    // The file is closed before it is removed.
    ~Impl()
    {
        close();
        if (!done && !temp.isEmpty()) QFile::remove(temp);
    }

    // Closes the output before freeing the context that points to it. Clearing fmt makes a second
    // call do nothing, which finish(), abort() and the destructor rely on. A failure to close is
    // not reported here; finish() closes the output itself to see it.
    void close()
    {
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
            fmt = nullptr;
        }
    }

    // Encodes a picture shown from t, its time moved just after the previous one when it is not
    // later.
    void send(AVFrame* f, double t)
    {
        // Seconds to ticks: 1.5 s gives 135000. Negative times count as 0, and so do NaN and
        // infinity, which llround could not convert.
        int64_t pts = std::isfinite(t) ? llround(std::max(0.0, t) * tb.den / tb.num) : 0;
        // The encoder and muxer need growing times. A second picture at 135000 gets 135001, and a
        // further one at the same time 135002.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) pts = lastPts + 1;
        lastPts = pts;
        f->pts = pts;
        drain(f);
        ++frames;
    }

    // Sends a frame (or the end, null) to the encoder and writes every packet it gives back.
    void drain(AVFrame* f)
    {
        // The loop below has emptied the encoder after the previous picture, so it has room for
        // this one and a negative result here is a real failure.
        int rc = avcodec_send_frame(enc.get(), f);
        if (rc < 0) throw mediaError(QStringLiteral("The video encoder refused a picture"), rc);
        for (;;) {
            rc = avcodec_receive_packet(enc.get(), pkt.get());
            // EAGAIN means the encoder wants more pictures before it gives another packet; EOF
            // comes after the null frame, when the last packet is out. One picture may thus yield
            // no packet or several.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw mediaError(QStringLiteral("The video encoder failed"), rc);
            // The muxer may have changed the stream's time base while writing the header, so
            // packet times are converted from the encoder's clock and not assumed equal.
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            rc = av_interleaved_write_frame(fmt, pkt.get());
            av_packet_unref(pkt.get());
            if (rc < 0) throw mediaError(QStringLiteral("The movie couldn’t be written"), rc);
        }
    }
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

VideoWriter::~VideoWriter()
{
    if (d && !d->done) abort();
}

// The order matters: encoder options are set before avcodec_open2(), the stream copies its
// parameters from the opened encoder, and the tag and display matrix are in place before the
// header is written.
std::unique_ptr<VideoWriter> VideoWriter::open(const Options& options)
{
    ff::quietLogs();
    auto d = std::make_unique<Impl>();
    d->opt = options;
    const QSize size = options.size;
    // Checked before a temporary file is made, so a refused size leaves nothing on disk.
    if (size.width() < 2 || size.height() < 2 || size.width() > 16384 || size.height() > 16384)
        throw writeError(QStringLiteral("A movie can’t be %1 × %2 pixels.").arg(size.width()).arg(size.height()));
    // Without a temporary file of the caller's, a new one with a unique name is made beside the
    // movie (exclusively, so no file of the user's is ever replaced, and with a new file's
    // permissions); the caller's own is replaced.
    const bool ownTemp = options.tempPath.isEmpty();
    if (ownTemp) {
        const QString suffix = QFileInfo(options.path).suffix();
        d->temp = createTempBeside(options.path, suffix.isEmpty() ? QStringLiteral(".part") : ".part." + suffix);
    } else {
        d->temp = options.tempPath;
        if (QFileInfo(d->temp).absoluteFilePath() == QFileInfo(options.path).absoluteFilePath())
            throw writeError(QStringLiteral("The temporary file can’t be the movie itself."));
        QFile::remove(d->temp);
    }

    const bool hevc = options.codec == Codec::HEVC;
    // Asked for by name, not by codec id, because the preset and the x264-params or x265-params
    // entry below are options of these two encoders.
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec) throw Error::unsupported(QStringLiteral("No %1 encoder is installed.").arg(hevc ? "HEVC" : "H.264"));

    const char* muxer = options.container == Container::MOV ? "mov" : "mp4";
    const QByteArray tempName = QFile::encodeName(d->temp);
    int rc = avformat_alloc_output_context2(&d->fmt, nullptr, muxer, tempName.constData());
    if (rc < 0 || !d->fmt) throw mediaError(QStringLiteral("The movie couldn’t be started"), rc);

    d->enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = d->enc.get();
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = d->tb;
    // A rate that is zero, negative or not finite becomes 30, and 1000 is the ceiling. This is the
    // nominal rate; the pictures' own times decide when they show.
    const double fps = std::isfinite(options.fps) && options.fps > 0 ? std::min(options.fps, 1000.0) : 30;
    c->framerate = av_d2q(fps, 100000);
    c->sample_aspect_ratio = {1, 1};
    // These labels tell players how to read the samples and convert nothing. They must agree with
    // the converter set up at the end of open(), or colours shift on playback.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->thread_count = std::max(0, options.threads);
    // Peaks may reach one and a half times the average, with a buffer of two seconds at the
    // average rate: 8,000,000 gives a peak of 12,000,000 and a buffer of 16,000,000 bits. The
    // buffer size is an int, hence the cap.
    if (options.bitRate > 0) {
        c->bit_rate = options.bitRate;
        c->rc_max_rate = options.bitRate * 3 / 2;
        c->rc_buffer_size = static_cast<int>(std::min<long long>(options.bitRate * 2, INT32_MAX));
    }
    // MOV and MP4 keep the codec's parameter sets in the track header, not in the packets. The
    // encoder must know this before it opens, as it then produces them as extradata.
    if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* eopts = nullptr;
    av_dict_set(&eopts, "preset", options.preset.toUtf8().constData(), 0);
    // Only errors in the log.
    av_dict_set(&eopts, hevc ? "x265-params" : "x264-params", hevc ? "log-level=error" : "log=0", 0);
    rc = avcodec_open2(c, codec, &eopts);
    av_dict_free(&eopts);
    if (rc < 0) throw mediaError(QStringLiteral("The video encoder couldn’t start"), rc);

    d->st = avformat_new_stream(d->fmt, nullptr);
    if (!d->st) throw writeError(QStringLiteral("The movie couldn’t be started."));
    d->st->time_base = d->tb;
    d->st->avg_frame_rate = c->framerate;
    rc = avcodec_parameters_from_context(d->st->codecpar, c);
    if (rc < 0) throw mediaError(QStringLiteral("The movie couldn’t be started"), rc);
    // Apple's players expect HEVC under this tag, which says that the parameter sets are in the
    // track header.
    if (hevc) d->st->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    // Brings any angle into 0 to 359: -90 becomes 270, and 360 becomes 0, which needs no matrix.
    const int rot = ((options.rotation % 360) + 360) % 360;
    if (rot != 0) {
        auto* m = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(d->st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
        if (!m) throw writeError(QStringLiteral("The movie couldn’t be started."));
        av_display_rotation_set(m, rot);   // read back by media::probe as `rot` clockwise
    }

    if (!ownTemp) QDir().mkpath(QFileInfo(d->temp).absolutePath());
    rc = avio_open(&d->fmt->pb, tempName.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) throw mediaError(QStringLiteral("“%1” couldn’t be written").arg(d->temp), rc);
    AVDictionary* mopts = nullptr;
    // The index is complete only at the end; moving it to the front lets a player start before it
    // has the whole file. The move happens inside av_write_trailer().
    av_dict_set(&mopts, "movflags", "+faststart", 0);
    rc = avformat_write_header(d->fmt, &mopts);
    av_dict_free(&mopts);
    if (rc < 0) {
        d->close();
        QFile::remove(d->temp);
        throw mediaError(QStringLiteral("The movie couldn’t be started"), rc);
    }
    d->headerWritten = true;

    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = size.width();
    d->frame->height = size.height();
    rc = av_frame_get_buffer(d->frame.get(), 0);
    if (rc < 0) throw mediaError(QStringLiteral("The video encoder couldn’t start"), rc);
    // Chroma read at full width and then filtered down: the converter's fast path, about half
    // the time of its default for a 1080p picture.
    d->sws.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
    if (!d->sws) throw writeError(QStringLiteral("The picture converter couldn’t start."));
    // Full-range RGB in, video-range BT.709 out.
    const int* coef = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(d->sws.get(), coef, 1, coef, 0, 0, 1 << 16, 1 << 16);
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(d)));
}

void VideoWriter::write(const QImage& picture, double t)
{
    // Must come before the pixels are handed on: writeBGRA() gets a bare pointer and reads as many
    // rows as the movie is high.
    if (picture.size() != d->opt.size)
        throw writeError(QStringLiteral("A picture of %1 × %2 can’t go into a %3 × %4 movie.")
                             .arg(picture.width()).arg(picture.height()).arg(d->opt.size.width()).arg(d->opt.size.height()));
    // Both formats have the layout the converter reads, so their rows go in without a copy. Alpha
    // is not used, as the movie has none.
    if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32) {
        writeBGRA(picture.constBits(), int(picture.bytesPerLine()), t);
    } else {
        const QImage c = picture.convertToFormat(QImage::Format_RGB32);
        writeBGRA(c.constBits(), int(c.bytesPerLine()), t);
    }
}

void VideoWriter::writeBGRA(const unsigned char* data, int stride, double t)
{
    if (d->done) throw writeError(QStringLiteral("The movie is already closed."));
    // The encoder may still hold a reference to the buffer from an earlier picture; in that case
    // this gives the frame a new one, so that picture is not overwritten.
    int rc = av_frame_make_writable(d->frame.get());
    if (rc < 0) throw mediaError(QStringLiteral("The video encoder failed"), rc);
    const uint8_t* src[1] = {data};
    const int srcStride[1] = {stride};
    sws_scale(d->sws.get(), src, srcStride, 0, d->opt.size.height(), d->frame->data, d->frame->linesize);
    d->send(d->frame.get(), t);
}

void VideoWriter::write(const YuvFrame& picture, double t)
{
    if (d->done) throw writeError(QStringLiteral("The movie is already closed."));
    if (picture.isNull()) throw writeError(QStringLiteral("An empty picture can’t go into a movie."));
    AVFrame* f = d->held.get();
    if (picture.size() == d->opt.size) {
        // Shares the picture's buffers without copying samples.
        int rc = av_frame_ref(f, picture.avFrame());
        if (rc < 0) throw mediaError(QStringLiteral("The video encoder failed"), rc);
    } else {
        int rc = av_frame_make_writable(d->frame.get());
        if (rc < 0) throw mediaError(QStringLiteral("The video encoder failed"), rc);
        const QSize from = picture.size();
        // sws_getCachedContext() returns the old context when the sizes are unchanged, and
        // otherwise frees it and makes a new one. release() gives it up first, so that it is not
        // freed twice.
        d->scaler.reset(sws_getCachedContext(d->scaler.release(), from.width(), from.height(), AV_PIX_FMT_YUV420P,
                                             d->opt.size.width(), d->opt.size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr));
        if (!d->scaler) throw writeError(QStringLiteral("The picture converter couldn’t start."));
        const AVFrame* src = picture.avFrame();
        sws_scale(d->scaler.get(), src->data, src->linesize, 0, from.height(), d->frame->data, d->frame->linesize);
        rc = av_frame_ref(f, d->frame.get());
        if (rc < 0) throw mediaError(QStringLiteral("The video encoder failed"), rc);
    }
    // Runs when send() throws as well: `held` must be blank before the next av_frame_ref(), or the
    // buffers it referred to would leak.
    struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
    } unref{f};
    // The reference copies the source's picture type, which an encoder can take as a demand for
    // that type. Cleared, the choice is the encoder's.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    d->send(f, t);
}

void VideoWriter::finish()
{
    if (d->done) throw writeError(QStringLiteral("The movie is already closed."));
    try {
        // The null frame ends the input and brings out the packets still held back; they must be
        // written before the trailer, which closes the index over them.
        d->drain(nullptr);
        const int rc = av_write_trailer(d->fmt);
        if (rc < 0) throw mediaError(QStringLiteral("The movie couldn’t be completed"), rc);
        d->headerWritten = false;
        // Buffered output can fail without the trailer call reporting it; the output context keeps
        // the error.
        if (d->fmt->pb && d->fmt->pb->error < 0) throw mediaError(QStringLiteral("The movie couldn’t be written"), d->fmt->pb->error);
        // Closing writes what is still buffered: a full disk shows here.
        if (d->fmt->pb) {
            const int closed = avio_closep(&d->fmt->pb);
            if (closed < 0) throw mediaError(QStringLiteral("The movie couldn’t be written"), closed);
        }
        d->close();
        // rename(2) replaces an older file in one step: the target is never missing or partial.
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(d->temp).toStdString(), QFile::encodeName(d->opt.path).toStdString(), ec);
        if (ec)
            throw writeError(QStringLiteral("“%1” couldn’t be moved into place.").arg(QFileInfo(d->opt.path).fileName()));
        d->done = true;
    } catch (...) {
        // A failure at any step, the rename included, removes the temporary file and leaves the
        // writer closed, so finish() cannot be tried again.
        abort();
        throw;
    }
}

void VideoWriter::abort()
{
    if (d->done) return;
    // Set first, so that a second call, or the destructor's, returns at once. After a successful
    // finish() it is set already, and abort() does nothing.
    d->done = true;
    d->close();
    QFile::remove(d->temp);
}

const VideoWriter::Options& VideoWriter::options() const { return d->opt; }
// Counts pictures that went through send() without an error; their packets may still be waiting in
// the encoder until finish().
int VideoWriter::framesWritten() const { return d->frames; }
const QString& VideoWriter::tempPath() const { return d->temp; }

} // namespace sk::media
