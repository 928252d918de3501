#pragma once
#include "project/Edit.h"
#include <vector>

namespace sk {

// One programme span of a shot: where a kept piece shows part of it.
struct ShotPlace {
    double start = 0, end = 0; // programme seconds
    qsizetype shot = 0;        // into the shots given
    double mid = 0;            // source-time midpoint of the part of the shot it came from
};

// The programme spans of the shots (sorted by start, as `Edit::shots` gives them) over the
// kept pieces: piece by piece, each shot that meets it; every span starts where the previous
// one ends, the first at 0, the last ends at the programme's end, and empty ones are left out.
// Each piece looks only at the shots that can meet it.
std::vector<ShotPlace> shotPlaces(const QList<Shot>& shots, const QList<Piece>& pieces);
// The same into `out`, whose memory a caller laying out a long show again and again keeps.
void shotPlaces(const QList<Shot>& shots, const QList<Piece>& pieces, std::vector<ShotPlace>& out);

// The furthest end among the shots (sorted by start) up to each one: the first shot that ends
// after a time is the first whose value passes it. Read once for the list last asked about on
// this thread; valid until another list is.
const std::vector<double>& shotReach(const QList<Shot>& shots);

} // namespace sk
