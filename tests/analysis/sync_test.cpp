#include "../media/make_media.h"
#include "analysis/Sync.h"
#include "fixtures.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using sk::test::ffmpeg;

namespace {

std::vector<float> sine(double f, double rate, int n, double amp = 0.5)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) x[size_t(k)] = float(amp * std::sin(2 * M_PI * f * k / rate));
    return x;
}

// Encodes a sound (mono, 48 kHz) as AAC, in MP4 with a small picture or in M4A.
bool record(const QString& path, const std::vector<float>& sound, bool video = true)
{
    const QString wav = path + ".wav";
    if (!sk::test::writeWav(wav, sound, 48000)) return false;
    QStringList args{"-i", wav};
    if (video) args << "-f" << "lavfi" << "-i" << "color=c=gray:s=64x48:r=5"
                    << "-c:v" << "libx264" << "-preset" << "ultrafast";
    const bool ok = ffmpeg(args + QStringList{"-c:a", "aac", "-b:a", "160k", "-shortest", path});
    QFile::remove(wav);
    return ok;
}

std::vector<float> silence(double seconds) { return std::vector<float>(size_t(seconds * 48000), 0.0f); }

QJsonArray arr(std::initializer_list<double> v)
{
    QJsonArray a;
    for (double d : v) a.append(d);
    return a;
}

const std::vector<double> kStart{1800, 2400, 3000};
const std::vector<double> kDrift{14000, 15000, 16000};
constexpr double S = 1.7e12;   // "startedAt"

} // namespace

TEST(Sync, FindBeepEdgeCases)
{
    const double rate = 48000;
    // A three-tone sequence at sample 4800 of one second of near silence.
    std::vector<float> x(48000, 0.0f);
    for (size_t i = 0; i < kStart.size(); ++i) {
        const auto s = sine(kStart[i], rate, 2880);
        std::copy(s.begin(), s.end(), x.begin() + 4800 + long(i) * 2880);
    }
    auto m = Sync::findBeep(x, rate, kStart, 60);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->index, 4800);
    EXPECT_NEAR(m->score, 1.0, 0.02);

    // Too short a window, silence, the wrong tones, an empty list, no tone length.
    EXPECT_FALSE(Sync::findBeep(std::vector<float>(8640, 0.3f), rate, kStart, 60));
    EXPECT_FALSE(Sync::findBeep(std::vector<float>(8640 + 1, 0.0f), rate, kStart, 60));
    EXPECT_FALSE(Sync::findBeep(x, rate, {1000, 1200, 1400}, 60));
    auto any = Sync::findBeep(x, rate, {}, 60);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->index, 0);
    EXPECT_EQ(any->score, 1.0);
    EXPECT_FALSE(Sync::findBeep(x, rate, kStart, 0));
    EXPECT_FALSE(Sync::findBeep(x, rate, kStart, -60));
    EXPECT_FALSE(Sync::findBeep(x, rate, kStart, 1e300));

    // Two equal sequences: the earlier wins.
    std::vector<float> twice(48000, 0.0f);
    const auto one = sine(2000, rate, 2880);
    std::copy(one.begin(), one.end(), twice.begin() + 2400);
    std::copy(one.begin(), one.end(), twice.begin() + 24000);
    m = Sync::findBeep(twice, rate, {2000}, 60);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->index, 2400);
}

TEST(Sync, HighPassKeepsHighAndRemovesLow)
{
    EXPECT_TRUE(Sync::highPass({}, 48000, 1000).empty());
    const auto rms = [](const std::vector<float>& v) {
        double s = 0;
        for (size_t k = v.size() / 2; k < v.size(); ++k) s += double(v[k]) * v[k];
        return std::sqrt(s / double(v.size() / 2));
    };
    const auto hi = Sync::highPass(sine(15000, 48000, 9600), 48000, 11200);
    const auto lo = Sync::highPass(sine(2000, 48000, 9600), 48000, 11200);
    ASSERT_EQ(hi.size(), 9600u);
    EXPECT_NEAR(rms(hi), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(rms(lo), 0.02);
    // Cut-off gain of a Butterworth: -3 dB.
    EXPECT_NEAR(rms(Sync::highPass(sine(11200, 48000, 9600), 48000, 11200)), 0.5 / 2, 0.01);
}

TEST(Sync, StartFromTheBeepsInTheSound)
{
    QTemporaryDir dir;
    const QString cam = dir.filePath("cam.mp4");
    // The start sequence at media 12.000 s, a decoy sequence of other tones at 4 s.
    auto sound = silence(20);
    sk::test::addTones(sound, 48000, 12.0, kStart);
    sk::test::addTones(sound, 48000, 4.0, {1000, 1100, 1200});
    ASSERT_TRUE(record(cam, sound));
    const QString side = cam + ".json";
    const auto sidecar = [&](const QJsonObject& sync) {
        QJsonObject o{{"timing", QJsonObject{{"startedAt", S}}}};
        if (!sync.isEmpty()) o["sync"] = sync;
        sk::test::writeJson(side, o);
    };

    // The beep was played 250 ms after the recorder's own start stamp.
    const double b = S + 12250;
    sidecar(QJsonObject{{"beeps", arr({S - 5000, b})}});
    auto st = Sync::start(cam);
    ASSERT_TRUE(st && st->posSec && st->beepAt);
    EXPECT_NEAR(*st->posSec, 12.0, 0.001);
    EXPECT_EQ(*st->beepAt, b);
    EXPECT_NEAR(st->at, S + 250, 1.0);
    EXPECT_EQ(st->at, std::round(st->at));

    // Damaged tone values count as missing: the default sequence is still found.
    for (const QJsonValue& ms : {QJsonValue(0), QJsonValue(-60), QJsonValue(1e12), QJsonValue("60")}) {
        sidecar(QJsonObject{{"beeps", arr({b})}, {"toneHz", QJsonArray()}, {"toneMs", ms}});
        st = Sync::start(cam);
        ASSERT_TRUE(st && st->posSec);
        EXPECT_NEAR(*st->posSec, 12.0, 0.001);
    }

    // Only the three earliest candidates are tried.
    sidecar(QJsonObject{{"beeps", arr({b, S + 1000, S + 2000, S + 3000})}});
    st = Sync::start(cam);
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->beepAt);
    EXPECT_EQ(st->at, S);

    // No sync object, beeps that are not all numbers, a sequence that is not there.
    for (const QJsonObject& sync : {QJsonObject{}, QJsonObject{{"beeps", QJsonArray{b, "x"}}},
                                    QJsonObject{{"beeps", arr({b})}, {"toneHz", arr({500, 700})}}}) {
        sidecar(sync);
        st = Sync::start(cam);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->at, S);
        EXPECT_FALSE(st->beepAt || st->posSec);
        EXPECT_EQ(Sync::driftRate(cam, *st, 20), 1.0);
    }

    // No sidecar, not an object, no numeric start: no start at all.
    QFile::remove(side);
    EXPECT_FALSE(Sync::start(cam));
    sk::test::writeFile(side, "[1, 2]");
    EXPECT_FALSE(Sync::start(cam));
    sk::test::writeJson(side, QJsonObject{{"timing", QJsonObject{{"startedAt", "1700000000000"}}}});
    EXPECT_FALSE(Sync::start(cam));

    // A recording without sound gives the stamp.
    const QString mute = dir.filePath("mute.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=s=64x48:d=3", "-c:v", "libx264", mute}));
    sk::test::writeJson(mute + ".json", QJsonObject{{"timing", QJsonObject{{"startedAt", S}}},
                                                    {"sync", QJsonObject{{"beeps", arr({S + 1000})}}}});
    st = Sync::start(mute);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->at, S);
    EXPECT_FALSE(st->beepAt);
}

