#include "project/Edit.h"
#include <algorithm>

namespace sk {

namespace {

// A kind holds n tiles when it is a known kind other than "solo" whose range includes n.
bool holds(const QString& kind, qsizetype n)
{
    if (kind == QLatin1String("solo")) return false;
    const auto k = Layouts::kind(kind);
    return k && n >= k->min && n <= k->max;
}

QString tileId(const Overlay& o) { return QStringLiteral("ov:") + o.id(); }

bool spotLast(const Overlay& o) { return str(o.j.value(QStringLiteral("spot"))) == QStringLiteral("last"); }

} // namespace

std::pair<QString, QStringList> Edit::grid(const QString& lay, const QStringList& slotIds, double at) const
{
    QList<Overlay> active;
    for (const Overlay& o : overlays()) {
        if (active.size() == 3) break; // only the first three take tiles
        if (o.inGrid() && o.showsAt(at)) active.push_back(o);
    }
    if (active.isEmpty()) return {lay, slotIds};

    const QStringList cameras = slotIds.mid(0, 4 - active.size());
    const qsizetype total = cameras.size() + active.size();

    QString kind;
    const auto withLay = std::find_if(active.begin(), active.end(), [](const Overlay& o) {
        return o.j.value(QStringLiteral("gridLay")).isString();
    });
    if (withLay != active.end() && holds(withLay->j.value(QStringLiteral("gridLay")).toString(), total))
        kind = withLay->j.value(QStringLiteral("gridLay")).toString();
    else if (lay != QLatin1String("auto") && holds(lay, total))
        kind = lay;
    else
        kind = total == 2 ? QStringLiteral("split") : QStringLiteral("feat");

    QStringList order;
    for (const Overlay& o : active)
        if (!spotLast(o)) order.push_back(tileId(o));
    order += cameras;
    for (const Overlay& o : active)
        if (spotLast(o)) order.push_back(tileId(o));
    return {kind, order};
}

Edit::GraphicRows Edit::graphicRows(int max) const
{
    max = std::max(max, 1);
    QList<Overlay> list = overlays();
    std::stable_sort(list.begin(), list.end(), [](const Overlay& x, const Overlay& y) { return x.s() < y.s(); });

    GraphicRows out;
    QList<double> ends; // programme end of each open row
    for (const Overlay& o : list) {
        const auto span = programRanges(o.s(), o.s() + o.dur());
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
    QList<std::pair<double, double>> out;
    double pieceStart = 0;
    for (const QJsonObject& r : rows(QStringLiteral("pieces"))) {
        const double in = num(r.value(QStringLiteral("in")));
        const double outT = num(r.value(QStringLiteral("out")));
        const double s = std::max(a, in);
        const double e = std::min(b, outT);
        if (e > s) out.push_back({pieceStart + s - in, pieceStart + e - in});
        pieceStart += outT - in;
    }
    return out;
}

} // namespace sk
