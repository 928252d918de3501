#include "analysis/VoiceFX.h"
#include "audio_tools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sk;
using namespace sk::test;

namespace {

// Runs a whole signal through a reducer in uneven chunks, flushes the delay with zeros and
// returns the output aligned with the input.
std::vector<float> reduce(const std::vector<float>& in, float nr, float dr)
{
    VoiceFX fx(48000, nr, dr);
    std::vector<float> x = in;
    x.resize(in.size() + VoiceFX::kDelay, 0.f);
    const std::size_t chunks[] = {1, 255, 256, 257, 0, 1000, 4093};
    std::size_t at = 0;
    for (int c = 0; at < x.size(); c = (c + 1) % 7) {
        const std::size_t n = std::min(chunks[c], x.size() - at);
        fx.process(x.data() + at, n);
        at += n;
    }
    return std::vector<float>(x.begin() + VoiceFX::kDelay, x.end());
}

} // namespace

TEST(VoiceFX, UnityStrengthsGiveTheInputDelayed)
{
    const std::vector<float> in = whiteNoise(48000, 0.2f, 7);
    for (auto [nr, dr] : {std::pair{0.f, 0.f}, {-1.f, 0.f}, {0.f, -0.5f}}) {
        VoiceFX fx(48000, nr, dr);
        std::vector<float> x = in;
        x.resize(in.size() + VoiceFX::kDelay, 0.f);
        fx.process(x.data(), x.size());
        float head = 0, err = 0;
        for (int i = 0; i < VoiceFX::kDelay; ++i) head = std::max(head, std::fabs(x[i]));
        for (std::size_t i = 0; i < in.size(); ++i)
            err = std::max(err, std::fabs(x[i + VoiceFX::kDelay] - in[i]));
        EXPECT_LT(head, 1e-6f) << nr << " " << dr;  // the time before the first input: near silence
        EXPECT_LT(err, 1e-5f) << nr << " " << dr;
    }
    // The same holds however the input is cut into calls.
    const std::vector<float> y = reduce(in, 0, 0);
    float err = 0;
    for (std::size_t i = 0; i < in.size(); ++i) err = std::max(err, std::fabs(y[i] - in[i]));
    EXPECT_LT(err, 1e-5f);
}

TEST(VoiceFX, FramesStartEveryHop)
{
    VoiceFX fx(48000, 1, 1);
    std::vector<float> x(512, 0.25f);
    fx.process(x.data(), 0);
    EXPECT_EQ(fx.frames(), 0);
    EXPECT_EQ(x[0], 0.25f);  // n = 0 leaves the samples alone
    fx.process(x.data(), 255);
    EXPECT_EQ(fx.frames(), 0);
    fx.process(x.data() + 255, 1);
    EXPECT_EQ(fx.frames(), 1);
    fx.process(x.data() + 256, 256);
    EXPECT_EQ(fx.frames(), 2);
}

TEST(VoiceFX, ReverberationDelayFollowsTheSampleRate)
{
    const struct { float sr; int D; } cases[] = {{8000, 2}, {48000, 9}, {44100, 9}, {16000, 3}, {1000, 2}};
    for (const auto& c : cases) EXPECT_EQ(VoiceFX::delayHops(c.sr), c.D) << c.sr;
}

TEST(VoiceFX, SteadyNoiseSettlesAtTheGainFloors)
{
    // Noise alone: the noise gain settles near its floor (−24 dB at nr 1), and with the
    // reverberation gain on as well the total never goes below −30 dB.
    const std::vector<float> in = whiteNoise(48000 * 4, 0.1f, 3);
    const std::size_t from = 48000, to = in.size();
    const double inDb = rmsDb(in, from, to);
    const double nrOnly = rmsDb(reduce(in, 1, 0), from, to) - inDb;
    const double both = rmsDb(reduce(in, 1, 1), from, to) - inDb;
    EXPECT_NEAR(nrOnly, -24, 3);
    EXPECT_GE(both, -30.5);
    EXPECT_LT(both, nrOnly);
}

