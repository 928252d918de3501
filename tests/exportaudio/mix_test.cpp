/*
 * Checks the sound side of an export in two ways: by reading the volume ramps worked out for
 * voices and music, and by mixing generated tones and measuring what comes out. The ramp tests
 * need no media, since they compare lists of ramps with expected times and gains. The mixing tests
 * write sine tones with ffmpeg, turn them into mix inputs, render those to interleaved 48 kHz
 * stereo and measure the amplitude at a given frequency, so every source can be told apart by its
 * pitch. The writer tests cover format names, size estimates and what happens to the target file
 * on success, cancellation and refusal.
 */
#include "exporting/ExportWriter.h"
#include "util/Error.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

// Takes pairs of in and out points in source seconds and puts them end to end, so {0, 10}, {20,
// 25} makes a 15 s programme. A "pieces" entry in extra is overwritten; its other keys, such as
// "audio", are kept.
Edit piecesEdit(std::initializer_list<std::pair<double, double>> list, QJsonObject extra = {})
{
    QJsonArray a;
    for (auto [i, o] : list) a.append(QJsonObject{{"in", i}, {"out", o}});
    extra["pieces"] = a;
    return Edit(extra, {"p0", "p1"});
}

// Returns void because the ASSERT macros leave by a plain return. A failure here therefore ends
// only this helper: the test is marked failed, but its remaining lines still run.
void tone(const QString& path, double freq, double secs, int channels, double amp = 0.3)
{
    QProcess p;
    // Every channel carries the whole tone (no up-mix, which would lower it).
    const QString one = QString("%1*sin(2*PI*%2*t)").arg(amp).arg(freq);
    // aevalsrc takes one expression per channel, separated by a bar, so repeating the expression
    // gives two equal channels of amplitude amp.
    const QString expr = channels == 2 ? one + "|" + one : one;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("aevalsrc=%1:s=48000:d=%2").arg(expr).arg(secs),
                       "-c:a", "pcm_s16le", path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Amplitude of one frequency in the left channel over [t0, t1) of an interleaved stereo buffer.
double level(const std::vector<float>& st, double freq, double t0, double t1)
{
    // Times become frame indexes, and a frame is two floats, hence the division by two when
    // clamping to the buffer. The window must hold at least one frame, as b - a is the divisor
    // below.
    const size_t a = size_t(t0 * 48000), b = std::min(size_t(t1 * 48000), st.size() / 2);
    double re = 0, im = 0;
    for (size_t i = a; i < b; ++i) {
        const double ph = 2 * M_PI * freq * double(i) / 48000;
        re += st[2 * i] * std::cos(ph);
        im += st[2 * i] * std::sin(ph);
    }
    // Correlating with cosine and sine makes the result independent of the tone's phase. A sine of
    // amplitude A sums to A * n / 2, so doubling and dividing by n gives A back. Other tones
    // cancel out when the window holds whole cycles of both, as 0.5 to 5.5 s does for 300, 440 and
    // 1000 Hz.
    return 2 * std::hypot(re, im) / double(b - a);
}

std::vector<float> render(const std::vector<MixInput>& in, double t0, double t1)
{
    std::vector<float> out;
    // The callback's n counts stereo frames, so 2 * n floats are appended for each block.
    renderMix(in, t0, t1, [&](const float* f, size_t n) { out.insert(out.end(), f, f + 2 * n); });
    return out;
}

Track audioTrack(const QString& path, std::vector<Segment> segs)
{
    Track t;
    t.kind = Track::Kind::Audio;
    t.path = path;
    t.segments = std::move(segs);
    return t;
}

double dB(double x) { return 20 * std::log10(x); }

} // namespace

// A ramp is start, end, gain from, gain to. Before the first ramp the gain is 1, between ramps the
// last value holds, and a ramp of no length is a step. At 3 s the second ramp is halfway: 0.5 +
// 0.5 * (3 - 2) / (4 - 2) = 0.75. With no ramps at all the gain is 1.
TEST(Mix, VolumeRamps)
{
    const MixInput in{{}, {{0, 0, 0.5, 0.5}, {2, 4, 0.5, 1.0}, {6, 6, 0.2, 0.2}}};
    const std::pair<double, double> cases[] = {{-1, 1}, {0, 0.5}, {1, 0.5}, {3, 0.75}, {5, 1}, {6, 0.2}, {99, 0.2}};
    for (auto [t, v] : cases) EXPECT_NEAR(in.volumeAt(t), v, 1e-9) << t;
    EXPECT_EQ(MixInput{}.volumeAt(3), 1);
}

