#include "editor/ScriptLogic.h"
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

QList<Place> places(const Edit& edit, const QList<Line>& lines)
{
    // (in, out) of every piece in stored order, as the edit's own time maps read them.
    struct Span { double a, b; };
    std::vector<Span> spans;
    for (const Piece& p : edit.pieces()) spans.push_back({p.a, p.b});
    bool ordered = true;
    for (size_t i = 1; i < spans.size() && ordered; ++i)
        ordered = spans[i].a >= spans[i - 1].b && spans[i].b >= spans[i - 1].b;
    for (const Span& s : spans) ordered = ordered && s.b >= s.a;
    // Kept seconds before each piece.
    std::vector<double> before(spans.size() + 1, 0);
    for (size_t i = 0; i < spans.size(); ++i) before[i + 1] = before[i] + (spans[i].b - spans[i].a);

    QList<Place> out;
    out.reserve(lines.size());
    for (const Line& l : lines) {
        if (!ordered) {
            out.append(Place{isCut(edit, l), edit.toProgram(l.t0)});
            continue;
        }
        const double t = l.t0;
        // The programme time: the first piece that ends after t.
        const auto end = std::upper_bound(spans.begin(), spans.end(), t, [](double v, const Span& s) { return v < s.b; });
        const size_t i = size_t(end - spans.begin());
        const double program = i < spans.size() ? before[i] + std::max(t - spans[i].a, 0.0) : before.back();
        // The first played moment at or after t: the first piece with t before its start or
        // before its end less 10 ms (both bounds grow along ordered pieces).
        const auto play = std::upper_bound(spans.begin(), spans.end(), t, [](double v, const Span& s) {
            return v < std::max(s.a, s.b - 0.01);
        });
        bool cut = true;
        if (play != spans.end()) cut = (t < play->a ? play->a : t) >= l.t1;
        out.append(Place{cut, program});
    }
    return out;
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
