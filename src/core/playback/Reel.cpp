/*
 * Plays a list of parts end to end on one time, t_. In the "show" part the time is read back from
 * the show player through toProgram_; in a book part it is counted from the mixer's clock since
 * the anchor in startedHost_ and startedT_. A seek finds the part, pauses the player that isn't
 * needed and places the other, and each tick of follow() moves the time and seeks into the next
 * part at a boundary. The parts and maps have to be handed over with set() before there is
 * anything to play.
 */
#include "playback/Reel.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// Marks the reel as jumping while it lives.
struct Jump {
    // A count rather than a flag, because play() can call seek(): the inner guard's end must not
    // clear the mark while the outer one still lives.
    explicit Jump(int& n) : n_(n) { ++n_; }
    ~Jump() { --n_; }
    int& n_;
};

} // namespace

Reel::Reel(std::shared_ptr<AudioMixer> mixer, QObject* parent)
    : QObject(parent), mixer_(std::move(mixer)), book_(std::make_unique<TrackPlayer>(mixer_, QStringLiteral("book")))
{
}

Reel::~Reel()
{
    delete tick_;
}

QList<Reel::Part> Reel::parts(const QList<Book>& before, double main, const QList<Book>& after)
{
    QList<Part> out;
    double start = 0;
    for (const Book& b : before) {
        out.push_back({b.key, start, b.dur, b});
        start += b.dur;
    }
    out.push_back({QStringLiteral("show"), start, main, std::nullopt});
    start += main;
    for (const Book& b : after) {
        out.push_back({b.key, start, b.dur, b});
        start += b.dur;
    }
    return out;
}

std::optional<Reel::Part> Reel::partAt(const QList<Part>& parts, double t)
{
    if (parts.isEmpty()) return std::nullopt;
    // Searched from the back, so of two parts with the same start the later wins and a part of no
    // length is passed over. With a show from 5 s, 4.99995 already belongs to the show. A time
    // before the first part gets the first.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (it->start - kEdge <= t) return *it;
    return parts.front();
}

double Reel::length() const { return parts_.isEmpty() ? 0 : parts_.back().start + parts_.back().dur; }

double Reel::main0() const
{
    for (const Part& p : parts_)
        if (p.key == QLatin1String("show")) return p.start;
    return 0;
}

void Reel::set(const QList<Part>& parts, ShowPlayer* show, Map toSource, Map toProgram)
{
    show_ = show;
    toSource_ = toSource ? std::move(toSource) : Map([](double x) { return x; });
    toProgram_ = toProgram ? std::move(toProgram) : Map([](double x) { return x; });
    // The maps and the show player above are taken even when the parts are equal, since an edit
    // can change the cuts without changing a length.
    if (parts == parts_ && tick_) return;
    parts_ = parts;
    emit changed();
    if (!tick_) {
        tick_ = new QTimer(this);
        tick_->setTimerType(Qt::PreciseTimer);
        tick_->setInterval(int(kTick * 1000));
        connect(tick_, &QTimer::timeout, this, &Reel::follow);
        if (autoTick_ && playing_) tick_->start();
    }
    // While playing, the time is left to the next tick; while stopped, the players are placed
    // again, within the new length.
    if (!playing_) seek(std::min(length(), t_));
}

void Reel::setAutoTick(bool on)
{
    autoTick_ = on;
    if (!tick_) return;
    if (on && playing_) tick_->start();
    else tick_->stop();
}

void Reel::playBook()
{
    if (book_->recording()) book_->setRate(1);
}

void Reel::seek(double x)
{
    const Jump jump(jumping_);
    if (!std::isfinite(x)) x = 0;
    t_ = std::max(0.0, std::min(x, length()));
    // Every jump renews this pair, or a book's time would be counted from the old place.
    startedHost_ = mixer_->now();
    startedT_ = t_;
    emit changed();
    const std::optional<Part> p = partAt(parts_, t_);
    if (!p) return;
    if (p->key == QLatin1String("show")) {
        book_->pause();
        if (show_) {
            show_->seek(toSource_(t_ - p->start));
            if (playing_) show_->shuttle(1);
        }
    } else {
        if (show_) show_->pause();
        cue(*p);
        if (playing_) playBook();
    }
}

