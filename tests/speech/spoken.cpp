/*
 * Makes speech whose word times are known exactly, and counts the word errors of a transcript
 * against a reference. espeak-ng writes each utterance to a WAV file in the caller's directory,
 * sox trims and resamples it, and readWav loads it back. The utterances are appended to one
 * growing buffer whose length at that moment gives the times; the hiss goes over the whole buffer
 * last. Failures are not thrown: they come back as empty samples or as an error text in the
 * result.
 */
#include "spoken.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cmath>

namespace sk::test {

namespace {

// Succeeds when the program starts, ends by itself within 60 s and returns 0. On success error is
// left as it was, so one string can serve a chain of calls.
bool run(const QString& program, const QStringList& args, QString& error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

// The one spelling of a word written more than one way with the same sound, as scoring tools
// map them before they count ("mr" and "mister" are the dictionary's two spellings of one word).
static QString spelled(const QString& w)
{
    // The comparison is exact, so words have to arrive in lower case and without punctuation to be
    // mapped: "mr." stays as it is.
    if (w == u"mr") return QStringLiteral("mister");
    if (w == u"mrs") return QStringLiteral("missus");
    return w;
}

// The least number of words to insert, delete or replace to turn one list into the other, computed
// row by row with two rows kept. "mr smith" against "mister smyth" gives 1, as the first pair
// counts as equal. With an empty reference the result is the number of words in hyp.
int editDistance(const QStringList& ref, const QStringList& hyp)
{
    std::vector<int> prev(size_t(hyp.size()) + 1), cur(prev.size());
    for (size_t j = 0; j < prev.size(); ++j) prev[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1,
                                       prev[size_t(j - 1)] + (spelled(ref[i - 1]) == spelled(hyp[j - 1]) ? 0 : 1)});
        std::swap(prev, cur);
    }
    // The swap has put the row just finished into prev, so the answer is there and not in cur.
    return prev.back();
}

std::vector<float> roomTone(const QString& dir, double seconds, double db, int seed, QString* error)
{
    const QString path = dir + QStringLiteral("/tone%1.wav").arg(seed);
    // sox's noise is the same on every run with -R; a different length per seed changes it.
    QString failed;
    // Seed 3 with 2 s asks for 2.03 s of noise. Two decimals are needed, as the seeds differ by
    // just 0.01 s.
    if (!run(QStringLiteral("sox"),
             {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
              QString::number(seconds + 0.01 * seed, 'f', 2), QStringLiteral("pinknoise"), QStringLiteral("highpass"),
              QStringLiteral("80"), QStringLiteral("lowpass"), QStringLiteral("7000")},
             failed)) {
        if (error) *error = failed;
        return {};
    }
    std::vector<float> x = readWav(path);
    // Cuts off the extra length the seed added. This comes before the level is measured, so the
    // level holds for exactly the samples returned.
    x.resize(size_t(seconds * sk::Recognizer::sampleRate), 0.0f);
    double power = 0;
    for (float v : x) power += double(v) * v;
    const double rms = x.empty() ? 0 : std::sqrt(power / double(x.size()));
    // Scales to an RMS of db relative to full scale: -60 gives 0.001. The lower bound avoids a
    // division by zero when the samples are all zero.
    const float gain = float(std::pow(10.0, db / 20) / std::max(rms, 1e-9));
    for (float& v : x) v *= gain;
    return x;
}

// Walks the chunks of a RIFF file and returns its samples, or nothing unless it is 16-bit mono
// PCM. The format chunk has to come before the data, since the data is judged by what was read so
// far. rate is set as soon as the format is read, even if the file is then refused.
std::vector<float> readWav(const QString& path, int* rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return {};
    qsizetype pos = 12;
    int channels = 0, bits = 0, format = 0;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // A size that runs past the end of the file is refused before anything in the chunk is
        // read.
        if (size > quint32(b.size() - body)) return {};
        if (id == "fmt " && size >= 16) {
            format = qFromLittleEndian<quint16>(b.constData() + body);
            channels = qFromLittleEndian<quint16>(b.constData() + body + 2);
            if (rate) *rate = int(qFromLittleEndian<quint32>(b.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(b.constData() + body + 14);
        } else if (id == "data") {
            if (format != 1 || channels != 1 || bits != 16) return {};
            std::vector<float> out(size / 2);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = qFromLittleEndian<qint16>(b.constData() + body + 2 * i) / 32768.0f;
            return out;
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a body of
        // 5 bytes moves on by 6.
        pos = body + size + (size & 1);
    }
    return {};
}

namespace {

// Turns samples into seconds below, so it has to match the 16000 that utter passes to sox;
// otherwise all word times would be off.
constexpr int rate = 16000;

// A faint, steady hiss as a real room has; pure digital silence is not what a recogniser meets.
void addHiss(std::vector<float>& samples)
{
    // The fixed seed gives the same hiss on each run. The top 24 bits become a number from 0 to
    // just under 1, so what is added stays within ±0.001.
    quint32 seed = 12345;
    for (float& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v += (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.002f;
    }
}

// One utterance of espeak-ng, trimmed of its silences, 16 kHz mono. sox runs repeatably (-R):
// its dither would otherwise make every run hear slightly other words.
std::vector<float> utter(const QString& text, const QString& dir, int n, QString& error)
{
    const QString raw = dir + QStringLiteral("/u%1.wav").arg(n);
    const QString clean = dir + QStringLiteral("/u%1-16k.wav").arg(n);
    // sox's silence effect trims from the start, so the sound is reversed to trim its end and then
    // reversed back. Without the trim, the times would include the quiet around the words.
    if (!run(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "180", "-w", raw, text}, error)
        || !run(QStringLiteral("sox"), {"-R", raw, "-r", "16000", "-c", "1", "-b", "16", clean,
                                        "silence", "1", "0.01", "1%", "reverse",
                                        "silence", "1", "0.01", "1%", "reverse"}, error))
        return {};
    std::vector<float> w = readWav(clean);
    if (w.empty() && error.isEmpty()) error = QStringLiteral("unreadable ") + clean;
    return w;
}

} // namespace

// Speaks each sentence in one go, so the times inside it are unknown and all its words get the
// span of the sentence. With a lead of 0.5 s and a first sentence of 1.2 s, its words all carry
// 0.5 to 1.7.
Spoken speakSentences(const QStringList& sentences, const QString& dir, double lead,
                      double sentenceGap)
{
    Spoken out;
    out.samples.assign(size_t(lead * rate), 0.0f);
    for (qsizetype s = 0; s < sentences.size(); ++s) {
        const std::vector<float> w = utter(sentences.at(s), dir, int(s), out.error);
        // What was made so far is returned with error set, so callers have to check error first.
        if (w.empty()) return out;
        const double t0 = double(out.samples.size()) / rate;
        out.samples.insert(out.samples.end(), w.begin(), w.end());
        const double t1 = double(out.samples.size()) / rate;
        for (const QString& word : sentences.at(s).split(u' ', Qt::SkipEmptyParts))
            out.words.append({word, t0, t1});
        out.samples.insert(out.samples.end(), size_t(sentenceGap * rate), 0.0f);
    }
    addHiss(out.samples);
    return out;
}

// Speaks each word on its own, so every word has its exact start and end, at the price of less
// natural speech than speakSentences gives.
Spoken speak(const QStringList& sentences, const QString& dir, double lead, double wordGap,
             double sentenceGap)
{
    Spoken out;
    out.samples.assign(size_t(lead * rate), 0.0f);
    int n = 0;
    for (qsizetype s = 0; s < sentences.size(); ++s) {
        const QStringList words = sentences.at(s).split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < words.size(); ++i) {
            // Numbering from 1000 keeps these files apart from those of speakSentences, which
            // counts from 0, when both use one directory.
            const std::vector<float> w = utter(words.at(i), dir, 1000 + n++, out.error);
            if (w.empty()) return out;
            const double t0 = double(out.samples.size()) / rate;
            out.samples.insert(out.samples.end(), w.begin(), w.end());
            out.words.append({words.at(i), t0, double(out.samples.size()) / rate});
            const double gap = i + 1 < words.size() ? wordGap : sentenceGap;
            out.samples.insert(out.samples.end(), size_t(gap * rate), 0.0f);
        }
    }
    // Added after the last gap, so the lead and the pauses carry the hiss as well as the words.
    addHiss(out.samples);
    return out;
}

} // namespace sk::test
