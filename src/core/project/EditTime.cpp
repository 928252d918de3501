/*
 * Translates between source time and programme time, the time left once only the kept pieces play.
 * KeptSpans::of() turns the stored pieces into spans with running programme starts and remembers
 * the last result on each thread. The Edit methods ask for it on each call, so a changed piece
 * list is picked up by the next question.
 */
#include "project/Edit.h"
#include "project/KeptSpans.h"
#include "util/JsonStore.h"
#include <algorithm>

namespace sk {

// ---- The kept pieces, read once ----

namespace {
thread_local StoreMemo<std::shared_ptr<const KeptSpans>> lastKept;
} // namespace

std::shared_ptr<const KeptSpans> KeptSpans::of(const QJsonObject& doc)
{
    const QJsonValue stored = doc.value(QStringLiteral("pieces"));
    if (const auto* kept = lastKept.find(stored)) return *kept;
    auto k = std::make_shared<KeptSpans>();
    for (const auto& r : objects(stored).value_or(QList<QJsonObject>{}))
        k->spans.push_back({num(r.value(QStringLiteral("in"))), num(r.value(QStringLiteral("out")))});
    k->starts.reserve(size_t(k->spans.size()) + 1);
    double acc = 0;
    // Pieces 2–5 and 8–10 give starts 0, 3 and 5, the last being the programme's end.
    for (qsizetype i = 0; i < k->spans.size(); ++i) {
        const auto& [a, b] = k->spans[i];
        k->starts.push_back(acc);
        acc += b - a;
        // Touching and zero-length pieces still count as ordered. A backward or overlapping one
        // doesn't, as out points might then not rise and halving could miss the piece.
        if (!(a <= b) || (i > 0 && k->spans[i - 1].second > a)) k->ordered = false;
    }
    // Pushed even without pieces, so length() has an entry to read and gives 0.
    k->starts.push_back(acc);
    lastKept.keep(stored, k);
    return k;
}

qsizetype KeptSpans::firstEndingAfter(double t) const
{
    if (!ordered) {
        for (qsizetype i = 0; i < spans.size(); ++i)
            if (t < spans[i].second) return i;
        return spans.size();
    }
    return std::upper_bound(spans.begin(), spans.end(), t, [](double v, const SourceRange& s) { return v < s.second; }) -
           spans.begin();
}

QList<std::pair<double, double>> KeptSpans::programRanges(double a, double b) const
{
    QList<std::pair<double, double>> out;
    // Ordered pieces that end by `a` show none of it, nor those that start at `b` or later.
    const qsizetype from = ordered ? firstEndingAfter(a) : 0;
    for (qsizetype i = from; i < spans.size(); ++i) {
        const auto& [in, outT] = spans[i];
        if (ordered && !(in < b)) break;
        const double s = std::max(a, in);
        const double e = std::min(b, outT);
        if (e > s) out.push_back({starts[size_t(i)] + s - in, starts[size_t(i)] + e - in});
    }
    return out;
}

// ---- Programme time ----

double Edit::length() const { return KeptSpans::of(doc)->length(); }

// A time that was cut away lands on the start of the next piece: with pieces 2–5 and 8–10, 9 gives
// 4, 6 gives 3 and anything from 10 on gives 5.
double Edit::toProgram(double t) const
{
    const auto k = KeptSpans::of(doc);
    const qsizetype i = k->firstEndingAfter(t);
    if (i == k->spans.size()) return k->length();
    return k->starts[size_t(i)] + std::max(t - k->spans[i].first, 0.0);
}

double Edit::toSource(double p) const
{
    const auto k = KeptSpans::of(doc);
    const QList<SourceRange>& list = k->spans;
    if (list.isEmpty()) return p;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A programme time on a seam belongs to the later piece: with those pieces, 3 gives 8, not
        // 5. Past the end, the last out point is returned.
        if (p < k->starts[size_t(i) + 1]) return list[i].first + (p - k->starts[size_t(i)]);
    }
    return list.back().second;
}

std::optional<double> Edit::playable(double t) const
{
    // Held for the loop: the spans belong to it, and the memo may already have let it go.
    const auto kept = KeptSpans::of(doc);
    for (const auto& [a, b] : kept->spans) {
        if (t < a) return a;
        // The last hundredth of a second of a piece counts as over, so 4.995 moves on to 8 instead
        // of stopping just before the cut.
        if (t < b - 0.01) return t;
    }
    return std::nullopt;
}

} // namespace sk
