#pragma once
// What the Smart panel's buttons do, apart from the widgets: each change of the edit is one
// named step; the longer analyses run through the window's job runner.
#include "analysis/Smart.h"
#include "smart/SmartLogic.h"
#include <QHash>
#include <QList>
#include <QString>

namespace sk {

class Editor;

namespace smart {

// The transcript's lines, all people together by start (the project's "words").
QList<Smart::Line> lines(Editor* ed);
// Person id → name.
QHash<QString, QString> nameOf(Editor* ed);
// The transcript in blocks of about a tenth of the programme (20…300 s).
QList<Smart::Block> blocks(Editor* ed);

// "Clean up: " + the preset's name.
void applyPreset(Editor* ed, const Preset& preset);
// "Level voices": each counted voice's volume so speech sits at one loudness. Nothing before
// the voices are measured or with fewer than two of them.
void matchLevels(Editor* ed);
// The pause plan of the window's voices, edit and settings.
std::vector<Smart::Pause> pausePlan(Editor* ed);
// "Tighten pauses": cuts the plan in one step.
void tightenPauses(Editor* ed, const std::vector<Smart::Pause>& plan);

// The glitch check: every recording's picture, then the sound (measured first when it has not
// been); the list lands in `smart.glitches` only when the check completes.
void findGlitches(Editor* ed);
// "Show the others" and "Cut glitch".
void showOthers(Editor* ed, const Smart::Glitch& g);
void cutGlitch(Editor* ed, const Smart::Glitch& g);

// The language-model jobs; their suggestions land in `smart`.
void findChapters(Editor* ed);
void suggestTitle(Editor* ed);
void findHighlights(Editor* ed);
// "Add chapters" (the suggestions replace every chapter marker) and "Remove chapters".
void addChapters(Editor* ed);
void removeChapters(Editor* ed);
// "Episode title": the suggestion becomes the title card's text.
void useTitle(Editor* ed);
// Marks the highlight with In/Out and moves the playhead to its start (view state, no step).
void markHighlight(Editor* ed, const Smart::Highlight& h);
// The texts the copy buttons put on the clipboard.
QString chaptersCopy(Editor* ed);
QString titleCopy(Editor* ed);

} // namespace smart
} // namespace sk
