// The voice render on the generated recorder sessions: real camera files, measured gates,
// the recorder's drift tones and damaged recordings.
#include "analysis/Speakers.h"
#include "analysis/Voice.h"
#include "audio_tools.h"
#include "fixtures.h"
#include "util/Error.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

double levelDb(const std::vector<float>& x, double t0, double t1)
{
    return rmsDb(x, std::size_t(t0 * 48000), std::size_t(t1 * 48000));
}

// Power in dB of one frequency over [t0, t1) (a single DFT bin).
double toneDb(const std::vector<float>& x, double hz, double t0, double t1)
{
    double re = 0, im = 0;
    const std::size_t a = std::size_t(t0 * 48000), b = std::min(x.size(), std::size_t(t1 * 48000));
    for (std::size_t i = a; i < b; ++i) {
        const double w = 2 * M_PI * hz * double(i) / 48000;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    const double n = double(b - a);
    return 10 * std::log10((re * re + im * im) / (n * n) + 1e-20);
}

QJsonObject recording(const QJsonObject& truth, const QString& file)
{
    for (const QJsonValue& v : truth.value("recordings").toArray())
        if (v.toObject().value("file").toString() == file) return v.toObject();
    ADD_FAILURE() << "no recording " << file.toStdString();
    return {};
}

} // namespace

TEST(VoiceSessions, DucksWhileTheOtherPersonTalks)
{
    const QString ada = sessionDir("duo") + "/ada.mp4";
    const std::optional<Speakers::Loudness> loud = Speakers::analyze(ada);
    ASSERT_TRUE(loud);
    const std::vector<bool> gate = Voice::gateMask(*loud);
    QTemporaryDir dir;
    Voice::Settings s;
    s.xt = true;
    Voice::render(ada, 0, s, gate, dir.path() + "/on.m4a", [](double) { return 1.0; });
    s.xt = false;
    Voice::render(ada, 0, s, gate, dir.path() + "/off.m4a", [](double) { return 1.0; });
    const std::vector<float> on = decodeF32(dir.path() + "/on.m4a"), off = decodeF32(dir.path() + "/off.m4a");

    // The 3.2 s pause in the conversation, clear of Ada's hold and look-ahead: ducked 20 dB.
    // (Ben's voice reaches her microphone only 20 dB down, above her speech threshold, so
    // while he talks her gate stays open.)
    EXPECT_NEAR(levelDb(off, 16.2, 18.2) - levelDb(on, 16.2, 18.2), 20.0, 0.5);
    EXPECT_NEAR(levelDb(off, 6.5, 8.3), levelDb(on, 6.5, 8.3), 0.3);
    for (auto [t0, t1] : {std::pair{3.9, 5.4}, {13.5, 15.3}})
        EXPECT_NEAR(levelDb(off, t0, t1), levelDb(on, t0, t1), 0.3) << t0;
    EXPECT_NEAR(probe(dir.path() + "/on.m4a").duration, recording(sessionTruth("duo"), "ada.mp4").value("duration").toDouble(), 0.025);
}

TEST(VoiceSessions, NotchesRemoveTheDriftTones)
{
    const QString hal = sessionDir("drift") + "/hal.mp4";
    QTemporaryDir dir;
    Voice::Settings s;
    s.comp = false;
    Voice::render(hal, 0, s, std::nullopt, dir.path() + "/hal.m4a", [](double) { return 1.0; });
    const std::vector<float> in = decodeF32(hal), out = decodeF32(dir.path() + "/hal.m4a");
    ASSERT_NEAR(double(out.size()), double(in.size()), 48000 * 0.025);
    // The first drift sequence sits in a quiet stretch: 14, 15 and 16 kHz, 60 ms each.
    for (const QJsonValue& v : recording(sessionTruth("drift"), "hal.mp4").value("driftBeeps").toArray()) {
        const double pos = v.toObject().value("pos").toDouble();
        if (pos > 100) continue;  // the later ones share their time with speech
        for (int k = 0; k < 3; ++k) {
            const double hz = 14000 + 1000 * k, t0 = pos + 0.06 * k + 0.01, t1 = t0 + 0.04;
            EXPECT_GE(toneDb(in, hz, t0, t1) - toneDb(out, hz, t0, t1), 30.0) << pos << " " << hz;
        }
    }
}

TEST(VoiceSessions, DamagedRecordings)
{
    const QString folder = sessionDir("damaged");
    const QJsonObject truth = sessionTruth("damaged");
    const struct { const char* file; std::optional<Error::Code> error; } cases[] = {
        {"good.mp4", {}},
        {"silent.mp4", {}},
        {"audio-only.mp4", {}},
        {"video-only.mp4", Error::Code::CorruptFile},
        {"truncated.mp4", {}},   // cut short: renders what it holds up to the cut
        {"corrupt.mp4", {}},   // damage in the middle plays as silence there
        {"garbage.mp4", Error::Code::Media},
        {"empty.mp4", Error::Code::Media},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString to = dir.path() + "/" + c.file + ".m4a";
        try {
            Voice::render(folder + "/" + c.file, 0, Voice::Settings(), std::nullopt, to, [](double) { return 1.0; });
            EXPECT_FALSE(c.error) << c.file << " rendered";
            // The damaged one states no length in the truth: it renders as long as it says it is.
            double length = recording(truth, c.file).value("duration").toDouble();
            if (!(length > 0)) length = probe(folder + "/" + c.file).duration;
            if (QByteArray(c.file) == "truncated.mp4") {
                EXPECT_GT(probe(to).duration, 1.0);
                EXPECT_LT(probe(to).duration, length);
            } else {
                EXPECT_NEAR(probe(to).duration, length, 0.025) << c.file;
            }
        } catch (const Error& e) {
            ASSERT_TRUE(c.error) << c.file << ": " << e.what();
            EXPECT_EQ(int(e.code()), int(*c.error)) << c.file << ": " << e.what();
            EXPECT_FALSE(QFile::exists(to)) << c.file;
        }
    }
    EXPECT_EQ(entries(dir.path()).size(), 5);  // the five renders, nothing else
}
