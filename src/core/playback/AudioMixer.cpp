/*
 * Sums the sound of all sources and keeps the clock they play by. The constructor settles on one
 * driver: a sound device pulling through MixDevice on its own thread, a thread paced by the steady
 * clock, or the caller through pump. Whichever it is, the samples come from mix, which works on a
 * copy of the source list, so adding, removing and gain changes don't wait for rendering. now()
 * reads the clock of the driver in use.
 */
#include "playback/AudioMixer.h"
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace sk {

namespace {
long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Feeds the sink from the mixer, on the audio thread.
class MixDevice : public QIODevice {
public:
    explicit MixDevice(AudioMixer* mixer) : mixer_(mixer) {}
    // The time passed to mix counts the frames handed out so far, not now(), so consecutive
    // buffers join without gap or overlap although the sink asks ahead of what is heard. One
    // request gives at most 8 * 1024 = 8192 frames.
    qint64 readData(char* data, qint64 maxlen) override
    {
        const int n = int(std::min<qint64>(maxlen / qint64(sizeof(float)), 8 * AudioMixer::kBlock));
        if (n <= 0) return 0;
        auto* out = reinterpret_cast<float*>(data);
        std::memset(out, 0, size_t(n) * sizeof(float));
        mixer_->mix(out, n, double(rendered_) / AudioMixer::kRate);
        rendered_ += n;
        return qint64(n) * qint64(sizeof(float));
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 20; }

private:
    AudioMixer* mixer_;
    long long rendered_ = 0;
};
} // namespace

AudioMixer::AudioMixer(Output output, QObject* parent) : QObject(parent), output_(output)
{
    if (output_ == Output::Manual) return;
    // Auto falls through to the silent clock when the environment asks for it or the device
    // doesn't start. output_ must change before the thread starts, since now() picks its clock by
    // it.
    if (output_ == Output::Auto && qgetenv("SK_AUDIO") != "silent" && startDevice()) return;
    output_ = Output::Silent;
    startSilent();
}

AudioMixer::~AudioMixer()
{
    stop_ = true;
    if (silent_.joinable()) silent_.join();
    if (audioThread_) {
        // The sink, feed and timer are children of the holder and live on the audio thread, so
        // they are deleted there. Once the blocking call returns, no callback of theirs can reach
        // this mixer.
        QMetaObject::invokeMethod(sinkHolder_, [h = sinkHolder_] { delete h; }, Qt::BlockingQueuedConnection);
        audioThread_->quit();
        audioThread_->wait();
        delete audioThread_;
    }
}

bool AudioMixer::startDevice()
{
    const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
    if (dev.isNull()) return false;
    QAudioFormat fmt;
    fmt.setSampleRate(kRate);
    fmt.setChannelCount(1);
    fmt.setSampleFormat(QAudioFormat::Float);
    if (!dev.isFormatSupported(fmt)) return false;
    audioThread_ = new QThread;
    audioThread_->setObjectName(QStringLiteral("audio mix"));
    audioThread_->start(QThread::TimeCriticalPriority);
    bool ok = false;
    auto* holder = new QObject;
    holder->moveToThread(audioThread_);
    sinkHolder_ = holder;
    QMetaObject::invokeMethod(holder, [this, holder, dev, fmt, &ok] {
        auto* sink = new QAudioSink(dev, fmt, holder);
        // Four blocks of 1024 floats are 16384 bytes, about 85 ms at 48 kHz.
        sink->setBufferSize(kBlock * 4 * int(sizeof(float)));
        auto* feed = new MixDevice(this);
        feed->setParent(holder);
        feed->open(QIODevice::ReadOnly);
        sink->start(feed);
        ok = sink->error() == QAudio::NoError && sink->state() != QAudio::StoppedState;
        auto* timer = new QTimer(holder);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, holder, [this, sink] {
            devicePlayedUs_ = sink->processedUSecs();
            deviceStampNs_ = steadyNs();
        });
        timer->start(5);
    }, Qt::BlockingQueuedConnection);
    if (!ok) {
        QMetaObject::invokeMethod(holder, [holder] { delete holder; }, Qt::BlockingQueuedConnection);
        sinkHolder_ = nullptr;
        audioThread_->quit();
        audioThread_->wait();
        delete audioThread_;
        audioThread_ = nullptr;
        return false;
    }
    deviceStampNs_ = steadyNs();
    device_ = true;
    return true;
}

