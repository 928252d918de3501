#include "analysis/Voice.h"

#include "analysis/VoiceFX.h"
#include "media/AudioReader.h"
#include "media/AudioWriter.h"
#include "media/Probe.h"
#include "util/Error.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace sk::Voice {

namespace {

bool boolOr(const QJsonObject& row, const char* key, bool missing)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : missing;
}

// "Any JSON number": a Boolean or a string is not one.
double numberOr(const QJsonObject& row, const char* key, double missing, double wrongType)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined()) return missing;
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return wrongType;
    return v.toDouble();
}

} // namespace

Settings::Settings(const QJsonObject& row)
    : hp(boolOr(row, "hp", true)),
      comp(boolOr(row, "comp", true)),
      nr(numberOr(row, "nr", 0, 0)),
      dr(numberOr(row, "dr", 0, 0)),
      xt(row.value(QLatin1String("xt")).isBool() && row.value(QLatin1String("xt")).toBool()),
      xtDb(numberOr(row, "xtDb", 20, 0))
{
}

std::vector<bool> gateMask(const std::vector<float>& env, float thr)
{
    const long long n = (long long)env.size();
    std::vector<bool> open(env.size(), false);
    long long last = -1000000;  // last loud frame seen going forward
    for (long long i = 0; i < n; ++i) {
        if (env[i] > thr) last = i;
        if (i - last <= 12) open[i] = true;
    }
    long long next = n + 1000000;  // next loud frame seen going backward
    for (long long i = n - 1; i >= 0; --i) {
        if (env[i] > thr) next = i;
        if (next - i <= 5) open[i] = true;
    }
    return open;
}

// ---- Chain ----

namespace {

struct Coeffs { double b0, b1, b2, a1, a2; };

// Audio-EQ-cookbook biquads, normalised by a0.
Coeffs notchCoeffs(double f0, double q, double sr)
{
    const double w = 2 * M_PI * f0 / sr, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    return {1 / a0, -2 * cw / a0, 1 / a0, -2 * cw / a0, (1 - alpha) / a0};
}

Coeffs highPassCoeffs(double f0, double q, double sr)
{
    const double w = 2 * M_PI * f0 / sr, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    return {(1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
}

constexpr double kAttack = 0.004157998154890041;    // 1 − e^(−1/240): 5 ms
constexpr double kRelease = 0.9998958387584922;     // e^(−1/9600): 200 ms
constexpr double kMakeUp = 1.9952623149688795;      // 10^(6/20)
constexpr double kGainSmooth = 0.002081164700700744; // 1 − e^(−1/480): 10 ms

} // namespace

Chain::Chain(const Settings& settings, double offset, const std::vector<bool>* gate, GainFn gain)
    : s_(settings), offset_(offset), gate_(gate), gain_(std::move(gain)),
      // Strengths far beyond what the editor offers stay finite: a hostile row must not turn
      // the voice into NaN.
      xtFactor_(std::pow(10.0, -std::clamp(settings.xtDb, -600.0, 600.0) / 20))
{
    const double tones[3] = {14000, 15000, 16000};
    for (int i = 0; i < 3; ++i) {
        const Coeffs c = notchCoeffs(tones[i], 30, kRate);
        notch_[i] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    }
    const Coeffs h = highPassCoeffs(80, 0.7071067811865476, kRate);
    hp_ = {h.b0, h.b1, h.b2, h.a1, h.a2};
    if (s_.nr > 0 || s_.dr > 0) {
        fx_ = std::make_unique<VoiceFX>(float(kRate), float(std::min(s_.nr, 1000.0)), float(std::min(s_.dr, 1000.0)));
        drop_ = VoiceFX::kDelay;
    }
}

Chain::~Chain() = default;

void Chain::filter(float* x, std::size_t n)
{
    // One pass with the filters in cascade: each filter's rounded output feeds the next, as
    // filter after filter over the buffer would, while their independent state updates overlap.
    Biquad n0 = notch_[0], n1 = notch_[1], n2 = notch_[2], h = hp_;
    if (s_.hp)
        for (std::size_t i = 0; i < n; ++i) x[i] = h.step(n2.step(n1.step(n0.step(x[i]))));
    else
        for (std::size_t i = 0; i < n; ++i) x[i] = n2.step(n1.step(n0.step(x[i])));
    notch_[0] = n0, notch_[1] = n1, notch_[2] = n2, hp_ = h;
    if (fx_) fx_->process(x, n);
}

void Chain::output(const float* x, std::size_t count, std::vector<float>& out)
{
    std::size_t i = 0;
    while (drop_ > 0 && i < count) {
        --drop_;
        ++i;
    }
    out.resize(count - i);
    float* y = out.data();
    for (; i < count; ++i) {
        if (gainIn_ == 0) {  // every 480 output samples (10 ms), from the first one
            gainIn_ = 480;
            const double t = double(n_) / kRate + offset_;
            double S = gain_ ? gain_(t) : 1.0;
            if (!std::isfinite(S)) S = 0;  // a broken gain mutes rather than poisons the voice
            if (gate_ && s_.xt) {
                const double fi = std::floor(20 * (t - offset_));
                if (fi >= 0 && fi < double(gate_->size()) && !(*gate_)[std::size_t(fi)])
                    S *= xtFactor_;
            }
            S_ = S;
        }
        double xs = x[i];
        if (s_.comp) {
            const double a = std::fabs(xs);
            if (a > v_)
                v_ += (a - v_) * kAttack;
            else
                v_ *= kRelease;
            if ((n_ & 15) == 0) {
                const double L = 20 * std::log10(v_ + 1e-9);
                T_ = L > -24 ? std::pow(10.0, (6 - (L + 24) * 2.0 / 3.0) / 20) : kMakeUp;
            }
            c_ += (T_ - c_) * 0.05;
            xs *= c_;
        }
        g_ += (S_ - g_) * kGainSmooth;
        const double v = xs * g_;
        *y++ = std::isnan(v) ? 0.f : float(std::clamp(v, -1.0, 1.0));
        ++n_;
        --gainIn_;
    }
}

void Chain::run(std::vector<float>& buf, std::vector<float>& out)
{
    consumed_ += std::int64_t(buf.size());
    filter(buf.data(), buf.size());
    output(buf.data(), buf.size(), out);
}

void Chain::finish(std::vector<float>& out)
{
    out.clear();
    if (!fx_) return;
    std::vector<float> tail(VoiceFX::kDelay, 0.f);
    filter(tail.data(), tail.size());
    output(tail.data(), tail.size(), out);
}

// ---- Render ----

namespace {

// Encodes on a thread of its own, so decoding and cleaning overlap with the AAC encoder (the
// costliest stage). Buffers queue up to a small bound; an encoder failure is handed back to
// the producing thread at its next push or at `close()`. Destroying the pipeline stops and
// joins the thread; the writer must outlive it.
class EncodePipeline {
public:
    explicit EncodePipeline(media::AudioWriter& writer) : writer_(writer), thread_([this] { loop(); }) {}

    ~EncodePipeline()
    {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void push(std::vector<float>&& samples)
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return queue_.size() < kDepth || failure_ || stop_; });
        rethrow();
        queue_.push_back(std::move(samples));
        cv_.notify_all();
    }

    // Waits until everything queued is written, then stops the thread.
    void close()
    {
        {
            std::unique_lock lock(m_);
            closing_ = true;
            cv_.notify_all();
        }
        thread_.join();
        rethrow();
    }

private:
    static constexpr std::size_t kDepth = 16;

    void rethrow()
    {
        if (failure_) std::rethrow_exception(failure_);
    }

    void loop()
    {
        for (;;) {
            std::vector<float> samples;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !queue_.empty() || closing_ || stop_; });
                if (stop_ || queue_.empty()) return;
                samples = std::move(queue_.front());
                queue_.pop_front();
                cv_.notify_all();
            }
            try {
                writer_.write(samples.data(), samples.size());
            } catch (...) {
                std::lock_guard lock(m_);
                failure_ = std::current_exception();
                cv_.notify_all();
                return;
            }
        }
    }

    media::AudioWriter& writer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::vector<float>> queue_;
    std::exception_ptr failure_;
    bool closing_ = false, stop_ = false;
    std::thread thread_;
};

} // namespace

