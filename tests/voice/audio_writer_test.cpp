#include "audio_tools.h"
#include "fixtures.h"
#include "media/AudioWriter.h"
#include "util/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace sk;
using namespace sk::test;

namespace {

std::vector<float> tone(std::size_t n, double hz, float amp, std::size_t start = 0)
{
    std::vector<float> x(n, 0.f);
    for (std::size_t i = start; i < n; ++i) x[i] = amp * float(std::sin(2 * M_PI * hz * double(i - start) / 48000));
    return x;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AudioWriter, WritesMonoAacOfTheGivenLength)
{
    QTemporaryDir dir;
    for (std::size_t n : {std::size_t(1000), std::size_t(48000), std::size_t(48000 * 3 + 17)}) {
        const QString path = dir.path() + QStringLiteral("/v%1.m4a").arg(n);
        media::AudioWriter w(path);
        const std::vector<float> x = tone(n, 440, 0.25f);
        // Uneven pieces, smaller and larger than an encoder frame.
        for (std::size_t at = 0; at < n;) {
            const std::size_t k = std::min<std::size_t>(at % 3 ? 700 : 5000, n - at);
            w.write(x.data() + at, k);
            at += k;
        }
        EXPECT_EQ(w.framesWritten(), std::int64_t(n));
        w.finish();
        const Probe p = probe(path);
        EXPECT_EQ(p.audioStreams, 1);
        EXPECT_EQ(p.codec, "aac");
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.rate, 48000);
        EXPECT_NEAR(p.duration, double(n) / 48000, 0.025) << n;
        // The index comes first (+faststart), so the file plays while it downloads.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat")) << n;
    }
    // Only the finished files are left: no temporary files beside them.
    EXPECT_EQ(entries(dir.path()).size(), 3);
}

TEST(AudioWriter, KeepsLevelAndTiming)
{
    // A tone starting at 0.5 s decodes at its level and place: the encoder's priming is hidden.
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.m4a";
    const std::vector<float> x = tone(48000 * 2, 1000, 0.25f, 24000);
    media::AudioWriter w(path);
    w.write(x.data(), x.size());
    w.finish();
    const std::vector<float> y = decodeF32(path);
    ASSERT_GE(y.size(), x.size());
    EXPECT_NEAR(rmsDb(y, 30000, 90000), rmsDb(x, 30000, 90000), 0.3);
    std::size_t onset = 0;
    while (onset < y.size() && std::fabs(y[onset]) < 0.05f) ++onset;
    EXPECT_NEAR(double(onset), 24000.0 + 5, 48) << "onset within 1 ms";
}

TEST(AudioWriter, ReplacesTheTargetOnlyWhenFinished)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/v.m4a";
    writeFile(path, "old");
    const std::vector<float> x = tone(48000, 440, 0.25f);
    {
        media::AudioWriter w(path);
        w.write(x.data(), x.size());
        EXPECT_TRUE(QFile::exists(w.tempPath()));
        EXPECT_EQ(QFileInfo(w.tempPath()).path(), dir.path());
        // Abandoned (a failure or cancellation upstream): the temporary file goes.
    }
    {
        media::AudioWriter w(path);
        w.write(x.data(), x.size());
        w.discard();
        EXPECT_THROW(w.write(x.data(), 1), Error);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"v.m4a"});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    f.close();

    media::AudioWriter w(path);
    w.write(x.data(), x.size());
    w.finish();
    EXPECT_EQ(probe(path).codec, "aac");
    EXPECT_EQ(entries(dir.path()), QStringList{"v.m4a"});
}

TEST(AudioWriter, MissingFolderIsAWriteError)
{
    QTemporaryDir dir;
    try {
        media::AudioWriter w(dir.path() + "/no/such/folder/v.m4a");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::WriteFailed);
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(AudioWriter, NothingWrittenIsAnError)
{
    // The muxer would leave the empty track out and make a file without sound.
    QTemporaryDir dir;
    const QString path = dir.path() + "/empty.m4a";
    media::AudioWriter w(path);
    try {
        w.finish();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::WriteFailed);
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(AudioWriter, ParallelSegmentsJoinLikeOneEncoder)
{
    // Speech encoded in segments of about 1 s on two threads: same length, same timing, and
    // no block around a joint is worse than the plain encoding there.
    QTemporaryDir dir;
    std::vector<float> x = speech(dir.path(), "Segments are encoded apart and joined again, without a click.");
    x.resize(x.size() + 12345, 0.f);
    const std::vector<float> noise = whiteNoise(x.size(), 0.003f, 2);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
    auto encode = [&](const QString& name, int threads) {
        media::AudioWriter::Format f;
        f.threads = threads;
        f.segmentFrames = 47;
        media::AudioWriter w(dir.path() + "/" + name, f);
        for (std::size_t at = 0; at < x.size(); at += 4000) w.write(x.data() + at, std::min<std::size_t>(4000, x.size() - at));
        w.finish();
        return decodeF32(dir.path() + "/" + name);
    };
    const std::vector<float> one = encode("one.m4a", 1), two = encode("two.m4a", 2);
    ASSERT_EQ(two.size(), one.size());
    EXPECT_NEAR(probe(dir.path() + "/two.m4a").duration, double(x.size()) / 48000, 0.025);
    // Error against the input per 1024-sample block, in dB below the input's level overall.
    auto errDb = [&](const std::vector<float>& y, std::size_t b) {
        double e = 0;
        for (std::size_t i = b; i < b + 1024 && i < x.size(); ++i) e += double(y[i] - x[i]) * (y[i] - x[i]);
        return 10 * std::log10(e / 1024 + 1e-20);
    };
    double worst = -1e9;
    for (std::size_t b = 0; b + 1024 <= x.size(); b += 1024) worst = std::max(worst, errDb(two, b) - errDb(one, b));
    RecordProperty("worst_block_vs_plain_db", std::to_string(worst));
    EXPECT_LT(worst, 6.0) << "a joint stands out";
    EXPECT_LT(rmsDb(x, 0, x.size()) - 20, rmsDb(x, 0, x.size()));  // the fixture has sound
    double total = 0;
    for (std::size_t i = 0; i < x.size(); ++i) total += double(two[i] - x[i]) * (two[i] - x[i]);
    EXPECT_LT(10 * std::log10(total / double(x.size())), rmsDb(x, 0, x.size()) - 25);
}
