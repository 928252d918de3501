/*
 * Plays a generated session's folder into a show player, takes over the voices and transcript
 * tracks it works out, and measures the resulting words and who-speaks frames against the truth
 * file. The load step renames the tracks and voices to the truth's person ids, and the later steps
 * look people up by those ids. Scoring aligns each person's stored words with the scripted ones,
 * then derives timing, filler and caption figures from the same two word lists. The word rows can
 * also go through a JSON file, so that a later reader skips the transcription.
 */
#include "show_speech.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "render/TranscriptLines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QJsonArray>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>

namespace sk::test {

namespace {

// Runs the event loop while polling, because the player's signals may need this thread to deliver
// them; sleeping alone could wait for the full time. The condition is tested before the clock, so
// one that already holds succeeds even with a limit of 0.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Times are in seconds; w has been through bare(), so comparing two words ignores case and
// sentence punctuation.
struct Word {
    double t0 = 0, t1 = 0;
    QString w;
};

// A truth row is [start, end, word, person]. The rows keep the order of the truth file.
QList<Word> truthWords(const QJsonObject& truth, const QString& pid)
{
    QList<Word> out;
    for (const auto& v : truth["words"].toArray()) {
        const QJsonArray r = v.toArray();
        if (r[3].toString() == pid) out.append({r[0].toDouble(), r[1].toDouble(), bare(r[2].toString())});
    }
    return out;
}

QList<Word> storedWords(const QJsonObject& words, const QString& pid)
{
    QList<Word> out;
    for (const auto& v : words[pid].toArray()) {
        const QJsonObject o = v.toObject();
        out.append({o["t0"].toDouble(), o["t1"].toDouble(), bare(o["w"].toString())});
    }
    // The alignment reads both lists as sequences, so the stored words must be in spoken order.
    // Equal starts keep their stored order.
    std::stable_sort(out.begin(), out.end(), [](const Word& a, const Word& b) { return a.t0 < b.t0; });
    return out;
}

// Word-level alignment by edit distance; returns the edits and the matched pairs. Of the
// alignments with the fewest edits, the one whose matched words lie nearest their times is
// taken: a word the recogniser heard twice ("you do you") is matched where it was said.
int align(const QList<Word>& ref, const QList<Word>& hyp, std::vector<std::pair<int, int>>& pairs)
{
    const size_t n = size_t(ref.size()), m = size_t(hyp.size());
    struct Cost {
        int edits = 0;
        double off = 0;   // summed start differences of the matched words
        // Fewer edits win; the time offset only breaks ties. The 1e-9 margin keeps rounding noise
        // from deciding between equal sums.
        bool operator<(const Cost& o) const { return edits != o.edits ? edits < o.edits : off < o.off - 1e-9; }
    };
    // d[i][j] is the cheapest way to turn the first i scripted words into the first j stored ones.
    // Example: "you" scripted at 1.0 and stored at 0.4 and 1.02. Both pairings cost one edit, but
    // d[1][2] compares offsets 0.6 and 0.02 and keeps the second.
    std::vector<std::vector<Cost>> d(n + 1, std::vector<Cost>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = {int(i), 0};
    for (size_t j = 0; j <= m; ++j) d[0][j] = {int(j), 0};
    const auto diag = [&](size_t i, size_t j) {
        const Word& r = ref[qsizetype(i - 1)];
        const Word& h = hyp[qsizetype(j - 1)];
        const Cost& c = d[i - 1][j - 1];
        return r.w == h.w ? Cost{c.edits, c.off + std::abs(r.t0 - h.t0)} : Cost{c.edits + 1, c.off};
    };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({Cost{d[i - 1][j].edits + 1, d[i - 1][j].off},
                                Cost{d[i][j - 1].edits + 1, d[i][j - 1].off}, diag(i, j)});
    // Walks back from the full lists, so pairs come out last word first. Words left over when one
    // list runs out are edits without a partner.
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        const bool same = ref[qsizetype(i - 1)].w == hyp[qsizetype(j - 1)].w;
        const Cost c = diag(i, j);
        // The diagonal step is recomputed and compared with the stored cost. A substitution also
        // goes this way but yields no pair, so its timing is not scored.
        if (c.edits == d[i][j].edits && std::abs(c.off - d[i][j].off) < 1e-9) {
            if (same) pairs.emplace_back(int(i - 1), int(j - 1));
            --i;
            --j;
        } else if (d[i][j].edits == d[i - 1][j].edits + 1 && std::abs(d[i][j].off - d[i - 1][j].off) < 1e-9) {
            --i;
        } else {
            --j;
        }
    }
    return d[n][m].edits;
}

} // namespace

// Other signs stay, so "don't" keeps its apostrophe.
QString bare(QString w)
{
    w = w.toLower();
    w.remove(QLatin1Char('.'));
    w.remove(QLatin1Char(','));
    w.remove(QLatin1Char('?'));
    w.remove(QLatin1Char('!'));
    return w;
}

bool isFiller(const QString& w)
{
    const QString b = bare(w);
    return b == QLatin1String("um") || b == QLatin1String("uh");
}

LoadedShow loadShow(const QString& dir, const QJsonObject& truth)
{
    LoadedShow out;
    QJsonArray rows;
    for (const QJsonValue& p : truth["project"].toObject()["people"].toArray()) {
        const QJsonObject o = p.toObject();
        rows.append(QJsonObject{{"name", o["name"]}, {"role", o["role"]}, {"file", o["file"]}});
    }
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    bool loaded = false;
    // Connected before load() is called, so a signal sent during that call is not missed.
    QObject::connect(&player, &ShowPlayer::loaded, [&] { loaded = true; });
    player.load(ProjectDocument(QJsonObject{{"people", rows}}), dir);
    if (!waitUntil([&] { return loaded; }, 120000)) {
        out.error = QStringLiteral("the player did not load ") + dir;
        return out;
    }
    player.analyzeVoices();
    if (!waitUntil([&] { return player.voices().has_value(); }, 300000)) {
        out.error = QStringLiteral("the voice analysis did not finish");
        return out;
    }
    out.voices = *player.voices();
    out.tracks = player.transcriptTracks();
    out.length = player.length();
    // The people's ids are the project's, "p0", "p1", …; the truth names them by its own ids.
    const QJsonArray people = truth["project"].toObject()["people"].toArray();
    // Tracks are matched to people by position, which relies on the rows above being added in the
    // order of the truth's people. The file name then leads to the recording and its participant.
    QHash<QString, QString> ids;
    for (int i = 0; i < player.tracks().size() && i < people.size(); ++i) {
        const QString file = people[i].toObject()["file"].toString();
        for (const auto& r : truth["recordings"].toArray())
            if (r.toObject()["file"].toString() == file) ids[player.tracks()[i].id] = r.toObject()["participant"].toString();
    }
    // An id without a match stays as it is.
    for (auto& t : out.tracks) t.id = ids.value(t.id, t.id);
    for (auto& v : out.voices) v.id = ids.value(v.id, v.id);
    return out;
}

Speakers::Frames whoSpeaks(const LoadedShow& show) { return Speakers::frames(show.voices, show.length); }

QJsonObject heardWords(const LoadedShow& show, const ShowTranscript::Talkers& talkers)
{
    QJsonObject heard;
    for (const auto& t : show.tracks) heard.insert(t.id, ShowTranscript::words(t, {}, nullptr, &talkers));
    return heard;
}

bool writeHeard(const QString& path, const QJsonObject& heard)
{
    // The data reaches `path` only on commit(), so a failed write leaves an earlier file intact
    // and a reader does not meet half a document.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(heard).toJson(QJsonDocument::Compact)) >= 0
        && f.commit();
}

std::optional<QJsonObject> readHeard(const QString& path)
{
    const QFileInfo file(path), program(QCoreApplication::applicationFilePath());
    // A rebuilt program makes the stored words stale, since its recognition may have changed.
    if (!file.exists() || file.lastModified() < program.lastModified()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

Score score(const QJsonObject& truth, const QJsonObject& words, const Speakers::Frames& frames)
{
    Score s;
    const QJsonArray speech = truth["speech"].toArray();
    double length = 0;
    for (const auto& v : truth["takes"].toArray()) length = std::max(length, v.toObject()["length"].toDouble());

    // Who speaks, frame by frame, where the script has exactly one voice.
    std::vector<QStringList> who(frames.size());
    for (const auto& row : speech) {
        const QJsonArray r = row.toArray();
        // Frames last 1/20 s, and only those wholly inside a line count. A line from 1.02 to 1.22
        // starts at ceil(20.4) = 21 and takes frames 21 to 23, as frame 24 would end at 1.25.
        for (size_t i = size_t(std::ceil(r[0].toDouble() * 20)); i < who.size() && (double(i) + 1) / 20 <= r[1].toDouble(); ++i)
            who[i] << r[2].toString();
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (who[i].size() != 1) continue;
        ++s.soloFrames;
        // A frame with no speaker counts as a disagreement.
        s.soloAgree += frames[i] && *frames[i] == who[i].front();
    }

    QStringList people;
    for (const auto& p : truth["people"].toArray()) people << p.toObject()["id"].toString();

    for (const QString& pid : people) {
        const QList<Word> ref = truthWords(truth, pid), hyp = storedWords(words, pid);
        std::vector<std::pair<int, int>> pairs;
        s.edits += align(ref, hyp, pairs);
        s.scripted += int(ref.size());
        for (auto [i, j] : pairs) {
            // Fillers still count in the edits above; only their timing is left out here.
            if (isFiller(ref[i].w)) continue;
            const double d = std::abs(hyp[j].t0 - ref[i].t0);
            ++s.matched;
            s.within += d <= 0.1;
            s.worstStart = std::max(s.worstStart, d);
            s.startErrors.push_back(d);
            if (d > 0.1)
                s.lateStarts << QStringLiteral("%1 %2 %3→%4").arg(pid, ref[i].w).arg(ref[i].t0, 0, 'f', 3).arg(hyp[j].t0, 0, 'f', 3);
            // The show's length is that of its longest take: with 90 s, words starting after 60 s
            // count as late.
            if (ref[i].t0 > length * 2 / 3) {
                ++s.lateMatched;
                s.lateWithin += d <= 0.1;
            }
        }
        // Each stored filler can answer for one scripted filler. "um" and "uh" are
        // interchangeable: a scripted "um" at 5.0 is found by an "uh" at 5.2, while one at 5.4
        // leaves it unfound and becomes a false filler.
        QList<bool> used(hyp.size(), false);
        for (const Word& f : ref) {
            if (!isFiller(f.w)) continue;
            ++s.fillers;
            for (qsizetype j = 0; j < hyp.size(); ++j) {
                if (used[j] || !isFiller(hyp[j].w) || std::abs(hyp[j].t0 - f.t0) > 0.3) continue;
                used[j] = true;
                ++s.fillersFound;
                break;
            }
        }
        for (qsizetype j = 0; j < hyp.size(); ++j) {
            if (!isFiller(hyp[j].w) || used[j]) continue;
            ++s.fillersFalse;
            s.falseFillers << QStringLiteral("%1 %2 %3").arg(pid, hyp[j].w).arg(hyp[j].t0, 0, 'f', 3);
        }
    }
    // p95Start() indexes into this list and needs it ascending across all people.
    std::sort(s.startErrors.begin(), s.startErrors.end());

    // Caption lines per person, as the captions and the SubRip file group them.
    struct Cue { double t0, t1; QString pid; };
    std::vector<Cue> cues;
    for (const QString& pid : people) {
        // Grouping one person at a time lets each cue carry its person's id.
        QJsonObject one;
        one.insert(pid, words[pid]);
        for (const Titles::Line& l : Titles::wordLines(one)) cues.push_back({l.t0, l.t1, pid});
    }
    s.cues = int(cues.size());
    s.lines = int(speech.size());
    const auto scriptOverlaps = [&](const QString& a, const QString& b, double t0, double t1) {
        for (const auto& ra : speech) {
            const QJsonArray x = ra.toArray();
            if (x[2].toString() != a || x[1].toDouble() < t0 - 0.2 || x[0].toDouble() > t1 + 0.2) continue;
            for (const auto& rb : speech) {
                const QJsonArray y = rb.toArray();
                if (y[2].toString() != b) continue;
                if (std::min(x[1].toDouble(), y[1].toDouble()) > std::max(x[0].toDouble(), y[0].toDouble()) - 0.2)
                    return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < cues.size(); ++i)
        for (size_t j = i + 1; j < cues.size(); ++j) {
            const Cue& a = cues[i];
            const Cue& b = cues[j];
            if (a.pid == b.pid) continue;
            const double o0 = std::max(a.t0, b.t0), o1 = std::min(a.t1, b.t1);
            // Cues that do not meet give a negative overlap and drop out, as do those sharing 0.05
            // s or less.
            if (o1 - o0 > 0.05 && !scriptOverlaps(a.pid, b.pid, o0, o1)) ++s.foreignOverlaps;
        }
    return s;
}

} // namespace sk::test
