/*
 * Checks the voice clean-up from settings to finished file. The first tests cover parsing a
 * settings row and turning loudness frames into a gate mask. The chain tests push generated
 * samples through `Voice::Chain` in buffers and compare levels or single samples with values
 * worked out from the input. The render tests then go through `Voice::render`, first from a reader
 * in memory and later from real media files, and probe what was written. The helpers end each
 * chain run with `finish`, so the collected output can be compared with the input sample by
 * sample.
 */
#include "analysis/Voice.h"
#include "analysis/VoiceFX.h"
#include "audio_tools.h"
#include "fixtures.h"
#include "util/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace sk;
using namespace sk::test;

namespace {

// Switches off the two stages that are on by default. Noise and reverberation strengths stay 0 and
// ducking stays off, so a test can turn on just the stage it measures. The notches at the drift
// tones have no switch here and still apply.
Voice::Settings plain()
{
    Voice::Settings s;
    s.hp = false;
    s.comp = false;
    return s;
}

// `amp` is the peak, so the RMS level lies about 3 dB below it. The phase is computed afresh from
// the index in double precision, so no rounding error builds up over a long signal.
std::vector<float> sine(std::size_t n, double hz, float amp)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2 * M_PI * hz * double(i) / 48000));
    return x;
}

// Runs a whole signal through a chain in buffers of `block` and returns every output sample.
std::vector<float> runChain(Voice::Chain& chain, const std::vector<float>& in, std::size_t block = 4800)
{
    std::vector<float> all, out, buf;
    for (std::size_t at = 0; at < in.size(); at += block) {
        // The last buffer may be short: 10000 samples in blocks of 4800 arrive as 4800, 4800 and
        // 400.
        buf.assign(in.begin() + at, in.begin() + std::min(in.size(), at + block));
        chain.run(buf, out);
        // `out` is reused for each call and appended whole, which relies on `run` replacing its
        // contents. If `run` appended instead, earlier samples would be collected twice and the
        // length checks would fail.
        all.insert(all.end(), out.begin(), out.end());
    }
    // Collects what the chain still holds after the last input. It must come once, after all the
    // input, for the output to be as long as the input with the reducer on.
    chain.finish(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

// Builds a new chain for each call, so no filter, envelope or gain state carries over between
// cases. The gate is passed as a pointer and has to outlive the call; null means no gate.
std::vector<float> runChain(const Voice::Settings& s, const std::vector<float>& in,
                            Voice::GainFn gain = [](double) { return 1.0; },
                            const std::vector<bool>* gate = nullptr, double offset = 0)
{
    Voice::Chain chain(s, offset, gate, std::move(gain));
    return runChain(chain, in);
}

// Hidden files are listed too, so a leftover temporary file with a dot name would also be noticed.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A reader over an in-memory recording, in buffers of a given size.
Voice::ReadFn memoryReader(const std::vector<float>& x, std::size_t block = 4096)
{
    // The position lives on the heap, so copies of the reader share it and go on where another
    // copy stopped. The samples are captured by reference: the vector must outlive the reader.
    auto at = std::make_shared<std::size_t>(0);
    return [&x, at, block](std::vector<float>& buf) {
        // False marks the end and leaves `buf` as it was. An empty recording therefore ends on the
        // first call, without delivering a buffer.
        if (*at >= x.size()) return false;
        const std::size_t n = std::min(block, x.size() - *at);
        buf.assign(x.begin() + *at, x.begin() + *at + n);
        *at += n;
        return true;
    };
}

} // namespace

TEST(VoiceSettings, ReadsTheAudioRow)
{
    const struct { const char* row; bool hp, comp; double nr, dr; bool xt; double xtDb; } cases[] = {
        {"{}", true, true, 0, 0, false, 20},
        {R"({"hp":false,"comp":false,"nr":0.5,"dr":1,"xt":true,"xtDb":12})", false, false, 0.5, 1, true, 12},
        // Wrong types: the Booleans keep their defaults, numbers read 0 ("xtDb" too, not 20).
        {R"({"hp":0,"comp":"no","nr":true,"dr":"1","xt":1,"xtDb":"9"})", true, true, 0, 0, false, 0},
        {R"({"xtDb":0,"nr":-1,"other":5})", true, true, -1, 0, false, 0},
    };
    // Comparing doubles exactly is fine here, as the values are taken over unchanged. That
    // includes the strength -1, which parsing does not clamp, while the unknown key "other" has no
    // effect.
    for (const auto& c : cases) {
        const Voice::Settings s(QJsonDocument::fromJson(c.row).object());
        EXPECT_EQ(s.hp, c.hp) << c.row;
        EXPECT_EQ(s.comp, c.comp) << c.row;
        EXPECT_EQ(s.nr, c.nr) << c.row;
        EXPECT_EQ(s.dr, c.dr) << c.row;
        EXPECT_EQ(s.xt, c.xt) << c.row;
        EXPECT_EQ(s.xtDb, c.xtDb) << c.row;
    }
    // Ties the defaults of a plain `Settings` to those of an empty row, so the two cannot drift
    // apart.
    EXPECT_EQ(Voice::Settings(), Voice::Settings(QJsonObject()));
}

TEST(VoiceGate, HoldsAndLooksAhead)
{
    // One loud frame at 20 opens 15…32; a frame exactly at the threshold stays closed.
    std::vector<float> env(50, -60.f);
    // The mask opens 5 frames ahead and holds for 12 after: 20 - 5 = 15 and 20 + 12 = 32.
    env[20] = -30;
    env[40] = -40;  // == thr
    const std::vector<bool> g = Voice::gateMask(env, -40);
    ASSERT_EQ(g.size(), env.size());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(g[i], i >= 15 && i <= 32) << i;
    // The threshold comes from the second value. Were -50 used instead, frame 40 at -40 would
    // count as loud and open 35 to 49 as well.
    EXPECT_EQ(Voice::gateMask(Speakers::Loudness{env, -40, -50}), g);
    EXPECT_TRUE(Voice::gateMask({}, -40).empty());
    // Loud at both ends: the hold and look-ahead stop at the edges.
    const std::vector<bool> e = Voice::gateMask({-10, -90, -90, -90, -90, -90, -10}, -50);
    // Frame 0 would hold until 12 and frame 6 reaches back to 1, so all seven frames are open and
    // the mask stays as long as the input.
    EXPECT_EQ(e, std::vector<bool>(7, true));
}

TEST(VoiceChain, FiltersPassSpeechAndCutDriftTonesAndRumble)
{
    // Level change of steady tones through the filters alone (no compressor, gain 1).
    const struct { double hz; bool hp; double lo, hi; } cases[] = {
        {1000, false, -0.05, 0.05},
        {1000, true, -0.05, 0.05},
        {15000, false, -200, -30},   // a drift beep
        {14000, false, -200, -30},
        {16000, true, -200, -30},
        {80, true, -3.11, -2.91},    // the low cut's corner: −3 dB
        {20, true, -200, -23},
        {80, false, -0.05, 0.05},
    };
    for (const auto& c : cases) {
        Voice::Settings s = plain();
        s.hp = c.hp;
        const std::vector<float> in = sine(48000, c.hz, 0.3f);
        const std::vector<float> out = runChain(s, in);
        ASSERT_EQ(out.size(), in.size());
        // Measures only the second half, after the filters have settled. The difference of the two
        // levels is the filter's gain at that frequency. At 20 Hz, two octaves below the corner, a
        // slope of 12 dB per octave gives about -24 dB, just past the -23 limit.
        const double d = rmsDb(out, 24000, 48000) - rmsDb(in, 24000, 48000);
        EXPECT_GE(d, c.lo) << c.hz << " Hz hp " << c.hp;
        EXPECT_LE(d, c.hi) << c.hz << " Hz hp " << c.hp;
    }
}

TEST(VoiceChain, CompressorLevelsAndMakesUp)
{
    // Quiet speech-level input gains the 6 dB make-up; a loud one is pulled down 3:1 above −24 dB.
    const struct { float amp; double expectDb; } cases[] = {
        {0.01f, 6.0},                          // peak −40 dB: below the knee
        {0.5f, 6.0 - (-6.02 + 24) * 2 / 3.0},  // peak ≈ −6 dB: the envelope follows the peaks
    };
    for (const auto& c : cases) {
        Voice::Settings s = plain();
        s.comp = true;
        const std::vector<float> in = sine(48000 * 2, 1000, c.amp);
        const std::vector<float> out = runChain(s, in);
        // Skips the first second, while the envelope settles. For a peak of 0.5 the level is about
        // 18 dB above the threshold; 3:1 takes away two thirds of that, 12 dB, and the make-up
        // returns 6, so the expected change is about -6 dB.
        const double d = rmsDb(out, 48000, 96000) - rmsDb(in, 48000, 96000);
        EXPECT_NEAR(d, c.expectDb, 1.0) << c.amp;
    }
}

TEST(VoiceChain, GainIsAskedEvery480SamplesAndFadesIn)
{
    std::vector<double> asked;
    // The offset 12.5 is where the gain callback's clock starts. The callback records the times it
    // is asked for and answers with a constant 0.5.
    Voice::Chain chain(plain(), 12.5, nullptr, [&](double t) { asked.push_back(t); return 0.5; });
    const std::vector<float> out = runChain(chain, std::vector<float>(4800, 0.8f), 1000);
    // 4800 samples make ten steps of 480, or 10 ms each. The buffers of 1000 are no multiple of
    // 480, so this also shows that the steps follow the signal and not the buffer edges.
    ASSERT_EQ(asked.size(), 10u);
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_DOUBLE_EQ(asked[i], 12.5 + i * 0.01);
    // g starts at 0 and reaches the gain with a 10 ms time constant.
    EXPECT_LT(out[0], 0.001f);
    // After 480 samples one time constant has passed: 0.4 * (1 - 1/e) is about 0.253. By sample
    // 4799 it is ten, and the remainder is far below the tolerance.
    EXPECT_NEAR(out[479], 0.8 * 0.5 * (1 - std::exp(-1.0)), 0.002);
    EXPECT_NEAR(out[4799], 0.4, 0.002);
}

TEST(VoiceChain, CrossTalkDucking)
{
    // Gate: closed for the first second, open for the second, then it ends.
    std::vector<bool> gate(40, false);
    // A gate frame lasts 50 ms, or 2400 samples, so 20 closed frames cover the first 48000
    // samples.
    for (int i = 20; i < 40; ++i) gate[i] = true;
    auto settings = [](bool xt, double xtDb) {
        Voice::Settings s = plain();
        s.xt = xt;
        s.xtDb = xtDb;
        return s;
    };
    // The closed gain is 10^(-xtDb / 20): 20 dB gives 0.1, 6 dB gives 0.5012 and 0 dB gives 1.
    // With ducking off, or without a gate, nothing is lowered.
    const struct { Voice::Settings s; bool withGate; double closedGain; } cases[] = {
        {settings(true, 20), true, 0.1},
        {settings(true, 0), true, 1.0},
        {settings(true, 6), true, 0.5012},
        {settings(false, 20), true, 1.0},
        {settings(true, 20), false, 1.0},
    };
    const std::vector<float> in(48000 * 3, 0.5f);
    for (const auto& c : cases) {
        // The offset of 100 s moves only the times given to the gain callback; the gate is still
        // read from the first sample. Samples 40000 and 90000 fall in gate frames 16 and 37, and
        // 140000 lies past the last frame, 39.
        const std::vector<float> out = runChain(c.s, in, [](double) { return 1.0; }, c.withGate ? &gate : nullptr, 100);
        EXPECT_NEAR(out[40000], 0.5 * c.closedGain, 1e-3) << c.s.xtDb;
        EXPECT_NEAR(out[90000], 0.5, 1e-3);   // open
        EXPECT_NEAR(out[140000], 0.5, 1e-3);  // beyond the gate's end: not lowered
    }
}

TEST(VoiceChain, ReducerKeepsLengthAndAlignment)
{
    // A click train: with the reducer on, each click comes out where it went in.
    std::vector<float> in = whiteNoise(48000 * 2, 0.001f, 9);
    for (std::size_t i = 6000; i < in.size(); i += 12000) in[i] = 0.9f;
    // Each strength is tried alone and then both together, beside a pair with the reducer idle,
    // because the length and timing must not depend on which parts are working.
    for (auto [nr, dr] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {1.0, 1.0}}) {
        Voice::Settings s = plain();
        s.nr = nr;
        s.dr = dr;
        Voice::Chain chain(s, 0, nullptr, [](double) { return 1.0; });
        const std::vector<float> out = runChain(chain, in, 3000);
        ASSERT_EQ(out.size(), in.size()) << nr << " " << dr;
        // Holds because `runChain` has already called `finish`.
        EXPECT_EQ(chain.produced(), chain.consumed());
        for (std::size_t i = 6000 + 12000; i < in.size(); i += 12000) {
            // Looks for the largest sample within 200 either side of the click. The window stays
            // inside the signal: the clicks checked run from 18000 to 90000 of 96000 samples. The
            // match must be exact, so even one sample of uncorrected delay fails.
            std::size_t peak = i - 200;
            for (std::size_t j = i - 200; j < i + 200; ++j)
                if (std::fabs(out[j]) > std::fabs(out[peak])) peak = j;
            EXPECT_EQ(peak, i) << nr << " " << dr;
        }
    }
}

