#include "project/Edit.h"
#include "project/KeptSpans.h"
#include "util/JsonStore.h"
#include <algorithm>
#include <vector>

namespace sk {

namespace {
// The rows last stacked on this thread, kept while the graphics and the pieces are the same
// stored lists (the timeline, its labels and the stage ask for them after every change).
struct RowsRead {
    QJsonArray pieces;
    int max = 0;
    Edit::GraphicRows rows;
};
thread_local StoreMemo<RowsRead> lastRows;
} // namespace

Edit::GraphicRows Edit::graphicRows(int max) const
{
    max = std::max(max, 1);
    const QJsonValue stored = doc.value(QStringLiteral("overlays"));
    const QJsonValue pieces = doc.value(QStringLiteral("pieces"));
    if (const RowsRead* kept = lastRows.find(stored);
        kept && kept->max == max && pieces.isArray() && sameStore(kept->pieces, pieces.toArray()))
        return kept->rows;

    // Each graphic's start is read once, not at every comparison of the sort.
    const QList<Overlay> all = overlays();
    struct Entry {
        double s;
        qsizetype i;
    };
    std::vector<Entry> list;
    list.reserve(size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) list.push_back({all[i].s(), i});
    std::stable_sort(list.begin(), list.end(), [](const Entry& x, const Entry& y) { return x.s < y.s; });

    GraphicRows out;
    QList<double> ends; // programme end of each open row
    const auto kept = KeptSpans::of(doc);
    for (const Entry& entry : list) {
        const Overlay& o = all[entry.i];
        const auto span = kept->programRanges(entry.s, entry.s + o.dur());
        if (span.isEmpty()) continue; // wholly inside cut material
        const double start = span.front().first;
        const double end = span.back().second;

        qsizetype row = -1;
        for (qsizetype i = 0; i < ends.size(); ++i) {
            if (ends[i] <= start + 0.01) {
                row = i;
                break;
            }
        }
        if (row < 0 && ends.size() < max) {
            ends.push_back(end);
            row = ends.size() - 1;
        } else {
            if (row < 0) row = max - 1; // every row is busy: the last one overlaps
            ends[row] = std::max(ends[row], end);
        }
        out.row.insert(o.id(), int(row));
    }
    out.count = std::max<int>(int(ends.size()), 1);
    if (pieces.isArray()) lastRows.keep(stored, RowsRead{pieces.toArray(), max, out});
    return out;
}

QList<std::pair<double, double>> Edit::programRanges(double a, double b) const
{
    return KeptSpans::of(doc)->programRanges(a, b);
}

QList<std::pair<double, double>> Edit::programRanges(const QList<Piece>& pieces, double a, double b)
{
    QList<std::pair<double, double>> out;
    double pieceStart = 0;
    for (const Piece& p : pieces) {
        const double in = p.a;
        const double outT = p.b;
        const double s = std::max(a, in);
        const double e = std::min(b, outT);
        if (e > s) out.push_back({pieceStart + s - in, pieceStart + e - in});
        pieceStart += outT - in;
    }
    return out;
}

} // namespace sk
