/*
 * Changes the shot list in place. Most edits read the stored rows as JSON, merge a patch into the
 * rows they concern and store the whole list again, so keys unknown to this code stay on a row.
 * Lookups by time or id go through the parsed, time-sorted shots() instead. Edits that begin at a
 * moment go through split(), which gives the later half a new id, while edits to a whole shot go
 * through update(). The speech and shot cuts change the kept source through cutSource().
 */
#include "project/Edit.h"
#include "project/ShotPlaces.h"
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
const QString kShots = QStringLiteral("shots");
const QString kId = QStringLiteral("id");
const QString kS0 = QStringLiteral("s0");
const QString kS1 = QStringLiteral("s1");
const QString kLay = QStringLiteral("lay");
const QString kSlots = QStringLiteral("slots");
const QString kFollow = QStringLiteral("follow");
const QString kLook = QStringLiteral("o");

constexpr double kSplitMargin = 0.05;  // no slivers: a split this close to an edge patches or does nothing
constexpr double kHideTolerance = 0.05;

// A row without a readable id matches nothing: the id that shots() makes up for it is never
// stored, so it can't be found here.
bool hasId(const QJsonObject& row, const QString& id) { return str(row.value(kId)) == id; }

QJsonArray array(const QStringList& ids) { return QJsonArray::fromStringList(ids); }

// People shown beside a screen recording in a screen layout.
int besideScreen(const QString& kind)
{
    if (kind == QLatin1String("solo")) return 0;
    if (kind == QLatin1String("pip") || kind == QLatin1String("split")) return 1;
    // With the screen itself this makes four, the most that a kind in Layouts takes.
    return 3;
}
} // namespace

std::optional<Shot> Edit::shot(double at) const
{
    const auto list = shots();
    if (list.isEmpty()) return std::nullopt;
    // The first shot that ends after `at` is the first that can cover it; when it starts after
    // `at`, none does.
    const std::vector<double>& reach = shotReach(list);
    // The end is exclusive: at the very moment a shot ends, the search moves on to the next one.
    const auto i = qsizetype(std::upper_bound(reach.begin(), reach.end(), at) - reach.begin());
    if (i < list.size() && list[i].s0 <= at && at < list[i].s1) return list[i];
    // A time in a gap, before the first shot or past the end gets the last shot, so the result is
    // empty only when there are no shots. Edits that look up their shot here then change that last
    // one.
    return list.back();
}

// Cuts the shot under `at` in two and merges the patch into the later half. A shot from 0 to 10
// split at 4 becomes 0–4 with the old id and 4–10 with a new id and the patch. At 0.03 no cut is
// made and the whole shot takes the patch; at 9.97 this shot stays as it is, but one starting at
// 10 is patched.
void Edit::split(double at, const QJsonObject& patch)
{
    const QList<QJsonObject> list = rows(kShots);
    // Without rows nothing is written, so a list that can't be read as rows isn't replaced by an
    // empty one.
    if (list.isEmpty()) return;
    QList<QJsonObject> out;
    out.reserve(list.size() + 1);
    for (const auto& row : list) {
        const double s0 = num(row.value(kS0));
        const double s1 = num(row.value(kS1));
        if (at > s0 + kSplitMargin && at < s1 - kSplitMargin) {
            QJsonObject left = row;
            left.insert(kS1, at);
            QJsonObject right = row;
            merge(right, patch);
            // Set after the merge, so a patch that carries an id or a start can't override those
            // of the new half.
            right.insert(kId, newRowId(QStringLiteral("sh")));
            right.insert(kS0, at);
            out.push_back(left);
            out.push_back(right);
        } else if (std::abs(at - s0) <= kSplitMargin) {
            QJsonObject patched = row;
            merge(patched, patch);
            out.push_back(patched);
        } else {
            out.push_back(row);
        }
    }
    setRows(kShots, out);
}

// Shows one person alone, or everyone in the auto grid when `person` is empty, from `at` to the
// end of the shot found there. `person` is an index into `people`; one out of range changes
// nothing.
void Edit::switchTo(std::optional<int> person, double at)
{
    QJsonObject patch;
    if (!person) {
        patch = {{kLay, QStringLiteral("auto")}, {kSlots, array(people)}, {kFollow, false}};
    } else {
        if (*person < 0 || *person >= people.size()) return;
        patch = {{kLay, QStringLiteral("solo")}, {kSlots, QJsonArray{people[*person]}}, {kFollow, false}};
    }
    split(at, patch);
}

