/*
 * Encodes interleaved float samples to AAC and muxes them into a temporary file, which finish()
 * syncs and renames over the target. With one thread, write() splits the samples by channel into
 * pending, and send() and drain() take whole frames through one encoder to the muxer. With more
 * threads, write() gathers the input in hist, handOut() cuts overlapping segments from it for
 * workers running encodeSegment(), and writeSegments() muxes the results in order. Packets reach
 * the muxer only on the calling thread; one mutex guards the queue, the segment map and the stop
 * flag. A failure in write() or finish() ends in drop(), after which both refuse to run.
 */
#include "media/AudioWriter.h"

#include "media/Ffmpeg.h"
#include "util/Error.h"
#include "util/Paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sk::media {

namespace {

QString avText(int code)
{
    return ff::errorText(code);
}

// Builds the exception without throwing it; the caller writes the throw.
Error mediaError(const QString& what, int code)
{
    return Error(Error::Code::Media, QStringLiteral("%1: %2").arg(what, avText(code)));
}

// Only the suffix counts, whatever its case: "A.MP4" gives mp4, while "a.m4a" and a name without a
// suffix both give ipod.
const char* muxerFor(const QString& target)
{
    const QString ext = QFileInfo(target).suffix().toLower();
    if (ext == "mp4" || ext == "m4v") return "mp4";
    if (ext == "mov") return "mov";
    return "ipod";
}

// An opened AAC encoder for the format. Throws sk::Error.
AVCodecContext* openEncoder(const AudioWriter::Format& format, bool globalHeader)
{
    // The caller owns the returned context and must free it. Both the writer's own encoder and
    // each segment's encoder come from here, so their settings match and their packets can share
    // one stream header.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throw Error(Error::Code::Media, QStringLiteral("The AAC encoder is missing."));
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) throw Error(Error::Code::Media, QStringLiteral("Couldn’t start the AAC encoder."));
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = format.rate;
    av_channel_layout_default(&enc->ch_layout, format.channels);
    enc->bit_rate = format.bitRate;
    enc->time_base = AVRational{1, format.rate};
    // For containers that store the codec setup in their header, the encoder must put it in
    // extradata. The flag has to be set before avcodec_open2.
    if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder: at 192 kbit/s its quality is the same for voice, at a third of the
    // default coder's time.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "aac_coder", "fast", 0);
    const int r = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        // The context isn't handed out on failure, so it is freed here before the throw.
        avcodec_free_context(&enc);
        throw mediaError(QStringLiteral("Couldn’t start the AAC encoder"), r);
    }
    return enc;
}

// Owns its packets. Copying is disabled because two lists would free the same ones. Entries may be
// null: writeSegments() frees packets as it writes them, and av_packet_free skips nulls.
struct PacketList {
    std::vector<AVPacket*> packets;
    PacketList() = default;
    PacketList(const PacketList&) = delete;
    ~PacketList()
    {
        for (AVPacket*& p : packets) av_packet_free(&p);
    }
};

// One segment of a parallel encoding: its input runs from `inputStart` (a whole number of
// encoder frames before `keepFrom`, so the encoder has settled there) to a little past
// `keepTo`; only the packets of [keepFrom, keepTo) on the output's timeline are kept.
struct Segment {
    // Starts at inputStart, so sample i of a channel lies at inputStart + i on the output's
    // timeline.
    std::vector<float> input;  // interleaved
    std::int64_t inputStart = 0, keepFrom = 0, keepTo = 0;
    bool first = false, last = false;
    PacketList out;
    // The worker sets error and done together under the writer's mutex once encoding has ended,
    // failed or not. Until done is true, the segment's packets belong to the worker.
    std::exception_ptr error;
    bool done = false;
};

