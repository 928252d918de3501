#include "project/Edit.h"
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
const QString kPieces = QStringLiteral("pieces");
const QString kIn = QStringLiteral("in");
const QString kOut = QStringLiteral("out");

constexpr double kShortestCut = 0.02; // programme seconds a cut must span to act
constexpr double kShortestRest = 0.02; // a rest of a cut piece survives only when longer
constexpr double kShortestTrim = 0.1;  // the shortest piece a trim leaves

// Removes [A, B] from one piece row: the left rest keeps the id, the right rest gets a new one.
void cutRow(const QJsonObject& row, double A, double B, QList<QJsonObject>& out)
{
    const double in = num(row.value(kIn));
    const double outT = num(row.value(kOut));
    if (B <= in || outT <= A) {
        out.push_back(row);
        return;
    }
    if (A > in + kShortestRest) {
        QJsonObject left = row;
        left.insert(kOut, A);
        out.push_back(left);
    }
    if (B < outT - kShortestRest) {
        QJsonObject right = row;
        right.insert(kIn, B);
        right.insert(QStringLiteral("id"), newRowId(QStringLiteral("pc")));
        out.push_back(right);
    }
}
} // namespace

void Edit::cutSource(const QList<SourceRange>& ranges)
{
    QList<QJsonObject> list = rows(kPieces);
    for (const auto& [A, B] : ranges) {
        if (std::isnan(A) || std::isnan(B)) continue; // meets nothing
        QList<QJsonObject> next;
        next.reserve(list.size() + 1);
        for (const auto& row : list) cutRow(row, A, B, next);
        list = std::move(next);
    }
    // A cut that would leave no programme at all changes nothing.
    if (list.isEmpty()) return;
    setRows(kPieces, list);
}

void Edit::cut(double a, double b)
{
    if (!(b - a >= kShortestCut)) return; // also refuses NaN
    QList<SourceRange> ranges;
    double p = 0;
    for (const auto& piece : pieces()) {
        const double span = piece.b - piece.a;
        const double lo = std::max(p, a);
        const double hi = std::min(p + span, b);
        if (hi > lo) ranges.push_back({lo + piece.a - p, hi + piece.a - p});
        p += span;
    }
    cutSource(ranges);
}

void Edit::trim(int index, bool start, double to, double limit)
{
    QList<QJsonObject> list = rows(kPieces);
    if (index < 0 || index >= list.size() || !std::isfinite(to)) return;
    QJsonObject row = list[index];
    const double in = num(row.value(kIn));
    const double out = num(row.value(kOut));
    if (start) {
        const double lower = index == 0 ? 0.0 : num(list[index - 1].value(kOut));
        row.insert(kIn, std::min(std::max(to, lower), out - kShortestTrim));
    } else {
        const double upper = index == list.size() - 1 ? limit : num(list[index + 1].value(kIn));
        row.insert(kOut, std::max(std::min(to, upper), in + kShortestTrim));
    }
    list[index] = row;
    setRows(kPieces, list);
}

} // namespace sk