void Edit::setLayout(const QString& kindId, double at)
{
    const auto kind = Layouts::kind(kindId);
    if (!kind) return;
    const auto s = shot(at);
    if (!s) return;
    const qsizetype count = people.size();
    // The number of slots follows the shot's present ones, held within the kind's range. With
    // three people and one slot filled, "pip" (2 to 4) gives max(2, min(3, 4, 1)) = 2, so one
    // person is added; "solo" gives 1 whatever was there. "auto" takes everybody, even beyond its
    // listed maximum.
    const qsizetype n = kindId == QLatin1String("auto")
        ? count
        : std::max<qsizetype>(kind->min, std::min({count, qsizetype(kind->max), s->slotIds.size()}));

    // People already in the shot keep their order and come first; the rest fill up in project
    // order. When the project has fewer people than the kind's minimum, the list simply ends
    // early.
    QStringList ids;
    for (const auto& id : s->slotIds)
        if (people.contains(id) && ids.size() < n) ids.push_back(id);
    for (const auto& id : people) {
        if (ids.size() >= n) break;
        if (!ids.contains(id)) ids.push_back(id);
    }
    update(s->id, {{kLay, kindId}, {kSlots, array(ids)}});
}

// Merges the patch into each row with this id. An unknown id leaves the document untouched.
void Edit::update(const QString& shotId, const QJsonObject& patch)
{
    QList<QJsonObject> list = rows(kShots);
    bool any = false;
    for (auto& row : list) {
        if (!hasId(row, shotId)) continue;
        merge(row, patch);
        any = true;
    }
    if (any) setRows(kShots, list);
}

void Edit::swapSlots(const QString& a, const QString& b, double at, bool fromHere)
{
    const auto s = shot(at);
    if (!s) return;
    QStringList ids = s->slotIds;
    const qsizetype i = ids.indexOf(a);
    const qsizetype j = ids.indexOf(b);
    // Both people have to be in the shot already; place() is the way to bring someone in.
    if (i < 0 || j < 0 || i == j) return;
    ids.swapItemsAt(i, j);
    if (fromHere)
        split(at, {{kSlots, array(ids)}});
    else
        update(s->id, {{kSlots, array(ids)}});
}

// Puts a person into slot `at`. With slots A, B, C, placing C at 0 swaps to C, B, A; placing a
// newcomer D at 1 gives A, D, C, and at 7 appends D. The layout kind is left alone.
void Edit::place(const QString& pid, int at, const QString& shotId, std::optional<double> from)
{
    const auto list = shots();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Shot& s) { return s.id == shotId; });
    if (it == list.end() || at < 0) return;
    QStringList ids = it->slotIds;
    const qsizetype j = ids.indexOf(pid);
    if (j >= 0) {
        if (at >= ids.size() || j == at) return;
        ids.swapItemsAt(at, j);
    } else {
        if (!people.contains(pid)) return; // nobody of this project
        if (at < ids.size())
            ids[at] = pid;
        else
            ids.push_back(pid);
    }
    // A start at or just after the shot's own start would leave a sliver before it, so the whole
    // shot is changed then.
    if (from && *from > it->s0 + kSplitMargin)
        split(*from, {{kSlots, array(ids)}});
    else
        update(shotId, {{kSlots, array(ids)}});
}

void Edit::screenLayout(const QString& kind, const QString& screen, double at)
{
    if (!Layouts::kind(kind) || !people.contains(screen)) return;
    const auto s = shot(at);
    if (!s) return;
    QStringList candidates;
    // The shot's own people come before the rest of the project. Other screen recordings are
    // skipped, so the remaining slots go to cameras. With "pip", screen S, the shot showing B and
    // people A, B, S, the result is S, B.
    for (const auto& id : s->slotIds + people) {
        if (id == screen || screens.contains(id) || candidates.contains(id)) continue;
        candidates.push_back(id);
    }
    QStringList ids{screen};
    ids += candidates.mid(0, besideScreen(kind));
    // With nobody to put beside the screen, the asked kind would have an empty tile, so it becomes
    // "solo".
    update(s->id, {{kLay, ids.size() == 1 ? QStringLiteral("solo") : kind}, {kSlots, array(ids)}, {kFollow, false}});
}

void Edit::toggle(const QString& pid, const QString& shotId)
{
    const auto list = shots();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Shot& s) { return s.id == shotId; });
    if (it == list.end()) return;
    QStringList ids = it->slotIds;
    if (ids.contains(pid)) {
        ids.removeAll(pid);
    } else {
        if (!people.contains(pid)) return; // nobody of this project
        ids.push_back(pid);
    }
    if (ids.isEmpty()) ids = {pid}; // the last person of a shot stays
    // The kind is fitted to the new head count: "split" with one of its two people removed becomes
    // "solo", with a third added "auto".
    update(shotId, {{kSlots, array(ids)}, {kLay, Layouts::fit(it->lay, ids.size())}});
}

