// Speed of the media layer and the analyses on generated recordings, as ratios to real time and
// to ffmpeg measured in the same run.
//
//   bench_media [audio seconds = 3600] [video seconds = 120] [cache folder]
//
// The generated files are kept in the cache folder (default: a folder beside the program) and
// reused while their length is unchanged.
#include "BenchUtil.h"
#include "analysis/Glitches.h"
#include "analysis/Speakers.h"
#include "analysis/Sync.h"
#include "media/AudioReader.h"
#include "media/VideoReader.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <vector>

using sk::bench::ffmpeg;
using sk::bench::seconds;
using sk::bench::useCores;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double audioLen = argc > 1 ? std::atof(argv[1]) : 3600;
    const double videoLen = argc > 2 ? std::atof(argv[2]) : 120;
    const QString cache = argc > 3 ? QString(argv[3]) : QCoreApplication::applicationDirPath() + "/bench-cache";
    QDir().mkpath(cache);

    // A one-hour camera recording's sound: AAC 48 kHz mono, speech-like bursts over room noise,
    // a start sequence at 5 s.
    const QString audio = QStringLiteral("%1/talk-%2.m4a").arg(cache).arg(int(audioLen));
    if (!QFileInfo::exists(audio)) {
        std::printf("generating %s …\n", qPrintable(audio));
        const QString expr = "0.2*(0.55+0.45*sin(2*PI*4*t))*gt(sin(2*PI*t/7)\\,-0.3)*sin(2*PI*140*t)"
                             "+0.5*gte(t\\,5)*lt(t\\,5.06)*sin(2*PI*1800*t)+0.5*gte(t\\,5.06)*lt(t\\,5.12)*sin(2*PI*2400*t)"
                             "+0.5*gte(t\\,5.12)*lt(t\\,5.18)*sin(2*PI*3000*t)";
        if (!ffmpeg({"-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expr).arg(audioLen),
                     "-f", "lavfi", "-i", QStringLiteral("anoisesrc=a=0.003:r=48000:d=%1").arg(audioLen),
                     "-filter_complex", "amix=inputs=2:normalize=0", "-c:a", "aac", "-b:a", "128k", audio + ".part.m4a"}))
            return 1;
        QFile::rename(audio + ".part.m4a", audio);
    }
    QFile side(audio + ".json");
    side.open(QIODevice::WriteOnly);
    side.write(QJsonDocument(QJsonObject{{"timing", QJsonObject{{"startedAt", 1.7e12}}},
                                         {"sync", QJsonObject{{"beeps", QJsonArray{1.7e12 + 5000}}}}}).toJson());
    side.close();

    // Decode speed of the audio reader against ffmpeg decoding to nothing.
    const double ffDecode = seconds([&] { ffmpeg({"-i", audio, "-f", "null", "-"}); });
    const double ourDecode = seconds([&] {
        auto r = sk::media::AudioReader::open(audio, {48000, 1});
        std::vector<float> chunk;
        while (r->read(chunk) == sk::media::ReadStatus::Ok) {}
    });
    std::printf("audio decode (48 kHz mono): %.0f× real time; ffmpeg -f null %.0f×; ratio %.2f\n",
                audioLen / ourDecode, audioLen / ffDecode, ffDecode / ourDecode);

    // Loudness envelope against ffmpeg's EBU R128 meter on the same file.
    const double ffLoud = seconds([&] { ffmpeg({"-i", audio, "-af", "ebur128", "-f", "null", "-"}); });
    const double ourLoud = seconds([&] { sk::Speakers::analyze(audio); });
    std::printf("loudness envelope: %.0f× real time; ffmpeg -af ebur128 %.0f×; ratio %.2f (goal ≥ 1)\n",
                audioLen / ourLoud, audioLen / ffLoud, ffLoud / ourLoud);

    // Start detection decodes only short windows.
    const int rounds = 10;
    std::optional<sk::Sync::Start> st;
    const double startTime = seconds([&] { for (int i = 0; i < rounds; ++i) st = sk::Sync::start(audio); }) / rounds;
    std::printf("start detection: %.3f s per recording (goal < 0.2 s, ratio %.2f); found at %.4f s\n",
                startTime, 0.2 / startTime, st && st->posSec ? *st->posSec : -1.0);

    // Picture-glitch scan of 1080p30 H.264 on two cores, against ffmpeg decoding the same file
    // on the same two cores.
    const QString video = QStringLiteral("%1/cam-1080p-%2.mp4").arg(cache).arg(int(videoLen));
    if (!QFileInfo::exists(video)) {
        std::printf("generating %s …\n", qPrintable(video));
        if (!ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(videoLen),
                     "-f", "lavfi", "-i", QStringLiteral("anoisesrc=a=0.01:r=48000:d=%1").arg(videoLen),
                     "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", "-shortest", video + ".part.mp4"}))
            return 1;
        QFile::rename(video + ".part.mp4", video);
    }
    // Sequential video reading (every frame decoded and turned into a small grey picture, as
    // scans use it) against ffmpeg decoding to nothing, both with every core.
    const double ffVideo = seconds([&] { ffmpeg({"-i", video, "-map", "0:v", "-f", "null", "-"}); });
    int frames = 0;
    const double ourVideo = seconds([&] {
        auto r = sk::media::VideoReader::open(video, {QSize(160, 90), sk::media::PixelFormat::Grey});
        while (r->next() == sk::media::ReadStatus::Ok) frames += !r->image().isNull();
    });
    std::printf("video reading (every frame, 160×90 grey): %.1f× real time; ffmpeg -f null %.1f×; ratio %.2f (%d frames)\n",
                videoLen / ourVideo, videoLen / ffVideo, ffVideo / ourVideo, frames);

    // Exact seeks, as the player and the export make them: random times, each landing on the
    // frame shown there (decoded from the key frame before, up to 8 s earlier at x264's default
    // spacing) and converted to a half-size picture; against `ffmpeg -ss t -frames:v 1` on the
    // same times (which also starts a process and opens the file each time). The same file
    // remuxed into an MPEG transport stream, whose seeks search timestamps, not an index.
    const QString videoTs = QStringLiteral("%1/cam-1080p-%2.ts").arg(cache).arg(int(videoLen));
    if (!QFileInfo::exists(videoTs)) {
        if (!ffmpeg({"-i", video, "-c", "copy", "-f", "mpegts", videoTs + ".part"})) return 1;
        QFile::rename(videoTs + ".part", videoTs);
    }
    std::vector<double> seekTimes;
    for (unsigned i = 0, x = 12345; i < 24; ++i) {
        x = x * 1664525u + 1013904223u;
        seekTimes.push_back((x >> 8) % 1000 / 1000.0 * (videoLen - 1));
    }
    struct Times {
        double mean = 0, worst = 0;
    };
    const auto timeSeeks = [&](const QString& file) {
        Times t;
        auto r = sk::media::VideoReader::open(file, {QSize(960, 540), sk::media::PixelFormat::RGB32});
        for (double at : seekTimes) {
            const double s = seconds([&] {
                if (r->seek(at) == sk::media::ReadStatus::Ok) r->image();
            });
            t.mean += s / double(seekTimes.size());
            t.worst = std::max(t.worst, s);
        }
        return t;
    };
    const auto timeFfmpeg = [&](const QString& file) {
        Times t;
        for (double at : seekTimes) {
            const double s = seconds([&] {
                ffmpeg({"-v", "fatal", "-ss", QString::number(at, 'f', 3), "-i", file, "-map", "0:v", "-frames:v", "1", "-f", "null", "-"});
            });
            t.mean += s / double(seekTimes.size());
            t.worst = std::max(t.worst, s);
        }
        return t;
    };
    for (const QString& file : {video, videoTs}) {
        const Times ours = timeSeeks(file), ff = timeFfmpeg(file);
        std::printf("exact seek, 1080p30 H.264 %s (%zu random times): mean %.0f ms, worst %.0f ms; ffmpeg -ss mean %.0f ms, "
                    "worst %.0f ms; ratio %.2f (mean), %.2f (worst)\n",
                    file.endsWith(".ts") ? "MPEG-TS" : "MP4", seekTimes.size(), ours.mean * 1000, ours.worst * 1000,
                    ff.mean * 1000, ff.worst * 1000, ff.mean / ours.mean, ff.worst / ours.worst);
    }

    useCores(2);
    const double ffScan = seconds([&] { ffmpeg({"-threads", "2", "-i", video, "-map", "0:v", "-f", "null", "-"}); });
    size_t found = 0;
    const double ourScan = seconds([&] { found = sk::Smart::pictureGlitches(video, "p0", 0, {}, {}, 2).size(); });
    useCores(0);
    std::printf("picture-glitch scan, 1080p30 H.264, 2 cores: %.1f× real time (goal ≥ 8); "
                "ffmpeg -f null %.1f×; ratio %.2f; %zu glitches\n",
                videoLen / ourScan, videoLen / ffScan, ffScan / ourScan, found);
    return 0;
}
