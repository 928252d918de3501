#include "../media/make_media.h"
#include "analysis/Speakers.h"
#include "media/Damage.h"
#include "playback/Recording.h"
#include "util/Error.h"
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Speakers;
using sk::test::ffmpeg;

namespace {

Voice voice(const QString& id, double offset, std::vector<float> env, float thr)
{
    Loudness l;
    l.env = std::move(env);
    l.thr = thr;
    return Voice{id, offset, l};
}

// Frames from a compact description: one character per frame, '.' for nobody, '*' for
// cross-talk, a digit d for "p<d>".
Frames parse(const std::string& s)
{
    Frames f;
    for (char c : s) {
        if (c == '.') f.push_back(std::nullopt);
        else if (c == '*') f.push_back(QStringLiteral("*"));
        else f.push_back(QStringLiteral("p%1").arg(c));
    }
    return f;
}

Frames repeat(const std::string& pattern, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) s += pattern;
    return parse(s);
}

std::vector<Segment> segs(std::initializer_list<Segment> l) { return l; }

} // namespace

TEST(Speakers, ThresholdAndMedian)
{
    const Loudness silent = loudness(std::vector<float>(100, -90.0f));
    EXPECT_EQ(silent.thr, -62.0f);
    EXPECT_EQ(silent.med, -90.0f);
    const Loudness empty = loudness({});
    EXPECT_EQ(empty.thr, -62.0f);
    EXPECT_EQ(empty.med, -90.0f);

    // 15 % at the floor, the top 2.5 % at the peak, a ramp between (in shuffled order).
    auto ramp = [](float floor, float peak) {
        std::vector<float> env(200, peak);
        for (int i = 0; i < 30; ++i) env[size_t(i)] = floor;
        for (int i = 30; i < 195; ++i) env[size_t(i)] = floor + (peak - floor) * float(i - 30) / 165.0f;
        std::swap(env[0], env[199]);
        std::swap(env[50], env[150]);
        return env;
    };
    EXPECT_FLOAT_EQ(loudness(ramp(-60, -20)).thr, -46.0f);   // 0.35 × 40 = 14, the upper clamp
    EXPECT_FLOAT_EQ(loudness(ramp(-50, -40)).thr, -44.0f);   // the lower clamp 6
    EXPECT_FLOAT_EQ(loudness(ramp(-70, -40)).thr, -59.5f);   // 0.35 × 30
    // Median of the values above the floor: the upper middle for an even count.
    const Loudness l = loudness({-80, -80, -80, -80, -80, -80, -80, -10, -30, -20, -40});
    EXPECT_EQ(l.med, -20.0f);
    EXPECT_EQ(l.env[7], -10.0f);   // kept in the order given
}

TEST(Speakers, WhoSpeaksPerFrame)
{
    const struct { float a, b; const char* who; } cases[] = {
        {10, 7, "*"}, {10, 5, "p0"}, {5, 10, "p1"}, {0.5f, -1, "p0"}, {-1, 0.5f, "p1"}, {0, 0, nullptr}, {6, 6, "*"},
    };
    for (const auto& c : cases) {
        // Margins above thresholds -40 and -50.
        const auto f = frames({voice("p0", 0, {-40 + c.a}, -40), voice("p1", 0, {-50 + c.b}, -50)}, 0.05);
        ASSERT_EQ(f.size(), 1u);
        if (c.who) { EXPECT_EQ(f[0].value_or("none"), c.who) << c.a << " " << c.b; }
        else EXPECT_FALSE(f[0]) << c.a << " " << c.b;
    }
    // Offsets: p1 starts at 1 s; p0's envelope ends after 0.5 s.
    const auto f = frames({voice("p0", 0, std::vector<float>(10, -10), -40), voice("p1", 1.0, std::vector<float>(20, -10), -40)}, 2.1);
    ASSERT_EQ(f.size(), 42u);
    EXPECT_EQ(f[9].value_or(""), "p0");
    EXPECT_FALSE(f[10]);
    EXPECT_FALSE(f[19]);
    EXPECT_EQ(f[20].value_or(""), "p1");
    EXPECT_EQ(f[39].value_or(""), "p1");
    EXPECT_FALSE(f[40]);
    EXPECT_TRUE(frames({}, 0).empty());
    EXPECT_TRUE(frames({}, std::nan("")).empty());
    EXPECT_EQ(frames({}, 0.01).size(), 1u);
}

