/*
 * Plays a short stretch of one person's recording through the player's mixer, either as recorded
 * or cleaned up. listen picks the clip and settings, a background job reads and if asked renders
 * it, and play puts the samples into the mix until end_ runs out. The counter gen_ ties these
 * together: stop raises it, and play drops a result whose number is no longer current.
 * ed_->smart.listening is set from the request on, playing_ only once the clip is in the mix.
 */
#include "document/Document.h"
#include "smart/Audition.h"
#include "analysis/Voice.h"
#include "editor/Editor.h"
#include "media/AudioReader.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "smart/SmartLogic.h"
#include "util/Error.h"
#include "util/Workers.h"
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <cmath>

namespace sk::smart {

namespace {

// One clip in the mix: it starts at the first mixed block after it was added.
class ClipSource final : public AudioSource {
public:
    explicit ClipSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    // The position comes from the clock rather than from a count of samples, so a missed block
    // skips sound instead of delaying it. At 48 kHz a block 0.5 s after the first reads from
    // sample 24000. Places outside the clip are left as they were handed in.
    void render(float* out, int n, double clock) override
    {
        double start = start_.load();
        // A negative start means not begun yet; the first block's clock becomes the clip's zero.
        if (start < 0) {
            start = clock;
            start_.store(clock);
        }
        const long long at = std::llround((clock - start) * AudioMixer::kRate);
        for (int i = 0; i < n; ++i) {
            const long long k = at + i;
            if (k >= 0 && k < (long long)samples_.size()) out[i] = samples_[size_t(k)];
        }
    }

private:
    std::vector<float> samples_;
    std::atomic<double> start_{-1};
};

// The clip's sound, mono 48 kHz: the stretch of the recording's part that plays at local time
// `start`, for at most `length` seconds.
std::vector<float> readClip(const RecordingPtr& rec, double start, double length)
{
    if (!rec) return {};
    const Recording::Part* part = rec->partAt(start);
    if (!part) return {};
    // rate is local seconds per second of media. For a part placed at 10 and ending at 20 with
    // rate 1.25, a start of 15 gives media time 4, and (20 - 15) / 1.25 = 4 s remain, even if 8
    // were asked for. The lower bound avoids a division by zero.
    const double media = (start - part->place) / std::max(part->rate, 1e-6);
    const double len = std::min(length, (part->end() - start) / std::max(part->rate, 1e-6));
    if (len <= 0 || part->soundPath().isEmpty()) return {};
    auto samples = media::readAudio(part->soundPath(), media, len);
    return samples ? std::move(*samples) : std::vector<float>{};
}

} // namespace

// Keeps one Audition per editor, found among its direct children whatever its name, and made at
// first use. The editor owns it.
Audition* Audition::of(Editor* ed)
{
    if (auto* a = ed->findChild<Audition*>(QString(), Qt::FindDirectChildrenOnly)) return a;
    return new Audition(ed);
}

Audition::Audition(Editor* ed) : QObject(ed), ed_(ed), end_(new QTimer(this))
{
    end_->setSingleShot(true);
    connect(end_, &QTimer::timeout, this, [this] { stop(); });
}

Audition::~Audition()
{
    // The window is going: its player may be gone already, so only the clip's own things are
    // let go (a clip still in a surviving mixer plays out its few seconds and ends).
    if (stop_) stop_->request_stop();
    end_->stop();
    if (!file_.isEmpty()) QFile::remove(file_);
}

QString Audition::folder()
{
    if (!dir_) {
        dir_ = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("skeinly-listen-XXXXXX")));
        if (!dir_->isValid()) {
            // Forgotten on failure, so that the next call tries again.
            dir_.reset();
            return {};
        }
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir_->path();
}

// Puts the playing side back to idle: timer, mixer, key and file. Leaves gen_ and the listening
// state to stop(), and does nothing harmful when no clip is playing.
void Audition::release()
{
    end_->stop();
    if (source_) {
        if (ShowPlayer* show = ed_->show(); show && show->mixer()) show->mixer()->remove(source_.get());
        source_.reset();
    }
    playing_.reset();
    if (!file_.isEmpty()) QFile::remove(file_);
    file_.clear();
}

void Audition::stop()
{
    ++gen_;   // an audition still being prepared never starts
    if (stop_) stop_->request_stop();
    stop_.reset();
    release();
    // Signalled only on a real change, so a stop while idle is silent.
    if (ed_->smart.listening) {
        ed_->smart.listening.reset();
        emit ed_->stateChanged();
    }
}

