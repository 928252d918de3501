#pragma once
#include <QString>
#include <QStringList>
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
    // Per frame of env, whether its sound is voiced (periodic at a voice's pitch: vowels, not a
    // hiss, a rumble or a breath). Empty when not measured: every frame then counts as voiced.
    std::vector<bool> voiced;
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

// The index of the voice's envelope frame that covers the show frame starting at `t`: the one
// under the frame's middle. May lie outside the envelope.
double envelopeFrame(const Voice& v, double t);

// Who speaks in each 50 ms frame of a show `length` seconds long.
Frames frames(const std::vector<Voice>& voices, double length);

// Whether a frame of 800 samples (16 kHz) is voiced: after a first difference (which flattens a
// room's rumble and hiss) and at 4 kHz, some lag from 2.5 to 25 ms (a pitch of 40 to 400 Hz)
// repeats the sound with a normalised correlation of at least 0.5.
bool voicedFrame(const float* samples);

// Each voice's speech level, in the order given: the median of its speech frames on its own
// turns (the half seconds who-speaks gives to it, without the frames of another voice or of
// cross-talk). A speech frame is voiced and stands 8 dB or more above the person's own floor
// (the quietest twentieth of their turns: a room's tone, a hall's hiss). The other people heard
// on its microphone, the pauses and a hall's reverberation tails do not count. Where no frame
// qualifies, every frame of the turns above the floor counts. -90 for a voice without a turn.
std::vector<float> speechLevels(const std::vector<Voice>& voices);

// Who really talks in the show frame starting at `t`: the one speaker of the frame, or in
// cross-talk every voice within 4 dB (over its own threshold) of the loudest. A microphone that
// only hears somebody else (their sound far below the speaker's own) names nobody. Empty where
// nobody speaks.
QStringList talkersAt(const std::vector<Voice>& voices, double t);

// Gap-free segments over the frames: voted per half second, short silences held, short shots
// joined to a neighbour.
std::vector<Segment> segments(const Frames& frames, double minLen, double hold);

// Neighbours with the same `who` joined.
std::vector<Segment> merge(const std::vector<Segment>& segs);

// The automatic-switch options of the editor.
struct Options {
    QString single = QStringLiteral("feat");  // layout of a one-speaker shot; "solo" shows them alone
    bool keepOnCrosstalk = false;              // stay on the last speaker over cross-talk and silence
    double minLen = 4;                         // shortest shot, seconds
    double opening = 4;                        // wide opening shot when the plan starts at 0; ≤ 0: none
    QString screenLay;                         // layout keeping a screen share up; empty: none
};

// One planned shot: a source-time range, a layout kind and the people in its tiles.
struct PlannedShot {
    double s0 = 0;
    double s1 = 0;
    QString lay;
    QStringList slotIds;        // person ids in tile order ("slots" is a Qt keyword)
    bool operator==(const PlannedShot&) const = default;
};

// The camera plan for the source range [a, b]: each segment becomes a shot of its speaker,
// or a wide shot over cross-talk and silence, after an optional wide opening.
std::vector<PlannedShot> plan(const std::vector<Segment>& segs, const QStringList& people, double a, double b,
                              const Options& options);

// The plan with a screen recording kept in the first tile of every shot, in layout `lay`.
std::vector<PlannedShot> withScreen(const std::vector<PlannedShot>& plan, const QString& screen, const QString& lay);

} // namespace sk::Speakers