TEST(VoiceChain, HostileStrengthsStayFinite)
{
    // Rows far outside what the editor offers (and a gain callback gone wrong) give silence
    // or full scale, never NaN.
    const std::vector<float> in = whiteNoise(48000, 0.1f, 4);
    // 20 closed frames span the whole second of input, so the extreme ducking values act on every
    // sample.
    std::vector<bool> gate(20, false);
    // 1e39 is beyond the largest float, about 3.4e38, while 1e30 still fits. As ducking depths,
    // -1e300 would make the gain overflow and 1e300 would make it vanish to 0.
    for (auto [nr, dr, xtDb] : {std::tuple{1e39, 1e39, -1e300}, {0.0, 1e30, 1e300}, {1e30, 0.0, 20.0}}) {
        Voice::Settings s;
        s.nr = nr, s.dr = dr, s.xt = true, s.xtDb = xtDb;
        const std::vector<float> out = runChain(s, in, [](double t) { return t < 0.5 ? 1.0 : std::nan(""); }, &gate);
        // The assertion ends the test at the first bad sample rather than reporting thousands.
        for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << nr << " " << dr << " " << xtDb;
    }
}

TEST(VoiceChain, LimitsAtFullScale)
{
    Voice::Settings s;  // compressor on: the make-up gain drives the start beyond full scale
    std::vector<float> in(48000);
    // The sign flips every 24 samples, which makes a 1 kHz square wave. Its 0.6 times the gain of
    // 4 is already 2.4, before any make-up.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i / 24) % 2 ? 0.6f : -0.6f;
    s.hp = false;
    const std::vector<float> out = runChain(s, in, [](double) { return 4.0; });
    float lo = 0, hi = 0;
    for (float v : out) lo = std::min(lo, v), hi = std::max(hi, v);
    // Exact equality is meant: limited samples land on full scale itself, and both polarities have
    // to reach it.
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(lo, -1.0f);
}

