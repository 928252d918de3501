// The generated session folders hold what their truth files say: the files and sidecars, the
// streams, the sync tones at their media times and the voices where the conversation puts them.
#include "fixtures.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sk::test;

namespace {

// Both decode() and the conversions from seconds to sample indices use this rate, so a media time
// and an index into the decoded sound agree. The literal 24 in findAround() is half a millisecond
// at this rate and has to change with it.
constexpr int kRate = 48000;
const QStringList kSessions = {"duo", "trio-late-host", "takes", "drift", "noisy-title", "damaged"};

// Blocks for up to two minutes. `ok` becomes true after a normal exit with code 0; a program that
// cannot start or runs out of time gives false. Whatever reached standard output is returned even
// then, so the caller has to look at `ok`.
QByteArray runTool(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(120000);
    if (ok) *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

QJsonObject probe(const QString& path, bool* ok)
{
    const QByteArray out = runTool("ffprobe", {"-v", "error", "-show_entries",
        "stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels:"
        "format=duration", "-of", "json", path}, ok);
    // Output that is not JSON parses to an empty object, so a failed probe shows in `ok` and not
    // in the result.
    return QJsonDocument::fromJson(out).object();
}

// The whole sound of a file as mono 32-bit float samples at 48 kHz.
std::vector<float> decode(const QString& path)
{
    bool ok = false;
    // Raw f32le has no header, so the bytes on standard output are the samples themselves, already
    // mixed to one channel and resampled.
    const QByteArray raw = runTool("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-ac", "1",
                                              "-ar", QString::number(kRate), "-"}, &ok);
    // ASSERT needs a function returning void, so a failed decode is recorded here and the caller
    // goes on with whatever samples arrived.
    EXPECT_TRUE(ok) << "ffmpeg could not decode " << path.toStdString();
    // The division drops a trailing partial sample, and the copy is sized from the vector, so it
    // cannot read past `raw` or write past `x`.
    std::vector<float> x(raw.size() / 4);
    memcpy(x.data(), raw.constData(), x.size() * 4);
    return x;
}

// The lowest per-tone Goertzel score of a tone sequence starting at `at` (1 for pure tones).
double toneScore(const std::vector<float>& x, long at, const QJsonArray& hz, double ms)
{
    // Samples per tone: 100 ms gives 4800. The tones follow each other without gaps, so tone i
    // starts at `at + i * n`.
    const long n = std::lround(ms * kRate / 1000);
    double score = 1;
    for (int i = 0; i < hz.size(); ++i) {
        const long j = at + i * n;
        // A sequence that does not fit wholly inside the sound scores 0, which lets findAround()
        // try starts right up to the end of its window.
        if (j < 0 || j + n > long(x.size())) return 0;
        const double c = 2 * std::cos(2 * M_PI * hz[i].toDouble() / kRate);
        double s1 = 0, s2 = 0, e = 0;
        for (long k = j; k < j + n; ++k) {
            const double s = x[k] + c * s1 - s2;
            s2 = s1;
            s1 = s;
            e += double(x[k]) * x[k];
        }
        // A nearly silent window has too little energy to divide by, and rounding noise could
        // otherwise pass for a tone.
        if (e < 1e-7) return 0;
        // A sine of amplitude A has energy A²n/2 and Goertzel power A²n²/4, so the ratio is about
        // 1 at any loudness. Taking the minimum means one wrong tone spoils the whole sequence.
        score = std::min(score, (s1 * s1 + s2 * s2 - c * s1 * s2) / (e * n * 0.5));
    }
    return score;
}

double sequenceSeconds(const QJsonObject& tones)
{
    return tones["hz"].toArray().size() * tones["ms"].toDouble() / 1000;
}

// Second-order Butterworth high-pass, as a drift-tone search runs it (twice) before looking.
std::vector<float> highPass(const std::vector<float>& x, double fc)
{
    // With Q = 1/√2, alpha = sin(w) / (2Q) becomes sin(w) / √2. The coefficients are divided by a0
    // here, so the loop below needs no further scaling.
    const double w = 2 * M_PI * fc / kRate, alpha = std::sin(w) / std::sqrt(2.0), a0 = 1 + alpha;
    const double b0 = (1 + std::cos(w)) / 2 / a0, b1 = -(1 + std::cos(w)) / a0, b2 = b0;
    const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double out = b0 * x[k] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value has to be moved first: x2 takes x1 before x1 takes the new sample, and
        // likewise for y.
        x2 = x1, x1 = x[k], y2 = y1, y1 = out;
        y[k] = float(out);
    }
    return y;
}

// The defaults mean nothing was found. Real positions are not negative, so -1 also fails the
// position checks of the tone test.
struct Found { double pos = -1; double score = 0; };

