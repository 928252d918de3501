#pragma once
// The script panel's view logic, kept apart from its widgets so that it is tested without a
// display: the transcript turned into lines, whether a line is cut, and the cut's step name.
#include "project/Edit.h"
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sk::Script {

// One spoken line: the person, its start and end in source seconds, and its words as text.
struct Line {
    QString pid;
    double t0 = 0, t1 = 0;
    QString text;
    bool operator==(const Line&) const = default;
};

// The lines of every person of the "words" dictionary, ordered by start. Lines that start at
// the same moment follow the people's order (`order`, then person ids not in it by id), so
// the list and "Cut n lines" are the same on every run.
QList<Line> lines(const QJsonObject& words, const QStringList& order);

// Whether no part of the line before its end is played by the programme.
bool isCut(const Edit& edit, const Line& line);

// Where each line stands in the programme: whether it is cut (as `isCut`) and its start as
// programme time (as `Edit::toProgram`), for all lines at once. The pieces are read once and,
// when they are in order, looked up by halving, so a long transcript over an edit of many
// pieces takes well under a frame.
struct Place {
    bool cut = false;
    double program = 0;
};
QList<Place> places(const Edit& edit, const QList<Line>& lines);

// The step name of cutting n lines: "Cut line" for one, else "Cut n lines".
QString cutName(int n);
// The selection bar's button for n lines: "Cut 1 line", "Cut n lines".
QString cutLabel(int n);

// The lines whose start is selected, in list order (lines of different people that start at
// the same moment are taken together).
QList<Line> selected(const QList<Line>& lines, const QSet<double>& selection);

// The index of the line that holds source time t (t0 ≤ t < t1; the latest such start), or -1.
int current(const QList<Line>& lines, double t);

} // namespace sk::Script
