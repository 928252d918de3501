#include "project/Edit.h"
#include "util/JsonStore.h"
#include <QHash>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
const QString kPieces = QStringLiteral("pieces");
const QString kShots = QStringLiteral("shots");

// The lists last read on this thread: an edit that leaves "pieces" or "shots" alone (a trim
// leaves the shots, a graphic both) shares the stored list, which is then not read again.
// Rows without an id are given a fresh one at every reading, so such a reading is not kept.
thread_local StoreMemo<QList<Piece>> lastPieces;
struct ShotsRead {
    QStringList people;
    QList<Shot> shots;
};
thread_local StoreMemo<ShotsRead> lastShots;
// The first stored row of each shot id, for each stored "shots" list (none when a row is not a
// dictionary: such a list has no rows to look in).
thread_local StoreMemo<QHash<QString, qsizetype>> lastShotRows;
} // namespace

// ---- Shot look ----

double Shot::gap() const { return numOr(look, QStringLiteral("gap"), 1); }
double Shot::pad() const { return num(look.value(QStringLiteral("pad"))); }
double Shot::radius() const { return numOr(look, QStringLiteral("radius"), 0.8); }
QString Shot::bg() const { return strOr(look, QStringLiteral("bg"), QStringLiteral("#0b0b0d")); }
std::optional<QString> Shot::bgImage() const
{
    const auto s = str(look.value(QStringLiteral("bgImage")));
    if (!s || s->isEmpty()) return std::nullopt;
    return s;
}
QString Shot::tr() const { return strOr(look, QStringLiteral("tr"), QStringLiteral("smooth")); }
double Shot::trDur() const { return numOr(look, QStringLiteral("trDur"), 0.5); }

double Music::gain() const { return std::min(std::pow(10.0, vol / 20.0), 1.0); }

// ---- Row access ----

QList<QJsonObject> Edit::rows(const QString& key) const
{
    return objects(doc.value(key)).value_or(QList<QJsonObject>{});
}

void Edit::setRows(const QString& key, const QList<QJsonObject>& list)
{
    QJsonArray a;
    for (const auto& r : list) a.append(r);
    doc.insert(key, a);
}

// ---- Getters ----

QList<Piece> Edit::pieces() const
{
    const QJsonValue stored = doc.value(kPieces);
    if (const QList<Piece>* kept = lastPieces.find(stored)) return *kept;
    QList<Piece> out;
    bool minted = false;
    for (const auto& r : rows(kPieces)) {
        const std::optional<QString> id = str(r.value(QStringLiteral("id")));
        minted = minted || !id;
        out.push_back(Piece{id.value_or(newRowId(QStringLiteral("pc"))), num(r.value(QStringLiteral("in"))),
                            num(r.value(QStringLiteral("out")))});
    }
    if (!minted) lastPieces.keep(stored, out);
    return out;
}

QList<Shot> Edit::shots() const
{
    const QJsonValue stored = doc.value(kShots);
    if (const ShotsRead* kept = lastShots.find(stored); kept && kept->people == people) return kept->shots;
    QList<Shot> out;
    bool minted = false;
    for (const auto& r : rows(kShots)) {
        Shot s;
        const std::optional<QString> id = str(r.value(QStringLiteral("id")));
        minted = minted || !id;
        s.id = id.value_or(newRowId(QStringLiteral("sh")));
        s.s0 = num(r.value(QStringLiteral("s0")));
        s.s1 = num(r.value(QStringLiteral("s1")));
        s.lay = strOr(r, QStringLiteral("lay"), QStringLiteral("auto"));
        s.slotIds = strings(r.value(QStringLiteral("slots"))).value_or(people);
        s.look = objectOr(r, QStringLiteral("o"));
        out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(), [](const Shot& x, const Shot& y) { return x.s0 < y.s0; });
    if (!minted) lastShots.keep(stored, ShotsRead{people, out});
    return out;
}

QJsonObject Edit::look(const QString& shotId) const
{
    const QJsonValue stored = doc.value(kShots);
    if (!stored.isArray()) return {};
    const QJsonArray list = stored.toArray();
    const QHash<QString, qsizetype>* index = lastShotRows.find(stored);
    if (!index) {
        QHash<QString, qsizetype> first;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonValue r = list.at(i);
            if (!r.isObject()) {
                first.clear();
                break;
            }
            const std::optional<QString> id = str(r.toObject().value(QStringLiteral("id")));
            if (id && !first.contains(*id)) first.insert(*id, i);
        }
        lastShotRows.keep(stored, std::move(first));
        index = lastShotRows.find(stored);
    }
    const auto it = index->constFind(shotId);
    return it == index->constEnd() ? QJsonObject() : objectOr(list.at(*it).toObject(), QStringLiteral("o"));
}

CameraFX::Settings Edit::fx(const QString& pid) const
{
    return CameraFX::Settings(object(objectOr(doc, QStringLiteral("fx")).value(pid)));
}

QList<Music> Edit::music() const
{
    QList<Music> out;
    for (const auto& r : rows(QStringLiteral("music"))) {
        Music m;
        m.id = strOr(r, QStringLiteral("id"), {});
        m.name = strOr(r, QStringLiteral("name"), {});
        m.path = str(r.value(QStringLiteral("path")));
        m.start = numOr(r, QStringLiteral("start"), 0);
        m.dur = numOr(r, QStringLiteral("dur"), 60);
        m.vol = numOr(r, QStringLiteral("vol"), -16);
        m.duck = boolean(r.value(QStringLiteral("duck"))).value_or(true);
        out.push_back(std::move(m));
    }
    return out;
}

void Edit::addMusic(const QJsonObject& row)
{
    QList<QJsonObject> list = rows(QStringLiteral("music"));
    list.push_back(row);
    setRows(QStringLiteral("music"), list);
}

double Edit::duck() const
{
    // Missing: the default depth; present but not a number: no ducking at all.
    const auto v = doc.constFind(QStringLiteral("duck"));
    if (v == doc.constEnd() || v->isUndefined()) return -10.0;
    return v->isDouble() && std::isfinite(v->toDouble()) ? v->toDouble() : 0.0;
}

} // namespace sk