TEST(VoiceRender, WritesTheCleanedVoiceWithTheInputsDuration)
{
    QTemporaryDir dir;
    const std::vector<float> talk = speech(dir.path(), "Welcome back to the show. Today we talk about rivers.");
    // Runs with the reducer idle and working, since its delay could otherwise show up as a longer
    // or shorter file.
    for (double nr : {0.0, 0.8}) {
        std::vector<float> in = talk;
        in.resize(in.size() + 48000 / 3, 0.f);  // an odd length
        Voice::Settings s;
        s.nr = nr;
        const QString to = dir.path() + QStringLiteral("/p0-%1.m4a").arg(nr);
        std::vector<double> prog;
        // The reader refers to `in`, which lives until the end of this pass. The known duration
        // lets progress be reported as a fraction; the 3.0 after it is the offset for the gain
        // clock.
        Voice::render(memoryReader(in), double(in.size()) / 48000, 3.0, s, std::nullopt, to,
                      [](double) { return 1.0; }, [&](double f) { prog.push_back(f); });
        const Probe p = probe(to);
        EXPECT_EQ(p.audioStreams, 1);
        EXPECT_EQ(p.codec, "aac");
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.rate, 48000);
        // The tolerance is a little more than one AAC frame: 1024 samples at 48 kHz last 21.3 ms.
        EXPECT_NEAR(p.duration, double(in.size()) / 48000, 0.025) << nr;
        ASSERT_FALSE(prog.empty());
        EXPECT_EQ(prog.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(prog.begin(), prog.end()));
        // The file holds what the chain makes.
        const std::vector<float> expect = runChain(s, in);
        const std::vector<float> got = decodeF32(to);
        // AAC is lossy, so levels are compared instead of samples. The chain here starts at offset
        // 0 and not 3.0, which makes no difference with a constant gain.
        EXPECT_NEAR(rmsDb(got, 0, expect.size()), rmsDb(expect, 0, expect.size()), 0.5);
    }
    // Counts only the renders, because `speech` was given the same folder to work in.
    EXPECT_EQ(entries(dir.path()).filter(".m4a").size(), 2);
}