// The best-scoring tone sequence of `sound` within ±`radius` seconds of media time `pos`; with
// `highCut`, the sound is high-passed twice there first (from 0.5 s before, so the filter settles).
Found findAround(const std::vector<float>& sound, double pos, const QJsonObject& tones,
                 double highCut = 0, double radius = 0.02)
{
    // The filter starts from zero state and rings at first; the extra half second keeps that away
    // from the searched tones unless `pos` is too near the start of the file.
    const double lead = highCut > 0 ? 0.5 : 0;
    const double from = std::max(0.0, pos - radius - lead);
    const long a = std::lround(from * kRate);
    // For pos 10 with a filter, the window runs from 9.48 s to the sequence length past 10.02 s,
    // so a sequence starting at the far edge of the radius still fits.
    const long b = std::min(long(sound.size()),
                            a + std::lround((sequenceSeconds(tones) + 2 * radius + lead) * kRate));
    // A position beyond the end of the sound makes `a` larger than `b`; min() turns that into an
    // empty range and the search returns the default Found.
    std::vector<float> x(sound.begin() + std::min(a, b), sound.begin() + b);
    if (highCut > 0) x = highPass(highPass(x, highCut), highCut);
    // Every half millisecond first, then every sample around the best of those.
    const QJsonArray hz = tones["hz"].toArray();
    const double ms = tones["ms"].toDouble();
    long at = 0;
    double top = -1;
    // `top` starts below 0 so that the first start is accepted even if it scores 0. Starts whose
    // sequence runs off the window score 0 and lose to a real match.
    for (long t = 0; t < long(x.size()); t += 24) {
        const double s = toneScore(x, t, hz, ms);
        if (s > top) top = s, at = t;
    }
    Found best;
    // One coarse step to each side covers the gap between neighbouring grid points. With the
    // strict comparison, the earliest of equal scores wins.
    for (long t = std::max(0L, at - 24); t <= at + 24; ++t) {
        const double s = toneScore(x, t, hz, ms);
        if (s > best.score) best = {from + double(t) / kRate, s};
    }
    return best;
}

// Mean power in dB against full scale: a steady 0.1 gives 0.01, or -20 dB. The added 1e-12 puts
// digital silence at -120, the same value an empty range returns. The range is clamped to the
// sound.
double levelDb(const std::vector<float>& x, double a, double b)
{
    const long i = std::max(0L, std::lround(a * kRate)), j = std::min(long(x.size()), std::lround(b * kRate));
    double e = 0;
    for (long k = i; k < j; ++k) e += double(x[k]) * x[k];
    return j > i ? 10 * std::log10(e / (j - i) + 1e-12) : -120;
}

// NaN for an empty list makes each comparison with it fail, so missing data cannot pass a level
// check.
double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double d : v) s += d;
    return v.empty() ? NAN : s / v.size();
}

// Without a matching take the result is an empty object, whose speech list is empty too; the
// voices test then stops at its check that own speech was measured.
QJsonObject takeOf(const QJsonObject& truth, const QJsonObject& rec)
{
    for (const auto& t : truth["takes"].toArray())
        if (t.toObject()["take"] == rec["inTake"]) return t.toObject();
    return {};
}

// Tests for an explicit null. A key that is absent reads as undefined, for which isNull() is
// false.
bool isCopy(const QJsonObject& rec) { return rec["duration"].isNull(); }

} // namespace

TEST(GeneratedSessions, FoldersHoldWhatTheTruthLists)
{
    for (const QString& name : kSessions) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject truth = sessionTruth(name);
        ASSERT_EQ(truth["name"].toString(), name);
        const QDir dir(sessionDir(name));

        // Both cases are checked, so `listed` can name session.json below without hiding one that
        // should not be there.
        if (truth["manifest"].isObject())
            EXPECT_EQ(readJson(dir.filePath("session.json")), truth["manifest"].toObject());
        else
            EXPECT_FALSE(dir.exists("session.json"));

        QSet<QString> listed = {"session.json"};
        const QJsonArray recs = truth["recordings"].toArray();
        // An empty list would let the loop below pass without checking a file.
        ASSERT_FALSE(recs.isEmpty());
        for (const auto& v : recs) {
            const QJsonObject r = v.toObject();
            const QString file = r["file"].toString();
            SCOPED_TRACE(file.toStdString());
            listed << file << file + ".json";
            EXPECT_TRUE(QFileInfo(dir.filePath(file)).isFile());
            const QJsonObject meta = readJson(dir.filePath(file + ".json"));
            EXPECT_EQ(meta, r["meta"].toObject());
            EXPECT_EQ(meta["kind"].toString(), "recording");
            EXPECT_EQ(meta["timing"].toObject()["startedAt"].toDouble(), r["startedAt"].toDouble());
            EXPECT_EQ(meta["participant"].toObject()["id"].toString(), r["participant"].toString());
            // A null take in the truth stands for a sidecar without the key. Qt reads a missing
            // key as Undefined, which does not equal Null, so the value is converted first.
            EXPECT_EQ(meta["take"], r["take"].isNull() ? QJsonValue(QJsonValue::Undefined) : r["take"]);
        }
        for (const auto& v : truth["ignored"].toArray()) {
            const QString file = v.toObject()["file"].toString();
            listed << file << file + ".json";
            // entryList() shows just the top level, so for "sub/a.mp4" the name to allow is "sub".
            if (file.contains('/')) listed << file.section('/', 0, 0);
            EXPECT_TRUE(QFileInfo::exists(dir.filePath(file))) << file.toStdString();
        }
        // Nothing in the folder that the truth does not describe.
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            EXPECT_TRUE(listed.contains(entry)) << "undescribed file " << entry.toStdString();
        for (const auto& p : truth["project"].toObject()["people"].toArray())
            EXPECT_TRUE(dir.exists(p.toObject()["file"].toString()));
    }
}

