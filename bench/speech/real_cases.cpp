// Real speech nobody here recorded, in the cases a podcast meets, made at run time from
// Debian's pocketsphinx-testdata (read sentences of one voice with their transcription, short
// commands of other voices):
//   - every clip alone, beside plain pocketsphinx on the same audio;
//   - a noisy clip: read speech with a hall's reverberation and hiss added by sox;
//   - every clip after a quiet lead-in (0.5 s and 3 s of near-silence at -65 dBFS, and 0.5075 s,
//     which puts the clip off the recogniser's 10 ms frame grid; plain pocketsphinx is given
//     that one too, as the reference of what the grid alone moves);
//   - two-person sessions (each microphone hearing the other 20 dB down) that end in room tone,
//     one over a room's tone and one over a white floor at -60 dBFS with the noisy clip in the
//     host's turns: each voice's WER in the session beside alone, and beside alone in the
//     session's room (its clips at its level over its microphone's own floor, on the session's
//     10 ms grid, one by one, without the other voice), which tells what the session costs from
//     what the room costs; the words
//     kept where the person does not speak (phantoms); and how far apart Match levels leaves the
//     two voices' speech (the guest starts 8.5 dB quieter).
//   bench_speech cases
#include "analysis/Recognizer.h"
#include "analysis/Speakers.h"
#include "analysis/Transcriber.h"
#include "playback/Recording.h"
#include "playback/ShowTranscript.h"
#include "real_speech.h"
#include "spoken.h"
#include "../support/PlainSphinx.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>

