#include "playback/TrackPlayer.h"
#include "media/AudioReader.h"
#include "media/VideoReader.h"
#include "playback/AudioMixer.h"
#include "util/Error.h"
#include "util/Failure.h"
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace sk {

namespace {
// Pictures decoded ahead of the play position, also while standing still after an exact seek
// (so playback starts from a full queue instead of four decoders racing for the first frames).
// About a quarter of a second at 30 fps: enough to ride out a busy moment of the machine.
constexpr size_t kQueue = 8;
constexpr size_t kCache = 40;       // recent pictures kept for tolerant (backward) seeks
constexpr double kWindow = 1.0;     // seconds decoded at once when stepping backwards
constexpr double kBehind = 0.5;     // a decoder this far behind the clock jumps ahead
// A picture is due from its own start time on, within the same 0.1 ms an exact seek allows, so
// that playing into a time shows the frame a seek to it shows (not the next one, a millisecond
// early).
constexpr double kDue = 1e-4;
} // namespace

// The sound of one track, rendered on the mixing thread from a snapshot of the player.
class TrackAudio : public AudioSource {
public:
    void set(RecordingPtr rec, double anchorLocal, double anchorClock, double rate, bool muted)
    {
        std::lock_guard lock(m_);
        if (rec != rec_) failed_.reset();   // another recording plays again
        rec_ = std::move(rec);
        aL_ = anchorLocal;
        aC_ = anchorClock;
        rate_ = rate;
        muted_ = muted;
    }

    void render(float* out, int n, double clock) override
    {
        RecordingPtr rec;
        double aL, aC, rate;
        bool muted;
        {
            std::lock_guard lock(m_);
            rec = rec_;
            aL = aL_;
            aC = aC_;
            rate = rate_;
            muted = muted_;
            if (failed_) return;   // silent from the failure on
        }
        if (!rec || rate <= 0 || muted) return;
        const double local0 = aL + (clock - aC) * rate;
        try {
            for (int i = 0; i < n; ++i) {
                const double local = local0 + double(i) * rate / AudioMixer::kRate;
                if (local < 0) continue;
                if (local >= rec->duration) break;
                const Recording::Part* p = rec->partAt(local);
                if (!p) continue;
                out[i] = sample(*p, (local - p->place) / p->rate);
            }
        } catch (...) {
            // Nothing may leave the mixing thread: the track goes silent and says why; the
            // other tracks play on.
            const QString why = currentErrorText();
            std::fill(out, out + n, 0.f);
            reader_.reset();
            buf_.clear();
            path_.clear();
            std::lock_guard lock(m_);
            if (rec == rec_) failed_ = why;
        }
    }

    bool quiet() const override
    {
        std::lock_guard lock(m_);
        return !rec_ || rate_ <= 0 || muted_ || failed_.has_value();
    }

    // Why the sound stopped (none while it plays).
    std::optional<QString> failure()
    {
        std::lock_guard lock(m_);
        return failed_;
    }

private:
    // The sound of a part at a media time, linearly interpolated; decoded in a sliding buffer.
    float sample(const Recording::Part& p, double media)
    {
        const QString& source = p.sound ? *p.sound : p.path;
        if (source.isEmpty()) return 0;   // a part played without sound
        if (source != path_) {
            path_ = source;
            reader_.reset();
            buf_.clear();
            broken_ = false;
            eof_ = false;
        }
        if (broken_) return 0;
        double idx = (media - base_) * AudioMixer::kRate;
        if (!reader_ || idx < 0 || idx > double(buf_.size()) + AudioMixer::kRate * 0.5) {
            const double from = std::max(0.0, media - 0.005);
            // A file that can no longer be opened (deleted or replaced while playing) throws:
            // the track says so in render(). One without sound plays silence.
            reader_ = media::AudioReader::open(source, {AudioMixer::kRate, 1}, from);
            if (!reader_) {
                broken_ = true;
                return 0;
            }
            base_ = from;
            buf_.clear();
            eof_ = false;
            idx = (media - base_) * AudioMixer::kRate;
        }
        while (!eof_ && idx + 1 >= double(buf_.size())) {
            const media::ReadStatus s = reader_->read(block_);
            if (s == media::ReadStatus::End) eof_ = true;
            else if (s == media::ReadStatus::Ok) buf_.insert(buf_.end(), block_.begin(), block_.end());
        }
        // Keep about a second behind the read position.
        if (idx > 2.0 * AudioMixer::kRate) {
            buf_.erase(buf_.begin(), buf_.begin() + AudioMixer::kRate);
            base_ += 1.0;
            idx -= AudioMixer::kRate;
        }
        const size_t i = size_t(idx);
        if (i >= buf_.size()) return 0;
        const float a = buf_[i];
        const float b = i + 1 < buf_.size() ? buf_[i + 1] : a;
        return a + (b - a) * float(idx - double(i));
    }

    mutable std::mutex m_;
    RecordingPtr rec_;
    double aL_ = 0, aC_ = 0, rate_ = 0;
    bool muted_ = false;
    std::optional<QString> failed_;
    // Mixing thread only
    QString path_;
    std::unique_ptr<media::AudioReader> reader_;
    std::vector<float> buf_, block_;
    double base_ = 0;
    bool broken_ = false, eof_ = false;
};

TrackPlayer::TrackPlayer(std::shared_ptr<AudioMixer> mixer, const QString& id, QObject* parent)
    : QObject(parent), mixer_(std::move(mixer)), id_(id),
      shownTime_(std::numeric_limits<double>::quiet_NaN()), audio_(std::make_shared<TrackAudio>()),
      sh_(std::make_shared<Shared>())
{
    mixer_->add(id_, audio_, volume_);
    due_ = new QTimer(this);
    due_->setSingleShot(true);
    due_->setTimerType(Qt::PreciseTimer);
    connect(due_, &QTimer::timeout, this, &TrackPlayer::present);
    thread_ = std::thread([this] { decodeLoop(); });
}

TrackPlayer::~TrackPlayer()
{
    {
        std::lock_guard lock(sh_->m);
        sh_->quit = true;
    }
    sh_->cv.notify_all();
    thread_.join();
    mixer_->remove(audio_.get());
}

void TrackPlayer::publish(bool newSeek)
{
    audio_->set(rec_, anchorLocal_, anchorClock_, rate_, muted_);
    if (rate_ > 0) mixer_->wake();
    {
        std::lock_guard lock(sh_->m);
        sh_->rec = rec_;
        sh_->size = viewSize_;
        sh_->anchorLocal = anchorLocal_;
        sh_->anchorClock = anchorClock_;
        sh_->rate = rate_;
        if (newSeek) {
            ++sh_->gen;
            sh_->ended = false;
        }
    }
    sh_->cv.notify_all();
}

void TrackPlayer::settle()
{
    if (rate_ <= 0) return;
    const double now = mixer_->now();
    const double t = anchorLocal_ + (now - anchorClock_) * rate_;
    const double end = rec_ ? rec_->duration : 0;
    if (t >= end) {
        // Played to the end: the player stops there, as the platform players do.
        anchorLocal_ = end;
        anchorClock_ = now;
        rate_ = 0;
        publish(false);
    }
}

double TrackPlayer::currentTime()
{
    settle();
    if (rate_ <= 0) return anchorLocal_;
    return anchorLocal_ + (mixer_->now() - anchorClock_) * rate_;
}

double TrackPlayer::rate()
{
    settle();
    return rate_;
}

void TrackPlayer::setRate(double rate)
{
    if (!std::isfinite(rate) || rate < 0) rate = 0;
    const double t = currentTime();
    anchorLocal_ = t;
    anchorClock_ = mixer_->now();
    rate_ = ready() && t < rec_->duration ? rate : 0;
    publish(false);
}

void TrackPlayer::seek(double t, double toleranceBefore, double toleranceAfter)
{
    if (!std::isfinite(t)) t = 0;
    const double end = rec_ ? rec_->duration : 0;
    anchorLocal_ = std::clamp(t, 0.0, std::max(end, 0.0));
    anchorClock_ = mixer_->now();
    if (rate_ > 0 && anchorLocal_ >= end) rate_ = 0;
    {
        std::lock_guard lock(sh_->m);
        sh_->target = anchorLocal_;
        sh_->tolBefore = std::max(0.0, toleranceBefore);
        sh_->tolAfter = std::max(0.0, toleranceAfter);
        // Tolerant seeks come in runs (scrubbing, backward play): decoding ahead of each would
        // be thrown away by the next.
        sh_->preroll = sh_->tolBefore == 0 && sh_->tolAfter == 0;
    }
    publish(true);
}

void TrackPlayer::resume(double local, double rate)
{
    if (!std::isfinite(rate) || rate <= 0 || !std::isfinite(local) || !ready() || local >= rec_->duration) return;
    const double standing = currentTime();
    bool decodedAhead = false;
    {
        std::lock_guard lock(sh_->m);
        decodedAhead = sh_->preroll && sh_->target == anchorLocal_;
    }
    if (rate_ == 0 && decodedAhead && local >= standing && local - standing < 0.5) {
        anchorLocal_ = local;
        anchorClock_ = mixer_->now();
        rate_ = rate;
        publish(false);
        present();
        return;
    }
    seek(local);
    setRate(rate);
}

void TrackPlayer::setRecording(RecordingPtr recording)
{
    const double t = currentTime();
    rec_ = std::move(recording);
    seek(t);
}

void TrackPlayer::setVolume(double v)
{
    volume_ = std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0);
    mixer_->setGain(audio_.get(), volume_);
}

