#pragma once
// Automatic camera switching from the editor: the range it covers, the plan it writes, and the
// texts of its options panel, as plain functions; `applyAuto` runs it as one "Auto switch" step.
#include "analysis/Speakers.h"
#include "project/ProjectDocument.h"
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace sk {
class Edit;
class Editor;
}

namespace sk::AutoSwitch {

// The source range a switch replaces: the marked range when the marks enclose one (the out
// mark after the in mark), else the whole show from 0 to its length.
struct Range {
    double a = 0, b = 0;
    bool operator==(const Range&) const = default;
};
Range range(const Edit& edit, std::optional<double> inMark, std::optional<double> outMark, double length);

// The shots planned for [a, b]: who speaks is decided over the whole show by the voices of the
// people who are not screen recordings; with `screenLay` set and a screen recording in the
// project, every shot keeps the first screen recording up in that layout.
std::vector<Speakers::PlannedShot> plan(const std::vector<Speakers::Voice>& voices,
                                        const QList<ProjectDocument::Person>& people, const Speakers::Options& options,
                                        double a, double b, double length);

// Runs automatic switching as one "Auto switch" step and closes the tool dock's popover;
// nothing until the voices are measured.
void applyAuto(Editor& ed);

// ---- The options panel's texts ----
QString explanation(bool canCut);
QString shortestLabel(double minLen);   // "Shortest shot: 4 s"
QString openingLabel(double opening);   // "Open on everyone: 4 s", "Open on everyone: off"
// The layouts of a one-speaker shot, (id, label), in picker order.
QList<std::pair<QString, QString>> singleChoices();
// The screen-share choices, (value, label), in picker order.
const QList<std::pair<QString, QString>>& screenChoices();
// The stepper ranges.
inline constexpr double kMinLenLow = 1, kMinLenHigh = 20;
inline constexpr double kOpeningLow = 0, kOpeningHigh = 30;
// The hold that bridges short silences between one speaker's words, seconds.
inline constexpr double kHold = 1.6;

} // namespace sk::AutoSwitch