TEST(Mix, VoiceVolume)
{
    using R = std::vector<std::tuple<double, double, double, double>>;
    const auto flat = [](const std::vector<Ramp<double>>& v) {
        R r;
        for (const auto& x : v) r.push_back({x.t0, x.t1, x.from, x.to});
        return r;
    };
    // The gain for -6 dB, about 0.501; ramps carry linear gains, while the edit's "vol" and "db"
    // are in decibels.
    const double m6 = std::pow(10.0, -6.0 / 20);
    struct Case {
        const char* name;
        QJsonObject audio;
        double main0;
        R want;
    };
    const Case cases[] = {
        {"no row: one ramp per piece at unity", {}, 0, {{0, 10, 1, 1}, {10, 15, 1, 1}}},
        {"+6 dB capped at 1", {{"p0", QJsonObject{{"vol", 6}}}}, 0, {{0, 10, 1, 1}, {10, 15, 1, 1}}},
        {"muted", {{"p0", QJsonObject{{"mute", true}}}}, 0, {{0, 10, 0, 0}, {10, 15, 0, 0}}},
        {"another solo", {{"p1", QJsonObject{{"solo", true}}}}, 2, {{2, 12, 0, 0}, {12, 17, 0, 0}}},
        {"envelope inside, on the edges and doubled",
         {{"p0", QJsonObject{{"env", QJsonArray{QJsonObject{{"s", 0}, {"db", 0}}, QJsonObject{{"s", 5}, {"db", -6}},
                                                QJsonObject{{"s", 5}, {"db", -6}}, QJsonObject{{"s", 10}, {"db", -6}}}}}}},
         0,
         {{0, 5, 1, m6}, {5, 10, m6, m6}, {10, 15, m6, m6}}},
    };
    // The pieces last 10 s and 5 s, so their ramps cover 0 to 10 and 10 to 15 on the programme
    // clock, moved later by main0: with 2 they become 2 to 12 and 12 to 17. In the envelope case
    // the doubled point at 5 s and the points on the edges must not add ramps of no length.
    for (const Case& c : cases) {
        Edit e = piecesEdit({{0, 10}, {20, 25}}, QJsonObject{{"audio", c.audio}});
        const R got = flat(voiceVolume(e, "p0", c.main0));
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(std::get<0>(got[i]), std::get<0>(c.want[i]), 1e-9) << c.name << i;
            EXPECT_NEAR(std::get<1>(got[i]), std::get<1>(c.want[i]), 1e-9) << c.name << i;
            EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(c.want[i]), 1e-6) << c.name << i;
            EXPECT_NEAR(std::get<3>(got[i]), std::get<3>(c.want[i]), 1e-6) << c.name << i;
        }
    }
}

TEST(Mix, Ducking)
{
    // Speech frames (50 ms each) of source time; pieces [0, 100].
    const auto speech = [](std::initializer_list<std::pair<double, double>> ranges) {
        // At 20 frames a second the table covers 101 s, a little more than the piece. Frames left
        // unset count as silence.
        Speakers::Frames f(2020);
        for (auto [a, b] : ranges)
            for (size_t i = size_t(a * 20); i < size_t(b * 20); ++i) f[i] = QString("p0");
        return f;
    };
    const double up = musicGain(-16), down = musicGain(-26);
    using R = std::vector<std::pair<double, bool>>; // ramp start, true = down
    struct Case {
        const char* name;
        Speakers::Frames frames;
        double start, len, main0;
        bool duck;
        R want;
    };
    // Ducking is decided in blocks of 0.5 s. Speech from 1.2 to 7.3 s touches the blocks from 1.0
    // to 7.5, so the music goes down at 1.0 and comes up at 7.5; main0 = 11 moves that to 12.0 and
    // 18.5. Music that ends during speech gets no ramp back up.
    const Case cases[] = {
        {"speech at 0.45 s ducks from the block start", speech({{0.45, 0.5}}), 0, 10, 0, true, {{0, true}, {0.5, false}}},
        {"long speech: one ramp down, up at the first silent block", speech({{1.2, 7.3}}), 0, 20, 0, true,
         {{1.0, true}, {7.5, false}}},
        {"main0 shifts ramps", speech({{1.2, 7.3}}), 0, 20, 11, true, {{12.0, true}, {18.5, false}}},
        {"row start", speech({{12, 13}}), 10, 5, 0, true, {{12.0, true}, {13.0, false}}},
        {"ends ducked", speech({{3, 50}}), 0, 10, 0, true, {{3.0, true}}},
        {"no duck", speech({{1, 5}}), 0, 10, 0, false, {}},
        {"beyond the table", speech({}), 200, 10, 0, true, {}},
    };
    const Edit e = piecesEdit({{0, 100}});
    for (const Case& c : cases) {
        const auto v = musicVolume(e, &c.frames, c.start, c.len, c.main0, -16, c.duck, -10);
        // The first entry sets the undipped level from time 0, even for music that starts later;
        // the ducking ramps follow it, which is why the expected list is compared from index 1. A
        // ramp lasts 0.25 s whichever way it goes.
        ASSERT_GE(v.size(), 1u) << c.name;
        EXPECT_EQ(v[0].t0, 0) << c.name;
        EXPECT_NEAR(v[0].to, up, 1e-9) << c.name;
        ASSERT_EQ(v.size() - 1, c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const auto& r = v[i + 1];
            EXPECT_NEAR(r.t0, c.want[i].first, 1e-9) << c.name;
            EXPECT_NEAR(r.t1 - r.t0, 0.25, 1e-9) << c.name;
            EXPECT_NEAR(r.to, c.want[i].second ? down : up, 1e-9) << c.name;
        }
    }
    // No analysis: a flat level; "vol" +6 is capped at unity; a duck of 0 changes nothing.
    EXPECT_EQ(musicVolume(e, nullptr, 0, 10, 0, -16, true, -10).size(), 1u);
    EXPECT_EQ(musicGain(6), 1);
    const Speakers::Frames f = speech({{1, 2}});
    for (const auto& r : musicVolume(e, &f, 0, 10, 0, -16, true, 0)) EXPECT_EQ(r.from, r.to);
}

