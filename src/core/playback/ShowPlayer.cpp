/*
 * Plays several recordings of one conversation in step, each track shifted by its offset on a
 * common show time. Loading measures the files on a pool thread and builds the tracks on the GUI
 * thread. While playing, a timer runs followClock(), which takes the time from the first running
 * track, jumps over the cuts that next_ names and lets runStepCheck() pull the other tracks back
 * into step. Seeks and speed changes renew the anchor startedHost_ and startedTime_, from which
 * time is counted when no track leads. Unreadable, damaged or changed files are gathered on the
 * side into one status line.
 */
#include "playback/ShowPlayer.h"
#include "effects/FXJobs.h"
#include "media/Damage.h"
#include "playback/AudioMixer.h"
#include "project/SessionFolder.h"
#include "util/Error.h"
#include "util/FileWatch.h"
#include "util/Paths.h"
#include "util/Workers.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
// Runs `work` on a pool thread, then `done` with its result on the GUI thread, unless `owner`
// is gone by then (its window closed): a late result does nothing.
template <class Work, class Done>
void runAway(QObject* owner, Work work, Done done)
{
    // The guard is made on the caller's thread and tested only on the GUI thread. The result is
    // posted to the application object, not to the owner, so the pool thread never touches an
    // owner that may be closing.
    QPointer<QObject> guard(owner);
    longJobs().start([guard, work = std::move(work), done = std::move(done)]() mutable {
        // Nothing may leave a pool thread; the works below catch their own failures, so this
        // only meets the unforeseen (no memory), which gives the empty result.
        decltype(work()) result{};
        try {
            result = work();
        } catch (...) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            }, Qt::QueuedConnection);
    });
}
// The show player seen from the camera-effect jobs.
class ShowFX : public FXPlayer {
public:
    explicit ShowFX(ShowPlayer& show) : show_(show) {}
    std::optional<QString> original(const QString& pid) const override { return show_.originalFile(pid); }
    void useFX(const QString& pid, const std::optional<CameraFX::Combined>& fx) override
    {
        // No effect means the track goes back to its own recording.
        if (!fx) {
            show_.useFX(pid, nullptr);
            return;
        }
        // Built on the original recording, not on what the track plays now, so a new render
        // replaces the last one instead of stacking on it.
        const std::optional<QString> file = show_.originalFile(pid);
        show_.useFX(pid, withPicture(show_.originals().value(pid), file.value_or(QString()), fx->video, fx->audio,
                                     fx->duration));
    }

private:
    ShowPlayer& show_;
};
} // namespace

// Decides how one track gets back in step. `local` is where the track should be in its own
// recording, `current` where it is, and `speed` the show's speed. It only returns the action and
// touches no player; runStepCheck() carries it out.
StepAction keepInStep(double local, double duration, double rate, double current, double speed)
{
    StepAction a;
    // Outside its recording a track has nothing to play: a running one is paused, a stopped one is
    // left alone.
    if (local < 0 || local > duration) {
        if (rate != 0) a.kind = StepAction::Pause;
        return a;
    }
    if (rate == 0) {
        a.kind = StepAction::Start;
        a.seekTo = std::max(local, 0.0);
        a.rate = speed;
        return a;
    }
    const double drift = local - current;
    // Too far off to catch up by rate. The target lies a little ahead, as the show moves on during
    // the seek: at speed 1, with local 10 and current 9, it seeks to 10.15.
    if (std::abs(drift) > 0.6 * speed) {
        a.kind = StepAction::Seek;
        a.seekTo = std::max(local + 0.15 * speed, 0.0);
        return a;
    }
    // Small drifts are worked off by playing up to a quarter faster or slower. At speed 1 a track
    // 0.1 s behind gets rate 1.2, one 0.2 s behind is held at 1.25, and one 0.2 s ahead at 0.75.
    const double f = 2 * drift;
    const double factor = f < 0.25 ? 1 + std::max(f, -0.25) : 1.25;
    a.kind = StepAction::SetRate;
    a.rate = speed * factor;
    return a;
}

// What the pool thread finds out about one person, handed over whole to finishLoad(). A file that
// is there but can't be played has `missing` false and no usable recording in `joined`.
struct ShowPlayer::Loaded {
    QString id, name;
    bool missing = false;
    Joined joined;
    // Each part file as it was on disk before it was measured.
    std::vector<std::pair<QString, media::damage::Identity>> files;
};

