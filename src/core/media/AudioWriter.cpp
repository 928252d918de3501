#include "media/AudioWriter.h"

#include "media/Ffmpeg.h"
#include "util/Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>
#include <vector>

namespace sk::media {

namespace {

QString avText(int code)
{
    return ff::errorText(code);
}

Error mediaError(const QString& what, int code)
{
    return Error(Error::Code::Media, QStringLiteral("%1: %2").arg(what, avText(code)));
}

const char* muxerFor(const QString& target)
{
    const QString ext = QFileInfo(target).suffix().toLower();
    if (ext == "mp4" || ext == "m4v") return "mp4";
    if (ext == "mov") return "mov";
    return "ipod";
}

} // namespace

struct AudioWriter::Impl {
    QString target, temp;
    Format format;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    std::vector<std::vector<float>> pending;  // per channel, not yet a whole encoder frame
    int frameSize = 1024;
    std::int64_t pts = 0;
    std::int64_t written = 0;
    bool headerWritten = false;
    bool done = false;

    ~Impl() { release(); }

    void release()
    {
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
            fmt = nullptr;
        }
        avcodec_free_context(&enc);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }

    void drop()
    {
        release();
        if (!done && !temp.isEmpty()) QFile::remove(temp);
        done = true;
    }

    void drain()
    {
        for (;;) {
            int r = avcodec_receive_packet(enc, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            r = av_interleaved_write_frame(fmt, pkt);
            if (r < 0)
                throw Error(Error::Code::WriteFailed,
                            QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(target).fileName(), avText(r)));
        }
    }

    // Encodes `count` pending frames starting at `from`.
    void send(std::size_t from, int count)
    {
        int r = av_frame_make_writable(frame);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
        frame->nb_samples = count;
        for (int c = 0; c < format.channels; ++c) {
            std::memcpy(frame->data[c], pending[c].data() + from, sizeof(float) * count);
        }
        frame->pts = pts;
        pts += count;
        r = avcodec_send_frame(enc, frame);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
        drain();
    }
};

AudioWriter::AudioWriter(const QString& target, Format format) : d(std::make_unique<Impl>())
{
    d->target = QFileInfo(target).absoluteFilePath();
    d->format = format;
    const QFileInfo info(d->target);
    {
        // Reserve a unique name beside the target; the muxer then writes over it.
        // It keeps the extension, which the muxer checks.
        const QString ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
        QTemporaryFile reserve(info.absolutePath() + "/." + info.completeBaseName() + "-XXXXXX" + ext);
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw Error(Error::Code::WriteFailed,
                        QStringLiteral("Couldn’t write “%1”: %2").arg(info.fileName(), reserve.errorString()));
        d->temp = reserve.fileName();
    }
    try {
        const QByteArray url = "file:" + QFile::encodeName(d->temp);
        int r = avformat_alloc_output_context2(&d->fmt, nullptr, muxerFor(d->target), url.constData());
        if (r < 0 || !d->fmt) throw mediaError(QStringLiteral("Couldn’t start the sound file"), r);
        d->fmt->protocol_whitelist = av_strdup("file");

        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) throw Error(Error::Code::Media, QStringLiteral("The AAC encoder is missing."));
        d->enc = avcodec_alloc_context3(codec);
        d->enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        d->enc->sample_rate = format.rate;
        av_channel_layout_default(&d->enc->ch_layout, format.channels);
        d->enc->bit_rate = format.bitRate;
        d->enc->time_base = AVRational{1, format.rate};
        if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER) d->enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The fast coder: at 192 kbit/s its quality is the same for voice, at a third of
        // the default coder's time.
        AVDictionary* encOpts = nullptr;
        av_dict_set(&encOpts, "aac_coder", "fast", 0);
        r = avcodec_open2(d->enc, codec, &encOpts);
        av_dict_free(&encOpts);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t start the AAC encoder"), r);
        d->frameSize = d->enc->frame_size > 0 ? d->enc->frame_size : 1024;

        d->st = avformat_new_stream(d->fmt, nullptr);
        if (!d->st) throw Error(Error::Code::Media, QStringLiteral("Couldn’t add the sound stream."));
        d->st->time_base = d->enc->time_base;
        r = avcodec_parameters_from_context(d->st->codecpar, d->enc);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t start the sound file"), r);

        AVDictionary* io = nullptr;
        av_dict_set(&io, "protocol_whitelist", "file", 0);
        r = avio_open2(&d->fmt->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &io);
        av_dict_free(&io);
        if (r < 0)
            throw Error(Error::Code::WriteFailed,
                        QStringLiteral("Couldn’t write “%1”: %2").arg(info.fileName(), avText(r)));
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "movflags", "+faststart", 0);
        r = avformat_write_header(d->fmt, &opts);
        av_dict_free(&opts);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t start the sound file"), r);
        d->headerWritten = true;

        d->frame = av_frame_alloc();
        d->pkt = av_packet_alloc();
        d->frame->format = AV_SAMPLE_FMT_FLTP;
        d->frame->sample_rate = format.rate;
        av_channel_layout_copy(&d->frame->ch_layout, &d->enc->ch_layout);
        d->frame->nb_samples = d->frameSize;
        r = av_frame_get_buffer(d->frame, 0);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t start the AAC encoder"), r);
        d->pending.assign(format.channels, {});
    } catch (...) {
        d->drop();
        throw;
    }
}

AudioWriter::~AudioWriter()
{
    if (d) d->drop();
}

void AudioWriter::write(const float* samples, std::size_t frames)
{
    if (d->done) throw Error(Error::Code::WriteFailed, QStringLiteral("The sound file is already closed."));
    try {
        const int ch = d->format.channels;
        for (int c = 0; c < ch; ++c) {
            auto& p = d->pending[c];
            const std::size_t at = p.size();
            p.resize(at + frames);
            for (std::size_t i = 0; i < frames; ++i) p[at + i] = samples[i * ch + c];
        }
        d->written += std::int64_t(frames);
        std::size_t from = 0;
        const std::size_t fs = std::size_t(d->frameSize);
        for (; d->pending[0].size() - from >= fs; from += fs) d->send(from, d->frameSize);
        for (auto& p : d->pending) p.erase(p.begin(), p.begin() + std::ptrdiff_t(from));
    } catch (...) {
        d->drop();
        throw;
    }
}

void AudioWriter::finish()
{
    if (d->done) throw Error(Error::Code::WriteFailed, QStringLiteral("The sound file is already closed."));
    try {
        // The muxer leaves a track without samples out: the file would have no sound at all.
        if (d->written == 0)
            throw Error(Error::Code::WriteFailed,
                        QStringLiteral("Couldn’t write “%1”: there is no sound to write.").arg(QFileInfo(d->target).fileName()));
        if (!d->pending[0].empty()) d->send(0, int(d->pending[0].size()));
        int r = avcodec_send_frame(d->enc, nullptr);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
        d->drain();
        r = av_write_trailer(d->fmt);
        if (r < 0)
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), avText(r)));
        r = avio_closep(&d->fmt->pb);
        if (r < 0)
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), avText(r)));
        // rename() replaces the target in one step: readers see the old file or the new one.
        if (std::rename(QFile::encodeName(d->temp).constData(), QFile::encodeName(d->target).constData()) != 0)
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
        d->release();
        d->done = true;
    } catch (...) {
        d->drop();
        throw;
    }
}

void AudioWriter::discard()
{
    d->drop();
}

std::int64_t AudioWriter::framesWritten() const
{
    return d->written;
}

QString AudioWriter::tempPath() const
{
    return d->temp;
}

} // namespace sk::media
