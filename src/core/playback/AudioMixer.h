#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QThread;

namespace sk {

// One contributor to the mix: renders the sound that plays during a stretch of the mixer's clock.
// Called on the mixing thread only.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Writes `n` mono frames at AudioMixer::kRate into `out` (already zeroed): the sound that
    // plays from clock time `clock` on. Leaves silence where it has nothing to play.
    virtual void render(float* out, int n, double clock) = 0;
    // Whether the source has nothing to play for now (a paused player). Safe from any thread.
    virtual bool quiet() const { return false; }
};

// Sums every track's sound, each with its own gain, into one sound output. The count of played
// samples is the clock every player runs on. Without a sound device the mixer still mixes,
// silently, paced by the steady clock, so playback advances on a headless machine; in the
// manual mode (tests, offline work) nothing runs by itself and `pump` plays samples. Without a
// device, while every source is quiet nothing is mixed and the mixing thread sleeps until
// `wake` (the clock runs on all the same).
class AudioMixer : public QObject {
    Q_OBJECT
public:
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 1024;   // frames per mixed buffer; gain ramps span one

    enum class Output {
        Auto,    // the default sound device, or Silent when there is none
        Silent,  // no device: the steady clock paces the mixing
        Manual,  // nothing runs: pump() plays frames and moves the clock
    };

    explicit AudioMixer(Output output = Output::Auto, QObject* parent = nullptr);
    ~AudioMixer() override;

    // The mixer's clock in seconds: samples played so far / kRate. Safe from any thread.
    double now() const;
    // Whether a sound device is playing the mix.
    bool hasDevice() const { return device_.load(); }
    Output output() const { return output_; }

    // Adds a source under an id (a person id); its gain starts at `gain` without a ramp.
    void add(const QString& id, std::shared_ptr<AudioSource> source, double gain = 1);
    void remove(const AudioSource* source);
    // The gain a source is heading for; the change is ramped over the next buffer.
    void setGain(const AudioSource* source, double gain);
    // The gain last applied to the source with that id (the end of its ramp), or -1 when no
    // source has the id. Safe from any thread.
    double gain(const QString& id) const;
    double targetGain(const QString& id) const;

    // A source may have sound again (a player started): a sleeping mixer mixes again.
    void wake();

    // Manual mode: mixes `frames` frames, returns them and moves the clock past them.
    std::vector<float> pump(int frames);

    // Mixes `n` frames for the clock time `clock` into `out`. Used by the outputs.
    void mix(float* out, int n, double clock);

private:
    struct Entry {
        QString id;
        std::shared_ptr<AudioSource> source;
        std::atomic<float> target{1};
        std::atomic<float> applied{1};
    };
    std::vector<std::shared_ptr<Entry>> entries() const;
    void startSilent();
    bool startDevice();

    Output output_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<float> scratch_;
    std::atomic<long long> manualPlayed_{0};
    std::atomic<bool> device_{false};
    std::atomic<bool> stop_{false};
    // Silent output
    std::thread silent_;
    long long steadyStart_ = 0;
    std::mutex idleMutex_;
    std::condition_variable idle_;
    bool woken_ = false;
    // Device output
    QThread* audioThread_ = nullptr;
    QObject* sinkHolder_ = nullptr;
    std::atomic<long long> devicePlayedUs_{0};
    std::atomic<long long> deviceStampNs_{0};
};

} // namespace sk
