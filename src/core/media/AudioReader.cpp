#include "media/AudioReader.h"
#include "media/Damage.h"
#include "media/Ffmpeg.h"
#include "util/Error.h"
extern "C" {
#include <libavutil/opt.h>
}
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cmath>

namespace sk::media {

namespace {
// A frame whose time differs from where the previous one ended by more than this starts a new
// run: the resampler is flushed and the output is placed by the new time.
constexpr double kJumpTolerance = 0.02;
// Decoding starts this long before a requested start, so codecs with overlapping frames (AAC,
// MP3) are settled by the time the range begins.
constexpr double kPreroll = 0.5;
// A jump of the packets' times larger than this is a hole in the stream.
constexpr double kHole = 0.25;
} // namespace

struct AudioReader::Impl {
    QString name;
    QString path;
    ff::FormatPtr fmt;
    ff::CodecPtr dec;
    ff::SwrPtr swr;
    ff::PacketPtr pkt = ff::newPacket();
    ff::FramePtr frame = ff::newFrame();
    int stream = -1;
    AVRational tb{1, 1};
    double zero = 0;                // media time 0 on the stream's timestamps
    AudioFormat out;
    double start = 0;
    long long endIdx = LLONG_MAX;   // output frames in the range
    double streamDur = 0;

    // Resampler run: where its first input sample lies and how much went in and out.
    int swrInRate = 0;
    AVSampleFormat swrInFmt = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrInLayout{};
    double origin = 0;
    long long originIdx = 0;
    long long inCount = 0;
    long long outCount = 0;

    long long emitted = 0;          // output frames delivered
    double lastPacketEnd = 0;
    bool continuous = false;        // lastPacketEnd is the end of a packet read (not a seek's start)
    bool demuxDone = false;
    bool finished = false;
    QString pendingError;
    QString lastError;
    int errors = 0;
    int stuck = 0;                  // decoder failures in a row
    int again = 0;                  // reads the demuxer asked to repeat, in a row
    std::vector<float> buf;

    ~Impl() { av_channel_layout_uninit(&swrInLayout); }

    // Records what could not be read at media time `at` (NaN: unknown) up to `until`; the
    // damage journal keeps it for whoever shows it to the user.
    void fail(const QString& what, double at = std::nan(""), double until = -1, bool decoding = false)
    {
        ++errors;
        lastError = what;
        if (pendingError.isEmpty()) pendingError = what;
        // A seek into the middle of a stream may land inside a frame: what fails before the
        // first frame decodes is the seek's doing, not damage.
        if (!decoding || settled) damage::note(path, damage::Stream::Sound, at, what, until);
    }
    bool settled = true;            // a frame decoded since the last seek
    bool cut = false;               // the stream ends early or the file could not be read on

    QString at(double t) const
    {
        return std::isfinite(t) ? QStringLiteral(" at %1 s").arg(t, 0, 'f', 2) : QString();
    }

    // Appends the resampler output that lies inside the range, padding any gap with silence.
    void deliver(const float* data, int n, std::vector<float>& dst)
    {
        const int ch = out.channels;
        const long long a = originIdx + outCount;
        outCount += n;
        const long long b = a + n;
        const long long to = std::min(b, endIdx);
        if (a > emitted) {
            const long long pad = std::min(a, endIdx) - emitted;
            if (pad > 0) {
                dst.insert(dst.end(), size_t(pad * ch), 0.0f);
                emitted += pad;
            }
        }
        const long long from = std::max(a, emitted);
        if (to > from) {
            dst.insert(dst.end(), data + (from - a) * ch, data + (to - a) * ch);
            emitted = to;
        }
        if (emitted >= endIdx) finished = true;
    }

    void drainSwr(std::vector<float>& dst)
    {
        if (!swr) return;
        for (;;) {
            const int cap = 4096;
            buf.resize(size_t(cap) * out.channels);
            uint8_t* o = reinterpret_cast<uint8_t*>(buf.data());
            const int n = swr_convert(swr.get(), &o, cap, nullptr, 0);
            if (n <= 0) break;
            deliver(buf.data(), n, dst);
        }
    }

    void startSwr(const AVFrame* f, double t, std::vector<float>& dst)
    {
        drainSwr(dst);
        swr.reset();
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, out.channels);
        SwrContext* s = nullptr;
        int rc = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLT, out.rate,
                                     const_cast<AVChannelLayout*>(&f->ch_layout), AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (rc >= 0) {
            // Down-mixing keeps the level: two equal channels make one of the same loudness.
            av_opt_set_double(s, "rematrix_maxval", 1.0, 0);
            rc = swr_init(s);
        }
        if (rc < 0) {
            swr_free(&s);
            throw Error(Error::Code::Media, QStringLiteral("The sound of “%1” couldn’t be converted: %2.")
                                                .arg(name, ff::errorText(rc)));
        }
        swr.reset(s);
        swrInRate = f->sample_rate;
        swrInFmt = AVSampleFormat(f->format);
        av_channel_layout_uninit(&swrInLayout);
        av_channel_layout_copy(&swrInLayout, &f->ch_layout);
        origin = t;
        originIdx = std::llround((t - start) * out.rate);
        inCount = 0;
        outCount = 0;
    }