TEST(Speakers, SegmentsVoteHoldAndJoin)
{
    // Voting per half second.
    EXPECT_EQ(segments(parse("000111...."), 0, 0), segs({{"p0", 0, 0.5}}));
    EXPECT_EQ(segments(parse("00........"), 0, 0), segs({{"_", 0, 0.5}}));
    EXPECT_EQ(segments(parse("***000...."), 0, 0), segs({{"*", 0, 0.5}}));
    EXPECT_EQ(segments(parse("0001111"), 0, 0), segs({{"p1", 0, 0.35}}));
    EXPECT_TRUE(segments({}, 4, 1.6).empty());

    // Hold: 1.5 s of silence between p0 takes p0; 2 s stays silent; a silent start stays.
    Frames held = repeat("0000000000", 4);
    const Frames gap15 = repeat("..........", 3), gap20 = repeat("..........", 4);
    Frames f1 = held; f1.insert(f1.end(), gap15.begin(), gap15.end()); f1.insert(f1.end(), held.begin(), held.end());
    EXPECT_EQ(segments(f1, 0, 1.6), segs({{"p0", 0, 5.5}}));
    Frames f2 = held; f2.insert(f2.end(), gap20.begin(), gap20.end()); f2.insert(f2.end(), held.begin(), held.end());
    EXPECT_EQ(segments(f2, 0, 1.6), segs({{"p0", 0, 2}, {"_", 2, 4}, {"p0", 4, 6}}));
    Frames f3 = gap15; f3.insert(f3.end(), held.begin(), held.end());
    EXPECT_EQ(segments(f3, 0, 1.6), segs({{"_", 0, 1.5}, {"p0", 1.5, 3.5}}));

    // Minimum length: p0 10 s, p1 1 s, p0 10 s is one p0 segment; a short start joins the next.
    const auto build = [](std::initializer_list<std::pair<char, int>> parts) {
        std::string s;
        for (auto [c, secs] : parts) s += std::string(size_t(secs * 20), c);
        return parse(s);
    };
    EXPECT_EQ(segments(build({{'0', 10}, {'1', 1}, {'0', 10}}), 4, 1.6), segs({{"p0", 0, 21}}));
    EXPECT_EQ(segments(build({{'0', 2}, {'1', 10}}), 4, 1.6), segs({{"p1", 0, 12}}));
    // A short last segment joins the one before; a lone short segment stays.
    EXPECT_EQ(segments(build({{'0', 10}, {'1', 2}}), 4, 1.6), segs({{"p0", 0, 12}}));
    EXPECT_EQ(segments(build({{'1', 2}}), 4, 1.6), segs({{"p1", 0, 2}}));
    // A short segment goes to the longer side: here the next one.
    EXPECT_EQ(segments(build({{'0', 5}, {'1', 2}, {'2', 8}}), 4, 1.6), segs({{"p0", 0, 5}, {"p2", 5, 15}}));
}

TEST(Speakers, AnalyzeMeasuresTheWholeRecording)
{
    QTemporaryDir dir;
    // 2 s of a 0.5 sine (-9.03 dB), 1 s of silence, 1.02 s of a 0.05 sine (-29.03 dB).
    const QString path = dir.filePath("voice.m4a");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=if(lt(t\\,2)\\,0.5\\,if(lt(t\\,3)\\,0\\,0.05))*sin(2*PI*440*t):s=48000:d=4.02",
                        "-c:a", "aac", "-b:a", "192k", path}));
    const auto l = analyze(path);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->env.size(), 80u);   // the last partial frame is dropped
    EXPECT_NEAR(l->env[10], -9.03, 0.3);
    EXPECT_LT(l->env[50], -80);
    EXPECT_NEAR(l->env[75], -29.03, 0.3);

    const QString video = dir.filePath("video.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=s=64x48:d=1", "-c:v", "libx264", video}));
    EXPECT_FALSE(analyze(video));

    // A recording cut short gives the envelope of what reads; the damage goes to the journal.
    const QString whole = dir.filePath("whole.m4a");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=30", "-c:a", "aac", "-movflags", "+faststart", whole}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(dir.filePath("cut.m4a"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    const long long mark = media::damage::mark();
    const auto cut = analyze(out.fileName());
    ASSERT_TRUE(cut);
    EXPECT_NEAR(double(cut->env.size()) / kFramesPerSecond, 15.0, 1.0);
    EXPECT_EQ(media::damage::since(mark, {out.fileName()}).size(), 1u);
    EXPECT_THROW(analyze(dir.filePath("missing.m4a")), Error);
}