void Audition::listen(const QString& pid, bool cleaned)
{
    ShowPlayer* show = ed_->show();
    if (!show) return;
    // A copy: stopping and pausing below may replace the player's list of tracks.
    std::optional<ShowPlayer::Track> track;
    for (const ShowPlayer::Track& t : show->tracks())
        if (t.id == pid) { track = t; break; }
    if (!track || !track->player || track->missing) return;
    const RecordingPtr rec = show->originals().value(pid);
    if (!rec) return;

    stop();
    show->pause();
    const Clip clip = auditionClip(show->time(), track->offset, track->duration);
    const QJsonObject audio = ed_->edit().doc.value(QStringLiteral("audio")).toObject();
    const Voice::Settings settings(audio.value(pid).toObject());
    std::optional<std::vector<bool>> gate;
    if (const auto& voices = show->voices())
        for (const Speakers::Voice& v : *voices)
            if (v.id == pid) {
                // The mask covers the whole track, so it is cut to begin at the clip. Without
                // measured voices, gate stays empty and the render gets none.
                gate = clipGate(Voice::gateMask(v.loud), clip.start);
                break;
            }
    const QString key = auditionKey(pid, cleaned);
    ed_->smart.listening = key;
    emit ed_->stateChanged();

    // Taken after the stop() above, which raised the counter; any later stop() makes this number
    // stale, and play then discards the result.
    const long gen = gen_;
    if (!clip.plays()) {
        stop();
        return;
    }
    // Stays empty for an uncleaned clip, which needs no file.
    QString to;
    if (cleaned) {
        const QString dir = folder();
        if (dir.isEmpty()) {
            stop();
            return;
        }
        to = QDir(dir).filePath(QStringLiteral("sy-listen-%1-%2.m4a").arg(pid, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    stop_ = std::make_shared<std::stop_source>();
    const std::stop_token token = stop_->get_token();
    // clip.start counts from the track's own beginning: with an offset of 12 and a start of 30 the
    // clip lies at 42 in the show.
    const double showStart = track->offset + clip.start;
    QPointer<Audition> self(this);
    // The job works on copies taken here, so edits made meanwhile do not reach it.
    longJobs().start([=] {
        std::vector<float> samples;
        try {
            samples = readClip(rec, clip.start, clip.length);
            if (cleaned && !samples.empty() && !token.stop_requested()) {
                size_t at = 0;
                const std::vector<float> raw = std::move(samples);
                // Hands the sound over in blocks of at most 4800 samples: 9000 come as 4800, then
                // 4200, then false for the end.
                const Voice::ReadFn read = [&](std::vector<float>& buf) {
                    if (at >= raw.size()) return false;
                    const size_t n = std::min<size_t>(4800, raw.size() - at);
                    buf.assign(raw.begin() + long(at), raw.begin() + long(at + n));
                    at += n;
                    return true;
                };
                Voice::render(read, clip.length, showStart, settings, gate, to, [](double) { return 1.0; }, {}, token);
                // Asks for a second more than the clip, so a file that came out slightly longer is
                // still read whole.
                auto back = media::readAudio(to, 0, clip.length + 1);
                samples = back ? std::move(*back) : std::vector<float>{};
            }
        } catch (const std::exception&) {
            // No samples stands for any failure; play then removes the file and resets the state.
            samples.clear();
        }
        QMetaObject::invokeMethod(self.data(), [self, gen, key, samples = std::move(samples), to, clip]() mutable {
            if (!self) {
                if (!to.isEmpty()) QFile::remove(to);
                return;
            }
            self->play(gen, key, std::move(samples), to, clip.length);
        }, Qt::QueuedConnection);
    });
}

void Audition::play(long gen, const QString& key, std::vector<float> samples, const QString& file, double length)
{
    // Superseded or stopped while it was prepared: it never plays, and its file goes.
    if (gen != gen_) {
        if (!file.isEmpty()) QFile::remove(file);
        return;
    }
    ShowPlayer* show = ed_->show();
    if (samples.empty() || !show || !show->mixer()) {
        if (!file.isEmpty()) QFile::remove(file);
        stop();
        return;
    }
    // A current number means that no other clip has started since listen's stop(), so file_ and
    // source_ are free to be overwritten.
    file_ = file;
    source_ = std::make_shared<ClipSource>(std::move(samples));
    show->mixer()->add(QStringLiteral("audition"), source_, 1.0);
    playing_ = key;
    // Counts from now, while the clip begins with the next mixed block; the extra 0.3 s keeps its
    // end from being cut. An 8 s clip is stopped after 8.3 s.
    end_->start(int(std::ceil((length + 0.3) * 1000)));
    emit started(key);
    emit ed_->stateChanged();
}

} // namespace sk::smart