TEST(GeneratedSessions, StreamsMatchTheTruth)
{
    for (const QString& name : kSessions) {
        const QJsonObject truth = sessionTruth(name);
        for (const auto& v : truth["recordings"].toArray()) {
            const QJsonObject r = v.toObject();
            const QString path = sessionDir(name) + "/" + r["file"].toString();
            SCOPED_TRACE((name + "/" + r["file"].toString()).toStdString());
            bool ok = false;
            const QJsonObject info = probe(path, &ok);
            const QString damage = r["damage"].toString();
            // These must fail to probe. The check stands before the isCopy() skip so that a file
            // with a null duration is still held to it.
            if (damage == "empty" || damage == "garbage") {
                EXPECT_FALSE(ok) << "a damaged file that still probes";
                continue;
            }
            if (isCopy(r)) continue;  // truncated or corrupt: what a prober says is its own affair
            ASSERT_TRUE(ok);
            QJsonObject video, audio;
            for (const auto& s : info["streams"].toArray())
                (s.toObject()["codec_type"] == "video" ? video : audio) = s.toObject();
            const QJsonObject tv = r["video"].toObject(), ta = r["audio"].toObject();
            // Compares presence both ways: a stream the truth lacks fails here just as a missing
            // one does. The details below are then compared for the streams that were found.
            EXPECT_EQ(video.isEmpty(), r["video"].isNull());
            EXPECT_EQ(audio.isEmpty(), r["audio"].isNull());
            if (!video.isEmpty()) {
                EXPECT_EQ(video["codec_name"].toString(), "h264");
                EXPECT_EQ(video["width"].toInt(), tv["width"].toInt());
                EXPECT_EQ(video["height"].toInt(), tv["height"].toInt());
                // ffprobe gives the rate as a fraction in a string, so 30 frames a second reads
                // "30/1".
                EXPECT_EQ(video["avg_frame_rate"].toString(), QString("%1/1").arg(tv["fps"].toInt()));
            }
            if (!audio.isEmpty()) {
                EXPECT_EQ(audio["codec_name"].toString(), "aac");
                EXPECT_EQ(audio["sample_rate"].toString(), "48000");
                EXPECT_EQ(audio["channels"].toInt(), 1);
            }
            const double duration = info["format"].toObject()["duration"].toString().toDouble();
            EXPECT_NEAR(duration, r["duration"].toDouble(), 0.05);
        }
    }
}