TEST(VoiceRender, ProgressWithoutADuration)
{
    QTemporaryDir dir;
    const std::vector<float> in(48000, 0.1f);
    std::vector<double> prog;
    Voice::render(memoryReader(in), 0, 0, Voice::Settings(), std::nullopt, dir.path() + "/v.m4a",
                  [](double) { return 1.0; }, [&](double f) { prog.push_back(f); });
    // With a duration of 0 there is no fraction to work out, so the dozen buffers read pass
    // without a report and only the final 1.0 arrives.
    EXPECT_EQ(prog, std::vector<double>{1.0});
}

TEST(VoiceRender, FailureOrCancelLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString to = dir.path() + "/p1.m4a";
    // An earlier render stands at the target. All three failures below must leave its contents as
    // they are.
    writeFile(to, "previous render");
    const std::vector<float> in(48000 * 3, 0.1f);

    // A sound track without samples: no sound.
    const std::vector<float> none;
    try {
        Voice::render(memoryReader(none), 0, 0, Voice::Settings(), std::nullopt, to, [](double) { return 1.0; });
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::CorruptFile);
    }

    // A decode error in the middle of the recording fails the render.
    auto reader = memoryReader(in, 4800);
    int reads = 0;
    auto broken = [&](std::vector<float>& buf) {
        // The twelfth read throws, after 11 buffers of 4800 samples, so 1.1 s of the 3 s have
        // already been delivered when the error comes.
        if (++reads == 12) throw Error(Error::Code::Media, "Invalid data found when processing input");
        return reader(buf);
    };
    try {
        Voice::render(broken, 3, 0, Voice::Settings(), std::nullopt, to, [](double) { return 1.0; });
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::Media);
    }

    // Cancelled after a few buffers.
    std::stop_source cancel;
    int progressed = 0;
    try {
        // The stop is requested from inside the fifth progress report, with 30 buffers to read in
        // all. A sixth report would mean the render went on after the request.
        Voice::render(memoryReader(in, 4800), 3, 0, Voice::Settings(), std::nullopt, to,
                      [](double) { return 1.0; },
                      [&](double) { if (++progressed == 5) cancel.request_stop(); }, cancel.get_token());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::Cancelled);
    }
    EXPECT_EQ(progressed, 5);  // looked for once per buffer

    // Checked once after all three attempts: a partial file left by any of them, hidden or not,
    // would show up here.
    EXPECT_EQ(entries(dir.path()), QStringList{"p1.m4a"});
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "previous render");
}