ShowPlayer::ShowPlayer(std::shared_ptr<AudioMixer> mixer, QObject* parent)
    : QObject(parent), mixer_(mixer ? std::move(mixer) : std::make_shared<AudioMixer>()),
      next_([](double t) { return std::optional<double>(t); }),
      gain_([](const QString&, double) { return 1.0; })
{
    // Called on the reader's thread: only a look is asked for, once until it has been made.
    damageListener_ = media::damage::listen([this, heard = heard_] {
        // The flag lets one queued call stand for a burst of reports. It is cleared before the
        // look is asked for, so damage reported after that queues a new one.
        if (heard->exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] {
            heard_->store(false);
            lookSoon();
        }, Qt::QueuedConnection);
    });
}

ShowPlayer::~ShowPlayer()
{
    // First of all, so that no reader's thread calls into a player that is being taken apart.
    media::damage::unlisten(damageListener_);
    // The effect player holds a reference to this object and has to go while it is still whole.
    fx_.reset();
    delete tick_;
    tick_ = nullptr;
    tracks_.clear();   // players stop their decoders before the mixer can go
}

double ShowPlayer::hostNow() const { return mixer_->now(); }

void ShowPlayer::setTime(double t)
{
    // An unchanged time sends no signal, so a tick that moves nothing costs the listeners nothing.
    if (t == time_) return;
    time_ = t;
    emit timeChanged(time_);
}

void ShowPlayer::setPlaying(bool p)
{
    if (p == playing_) return;
    playing_ = p;
    // The clock is followed only while playing: a paused player does not wake.
    if (tick_ && autoTick_) {
        if (p) tick_->start();
        else tick_->stop();
    }
    emit playingChanged(playing_);
}

void ShowPlayer::setNext(NextFn next)
{
    // Without a function every time is playable as it stands, which means no cuts.
    next_ = next ? std::move(next) : NextFn([](double t) { return std::optional<double>(t); });
}

void ShowPlayer::setGain(GainFn gain)
{
    gain_ = gain ? std::move(gain) : GainFn([](const QString&, double) { return 1.0; });
    // Applied at once, so a new gain is heard without waiting for a tick, which doesn't come while
    // paused.
    applyVolumes();
}

void ShowPlayer::applyVolumes()
{
    for (const Track& tr : tracks_) {
        if (!tr.player) continue;
        const double g = gain_(tr.id, time_);
        // A gain above 1 is capped, and one that is not a finite number silences the track.
        tr.player->setVolume(std::isfinite(g) ? std::min(g, 1.0) : 0.0);
    }
}

// Uses nothing of the player's state, so load() can run it on a pool thread.
Joined ShowPlayer::stitch(const QStringList& paths) { return joinParts(measureParts(paths)); }

void ShowPlayer::load(const ProjectDocument& doc, const std::optional<QString>& folder)
{
    // Without a folder only the status changes; tracks that are already loaded stay.
    if (!folder) {
        status_ = QStringLiteral("Save the project inside its session folder first.");
        loading_ = false;
        emit statusChanged(status_);
        return;
    }
    // Each load takes a new number. The result of an older one is dropped when it arrives, however
    // late it finishes.
    const long gen = ++loadGen_;
    loading_ = true;
    const QList<ProjectDocument::Person> people = doc.people();
    const QString dir = *folder;
    // The job gets copies of the people and the folder and reads nothing from the player, which
    // the GUI thread may change meanwhile.
    runAway(this, [people, dir] {
        std::vector<Loaded> out;
        const SessionFolder session(dir);
        for (const ProjectDocument::Person& p : people) {
            Loaded l;
            l.id = p.id;
            l.name = p.name;
            // A name from the project that leads outside the folder counts as missing.
            const std::optional<QString> path = p.file.isEmpty() ? std::nullopt : resolveInside(dir, p.file);
            if (!path || !QFileInfo(*path).isFile()) {
                l.missing = true;
                out.push_back(std::move(l));
                continue;
            }
            QStringList parts;
            for (const SessionFolder::Recording& r : session.parts(QFileInfo(*path).fileName()))
                parts << r.url;
            // A file for which the session lists no parts is played as a single part.
            if (parts.isEmpty()) parts << *path;
            // Taken before measuring, so that a file written to during the measuring shows up
            // later as changed.
            for (const QString& p : parts) l.files.push_back({p, media::damage::identity(p)});
            try {
                l.joined = stitch(parts);
            } catch (...) {
                l.joined = {};   // nothing of it plays: named as unreadable
            }
            out.push_back(std::move(l));
        }
        return out;
    }, [this, doc, gen](std::vector<Loaded> loaded) {
        if (gen != loadGen_) return;   // a later load took over
        finishLoad(doc, std::move(loaded));
    });
}

