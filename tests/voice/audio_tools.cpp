/*
 * Runs ffmpeg, ffprobe and espeak-ng through one process wrapper and turns their output into mono
 * float samples or stream facts, beside plain sample maths. A tool that fails is recorded as a
 * test failure but does not stop the caller, which goes on with empty bytes and so with no samples
 * or a default Probe.
 */
#include "audio_tools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace sk::test {

QByteArray run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // The checks run in order, so the exit status is read only after the process has ended.
    // ADD_FAILURE is used because a fatal assertion cannot return a value.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " failed: "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

std::vector<float> decodeF32(const QString& path, int rate)
{
    const QByteArray raw = run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                          "-ar", QString::number(rate), "-f", "f32le", "-"});
    // Whole samples only: the division drops a trailing partial one, and the copy below uses the
    // same rounded size.
    std::vector<float> x(raw.size() / 4);
    std::memcpy(x.data(), raw.constData(), x.size() * 4);
    return x;
}

void writeWav(const QString& path, const std::vector<float>& x, int rate)
{
    auto u32 = [](QByteArray& b, quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](QByteArray& b, quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(x.size() * 4);
    QByteArray b;
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
    // header, then the samples. Format 3 is IEEE float.
    b += "RIFF"; u32(b, 36 + bytes); b += "WAVE";
    b += "fmt "; u32(b, 16); u16(b, 3); u16(b, 1); u32(b, rate); u32(b, rate * 4); u16(b, 4); u16(b, 32);
    b += "data"; u32(b, bytes);
    b.append(reinterpret_cast<const char*>(x.data()), bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

std::vector<float> speech(const QString& dir, const QString& text, float peak)
{
    const QString wav = dir + "/espeak.wav";
    run("espeak-ng", {"-s", "150", "-w", wav, text});
    std::vector<float> x = decodeF32(wav);
    float m = 0;
    for (float v : x) m = std::max(m, std::fabs(v));
    // Silent or empty audio is left as it is, which avoids dividing by zero.
    if (m > 0)
        for (float& v : x) v *= peak / m;
    return x;
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // An end past the samples is pulled back; an empty range then counts as zero power and gives
    // the floor, −120 dB.
    to = std::min(to, x.size());
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    const double p = to > from ? s / double(to - from) : 0;
    return 10 * std::log10(std::max(p, 1e-12));
}

std::vector<float> whiteNoise(std::size_t n, float rms, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.f, rms);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

Probe probe(const QString& path)
{
    Probe p;
    const QByteArray out = run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    for (const QJsonValue& v : o.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() != "audio") continue;
        // Every audio stream is counted, but only the first fills the other fields.
        if (p.audioStreams++ == 0) {
            p.codec = s.value("codec_name").toString();
            p.channels = s.value("channels").toInt();
            // ffprobe writes the sample rate and duration as JSON strings, so they are read as
            // text before conversion.
            p.rate = s.value("sample_rate").toString().toInt();
            p.duration = s.value("duration").toString().toDouble();
        }
    }
    return p;
}

} // namespace sk::test