void TrackPlayer::setMuted(bool m)
{
    muted_ = m;
    publish(false);
}

void TrackPlayer::setViewSize(QSize size)
{
    if (size == viewSize_) return;
    viewSize_ = size;
    {
        std::lock_guard lock(sh_->m);
        sh_->target = currentTime();
        sh_->tolBefore = sh_->tolAfter = 0;
        sh_->preroll = true;
    }
    publish(true);
}

std::optional<QString> TrackPlayer::failure() const
{
    if (auto why = audio_->failure()) return why;
    std::lock_guard lock(sh_->m);
    return sh_->failure;
}

bool TrackPlayer::primed() const
{
    std::lock_guard lock(sh_->m);
    if (sh_->ended) return true;
    size_t n = 0;
    for (const Frame& f : sh_->queue) n += f.gen == sh_->gen;
    return n >= kQueue;
}

bool TrackPlayer::frameSettled() const
{
    std::lock_guard lock(sh_->m);
    return shownGen_ == sh_->gen;
}

TrackPlayer::Stats TrackPlayer::stats() const
{
    Stats s = stats_;
    std::lock_guard lock(sh_->m);
    s.decoderSeeks = sh_->seeks;
    s.dropped += sh_->skipped;
    return s;
}

void TrackPlayer::resetStats()
{
    stats_ = {};
    std::lock_guard lock(sh_->m);
    sh_->seeks = 0;
    sh_->skipped = 0;
}