// Builds the tracks from the measured files, on the GUI thread. The old tracks play until here;
// then the tracks, length, damage records and status are replaced in one go, and loaded() is sent
// last, when all of it can be read.
void ShowPlayer::finishLoad(const ProjectDocument& doc, std::vector<Loaded> results)
{
    const QList<ProjectDocument::Person> people = doc.people();
    // The earliest start of all recordings is the zero of the show time. It stays empty if none
    // has a start, and then only the nudges shift the tracks.
    std::optional<double> base;
    for (const Loaded& l : results)
        if (!l.missing && l.joined.start) base = base ? std::min(*base, *l.joined.start) : *l.joined.start;

    if (playing_) pause();
    QList<Track> tracks;
    QStringList missing, unreadable, damaged;
    watched_.clear();
    knownDamaged_.clear();
    reported_.clear();
    // Only journal entries made after this point count as met later; damage found while measuring
    // is named through `joined.damaged`.
    damageMark_ = media::damage::mark();
    for (const Loaded& l : results) {
        Track tr;
        tr.id = l.id;
        tr.name = l.name;
        if (l.missing) {
            tr.missing = true;
            missing << l.name;
            tracks << tr;
            continue;
        }
        const RecordingPtr rec = l.joined.recording;
        // Written as a negation so that a duration that is not a number also counts as unreadable.
        if (!rec || !(l.joined.duration > 0)) {
            // The file is there but nothing in it can be played: say so instead of showing a
            // silent, empty camera.
            tr.unreadable = true;
            unreadable << l.name;
            tracks << tr;
            continue;
        }
        // Part of it reads: that part plays, and the recording is named as damaged.
        if (!l.joined.damaged.isEmpty()) {
            damaged << l.name;
            // lookForDamage() passes over these tracks, so they aren't named a second time.
            knownDamaged_ << l.id;
        }
        for (const auto& [path, id] : l.files) watched_.push_back({l.id, path, id});
        // Kept apart from what the player holds: useFX() may swap in a render there, and the way
        // back, the voices and the transcript need the recording itself.
        originals_[l.id] = rec;
        tr.player = std::make_shared<TrackPlayer>(mixer_, l.id);
        tr.player->setViewSize(viewSize_);
        tr.player->setRecording(rec);
        tr.duration = l.joined.duration;
        if (!rec->natural.isEmpty()) tr.natural = rec->natural;
        double nudge = 0;
        for (const auto& p : people)
            if (p.id == l.id) nudge = p.nudgeFrames;
        // A recording without a start is taken to begin with the earliest one.
        const double start = l.joined.start.value_or(base.value_or(0));
        // Starts are in milliseconds, nudges in frames of a thirtieth of a second. With starts
        // 1000 and 3500 the second track gets 2.5 s, and a nudge of 3 frames makes it 2.6 s.
        tr.offset = nudge / 30.0 + (base ? (start - *base) / 1000.0 : 0.0);
        tracks << tr;
    }
    tracks_ = tracks;
    emit tracksChanged();
    double len = 0;
    // The show ends with the track that ends last: offsets 0 and 2.5 with durations 60 and 59 give
    // 61.5 s. A missing or unreadable track has no measured duration to add.
    for (const Track& tr : tracks_) len = std::max(len, tr.offset + tr.duration);
    length_ = tracks_.isEmpty() ? 0 : len;
    QStringList lines;
    if (!missing.isEmpty()) lines << QStringLiteral("Not found in the folder: ") + missing.join(QStringLiteral(", "));
    if (!unreadable.isEmpty()) lines << QStringLiteral("Can’t play: ") + unreadable.join(QStringLiteral(", "));
    if (!damaged.isEmpty()) lines << QStringLiteral("Damaged, plays only in part: ") + damaged.join(QStringLiteral(", "));
    // Kept separately from status_, because noteFailures() puts it in front each time it builds
    // the line anew.
    loadStatus_ = lines.join(QStringLiteral(" · "));
    failed_.clear();
    laterLines_.clear();
    changed_.clear();
    // Lets the next look run at once instead of waiting out the 250 ms from the earlier tracks.
    lastWatch_.invalidate();
    // Damage met by a reader after a seek, or a file changed on disk, shows while paused too:
    // told by the readers, the decoders and the system's change notices, never polled.
    if (!disk_) {
        disk_ = new FileWatch(this);
        connect(disk_, &FileWatch::changed, this, &ShowPlayer::lookSoon);
    }
    QStringList files;
    for (const Watched& w : watched_) files << w.path;
    disk_->watch(files);
    for (const Track& tr : tracks_)
        if (tr.player) connect(tr.player.get(), &TrackPlayer::failed, this, &ShowPlayer::lookSoon);
    status_ = loadStatus_;
    loading_ = false;
    emit statusChanged(status_);
    startClock();
    // Needs the new tracks_ and length_: the time is held within the length and every player is
    // placed at its own start.
    seek(0);
    applyVolumes();
    emit loaded();
}