    void process(const AVFrame* f, std::vector<float>& dst)
    {
        if (f->nb_samples <= 0 || f->sample_rate <= 0) return;
        int64_t ts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
        double t = ff::seconds(ts, tb) - zero;
        const double expected = swr ? origin + double(inCount) / swrInRate : std::nan("");
        if (!std::isfinite(t)) t = std::isfinite(expected) ? expected : start;
        const bool same = swr && swrInRate == f->sample_rate && swrInFmt == f->format
            && !av_channel_layout_compare(&swrInLayout, &f->ch_layout);
        if (!same || std::abs(t - expected) > kJumpTolerance) startSwr(f, t, dst);
        const int cap = swr_get_out_samples(swr.get(), f->nb_samples);
        buf.resize(size_t(std::max(cap, 1)) * out.channels);
        uint8_t* o = reinterpret_cast<uint8_t*>(buf.data());
        const int n = swr_convert(swr.get(), &o, cap, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        inCount += f->nb_samples;
        if (n < 0) {
            fail(QStringLiteral("The sound of “%1” couldn’t be converted%2.").arg(name, at(t)), t);
            return;
        }
        deliver(buf.data(), n, dst);
    }

    void checkTruncation()
    {
        // A file whose index promises more than its data holds ends early: report it, so a
        // reader of the whole file does not take the damage for the end of the recording.
        if (endIdx != LLONG_MAX || streamDur <= 0) return;
        if (fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;
        if (lastPacketEnd + 0.25 < streamDur) {
            cut = true;
            fail(QStringLiteral("The sound of “%1” ends early at %2 s of %3 s.")
                     .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(streamDur, 0, 'f', 2), lastPacketEnd, streamDur);
        }
    }

    ReadStatus read(std::vector<float>& dst)
    {
        dst.clear();
        for (;;) {
            if (!dst.empty()) return ReadStatus::Ok;
            if (!pendingError.isEmpty()) {
                pendingError.clear();
                return ReadStatus::Error;
            }
            if (finished) return ReadStatus::End;

            int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == 0) {
                stuck = 0;
                settled = true;
                process(frame.get(), dst);
                av_frame_unref(frame.get());
                continue;
            }
            if (rc == AVERROR_EOF) {
                drainSwr(dst);
                finished = true;
                checkTruncation();
                continue;
            }
            if (rc != AVERROR(EAGAIN)) {
                fail(QStringLiteral("The sound of “%1” couldn’t be decoded%2: %3.")
                         .arg(name, at(position()), ff::errorText(rc)), position(), -1, true);
                // A decoder that keeps failing without taking input would never get anywhere.
                if (demuxDone || ++stuck > 100) finished = true;
                continue;
            }
            stuck = 0;
            if (demuxDone) {
                // The decoder wants input after the flush: nothing more will come.
                drainSwr(dst);
                finished = true;
                continue;
            }
            rc = av_read_frame(fmt.get(), pkt.get());
            // A transport stream's demuxer asks again while it looks for its packets' starts
            // past lost data; the data after it still reads.
            if (rc == AVERROR(EAGAIN) && ++again < ff::kMaxAgain) continue;
            again = 0;
            if (rc < 0) {
                if (rc != AVERROR_EOF && !avio_feof(fmt->pb)) {
                    cut = true;
                    fail(QStringLiteral("“%1” couldn’t be read%2: %3.").arg(name, at(lastPacketEnd), ff::errorText(rc)), lastPacketEnd);
                }
                demuxDone = true;
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            if (pkt->stream_index != stream) {
                av_packet_unref(pkt.get());
                continue;
            }
            const double pt = ff::seconds(pkt->pts, tb) - zero;
            // Sound runs on without holes: packets that jump ahead of where the previous ones
            // ended mean the data between was lost (the demuxer skipped over damage).
            if (std::isfinite(pt) && continuous && pt > lastPacketEnd + kHole)
                fail(QStringLiteral("The sound of “%1” is missing from %2 s to %3 s.")
                         .arg(name).arg(lastPacketEnd, 0, 'f', 2).arg(pt, 0, 'f', 2), lastPacketEnd, pt);
            if (std::isfinite(pt)) {
                lastPacketEnd = std::max(lastPacketEnd, pt + std::max(0.0, ff::seconds(pkt->duration, tb)));
                continuous = true;
            }
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                fail(QStringLiteral("The sound of “%1” is damaged%2.").arg(name, at(pt)), pt);
            // Past the range: nothing after this packet can be needed.
            if (endIdx != LLONG_MAX && std::isfinite(pt) && pt > start + double(endIdx) / out.rate + kPreroll) {
                av_packet_unref(pkt.get());
                demuxDone = true;
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            rc = avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(QStringLiteral("The sound of “%1” couldn’t be decoded%2: %3.").arg(name, at(pt), ff::errorText(rc)), pt, -1, true);
        }
    }

    double position() const { return start + double(emitted) / out.rate; }

    // Positions the demuxer for output from `start` on, with a little decoding ahead of it.
    void seekDemuxer()
    {
        const double seekTo = start - kPreroll;
        const AVStream* st = fmt->streams[stream];
        const int64_t ts = seekTo > 0 ? int64_t((seekTo + zero) / av_q2d(tb))
                                      : (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
        if (av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt.get(), -1, 0, AVSEEK_FLAG_BACKWARD);   // read from the top instead
        lastPacketEnd = std::max(0.0, seekTo);
        continuous = false;
        settled = false;
    }

    void setRange(double t, double duration)
    {
        start = std::isfinite(t) ? t : 0;
        endIdx = std::isfinite(duration) && duration >= 0 ? std::llround(std::min(duration, 1e7) * out.rate) : LLONG_MAX;
    }

    void seek(double t, double duration)
    {
        setRange(t, duration);
        emitted = 0;
        finished = endIdx == 0;
        demuxDone = false;
        cut = false;
        pendingError.clear();
        swr.reset();
        avcodec_flush_buffers(dec.get());
        seekDemuxer();
    }
};

AudioReader::AudioReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AudioReader::~AudioReader() = default;

std::unique_ptr<AudioReader> AudioReader::open(const QString& path, AudioFormat format, double start, double duration)
{
    if (format.rate <= 0 || format.rate > 768000 || format.channels <= 0 || format.channels > 16)
        throw Error(Error::Code::Media, QStringLiteral("Unsupported sound format."));
    auto d = std::make_unique<Impl>();
    d->name = QFileInfo(path).fileName();
    d->path = path;
    d->fmt = ff::openInput(path);
    d->stream = ff::firstStream(d->fmt.get(), AVMEDIA_TYPE_AUDIO);
    if (d->stream < 0) return nullptr;
    ff::discardOthers(d->fmt.get(), d->stream);
    AVStream* st = d->fmt->streams[d->stream];
    d->tb = st->time_base;
    d->zero = ff::mediaOrigin(d->fmt.get());
    d->dec = ff::openDecoder(st, 1);
    d->out = format;
    d->setRange(start, duration);
    const double sd = ff::seconds(st->duration, st->time_base);
    const double ss = ff::seconds(st->start_time, st->time_base);
    d->streamDur = std::isfinite(sd) && sd > 0 ? sd + (std::isfinite(ss) ? ss - d->zero : 0) : 0;
    if (d->endIdx == 0) d->finished = true;
    if (d->start - kPreroll > 0) d->seekDemuxer();
    return std::unique_ptr<AudioReader>(new AudioReader(std::move(d)));
}

ReadStatus AudioReader::read(std::vector<float>& out) { return d->read(out); }
ReadStatus AudioReader::readOn(std::vector<float>& out)
{
    for (;;) {
        const ReadStatus s = d->read(out);
        // A file that stops early is no bad frame: what follows it is gone, what came before it
        // is the sound there is (the journal has where it stops). Nothing at all fails.
        if (s == ReadStatus::Error && d->cut) {
            if (d->emitted == 0) throw Error(Error::Code::Media, d->lastError);
            continue;
        }
        if (s == ReadStatus::Error) continue;
        if (s == ReadStatus::End && d->emitted == 0 && d->errors > 0) throw Error(Error::Code::Media, d->lastError);
        return s;
    }
}
void AudioReader::seek(double t, double duration) { d->seek(t, duration); }
const AudioFormat& AudioReader::format() const { return d->out; }
double AudioReader::start() const { return d->start; }
double AudioReader::position() const { return d->position(); }
double AudioReader::streamDuration() const { return d->streamDur; }
QString AudioReader::error() const { return d->lastError; }
int AudioReader::errorCount() const { return d->errors; }

std::optional<std::vector<float>> readAudio(const QString& path, double start, double duration, AudioFormat format)
{
    auto reader = AudioReader::open(path, format, start, std::max(0.0, duration));
    if (!reader) return std::nullopt;
    std::vector<float> all, chunk;
    for (;;) {
        const ReadStatus s = reader->read(chunk);
        if (s == ReadStatus::End) break;
        if (s == ReadStatus::Error) throw Error(Error::Code::Media, reader->error());
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

} // namespace sk::media
