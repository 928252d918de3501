#pragma once
#include "analysis/Speakers.h"
#include "media/Damage.h"
#include "playback/Recording.h"
#include "playback/ShowTranscript.h"
#include "playback/TrackPlayer.h"
#include "project/ProjectDocument.h"
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sk {

class AudioMixer;
class FileWatch;
class FXPlayer;

// One recorded source handed to the export: the track's current recording (the camera-effect
// render while one is in use), where it sits on the show clock and how long it is.
struct RecordedSource {
    QString id;
    RecordingPtr asset;
    double offset = 0;
    double duration = 0;
};

// What the step check does with one player; a pure decision so the rules can be tested alone.
struct StepAction {
    enum Kind {
        None,      // leave it
        Pause,     // outside its recording and running: stop it
        Start,     // inside and standing still: seek to `seekTo` exactly, then run at `rate`
        Seek,      // drifted too far: seek to `seekTo` exactly, rate unchanged
        SetRate,   // small drift: run at `rate` until it meets the show time
    };
    Kind kind = None;
    double seekTo = 0;
    double rate = 0;
};

// `local` is the show time minus the track's offset, `rate` the player's rate, `current` its
// own position and `speed` the show's playback speed.
StepAction keepInStep(double local, double duration, double rate, double current, double speed);

// The multi-camera player of one editor window: one track per person, every recording placed
// on one show clock, the transport (seek, shuttle, pause) and the clock that keeps every camera
// in step, skips the cut ranges and applies each person's volume. Lives on the GUI thread.
class ShowPlayer : public QObject {
    Q_OBJECT
public:
    struct Track {
        QString id;
        QString name;
        std::shared_ptr<TrackPlayer> player;  // none when the recording is missing or unreadable
        double offset = 0;                    // show time of the recording's local time 0
        double duration = 0;                  // on the show clock
        bool missing = false;                 // no file for the person
        QSize natural{1920, 1080};
        bool unreadable = false;              // a file is there but nothing in it plays
    };

    static constexpr double kTick = 0.033;

    // Without a mixer, the player makes its own (the sound device, or the silent clock).
    explicit ShowPlayer(std::shared_ptr<AudioMixer> mixer = nullptr, QObject* parent = nullptr);
    ~ShowPlayer() override;

    const QList<Track>& tracks() const { return tracks_; }
    double time() const { return time_; }
    double length() const { return length_; }
    bool playing() const { return playing_; }
    double speed() const { return speed_; }
    const QString& status() const { return status_; }
    // Whether the recordings are being lined up: from the start until the load ends, or until
    // it is refused (no session folder).
    bool loading() const { return loading_; }
    const std::optional<std::vector<Speakers::Voice>>& voices() const { return voices_; }
    const std::optional<QString>& listening() const { return listening_; }
    const QHash<QString, RecordingPtr>& originals() const { return originals_; }
    const std::shared_ptr<AudioMixer>& mixer() const { return mixer_; }
    bool ticking() const { return tick_ != nullptr; }

    using NextFn = std::function<std::optional<double>(double)>;
    using GainFn = std::function<double(const QString&, double)>;
    // Where playback continues from a show time; none ends playback. Default: the time itself.
    void setNext(NextFn next);
    // Each person's linear gain at a show time; applied at once. Default: 1.
    void setGain(GainFn gain);
    const NextFn& next() const { return next_; }
    const GainFn& gain() const { return gain_; }

    // Loads the project's recordings from the session folder (none: the project was never
    // saved into one). Returns at once; `loaded` is emitted when done. Never throws.
    void load(const ProjectDocument& doc, const std::optional<QString>& folder);
    // Joins one camera's part files (in start-clock order) into one recording.
    static Joined stitch(const QStringList& paths);
    // Measures every track's voice once, from the original recordings; `voicesChanged` when done.
    void analyzeVoices();
    std::vector<RecordedSource> exportSources() const;
    // What transcription reads: each loaded track's own joined recording (never a camera-effect
    // render) and its offset, in track order.
    std::vector<ShowTranscript::Track> transcriptTracks() const;
    // Plays a camera-effect render in place of a person's recording (none: the recording again).
    void useFX(const QString& id, RecordingPtr asset);
    // The file a camera-effect render of the person reads: the first part of the recording as
    // loaded (never a render). None when the person's recording is not loaded.
    std::optional<QString> originalFile(const QString& id) const;
    // The player as the camera-effect jobs use it: original() gives originalFile(), useFX() plays
    // a finished render (joined with the recording's sound) in place of that file's picture, or
    // the recording again. Lives as long as the player.
    FXPlayer& fx();

    void seek(double t);
    void shuttle(double speed);
    void pause();

    // The picture size the view wants from every track (empty: natural sizes).
    void setViewSize(QSize size);

    // One tick of the clock: the clock timer runs it every 33 ms; tests call it directly.
    void followClock();
    // Runs the clock timer (on by default after a load); tests drive the clock by hand.
    void setAutoTick(bool on);

signals:
    void loaded();
    void tracksChanged();
    void timeChanged(double time);
    void playingChanged(bool playing);
    void statusChanged(const QString& status);
    void voicesChanged();
    void listeningChanged();

private:
    struct Loaded;
    void finishLoad(const ProjectDocument& doc, std::vector<Loaded> results);
    void setTime(double t);
    void setPlaying(bool p);
    void applyVolumes();
    void runStepCheck();
    // Names in the status line the tracks whose recording stopped playing midway, was found
    // damaged while it played (or was exported or analysed), or changed on disk.
    void noteFailures();
    // The status lines of damage found after the load, leaving out the tracks that `stopped`.
    QStringList laterDamage(const QStringList& stopped);
    // Reads the damage journal and looks at the files on disk.
    void lookForDamage();
    // Looks for damage and failures shortly, once for a burst of news: a reader noted damage, a
    // recording changed on disk, a track's pictures stopped. Nothing is looked at otherwise
    // while the clock stands still, so a paused player sleeps.
    void lookSoon();
    void startClock();
    double hostNow() const;

    std::shared_ptr<AudioMixer> mixer_;
    QList<Track> tracks_;
    double time_ = 0;
    double length_ = 0;
    bool playing_ = false;
    double speed_ = 1.0;
    QString status_ = QStringLiteral("Lining up the tracks…");
    bool loading_ = true;
    QString loadStatus_;      // what the load found (missing, unreadable, damaged files)
    QStringList failed_;      // tracks that stopped playing midway
    // Damage found after the load: the files as loaded, the journal read up to `damageMark_`,
    // the tracks named as damaged at the load, and those named since (with the show time).
    struct Watched {
        QString track, path;
        media::damage::Identity identity;
    };
    std::vector<Watched> watched_;
    long long damageMark_ = 0;
    QStringList knownDamaged_;
    QHash<QString, double> reported_;
    QStringList changed_;
    QStringList laterLines_;
    QElapsedTimer lastWatch_;
    FileWatch* disk_ = nullptr;              // the loaded recordings' files
    int damageListener_ = 0;                 // hears of damage noted by any reader
    std::shared_ptr<std::atomic<bool>> heard_ = std::make_shared<std::atomic<bool>>(false);
    bool lookPending_ = false;
    std::optional<std::vector<Speakers::Voice>> voices_;
    std::optional<QString> listening_;
    QTimer* tick_ = nullptr;
    QHash<QString, RecordingPtr> originals_;
    NextFn next_;
    GainFn gain_;
    double startedHost_ = 0;
    double startedTime_ = 0;
    double lastCheck_ = 0;
    bool autoTick_ = true;
    QSize viewSize_;
    long loadGen_ = 0;
    std::unique_ptr<FXPlayer> fx_;
};

} // namespace sk
