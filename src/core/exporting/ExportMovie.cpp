#include "exporting/Compositor.h"
#include "exporting/ExportRun.h"
#include "media/AudioWriter.h"
#include "media/Ffmpeg.h"
#include "media/VideoWriter.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace sk::Exporter {

namespace {

using namespace sk::media;

// Encoder choices for a podcast: 30 fps, constant frame rate, yuv420p. With the 192 kb/s sound
// the bit rates (Exporter::videoBitRate) give about 615 MB (1080p H.264), 350 MB (HEVC) and
// 315 MB (720p) per ten minutes of conversation, the sizes the export panel estimates, which
// keeps talking heads and graphics clean. "veryfast" keeps the encoder well ahead of real
// time on a laptop: at these rates the slower presets gain little that shows (on the export
// benchmark's programme every preset from "veryfast" to "fast" stays above 57 dB PSNR; on
// grainy camera-like pictures "faster" gains 0.4 dB) and take 1.3 to 1.8 times as long.
struct Encoding {
    VideoWriter::Codec codec;
    QSize size;
    long long bitRate;
    QString preset;
};
Encoding encodingOf(Format f)
{
    switch (f) {
    case Format::HEVC: return {VideoWriter::Codec::HEVC, {1920, 1080}, videoBitRate(f), QStringLiteral("veryfast")};
    case Format::HD: return {VideoWriter::Codec::H264, {1280, 720}, videoBitRate(f), QStringLiteral("veryfast")};
    default: return {VideoWriter::Codec::H264, {1920, 1080}, videoBitRate(f), QStringLiteral("veryfast")};
    }
}

void check(int rc, const char* what)
{
    if (rc < 0) throw Error(Error::Code::Media, QStringLiteral("%1: %2").arg(QLatin1String(what), ff::errorText(rc)));
}

// Copies the picture stream of `video` and the sound stream of `audio` into one MP4 at `to`,
// with BT.709 tags, HEVC tagged hvc1 and the index at the front.
void mux(const QString& video, const QString& audio, const QString& to, bool hevc)
{
    ff::FormatPtr in[2] = {ff::openInput(video), ff::openInput(audio)};
    const int idx[2] = {ff::firstStream(in[0].get(), AVMEDIA_TYPE_VIDEO), ff::firstStream(in[1].get(), AVMEDIA_TYPE_AUDIO)};
    if (idx[0] < 0 || idx[1] < 0) throw Error(Error::Code::Media, QStringLiteral("The export lost a stream."));
    AVFormatContext* raw = nullptr;
    const QByteArray path = QFile::encodeName(to);
    check(avformat_alloc_output_context2(&raw, nullptr, "mp4", path.constData()), "mp4 muxer");
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(raw, [](AVFormatContext* c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    AVStream* os[2];
    for (int k = 0; k < 2; ++k) {
        os[k] = avformat_new_stream(out.get(), nullptr);
        if (!os[k]) throw Error(Error::Code::Media, QStringLiteral("mp4 muxer: no stream"));
        const AVStream* is = in[k]->streams[idx[k]];
        check(avcodec_parameters_copy(os[k]->codecpar, is->codecpar), "stream copy");
        os[k]->codecpar->codec_tag = 0;
        os[k]->time_base = is->time_base;
    }
    AVCodecParameters* vp = os[0]->codecpar;
    if (hevc) vp->codec_tag = MKTAG('h', 'v', 'c', '1');
    vp->color_primaries = AVCOL_PRI_BT709;
    vp->color_trc = AVCOL_TRC_BT709;
    vp->color_space = AVCOL_SPC_BT709;
    vp->color_range = AVCOL_RANGE_MPEG;
    os[0]->avg_frame_rate = os[0]->r_frame_rate = AVRational{30, 1};
    check(avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE), "open output");
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out.get(), &opts);
    av_dict_free(&opts);
    check(rc, "mp4 header");

    ff::PacketPtr pkt[2] = {ff::newPacket(), ff::newPacket()};
    bool have[2] = {false, false}, done[2] = {false, false};
    const auto next = [&](int k) {
        while (!done[k]) {
            av_packet_unref(pkt[k].get());
            const int r = av_read_frame(in[k].get(), pkt[k].get());
            if (r == AVERROR_EOF) { done[k] = true; have[k] = false; return; }
            check(r, "read back");
            if (pkt[k]->stream_index == idx[k]) { have[k] = true; return; }
        }
    };
    next(0);
    next(1);
    while (have[0] || have[1]) {
        int k = have[0] ? 0 : 1;
        if (have[0] && have[1]) {
            const auto ts = [&](int j) {
                const int64_t t = pkt[j]->dts != AV_NOPTS_VALUE ? pkt[j]->dts : pkt[j]->pts;
                return double(t) * av_q2d(in[j]->streams[idx[j]]->time_base);
            };
            k = ts(0) <= ts(1) ? 0 : 1;
        }
        AVPacket* p = pkt[k].get();
        av_packet_rescale_ts(p, in[k]->streams[idx[k]]->time_base, os[k]->time_base);
        p->stream_index = k;
        p->pos = -1;
        check(av_interleaved_write_frame(out.get(), p), "mp4 write");
        next(k);
    }
    check(av_write_trailer(out.get()), "mp4 trailer");
    // Closing writes what is still buffered: a full disk shows here.
    if (out->pb && out->pb->error < 0) check(out->pb->error, "mp4 write");
    check(avio_closep(&out->pb), "mp4 write");
}

} // namespace

