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

} // namespace sk