void render(const ReadFn& read, double duration, double offset, const Settings& settings,
            const std::optional<std::vector<bool>>& gate, const QString& to, const GainFn& gain,
            const ProgressFn& progress, std::stop_token stop)
{
    // The AAC encoder is the costliest stage: two encoder threads on segments of the voice.
    media::AudioWriter::Format format;
    format.rate = kRate;
    format.channels = 1;
    format.bitRate = 192000;
    format.threads = 2;
    media::AudioWriter writer(to, format);
    Chain chain(settings, offset, gate ? &*gate : nullptr, gain);
    std::int64_t queued = 0;
    {
        EncodePipeline encoder(writer);
        std::vector<float> buf, out;
        auto deliver = [&] {
            if (out.empty()) return;
            queued += std::int64_t(out.size());
            encoder.push(std::move(out));
            out = {};
            if (duration > 0 && progress)
                progress(std::min(double(chain.produced()) / kRate / duration, 1.0));
        };
        while (read(buf)) {
            if (stop.stop_requested()) throw Error::cancelled();
            chain.run(buf, out);
            deliver();
        }
        chain.finish(out);
        deliver();
        encoder.close();
    }
    // A sound track without a single sample is no sound at all.
    if (chain.consumed() == 0) throw Error::corruptFile();
    // Every input sample has exactly one output sample in the file.
    if (chain.produced() != chain.consumed() || queued != chain.consumed()
        || writer.framesWritten() != chain.consumed())
        throw Error(Error::Code::WriteFailed,
                    QStringLiteral("The cleaned voice came out %1 samples long instead of %2.")
                        .arg(writer.framesWritten()).arg(chain.consumed()));
    writer.finish();
    if (progress) progress(1);
}

void render(const QString& path, double offset, const Settings& settings,
            const std::optional<std::vector<bool>>& gate, const QString& to, const GainFn& gain,
            const ProgressFn& progress, std::stop_token stop)
{
    std::unique_ptr<media::AudioReader> reader = media::AudioReader::open(path, {kRate, 1});
    if (!reader) throw Error::corruptFile();
    double duration = reader->streamDuration();
    if (duration <= 0) duration = media::probe(path).duration;
    const ReadFn read = [&](std::vector<float>& buf) {
        // A frame that cannot be decoded is skipped as silence, as a player skips it.
        return reader->readOn(buf) == media::ReadStatus::Ok;
    };
    render(read, duration, offset, settings, gate, to, gain, progress, stop);
}

} // namespace sk::Voice