TEST(VoiceRender, RendersARecordingFile)
{
    // A camera recording: a small picture and stereo 44.1 kHz AAC sound, 4.3 s long.
    QTemporaryDir dir;
    const QString rec = dir.path() + "/cam.mp4";
    run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=4.3",
                   "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=4.3",
                   "-ac", "2", "-c:v", "libx264", "-c:a", "aac", "-shortest", rec});
    const Probe in = probe(rec);
    // Makes sure the generated recording has its full length before the render is measured against
    // it.
    ASSERT_GT(in.duration, 4.2);
    Voice::Settings s;
    s.nr = 1;
    s.dr = 0.5;
    const QString to = dir.path() + "/p0.m4a";
    double last = 0;
    // This overload takes a path and no duration, yet progress must still end at 1. The source is
    // stereo at 44.1 kHz, so the checks below also cover mixing down to mono and resampling to 48
    // kHz.
    Voice::render(rec, 0, s, std::nullopt, to, [](double) { return 1.0; }, [&](double f) { last = f; });
    const Probe p = probe(to);
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_EQ(p.codec, "aac");
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.rate, 48000);
    EXPECT_NEAR(p.duration, in.duration, 0.025);
    EXPECT_EQ(last, 1.0);
}

TEST(VoiceRender, BadRecordingsFailAndLeaveTheTargetAlone)
{
    QTemporaryDir dir;
    const QString silentFilm = dir.path() + "/film.mp4";
    run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                   "-c:v", "libx264", silentFilm});
    // Damaged in the middle: the index says 6 s, the data stops near the half.
    const QString whole = dir.path() + "/whole.m4a", cut = dir.path() + "/cut.m4a";
    // `+faststart` puts the index at the front of the file. At the end, its usual place, it would
    // be lost with the second half and the cut file could not be opened.
    run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=6",
                   "-c:a", "aac", "-movflags", "+faststart", whole});
    QFile w(whole);
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    writeFile(cut, w.readAll().left(int(w.size() / 2)));

    const struct { QString path; Error::Code code; } cases[] = {
        {silentFilm, Error::Code::CorruptFile},
        {dir.path() + "/missing.mp4", Error::Code::NoSuchFile},
    };
    // The target gets a folder of its own, so the listing after each case is not mixed up with the
    // source recordings.
    const QString out = dir.path() + "/out";
    QDir().mkpath(out);
    const QString to = out + "/p0.m4a";
    writeFile(to, "previous render");
    for (const auto& c : cases) {
        try {
            Voice::render(c.path, 0, Voice::Settings(), std::nullopt, to, [](double) { return 1.0; });
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.path.toStdString() << ": " << e.what();
        }
        // Checked after each case, so a leftover is reported for the recording that caused it.
        EXPECT_EQ(entries(out), QStringList{"p0.m4a"});
    }
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "previous render");
    // A recording cut short (the usual power loss) renders what it holds.
    EXPECT_NO_THROW(Voice::render(cut, 0, Voice::Settings(), std::nullopt, out + "/cut.m4a", [](double) { return 1.0; }));
    // Half of the 6 s file should hold up to about 3 s of sound. The bound is loose because the
    // cut falls at a byte count, not at a chosen time.
    EXPECT_GT(probe(out + "/cut.m4a").duration, 0.5);
}