// Runs one segment through an encoder of its own, from opening to flush, and collects the packets
// that fall in its part. It touches no writer state, so several can run at once on different
// segments.
void encodeSegment(Segment& seg, const AudioWriter::Format& format, bool globalHeader)
{
    AVCodecContext* enc = openEncoder(format, globalHeader);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // These are plain C objects that no destructor frees, so both the failure path and the normal
    // end call this.
    auto cleanup = [&] {
        avcodec_free_context(&enc);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    };
    try {
        // A frame_size of 0 means the encoder sets no fixed size; 1024 is used then.
        const int ch = format.channels, fs = enc->frame_size > 0 ? enc->frame_size : 1024;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = format.rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->nb_samples = fs;
        int r = av_frame_get_buffer(frame, 0);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t start the AAC encoder"), r);
        auto drain = [&] {
            for (;;) {
                int rc = avcodec_receive_packet(enc, pkt);
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
                if (rc < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), rc);
                // The encoder counts from 0 at the segment's own input, so adding inputStart gives
                // the output's time. With the default segment length and 1024-sample frames, the
                // second segment has inputStart 1433600 and keepFrom 1441792: its packet at 8192
                // becomes 1441792 and is the first one kept.
                const std::int64_t at = pkt->pts + seg.inputStart;
                // Packets in the overlap are dropped because the neighbouring segment delivers
                // them. The first segment has no lower bound, so the encoder's priming packets
                // with negative times stay, and the last has no upper bound, so the tail stays.
                if ((seg.first || at >= seg.keepFrom) && (seg.last || at < seg.keepTo)) {
                    pkt->pts = pkt->dts = at;
                    AVPacket* keep = av_packet_alloc();
                    // Moves the data out and leaves pkt blank for the next receive.
                    av_packet_move_ref(keep, pkt);
                    seg.out.packets.push_back(keep);
                } else {
                    av_packet_unref(pkt);
                }
            }
        };
        const std::int64_t n = std::int64_t(seg.input.size()) / ch;
        for (std::int64_t at = 0; at < n; at += fs) {
            // Only the final frame may be shorter than fs, which the encoder accepts just once, at
            // the end of its input.
            const int count = int(std::min<std::int64_t>(fs, n - at));
            // The encoder may still hold a reference to the previous frame's buffer; this gives
            // the frame a fresh one in that case.
            r = av_frame_make_writable(frame);
            if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
            frame->nb_samples = count;
            for (int c = 0; c < ch; ++c) {
                float* dst = reinterpret_cast<float*>(frame->data[c]);
                for (int i = 0; i < count; ++i) dst[i] = seg.input[std::size_t((at + i) * ch + c)];
            }
            frame->pts = at;
            r = avcodec_send_frame(enc, frame);
            if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
            drain();
        }
        // A null frame starts the flush: the encoder gives up the packets it still holds, and the
        // drain ends at AVERROR_EOF.
        r = avcodec_send_frame(enc, nullptr);
        if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
        drain();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

} // namespace

// All state of one writer. Apart from what the mutex guards, workers only read format and the
// muxer's flags, which stay unchanged while they run.
struct AudioWriter::Impl {
    QString target, temp;
    Format format;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    // All channels hold the same number of samples, so pending[0] stands for the rest. After each
    // write() fewer than frameSize remain.
    std::vector<std::vector<float>> pending;  // per channel, not yet a whole encoder frame
    int frameSize = 1024;
    // Time of the next frame for the single encoder, in samples. Parallel encoding doesn't use it.
    std::int64_t pts = 0;
    // Frames accepted by write(), including those still waiting to be encoded.
    std::int64_t written = 0;
    bool headerWritten = false;
    // Set after a successful finish() or by drop(). It closes the writer and keeps drop() from
    // removing a file.
    bool done = false;