TEST(Speakers, ThreePersonConversationAgreesWithTheTruth)
{
    // Three microphones; turns of 1.5–6 s, each person's speech heard at -24 dB on the others'
    // microphones, room noise at -60 dB, and short overlaps at some turn changes.
    QTemporaryDir dir;
    const int rate = 16000;
    const double length = 120;
    const size_t n = size_t(length * rate);
    std::vector<std::vector<float>> mic(3, std::vector<float>(n, 0.0f));
    std::vector<int> truth(size_t(length * 20), -1);   // who alone speaks per frame, -2 for overlap
    uint32_t seed = 12345;
    auto rnd = [&] { seed = seed * 1664525u + 1013904223u; return double(seed) / 4294967296.0; };
    double t = 1.0;
    int who = 0;
    while (t < length - 2) {
        const double len = 1.5 + 4.5 * rnd();
        const double end = std::min(t + len, length - 1);
        const double level = 0.1 + 0.2 * rnd();
        for (size_t k = size_t(t * rate); k < size_t(end * rate); ++k) {
            // Syllables: a 4 Hz envelope over a voiced tone with harmonics.
            const double s = double(k) / rate;
            const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * s);
            const double v = level * env * (std::sin(2 * M_PI * 140 * s) + 0.5 * std::sin(2 * M_PI * 280 * s)
                                             + 0.25 * std::sin(2 * M_PI * 560 * s));
            for (int m = 0; m < 3; ++m) mic[size_t(m)][k] += float(m == who ? v : v * 0.063);
        }
        for (size_t f = size_t(t * 20); f < size_t(end * 20); ++f) truth[f] = truth[f] == -1 ? who : -2;
        const int next = (who + 1 + int(rnd() * 2)) % 3;
        t = end + (rnd() < 0.2 ? -0.3 : 0.2 + 0.8 * rnd());   // sometimes they overlap
        who = next;
    }
    std::vector<Voice> voices;
    for (int m = 0; m < 3; ++m) {
        for (float& v : mic[size_t(m)]) v += float(0.001 * (2 * rnd() - 1));
        const QString wav = dir.filePath(QStringLiteral("p%1.wav").arg(m)), m4a = dir.filePath(QStringLiteral("p%1.m4a").arg(m));
        ASSERT_TRUE(sk::test::writeWav(wav, mic[size_t(m)], rate));
        ASSERT_TRUE(ffmpeg({"-i", wav, "-ar", "48000", "-c:a", "aac", m4a}));
        const auto l = analyze(m4a);
        ASSERT_TRUE(l);
        voices.push_back({QStringLiteral("p%1").arg(m), 0, *l});
    }
    const Frames f = frames(voices, length);
    int agree = 0, total = 0;
    for (size_t i = 0; i < truth.size() && i < f.size(); ++i) {
        if (truth[i] < 0) continue;
        ++total;
        agree += f[i] && *f[i] == QStringLiteral("p%1").arg(truth[i]);
    }
    ASSERT_GT(total, 1000);
    EXPECT_GE(double(agree) / total, 0.95) << agree << " of " << total;
}

// A joined recording's envelope on its own timeline: each local frame takes the media frame
// under its middle, so a part stretched by a slow clock stays on its frames from the start
// (reading media frame ⌊k / rate⌋ puts it one frame late for minutes).
TEST(Speakers, AStretchedPartLandsOnTheFramesUnderTheirMiddle)
{
    QTemporaryDir dir;
    std::vector<float> s(size_t(4 * 16000), 0.0f);
    for (size_t k = 16000; k < 17600; ++k) s[k] = 0.5f * float(std::sin(2 * M_PI * 440 * double(k) / 16000));
    const QString wav = dir.filePath("burst.wav");
    ASSERT_TRUE(sk::test::writeWav(wav, s, 16000));   // loud in media frames 20 and 21

    const struct { double place, rate; int first; } cases[] = {
        {0, 1.0004, 20},   // media 1.0–1.1 s plays at 1.0004–1.1004 s: frames 20 and 21
        {0, 1.06, 21},     // 1.06–1.166: the middles of frames 21 and 22
        {0.54, 1, 31},     // 1.54–1.64: off the 50 ms grid
    };
    for (const auto& c : cases) {
        Recording rec;
        rec.parts.push_back({wav, c.place, 4.0, c.rate, std::nullopt});
        rec.duration = rec.parts[0].end();
        const auto l = analyzeRecording(rec);
        ASSERT_TRUE(l);
        for (int k = c.first - 2; k <= c.first + 3; ++k) {
            const bool loud = k == c.first || k == c.first + 1;
            EXPECT_EQ(l->env[size_t(k)] > -30, loud) << c.place << " " << c.rate << " frame " << k;
        }
    }
}