// Every start and drift sequence sits at the media time the truth gives, to the millisecond,
// and is clean enough for a tone search (its weakest tone scores well above a match's 0.45).
// Speech may cover a drift sequence: the high-pass the drift search uses removes it.
TEST(GeneratedSessions, SyncTonesSitAtTheirMediaTimes)
{
    for (const QString& name : kSessions) {
        const QJsonObject truth = sessionTruth(name);
        const QJsonObject tones = truth["tones"].toObject();
        for (const auto& v : truth["recordings"].toArray()) {
            const QJsonObject r = v.toObject();
            const QString path = sessionDir(name) + "/" + r["file"].toString();
            SCOPED_TRACE((name + "/" + r["file"].toString()).toStdString());
            const QJsonObject beep = r["beep"].toObject();
            if (r["damage"] == "silent") {
                const std::vector<float> x = decode(path);
                // Measured over the whole file. The floor of levelDb() is -120, so -100 leaves a
                // little room for codec residue.
                EXPECT_LT(levelDb(x, 0, double(x.size()) / kRate), -100);
            }
            if (beep.isEmpty()) continue;
            const std::vector<float> sound = decode(path);
            const double pos = beep["pos"].toDouble();
            const Found f = findAround(sound, pos, tones["start"].toObject());
            // The search reaches 20 ms to each side but 1 ms is accepted, so a tone that is 5 ms
            // off is found and reported with its real position.
            EXPECT_NEAR(f.pos, pos, 0.001);
            EXPECT_GT(f.score, 0.8);
            // `at` is in milliseconds and `pos` in seconds: a beep at 5000 heard 2.5 s into the
            // file puts the start at 2500.
            EXPECT_EQ(beep["expectedAt"].toDouble(), std::round(beep["at"].toDouble() - 1000 * pos));
            const QJsonObject driftTones = tones["drift"].toObject();
            // The cutoff lies a fifth below the first drift tone, 800 Hz for a tone of 1000, so
            // the first tone has to be the lowest or a lower one would be weakened.
            const double cut = 0.8 * driftTones["hz"].toArray().first().toDouble();
            for (const auto& d : r["driftBeeps"].toArray()) {
                const double p = d.toObject()["pos"].toDouble();
                const Found g = findAround(sound, p, driftTones, cut);
                EXPECT_NEAR(g.pos, p, 0.001);
                EXPECT_GT(g.score, 0.8);
            }
        }
    }
    // The guest of "drift" runs slow by the rate the truth names, measured between its tones.
    const QJsonObject drift = sessionTruth("drift");
    for (const auto& v : drift["recordings"].toArray()) {
        const QJsonObject r = v.toObject();
        // Compares two numbers within the truth and opens no media. The tolerance of two parts in
        // a million is 7.2 ms over an hour.
        EXPECT_NEAR(r["expectedRate"].toDouble(), r["rate"].toDouble(), 2e-6) << r["file"].toString().toStdString();
    }
}

// Each microphone hears its own person's speech where the conversation puts it, the others about
// 20 dB lower, and only room noise in the pauses.
TEST(GeneratedSessions, VoicesAreWhereTheConversationPutsThem)
{
    // Counts recordings in which a pause could be measured, not single pauses.
    int pauses = 0;
    for (const QString& name : QStringList{"duo", "trio-late-host", "takes"}) {
        const QJsonObject truth = sessionTruth(name);
        for (const auto& v : truth["recordings"].toArray()) {
            const QJsonObject r = v.toObject();
            if (r["source"] != "camera") continue;
            SCOPED_TRACE((QString(name) + "/" + r["file"].toString()).toStdString());
            const std::vector<float> x = decode(sessionDir(name) + "/" + r["file"].toString());
            const double len = double(x.size()) / kRate, offset = r["offset"].toDouble();
            const QJsonArray speech = takeOf(truth, r)["speech"].toArray();
            std::vector<double> own, other, quiet;
            for (int i = 0; i < speech.size(); ++i) {
                const QJsonArray row = speech[i].toArray();
                // Speech rows are in take time and the file starts `offset` seconds into it: with
                // offset 12, a row from 15 to 18 is at 3 to 6 s here. Rows not wholly inside the
                // file are left out.
                const double a = row[0].toDouble() - offset, b = row[1].toDouble() - offset;
                if (a < 0 || b > len) continue;
                bool alone = true;
                for (const auto& w : speech) {
                    const QJsonArray o = w.toArray();
                    // Rows that merely touch do not overlap. Overlapping speech is dropped because
                    // its level would mix both voices.
                    if (o != row && o[0].toDouble() - offset < b && o[1].toDouble() - offset > a) alone = false;
                }
                if (!alone) continue;
                (row[2] == r["participant"] ? own : other).push_back(levelDb(x, a, b));
                // The pause before the next row, when long and free of tones.
                if (i + 1 < speech.size()) {
                    // This relies on rows sorted by start. Since the current row overlaps no
                    // other, nobody then speaks between `b` and `next`.
                    const double next = speech[i + 1].toArray()[0].toDouble() - offset;
                    bool tone = false;
                    for (const auto& t : takeOf(truth, r)["beeps"].toArray()) {
                        // Beeps are clock times in milliseconds; subtracting `mediaZero` gives
                        // seconds into this file.
                        const double tb = (t.toDouble() - r["mediaZero"].toDouble()) / 1000;
                        if (tb > b - 0.5 && tb < next + 0.5) tone = true;
                    }
                    // Trimming 0.2 s from both ends keeps the edges of speech out; a pause of 1.1
                    // s is measured over 0.7 s.
                    if (next - b > 1.0 && !tone) quiet.push_back(levelDb(x, b + 0.2, next - 0.2));
                }
            }
            ASSERT_FALSE(own.empty());
            ASSERT_FALSE(other.empty());
            EXPECT_NEAR(mean(own) - mean(other), 20, 6);
            if (quiet.empty()) continue;  // a short part file may hold no long pause
            ++pauses;
            EXPECT_GT(mean(own) - mean(quiet), 30);
            EXPECT_GT(mean(other) - mean(quiet), 8);
        }
    }
    // Without this, the noise checks could be skipped for each file and the test would still pass.
    EXPECT_GE(pauses, 6);
}