    // Parallel encoding in segments (format.threads > 1).
    static constexpr std::int64_t kPreRoll = 8 * 1024, kPostRoll = 4 * 1024;
    std::int64_t segLen = 0;             // samples per segment, a whole number of frames
    std::vector<float> hist;             // interleaved input from histStart on
    std::int64_t histStart = 0;
    std::int64_t segStart = 0;           // output start of the next segment to hand out
    // Segment numbers. They are equal when every segment handed out has been taken for writing.
    int nextSeg = 0, nextToWrite = 0;
    std::map<int, std::shared_ptr<Segment>> segments;  // handed out, not yet written
    // The segments no worker has taken yet; each of them is also in the map.
    std::deque<std::shared_ptr<Segment>> queue;
    std::vector<std::thread> workers;
    // Guards queue, segments, stopping, and the error and done of each segment.
    std::mutex m;
    // Serves both directions, work for the workers and finished segments for the writer, so
    // notifications must wake everyone.
    std::condition_variable cv;
    bool stopping = false;

    ~Impl() { release(); }

    bool parallel() const { return segLen > 0; }

    // Waiting workers leave at once, while a busy one first completes its segment. The queue and
    // map are cleared only after the joins, and whatever they still hold is lost. Calling it again
    // does no harm.
    void stopWorkers()
    {
        {
            std::lock_guard lock(m);
            stopping = true;
        }
        cv.notify_all();
        for (std::thread& t : workers)
            if (t.joinable()) t.join();
        workers.clear();
        queue.clear();
        segments.clear();
    }

