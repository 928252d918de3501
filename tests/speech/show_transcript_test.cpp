// The transcript of a generated three-person session with microphone bleed, filler words and a
// drifting camera, made as the editor makes it: the player's joined tracks and its own voice
// analysis, scored against the generator's truth.
#include "analysis/Recognizer.h"
#include "fixtures.h"
#include "playback/ShowTranscript.h"
#include "show_speech.h"

#include <QJsonArray>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;

namespace {

struct Panel {
    QJsonObject truth;
    test::LoadedShow show;
    Speakers::Frames frames;
    ShowTranscript::Talkers talkers;
    QJsonObject heard;   // every word each microphone heard, when transcribed
};

// Loaded (and transcribed) once for all the tests below.
const Panel& panel(bool transcribed)
{
    static Panel p = [] {
        Panel out;
        out.truth = test::sessionTruth("panel");
        out.show = test::loadShow(test::sessionDir("panel"), out.truth);
        out.frames = test::whoSpeaks(out.show);
        out.talkers = ShowTranscript::talkers(out.show.voices, out.show.length);
        return out;
    }();
    static bool done = false;
    if (transcribed && !done && p.show.error.isEmpty()) {
        // Every word each microphone heard, searched as the editor searches them: as the run's
        // fixture transcribed it, or here when there is none.
        const auto shared = test::readHeard(QStringLiteral(SK_PANEL_HEARD));
        p.heard = shared ? *shared : test::heardWords(p.show, p.talkers);
        done = true;
    }
    return p;
}

QJsonObject own(const Panel& p, double edge = ShowTranscript::kTurnEdge)
{
    QJsonObject out;
    for (auto it = p.heard.begin(); it != p.heard.end(); ++it)
        out.insert(it.key(), ShowTranscript::ownWords(it.value().toArray(), it.key(), p.talkers, edge));
    return out;
}

} // namespace

// The player measures a drifting camera's voice frame by frame on the show clock.
TEST(ShowSpeech, PlayersVoiceAnalysisFollowsADriftingCamera)
{
    const Panel& p = panel(false);
    ASSERT_TRUE(p.show.error.isEmpty()) << p.show.error.toStdString();
    ASSERT_EQ(p.show.voices.size(), 3u);
    const test::Score s = test::score(p.truth, {}, p.frames);
    ASSERT_GT(s.soloFrames, 1000);
    EXPECT_GE(s.agreement(), 0.95) << s.soloAgree << " of " << s.soloFrames;
}

// Words come from the joined track with their times on the show clock, also late in the show
// where the camera's drift has grown to 0.1 s; each person keeps their own words only, so the
// captions show every line once; filler words are found. The other voices a microphone hears
// are not decoded at all: already the rows each track gives hold (almost) no line of another
// person, where decoding the whole track showed every line three times.
TEST(ShowSpeech, EachPersonKeepsTheirOwnWordsOnTheShowClock)
{
    const Panel& p = panel(true);
    ASSERT_TRUE(p.show.error.isEmpty()) << p.show.error.toStdString();
    const test::Score all = test::score(p.truth, p.heard, p.frames);
    const test::Score s = test::score(p.truth, own(p), p.frames);
    RecordProperty("wer", QString::number(s.wer(), 'f', 3).toStdString());
    RecordProperty("wer_of_the_tracks", QString::number(all.wer(), 'f', 3).toStdString());

    EXPECT_LE(s.wer(), 0.65) << s.edits << " edits of " << s.scripted;
    EXPECT_LE(s.cues, s.lines * 6 / 5) << s.cues << " cues for " << s.lines << " lines";
    EXPECT_EQ(s.foreignOverlaps, 0);
    EXPECT_LE(all.foreignOverlaps, 2);
    EXPECT_LE(all.cues, all.lines * 6 / 5);

    // Starts of the words heard right (the recogniser mishears many of espeak-ng's), also in
    // the last third of the show where the drift has grown past 0.07 s.
    ASSERT_GT(s.matched, 100);
    EXPECT_GE(s.within, s.matched * 95 / 100) << "worst " << s.worstStart;
    ASSERT_GT(s.lateMatched, 20);
    EXPECT_GE(s.lateWithin, s.lateMatched * 95 / 100);

    // At least half the scripted fillers, at their times ± 0.3 s. Some misheard words come out
    // as fillers too; far fewer than the fillers said.
    EXPECT_GE(s.fillersFound * 2, s.fillers) << s.fillersFound << " of " << s.fillers;
    EXPECT_LE(s.fillersFalse, s.fillers);
}