void writeMovie(const Program& program, const std::vector<MixInput>& inputs, Format format, const QString& target,
                std::optional<Range> range, const std::function<void(double)>& progress, std::stop_token stop)
{
    double t0 = 0, t1 = program.length;
    if (range) {
        t0 = std::max(range->first, 0.0);
        t1 = std::min(std::max(range->second, 0.0), program.length);
    }
    const long long frames = std::llround((t1 - t0) * kFps);
    if (frames <= 0) throw Error(Error::Code::WriteFailed, QStringLiteral("There is nothing to export."));
    QStringList paths = programInputs(program);
    for (const MixInput& in : inputs) paths << in.track.files();
    checkTarget(target, paths);

    const Encoding enc = encodingOf(format);
    // Every temporary file gets a unique name of its own beside the target, made exclusively:
    // none can replace a file of the user's, the target or another one.
    struct Cleanup {
        QStringList files;
        ~Cleanup() { for (const QString& f : files) QFile::remove(f); }
    } cleanup;
    const auto temp = [&](const QString& suffix) {
        cleanup.files << createTempBeside(target, suffix);
        return cleanup.files.back();
    };
    const QString videoTemp = temp(QStringLiteral(".video.mp4"));
    const QString audioTemp = temp(QStringLiteral(".sound.m4a"));
    const QString muxTemp = temp(QStringLiteral(".part.mp4"));
    const auto report = [&](double x) { if (progress) progress(std::clamp(x, 0.0, 0.999)); };

    // The sound is mixed and encoded on a thread of its own while the pictures are made, so the
    // mix fills the moments the picture encoder leaves a processor idle instead of running after
    // it alone. It stops with the export, also when the pictures fail.
    std::stop_source soundStop;
    std::stop_callback forward(stop, [&] { soundStop.request_stop(); });
    std::atomic<double> soundDone{0};
    std::exception_ptr soundFailed;
    std::atomic<bool> soundEnded{false};
    std::thread sound([&, token = soundStop.get_token()] {
        try {
            media::AudioWriter::Format f;
            f.rate = kMixRate;
            f.channels = 2;
            f.bitRate = int(kSoundBitRate);
            media::AudioWriter writer(audioTemp, f);
            renderMix(inputs, t0, t0 + double(frames) / kFps, [&](const float* s, std::size_t n) { writer.write(s, n); },
                      [&](double x) { soundDone = std::clamp(x, 0.0, 1.0); }, token);
            writer.finish();
            soundDone = 1;
        } catch (...) {
            soundFailed = std::current_exception();
        }
        soundEnded = true;
    });
    struct JoinSound {
        std::thread& t; std::stop_source& s;
        ~JoinSound() { if (t.joinable()) { s.request_stop(); t.join(); } }
    } joinSound{sound, soundStop};
    // Pictures count 90 % of the work, the sound 8 %.
    const auto overall = [&](double pictures) { report(0.9 * pictures + 0.08 * soundDone.load()); };

    {
        VideoWriter::Options o;
        o.path = videoTemp;
        o.codec = enc.codec;
        o.container = VideoWriter::Container::MP4;
        o.size = enc.size;
        o.fps = kFps;
        o.bitRate = enc.bitRate;
        o.preset = enc.preset;
        auto writer = VideoWriter::open(o);
        // The pictures are composed on a thread of their own, a few frames ahead of the encoder,
        // into a small ring of pictures that the encoder hands back once written.
        constexpr int kAhead = 4;
        std::mutex m;
        std::condition_variable cv;
        std::deque<YuvFrame> ready, spare;
        std::exception_ptr failed;
        bool quit = false;
        std::thread composer([&] {
            try {
                Compositor comp(program);
                for (long long i = 0; i < frames; ++i) {
                    YuvFrame frame;
                    {
                        std::unique_lock lock(m);
                        cv.wait(lock, [&] { return ready.size() < kAhead || quit; });
                        if (quit) return;
                        if (!spare.empty()) {
                            frame = std::move(spare.front());
                            spare.pop_front();
                        }
                    }
                    // Composed at 1080p; the writer scales it for smaller formats.
                    comp.frame(t0 + double(i) / kFps, frame);
                    std::lock_guard lock(m);
                    ready.push_back(std::move(frame));
                    cv.notify_all();
                }
            } catch (...) {
                std::lock_guard lock(m);
                failed = std::current_exception();
                cv.notify_all();
            }
        });
        struct Join {
            std::thread& t; std::mutex& m; std::condition_variable& cv; bool& quit;
            ~Join() { { std::lock_guard l(m); quit = true; } cv.notify_all(); t.join(); }
        } join{composer, m, cv, quit};
        for (long long i = 0; i < frames; ++i) {
            if (stop.stop_requested()) { writer->abort(); throw Error::cancelled(); }
            // A sound that failed ends the export now, not after all the pictures.
            if (soundEnded && soundFailed) { writer->abort(); std::rethrow_exception(soundFailed); }
            YuvFrame frame;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return !ready.empty() || failed; });
                if (ready.empty()) std::rethrow_exception(failed);
                frame = std::move(ready.front());
                ready.pop_front();
                cv.notify_all();
            }
            writer->write(frame, double(i) / kFps);
            {
                std::lock_guard lock(m);
                spare.push_back(std::move(frame));
            }
            overall(double(i + 1) / double(frames));
        }
        writer->finish();
    }
    // The sound, when it is still being made.
    while (!soundEnded) {
        if (stop.stop_requested()) throw Error::cancelled();
        overall(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sound.join();
    if (soundFailed) std::rethrow_exception(soundFailed);
    if (stop.stop_requested()) throw Error::cancelled();
    mux(videoTemp, audioTemp, muxTemp, enc.codec == VideoWriter::Codec::HEVC);
    // Only a complete file, on the disk, replaces the target, in one step.
    if (!syncFile(muxTemp))
        throw Error(Error::Code::WriteFailed,
                    QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(target).fileName(), systemErrorText(errno)));
    replaceFile(muxTemp, target);
    if (progress) progress(1);
}

} // namespace sk::Exporter
