#include "project/ShotPlaces.h"
#include <algorithm>
#include <limits>

namespace sk {

std::vector<ShotPlace> shotPlaces(const QList<Shot>& shots, const QList<Piece>& pieces)
{
    std::vector<ShotPlace> out;
    shotPlaces(shots, pieces, out);
    return out;
}

namespace {
// The shots' times read once for each list of shots (a trim leaves the list shared from one
// step to the next), with the furthest end among the shots up to each one: the shots before
// the first that reaches past a piece's in point all end by it.
struct ShotTimes {
    QList<Shot> shots;
    std::vector<double> s0, s1, reach;
};

const ShotTimes& timesOf(const QList<Shot>& shots)
{
    thread_local ShotTimes kept;
    if (kept.shots.constData() == shots.constData() && kept.shots.size() == shots.size()) return kept;
    const size_t n = size_t(shots.size());
    kept.s0.resize(n);
    kept.s1.resize(n);
    kept.reach.resize(n);
    double far = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
        kept.s0[i] = shots[qsizetype(i)].s0;
        kept.s1[i] = shots[qsizetype(i)].s1;
        kept.reach[i] = far = std::max(far, kept.s1[i]);
    }
    kept.shots = shots;
    return kept;
}
} // namespace

const std::vector<double>& shotReach(const QList<Shot>& shots) { return timesOf(shots).reach; }

void shotPlaces(const QList<Shot>& shots, const QList<Piece>& pieces, std::vector<ShotPlace>& out)
{
    out.clear();
    const ShotTimes& t = timesOf(shots);
    const qsizetype n = shots.size();
    double acc = 0;
    for (const Piece& p : pieces) {
        if (!(p.b > p.a)) continue;
        auto i = qsizetype(std::upper_bound(t.reach.begin(), t.reach.end(), p.a) - t.reach.begin());
        for (; i < n && t.s0[size_t(i)] < p.b; ++i) {
            const double lo = std::max(p.a, t.s0[size_t(i)]), hi = std::min(p.b, t.s1[size_t(i)]);
            if (hi > lo) out.push_back({acc + lo - p.a, acc + hi - p.a, i, (lo + hi) / 2});
        }
        acc += p.b - p.a;
    }
    if (out.empty()) return;
    for (size_t i = 1; i < out.size(); ++i) out[i].start = out[i - 1].end;
    out.front().start = 0;
    out.back().end = acc;
    std::erase_if(out, [](const ShotPlace& s) { return !(s.end > s.start); });
}

} // namespace sk
