#pragma once
// The voice clean-ups of the editor as plain functions: the volume a slider stores, its label,
// and the levelling that sets every speaking person to one loudness. The widgets and the
// command table only call these.
#include "analysis/Speakers.h"
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

namespace sk {
class Editor;
}

namespace sk::Voices {

// The volume range of a person's slider, in dB.
inline constexpr double kMinDb = -24;
inline constexpr double kMaxDb = 12;

// A slider value as stored: to the nearest 0.5 dB (halves away from zero) within the range.
// Never -0, so the label never reads "-0.0 dB".
double storedVolume(double db);
// "+0.0 dB", "-2.5 dB": one decimal, the sign always shown.
QString dbText(double db);

// One person's new volume.
struct Level {
    QString pid;
    double vol = 0;
    bool operator==(const Level&) const = default;
};
// A voice that takes part in levelling: not a screen recording, and its speech level (the
// median of its own turns, Speakers::speechLevels) above -80 dB.
struct Speech {
    QString pid;
    double level = -90;
};
// The voices that take part, in the order given.
QList<Speech> speaking(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens);

// The volumes that bring every voice's speech to the mean loudness: the voices that are not
// screen recordings and whose speech level (measured on their own turns) is above -80 dB, in
// the order given, each set to (mean - level) in 0.5 dB steps within ±12 dB. Empty when fewer
// than two voices take part.
QList<Level> levels(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens);

// "Level voices" as one step over the player's voice analysis; nothing without the analysis
// or with fewer than two usable voices.
void levelVoices(Editor& ed);

} // namespace sk::Voices
