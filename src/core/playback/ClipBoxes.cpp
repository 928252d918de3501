/*
 * Keeps one clip player per graphic id, made on first use by update or frame, and has them share
 * one mixer. frame also tells the player how large its pictures need to be, once its recording is
 * known.
 */
#include "playback/ClipBoxes.h"
#include "playback/AudioMixer.h"
#include "playback/ClipView.h"
#include "playback/Recording.h"
#include "playback/TrackPlayer.h"
#include <algorithm>
#include <cmath>

namespace sk {

ClipBoxes::ClipBoxes(std::shared_ptr<AudioMixer> mixer) : mixer_(std::move(mixer)) {}

ClipBoxes::~ClipBoxes()
{
    clips_.clear();  // the players leave the mixer before it can go
}

QSize ClipBoxes::pictureSize(QSize natural, QSizeF pixels)
{
    if (natural.isEmpty() || pixels.isEmpty()) return {};
    double k = std::max(pixels.width() / natural.width(), pixels.height() / natural.height());
    if (!std::isfinite(k) || k >= 1) return natural;
    // Rounds the scale up to a power of 2^(1/4), so pictures never fall short of the box by more
    // than the even rounding. For 1920x1080 in a 600x300 box, 0.3125 becomes 2^-1.5 = 0.354,
    // giving 678x382.
    k = std::pow(2.0, std::ceil(std::log2(std::max(k, 1.0 / 64)) * 4) / 4);
    if (k >= 1) return natural;
    const int w = std::max(2, int(std::lround(natural.width() * k / 2)) * 2);
    const int h = std::max(2, int(std::lround(natural.height() * k / 2)) * 2);
    return {w, h};
}

ClipView& ClipBoxes::clipFor(const QString& id)
{
    auto& c = clips_[id];
    if (!c) {
        if (!mixer_) mixer_ = std::make_shared<AudioMixer>(AudioMixer::Output::Silent);
        c = std::make_shared<ClipView>(mixer_);
    }
    return *c;
}

void ClipBoxes::update(const QString& id, const std::optional<QString>& path, double at, bool playing)
{
    clipFor(id).update(path, at, playing);
}

QImage ClipBoxes::frame(const QString& id, QSizeF pixels)
{
    ClipView& clip = clipFor(id);
    if (TrackPlayer* tp = clip.player(); tp && tp->recording()) clip.setViewSize(pictureSize(tp->recording()->natural, pixels));
    return clip.frame();
}

void ClipBoxes::retain(const QSet<QString>& ids)
{
    for (auto it = clips_.begin(); it != clips_.end();) {
        if (ids.contains(it.key())) ++it;
        else it = clips_.erase(it);
    }
}

// Looks up without inserting, unlike clipFor, so inspection never creates a player.
ClipView* ClipBoxes::clip(const QString& id) const
{
    const auto it = clips_.constFind(id);
    return it == clips_.constEnd() ? nullptr : it->get();
}

} // namespace sk