TEST(VoiceFX, LowersSteadyNoiseAndKeepsSpeech)
{
    QTemporaryDir dir;
    const std::vector<float> talk = speech(dir.path(), "The quick brown fox jumps over the lazy dog, twice a day.");
    ASSERT_GT(talk.size(), 48000u);
    const std::size_t sec = 48000;
    // 1 s of noise alone, speech, a 1.5 s pause, speech, 1 s.
    std::vector<float> clean(sec, 0.f);
    const std::size_t a0 = clean.size();
    clean.insert(clean.end(), talk.begin(), talk.end());
    const std::size_t a1 = clean.size();
    clean.resize(a1 + sec * 3 / 2, 0.f);
    const std::size_t b0 = clean.size();
    clean.insert(clean.end(), talk.begin(), talk.end());
    const std::size_t b1 = clean.size();
    clean.resize(b1 + sec, 0.f);

    const double speechDb = rmsDb(talk, 0, talk.size());
    std::vector<float> in = whiteNoise(clean.size(), float(std::pow(10.0, (speechDb - 20) / 20)), 11);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] += clean[i];

    const std::vector<float> out = reduce(in, 1, 0);
    ASSERT_EQ(out.size(), in.size());
    const std::size_t p0 = a1 + sec * 3 / 10, p1 = b0 - sec * 3 / 10;
    const double floorDrop = rmsDb(in, p0, p1) - rmsDb(out, p0, p1);
    EXPECT_GE(floorDrop, 10.0);
    for (auto [s0, s1] : {std::pair{a0, a1}, {b0, b1}})
        EXPECT_NEAR(rmsDb(out, s0, s1), rmsDb(in, s0, s1), 2.0);
    RecordProperty("noise_floor_drop_db", std::to_string(floorDrop));
}

TEST(VoiceFX, ShortensReverberationTails)
{
    QTemporaryDir dir;
    const std::vector<float> talk = speech(dir.path(), "Hello there. Reverberation is the sound of the room.");
    const std::size_t sec = 48000;
    std::vector<float> dry(sec / 2, 0.f);
    const std::size_t s0 = dry.size();
    dry.insert(dry.end(), talk.begin(), talk.end());
    const std::size_t s1 = dry.size();
    dry.resize(s1 + 2 * sec, 0.f);
    writeWav(dir.path() + "/dry.wav", dry);
    run("sox", {dir.path() + "/dry.wav", dir.path() + "/wet.wav", "reverb", "90", "50", "100"});
    std::vector<float> wet = decodeF32(dir.path() + "/wet.wav");
    ASSERT_GE(wet.size(), dry.size());
    wet.resize(dry.size());

    const std::vector<float> out = reduce(wet, 0, 1);
    // After the last word the dry signal is silent: what is left in the wet one is the tail.
    const std::size_t t0 = s1 + sec / 20, t1 = s1 + sec * 3 / 4;
    const double tailDrop = rmsDb(wet, t0, t1) - rmsDb(out, t0, t1);
    EXPECT_GE(tailDrop, 3.0);
    EXPECT_NEAR(rmsDb(out, s0, s1), rmsDb(wet, s0, s1), 6.0);
    RecordProperty("tail_drop_db", std::to_string(tailDrop));
}

TEST(VoiceFX, InstancesRunOnSeveralThreadsAlike)
{
    // Shared plans and tables: instances made and run at once on several threads give the
    // same result as one alone.
    const std::vector<float> in = whiteNoise(48000, 0.1f, 5);
    const std::vector<float> ref = reduce(in, 0.7f, 0.4f);
    std::vector<std::vector<float>> outs(4);
    std::vector<std::thread> ts;
    for (auto& o : outs) ts.emplace_back([&o, &in] { o = reduce(in, 0.7f, 0.4f); });
    for (auto& t : ts) t.join();
    for (const auto& o : outs) EXPECT_EQ(o, ref);
}