void TrackPlayer::present()
{
    const double now = currentTime();
    std::optional<Frame> pick;
    double nextDue = -1;
    {
        std::lock_guard lock(sh_->m);
        auto& q = sh_->queue;
        while (!q.empty() && q.front().gen != sh_->gen) q.pop_front();
        while (!q.empty()) {
            Frame& f = q.front();
            // The picture after a seek shows at once; later ones when their time has come.
            if (!(f.seekFrame || f.local <= now + kDue)) break;
            if (pick) ++stats_.dropped;
            pick = std::move(f);
            q.pop_front();
        }
        // After the decoder jumped ahead of a clock it could not keep up with, the next picture
        // beats a stale one.
        if (!pick && !q.empty() && rate_ > 0 && !(shownTime_ >= now - kBehind * std::max(rate_, 1.0))) {
            pick = std::move(q.front());
            q.pop_front();
        }
        // A picture whose own time is over by now (the machine was busy) is dropped rather than
        // shown late; the one after it is due soon.
        if (pick && !pick->seekFrame && rate_ > 0 && pick->local + pick->dur < now - 1e-3) {
            ++stats_.dropped;
            pick.reset();
        }
        if (!q.empty() && rate_ > 0) nextDue = (q.front().local - now) / rate_;
    }
    sh_->cv.notify_all();
    // Deliver the next picture on time rather than at the owner's next tick.
    if (nextDue >= 0) due_->start(int(std::ceil(nextDue * 1000)));
    if (!pick) return;
    if (!pick->seekFrame && rate_ > 0) {
        const double late = now - pick->local;
        if (late > stats_.maxLate) {
            stats_.maxLate = late;
            stats_.lateAt = pick->local;
            stats_.lateReady = std::max(0.0, anchorLocal_ + (pick->ready - anchorClock_) * rate_ - pick->local);
        }
        if (late > pick->dur + 1e-3) ++stats_.overdue;
    }
    ++stats_.delivered;
    shown_ = std::move(pick->image);
    shownTime_ = pick->local;
    shownGen_ = pick->gen;
    emit frameShown(shownTime_);
}

