/*
 * Checks the arithmetic that keeps a recording in step with the show, then the mixer that supplies
 * sound and clock. The step rule is a plain function, tried on a table of positions without
 * opening any media. The mixer is fed constant levels, so each output sample can be worked out by
 * hand, and is also run without a device.
 */
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include <QThread>
#include <gtest/gtest.h>

using namespace sk;

TEST(KeepInStep, NudgesRatesSeeksFarPlayersAndStartsOrStopsByRecording)
{
    // Here local is where the recording should be by the show's time, current is where it is, and
    // rate is 0 when it stands still.
    struct Case {
        const char* what;
        double local, duration, rate, current, speed;
        StepAction::Kind kind;
        double value;   // the rate for SetRate and Start, the seek time for Seek
    };
    // The rate is speed × (1 + 2 × seconds behind), held within a quarter of the speed: 0.1 s
    // behind gives 1.2, while 0.2 s would give 1.4 and is capped at 1.25. Larger gaps seek to
    // local + 0.15 × speed, so 10.15 at speed 1 and 10.3 at speed 2. The gap that is still
    // tolerated grows with the speed too.
    const std::vector<Case> cases = {
        {"0.1 s behind", 10, 60, 1, 9.9, 1, StepAction::SetRate, 1.2},
        {"0.2 s behind is capped", 10, 60, 1, 9.8, 1, StepAction::SetRate, 1.25},
        {"0.1 s ahead", 10, 60, 1, 10.1, 1, StepAction::SetRate, 0.8},
        {"0.3 s ahead is capped", 10, 60, 1, 10.3, 1, StepAction::SetRate, 0.75},
        {"in step", 10, 60, 1, 10, 1, StepAction::SetRate, 1},
        {"0.7 s behind seeks a little ahead", 10, 60, 1, 9.3, 1, StepAction::Seek, 10.15},
        {"0.7 s ahead seeks too", 10, 60, 1, 10.7, 1, StepAction::Seek, 10.15},
        {"at speed 2, 1.2 s behind is still a rate change", 10, 60, 2, 8.8, 2, StepAction::SetRate, 2.5},
        {"at speed 2, 0.1 s ahead", 10, 60, 2, 10.1, 2, StepAction::SetRate, 1.6},
        {"at speed 2, 1.3 s behind seeks", 10, 60, 2, 8.7, 2, StepAction::Seek, 10.3},
        {"standing inside starts", 3, 60, 0, 0, 1, StepAction::Start, 1},
        {"standing at its very end starts", 60, 60, 0, 60, 1, StepAction::Start, 1},
        {"running before its recording stops", -0.5, 60, 1, 0, 1, StepAction::Pause, 0},
        {"running past its end stops", 60.5, 60, 1, 60, 1, StepAction::Pause, 0},
        {"standing outside is left", -2, 60, 0, 0, 1, StepAction::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StepAction a = keepInStep(c.local, c.duration, c.rate, c.current, c.speed);
        EXPECT_EQ(a.kind, c.kind);
        if (a.kind == StepAction::SetRate) {
            EXPECT_NEAR(a.rate, c.value, 1e-9);
        }
        if (a.kind == StepAction::Start) {
            EXPECT_NEAR(a.rate, c.value, 1e-9);
            // Starting also places the recording, because it may have been standing anywhere.
            EXPECT_NEAR(a.seekTo, c.local, 1e-9);
        }
        if (a.kind == StepAction::Seek) {
            EXPECT_NEAR(a.seekTo, c.value, 1e-9);
        }
    }
}

namespace {
struct Constant : AudioSource {
    float level = 1;
    void render(float* out, int n, double) override { std::fill(out, out + n, level); }
};
} // namespace

TEST(AudioMixer, GainChangesRampOverOneBufferAndTheClockCountsPlayedSamples)
{
    AudioMixer mixer(AudioMixer::Output::Manual);
    auto a = std::make_shared<Constant>();
    a->level = 0.5f;
    auto b = std::make_shared<Constant>();
    b->level = 0.25f;
    mixer.add("p0", a);
    mixer.add("p1", b, 0);
    EXPECT_EQ(mixer.now(), 0);

    // The first buffer is 0.5 × 1 + 0.25 × 0, since p1 was added with gain 0.
    std::vector<float> out = mixer.pump(AudioMixer::kBlock);
    EXPECT_FLOAT_EQ(out.front(), 0.5f);   // p1 starts silent
    EXPECT_NEAR(mixer.now(), double(AudioMixer::kBlock) / AudioMixer::kRate, 1e-12);

    mixer.setGain(a.get(), 0);
    mixer.setGain(b.get(), 1);
    EXPECT_EQ(mixer.gain("p0"), 1);       // applied at the next buffer
    EXPECT_EQ(mixer.targetGain("p0"), 0);
    out = mixer.pump(AudioMixer::kBlock);
    // No jump: the first sample is nearly the old mix, the last the new one, steps are tiny.
    EXPECT_NEAR(out.front(), 0.5f, 0.001);
    // By the end of the ramp p0 has gone and p1 is full: 0.5 × 0 + 0.25 × 1.
    EXPECT_NEAR(out.back(), 0.25f, 1e-6);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(std::abs(out[i] - out[i - 1]), 0.001f);
    EXPECT_EQ(mixer.gain("p0"), 0);
    EXPECT_EQ(mixer.gain("p1"), 1);
    // An unknown id reads -1, which can't be confused with a muted source at 0.
    EXPECT_EQ(mixer.gain("nobody"), -1);

    mixer.remove(a.get());
    EXPECT_EQ(mixer.gain("p0"), -1);
}

TEST(AudioMixer, WithoutASoundDeviceTheClockStillRuns)
{
    AudioMixer mixer(AudioMixer::Output::Silent);
    const double t0 = mixer.now();
    QThread::msleep(60);
    // Nothing is pumped here: the clock follows real time. The bound lies below the 60 ms slept to
    // leave room for timer error.
    EXPECT_GT(mixer.now() - t0, 0.04);
    EXPECT_FALSE(mixer.hasDevice());
}
