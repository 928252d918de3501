#pragma once
#include "playback/Recording.h"
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sk {

class AudioMixer;
class TrackAudio;

// Plays one recording: its time runs on the mixer's clock at the player's rate, its sound goes
// into the mixer, and a decoding thread of its own keeps a small queue of pictures ahead of the
// play position, at the size the view asks for and upright. Seeks are exact (zero tolerance) or
// tolerant; tolerant seeks are served from recently decoded pictures where possible, so
// stepping backwards through a recording decodes a stretch once instead of seeking each time.
// Used on the GUI thread; the decoding and mixing threads see only the shared queue and a
// snapshot of where the player stands.
class TrackPlayer : public QObject {
    Q_OBJECT
public:
    TrackPlayer(std::shared_ptr<AudioMixer> mixer, const QString& id, QObject* parent = nullptr);
    ~TrackPlayer() override;

    // Replaces what plays (none: nothing). The position and rate are kept.
    void setRecording(RecordingPtr recording);
    RecordingPtr recording() const { return rec_; }
    // Something to play: a recording of some length.
    bool ready() const { return rec_ && rec_->duration > 0; }

    // Local time (seconds into the recording). Playing to the end stops the player there.
    double currentTime();
    // 0 while stopped; set to anything else it plays (negative rates are treated as stopped:
    // backward play moves the player by seeks).
    double rate();
    void setRate(double rate);
    void pause() { setRate(0); }
    // Starts playing from local time `local` at `rate`. A player standing after an exact seek
    // a moment before `local` plays on from the pictures it decoded ahead (no new seek, so the
    // first picture is not held while a seek decodes); otherwise it seeks there first.
    void resume(double local, double rate);
    // Moves to local time t. With zero tolerances the picture shown is the frame at t exactly.
    void seek(double t, double toleranceBefore = 0, double toleranceAfter = 0);

    double volume() const { return volume_; }
    void setVolume(double v);
    bool muted() const { return muted_; }
    void setMuted(bool m);

    // Pictures come at this size (empty: the recording's natural size), upright.
    void setViewSize(QSize size);

    // The picture last delivered and its local time (NaN before the first one). A null picture
    // is delivered where the recording has no picture (a gap between parts).
    QImage frame() const { return shown_; }
    double frameTime() const { return shownTime_; }
    // Whether the picture last delivered was decoded after the latest seek or change of
    // recording: until then the picture is that of the earlier position or recording.
    bool frameSettled() const;

    struct Stats {
        int delivered = 0;     // pictures delivered
        int dropped = 0;       // pictures decoded but never shown: late, or a later one was due
        double maxLate = 0;    // largest delay of a delivered picture behind its time, seconds
        double lateAt = 0;     // local time of that picture
        double lateReady = 0;  // how late it was when it came out of the decoder (0: in time)
        int overdue = 0;       // pictures delivered more than a frame period late
        int decoderSeeks = 0;  // times the decoder had to seek in a file
    };
    // Whether the pictures ahead of the last exact seek are decoded (a full queue, or the end of
    // the recording): playback started now begins on time. The decoder fills the queue while the
    // player stands still, so starting to play never waits for it.
    bool primed() const;

    // Why the recording stopped playing midway (its sound or its pictures could not be read any
    // further), or none. The track stays silent and still from then on, the others play on;
    // a new recording clears it.
    std::optional<QString> failure() const;

    Stats stats() const;
    void resetStats();

    // Delivers the picture that is due, if any. The owner's clock calls it every tick; the
    // decoder also asks for it when a picture after a seek is ready.
    void present();

signals:
    void frameShown(double localTime);
    // The pictures stopped (`failure` says why); sent on the GUI thread.
    void failed();

private:
    struct Frame {
        QImage image;
        double local = 0;
        double dur = 0;
        long gen = 0;
        bool seekFrame = false;
        double ready = 0;     // the clock when the decoder queued it
    };
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        RecordingPtr rec;
        QSize size;
        long gen = 0;
        double target = 0, tolBefore = 0, tolAfter = 0;
        bool preroll = true;   // decode ahead while standing still (after an exact seek)
        bool ended = false;    // the decoder reached the end after the current seek
        double anchorLocal = 0, anchorClock = 0, rate = 0;
        bool quit = false;
        std::deque<Frame> queue;
        int seeks = 0;
        int skipped = 0;
        std::optional<QString> failure;   // why decoding stopped
    };
    void publish(bool newSeek);
    void settle();
    void decodeLoop();

    std::shared_ptr<AudioMixer> mixer_;
    QString id_;
    RecordingPtr rec_;
    double anchorLocal_ = 0, anchorClock_ = 0, rate_ = 0;
    double volume_ = 1;
    bool muted_ = false;
    QSize viewSize_;
    QImage shown_;
    double shownTime_;
    long shownGen_ = -1;
    Stats stats_;
    QTimer* due_ = nullptr;   // fires when the next queued picture is due
    std::shared_ptr<TrackAudio> audio_;
    std::shared_ptr<Shared> sh_;
    std::thread thread_;
};

} // namespace sk
