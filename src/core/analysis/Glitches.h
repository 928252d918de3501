#pragma once
#include "analysis/Speakers.h"
#include <QString>
#include <functional>
#include <stop_token>
#include <utility>
#include <vector>

// Pauses in the conversation and picture glitches of a camera recording: the analyses of the
// Smart panel that need no language model.
namespace sk::Smart {

struct Glitch {
    QString pid;              // person id of the recording
    double s0 = 0, s1 = 0;    // show clock, seconds
    QString kind;             // "frozen", "black", "missing" (found here) or "dropout"
    bool operator==(const Glitch&) const = default;

    QString label() const;    // what the panel shows
    QString icon() const;     // symbol name of the panel's icon table
};

// One examined picture: presentation time, mean luma of the sampled points (0…255) and the
// mean absolute change against the previous sample (99 for the first).
struct PictureSample {
    double t = 0;
    double luma = 0;
    double diff = 0;
};

using Pause = std::pair<double, double>;

// Stretches of at least `minGap` seconds where nobody speaks, in time order, on the show clock.
std::vector<Pause> silences(const std::vector<Speakers::Voice>& voices, double length, double minGap);

// Frozen, black and missing picture in the first video stream of a recording, on the show
// clock (`offset` is the recording's start there), sorted by start. Progress goes from 0 to 1;
// `stop` is looked at once per frame and cancels with sk::Error::cancelled(). A recording
// without video gives none. Throws sk::Error when the file cannot be opened, and when a stretch
// of its picture cannot be read or decoded. Picture missing at the start or the end of the
// recording (its picture shorter than the file) counts too.
std::vector<Glitch> pictureGlitches(const QString& path, const QString& pid, double offset,
                                    const std::function<void(double)>& progress = {},
                                    std::stop_token stop = {}, int threads = 0);

// The glitches of a list of picture samples.
std::vector<Glitch> pictureRuns(const std::vector<PictureSample>& samples, const QString& pid, double offset);

} // namespace sk::Smart