namespace sk::bench {

namespace {

constexpr int kRate = Recognizer::sampleRate;
const char* kData = "/usr/share/pocketsphinx/test/data";

struct Clip {
    QString name;
    std::vector<float> samples;
    QStringList words;
    std::vector<float> dry;   // the speech before a hall was added, when it was
};

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString bare(QString w)
{
    w = w.toLower();
    w.remove(QRegularExpression(QStringLiteral("[.,?!]")));
    return w;
}

QStringList wordsOf(const QJsonArray& rows)
{
    QStringList out;
    for (const auto& v : rows) out << bare(v.toObject()[QStringLiteral("w")].toString());
    return out;
}

// The level of speech in dB under full scale: the median of its 50 ms frames within 25 dB of
// its loudest (the 98th percentile), so pauses do not count; with `voicedOnly`, of its voiced
// frames alone (its vowels, as a listener hears a voice's loudness).
double activeLevel(const std::vector<float>& x, bool voicedOnly = false)
{
    std::vector<double> db;
    std::vector<bool> voiced;
    for (size_t at = 0; at + 800 <= x.size(); at += 800) {
        double e = 0;
        for (size_t i = at; i < at + 800; ++i) e += double(x[i]) * x[i];
        db.push_back(10 * std::log10(e / 800 + 1e-12));
        voiced.push_back(Speakers::voicedFrame(x.data() + at));
    }
    if (db.empty()) return -90;
    std::vector<double> sorted = db;
    std::sort(sorted.begin(), sorted.end());
    const double peak = sorted[size_t(double(sorted.size() - 1) * 0.98)];
    std::vector<double> loud;
    for (size_t k = 0; k < db.size(); ++k)
        if (db[k] > peak - 25 && (!voicedOnly || voiced[k])) loud.push_back(db[k]);
    if (loud.empty()) return -90;
    std::nth_element(loud.begin(), loud.begin() + qsizetype(loud.size() / 2), loud.end());
    return loud[loud.size() / 2];
}

// White noise of `seconds` at `db` dBFS RMS.
std::vector<float> whiteNoise(double seconds, double db, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, float(std::pow(10.0, db / 20)));
    std::vector<float> out(size_t(seconds * kRate));
    for (float& v : out) v = n(rng);
    return out;
}

bool sox(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("sox"), args);
    if (p.waitForFinished(-1) && p.exitCode() == 0) return true;
    std::fprintf(stderr, "failed: sox %s\n%s\n", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
    return false;
}

std::vector<float> roomTone(const QTemporaryDir& dir, double seconds, double db, int seed)
{
    QString error;
    std::vector<float> x = test::roomTone(dir.path(), seconds, db, seed, &error);
    if (x.empty()) std::fprintf(stderr, "%s\n", qPrintable(error));
    return x;
}

// Read speech as heard in a hall: sox's reverberation, and a hiss 15 dB under the speech.
std::vector<float> inHall(const QTemporaryDir& dir, const std::vector<float>& dry)
{
    const QString in = dir.filePath(QStringLiteral("dry.wav")), wet = dir.filePath(QStringLiteral("wet.wav"));
    if (!writeWav(in, dry) || !sox({"-R", in, wet, "reverb", "60", "40", "100", "100", "20"})) return {};
    std::vector<float> x = test::readWav(wet);
    x.resize(dry.size(), 0.0f);
    std::vector<float> hiss = roomTone(dir, double(x.size()) / kRate + 0.1, activeLevel(dry) - 15, 9);
    for (size_t i = 0; i < x.size() && i < hiss.size(); ++i) x[i] += hiss[i];
    return x;
}

std::vector<float> joined(const std::vector<const Clip*>& clips, double gap)
{
    std::vector<float> out;
    for (const Clip* c : clips) {
        out.insert(out.end(), c->samples.begin(), c->samples.end());
        out.resize(out.size() + size_t(gap * kRate), 0.0f);
    }
    return out;
}

QStringList transcribed(const std::vector<float>& samples, double* cpu = nullptr)
{
    const double t = threadCpu();
    auto rec = Pocketsphinx::make();
    test::VectorAudio audio(samples);
    const QStringList out = wordsOf(Transcriber::words(audio, 0, *rec, {}));
    if (cpu) *cpu += threadCpu() - t;
    return out;
}

void addInto(std::vector<float>& track, const std::vector<float>& x, size_t at, double db)
{
    if (track.size() < at + x.size()) track.resize(at + x.size(), 0.0f);
    const float g = float(std::pow(10.0, db / 20));
    for (size_t i = 0; i < x.size(); ++i) track[at + i] += g * x[i];
}

struct Turn {
    int who;            // 0 host, 1 guest
    double t0, t1;      // on the show clock
    const Clip* clip;
    double gain;        // dB
};

struct SessionResult {
    double werAlone[2] = {0, 0}, werRoom[2] = {0, 0}, werSession[2] = {0, 0};
    int phantoms = 0;
    QStringList phantomList;
    double gapBefore = 0, gapAfter = 0;
    double vol[2] = {0, 0};
};

// A two-person session: the host's and the guest's clips take turns (0.4 s apart), each
// microphone hears the other 20 dB down, both carry `floor` (a room's tone or a white floor),
// and the show ends in 8 s of it. The guest sits `guestDb` under the host.
SessionResult session(const QTemporaryDir& dir, const char* name, const std::vector<const Clip*>& host,
                      const std::vector<const Clip*>& guest, double guestDb, bool whiteFloor, double floorDb,
                      const std::map<const Clip*, QStringList>& aloneWords)
{
    SessionResult r;
    std::vector<float> mic[2];
    std::vector<Turn> turns;
    std::vector<float> dry[2];
    QStringList ref[2];
    size_t at = kRate;   // a second of the room first
    const size_t n = std::max(host.size(), guest.size());
    for (size_t i = 0; i < n; ++i) {
        for (int who = 0; who < 2; ++who) {
            const auto& list = who == 0 ? host : guest;
            if (i >= list.size()) continue;
            const Clip& c = *list[i];
            const double gain = who == 0 ? 0 : guestDb;
            addInto(mic[who], c.samples, at, gain);
            addInto(mic[1 - who], c.samples, at, gain - 20);
            turns.push_back({who, double(at) / kRate, double(at + c.samples.size()) / kRate, &c, gain});
            const std::vector<float>& d = c.dry.empty() ? c.samples : c.dry;
            dry[who].insert(dry[who].end(), d.begin(), d.end());
            ref[who] << c.words;
            at += c.samples.size() + size_t(0.4 * kRate);
        }
    }
    const size_t total = at + size_t(8 * kRate);
    const double seconds = double(total) / kRate;
    std::vector<float> floors[2];
    for (int m = 0; m < 2; ++m) {
        mic[m].resize(total, 0.0f);
        floors[m] = whiteFloor ? whiteNoise(seconds + 0.1, floorDb, 11 + m) : roomTone(dir, seconds + 0.1, floorDb, 3 + m);
        floors[m].resize(total, 0.0f);
        for (size_t i = 0; i < total; ++i) mic[m][i] += floors[m][i];
    }
    const QString ids[2] = {QStringLiteral("host"), QStringLiteral("guest")};
    QString path[2];
    std::vector<Speakers::Voice> voices;
    for (int m = 0; m < 2; ++m) {
        path[m] = dir.filePath(QStringLiteral("%1-%2.wav").arg(QLatin1String(name), ids[m]));
        writeWav(path[m], mic[m]);
        const auto loud = Speakers::analyze(path[m]);
        if (!loud) return r;
        voices.push_back({ids[m], 0, *loud});
    }
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(voices, seconds);
    for (int m = 0; m < 2; ++m) {
        QStringList alone;
        for (const Clip* c : m == 0 ? host : guest) alone << aloneWords.at(c);
        const ShowTranscript::Track track{ids[m], Recording::file(path[m]), 0};
        const QJsonArray heard = ShowTranscript::words(track, {}, nullptr, &talkers);
        const QJsonArray own = ShowTranscript::ownWords(heard, ids[m], talkers);
        const double words = double(ref[m].size());
        r.werAlone[m] = editDistance(ref[m], alone) / words;
        // Alone in the room: each clip at its level over the floor its microphone has under it,
        // with half a second of that room before and after it (a turn is heard with the quiet
        // around it), and on the recogniser's 10 ms grid where the session has it: a short word
        // can change with the grid's phase alone, or with the room around it.
        QStringList inRoom;
        constexpr size_t grid = kRate / 100, around = kRate / 2;
        for (const Turn& t : turns) {
            if (t.who != m) continue;
            const size_t from = size_t(std::llround(t.t0 * kRate)), lead = from % grid + around;
            std::vector<float> x(floors[m].begin() + qsizetype(from - lead),
                                 floors[m].begin() + qsizetype(std::min(total, from + t.clip->samples.size() + around)));
            const float g = float(std::pow(10.0, t.gain / 20));
            for (size_t i = 0; i < t.clip->samples.size() && lead + i < x.size(); ++i) x[lead + i] += g * t.clip->samples[i];
            inRoom << transcribed(x);
        }
        r.werRoom[m] = editDistance(ref[m], inRoom) / words;
        r.werSession[m] = editDistance(ref[m], wordsOf(own)) / words;
        if (qEnvironmentVariableIsSet("SK_CASES_WORDS"))
            std::printf("    %s alone:   %s\n    %s in room: %s\n    %s session: %s\n", qPrintable(ids[m]),
                        qPrintable(alone.join(u' ')), qPrintable(ids[m]), qPrintable(inRoom.join(u' ')), qPrintable(ids[m]),
                        qPrintable(wordsOf(own).join(u' ')));
        for (const auto& v : own) {
            const QJsonObject w = v.toObject();
            const double t0 = w["t0"].toDouble(), t1 = w["t1"].toDouble();
            bool inTurn = false;
            for (const Turn& t : turns) inTurn = inTurn || (t.who == m && t1 > t.t0 - 0.3 && t0 < t.t1 + 0.3);
            if (!inTurn) {
                ++r.phantoms;
                r.phantomList << QStringLiteral("%1 \"%2\" at %3 s").arg(ids[m], w["w"].toString()).arg(t0, 0, 'f', 2);
            }
        }
    }
    // Match levels: each voice to the mean of their speech levels, in half decibels within
    // 12 dB, as the Smart panel's button does.
    const std::vector<float> levels = Speakers::speechLevels(voices);
    const double mean = (levels[0] + levels[1]) / 2;
    // The truth: each voice's voiced speech before the room, the hall and the other microphone.
    const double truth[2] = {activeLevel(dry[0], true), activeLevel(dry[1], true) + guestDb};
    for (int m = 0; m < 2; ++m) r.vol[m] = std::clamp(std::round((mean - levels[size_t(m)]) * 2) / 2, -12.0, 12.0);
    r.gapBefore = std::abs(truth[0] - truth[1]);
    r.gapAfter = std::abs(truth[0] + r.vol[0] - truth[1] - r.vol[1]);
    std::printf("  session %-26s %.1f s: WER host alone %.3f, in session %.3f (%+.3f); guest alone %.3f, in "
                "session %.3f (%+.3f)\n",
                name, seconds, r.werAlone[0], r.werSession[0], r.werSession[0] - r.werAlone[0], r.werAlone[1],
                r.werSession[1], r.werSession[1] - r.werAlone[1]);
    std::printf("    alone in the session's room: host %.3f (session %+.3f), guest %.3f (session %+.3f)\n", r.werRoom[0],
                r.werSession[0] - r.werRoom[0], r.werRoom[1], r.werSession[1] - r.werRoom[1]);
    std::printf("    phantom words kept where the person does not speak: %d%s%s\n", r.phantoms,
                r.phantoms ? ": " : "", qPrintable(r.phantomList.join(u", ")));
    std::printf("    Match levels: speech levels read %.1f / %.1f dB, volumes %+.1f / %+.1f dB; the voices' speech "
                "%.1f dB apart before, %.1f dB after (goal within 2)\n",
                levels[0], levels[1], r.vol[0], r.vol[1], r.gapBefore, r.gapAfter);
    return r;
}

} // namespace

