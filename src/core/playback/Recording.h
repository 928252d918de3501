#pragma once
#include "analysis/Speakers.h"
#include "analysis/Sync.h"
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace sk {

// One camera's recording as the players play it: its part files laid on the recording's own
// timeline (local time, 0 at the earliest part's start), each stretched by its clock's drift so
// it lasts as long as it lasted on the recorder's wall clock. Stretches no part covers play as
// nothing (no picture, silence). Immutable once built; shared between the GUI thread and the
// decoding and mixing threads.
struct Recording {
    struct Part {
        QString path;         // the part file
        double place = 0;     // local time of the part's media time 0, seconds
        double duration = 0;  // media seconds of the part
        double rate = 1;      // local seconds per media second (the drift rate)
        // The file whose first sound stream plays with the part: none for the part's own, an
        // empty name for silence. Set when a camera-effect render (a silent file) plays in place
        // of the part's picture with the recording's sound.
        std::optional<QString> sound;
        double end() const { return place + duration * rate; }
        QString soundPath() const { return sound ? *sound : path; }
    };

    std::vector<Part> parts;  // in list order; places only grow
    double duration = 0;      // local seconds: the end of the last part
    // True when the recording is one file played as it stands (no joining, no stretching).
    bool plain = false;
    // Natural (upright) picture size of the first part with a picture; empty without one.
    QSize natural;

    // The part playing at local time t (place <= t < end), or null in a gap or past the end.
    const Part* partAt(double t) const;
    // The first part starting after local time t, or null.
    const Part* partAfter(double t) const;
    // A single file played as it stands; its duration is probed (0 when it cannot be read).
    static std::shared_ptr<const Recording> file(const QString& path);
};

using RecordingPtr = std::shared_ptr<const Recording>;

// `base` with the picture of its part from `file` taken from `video` (a render of that file,
// made from the file's own frame times) and that part's sound from `sound` (empty: silent).
// Without `base`, or when no part plays `file`, the render alone: `video` from local time 0 for
// `duration` seconds with `sound`.
RecordingPtr withPicture(const RecordingPtr& base, const QString& file, const QString& video, const QString& sound,
                         double duration);

// What the join learns about one part file before placing it.
struct PartMeasure {
    QString path;
    std::optional<Sync::Start> start;  // its sync start; only `at` places it
    double duration = 0;               // media seconds, 0 when it could not be read
    double rate = 1;                   // drift rate, 1 without a start
    QSize natural;                     // upright picture size, empty without a picture
    bool damaged = false;              // reads short of its stated length; `duration` is what reads
};

// The joined recording of one camera, its sync start (wall-clock ms of local time 0) and its
// length on the show clock.
struct Joined {
    RecordingPtr recording;
    std::optional<double> start;
    double duration = 0;
    QStringList damaged; // part files that read short of their stated length (or not at all)
};

// Places measured parts: each at its recorded start relative to the earliest start, but never
// before the end of the part placed before it (a part without a start follows it directly), and
// stretched by its rate. One part at rate exactly 1 plays as it stands.
Joined joinParts(const std::vector<PartMeasure>& parts);

// Measures part files one after another (duration, sync start, drift) for joinParts.
std::vector<PartMeasure> measureParts(const QStringList& paths);

// The loudness envelope of a whole recording on its own timeline: each part measured from its
// file and laid at its place, stretched by its rate; gaps read as the floor (-90 dB). Absent
// when no part has sound. Throws sk::Error when a part cannot be read.
std::optional<Speakers::Loudness> analyzeRecording(const Recording& rec);

} // namespace sk