void Reel::play()
{
    const Jump jump(jumping_);
    // Playing from the end starts over. This comes before playing_ is set, so the seek only places
    // the players and the lines below start them.
    if (t_ >= length() - 0.05) seek(0);
    playing_ = true;
    // The programme's clock is followed only while it plays.
    if (tick_ && autoTick_) tick_->start();
    startedHost_ = mixer_->now();
    startedT_ = t_;
    emit changed();
    const std::optional<Part> p = partAt(parts_, t_);
    if (p && p->key == QLatin1String("show")) {
        if (show_) show_->shuttle(1);
    } else {
        playBook();
    }
}

void Reel::pause()
{
    const bool was = playing_;
    playing_ = false;
    if (tick_) tick_->stop();
    book_->pause();
    if (show_) show_->pause();
    // The playhead stops where the cameras did: their clock ran on since the last tick, which
    // a busy machine can deliver late.
    if (was && show_ && t_ < length() - kEdge) {
        const std::optional<Part> p = partAt(parts_, t_);
        if (p && p->key == QLatin1String("show"))
            t_ = std::clamp(p->start + toProgram_(show_->time()), p->start, p->start + p->dur - kEdge);
    }
    emit changed();
}

void Reel::skip(bool forward)
{
    if (forward) {
        for (const Part& p : parts_)
            if (p.start > t_ + 0.05) {
                seek(p.start);
                return;
            }
        return;
    }
    std::optional<double> to;
    // The last part that began over 0.5 s ago wins: with parts at 0 and 5, going back from 6 gives
    // 5, from 5.3 gives 0.
    for (const Part& p : parts_)
        if (p.start < t_ - 0.5) to = p.start;
    seek(to.value_or(0));
}

void Reel::cue(const Part& p)
{
    const QString wanted = p.book ? p.book->video : QString();
    if (wanted != loaded_) {
        loaded_ = wanted;
        book_->setRecording(wanted.isEmpty() ? nullptr : Recording::file(wanted));
    }
    book_->setMuted(p.key == QLatin1String("title"));
    if (book_->recording()) {
        const double d = book_->recording()->duration;
        double pos = t_ - p.start;
        // A video shorter than its book repeats: 9 s into a book with a 4 s video shows second 1.
        if (d > 0) pos = std::fmod(pos, d);
        book_->seek(pos);
    }
}

void Reel::follow()
{
    if (!playing_) return;
    const std::optional<Part> p = partAt(parts_, t_);
    if (!p || !show_) return;
    const double end = p->start + p->dur;
    if (p->key == QLatin1String("show")) {
        t_ = p->start + toProgram_(show_->time());
        emit changed();
        // The show also counts as over when its player stopped by itself, as it does when no uncut
        // time is left.
        if (!show_->playing() || t_ >= end - kEdge) {
            if (end < length() - 0.01) {
                // playing_ is still true here, so the seek also starts the next part.
                seek(end);
            } else {
                t_ = length();
                pause();
            }
        }
        return;
    }
    t_ = startedT_ + (mixer_->now() - startedHost_);
    emit changed();
    if (book_->recording()) {
        const double d = book_->recording()->duration;
        if (d > 0 && book_->currentTime() >= d - 0.05) {
            cue(*p);
            playBook();
        }
        book_->present();
    }
    // Within a hair of its end the time already counts as the next part's: that part starts here.
    if (t_ >= end - kEdge) {
        if (end < length() - 0.01) {
            seek(end);
        } else {
            t_ = length();
            pause();
        }
    }
}

} // namespace sk
