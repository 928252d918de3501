#include "project/Edit.h"
#include <algorithm>

namespace sk {

namespace {
// The kept pieces' in and out points, read without minting ids for rows that lack one.
QList<Piece> keptSpans(const QList<QJsonObject>& rows)
{
    QList<Piece> out;
    for (const QJsonObject& r : rows)
        out.push_back(Piece{QString(), num(r.value(QStringLiteral("in"))), num(r.value(QStringLiteral("out")))});
    return out;
}
} // namespace

Edit::GraphicRows Edit::graphicRows(int max) const
{
    max = std::max(max, 1);
    QList<Overlay> list = overlays();
    std::stable_sort(list.begin(), list.end(), [](const Overlay& x, const Overlay& y) { return x.s() < y.s(); });

    GraphicRows out;
    QList<double> ends; // programme end of each open row
    const QList<Piece> kept = keptSpans(rows(QStringLiteral("pieces")));
    for (const Overlay& o : list) {
        const auto span = programRanges(kept, o.s(), o.s() + o.dur());
        if (span.isEmpty()) continue; // wholly inside cut material
        const double start = span.front().first;
        const double end = span.back().second;

        qsizetype row = -1;
        for (qsizetype i = 0; i < ends.size(); ++i) {
            if (ends[i] <= start + 0.01) {
                row = i;
                break;
            }
        }
        if (row < 0 && ends.size() < max) {
            ends.push_back(end);
            row = ends.size() - 1;
        } else {
            if (row < 0) row = max - 1; // every row is busy: the last one overlaps
            ends[row] = std::max(ends[row], end);
        }
        out.row.insert(o.id(), int(row));
    }
    out.count = std::max<int>(int(ends.size()), 1);
    return out;
}

QList<std::pair<double, double>> Edit::programRanges(double a, double b) const
{
    return programRanges(keptSpans(rows(QStringLiteral("pieces"))), a, b);
}

QList<std::pair<double, double>> Edit::programRanges(const QList<Piece>& pieces, double a, double b)
{
    QList<std::pair<double, double>> out;
    double pieceStart = 0;
    for (const Piece& p : pieces) {
        const double in = p.a;
        const double outT = p.b;
        const double s = std::max(a, in);
        const double e = std::min(b, outT);
        if (e > s) out.push_back({pieceStart + s - in, pieceStart + e - in});
        pieceStart += outT - in;
    }
    return out;
}

} // namespace sk
