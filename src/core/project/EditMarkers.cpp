/*
 * Keeps chapters as rows of kind "chapter" in the markers list, which can also hold other rows.
 * chapters reads them out sorted by start, and setChapters swaps the whole set while passing the
 * other rows through.
 */
#include "analysis/Smart.h"
#include "project/Edit.h"
#include <QUuid>
#include <algorithm>

namespace sk {

namespace {
const QString kMarkers = QStringLiteral("markers");
const QString kChapter = QStringLiteral("chapter");

bool isChapter(const QJsonObject& row)
{
    // A row with a missing or non-string kind is no chapter, so setChapters keeps it.
    const QJsonValue k = row.value(QStringLiteral("kind"));
    return k.isString() && k.toString() == kChapter;
}
} // namespace

QList<Smart::Chapter> Edit::chapters() const
{
    QList<Smart::Chapter> out;
    for (const QJsonObject& r : rows(kMarkers)) {
        if (!isChapter(r)) continue;
        const QJsonValue s = r.value(QStringLiteral("s"));
        const QJsonValue label = r.value(QStringLiteral("label"));
        // A start that is not a number reads as 0 and a label that is not a string as "Chapter".
        out.push_back({s.isDouble() ? s.toDouble() : 0.0,
                       label.isString() ? label.toString() : QStringLiteral("Chapter")});
    }
    // Stable, so chapters with the same start stay in stored order.
    std::stable_sort(out.begin(), out.end(), [](const Smart::Chapter& a, const Smart::Chapter& b) { return a.s < b.s; });
    return out;
}

void Edit::setChapters(const QList<Smart::Chapter>& chapters)
{
    QList<QJsonObject> kept;
    for (const QJsonObject& r : rows(kMarkers))
        if (!isChapter(r)) kept.push_back(r);
    // An empty list therefore removes all chapters. New rows follow the kept ones in the order
    // given, since chapters sorts on reading.
    for (const Smart::Chapter& c : chapters) {
        // Ids are made anew on every call, even for an unchanged chapter, so an id must not be
        // held across it.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        kept.push_back(QJsonObject{{QStringLiteral("id"), QStringLiteral("mk") + uuid.left(6)},
                                   {QStringLiteral("s"), c.s},
                                   {QStringLiteral("label"), c.title},
                                   {QStringLiteral("kind"), kChapter}});
    }
    setRows(kMarkers, kept);
}

} // namespace sk