    void work()
    {
        const bool globalHeader = fmt->oformat->flags & AVFMT_GLOBALHEADER;
        for (;;) {
            std::shared_ptr<Segment> seg;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stopping || !queue.empty(); });
                // Stopping comes before queued work, so dropping a long file doesn't wait for the
                // whole queue.
                if (stopping) return;
                seg = queue.front();
                queue.pop_front();
            }
            // An exception leaving a thread would end the program. It is stored instead, and
            // writeSegments() throws it again on the caller's thread.
            std::exception_ptr error;
            try {
                encodeSegment(*seg, format, globalHeader);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m);
                seg->error = error;
                // Set on failure too, or the writer would wait for this segment forever.
                seg->done = true;
            }
            cv.notify_all();
        }
    }

    // Hands out the segment that starts at segStart, with input up to `inputEnd`.
    void handOut(std::int64_t inputEnd, bool last)
    {
        const int ch = format.channels;
        auto seg = std::make_shared<Segment>();
        // The second segment at default length starts its input at 1441792 - 8192 = 1433600; the
        // first is clamped to 0. Pre-roll and segment length are whole frames of 1024, so packet
        // times in neighbouring segments line up without a gap or a double.
        seg->inputStart = std::max<std::int64_t>(0, segStart - kPreRoll);
        seg->keepFrom = segStart;
        seg->keepTo = segStart + segLen;
        seg->first = segStart == 0;
        seg->last = last;
        // Copies the range, since the worker reads it while hist goes on growing and being
        // trimmed.
        seg->input.assign(hist.begin() + std::ptrdiff_t((seg->inputStart - histStart) * ch),
                          hist.begin() + std::ptrdiff_t((inputEnd - histStart) * ch));
        {
            std::lock_guard lock(m);
            segments[nextSeg++] = seg;
            queue.push_back(seg);
        }
        cv.notify_all();
        segStart += segLen;
        // Keep only what the next segment's pre-roll needs.
        const std::int64_t keep = std::max<std::int64_t>(0, segStart - kPreRoll);
        if (keep > histStart) {
            // The last segment can be shorter than segLen, which puts keep beyond the end of hist;
            // the minimum keeps the erase in bounds.
            hist.erase(hist.begin(), hist.begin() + std::ptrdiff_t(std::min<std::int64_t>(keep - histStart, std::int64_t(hist.size()) / ch) * ch));
            histStart = keep;
        }
    }

    // Writes finished segments in order; with `wait`, until no more than `inFlight` remain.
    void writeSegments(std::size_t inFlight)
    {
        for (;;) {
            std::shared_ptr<Segment> seg;
            {
                std::unique_lock lock(m);
                auto it = segments.find(nextToWrite);
                if (it == segments.end()) return;
                if (!it->second->done) {
                    // An unfinished next segment is waited for only when too many are outstanding.
                    // This bounds the memory held: with 4 threads write() passes 5, so a sixth
                    // segment makes it wait. finish() passes 0 and so waits for all.
                    if (segments.size() <= inFlight) return;
                    // The iterator survives the unlocked wait, because only this function erases
                    // entries while workers run.
                    cv.wait(lock, [&] { return it->second->done; });
                }
                seg = it->second;
                segments.erase(it);
                ++nextToWrite;
            }
            if (seg->error) std::rethrow_exception(seg->error);
            for (AVPacket*& p : seg->out.packets) {
                // Segment times count samples, but the muxer may have chosen another time base
                // when it wrote the header.
                av_packet_rescale_ts(p, AVRational{1, format.rate}, st->time_base);
                p->stream_index = st->index;
                const int r = av_interleaved_write_frame(fmt, p);
                av_packet_free(&p);
                if (r < 0)
                    throw Error(Error::Code::WriteFailed,
                                QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(target).fileName(), avText(r)));
            }
        }
    }

    // Frees everything but leaves the temporary file alone. The workers must stop first, since
    // they read fmt. Pointers are nulled along the way, so a second call finds nothing to free.
    void release()
    {
        stopWorkers();
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
            fmt = nullptr;
        }
        avcodec_free_context(&enc);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }

    // Abandons the output. The file is closed by release() before it is removed, and done makes a
    // repeated call, or one after a successful finish(), leave the disk alone.
    void drop()
    {
        release();
        if (!done && !temp.isEmpty()) QFile::remove(temp);
        done = true;
    }

    // Writes out all packets the single encoder has ready. EAGAIN means it wants more input, EOF
    // that its flush is complete; both are normal ends.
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
        // Needs from + count samples in each channel and a count of at most frameSize, the size of
        // the frame's buffer.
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
    // Made absolute so that a later change of the working directory can't redirect the rename.
    d->target = QFileInfo(target).absoluteFilePath();
    d->format = format;
    const QFileInfo info(d->target);
    // A unique name beside the target, made exclusively with a new file's permissions (the
    // umask's, like any file the user makes); the muxer then writes over it. It keeps the
    // extension, which the muxer checks.
    d->temp = createTempBeside(d->target, info.suffix().isEmpty() ? QString() : "." + info.suffix());
    // A throwing constructor doesn't run ~AudioWriter, and Impl's destructor doesn't remove files,
    // so the handler below has to call drop() itself.
    try {
        // With the explicit protocol, a colon in the path isn't read as the end of a protocol
        // name.
        const QByteArray url = "file:" + QFile::encodeName(d->temp);
        int r = avformat_alloc_output_context2(&d->fmt, nullptr, muxerFor(d->target), url.constData());
        if (r < 0 || !d->fmt) throw mediaError(QStringLiteral("Couldn’t start the sound file"), r);
        // The context frees this string itself, so it must come from FFmpeg's allocator.
        d->fmt->protocol_whitelist = av_strdup("file");

        // Needed in parallel mode too: it supplies the stream's codec parameters, though it never
        // gets a frame there.
        d->enc = openEncoder(format, d->fmt->oformat->flags & AVFMT_GLOBALHEADER);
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
        if (format.threads > 1) {
            // At least 16 frames, 16384 samples at 1024 each, so that a segment is longer than its
            // overlap of 8192 before and 4096 after. The default of 1408 frames gives 1441792
            // samples.
            d->segLen = std::int64_t(std::max(d->format.segmentFrames, 16)) * d->frameSize;
            // Started last, when everything the workers read is in place.
            for (int i = 0; i < format.threads; ++i) d->workers.emplace_back([impl = d.get()] { impl->work(); });
        }
    } catch (...) {
        d->drop();
        throw;
    }
}