void TrackPlayer::decodeLoop()
{
    Shared& sh = *sh_;
    RecordingPtr rec;
    QSize size;
    std::unique_ptr<media::VideoReader> reader;
    int part = -1;                 // part the reader has open
    bool positioned = false;       // the reader's current frame is the last one queued
    double positionAt = 0;         // where to put it when not
    bool atEnd = false;
    long handled = -1;
    double lastLocal = 0;
    std::deque<Frame> cache;

    auto open = [&](int i) -> bool {
        if (part == i && reader) return true;
        reader.reset();
        part = i;
        media::VideoFormat fmt;
        fmt.size = size;
        fmt.threads = 2;
        try {
            reader = media::VideoReader::open(rec->parts[size_t(i)].path, fmt);
        } catch (const Error&) {
            reader.reset();
        }
        return bool(reader);
    };
    auto current = [&](bool picture = true) {
        const Recording::Part& p = rec->parts[size_t(part)];
        Frame f;
        if (picture) f.image = reader->image();
        f.local = p.place + reader->time() * p.rate;
        f.dur = reader->frameDuration() * p.rate;
        lastLocal = f.local;
        return f;
    };
    auto remember = [&](const Frame& f, double around) {
        for (const Frame& c : cache)
            if (std::abs(c.local - f.local) < 1e-6) return;
        cache.push_back(f);
        while (cache.size() > kCache) {
            auto far = std::max_element(cache.begin(), cache.end(), [&](const Frame& a, const Frame& b) {
                return std::abs(a.local - around) < std::abs(b.local - around);
            });
            cache.erase(far);
        }
    };
    // The frame shown at local time t, decoded exactly.
    auto exactAt = [&](double t) -> Frame {
        int idx = -1;
        for (size_t i = 0; i < rec->parts.size(); ++i) {
            const auto& p = rec->parts[i];
            if (p.duration > 0 && t >= p.place && t < p.end()) { idx = int(i); break; }
        }
        if (idx < 0) {
            // A gap or past the end: the last frame of a recording stays; a gap shows nothing.
            if (t >= rec->duration && !rec->parts.empty()) {
                for (int i = int(rec->parts.size()) - 1; i >= 0; --i)
                    if (rec->parts[size_t(i)].duration > 0) {
                        const auto& p = rec->parts[size_t(i)];
                        if (open(i)) {
                            std::lock_guard lock(sh.m);
                            ++sh.seeks;
                        }
                        if (reader && reader->seek(std::max(0.0, p.duration - 1e-3)) == media::ReadStatus::Ok) {
                            positioned = true;
                            return current();
                        }
                        // The picture ends a little before the part (its sound runs on): its own
                        // last frame, reached by reading on from a second before.
                        if (reader && reader->seek(std::max(0.0, p.duration - 1.0)) == media::ReadStatus::Ok) {
                            for (int errors = 0; errors < 64;) {
                                const media::ReadStatus st = reader->next();
                                if (st == media::ReadStatus::End) break;
                                if (st != media::ReadStatus::Ok) ++errors;
                            }
                            positioned = true;
                            return current();
                        }
                        break;
                    }
            }
            positioned = false;
            Frame f;
            f.local = t;
            f.dur = 1.0 / 30;
            return f;
        }
        const auto& p = rec->parts[size_t(idx)];
        if (!open(idx)) {
            positioned = false;
            Frame f;
            f.local = t;
            return f;
        }
        {
            std::lock_guard lock(sh.m);
            ++sh.seeks;
        }
        media::ReadStatus s = reader->seek((t - p.place) / p.rate);
        positioned = s == media::ReadStatus::Ok;
        if (!positioned) {
            Frame f;
            f.local = t;
            return f;
        }
        return current();
    };
    auto covers = [](const Frame& f, double t, double before, double after) {
        return f.local <= t + after + 1e-6 && f.local + f.dur > t - before - 1e-6;
    };
    auto fromCache = [&](double t, double before, double after) -> std::optional<Frame> {
        const Frame* best = nullptr;
        double bestD = 1e9;
        for (const Frame& f : cache) {
            if (!covers(f, t, before, after)) continue;
            const double d = f.local <= t && t < f.local + f.dur ? 0 : std::abs(f.local - t);
            if (d < bestD) { bestD = d; best = &f; }
        }
        if (!best) return std::nullopt;
        return *best;
    };
    auto seekTo = [&](double t, double before, double after) -> Frame {
        const bool tolerant = before > 0 || after > 0;
        if (tolerant) {
            if (auto f = fromCache(t, before, after)) {
                positioned = false;
                positionAt = f->local;
                return *f;
            }
            if (t < lastLocal) {
                // Stepping backwards: decode the stretch before t once and serve the next
                // steps from it.
                const Recording::Part* p = rec->partAt(t);
                const double from = p ? std::max(p->place, t - kWindow) : t;
                Frame f = exactAt(from);
                if (!f.image.isNull()) remember(f, t);
                while (positioned && f.local + f.dur <= t + after) {
                    media::ReadStatus s;
                    do s = reader->next(); while (s == media::ReadStatus::Error);
                    if (s != media::ReadStatus::Ok) break;
                    f = current();
                    remember(f, t);
                }
                if (auto g = fromCache(t, before, after)) {
                    positioned = false;
                    positionAt = g->local;
                    return *g;
                }
            }
        }
        Frame f = exactAt(t);
        if (!f.image.isNull()) remember(f, t);
        return f;
    };
    // The next frame in play order, its picture not converted yet.
    auto nextFrame = [&](Frame& out) -> bool {
        if (!positioned) {
            Frame f = exactAt(positionAt);
            if (!positioned) return false;
            (void)f;
        }
        for (;;) {
            media::ReadStatus s;
            do s = reader->next(); while (s == media::ReadStatus::Error);
            if (s == media::ReadStatus::Ok) {
                out = current(false);
                return true;
            }
            // This part is over: the next one with media goes on where it was placed.
            int n = part + 1;
            while (n < int(rec->parts.size()) && rec->parts[size_t(n)].duration <= 0) ++n;
            if (n >= int(rec->parts.size()) || !open(n)) {
                positioned = false;
                positionAt = rec->duration;
                return false;
            }
            if (reader->seek(0) == media::ReadStatus::Ok) {
                out = current(false);
                return true;
            }
        }
    };

    bool broken = false;   // decoding the current recording failed
    // One round of the loop: waits for something to do and does it; false when the player goes.
    auto step = [&]() -> bool {
        long gen;
        double target, before, after, aL, aC, rate;
        {
            std::unique_lock lock(sh.m);
            sh.cv.wait(lock, [&] {
                return sh.quit || sh.gen != handled
                    || ((sh.rate > 0 || sh.preroll) && !atEnd && sh.queue.size() < kQueue);
            });
            if (sh.quit) return false;
            if (sh.rec != rec || sh.size != size) {
                rec = sh.rec;
                size = sh.size;
                reader.reset();
                part = -1;
                positioned = false;
                cache.clear();
                broken = false;
                sh.failure.reset();
            }
            gen = sh.gen;
            target = sh.target;
            before = sh.tolBefore;
            after = sh.tolAfter;
            aL = sh.anchorLocal;
            aC = sh.anchorClock;
            rate = sh.rate;
        }
        if (broken) {
            // Seeks are answered with nothing new; the last picture stays.
            handled = gen;
            atEnd = true;
            return true;
        }
        Frame f;
        if (gen != handled) {
            handled = gen;
            atEnd = false;
            if (rec) f = seekTo(target, before, after);
            else f.local = target;
            if (!positioned) positionAt = f.local;
            f.seekFrame = true;
        } else {
            if (!rec || !nextFrame(f)) {
                atEnd = true;
                std::lock_guard lock(sh.m);
                if (sh.gen == gen) sh.ended = true;
                return true;
            }
            const double nowLocal = aL + (mixer_->now() - aC) * rate;
            if (f.local + f.dur + kBehind * std::max(rate, 1.0) < nowLocal && nowLocal < rec->duration) {
                // Fallen far behind the clock (a slow machine, a fast shuttle): jump ahead.
                f = exactAt(nowLocal + 0.25 * rate);
                if (!positioned) positionAt = f.local;
            } else if (f.local + f.dur < nowLocal && nowLocal < rec->duration) {
                // Already past its time: decoded to keep the stream going, never converted.
                std::lock_guard lock(sh.m);
                ++sh.skipped;
                return true;
            } else {
                f.image = reader->image();
            }
        }
        f.gen = gen;
        f.ready = mixer_->now();
        bool notify = false;
        {
            std::lock_guard lock(sh.m);
            if (sh.gen != gen) return true;   // a newer seek came in meanwhile
            if (f.seekFrame) sh.queue.clear();
            sh.queue.push_back(std::move(f));
            // A picture after a seek, or one into an empty queue, gets its delivery scheduled.
            notify = sh.queue.back().seekFrame || sh.queue.size() == 1;
        }
        if (notify) QMetaObject::invokeMethod(this, &TrackPlayer::present, Qt::QueuedConnection);
        return true;
    };
    for (;;) {
        try {
            if (!step()) return;
        } catch (...) {
            // Nothing may leave the decoding thread: the track shows no new pictures from here
            // on and says why, until it is given another recording.
            const QString why = currentErrorText();
            reader.reset();
            part = -1;
            positioned = false;
            atEnd = true;
            broken = true;
            {
                std::lock_guard lock(sh.m);
                if (sh.rec == rec) sh.failure = why;
                sh.ended = true;
            }
            QMetaObject::invokeMethod(this, [this] { emit failed(); }, Qt::QueuedConnection);
        }
    }
}

} // namespace sk
