#include "project/Edit.h"
#include <algorithm>

namespace sk {

// ---- Programme time ----

namespace {
// (in, out) of every piece in stored order, without minting ids for rows that lack one.
QList<SourceRange> spans(const QJsonObject& doc)
{
    QList<SourceRange> out;
    for (const auto& r : objects(doc.value(QStringLiteral("pieces"))).value_or(QList<QJsonObject>{}))
        out.push_back({num(r.value(QStringLiteral("in"))), num(r.value(QStringLiteral("out")))});
    return out;
}
} // namespace

double Edit::length() const
{
    double sum = 0;
    for (const auto& [a, b] : spans(doc)) sum += b - a;
    return sum;
}

double Edit::toProgram(double t) const
{
    double acc = 0;
    for (const auto& [a, b] : spans(doc)) {
        if (t < b) return acc + std::max(t - a, 0.0);
        acc += b - a;
    }
    return acc;
}

double Edit::toSource(double p) const
{
    const auto list = spans(doc);
    if (list.isEmpty()) return p;
    double acc = 0;
    for (const auto& [a, b] : list) {
        const double end = acc + (b - a);
        if (p < end) return a + (p - acc);
        acc = end;
    }
    return list.back().second;
}

std::optional<double> Edit::playable(double t) const
{
    for (const auto& [a, b] : spans(doc)) {
        if (t < a) return a;
        if (t < b - 0.01) return t;
    }
    return std::nullopt;
}

} // namespace sk
