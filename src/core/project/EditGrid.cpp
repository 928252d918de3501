#include "project/Edit.h"
#include "util/JsonStore.h"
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

// The graphics that take a tile, in stored order, kept while the graphics are the same stored
// list (the canvas asks at every tick and every change).
thread_local StoreMemo<QList<Overlay>> lastInGrid;

// The layout and tile order among the graphics that take a tile (`inGrid`, in stored order).
std::pair<QString, QStringList> arrange(const QString& lay, const QStringList& slotIds, double at,
                                        const QList<Overlay>& inGrid)
{
    QList<Overlay> active;
    for (const Overlay& o : inGrid) {
        if (active.size() == 3) break; // only the first three take tiles
        if (o.showsAt(at)) active.push_back(o);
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

} // namespace

std::pair<QString, QStringList> Edit::grid(const QString& lay, const QStringList& slotIds, double at) const
{
    const QJsonValue stored = doc.value(QStringLiteral("overlays"));
    const QList<Overlay>* inGrid = lastInGrid.find(stored);
    if (!inGrid) {
        QList<Overlay> found;
        for (const Overlay& o : overlays())
            if (o.inGrid()) found.push_back(o);
        if (!stored.isArray()) return arrange(lay, slotIds, at, found);
        lastInGrid.keep(stored, std::move(found));
        inGrid = &lastInGrid.value;
    }
    return arrange(lay, slotIds, at, *inGrid);
}


} // namespace sk