TEST(Mix, MutedPersonLeavesNoTraceAndMusicDucks)
{
    QTemporaryDir dir;
    const QString v0 = dir.filePath("p0.wav"), v1 = dir.filePath("p1.wav"), music = dir.filePath("music.wav");
    tone(v0, 440, 12, 1);
    tone(v1, 1000, 12, 1);
    tone(music, 300, 12, 2, 0.5);

    // p1 muted; p0 speaks in [2, 6) of source time; the cut [6, 8) is removed.
    Edit e = piecesEdit({{0, 6}, {8, 12}}, QJsonObject{{"audio", QJsonObject{{"p1", QJsonObject{{"mute", true}}}}}});
    // A segment is given here as programme start, length and source start: the second plays source
    // 8 to 12 at programme 6 to 10, closing the cut. The frames mark speech on the source clock,
    // and since it ends where the cut begins, the music is ducked at 2 to 6 s on the programme
    // clock too.
    Program prog;
    prog.length = 10;
    prog.tracks.push_back(audioTrack(v0, {{0, 6, 0, 1}, {6, 4, 8, 1}}));
    prog.tracks.push_back(audioTrack(v1, {{0, 6, 0, 1}, {6, 4, 8, 1}}));
    prog.voiceTrack["p0"] = 0;
    prog.voiceTrack["p1"] = 1;
    prog.music.push_back({"m", music, 0, 10, musicGain(-16), true, -16});
    Speakers::Frames frames(260);
    for (size_t i = 40; i < 120; ++i) frames[i] = QString("p0");

    // The muted person still counts as an input, with a gain of 0, so there are two voices and the
    // music.
    const auto inputs = mixInputs(prog, e, {}, &frames);
    ASSERT_EQ(inputs.size(), 3u);
    const auto out = render(inputs, 0, 10);
    ASSERT_EQ(out.size(), size_t(10 * 48000 * 2));

    EXPECT_NEAR(level(out, 440, 0.5, 5.5), 0.3, 0.01);
    EXPECT_LT(level(out, 1000, 0.1, 9.9), 1e-4); // the muted person
    // Both windows keep clear of the quarter-second ramps that start at 2 and 6 s, so each
    // measures a steady level: about 0.5 * 0.158 = 0.079 in the pause and 10 dB less under speech.
    const double pause = level(out, 300, 7, 9.5), under = level(out, 300, 3, 5.5);
    EXPECT_NEAR(dB(pause), -16 + dB(0.5), 1.0);
    EXPECT_NEAR(dB(under) - dB(pause), -10, 1.0);

    // Music above 0 dB plays at full scale and ducks from its own level: "vol" +6 with the
    // default duck of −10 is −4 dB under speech.
    Program louder = prog;
    louder.music = {{"m", music, 0, 10, musicGain(6), true, 6}};
    const auto loud = mixInputs(louder, e, {}, &frames);
    // The music comes first in the list of inputs; index 0 would not show the dip if it were a
    // voice.
    EXPECT_NEAR(loud[0].volumeAt(1), 1, 1e-9);
    EXPECT_NEAR(loud[0].volumeAt(4), std::pow(10.0, -4 / 20.0), 1e-9);

    // A cleaned voice plays as it is: the mute is not applied again.
    const auto cleanedIn = mixInputs(prog, e, {{"p1", v1}}, nullptr);
    // The plain tone stands in as the cleaned file, so applying the mute once more would show as
    // silence at 1000 Hz.
    EXPECT_NEAR(level(render(cleanedIn, 0, 3), 1000, 0.1, 2.9), 0.3, 0.01);
}

