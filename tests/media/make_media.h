#pragma once
// Small media files made by ffmpeg inside a test's temporary folder.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace sk::test {

// Runs ffmpeg with the given arguments (after "-y -v error"); fails the test when it fails.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-y", "-v", "error"} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << "\n"
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace sk::test

#include <QFile>
#include <cstdint>
#include <vector>

namespace sk::test {

// Writes mono float samples as a 16-bit WAV file.
inline bool writeWav(const QString& path, const std::vector<float>& x, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(x.size() * 2);
    f.write("RIFF"); u32(36 + bytes); f.write("WAVEfmt "); u32(16); u16(1); u16(1);
    u32(uint32_t(rate)); u32(uint32_t(rate * 2)); u16(2); u16(16); f.write("data"); u32(bytes);
    std::vector<int16_t> pcm(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(x[i], -1.0f, 1.0f) * 32767.0f));
    f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
    return true;
}

// Adds a sequence of equally long sine tones starting at media time t0.
inline void addTones(std::vector<float>& x, int rate, double t0, const std::vector<double>& tones,
                     double ms = 60, double amp = 0.5)
{
    for (size_t i = 0; i < tones.size(); ++i) {
        const long long a = std::llround((t0 + i * ms / 1000) * rate);
        const long long n = std::llround(ms / 1000 * rate);
        for (long long k = 0; k < n; ++k)
            if (a + k >= 0 && a + k < (long long)x.size())
                x[size_t(a + k)] += float(amp * std::sin(2 * M_PI * tones[i] * double(k) / rate));
    }
}

} // namespace sk::test
