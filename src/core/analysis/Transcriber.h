#pragma once
#include "analysis/Recognizer.h"

#include <QJsonArray>
#include <QLocale>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace sk {

// Turns one person's recording into timed word rows ({"w", "t0", "t1"}, seconds on the show
// clock rounded to milliseconds), everything on this computer.
namespace Transcriber {

using Progress = std::function<void(double)>;   // 0…1, may be called from any thread

// 16 kHz mono sound, pulled in blocks.
class Audio {
public:
    virtual ~Audio() = default;
    // Seconds of sound, 0 when unknown (then progress only reports the end).
    virtual double duration() const = 0;
    // Fills up to `max` samples; returns how many, 0 at the end. Throws sk::Error.
    virtual qsizetype read(float* out, qsizetype max) = 0;
};

// The language the recogniser uses for `wanted`: only US English is installed.
QLocale supportedLocale(const QLocale& wanted);

// None when transcription can run here, else the text for the project details sheet
// ("Transcription needs …").
std::optional<QString> unavailableReason();

// Adds the rows of one final result: each run with a time range is split into words at white
// space, and its range shared evenly among them; `offset` moves media time onto the show clock.
// After each run that gave words, reports how far through `duration` the run ends.
void collect(const RecognizedResult& result, double offset, double duration,
             const Progress& progress, QJsonArray& rows);

// Runs `audio` through `recognizer` and returns the rows in the order the recogniser delivered
// them. `cancel`, when given, is checked between blocks of audio and handed to the recogniser,
// which stops within a fraction of a second of its own work; a cancelled run throws
// sk::Error (Cancelled) and returns nothing. Errors of the audio or the recogniser pass through.
QJsonArray words(Audio& audio, double offset, Recognizer& recognizer, const Progress& progress,
                 const std::atomic<bool>* cancel = nullptr);

// Transcribes the sound of a recording file: its first audio stream, read through the media
// layer as 16 kHz mono from media time 0, with the installed recogniser. `offset` is the show
// time of the recording's media time 0. A file without sound fails with Unsupported; a file
// that can't be opened or decoded fails with the media layer's error; a missing speech model
// fails with Unsupported and `unavailableReason()`'s text. Nothing is written to disk.
QJsonArray words(const QString& recording, double offset, const QLocale& locale,
                 const Progress& progress, const std::atomic<bool>* cancel = nullptr);

} // namespace Transcriber

} // namespace sk
