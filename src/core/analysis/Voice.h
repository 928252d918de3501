#pragma once
#include "analysis/Speakers.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sk {

class VoiceFX;

// One person's voice clean-up: fixed notches over the drift tones, an optional low cut, the
// optional spectral noise and reverberation reducer, a compressor with make-up gain, a gain
// that follows the person's mix and ducks while somebody else talks, and a hard limit. The
// render turns one recording into a cleaned mono 48 kHz AAC file.
namespace Voice {

constexpr int kRate = 48000;

// One person's clean-up choices, read from the person's row of the edit's "audio" dictionary.
struct Settings {
    bool hp = true;      // low-cut (high-pass) filter
    bool comp = true;    // compressor with make-up gain
    double nr = 0;       // noise-reduction strength, 0 = off
    double dr = 0;       // reverberation-reduction strength, 0 = off
    bool xt = false;     // cross-talk ducking
    double xtDb = 20;    // attenuation while the person is not speaking

    Settings() = default;
    explicit Settings(const QJsonObject& row);
    bool operator==(const Settings&) const = default;
};

// Gate mask of a loudness envelope (dB per 50 ms frame) against a speech threshold: a frame is
// open when above the threshold, up to 12 frames after such a frame (hold) or up to 5 frames
// before one (look-ahead).
std::vector<bool> gateMask(const std::vector<float>& env, float thr);
inline std::vector<bool> gateMask(const Speakers::Loudness& loud) { return gateMask(loud.env, loud.thr); }

using GainFn = std::function<double(double showTime)>;
using ProgressFn = std::function<void(double fraction)>;
// Fills `buf` with the next block of mono 48 kHz samples; false at the end of the recording.
// Throws sk::Error when the recording cannot be read.
using ReadFn = std::function<bool(std::vector<float>& buf)>;

// The processing chain of one render, sample-exact and streaming: buffers go in as the reader
// delivers them, cleaned samples come out aligned with the input (the reducer's delay is
// dropped at the start and flushed by `finish`).
class Chain {
public:
    // `gate` (may be null) must outlive the chain.
    Chain(const Settings& settings, double offset, const std::vector<bool>* gate, GainFn gain);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Runs one input buffer (changed in place) and replaces `out` with the samples it yields.
    void run(std::vector<float>& buf, std::vector<float>& out);
    // After the last buffer: pushes the reducer's tail through; `out` gets the last samples.
    void finish(std::vector<float>& out);

    std::int64_t consumed() const { return consumed_; }
    std::int64_t produced() const { return n_; }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        // Transposed direct form II; the result is rounded to a single-precision sample.
        float step(float x)
        {
            const double in = x;
            const double y = b0 * in + z1;
            z1 = b1 * in - a1 * y + z2;
            z2 = b2 * in - a2 * y;
            return float(y);
        }
    };
    void filter(float* x, std::size_t n);
    void output(const float* x, std::size_t count, std::vector<float>& out);

    Settings s_;
    double offset_;
    const std::vector<bool>* gate_;
    GainFn gain_;
    Biquad notch_[3];
    Biquad hp_;
    std::unique_ptr<VoiceFX> fx_;
    int drop_ = 0;
    double xtFactor_;
    std::int64_t n_ = 0, consumed_ = 0;
    int gainIn_ = 0;  // output samples until the gain is asked again
    double g_ = 0, S_ = 0, v_ = 0, c_ = 1, T_ = 1;
};

// Renders mono 48 kHz audio from `read` (lasting `duration` seconds, for progress) into a
// cleaned mono AAC file (48 kHz, 192 kbit/s; M4A for the ".m4a" extension). `offset` is the
// recording's start on the show clock; `gain` maps a show time to the person's linear mix
// gain; with no `gate` nothing is ducked. Progress and cancellation once per buffer.
// The file is written under a temporary name beside `to` and renamed over it only when
// complete; a cancelled or failed render leaves nothing behind and `to` as it was.
// Throws sk::Error: what `read` throws, CorruptFile when it delivers no sample at all,
// WriteFailed or Media for the output, Cancelled
// (`stop` is looked at once per buffer).
void render(const ReadFn& read, double duration, double offset, const Settings& settings,
            const std::optional<std::vector<bool>>& gate, const QString& to, const GainFn& gain,
            const ProgressFn& progress = {}, std::stop_token stop = {});

// Renders the first audio stream of the recording at `path` (read from media time 0, mono
// 48 kHz) the same way. A recording without sound is a CorruptFile error raised before
// anything is written; a read or decode error anywhere in it (including a file that ends
// before its stated length) fails the render with a Media error instead of ending the voice
// early.
void render(const QString& path, double offset, const Settings& settings,
            const std::optional<std::vector<bool>>& gate, const QString& to, const GainFn& gain,
            const ProgressFn& progress = {}, std::stop_token stop = {});

} // namespace Voice
} // namespace sk
