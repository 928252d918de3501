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

// The graphics in order of their start (a stable sort), each read once: kept while the graphics
// are the same stored list, so an edit of the pieces alone (a trim) only stacks them again.
struct Stacked {
    double s;
    double dur;
    QString id;
};
struct Order {
    std::vector<Stacked> stacked;
    std::vector<qsizetype> byId;   // into `stacked`, by id (stably), for filling the table in order
};
thread_local StoreMemo<Order> lastOrder;
} // namespace

Edit::GraphicRows Edit::graphicRows(int max) const
{
    max = std::max(max, 1);
    const QJsonValue stored = doc.value(QStringLiteral("overlays"));
    const QJsonValue pieces = doc.value(QStringLiteral("pieces"));
    if (const RowsRead* kept = lastRows.find(stored);
        kept && kept->max == max && pieces.isArray() && sameStore(kept->pieces, pieces.toArray()))
        return kept->rows;

    Order read;
    const Order* order = lastOrder.find(stored);
    if (!order) {
        for (const Overlay& o : overlays()) read.stacked.push_back({o.s(), o.dur(), o.id()});
        std::stable_sort(read.stacked.begin(), read.stacked.end(), [](const Stacked& x, const Stacked& y) { return x.s < y.s; });
        read.byId.resize(read.stacked.size());
        for (size_t i = 0; i < read.byId.size(); ++i) read.byId[i] = qsizetype(i);
        std::stable_sort(read.byId.begin(), read.byId.end(),
                         [&](qsizetype x, qsizetype y) { return read.stacked[size_t(x)].id < read.stacked[size_t(y)].id; });
        if (stored.isArray()) {
            lastOrder.keep(stored, std::move(read));
            order = &lastOrder.value;
        } else {
            order = &read;
        }
    }

    GraphicRows out;
    QList<double> ends; // programme end of each open row
    std::vector<int> rowOf(order->stacked.size(), -1);
    const auto kept = KeptSpans::of(doc);
    for (size_t k = 0; k < order->stacked.size(); ++k) {
        const Stacked& o = order->stacked[k];
        const auto span = kept->programRanges(o.s, o.s + o.dur);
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
        rowOf[k] = int(row);
    }
    // Filled in the order of the ids, each at the table's end; of two graphics with one id the
    // later in the stacking holds the entry.
    for (const qsizetype k : order->byId)
        if (rowOf[size_t(k)] >= 0) out.row.insert(out.row.cend(), order->stacked[size_t(k)].id, rowOf[size_t(k)]);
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
