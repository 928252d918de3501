#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

namespace sk {

class AudioMixer;
class TrackPlayer;

// Plays a b-roll clip muted, in step with the show: while the show plays the clip runs on its
// own clock and is pulled back only when it drifts more than 0.3 s; while paused or scrubbing it
// follows the target within 0.02 s. One per graphic box on the canvas.
class ClipView {
public:
    // What one update does to the clip's player; a pure decision so the rules can be tested.
    struct Step {
        bool seek = false;   // seek exactly to `to`
        double to = 0;
        bool play = false;   // start it (rate 1)
        bool pause = false;  // stop it
    };
    // `current` is the player's time, `rate` its rate, `at` the clip time wanted.
    static Step step(double current, double rate, double at, bool playing);

    explicit ClipView(std::shared_ptr<AudioMixer> mixer = nullptr);
    ~ClipView();

    // A new path (or none) replaces the player; then the clip is kept in step with `at`.
    void update(const std::optional<QString>& path, double at, bool playing);
    // Pictures come at about this size (empty: natural size).
    void setViewSize(QSize size);
    // The picture to show now (null before the first one, or without a player).
    QImage frame() const;
    const std::optional<QString>& path() const { return path_; }
    TrackPlayer* player() const { return player_.get(); }

private:
    std::shared_ptr<AudioMixer> mixer_;
    std::optional<QString> path_;
    std::shared_ptr<TrackPlayer> player_;
    QSize size_;
};

} // namespace sk