int realCases()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // lines show as they come, also into a file
    const QString data = QString::fromLatin1(kData);
    QFile transcription(data + QStringLiteral("/librivox/transcription"));
    QFile cards(data + QStringLiteral("/cards/cards.transcription"));
    if (!transcription.open(QIODevice::ReadOnly) || !cards.open(QIODevice::ReadOnly)) {
        std::printf("\nreal cases: skipped, they need Debian's pocketsphinx-testdata (scripts/setup.sh installs it)\n");
        return 0;
    }
    QTemporaryDir dir;
    std::vector<Clip> reader, others;
    // "<s> words </s> (file)" per line.
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.*)\\)\\s*$"));
    for (const QString& l : QString::fromUtf8(transcription.readAll()).split(u'\n')) {
        const auto m = line.match(l.trimmed());
        if (m.hasMatch())
            reader.push_back({m.captured(2).right(4),
                              test::readWav(data + QStringLiteral("/librivox/") + m.captured(2) + QStringLiteral(".wav")),
                              m.captured(1).split(u' ', Qt::SkipEmptyParts), {}});
    }
    for (const QString& l : QString::fromUtf8(cards.readAll()).split(u'\n')) {
        const auto m = line.match(l.trimmed());
        if (m.hasMatch())
            others.push_back({QStringLiteral("cards ") + m.captured(2),
                              test::readWav(data + QStringLiteral("/cards/") + m.captured(2) + QStringLiteral(".wav")),
                              m.captured(1).split(u' ', Qt::SkipEmptyParts), {}});
    }
    others.push_back({QStringLiteral("goforward"), readRaw(data + QStringLiteral("/goforward.raw")),
                      QStringLiteral("go forward ten meters").split(u' '), {}});
    for (auto* list : {&reader, &others})
        list->erase(std::remove_if(list->begin(), list->end(), [](const Clip& c) { return c.samples.empty(); }),
                    list->end());
    if (reader.size() < 2 || others.empty()) {
        std::printf("\nreal cases: skipped, pocketsphinx-testdata's files are not readable\n");
        return 0;
    }
    // The noisy clip: the reader's first two sentences in a hall.
    const std::vector<float> clean = joined({&reader[0], &reader[1]}, 0.3);
    Clip hall{QStringLiteral("hall (reverb + hiss)"), inHall(dir, clean), reader[0].words + reader[1].words, clean};
    if (hall.samples.empty()) return 1;

    std::vector<const Clip*> all;
    for (const Clip& c : reader) all.push_back(&c);
    for (const Clip& c : others) all.push_back(&c);
    all.push_back(&hall);
    // SK_CASES_ONLY=hall looks at the noisy clip alone (no sessions), for tuning; SK_CASES_ONLY=sessions
    // transcribes each clip alone but skips its lead-ins and plain pocketsphinx, to get to the sessions;
    // SK_CASES_ONLY=alone prints each clip's words alone and the pooled WER, and stops there;
    // SK_CASES_WORDS prints the words each voice got alone and in a session.
    const bool hallOnly = qEnvironmentVariable("SK_CASES_ONLY") == QLatin1String("hall");
    if (hallOnly) all = {&hall};
    const bool sessionsOnly = qEnvironmentVariable("SK_CASES_ONLY") == QLatin1String("sessions");
    const bool aloneOnly = qEnvironmentVariable("SK_CASES_ONLY") == QLatin1String("alone");

    // SK_CASES_ONLY=placements: how much of a clip's WER is the lottery of where it falls on a
    // room's tone. Each clip alone, then over the session's room tone (-58 dBFS) at eight
    // placements 13 ms apart (which moves it both on the recogniser's 10 ms grid and over the
    // tone's own ups and downs); the spread is what a session's figure against alone can move by
    // without anything else changing.
    if (qEnvironmentVariable("SK_CASES_ONLY") == QLatin1String("placements")) {
        std::printf("\nreal cases over a room's tone (-58 dBFS) at 8 placements 13 ms apart: errors alone, then fewest / "
                    "median / most over the room\n");
        int words = 0, eAlone = 0, eMin = 0, eMed = 0, eMax = 0;
        for (const Clip* c : all) {
            if (c == &hall) continue;
            const int alone = editDistance(c->words, transcribed(c->samples));
            std::vector<int> errors;
            for (int k = 0; k < 8; ++k) {
                const size_t lead = size_t(kRate / 2 + k * kRate * 13 / 1000);
                std::vector<float> x = roomTone(dir, double(lead + c->samples.size()) / kRate + 0.6, -58, 3);
                for (size_t i = 0; i < c->samples.size() && lead + i < x.size(); ++i) x[lead + i] += c->samples[i];
                errors.push_back(editDistance(c->words, transcribed(x)));
            }
            std::sort(errors.begin(), errors.end());
            words += int(c->words.size());
            eAlone += alone;
            eMin += errors.front();
            eMed += errors[errors.size() / 2];
            eMax += errors.back();
            std::printf("  %-22s %2d words: alone %d, over the room %d / %d / %d\n", qPrintable(c->name),
                        int(c->words.size()), alone, errors.front(), errors[errors.size() / 2], errors.back());
        }
        std::printf("  pooled over %d words: alone %d errors; over the room fewest %d, median %d, most %d "
                    "(WER %.3f / %.3f / %.3f against %.3f alone)\n",
                    words, eAlone, eMin, eMed, eMax, double(eMin) / words, double(eMed) / words, double(eMax) / words,
                    double(eAlone) / words);
        return 0;
    }

    if (!PlainSphinx().ok()) {
        std::fprintf(stderr, "real cases: plain pocketsphinx could not load its model\n");
        return 1;
    }
    std::printf("\nreal cases (pocketsphinx-testdata, %zu clips): WER alone, after a quiet lead-in of 0.5 s, 3 s and "
                "0.5075 s (-65 dBFS), plain pocketsphinx alone and after 0.5075 s\n", all.size());
    int words = 0, eAlone = 0, ePlain = 0, eLead[3] = {0, 0, 0}, ePlainOff = 0;
    double worstLead = 0, worstOff = 0, worstPlainOff = 0, cpuOurs = 0, cpuPlain = 0, sound = 0;
    std::map<const Clip*, QStringList> aloneWords;
    for (const Clip* c : all) {
        const double n = double(c->words.size());
        const QStringList alone = transcribed(c->samples, &cpuOurs);
        aloneWords[c] = alone;
        if (aloneOnly) {
            words += int(c->words.size());
            eAlone += editDistance(c->words, alone);
            std::printf("  %-22s %2d errors in %2d words: %s\n", qPrintable(c->name), editDistance(c->words, alone),
                        int(c->words.size()), qPrintable(alone.join(u' ')));
            continue;
        }
        if (sessionsOnly) continue;
        // Plain pocketsphinx starts afresh on every clip, as its tool does on a file: its noise
        // and channel estimates carry over from one utterance to the next.
        PlainSphinx plain;
        double t = threadCpu();
        const QStringList p = plain.words(c->samples.data(), c->samples.size());
        cpuPlain += threadCpu() - t;
        sound += double(c->samples.size()) / kRate;
        const int ea = editDistance(c->words, alone), ep = editDistance(c->words, p);
        int el[3];
        const double leads[3] = {0.5, 3.0, 0.5075};
        std::vector<float> offGrid;
        for (int k = 0; k < 3; ++k) {
            std::vector<float> x = whiteNoise(leads[k], -65, 5);
            x.insert(x.end(), c->samples.begin(), c->samples.end());
            el[k] = editDistance(c->words, transcribed(x));
            eLead[k] += el[k];
            (k < 2 ? worstLead : worstOff) = std::max(k < 2 ? worstLead : worstOff, std::abs(el[k] - ea) / n);
            if (k == 2) offGrid = std::move(x);
        }
        const int epOff = editDistance(c->words, PlainSphinx().words(offGrid.data(), offGrid.size()));
        ePlainOff += epOff;
        worstPlainOff = std::max(worstPlainOff, std::abs(epOff - ep) / n);
        words += int(c->words.size());
        eAlone += ea;
        ePlain += ep;
        std::printf("  %-22s %3d words  WER %.3f  lead 0.5 s %.3f  3 s %.3f  0.5075 s %.3f  plain %.3f, after 0.5075 s %.3f\n",
                    qPrintable(c->name), int(n), ea / n, el[0] / n, el[1] / n, el[2] / n, ep / n, epOff / n);
        if (c == &hall) std::printf("    heard: %s\n", qPrintable(alone.join(u' ')));
    }
    if (aloneOnly) {
        std::printf("  pooled: WER alone %.3f (%d errors in %d words; goal at most 0.24), processor time %.2f s\n",
                    double(eAlone) / words, eAlone, words, cpuOurs);
        return 0;
    }
    const double wAlone = double(eAlone) / words, wPlain = double(ePlain) / words;
    if (!sessionsOnly) {
        std::printf("  pooled: WER alone %.3f (goal at most 0.24), plain pocketsphinx %.3f, ratio %.2f (goal at most 0.7); "
                    "after a lead-in %.3f / %.3f; largest change of a clip's WER by a lead-in %.3f (goal at most 0.05)\n",
                    wAlone, wPlain, wPlain > 0 ? wAlone / wPlain : 0.0, double(eLead[0]) / words, double(eLead[1]) / words,
                    worstLead);
        std::printf("  off the frame grid (lead-in 0.5075 s): pooled WER ours %.3f, plain %.3f; largest change of a "
                    "clip's WER ours %.3f, plain pocketsphinx %.3f\n",
                    double(eLead[2]) / words, double(ePlainOff) / words, worstOff, worstPlainOff);
        std::printf("  processor time over %.1f s of sound: ours %.2f s, plain %.2f s (x %.2f)\n", sound, cpuOurs, cpuPlain,
                    cpuPlain > 0 ? cpuOurs / cpuPlain : 0.0);
    }

    if (hallOnly) return 0;
    std::vector<const Clip*> host, guest;
    for (const Clip& c : reader) host.push_back(&c);
    for (const Clip& c : others) guest.push_back(&c);
    session(dir, "room tone", host, guest, -8.5, false, -58, aloneWords);
    std::vector<const Clip*> noisyHost{&hall};
    for (size_t i = 2; i < reader.size(); ++i) noisyHost.push_back(&reader[i]);
    session(dir, "white floor, hall host", noisyHost, guest, -8.5, true, -60, aloneWords);
    return 0;
}

} // namespace sk::bench
