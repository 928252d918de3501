#pragma once
// Helpers for driving the show player on the manual clock.
#include "fixtures.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <functional>

namespace sk::test {

// Processes events until `done` holds or `ms` pass; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Loads and waits for the tracks.
inline bool loadAndWait(ShowPlayer& p, const ProjectDocument& doc, const QString& folder)
{
    bool done = false;
    auto c = QObject::connect(&p, &ShowPlayer::loaded, [&] { done = true; });
    p.load(doc, folder);
    const bool ok = waitFor([&] { return done; }, 60000);
    QObject::disconnect(c);
    return ok;
}

// One clock tick: 33 ms of played sound, then the player's tick.
inline void tick(AudioMixer& mixer, ShowPlayer& p)
{
    mixer.pump(int(std::lround(ShowPlayer::kTick * AudioMixer::kRate)));
    p.followClock();
}

inline void advance(AudioMixer& mixer, ShowPlayer& p, double seconds)
{
    const int n = int(std::lround(seconds / ShowPlayer::kTick));
    for (int i = 0; i < n; ++i) tick(mixer, p);
}

// Waits until the track shows the frame of its current local time (within `slack` seconds of
// the frame that starts at or before it).
inline bool shows(TrackPlayer& tp, double local, double frame, double slack = 1e-3)
{
    return waitFor([&] {
        tp.present();
        const double ft = tp.frameTime();
        return std::isfinite(ft) && ft <= local + slack && ft > local - frame - slack;
    }, test::patient(10000));
}

} // namespace sk::test