TEST(Sync, BeepNearTheStartIsSearchedFromZero)
{
    QTemporaryDir dir;
    const QString cam = dir.filePath("early.m4a");
    auto sound = silence(6);
    sk::test::addTones(sound, 48000, 0.4, kStart);
    ASSERT_TRUE(record(cam, sound, false));
    sk::test::writeJson(cam + ".json", QJsonObject{{"timing", QJsonObject{{"startedAt", S}}},
                                                   {"sync", QJsonObject{{"beeps", arr({S - 600})}}}});
    const auto st = Sync::start(cam);
    ASSERT_TRUE(st && st->posSec);
    EXPECT_NEAR(*st->posSec, 0.4, 0.001);
    EXPECT_NEAR(st->at, S - 600 - 400, 1.0);
}

TEST(Sync, DriftRateFromLaterSequences)
{
    QTemporaryDir dir;
    const QString cam = dir.filePath("long.m4a");
    // The media clock runs slow by 1.0005: a sequence played 150 s and 300 s (wall clock) after
    // the start sequence lies 150 / 1.0005 and 300 / 1.0005 media seconds after it. White noise
    // 30 dB below the tones.
    const double rate = 1.0005, p0 = 2.0;
    const double p1 = p0 + 150 / rate, p2 = p0 + 300 / rate;
    auto sound = silence(306);
    uint32_t seed = 7;
    for (float& v : sound) {
        seed = seed * 1664525u + 1013904223u;
        v = float(0.5 * 0.0316 * 1.732 * (2.0 * seed / 4294967296.0 - 1));
    }
    sk::test::addTones(sound, 48000, p0, kStart);
    sk::test::addTones(sound, 48000, p1, kDrift);
    sk::test::addTones(sound, 48000, p2, kDrift);
    ASSERT_TRUE(record(cam, sound, false));
    const double beep = S + 2000;
    const auto side = [&](const QJsonArray& drift) {
        sk::test::writeJson(cam + ".json", QJsonObject{
            {"timing", QJsonObject{{"startedAt", S}}},
            {"sync", QJsonObject{{"beeps", arr({beep})}, {"drift", QJsonObject{{"beeps", drift}}}}}});
    };
    side(arr({beep + 150000, beep + 300000}));
    const auto st = Sync::start(cam);
    ASSERT_TRUE(st && st->posSec);
    EXPECT_NEAR(*st->posSec, p0, 0.001);
    EXPECT_NEAR(Sync::driftRate(cam, *st, 306), rate, 2e-5);

    // The last beep's stamp would give 1.0025: rejected, the one before is used.
    const double wrong = beep + (p2 - p0) * 1.0025 * 1000;
    side(arr({beep + 150000, wrong}));
    EXPECT_NEAR(Sync::driftRate(cam, *st, 306), rate, 2e-5);
    // Both wrong: 1.
    side(arr({beep + (p1 - p0) * 1.0025 * 1000, wrong}));
    EXPECT_EQ(Sync::driftRate(cam, *st, 306), 1.0);
    // Within two minutes of the start sequence, or in the last second of the recording: ignored.
    side(arr({beep + 110000, beep + 300000}));
    EXPECT_EQ(Sync::driftRate(cam, *st, 302.5), 1.0);
    // Only the last two are tried, the last first.
    side(arr({beep + 300000, beep + 150000 + 5000, beep + 150000 - 5000}));
    EXPECT_EQ(Sync::driftRate(cam, *st, 306), 1.0);
}
