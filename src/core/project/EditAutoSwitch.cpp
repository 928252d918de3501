/*
 * Replaces the stored shots between a and b with a planned sequence. Stored rows are clipped to
 * what lies outside that range, planned rows are added to them, and the joined list is filtered,
 * sorted by start and written back in one go.
 */
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace sk {

void Edit::autoSwitch(const std::vector<Speakers::PlannedShot>& plan, double a, double b)
{
    // An empty plan returns before any clipping, so it cannot leave a hole between a and b.
    if (plan.empty() || !std::isfinite(a) || !std::isfinite(b)) return;
    const QString kS0 = QStringLiteral("s0"), kS1 = QStringLiteral("s1"), kId = QStringLiteral("id");
    const QList<QJsonObject> stored = rows(QStringLiteral("shots"));

    // The look of the shot at a (else of the first shot) carries over to the new shots.
    std::optional<QJsonObject> look;
    if (!stored.isEmpty()) {
        const QJsonObject* at = &stored.front();
        for (const QJsonObject& r : stored) {
            const double s0 = num(r.value(kS0)), s1 = num(r.value(kS1));
            // Half-open test: at a cut that falls exactly on a, the shot that starts there gives
            // the look, not the one that ends there.
            if (s0 <= a && a < s1) {
                at = &r;
                break;
            }
        }
        look = object(at->value(QStringLiteral("o")));
    }

    QList<QJsonObject> out;
    for (const QJsonObject& r : stored) {
        const double s0 = num(r.value(kS0)), s1 = num(r.value(kS1));
        if (s0 < a) {
            QJsonObject before = r;
            before.insert(kS1, std::min(s1, a));
            out << before;
        }
        // With a = 10 and b = 20, a shot from 5 to 30 leaves 5 to 10 under its old id and 20 to 30
        // under a new one, so the two rests never share an id. A shot wholly after b keeps its
        // times but also gets a new id.
        if (s1 > b) {
            QJsonObject after = r;
            after.insert(kS0, std::max(s0, b));
            after.insert(kId, newRowId(QStringLiteral("sh")));
            out << after;
        }
    }
    for (const Speakers::PlannedShot& p : plan) {
        if (!std::isfinite(p.s0) || !std::isfinite(p.s1)) continue;
        QJsonObject row{{kId, newRowId(QStringLiteral("sh"))}, {kS0, p.s0}, {kS1, p.s1}, {QStringLiteral("lay"), p.lay},
                        {QStringLiteral("slots"), QJsonArray::fromStringList(p.slotIds)}, {QStringLiteral("follow"), false}};
        if (look) row.insert(QStringLiteral("o"), *look);
        out << row;
    }
    // Written as a negation so that a NaN length is dropped along with lengths of 0.04 or less.
    out.removeIf([&](const QJsonObject& r) { return !(num(r.value(kS1)) - num(r.value(kS0)) > 0.04); });
    std::stable_sort(out.begin(), out.end(),
                     [&](const QJsonObject& x, const QJsonObject& y) { return num(x.value(kS0)) < num(y.value(kS0)); });
    setRows(QStringLiteral("shots"), out);
}

} // namespace sk