// A frame is voiced when it repeats at a voice's pitch: a buzz with its harmonics and a held
// tone are; a hiss, a room's rumble-less pink tone and silence are not.
TEST(Speakers, VoicedFramesRepeatAtAPitch)
{
    constexpr int n = kAnalysisRate / kFramesPerSecond;
    unsigned seed = 3;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    };
    std::vector<float> buzz(n), tone(n), hiss(n), pink(n), quiet(n, 0.0f);
    float b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kAnalysisRate;
        for (int h = 1; h <= 8; ++h) buzz[size_t(i)] += float(0.2 / h * std::sin(2 * M_PI * 150 * h * t));
        tone[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 220 * t));
        hiss[size_t(i)] = 0.1f * noise();
        // Pink-ish: white noise through three leaky integrators of different speeds.
        const float w = noise();
        b0 = 0.99765f * b0 + w * 0.099f;
        b1 = 0.963f * b1 + w * 0.2965f;
        b2 = 0.57f * b2 + w * 1.0527f;
        pink[size_t(i)] = 0.02f * (b0 + b1 + b2 + w * 0.1848f);
    }
    EXPECT_TRUE(voicedFrame(buzz.data()));
    EXPECT_TRUE(voicedFrame(tone.data()));
    EXPECT_FALSE(voicedFrame(hiss.data()));
    EXPECT_FALSE(voicedFrame(pink.data()));
    EXPECT_FALSE(voicedFrame(quiet.data()));
}

// A person's speech level is read on their speech frames: voiced and well over the floor of
// their own turns. A speaker in a hall, whose turns carry its hiss between words and the
// reverberation's fading tails, reads at his speech, not below it, beside a clean speaker over
// a white floor.
TEST(Speakers, SpeechLevelIsReadOnVoicedFramesOverTheSpeakersOwnFloor)
{
    // 20 s: the hall speaker's turn, then the clean one's, 5 s each, twice. -60 dB floor on both.
    std::vector<float> hall(400, -60.0f), clean(400, -60.0f);
    std::vector<bool> hallVoiced(400, false), cleanVoiced(400, false);
    for (int turn = 0; turn < 4; ++turn) {
        for (int k = 0; k < 100; ++k) {
            const size_t i = size_t(turn * 100 + k);
            if (turn % 2 == 0) {
                // Speech at -25 (±3) on half the frames, then a reverberation tail at -33 and
                // hiss at -40 between words.
                const int at = k % 10;
                if (at < 5) hall[i] = -25.0f + float((k % 7) - 3), hallVoiced[i] = true;
                else if (at < 7) hall[i] = -33.0f, hallVoiced[i] = true;
                else hall[i] = -40.0f;
                clean[i] = std::max(-60.0f, hall[i] - 20);   // heard on the other microphone
            } else {
                const bool talking = k % 10 < 8;
                clean[i] = talking ? -33.5f + float((k % 5) - 2) : -60.0f;
                cleanVoiced[i] = talking;
                hall[i] = std::max(-60.0f, clean[i] - 20);
            }
        }
    }
    Voice a = voice("p0", 0, hall, -45), b = voice("p1", 0, clean, -50);
    a.loud = loudness(hall);
    a.loud.voiced = hallVoiced;
    b.loud = loudness(clean);
    b.loud.voiced = cleanVoiced;
    const std::vector<float> levels = speechLevels({a, b});
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], -25, 1.0);
    EXPECT_NEAR(levels[1], -33.5, 1.0);
    // Without the voicing known, the hiss still stays out (it is not far enough over his own floor).
    a.loud.voiced.clear();
    b.loud.voiced.clear();
    EXPECT_NEAR(speechLevels({a, b})[0], -25, 3.5);
}
