#pragma once
#include <array>
#include <cstddef>
#include <vector>

namespace sk {

// Streaming spectral clean-up of a mono voice: a Wiener gain against a tracked noise spectrum
// (strength `nr`) and a gain against late reverberation predicted from the recent past
// (strength `dr`). Frames of 1024 samples every 256 samples, square-root Hann windows on both
// sides, overlap-add. The output is the cleaned input delayed by exactly `kDelay` samples.
//
// One instance belongs to one task at a time. The transforms use FFTW plans made once per
// process and shared by every instance (executed on each instance's own arrays).
class VoiceFX {
public:
    static constexpr int kFrame = 1024;
    static constexpr int kHop = 256;
    static constexpr int kBins = kFrame / 2 + 1;
    static constexpr int kDelay = kFrame;

    VoiceFX(float sr, float nr, float dr);
    ~VoiceFX();
    VoiceFX(const VoiceFX&) = delete;
    VoiceFX& operator=(const VoiceFX&) = delete;

    // Replaces the first `n` samples of `x` by the cleaned signal delayed by 1024 samples.
    // The first 1024 samples ever returned stand for the time before the first input; the last
    // 1024 inputs come out only when 1024 more samples (zeros) are processed.
    void process(float* x, std::size_t n);
    void process(std::vector<float>& x, std::size_t n) { process(x.data(), n < x.size() ? n : x.size()); }

    // Reverberation delay in hops for a sample rate: max(2, round(sr × 0.05 / 256)).
    static int delayHops(float sr);
    // Frames analysed so far.
    long long frames() const { return frames_; }
    // This frame's gain per bin before smoothing across frequency (for inspection).
    const std::vector<float>& gains() const { return g_; }

private:
    void frame();

    float sr_, nr_, dr_;
    std::array<float, kFrame> inb_{};
    std::array<float, kFrame> ola_{};
    std::array<float, kHop> outb_{};
    int k_ = 0;
    float* time_ = nullptr;   // FFTW-aligned, kFrame reals
    float* spec_ = nullptr;   // FFTW-aligned, kBins complex values (interleaved re, im)
    std::vector<float> ps_, noise_, pg_, pp_, gr_, g_;
    int D_;
    std::vector<float> hist_;  // D_ rows of kBins
    int hi_ = 0;
    long long frames_ = 0;
};

} // namespace sk
