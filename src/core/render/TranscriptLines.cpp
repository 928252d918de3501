/*
 * Groups timed words read from JSON into lines, and reduces those lines to what an edit still
 * plays. `wordLines` reads each person's rows through `word`, sorts them and cuts them into lines;
 * `lines` turns the result into plain text. `played` is a later step on finished lines: it filters
 * words through `plays` and doesn't group again, so a line that loses words in its middle stays
 * one line.
 */
#include "render/TranscriptLines.h"

#include "project/Edit.h"
#include "util/Json.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace sk::Titles {

namespace {

std::optional<double> finiteNumber(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

bool endsSentence(const QString& w)
{
    return w.endsWith(QLatin1Char('.')) || w.endsWith(QLatin1Char('?')) || w.endsWith(QLatin1Char('!'));
}

} // namespace

Word word(const QJsonObject& row)
{
    Word out;
    out.t0 = finiteNumber(row.value(QStringLiteral("t0"))).value_or(0);
    const auto t1 = row.constFind(QStringLiteral("t1"));
    // A present value that is not a number, such as null, gives 0, so `t1` can lie before `t0`;
    // `plays` then treats the word as one without length.
    if (t1 == row.constEnd()) out.t1 = out.t0;
    else if (t1->isDouble()) out.t1 = finiteNumber(*t1).value_or(out.t0);
    else out.t1 = 0;
    out.w = strOr(row, QStringLiteral("w"), {});
    return out;
}

QList<Line> wordLines(const QJsonObject& words)
{
    QList<Line> out;
    for (auto it = words.constBegin(); it != words.constEnd(); ++it) {
        const auto rows = objects(it.value());
        // One row that is not a dictionary makes `objects` return nothing, so that person's words
        // are all skipped.
        if (!rows || rows->isEmpty()) continue;
        QList<Word> ws;
        ws.reserve(rows->size());
        for (const QJsonObject& r : *rows) ws << word(r);
        std::stable_sort(ws.begin(), ws.end(), [](const Word& a, const Word& b) { return a.t0 < b.t0; });

        // Starts empty for each person, so two people never share a line. It points into `out`,
        // which may move its elements when it grows, so it is taken anew after every push.
        Line* current = nullptr;
        for (const Word& w : ws) {
            bool fresh = current == nullptr;
            if (!fresh) {
                // Measured from the latest end in the line, so overlapping words give a negative
                // gap. After a line ending at 2.0, a word at 2.4 joins it, unless the last word
                // ends a sentence (0.4 > 0.3).
                const double gap = w.t0 - current->t1;
                fresh = gap > 0.9 || current->words.size() >= 16
                    || (endsSentence(current->words.back().w) && gap > 0.3);
            }
            if (fresh) {
                out.push_back(Line{w.t0, w.t1, {w}});
                current = &out.back();
            } else {
                current->words << w;
                current->t1 = std::max(current->t1, w.t1);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.t0 < b.t0; });
    return out;
}

QString text(const Line& line)
{
    // Turns "Hello , world" into "Hello, world"; the Unicode option lets \s match blanks beyond
    // ASCII too.
    static const QRegularExpression beforePunctuation(QStringLiteral("\\s+([,.!?])"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts;
    parts.reserve(line.words.size());
    for (const Word& w : line.words) parts << w.w;
    return parts.join(QLatin1Char(' ')).replace(beforePunctuation, QStringLiteral("\\1"));
}

QList<TextLine> lines(const QJsonObject& words)
{
    QList<TextLine> out;
    for (const Line& l : wordLines(words)) out << TextLine{l.t0, l.t1, text(l)};
    return out;
}

bool plays(const Edit& edit, const Word& word)
{
    const std::optional<double> p = edit.playable(word.t0);
    if (!p) return false;
    // For a word from 3.0 to 3.4, a first played moment of 3.2 counts as played and 3.5 does not.
    return word.t1 > word.t0 ? *p < word.t1 : *p == word.t0;
}

std::optional<Line> played(const Line& line, const Edit& edit)
{
    Line out;
    for (const Word& w : line.words) {
        if (!plays(edit, w)) continue;
        // The end begins at the first kept word's start, so a word whose `t1` is before its `t0`
        // can't pull the line's end before its start.
        if (out.words.isEmpty()) out.t0 = out.t1 = w.t0;
        out.words << w;
        out.t1 = std::max(out.t1, w.t1);
    }
    if (out.words.isEmpty()) return std::nullopt;
    return out;
}

QList<Line> played(const QList<Line>& lines, const Edit& edit)
{
    QList<Line> out;
    out.reserve(lines.size());
    for (const Line& l : lines)
        if (auto p = played(l, edit)) out << std::move(*p);
    // Losing its first words moves a line's start later, possibly past the start of the next line,
    // so the order is made anew.
    std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.t0 < b.t0; });
    return out;
}

} // namespace sk::Titles
