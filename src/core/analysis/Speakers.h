#pragma once
#include <QString>
#include <optional>
#include <vector>

// Loudness of each person's recording over time, and who speaks when. `analyze` measures a
// recording; everything else is a plain computation over the measurements.
namespace sk::Speakers {

constexpr int kFramesPerSecond = 20;        // one envelope value per 50 ms
constexpr int kAnalysisRate = 16000;        // so 800 samples per frame

struct Loudness {
    std::vector<float> env;   // dB per 50 ms from media time 0, never below -90
    float thr = -62;          // speech threshold: a frame above it counts as speech
    float med = -90;          // median of the frames above the noise floor
};

struct Voice {
    QString id;               // person id
    double offset = 0;        // show time of the recording's media time 0
    Loudness loud;
};

struct Segment {
    QString who;              // a person id, "*" (cross-talk) or "_" (silence)
    double s0 = 0;
    double s1 = 0;
    bool operator==(const Segment&) const = default;
};

// One entry per 50 ms of the show: a person id, "*" or nobody.
using Frames = std::vector<std::optional<QString>>;

// Measures a recording's first sound stream. Absent when it has no sound. Throws sk::Error
// when the file cannot be opened, and when a stretch of it cannot be read or decoded: an
// envelope that silently stopped early would pass for silence.
std::optional<Loudness> analyze(const QString& path);

// Threshold and median of an envelope; the envelope is kept as given.
Loudness loudness(std::vector<float> env);

// Who speaks in each 50 ms frame of a show `length` seconds long.
Frames frames(const std::vector<Voice>& voices, double length);

// Gap-free segments over the frames: voted per half second, short silences held, short shots
// joined to a neighbour.
std::vector<Segment> segments(const Frames& frames, double minLen, double hold);

// Neighbours with the same `who` joined.
std::vector<Segment> merge(const std::vector<Segment>& segs);

} // namespace sk::Speakers
