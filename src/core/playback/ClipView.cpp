#include "playback/ClipView.h"
#include "playback/AudioMixer.h"
#include "playback/Recording.h"
#include "playback/TrackPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sk {

namespace {
constexpr double kPausedTolerance = 0.02;  // seconds a paused clip may be off its target
constexpr double kPlayingTolerance = 0.3;  // seconds a playing clip may drift before a seek

// A source id in the mixer that no person id can take.
QString clipSourceId()
{
    static std::atomic<int> next{0};
    return QStringLiteral("clip:%1").arg(next++);
}
} // namespace

ClipView::Step ClipView::step(double current, double rate, double at, bool playing)
{
    Step s;
    const double target = std::isfinite(at) ? std::max(at, 0.0) : 0.0;
    const double d = std::isfinite(current) ? std::abs(current - target) : INFINITY;
    s.to = target;
    if (!playing) {
        s.seek = d > kPausedTolerance;
        s.pause = rate != 0;
    } else {
        s.seek = d > kPlayingTolerance;
        s.play = rate == 0;
    }
    return s;
}

ClipView::ClipView(std::shared_ptr<AudioMixer> mixer) : mixer_(std::move(mixer)) {}

ClipView::~ClipView()
{
    player_.reset();  // the player leaves the mixer before the mixer can go
}

void ClipView::update(const std::optional<QString>& path, double at, bool playing)
{
    if (path != path_) {
        path_ = path;
        player_.reset();
        if (path) {
            // Without a mixer of its own the clip runs on a silent steady clock; it never makes
            // a sound anyway.
            if (!mixer_) mixer_ = std::make_shared<AudioMixer>(AudioMixer::Output::Silent);
            auto p = std::make_shared<TrackPlayer>(mixer_, clipSourceId());
            p->setMuted(true);
            p->setVolume(0);
            p->setViewSize(size_);
            // A file that is missing or unreadable gives a recording of no length: the player
            // exists and shows nothing.
            p->setRecording(Recording::file(*path));
            player_ = std::move(p);
        }
    }
    if (!player_) return;

    // The player holds a time past the clip's end at its last picture; asking for such a time
    // again must not seek on every update (a graphic may outlast its clip, or the file may be
    // missing and have no length at all).
    if (const RecordingPtr rec = player_->recording(); rec && std::isfinite(at)) at = std::min(at, rec->duration);
    const Step s = step(player_->currentTime(), player_->rate(), at, playing);
    if (s.seek) player_->seek(s.to, 0, 0);
    if (s.pause) player_->pause();
    if (s.play) player_->setRate(1);
    player_->present();
}

void ClipView::setViewSize(QSize size)
{
    size_ = size;
    if (player_) player_->setViewSize(size);
}

QImage ClipView::frame() const
{
    if (!player_) return {};
    player_->present();  // the picture that is due now, if one is waiting
    return player_->frame();
}

} // namespace sk
