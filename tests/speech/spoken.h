#pragma once
#include "analysis/Recognizer.h"
#include "analysis/Transcriber.h"

#include <QList>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <vector>

// Generated speech with known word times, for the recogniser's tests and benchmark.
namespace sk::test {

struct SpokenWord {
    QString w;
    double t0 = 0;
    double t1 = 0;
};

struct Spoken {
    std::vector<float> samples;   // 16 kHz mono
    QList<SpokenWord> words;
    QString error;                // set when a tool failed
};

// Speaks each word of the sentences on its own with espeak-ng (sox trims and resamples it to
// 16 kHz mono) and joins them with `wordGap` seconds between words and `sentenceGap` between
// sentences, after `lead` seconds of silence. Work files go in `dir`.
Spoken speak(const QStringList& sentences, const QString& dir, double lead = 0.5,
             double wordGap = 0.12, double sentenceGap = 1.0);

// Speaks each sentence whole, as a voice would; every word then carries its sentence's times.
Spoken speakSentences(const QStringList& sentences, const QString& dir, double lead = 0.5,
                      double sentenceGap = 1.0);

// Word-level edit distance between the reference and the hypothesis, a word's two spellings ("mr",
// "mister") counted as one.
int editDistance(const QStringList& ref, const QStringList& hyp);

// A room's tone from sox: pink noise, its low rumble and top cut, `seconds` long at `db` dBFS
// RMS, 16 kHz. The same on every run; a different `seed` gives other noise. Work files go in
// `dir`. Empty, with `error` set, when sox fails.
std::vector<float> roomTone(const QString& dir, double seconds, double db, int seed = 0, QString* error = nullptr);

// Samples of a 16-bit PCM mono WAV file; empty when it is not one.
std::vector<float> readWav(const QString& path, int* rate = nullptr);

// Samples in memory handed to the transcriber as its audio.
struct VectorAudio final : sk::Transcriber::Audio {
    explicit VectorAudio(const std::vector<float>& s) : samples(s) {}
    double duration() const override { return double(samples.size()) / sk::Recognizer::sampleRate; }
    qsizetype read(float* out, qsizetype max) override
    {
        const qsizetype n = std::min<qsizetype>(max, qsizetype(samples.size()) - pos);
        std::copy_n(samples.begin() + pos, n, out);
        pos += n;
        return n;
    }
    const std::vector<float>& samples;
    qsizetype pos = 0;
};

} // namespace sk::test