void ShowPlayer::startClock()
{
    delete tick_;
    tick_ = new QTimer(this);
    tick_->setTimerType(Qt::PreciseTimer);
    tick_->setInterval(int(kTick * 1000));
    connect(tick_, &QTimer::timeout, this, &ShowPlayer::followClock);
    // Playing may have begun before there was a timer, so the clock starts here too.
    if (autoTick_ && playing_) tick_->start();
}

void ShowPlayer::setAutoTick(bool on)
{
    // With this off the timer rests even during playback, and time moves only when followClock()
    // is called directly.
    autoTick_ = on;
    if (!tick_) return;
    if (on && playing_) tick_->start();
    else tick_->stop();
}

void ShowPlayer::setViewSize(QSize size)
{
    // Remembered as well as passed on, so that tracks loaded later get the same size.
    viewSize_ = size;
    for (const Track& tr : tracks_)
        if (tr.player) tr.player->setViewSize(size);
}

// Measures each track's voice on a pool thread, once: a call does nothing while a run is under way
// or when the voices are there. With no tracks it leaves voices_ unset, so it can be called again
// after a load.
void ShowPlayer::analyzeVoices()
{
    if (voices_ || listening_) return;
    if (tracks_.isEmpty()) return;
    struct Job { QString id, name; double offset; RecordingPtr rec; int index; };
    std::vector<Job> jobs;
    const int count = int(tracks_.size());
    for (int i = 0; i < count; ++i) {
        const Track& tr = tracks_[i];
        if (!tr.player || !tr.player->recording()) continue;
        // The voice is measured on the recording itself, never on a camera-effect render.
        const RecordingPtr rec = originals_.value(tr.id, tr.player->recording());
        // The number is the track's place among all tracks. If the first of three can't be played,
        // the text begins with "2 of 3".
        jobs.push_back({tr.id, tr.name, tr.offset, rec, i + 1});
    }
    auto text = [count](const Job& j) {
        return QStringLiteral("Listening to %1… %2 of %3").arg(j.name).arg(j.index).arg(count);
    };
    if (jobs.empty()) {
        // An empty list, not an unset one: the measuring is finished and found nothing, and it
        // won't be started again.
        voices_ = std::vector<Speakers::Voice>{};
        emit voicesChanged();
        return;
    }
    listening_ = text(jobs.front());
    emit listeningChanged();
    QPointer<ShowPlayer> guard(this);
    runAway(this, [jobs, guard, text] {
        std::vector<Speakers::Voice> voices;
        for (size_t k = 0; k < jobs.size(); ++k) {
            const Job& j = jobs[k];
            if (k > 0) {
                const QString line = text(j);
                // The job may not touch listening_ from its own thread, so each progress line is
                // queued to the GUI thread, where the player may be gone or no longer listening.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, line] {
                    if (!guard || !guard->listening_) return;
                    guard->listening_ = line;
                    emit guard->listeningChanged();
                }, Qt::QueuedConnection);
            }
            try {
                if (auto l = analyzeRecording(*j.rec)) voices.push_back({j.id, j.offset, std::move(*l)});
            } catch (...) {
                // A recording that cannot be measured gets no voice; the others go on.
            }
        }
        return voices;
    }, [this](std::vector<Speakers::Voice> voices) {
        // Cleared before the voices are announced, so a listener to voicesChanged() already sees
        // the run as over.
        listening_.reset();
        emit listeningChanged();
        voices_ = std::move(voices);
        emit voicesChanged();
    });
}

