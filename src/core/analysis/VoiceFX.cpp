#include "analysis/VoiceFX.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace sk {

namespace {

// Tables and plans shared by every instance: made once, read-only afterwards. FFTW's planner
// is not thread-safe, so planning happens exactly once under call_once (and the planner is
// made thread-safe for anybody else in the process who plans later); executing a plan on new
// arrays of the same alignment is thread-safe.
struct Shared {
    float win[VoiceFX::kFrame];
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

const Shared& shared()
{
    static Shared s;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < VoiceFX::kFrame; ++i)
            s.win[i] = float(std::sqrt(0.5 - 0.5 * std::cos(2.0 * M_PI * i / VoiceFX::kFrame)));
        fftwf_make_planner_thread_safe();
        float* t = fftwf_alloc_real(VoiceFX::kFrame);
        fftwf_complex* c = fftwf_alloc_complex(VoiceFX::kBins);
        // Unnormalised transforms with the kernel e^(−2πi·jk/N) forward and e^(+2πi·jk/N)
        // backward: the backward result is N × the inverse transform.
        s.forward = fftwf_plan_dft_r2c_1d(VoiceFX::kFrame, t, c, FFTW_MEASURE);
        s.inverse = fftwf_plan_dft_c2r_1d(VoiceFX::kFrame, c, t, FFTW_MEASURE);
        fftwf_free(t);
        fftwf_free(c);
    });
    return s;
}

} // namespace

int VoiceFX::delayHops(float sr)
{
    return std::max(2, int(std::round(sr * 0.05f / 256.0f)));
}

VoiceFX::VoiceFX(float sr, float nr, float dr)
    : sr_(sr), nr_(nr), dr_(dr),
      ps_(kBins, 0.f), noise_(kBins, 0.f), pg_(kBins, 1.f), pp_(kBins, 0.f), gr_(kBins, 1.f),
      g_(kBins, 0.f), D_(delayHops(sr)), hist_(std::size_t(D_) * kBins, 0.f)
{
    shared();
    time_ = fftwf_alloc_real(kFrame);
    spec_ = reinterpret_cast<float*>(fftwf_alloc_complex(kBins));
    if (!time_ || !spec_) {
        fftwf_free(time_);
        fftwf_free(spec_);
        throw std::bad_alloc();
    }
}

VoiceFX::~VoiceFX()
{
    fftwf_free(time_);
    fftwf_free(spec_);
}

void VoiceFX::process(float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float in = x[i];
        x[i] = outb_[k_];
        inb_[768 + k_] = in;
        if (++k_ == kHop) {
            k_ = 0;
            frame();
            std::memmove(inb_.data(), inb_.data() + kHop, sizeof(float) * (kFrame - kHop));
        }
    }
}

void VoiceFX::frame()
{
    const Shared& s = shared();
    for (int i = 0; i < kFrame; ++i) time_[i] = inb_[i] * s.win[i];
    fftwf_execute_dft_r2c(s.forward, time_, reinterpret_cast<fftwf_complex*>(spec_));

    const long long f0 = frames_++;
    const float over = 1.0f + 2.2f * nr_;
    const float nrFloor = std::pow(10.0f, -(18.0f * nr_ + 6.0f) / 20.0f);
    const float decay = std::exp(-6.9078f * (256.0f * float(D_) / sr_) / (0.35f + 0.75f * dr_));
    const float rvScale = 0.5f + 1.1f * dr_;
    const float drFloor = std::pow(10.0f, -(13.0f * dr_ + 5.0f) / 20.0f);
    float* hist = hist_.data() + std::size_t(hi_) * kBins;

    for (int j = 0; j < kBins; ++j) {
        const float re = spec_[2 * j], im = spec_[2 * j + 1];
        const float P = re * re + im * im + 1e-12f;
        ps_[j] = 0.35f * P + 0.65f * ps_[j];
        if (f0 <= 7)
            noise_[j] = std::max(noise_[j], ps_[j]);
        else if (ps_[j] < noise_[j])
            noise_[j] = 0.15f * ps_[j] + 0.85f * noise_[j];
        else
            noise_[j] = 1.0025f * noise_[j];
        float gain = 1.0f;
        if (nr_ > 0) {
            const float N = noise_[j] * over;
            const float post = std::max(P / N - 1.0f, 0.0f);
            const float xi = 0.03f * post + 0.97f * pg_[j] * pg_[j] * pp_[j] / N;
            const float G = xi / (xi + 1.0f);
            gain = std::max(G, nrFloor);
            pg_[j] = G;
            pp_[j] = P;
        }
        if (dr_ > 0) {
            const float late = hist[j] * decay * rvScale;
            const float r = std::max(1.0f - late / P, drFloor);
            gr_[j] = 0.45f * r + 0.55f * gr_[j];
            gain *= gr_[j];
        }
        g_[j] = gain;
        hist[j] = ps_[j];
    }
    hi_ = (hi_ + 1) % D_;

    // Gains smoothed across frequency, never below 0.03. The backward real transform reads
    // only bins 0…512, which stands for the conjugate-mirrored full spectrum.
    for (int f = 0; f < kBins; ++f) {
        const float sm = std::max(0.25f * g_[std::max(f - 1, 0)] + 0.5f * g_[f]
                                      + 0.25f * g_[std::min(f + 1, kBins - 1)],
                                  0.03f);
        spec_[2 * f] *= sm;
        spec_[2 * f + 1] *= sm;
    }
    fftwf_execute_dft_c2r(s.inverse, reinterpret_cast<fftwf_complex*>(spec_), time_);

    // 1/1024 undoes the transform's scale, 1/2 the sum of the squared window over four frames.
    constexpr float scale = 1.0f / 2048.0f;
    for (int i = 0; i < kFrame; ++i) ola_[i] += time_[i] * scale * s.win[i];
    std::memcpy(outb_.data(), ola_.data(), sizeof(float) * kHop);
    std::memmove(ola_.data(), ola_.data() + kHop, sizeof(float) * (kFrame - kHop));
    std::fill(ola_.begin() + (kFrame - kHop), ola_.end(), 0.0f);
}

} // namespace sk