// Two equal tones in phase add up to 1.8. The upper bound shows that the sum is held below full
// scale, the lower one that it isn't simply turned down far more than needed.
TEST(Mix, LimiterHoldsFullScale)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.wav");
    tone(a, 200, 2, 1, 0.9);
    const std::vector<MixInput> in{{audioTrack(a, {{0, 2, 0, 1}}), {}}, {audioTrack(a, {{0, 2, 0, 1}}), {}}};
    const auto out = render(in, 0, 2);
    float peak = 0;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 0.98f);
    EXPECT_GT(peak, 0.9f);
}

TEST(Writer, Formats)
{
    EXPECT_EQ(formatFromRaw("1080p HEVC"), Format::HEVC);
    EXPECT_EQ(formatFromRaw("audio"), std::nullopt);
    EXPECT_EQ(storedFormat("1080P"), Format::H264);
    EXPECT_EQ(detail(Format::HD), QString("1280×720 · H.264 · quick to upload"));
    for (Format f : kAllFormats) EXPECT_EQ(formatFromRaw(rawValue(f)), f);
    // The export panel's estimates: ten minutes of 1080p, half a minute of it, a minute of sound.
    EXPECT_EQ(estimatedBytes(Format::H264, 600), 750'000'000);
    // The estimate grows in line with the length: 750,000,000 bytes over 600 s is 1.25 MB a
    // second, so 30 s gives 37,500,000. Sound alone comes to 32,000 bytes a second.
    EXPECT_EQ(estimatedBytes(Format::H264, 30), 37'500'000);
    EXPECT_EQ(estimatedBytes(Format::Audio, 60), 1'920'000);
}

TEST(Writer, AudioFileAndSafeTarget)
{
    QTemporaryDir dir;
    const QString v0 = dir.filePath("p0.wav");
    tone(v0, 440, 5, 1);
    const std::vector<MixInput> in{{audioTrack(v0, {{0, 5, 0, 1}}), {}}};
    const QString target = dir.filePath("show.m4a");

    std::vector<double> seen;
    // The range starts before the programme and is clipped to it: -3 to 4 s becomes 0 to 4 s,
    // hence the 4 s duration expected below.
    writeAudio(in, 5, target, std::pair{-3.0, 4.0}, [&](double x) { seen.push_back(x); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration", "-of",
                        "default=nw=1", target});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString info = p.readAllStandardOutput();
    EXPECT_TRUE(info.contains("codec_name=aac")) << info.toStdString();
    EXPECT_TRUE(info.contains("sample_rate=48000")) << info.toStdString();
    EXPECT_TRUE(info.contains("channels=2")) << info.toStdString();
    EXPECT_EQ(info.count("codec_name="), 1);
    const double dur = info.section("duration=", 1).toDouble();
    EXPECT_NEAR(dur, 4.0, 1.0 / 30);

    // A cancelled export leaves the earlier file as it was and no temporary file behind.
    const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    std::stop_source stop;
    // The stop is requested from inside the progress callback, so it arrives while the export is
    // under way, after some of the sound has been handled. The empty range stands for the whole
    // programme.
    EXPECT_THROW(writeAudio(in, 5, target, {}, [&](double x) { if (x > 0.2) stop.request_stop(); }, stop.get_token()),
                 sk::Error);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // the tone and the export

    // The export's own input is refused, and stays unharmed.
    const qint64 size = QFileInfo(v0).size();
    // A try block instead of EXPECT_THROW, because the message has to be read: it must name the
    // file that was refused.
    try {
        writeAudio(in, 5, v0, {}, {});
        FAIL() << "an input was accepted as the target";
    } catch (const sk::Error& e) {
        EXPECT_TRUE(e.message().contains("p0.wav")) << e.message().toStdString();
    }
    EXPECT_EQ(QFileInfo(v0).size(), size);
}