// Gives what each track plays now, so a camera effect in use goes into the export.
// transcriptTracks() takes the original recordings instead.
std::vector<RecordedSource> ShowPlayer::exportSources() const
{
    std::vector<RecordedSource> out;
    for (const Track& tr : tracks_)
        if (tr.player && tr.player->recording())
            out.push_back({tr.id, tr.player->recording(), tr.offset, tr.duration});
    return out;
}

std::vector<ShowTranscript::Track> ShowPlayer::transcriptTracks() const
{
    std::vector<ShowTranscript::Track> out;
    for (const Track& tr : tracks_)
        if (const RecordingPtr rec = originals_.value(tr.id); tr.player && rec) out.push_back({tr.id, rec, tr.offset});
    return out;
}

void ShowPlayer::useFX(const QString& id, RecordingPtr asset)
{
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id == id; });
    if (it == tracks_.end() || !it->player) return;
    // A null asset puts the original recording back.
    RecordingPtr play = asset ? asset : originals_.value(id);
    if (!play) return;
    it->player->setRecording(play);
    // The new recording has to be brought to the current show time, and the seek does that for all
    // tracks together. If the show was playing it goes on at speed 1, whatever the speed was
    // before.
    seek(time_);
    if (playing_) shuttle(1);
}

std::optional<QString> ShowPlayer::originalFile(const QString& id) const
{
    const RecordingPtr rec = originals_.value(id);
    if (!rec) return std::nullopt;
    // Parts without a duration are passed over, so the path is that of the first part with
    // something to play.
    for (const Recording::Part& p : rec->parts)
        if (p.duration > 0) return p.path;
    return std::nullopt;
}

FXPlayer& ShowPlayer::fx()
{
    // Made on first use and kept until the player ends.
    if (!fx_) fx_ = std::make_unique<ShowFX>(*this);
    return *fx_;
}

// ---- Transport ----

void ShowPlayer::seek(double t)
{
    // A time that is not a number would pass through the limits below, so it becomes 0 first.
    if (!std::isfinite(t)) t = 0;
    setTime(std::max(std::min(t, length_), 0.0));
    // Puts off the next step check until the time has moved 0.25 s, so the players can settle
    // after the jump.
    lastCheck_ = time_;
    startedHost_ = hostNow();
    startedTime_ = time_;
    // A track that begins later is parked at its first picture: with offset 2.5 and show time 1,
    // local time is -1.5 and the seek goes to 0. followClock() resumes it when it is due.
    for (const Track& tr : tracks_)
        if (tr.player) tr.player->seek(std::max(time_ - tr.offset, 0.0));
    // Only tracks with something to play at this time get the speed. Backwards they get none, as
    // followClock() moves them by seeking.
    if (playing_ && speed_ > 0) {
        for (const Track& tr : tracks_) {
            if (!tr.player) continue;
            const double local = time_ - tr.offset;
            if (local >= 0 && local < tr.duration) tr.player->setRate(speed_);
        }
    }
}

// Starts playing at speed `s`. Forwards the players run by themselves at that rate; backwards they
// are paused, and followClock() works out the time and seeks them on each tick. A speed that is
// not finite is ignored.
void ShowPlayer::shuttle(double s)
{
    if (!std::isfinite(s)) return;
    speed_ = s;
    if (s < 0) {
        for (const Track& tr : tracks_)
            if (tr.player) tr.player->pause();
        setPlaying(true);
        startedHost_ = hostNow();
        startedTime_ = time_;
        return;
    }
    // With nothing left to play from here, as at the end, the show starts again at its first uncut
    // time. The anchor below is set after this, or it would hold the old time.
    if (!next_(time_)) seek(next_(0).value_or(0));
    setPlaying(true);
    startedHost_ = hostNow();
    startedTime_ = time_;
    lastCheck_ = time_;
    for (const Track& tr : tracks_) {
        if (!tr.player) continue;
        const double local = time_ - tr.offset;
        if (local >= 0 && local < tr.duration) tr.player->setRate(s);
    }
    applyVolumes();
}