AudioWriter::~AudioWriter()
{
    if (d) d->drop();
}

// Accepts blocks of any length and cuts them into encoder frames or segments itself. An encoding
// error from a worker may surface in a later call, or in finish().
void AudioWriter::write(const float* samples, std::size_t frames)
{
    if (d->done) throw Error(Error::Code::WriteFailed, QStringLiteral("The sound file is already closed."));
    try {
        const int ch = d->format.channels;
        if (d->parallel()) {
            d->hist.insert(d->hist.end(), samples, samples + frames * std::size_t(ch));
            d->written += std::int64_t(frames);
            // A segment goes out only once its post-roll has arrived: the first at 1441792 + 4096
            // = 1445888 frames with the defaults. One large block can hand out several.
            while (d->written >= d->segStart + d->segLen + Impl::kPostRoll) {
                d->handOut(d->segStart + d->segLen + Impl::kPostRoll, false);
                d->writeSegments(std::size_t(d->format.threads) + 1);
            }
            return;
        }
        for (int c = 0; c < ch; ++c) {
            auto& p = d->pending[c];
            const std::size_t at = p.size();
            p.resize(at + frames);
            for (std::size_t i = 0; i < frames; ++i) p[at + i] = samples[i * ch + c];
        }
        d->written += std::int64_t(frames);
        std::size_t from = 0;
        const std::size_t fs = std::size_t(d->frameSize);
        // With 1024-sample frames, 2500 pending samples send two frames and leave 452 for the next
        // call.
        for (; d->pending[0].size() - from >= fs; from += fs) d->send(from, d->frameSize);
        for (auto& p : d->pending) p.erase(p.begin(), p.begin() + std::ptrdiff_t(from));
    } catch (...) {
        d->drop();
        throw;
    }
}

// The order matters: flush the encoder, write the trailer, close, sync, rename. The target isn't
// touched until all the steps before the rename have succeeded.
void AudioWriter::finish()
{
    if (d->done) throw Error(Error::Code::WriteFailed, QStringLiteral("The sound file is already closed."));
    try {
        // The muxer leaves a track without samples out: the file would have no sound at all.
        if (d->written == 0)
            throw Error(Error::Code::WriteFailed,
                        QStringLiteral("Couldn’t write “%1”: there is no sound to write.").arg(QFileInfo(d->target).fileName()));
        int r = 0;
        if (d->parallel()) {
            // Covers all that remains, which may run up to the post-roll length past the segment's
            // nominal end.
            d->handOut(d->written, true);
            d->writeSegments(0);
        } else {
            // The remainder is shorter than a frame, so it must be the last thing sent before the
            // flush.
            if (!d->pending[0].empty()) d->send(0, int(d->pending[0].size()));
            r = avcodec_send_frame(d->enc, nullptr);
            if (r < 0) throw mediaError(QStringLiteral("Couldn’t encode the sound"), r);
            d->drain();
        }
        r = av_write_trailer(d->fmt);
        if (r < 0)
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), avText(r)));
        // Closing writes out buffered bytes, so a late write error shows up here. It also nulls
        // pb, which keeps release() from closing it again.
        r = avio_closep(&d->fmt->pb);
        if (r < 0)
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), avText(r)));
        // On the disk first, then renamed over the target in one step: readers and a power cut
        // see the old file or the new one.
        if (!syncFile(d->temp))
            throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2")
                                                      .arg(QFileInfo(d->target).fileName(), systemErrorText(errno)));
        replaceFile(d->temp, d->target);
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

// Counts what write() accepted, which can be ahead of what the file holds.
std::int64_t AudioWriter::framesWritten() const
{
    return d->written;
}

QString AudioWriter::tempPath() const
{
    return d->temp;
}

} // namespace sk::media
