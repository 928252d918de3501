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

void shotPlaces(const QList<Shot>& shots, const QList<Piece>& pieces, std::vector<ShotPlace>& out)
{
    out.clear();
    // The furthest end among the shots up to each one: the shots before the first that reaches
    // past a piece's in point all end by it. Its memory is kept from call to call.
    thread_local std::vector<double> reach;
    reach.resize(size_t(shots.size()));
    double far = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < shots.size(); ++i) reach[size_t(i)] = far = std::max(far, shots[i].s1);

    double acc = 0;
    for (const Piece& p : pieces) {
        if (!(p.b > p.a)) continue;
        auto i = qsizetype(std::upper_bound(reach.begin(), reach.end(), p.a) - reach.begin());
        for (; i < shots.size() && shots[i].s0 < p.b; ++i) {
            const Shot& s = shots[i];
            const double lo = std::max(p.a, s.s0), hi = std::min(p.b, s.s1);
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
