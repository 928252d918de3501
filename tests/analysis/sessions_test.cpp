// The analyses on the generated session folders, against the generator's truth files.
#include "analysis/Glitches.h"
#include "analysis/Speakers.h"
#include "analysis/Sync.h"
#include "fixtures.h"
#include "media/Probe.h"
#include "util/Error.h"
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sk;

namespace {

QList<QJsonObject> recordings(const QJsonObject& truth)
{
    QList<QJsonObject> out;
    for (const auto& v : truth["recordings"].toArray()) out << v.toObject();
    return out;
}

} // namespace

TEST(Sessions, StartFindsEveryBeepAndDriftIsRecovered)
{
    for (const char* name : {"duo", "trio-late-host", "takes", "drift", "noisy-title", "damaged"}) {
        const QString dir = sk::test::sessionDir(name);
        const QJsonObject truth = sk::test::sessionTruth(name);
        for (const QJsonObject& r : recordings(truth)) {
            const QString file = r["file"].toString();
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(name, file).toStdString());
            const QString path = dir + "/" + file;
            const auto st = Sync::start(path);
            ASSERT_TRUE(st);
            const QJsonObject beep = r["beep"].toObject();
            if (beep.isEmpty()) {
                // Damaged recordings: either the stamp or, where the start survived, a beep.
                if (!st->beepAt) { EXPECT_EQ(st->at, r["startedAt"].toDouble()); }
                continue;
            }
            ASSERT_TRUE(st->posSec && st->beepAt);
            EXPECT_NEAR(*st->posSec, beep["pos"].toDouble(), 0.001);
            EXPECT_EQ(*st->beepAt, beep["at"].toDouble());
            EXPECT_NEAR(st->at, beep["expectedAt"].toDouble(), 1.0);
            const double duration = media::probe(path).duration;
            EXPECT_NEAR(Sync::driftRate(path, *st, duration), r["expectedRate"].toDouble(1.0), 2e-5);
        }
    }
}

TEST(Sessions, WhoSpeaksAgreesWithTheTruth)
{
    // The drift session is left out: its room noise, 30 dB under the loud drift tones, is made
    // to test the tone search, and hides the quiet ends of words.
    for (const char* name : {"duo", "trio-late-host", "noisy-title"}) {
        SCOPED_TRACE(name);
        const QString dir = sk::test::sessionDir(name);
        const QJsonObject truth = sk::test::sessionTruth(name);
        std::vector<Speakers::Voice> voices;
        for (const QJsonObject& r : recordings(truth)) {
            if (r["source"].toString() == "screen" || !r["audio"].isObject()) continue;
            const auto loud = Speakers::analyze(dir + "/" + r["file"].toString());
            ASSERT_TRUE(loud);
            voices.push_back({r["participant"].toString(), r["offset"].toDouble(), *loud});
        }
        double length = 0;
        for (const auto& v : truth["takes"].toArray()) length = std::max(length, v.toObject()["length"].toDouble());
        const Speakers::Frames frames = Speakers::frames(voices, length);
        // Who really speaks per frame: one id, or several.
        std::vector<QStringList> who(frames.size());
        for (const auto& row : truth["speech"].toArray()) {
            const QJsonArray s = row.toArray();
            for (size_t i = size_t(std::ceil(s[0].toDouble() * 20)); i < who.size() && (double(i) + 1) / 20 <= s[1].toDouble(); ++i)
                who[i] << s[2].toString();
        }
        int agree = 0, total = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (who[i].size() != 1) continue;
            ++total;
            agree += frames[i] && *frames[i] == who[i].front();
        }
        ASSERT_GT(total, 100);
        EXPECT_GE(double(agree) / total, 0.95) << agree << " of " << total;
    }
}

TEST(Sessions, DamagedRecordingsGiveAResultOrAClearError)
{
    const QString dir = sk::test::sessionDir("damaged");
    const auto analyze = [&](const char* f) { return Speakers::analyze(dir + "/" + f); };
    const auto scan = [&](const char* f) { return Smart::pictureGlitches(dir + "/" + f, "p0", 0); };

    ASSERT_TRUE(analyze("good.mp4"));
    ASSERT_TRUE(analyze("audio-only.mp4"));
    EXPECT_FALSE(analyze("video-only.mp4"));
    const auto silent = analyze("silent.mp4");
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->thr, -62.0f);
    EXPECT_EQ(silent->med, -90.0f);
    for (const char* f : {"garbage.mp4", "empty.mp4"})
        EXPECT_THROW(analyze(f), Error) << f;
    // A recording cut short (the usual power loss) is measured up to the cut; the readers note
    // the cut for the status line.
    const auto cut = analyze("truncated.mp4");
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->env.size(), 20u);
    // Damage in the middle is skipped as a player skips it (as silence), so the voice is still
    // measured; the readers note the damage for the status line.
    const auto corrupt = analyze("corrupt.mp4");
    ASSERT_TRUE(corrupt);
    EXPECT_GT(corrupt->env.size(), 40u);

    EXPECT_TRUE(scan("good.mp4").empty());
    EXPECT_TRUE(scan("audio-only.mp4").empty());
    EXPECT_NO_THROW(scan("video-only.mp4"));
    // Damage in the middle or a file cut short is reported, not scanned as if it ended there.
    for (const char* f : {"truncated.mp4", "corrupt.mp4", "garbage.mp4", "empty.mp4"})
        EXPECT_THROW(scan(f), Error) << f;
}