void Edit::hide(const QString& pid, double from, double to)
{
    if (!people.contains(pid)) return;
    // The cuts come first, because the loop below only changes whole shots and split() stores a
    // new list that has to be read after it.
    split(from, {});
    split(to, {});
    QStringList others = people;
    others.removeAll(pid);
    if (others.isEmpty()) return;

    QList<QJsonObject> list = rows(kShots);
    bool any = false;
    for (auto& row : list) {
        // split() makes no cut within 0.05 of an edge, so a shot may reach that far outside the
        // range and still count. Hiding from 2.04 in a shot that starts at 2.00 leaves it whole,
        // and 2.00 >= 1.99 accepts it.
        if (!(num(row.value(kS0)) >= from - kHideTolerance && num(row.value(kS1)) <= to + kHideTolerance)) continue;
        // Slots read as every reader does: missing or malformed means everyone.
        QStringList ids = strings(row.value(kSlots)).value_or(people);
        if (!ids.contains(pid)) continue;
        ids.removeAll(pid);
        // A shot that showed only this person gets everyone else rather than no one.
        if (ids.isEmpty()) ids = others;
        const QString lay = Layouts::fit(strOr(row, kLay, QStringLiteral("auto")), ids.size());
        merge(row, {{kSlots, array(ids)}, {kLay, lay}, {kFollow, false}});
        any = true;
    }
    if (any) setRows(kShots, list);
}

// Removes the shot and lets the one before it run to its end: 0–4 and 4–9 become 0–9 with the id,
// people and look of the first. The first shot has nothing before it and stays.
void Edit::mergeWithPrevious(const QString& shotId)
{
    QList<QJsonObject> list = rows(kShots);
    // Stored order need not be time order, and "previous" means earlier in time.
    std::stable_sort(list.begin(), list.end(),
                     [](const QJsonObject& x, const QJsonObject& y) { return num(x.value(kS0)) < num(y.value(kS0)); });
    const auto it = std::find_if(list.begin(), list.end(), [&](const QJsonObject& r) { return hasId(r, shotId); });
    if (it == list.end() || it == list.begin()) return;
    QJsonObject& prev = *(it - 1);
    // A missing end stays missing instead of being stored as a number.
    if (it->contains(kS1))
        prev.insert(kS1, it->value(kS1));
    else
        prev.remove(kS1);
    list.erase(it);
    setRows(kShots, list);
}

// Cuts the ranges from the source, then folds shots that the cut reduced to a sliver into a
// touching neighbour, so no shot flashes by.
void Edit::cutSpeech(const QList<SourceRange>& ranges)
{
    QList<QJsonObject> list = rows(kShots);
    std::stable_sort(list.begin(), list.end(),
                     [](const QJsonObject& x, const QJsonObject& y) { return num(x.value(kS0)) < num(y.value(kS0)); });
    // Programme seconds of a shot that the kept pieces show. It reads the current pieces, so the
    // same call measures before and after the cut.
    const auto onScreen = [this](const QJsonObject& row) {
        double sum = 0;
        for (const auto& [a, b] : programRanges(num(row.value(kS0)), num(row.value(kS1)))) sum += b - a;
        return sum;
    };
    std::vector<double> was;
    for (const QJsonObject& row : list) was.push_back(onScreen(row));
    cutSource(ranges);

    bool changed = false;
    for (qsizetype i = 0; i < list.size();) {
        const double now = onScreen(list[i]);
        // Only a shot this cut has shortened is folded. One with nothing left on screen stays, as
        // does one that was just as short before; 1e-9 absorbs rounding.
        if (!(now > 0 && now < kSliver && now < was[size_t(i)] - 1e-9)) {
            ++i;
            continue;
        }
        const double s0 = num(list[i].value(kS0)), s1 = num(list[i].value(kS1));
        // The earlier neighbour is preferred and takes over the sliver's end; otherwise the later
        // one takes its start. A neighbour more than 0.01 away doesn't touch, and the sliver
        // stays.
        if (i > 0 && std::abs(num(list[i - 1].value(kS1)) - s0) < 0.01) {
            if (list[i].contains(kS1)) list[i - 1].insert(kS1, s1);
            else list[i - 1].remove(kS1);
        } else if (i + 1 < list.size() && std::abs(num(list[i + 1].value(kS0)) - s1) < 0.01) {
            list[i + 1].insert(kS0, s0);
        } else {
            ++i;
            continue;
        }
        // Both lists lose the same entry to keep their indices in step, and `i` stays put because
        // the next shot has moved into its place.
        list.erase(list.begin() + i);
        was.erase(was.begin() + i);
        changed = true;
    }
    if (changed) setRows(kShots, list);
}

void Edit::cutShot(const QString& shotId)
{
    for (const auto& s : shots()) {
        if (s.id != shotId) continue;
        cutSource({{s.s0, s.s1}});
        // Stops at the first match, so a repeated id cuts only the earliest shot.
        return;
    }
}

void Edit::setLook(const QString& shotId, const QJsonObject& patch, bool all)
{
    QList<QJsonObject> list = rows(kShots);
    bool any = false;
    for (auto& row : list) {
        // With `all` set, the id is ignored and each shot gets the patch, merged into its own look
        // so that settings the patch doesn't name survive.
        if (!all && !hasId(row, shotId)) continue;
        QJsonObject look = objectOr(row, kLook);
        merge(look, patch);
        row.insert(kLook, look);
        any = true;
    }
    if (any) setRows(kShots, list);
}

} // namespace sk