void ShowPlayer::pause()
{
    // Kept because the speed goes back to 1 before it is needed below.
    const double was = speed_;
    setPlaying(false);
    speed_ = 1.0;
    for (const Track& tr : tracks_)
        if (tr.player) tr.player->pause();
    // Backward play leaves the players where its last tick's seek with the 0.05 arguments put
    // them; a plain seek places them at time_ once more.
    if (was < 0) seek(time_);
    // What the last moments of playing met is named though the clock no longer ticks.
    if (!tracks_.isEmpty()) lookSoon();
}

void ShowPlayer::lookSoon()
{
    if (lookPending_) return;
    lookPending_ = true;
    // Gathers the calls of a tenth of a second into one look. The flag is cleared first so that a
    // call made during the look gets its own, and the 250 ms limit in laterDamage() is lifted for
    // this one.
    QTimer::singleShot(100, this, [this] {
        lookPending_ = false;
        lastWatch_.invalidate();
        noteFailures();
    });
}

// Rebuilds the status from three sources: what loading found, what was met later and which players
// stopped. followClock() calls it on each tick, so it sends a signal only when the names or lines
// differ from last time.
void ShowPlayer::noteFailures()
{
    QStringList names, ids;
    for (const Track& tr : tracks_)
        if (tr.player && tr.player->failure()) {
            names << tr.name;
            ids << tr.id;
        }
    // A track that stopped is named for that alone.
    const QStringList later = laterDamage(ids);
    if (names == failed_ && later == laterLines_) return;
    failed_ = names;
    laterLines_ = later;
    QStringList lines;
    if (!loadStatus_.isEmpty()) lines << loadStatus_;
    lines << laterLines_;
    if (!failed_.isEmpty()) lines << QStringLiteral("Stopped playing, can’t read any further: ") + failed_.join(QStringLiteral(", "));
    status_ = lines.join(QStringLiteral(" · "));
    emit statusChanged(status_);
}

QStringList ShowPlayer::laterDamage(const QStringList& stopped)
{
    // At most a few times a second: a look at the journal and at the files on disk.
    if (!lastWatch_.isValid() || lastWatch_.elapsed() >= 250) {
        lastWatch_.start();
        lookForDamage();
    }
    QStringList lines, damaged, changed;
    // The lines are built on every call from what is stored, even when no new look was made. A
    // changed file outranks damage, so a track is named in only one of the two.
    for (const Track& tr : tracks_) {
        if (stopped.contains(tr.id)) continue;
        if (changed_.contains(tr.id)) changed << tr.name;
        else if (reported_.contains(tr.id))
            damaged << tr.name + QStringLiteral(" at ") + media::damage::clock(reported_.value(tr.id));
    }
    if (!damaged.isEmpty()) lines << QStringLiteral("Damaged, skipped where it can’t be read: ") + damaged.join(QStringLiteral(", "));
    if (!changed.isEmpty()) lines << QStringLiteral("Changed on disk since it was opened: ") + changed.join(QStringLiteral(", "));
    return lines;
}

void ShowPlayer::lookForDamage()
{
    // Files changed on disk since they were opened (replaced, cut, written to): the frames read
    // from them no longer belong to the recording that was lined up.
    for (Watched& w : watched_)
        if (!changed_.contains(w.track) && !media::damage::unchanged(w.path, w.identity)) changed_ << w.track;
    // Damage the readers met while playing, exporting or analysing, named once per track at
    // the show time of its first stretch.
    const long long upTo = media::damage::mark();
    for (const media::damage::Entry& e : media::damage::since(damageMark_)) {
        if (e.seq > upTo) break;
        for (const Track& tr : tracks_) {
            if (!tr.player || knownDamaged_.contains(tr.id) || reported_.contains(tr.id)) continue;
            const RecordingPtr rec = tr.player->recording();
            const RecordingPtr own = originals_.value(tr.id);
            // The track may be playing a render while the voices are measured on the original, so
            // damage in either of them counts for it.
            for (const RecordingPtr& r : {rec, own}) {
                if (!r || reported_.contains(tr.id)) continue;
                for (const Recording::Part& p : r->parts) {
                    // The sound can lie in a file of its own, and damage there counts too.
                    if (QFileInfo(p.path).absoluteFilePath() != e.path && QFileInfo(p.soundPath()).absoluteFilePath() != e.path)
                        continue;
                    const double at = std::isfinite(e.at) ? std::max(0.0, e.at) : 0.0;
                    // From the place in the file to the show time: with offset 2.5, a part placed
                    // at 60, damage at 10 and rate 1, it is 72.5. Damage without a usable place is
                    // put at the start of the part.
                    reported_.insert(tr.id, tr.offset + p.place + at * p.rate);
                    break;
                }
            }
        }
    }
    damageMark_ = upTo;
}

