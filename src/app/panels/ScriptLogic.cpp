#include "panels/ScriptLogic.h"
#include "render/TranscriptLines.h"
#include <algorithm>

namespace sk::Script {

QList<Line> lines(const QJsonObject& words, const QStringList& order)
{
    // Visit the people in their order, then any other id of the transcript by id: a stable sort
    // by start then keeps that order between equal starts.
    QStringList ids;
    for (const QString& id : order)
        if (words.contains(id) && !ids.contains(id)) ids << id;
    QStringList rest = words.keys();
    std::sort(rest.begin(), rest.end());
    for (const QString& id : rest)
        if (!ids.contains(id)) ids << id;
    QList<Line> out;
    for (const QString& id : ids) {
        QJsonObject one;
        one.insert(id, words.value(id));
        for (const Titles::TextLine& l : Titles::lines(one)) out.append(Line{id, l.t0, l.t1, l.text});
    }
    std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.t0 < b.t0; });
    return out;
}

bool isCut(const Edit& edit, const Line& line)
{
    const std::optional<double> p = edit.playable(line.t0);
    return !p || *p >= line.t1;
}

QString cutName(int n)
{
    return n == 1 ? QStringLiteral("Cut line") : QStringLiteral("Cut %1 lines").arg(n);
}

QString cutLabel(int n)
{
    return n == 1 ? QStringLiteral("Cut 1 line") : QStringLiteral("Cut %1 lines").arg(n);
}

QList<Line> selected(const QList<Line>& lines, const QSet<double>& selection)
{
    QList<Line> out;
    for (const Line& l : lines)
        if (selection.contains(l.t0)) out.append(l);
    return out;
}

int current(const QList<Line>& lines, double t)
{
    // The lines are ordered by start: find the last start at or before t, then look back over
    // the lines that may still run (a line lasts well under a minute).
    auto after = std::upper_bound(lines.begin(), lines.end(), t, [](double v, const Line& l) { return v < l.t0; });
    for (auto it = after; it != lines.begin();) {
        --it;
        if (t < it->t1) return int(it - lines.begin());
        if (it->t0 < t - 120) break;
    }
    return -1;
}

} // namespace sk::Script
