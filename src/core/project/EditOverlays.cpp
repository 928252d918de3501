/*
 * Reads and edits the graphics stored in the overlays list. overlays wraps the rows and reuses its
 * last result for the same stored list, while each edit reads the rows, changes the copy and
 * writes the whole list back. nameTitle only builds a row and stores nothing; addOverlay can then
 * append it.
 */
#include "project/Edit.h"
#include "util/JsonStore.h"

namespace sk {

namespace {
const QString kOverlays = QStringLiteral("overlays");
const QString kId = QStringLiteral("id");

bool hasId(const QJsonObject& row, const QString& id)
{
    // Only string ids are compared, so a row with a numeric id is never matched.
    const QJsonValue v = row.value(kId);
    return v.isString() && v.toString() == id;
}
} // namespace

// The graphics last read on this thread, kept while the stored list is the same.
static thread_local StoreMemo<QList<Overlay>> lastOverlays;

QList<Overlay> Edit::overlays() const
{
    const QJsonValue stored = doc.value(kOverlays);
    // The stored value itself is the key of the memo, which is why no edit method here has to
    // clear it.
    if (const QList<Overlay>* kept = lastOverlays.find(stored)) return *kept;
    QList<Overlay> out;
    for (const QJsonObject& r : rows(kOverlays)) out.push_back(Overlay(r));
    lastOverlays.keep(stored, out);
    return out;
}

void Edit::addOverlay(const QJsonObject& row)
{
    QList<QJsonObject> list = rows(kOverlays);
    list.push_back(row);
    setRows(kOverlays, list);
}

void Edit::removeOverlay(const QString& id)
{
    QList<QJsonObject> list = rows(kOverlays);
    // Removes all rows with this id, not just the first; updateOverlay and clearOverlay also act
    // on each match. With an unknown id the same rows are written back.
    list.removeIf([&](const QJsonObject& r) { return hasId(r, id); });
    setRows(kOverlays, list);
}

void Edit::updateOverlay(const QString& id, const QJsonObject& patch)
{
    QList<QJsonObject> list = rows(kOverlays);
    for (QJsonObject& r : list)
        if (hasId(r, id)) merge(r, patch);
    setRows(kOverlays, list);
}

void Edit::clearOverlay(const QString& id, const QString& key)
{
    QList<QJsonObject> list = rows(kOverlays);
    for (QJsonObject& r : list)
        if (hasId(r, id)) r.remove(key);
    setRows(kOverlays, list);
}

QJsonObject Edit::nameTitle(const QString& pid, const QString& name, bool host, double at, const QJsonObject& style)
{
    // A start that is not finite becomes 0, because JSON has no way to hold NaN or infinity.
    QJsonObject row{{"id", newRowId(QStringLiteral("ov"))},
                    {"type", "lt"},
                    {"s", std::isfinite(at) ? at : 0.0},
                    {"dur", 5},
                    {"pid", pid},
                    {"name", name},
                    {"role", host ? "Host" : "Guest"},
                    {"attach", true},
                    {"pos", "BL"},
                    {"x", 0},
                    {"y", 0}};
    // The style only adds keys the row lacks. A style copied from another title therefore cannot
    // replace the new id, person, start or position.
    for (auto it = style.begin(); it != style.end(); ++it)
        if (!row.contains(it.key())) row.insert(it.key(), it.value());
    return row;
}

} // namespace sk
