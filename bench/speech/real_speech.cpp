// Real speech in a two-person session with microphone bleed: Debian's pocketsphinx-testdata
// holds read sentences of one voice (with their transcription) and short commands of other
// voices. The reader's sentences become one person's turns; between them the other person talks
// for a long stretch, heard 20 dB down on the reader's microphone and the reader on theirs.
// Who speaks comes from both tracks; the reader's track goes through the editor's transcription
// (every word heard, then the reader's own), and the reader's words are scored against the transcription, beside the same sentences transcribed
// one clip at a time.
#include "real_speech.h"
#include "analysis/Recognizer.h"
#include "analysis/Transcriber.h"
#include "playback/Recording.h"
#include "playback/ShowTranscript.h"
#include "spoken.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace sk::bench {

namespace {

constexpr int kRate = Recognizer::sampleRate;
const char* kData = "/usr/share/pocketsphinx/test/data";
constexpr double kTurnGap = 0.1;   // seconds between one clip and the next

} // namespace

std::vector<float> readRaw(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    std::vector<float> out(size_t(b.size() / 2));
    for (size_t i = 0; i < out.size(); ++i) out[i] = qFromLittleEndian<qint16>(b.constData() + 2 * i) / 32768.0f;
    return out;
}

bool writeWav(const QString& path, const std::vector<float>& x)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const auto u32 = [&](quint32 v) { v = qToLittleEndian(v); f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { v = qToLittleEndian(v); f.write(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(x.size() * 2);
    f.write("RIFF");
    u32(36 + bytes);
    f.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    f.write("data");
    u32(bytes);
    for (float v : x) u16(quint16(qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return true;
}

namespace {

QString bare(QString w)
{
    w = w.toLower();
    w.remove(QRegularExpression(QStringLiteral("[.,?!]")));
    return w;
}

QStringList wordsOf(const QJsonArray& rows, bool keepPunctuation = false)
{
    QStringList out;
    for (const auto& v : rows) {
        const QString w = v.toObject()[QStringLiteral("w")].toString();
        out << (keepPunctuation ? w : bare(w));
    }
    return out;
}

void addInto(std::vector<float>& track, const std::vector<float>& clip, double at, float gain)
{
    const size_t first = size_t(std::lround(at * kRate));
    if (track.size() < first + clip.size()) track.resize(first + clip.size(), 0.0f);
    for (size_t i = 0; i < clip.size(); ++i) track[first + i] += gain * clip[i];
}

} // namespace

int realSpeech(double otherSeconds, double bleedDb)
{
    const QString data = QString::fromLatin1(kData);
    QFile transcription(data + QStringLiteral("/librivox/transcription"));
    if (!transcription.open(QIODevice::ReadOnly)) {
        std::printf("\nreal speech: skipped, it needs Debian's read sentences: install pocketsphinx-testdata (scripts/setup.sh does)\n");
        return 0;
    }
    // "<s> words </s> (file)" per line.
    struct Clip {
        std::vector<float> samples;
        QStringList words;
    };
    std::vector<Clip> reader;
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.*)\\)\\s*$"));
    for (const QString& l : QString::fromUtf8(transcription.readAll()).split(u'\n')) {
        const auto m = line.match(l.trimmed());
        if (!m.hasMatch()) continue;
        Clip c{test::readWav(data + QStringLiteral("/librivox/") + m.captured(2) + QStringLiteral(".wav")),
               m.captured(1).split(u' ', Qt::SkipEmptyParts)};
        if (c.samples.empty()) continue;
        reader.push_back(std::move(c));
    }
    // The other person: commands and numbers spoken by other voices, one after another.
    std::vector<std::vector<float>> other;
    for (int i = 1; i <= 5; ++i) other.push_back(test::readWav(data + QStringLiteral("/cards/00%1.wav").arg(i)));
    for (const char* raw : {"goforward.raw", "numbers.raw", "something.raw"})
        other.push_back(readRaw(data + u'/' + QLatin1String(raw)));
    other.erase(std::remove_if(other.begin(), other.end(), [](const auto& c) { return c.empty(); }), other.end());
    if (reader.size() < 2 || other.empty()) {
        std::printf("\nreal speech: skipped, pocketsphinx-testdata's files are not readable\n");
        return 0;
    }

    // The show: a reader's sentence, the other person for `otherSeconds`, the next sentence…
    std::vector<float> micA, micB;
    const float bleed = float(std::pow(10.0, bleedDb / 20));
    double t = 1.0, readerSeconds = 0;
    size_t next = 0;
    for (size_t i = 0; i < reader.size(); ++i) {
        addInto(micA, reader[i].samples, t, 1.0f);
        addInto(micB, reader[i].samples, t, bleed);
        const double len = double(reader[i].samples.size()) / kRate;
        readerSeconds += len;
        // Turns follow each other closely, as in a conversation: no pause long enough to end
        // an utterance at a turn change, and the other person talks on without one.
        t += len + kTurnGap;
        if (i + 1 == reader.size()) break;
        for (const double end = t + otherSeconds; t < end;) {
            const auto& c = other[next++ % other.size()];
            addInto(micB, c, t, 1.0f);
            addInto(micA, c, t, bleed);
            t += double(c.size()) / kRate + kTurnGap;
        }
    }
    const size_t total = size_t(std::lround((t + 1.0) * kRate));
    micA.resize(total, 0.0f);
    micB.resize(total, 0.0f);
    // Room noise 60 dB down on both microphones.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    for (auto* m : {&micA, &micB})
        for (float& v : *m) v += noise(rng);

    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("reader.wav")), b = dir.filePath(QStringLiteral("other.wav"));
    if (!writeWav(a, micA) || !writeWav(b, micB)) {
        std::fprintf(stderr, "real speech: could not write the tracks\n");
        return 1;
    }

    // The clips alone, each its own transcription.
    QStringList ref, alone;
    for (const Clip& c : reader) {
        ref << c.words;
        auto rec = Pocketsphinx::make();
        test::VectorAudio audio(c.samples);
        alone << wordsOf(Transcriber::words(audio, 0, *rec, {}));
    }
    // The session as the editor transcribes it.
    const auto la = Speakers::analyze(a), lb = Speakers::analyze(b);
    if (!la || !lb) {
        std::fprintf(stderr, "real speech: the tracks have no sound\n");
        return 1;
    }
    const std::vector<Speakers::Voice> voices{{QStringLiteral("reader"), 0, *la}, {QStringLiteral("other"), 0, *lb}};
    const double length = double(total) / kRate;
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(voices, length);
    const ShowTranscript::Track track{QStringLiteral("reader"), Recording::file(a), 0};
    // The reader's track as the editor transcribes it: every word heard, then the reader's own.
    QJsonArray heardOnReader;
    const double took = seconds([&] { heardOnReader = ShowTranscript::words(track, {}, nullptr, &talkers); });
    const QJsonArray own = ShowTranscript::ownWords(heardOnReader, track.id, talkers);
    const QStringList session = wordsOf(own);
    const int eAlone = editDistance(ref, alone), eSession = editDistance(ref, session),
              eHeard = editDistance(ref, wordsOf(heardOnReader));
    const double n = double(ref.size());
    // Sentence ends: each clip's last word stored with a full stop.
    const QStringList punctuated = wordsOf(own, true);
    int ends = 0;
    for (const QString& w : punctuated) ends += w.endsWith(u'.') || w.endsWith(u'?') || w.endsWith(u'!');

    std::printf("\nreal speech (pocketsphinx-testdata): %zu read sentences, %.1f s, between them %.0f s of other "
                "voices each; bleed %.0f dB; show %.1f s\n",
                reader.size(), readerSeconds, otherSeconds, bleedDb, length);
    std::printf("  clips alone:                    WER %.3f (%d edits, %lld words)\n", eAlone / n, eAlone,
                static_cast<long long>(ref.size()));
    std::printf("  joined session, own turns:      WER %.3f (%d edits)   difference %+.3f (goal within 0.05)\n",
                eSession / n, eSession, (eSession - eAlone) / n);
    std::printf("  everything the reader's track heard: WER %.3f (%d edits)\n", eHeard / n, eHeard);
    std::printf("  sentence ends stored on the reader's words: %d (sentences: %zu)\n", ends, reader.size());
    std::printf("  the reader's track transcribed in %.1f s\n", took);
    std::printf("  alone:   %s\n", qPrintable(alone.join(u' ')));
    std::printf("  session: %s\n", qPrintable(punctuated.join(u' ')));
    return 0;
}

} // namespace sk::bench