// One tick: find the new time, stop at the end or jump over a cut, start tracks that are due,
// check the step, then show the pictures. Each early return leaves the rest to the next tick,
// after pause() or seek() has changed the state.
void ShowPlayer::followClock()
{
    noteFailures();
    if (!playing_) return;
    const double elapsed = hostNow() - startedHost_;
    if (speed_ < 0) {
        // Backwards, time comes from the mixer's clock alone: from 10 s at speed -2, two seconds
        // later it is 6. At 0 the show pauses.
        setTime(std::max(0.0, startedTime_ + elapsed * speed_));
        for (const Track& tr : tracks_)
            if (tr.player) tr.player->seek(std::max(time_ - tr.offset, 0.0), 0.05, 0.05);
        if (time_ <= 0) pause();
        for (const Track& tr : tracks_)
            if (tr.player) tr.player->present();
        return;
    }
    const Track* lead = nullptr;
    // The first track that is running and ready sets the time, so the show follows what is really
    // being played, and waits with it.
    for (const Track& tr : tracks_)
        if (tr.player && tr.player->rate() > 0 && tr.player->ready()) { lead = &tr; break; }
    if (lead) setTime(std::min(lead->offset + lead->player->currentTime(), length_));
    else setTime(std::min(std::max(startedTime_ + elapsed * speed_, startedTime_), length_));

    if (time_ >= length_) {
        pause();
        return;
    }
    const std::optional<double> n = next_(time_);
    if (!n) {
        pause();
        return;
    }
    // Inside a cut next_ names a later time: if it gives 15 at 12.02, the show jumps to 15.
    // Differences up to 0.01 s are let pass, so rounding doesn't set off a seek on every tick.
    if (*n > time_ + 0.01) {
        seek(*n);
        return;
    }
    // A camera whose recording begins after the playhead starts on the tick its first picture is
    // due, from the pictures it decoded ahead, not at the next step check up to 0.25 s later.
    if (speed_ > 0) {
        for (const Track& tr : tracks_) {
            if (!tr.player || tr.player->rate() != 0) continue;
            const double local = time_ - tr.offset;
            if (local >= 0 && local < tr.duration) tr.player->resume(local, speed_);
        }
    }
    // Measured in show time, so at double speed the check comes twice as often.
    if (std::abs(time_ - lastCheck_) > 0.25) {
        lastCheck_ = time_;
        runStepCheck();
    }
    applyVolumes();
    for (const Track& tr : tracks_)
        if (tr.player) tr.player->present();
}

void ShowPlayer::runStepCheck()
{
    for (const Track& tr : tracks_) {
        if (!tr.player) continue;
        TrackPlayer& p = *tr.player;
        const double local = time_ - tr.offset;
        const double r = p.rate();
        // A stopped track has no position worth comparing, so 0 is passed; keepInStep() returns
        // before it would use it. For the leading track the drift is close to 0, which leaves it
        // at about the show's speed.
        const StepAction a = keepInStep(local, tr.duration, r, r != 0 ? p.currentTime() : 0, speed_);
        switch (a.kind) {
        case StepAction::None: break;
        case StepAction::Pause: p.pause(); break;
        // Placed first and then started, so it doesn't run from its old position.
        case StepAction::Start: p.seek(a.seekTo); p.setRate(a.rate); break;
        case StepAction::Seek: p.seek(a.seekTo); break;
        case StepAction::SetRate: p.setRate(a.rate); break;
        }
    }
}

} // namespace sk
