#pragma once
// The Smart panel's view logic, kept apart from its widgets so that it is tested without a
// display: the clean-up presets, level matching, the pause plan, filler and glitch filters,
// the dropout scan, transcript blocks and the texts the panel copies.
#include "analysis/Glitches.h"
#include "analysis/Smart.h"
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace sk::smart {

// ---- Voice clean-up ----
struct Preset {
    QString name;
    QJsonObject keys;   // "hp", "comp", "nr", "dr"
};
// "Off", "Light", "Standard", "Strong", in this order.
const QList<Preset>& cleanPresets();
// What a preset writes into one person's row: its keys, and "xt" on when the preset is not
// "Off" and the project has more than one person (screen recordings counted).
QJsonObject presetPatch(const Preset& preset, int peopleCount);
// Writes the preset for every person that is not a screen recording; other keys stay.
void applyPreset(Edit& edit, const Preset& preset);
// A clean-up slider's value: "off" at exactly 0, else the whole percent ("35 %").
QString percentText(double value);
// Rounds to the nearest multiple of `step`, halves away from zero.
double roundStep(double value, double step);

// ---- Match levels ----
struct Level {
    QString pid;
    double med = -90;   // the voice's speech level, dB, measured on its own turns
};
// The measured voices that count: not a screen recording, speech level above −80 dB.
QList<Level> levelList(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens);
// The volume of each listed voice: (mean − median) to the nearest 0.5 dB, within ±12 dB.
// Empty with fewer than two voices.
QMap<QString, double> levelVolumes(const QList<Level>& list);
// How much of the level bar a voice fills (0…1) at a volume: (median + volume + 50) / 40.
double levelFill(double med, double vol);

// ---- Tighten pauses ----
// The spans "Tighten" cuts: every silence of at least `minGap` on the show clock, shrunk by
// keep / 2 at both ends, kept when longer than 0.1 s and its start plays before its end.
// Empty without measured voices.
std::vector<Smart::Pause> pausePlan(const std::vector<Speakers::Voice>* voices, double length, double minGap,
                                    double keep, const Edit& edit);

// ---- Glitch check ----
// Stretches of at least 0.4 s where a voice's level is at the floor (≤ −89.5 dB), away from
// the recording's first and last second; screen recordings are left out.
std::vector<Smart::Glitch> dropouts(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens);
// Sorts by start, keeping the order of equal starts.
void sortGlitches(std::vector<Smart::Glitch>& glitches);
// The glitches that touch the kept programme (their first playable moment is before their end).
std::vector<Smart::Glitch> shownGlitches(const std::vector<Smart::Glitch>& glitches, const Edit& edit);
// Where "Jump there" goes: the glitch's first kept moment (its start when nothing plays).
double glitchJump(const Smart::Glitch& glitch, const Edit& edit);
// What the glitch card says under its list when nothing is shown: "All clear in the cut." only
// when the sound was checked too.
QString clearText(bool soundChecked);

// ---- Transcript blocks and texts ----
// The target block length for a programme of `length` seconds: a tenth of it, within 20…300 s.
double blockTarget(double length);
// Every "words" list's length summed; anything else counts 0.
int wordCount(const QJsonValue& words);
// What "Copy" puts on the clipboard: title, a blank line, description, a blank line, chapters.
QString copyText(const QString& title, const QString& description, const QString& chapters);

// ---- Before-and-after audition ----
QString auditionKey(const QString& pid, bool cleaned);
struct Clip {
    double start = 0;    // the recording's own seconds
    double length = 0;   // at most 8 s; nothing plays at 0.5 s or less
    bool plays() const { return length > 0.5; }
};
Clip auditionClip(double showTime, double offset, double duration);
// The gate mask lined up with the clip: its first int(start × 20) frames dropped.
std::vector<bool> clipGate(const std::vector<bool>& mask, double start);

} // namespace sk::smart