// A word's start is where its sound starts, also right after a filler and its pause ("um,
// what" was heard as "I'm with what", the word late by 0.2 s or more) and after a quiet gap the
// recogniser gave to the word; a word heard twice in a row is scored where it was said. Fillers
// are found where they hold up the speaker's own next word, not in place of a phrase's last word
// ("to the panel" as "to the uh") nor twice in a row, and only with a pause of their own next to
// them: a short word inside a phrase ("more than I" as "more uh what's") is no filler, nor is a
// word after a pause that runs on into the next ("how much" as "uh much").
TEST(ShowSpeech, WordsStartWithTheirSoundAndFillersAreSeldomFalse)
{
    const Panel& p = panel(true);
    ASSERT_TRUE(p.show.error.isEmpty()) << p.show.error.toStdString();
    const test::Score s = test::score(p.truth, own(p), p.frames);
    RecordProperty("worst_start", QString::number(s.worstStart, 'f', 3).toStdString());
    RecordProperty("false_fillers", s.fillersFalse);
    ASSERT_GT(s.matched, 100);
    EXPECT_LE(s.p95Start(), 0.08);
    EXPECT_LE(s.worstStart, 0.1) << s.lateStarts.join(", ").toStdString();
    EXPECT_GE(s.fillersFound * 2, s.fillers) << s.fillersFound << " of " << s.fillers;
    EXPECT_LE(s.fillersFalse * 10, s.fillers) << s.falseFillers.join(", ").toStdString();
}

// Keeping a word needs its speaker in the frames over its time, widened at turn edges;
// cross-talk belongs to those who talk at once; a word where nobody is heard stays.
TEST(ShowSpeech, OwnWordsFollowWhoSpeaks)
{
    const auto row = [](const char* w, double t0, double t1) {
        return QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}};
    };
    // 0–1 s p0, 1.3–2.3 s p1, 2.3–2.7 s both at once, then nobody.
    ShowTranscript::Talkers talkers(60);
    for (int i = 0; i < 20; ++i) talkers[size_t(i)] = {"p0"};
    for (int i = 26; i < 46; ++i) talkers[size_t(i)] = {"p1"};
    for (int i = 46; i < 54; ++i) talkers[size_t(i)] = {"p0", "p1"};
    const QJsonArray rows{row("mine", 0.2, 0.6), row("onset", 1.22, 1.3), row("theirs", 1.6, 2.0),
                          row("both", 2.45, 2.6), row("alone", 2.85, 2.95)};
    const auto words = [&](const QString& pid, double edge, const QJsonArray& said) {
        QStringList out;
        for (const auto& v : ShowTranscript::ownWords(said, pid, talkers, edge)) out << v.toObject()["w"].toString();
        return out.join(' ').toStdString();
    };
    EXPECT_EQ(words("p0", 0.15, rows), "mine both alone");
    EXPECT_EQ(words("p1", 0.15, rows), "onset theirs both alone");
    EXPECT_EQ(words("p2", 0.15, rows), "alone");
    // Without the tolerance, a word timed just before its speaker's frames begin is nobody's.
    EXPECT_EQ(words("p0", 0, rows), "mine onset both alone");
    // The full stop the recogniser put on the other voice right after p0's last word ends
    // p0's sentence; one already ended keeps its own mark.
    const QJsonArray stops{row("so", 0.2, 0.4), row("then", 0.45, 0.6), row("yes.", 1.6, 1.9), row("Next?", 2.85, 2.95),
                           row("no.", 3.1, 3.3)};
    EXPECT_EQ(words("p0", 0.15, stops), "so then. Next? no.");
    EXPECT_EQ(words("p1", 0.15, stops), "yes. Next? no.");

    // Cross-talk names the voices within 4 dB of the loudest, not a microphone that hears them.
    const auto voice = [](const char* id, float margin) {
        return Speakers::Voice{id, 0, Speakers::Loudness{{-40 + margin}, -40, -30}};
    };
    const ShowTranscript::Talkers t = ShowTranscript::talkers({voice("p0", 10), voice("p1", 8), voice("p2", 3)}, 0.05);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], (QStringList{"p0", "p1"}));
}

