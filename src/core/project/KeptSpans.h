#pragma once
#include "project/Edit.h"
#include <memory>
#include <vector>

namespace sk {

// The kept pieces' (in, out) in stored order, read once for each stored "pieces" list (on each
// thread), with what answers many questions about programme time quickly.
struct KeptSpans {
    QList<SourceRange> spans;
    std::vector<double> starts; // programme start of each piece, and the programme's end last
    // The pieces run forward without overlapping (as edits keep them): a time finds its piece
    // by halving. Otherwise every question walks every piece.
    bool ordered = true;

    double length() const { return starts.back(); }
    // The first piece whose out point lies after source time t (spans.size() when none).
    qsizetype firstEndingAfter(double t) const;
    // The parts of the source range [a, b] that the pieces show, in programme seconds.
    QList<std::pair<double, double>> programRanges(double a, double b) const;

    // The spans of the edit's "pieces" (rows that are not all dictionaries count as none).
    static std::shared_ptr<const KeptSpans> of(const QJsonObject& doc);
};

} // namespace sk
