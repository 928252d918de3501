#pragma once
// Small audio helpers for the voice tests: synthetic signals, levels, and the command-line
// tools (ffmpeg, sox, espeak-ng) that make fixtures inside a test's temporary folder.
#include <QString>
#include <QStringList>
#include <vector>

namespace sk::test {

// Runs a program; returns its standard output, fails the test (and returns empty) on error.
QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 120000);

// 32-bit float mono samples of any media file, converted by ffmpeg to `rate`.
std::vector<float> decodeF32(const QString& path, int rate = 48000);
// A 32-bit float mono WAV file.
void writeWav(const QString& path, const std::vector<float>& x, int rate = 48000);
// Spoken text from espeak-ng at 48 kHz mono, normalised to a peak of `peak`.
std::vector<float> speech(const QString& dir, const QString& text, float peak = 0.5f);

// Level in dB (RMS) of x[from, to); −inf-safe (floor 1e-12 power).
double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to);
// Deterministic white noise with a given RMS.
std::vector<float> whiteNoise(std::size_t n, float rms, unsigned seed = 1);

// ffprobe's view of a file's first audio stream: codec, channels, rate, duration in seconds.
struct Probe {
    QString codec;
    int channels = 0;
    int rate = 0;
    int audioStreams = 0;
    double duration = 0;
};
Probe probe(const QString& path);

} // namespace sk::test