// With each microphone's sound known, a word where nobody is heard (room tone) or where the
// other person speaks stays only when it is loud enough to be the person's own speech: the
// recogniser hears words in a hiss, and the other voice on this microphone.
TEST(ShowSpeech, WordsInRoomToneOrTheOtherVoiceStayOnlyWhenLoudEnough)
{
    const auto row = [](const char* w, double t0, double t1) {
        return QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}};
    };
    // p0 speaks 0–1 s, p1 2–3 s, nobody after; p0's speech sits at -30 dB over a -60 dB room.
    ShowTranscript::Talkers talkers(100);
    for (int i = 0; i < 20; ++i) talkers[size_t(i)] = {"p0"};
    for (int i = 40; i < 60; ++i) talkers[size_t(i)] = {"p1"};
    auto& p0 = talkers.sound["p0"];
    p0.speech = -30;
    p0.floor = -60;
    p0.level.assign(100, -60.0f);
    for (int i = 0; i < 20; ++i) p0.level[size_t(i)] = -30;
    const struct {
        const char* what;
        double t0, t1;
        float level;   // p0's microphone over the word
        bool kept;
    } cases[] = {
        {"own turn", 0.2, 0.6, -30, true},
        {"room tone, at the floor", 3.6, 3.9, -57, false},
        {"room tone, a soft word of p0's", 3.6, 3.9, -40, true},
        {"room tone, 10 dB over the floor but far under the speech", 3.6, 3.9, -48, false},
        {"the other voice heard 20 dB down", 2.3, 2.6, -45, false},
        {"p0 talking over the other voice", 2.3, 2.6, -28, true},
    };
    for (const auto& c : cases) {
        auto t = talkers;
        for (int i = int(c.t0 * 20); i < int(std::ceil(c.t1 * 20)); ++i) t.sound["p0"].level[size_t(i)] = c.level;
        const QJsonArray kept = ShowTranscript::ownWords({row("word", c.t0, c.t1)}, "p0", t);
        EXPECT_EQ(kept.size(), c.kept ? 1 : 0) << c.what;
    }
}

// A camera recorded in two part files is transcribed as the one track the player plays: the
// words of both parts, each where the person said it on the show clock.
TEST(ShowSpeech, APartedCameraIsTranscribedAsOneTrack)
{
    const QJsonObject truth = test::sessionTruth("takes");
    const test::LoadedShow show = test::loadShow(test::sessionDir("takes"), truth);
    ASSERT_TRUE(show.error.isEmpty()) << show.error.toStdString();
    const auto gil = std::find_if(show.tracks.begin(), show.tracks.end(),
                                  [](const ShowTranscript::Track& t) { return t.id == "p-gil"; });
    ASSERT_NE(gil, show.tracks.end());
    ASSERT_EQ(gil->recording->parts.size(), 2u);
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(show.voices, show.length);
    const QJsonObject words = ShowTranscript::transcribe({*gil}, &talkers, {});
    EXPECT_FALSE(Pocketsphinx::decoderKept()) << "the ended transcription still holds its decoder";
    const QJsonArray rows = words["p-gil"].toArray();
    ASSERT_GT(rows.size(), 20);
    const double secondPart = gil->offset + gil->recording->parts[1].place;
    int inSecond = 0, outside = 0;
    for (const auto& v : rows) {
        const double t0 = v.toObject()["t0"].toDouble();
        inSecond += t0 > secondPart;
        bool said = false;
        for (const auto& r : truth["speech"].toArray()) {
            const QJsonArray s = r.toArray();
            said = said || (s[2].toString() == "p-gil" && t0 >= s[0].toDouble() - 0.2 && t0 <= s[1].toDouble() + 0.2);
        }
        outside += !said;
    }
    EXPECT_GT(inSecond, 10);
    EXPECT_LE(outside, rows.size() / 20) << outside << " of " << rows.size() << " words where Gil says nothing";
}