void AudioMixer::startSilent()
{
    steadyStart_ = steadyNs();
    silent_ = std::thread([this] {
        std::vector<float> buf(kBlock);
        long long rendered = 0;
        while (!stop_) {
            // Keep the mix one buffer ahead of the clock, as a device would pull it.
            const double clock = now();
            // One block lasts about 21.3 ms: at clock 0.100 s the loop mixes while less than
            // 0.1213 s is rendered. After a delay it catches up block by block without sleeping.
            if (double(rendered) / kRate < clock + double(kBlock) / kRate) {
                std::fill(buf.begin(), buf.end(), 0.f);
                mix(buf.data(), kBlock, double(rendered) / kRate);
                rendered += kBlock;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

double AudioMixer::now() const
{
    switch (output_) {
    case Output::Manual:
        return double(manualPlayed_.load()) / kRate;
    case Output::Silent:
        return double(steadyNs() - steadyStart_) / 1e9;
    case Output::Auto: {
        // The sink reports its progress in steps; between two reports the steady clock fills in.
        const double since = std::clamp(double(steadyNs() - deviceStampNs_.load()) / 1e9, 0.0, 0.02);
        return double(devicePlayedUs_.load()) / 1e6 + since;
    }
    }
    return 0;
}

// The copy shares ownership, so a source removed during a mix stays alive until that mix is done
// with it, and may still be heard in that buffer.
std::vector<std::shared_ptr<AudioMixer::Entry>> AudioMixer::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

void AudioMixer::add(const QString& id, std::shared_ptr<AudioSource> source, double gain)
{
    auto e = std::make_shared<Entry>();
    e->id = id;
    e->source = std::move(source);
    e->target = float(gain);
    e->applied = float(gain);
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(e));
}

void AudioMixer::remove(const AudioSource* source)
{
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const auto& e) { return e->source.get() == source; }),
                   entries_.end());
}

void AudioMixer::setGain(const AudioSource* source, double gain)
{
    // Only the target changes here; mix moves the applied gain towards it. Negative gains and NaN
    // become 0.
    for (const auto& e : entries())
        if (e->source.get() == source) e->target = float(std::max(0.0, gain));
}

double AudioMixer::gain(const QString& id) const
{
    for (const auto& e : entries())
        if (e->id == id) return e->applied.load();
    return -1;
}

double AudioMixer::targetGain(const QString& id) const
{
    for (const auto& e : entries())
        if (e->id == id) return e->target.load();
    return -1;
}

// Adds to `out` rather than overwriting it, so callers hand in zeroed samples.
void AudioMixer::mix(float* out, int n, double clock)
{
    const auto list = entries();
    std::vector<float> one(static_cast<size_t>(n));
    for (const auto& e : list) {
        std::fill(one.begin(), one.end(), 0.f);
        try {
            e->source->render(one.data(), n, clock);
        } catch (...) {
            // Nothing may leave the mixing thread: a source that fails is silent (the track
            // players catch their own failures and say which recording failed).
            std::fill(one.begin(), one.end(), 0.f);
        }
        // The gain moves from where it was to its target across this buffer: no clicks.
        const float g0 = e->applied.load();
        // The target is read once, so a setGain meanwhile waits for the next buffer. From 0 to 1
        // over four samples the gains are 0.25, 0.5, 0.75 and 1.
        const float g1 = e->target.load();
        for (int i = 0; i < n; ++i) {
            const float g = g0 + (g1 - g0) * float(i + 1) / float(n);
            out[i] += one[size_t(i)] * g;
        }
        e->applied = g1;
    }
    for (int i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

// 2500 frames are mixed as 1024, 1024 and 452, the clock moving on after each block. Outside
// manual mode the result is silence of the asked length and the clock stays.
std::vector<float> AudioMixer::pump(int frames)
{
    std::vector<float> out(size_t(std::max(frames, 0)), 0.f);
    if (output_ != Output::Manual || frames <= 0) return out;
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        mix(out.data() + done, n, double(manualPlayed_.load()) / kRate);
        manualPlayed_ += n;
        done += n;
    }
    return out;
}

} // namespace sk
