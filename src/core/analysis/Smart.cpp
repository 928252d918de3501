/*
 * Turns timed transcript lines into requests to a language model, and the free text it answers
 * with into chapter titles, an episode title and description, and clip picks. blocks() groups the
 * lines first; chapters() then sends one request per block, while highlights() puts numbered
 * blocks into a single request and titleAndDescription() works from a list of chapters. Requests
 * go through ask(), with the transcript text in them cut by leftCharacters(). Replies may stray
 * from the format asked for, so they are split or matched line by line, stripped of quotes and cut
 * by boundedReply(). Only constants are kept between calls.
 */
#include "analysis/Smart.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace sk::Smart {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// The reply's lines, split at every kind of line break, empty ones dropped.
QStringList replyLines(const QString& text)
{
    QStringList out;
    qsizetype begin = 0;
    // The loop runs one step past the last character, so a last line with no break after it is
    // added too. A CR LF pair leaves an empty line between its two halves, which the length check
    // drops.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i))) continue;
        if (i > begin) out.append(text.mid(begin, i - begin));
        begin = i + 1;
    }
    return out;
}

// Removes the given characters from both ends.
QString trimmedOf(const QString& s, QStringView chars)
{
    qsizetype b = 0, e = s.size();
    while (b < e && chars.contains(s.at(b))) ++b;
    while (e > b && chars.contains(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

bool endsSentence(const QString& text)
{
    // Empty text counts as not ending a sentence. Only the very last character is looked at, so a
    // full stop followed by a closing quote doesn't count either.
    const QChar last = text.isEmpty() ? QChar(u' ') : text.back();
    return last == u'.' || last == u'?' || last == u'!';
}

// The group must not be empty. Its times come from the first and last lines in the order given.
Block makeBlock(const QList<Line>& group, const QHash<QString, QString>& names)
{
    QStringList texts;
    for (const Line& l : group)
        texts.append(names.value(l.pid, QStringLiteral("?")) + QStringLiteral(": ") + l.text);
    return {group.front().t0, group.back().t1, texts.join(u'\n')};
}

} // namespace

QString leftCharacters(const QString& text, qsizetype n)
{
    if (n <= 0) return {};
    if (text.size() <= n) return text;   // never more characters than code units
    // The boundaries are looked for in a stretch a few times the count long, so a huge text
    // (a runaway model reply) costs no more than a short one; a boundary found before the
    // stretch ends is one of the whole text too. Only a stretch of very long characters needs
    // the whole text.
    const auto cut = [&](const QString& part) -> qsizetype {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype pos = 0;
        for (qsizetype i = 0; i < n; ++i) {
            pos = finder.toNextBoundary();
            // The text ran out before n characters were found.
            if (pos < 0) return -1;
        }
        return pos;
    };
    // Comparing with size / 8 first keeps n * 8 from overflowing. With n = 6000 and 100000 code
    // units, the stretch is 48000 long.
    const qsizetype span = n > text.size() / 8 ? text.size() : n * 8;
    qsizetype pos = cut(span < text.size() ? text.left(span) : text);
    // A boundary right at the stretch's end may only be there because the text was cut, perhaps
    // inside a character, so it is looked for again in the whole text.
    if (span < text.size() && (pos < 0 || pos >= span)) pos = cut(text);
    return pos < 0 ? text : text.left(pos);
}

QString boundedReply(const QString& text, qsizetype characters, qsizetype words)
{
    QString out = leftCharacters(text, characters);
    if (words > 0) {
        // Words are runs of non-space characters; the text ends after the last one allowed.
        qsizetype count = 0;
        bool inWord = false;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const bool space = out.at(i).isSpace();
            // The count goes up only where a word begins. With words = 2, "a b c" reaches 3 at the
            // "c" and is cut to "a b ", whose last space the final trim removes.
            if (!space && !inWord && ++count > words) {
                out.truncate(i);
                break;
            }
            inWord = !space;
        }
    }
    return out.trimmed();
}

QList<Block> blocks(const QList<Line>& lines, const QHash<QString, QString>& names, double target)
{
    QList<Block> out;
    QList<Line> group;
    for (const Line& line : lines) {
        // The length is measured between line starts, and a block closes only when a later line
        // arrives. With a target of 60 and lines starting at 0, 30 and 62, the third opens a new
        // block if the second ends a sentence; otherwise it joins the first block, which grows
        // past the target.
        if (!group.isEmpty() && line.t0 - group.front().t0 >= target
            && endsSentence(group.back().text)) {
            out.append(makeBlock(group, names));
            group.clear();
        }
        group.append(line);
    }
    if (!group.isEmpty()) out.append(makeBlock(group, names));
    return out;
}

QList<QPair<qint64, QString>> numbered(const QString& text)
{
    // Up to three non-digits may come before the number, such as "[" or "- ", and at least one
    // separator must follow it, so "12 reasons" is not taken as a numbered line.
    static const QRegularExpression re(
        QStringLiteral("^\\D{0,3}(\\d+)\\s*[\\]|.):\\-\u2013]+\\s*(.+)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<QPair<qint64, QString>> out;
    for (const QString& raw : replyLines(text)) {
        const QRegularExpressionMatch m = re.match(raw.trimmed());
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok, 10);
        // A number too large for 64 bits is skipped with its line.
        if (!ok) continue;
        out.append({n, trimmedOf(m.captured(2), u" \"'*")});
    }
    return out;
}

std::optional<QString> unavailableReason(LanguageModel& model)
{
    if (const auto why = model.availability()) return LanguageModel::reasonText(*why);
    return std::nullopt;
}

QString ask(LanguageModel& model, const QString& instructions, const QString& prompt)
{
    return LanguageModel::answerText(model.respond(instructions, prompt));
}

QList<Chapter> chapters(LanguageModel& model, const QList<Block>& blocks, const Progress& progress)
{
    static const QString instructions = QStringLiteral(
        "You name chapters of a podcast episode. Reply with only the chapter title: 2 to 6 "
        "words, title case, no quotes, no numbering.");
    QList<Chapter> found;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // This is the last title kept, which may come from several blocks back when the blocks
        // between continued its topic.
        const QString prev = found.isEmpty() ? QStringLiteral("none") : found.back().title;
        const QString prompt = QStringLiteral("Previous chapter title: ") + prev
            + QStringLiteral("\nIf this part continues the same topic, reply exactly SAME.\n\n"
                             "Transcript part:\n")
            + leftCharacters(blocks.at(i).text, 6000);
        const QStringList lines = replyLines(ask(model, instructions, prompt));
        // Trimming first keeps quotes from using up the limits; trimming again removes any that
        // the cut left at the end.
        const QString title = lines.isEmpty() ? QString()
            : trimmedOf(boundedReply(trimmedOf(lines.front(), u" \"'*."), kChapterTitleCharacters, kChapterTitleWords),
                        u" \"'*.");
        // A block that adds no chapter falls under the one before. The full stop is already
        // stripped and case is ignored, so "Same." counts as SAME.
        if (!title.isEmpty() && title.toUpper() != u"SAME" && title != prev)
            found.append({blocks.at(i).t0, title});
        if (progress) progress(double(i + 1) / double(blocks.size()));
    }
    // The first chapter starts at 0 even when speech begins later or the first blocks gave no
    // title.
    if (!found.isEmpty() && found.front().s > 0) found.front().s = 0;
    return found;
}

TitleAndDescription titleAndDescription(LanguageModel& model, const QList<Chapter>& chapters,
                                        const QString& opening)
{
    QStringList list;
    for (const Chapter& c : chapters) list.append(QStringLiteral("- ") + c.title);
    const QString prompt = QStringLiteral("Chapters:\n") + list.join(u'\n')
        + QStringLiteral("\n\nOpening of the conversation:\n") + leftCharacters(opening, 2500)
        + QStringLiteral("\n\nReply in exactly two lines:\nTITLE: <under 70 characters>\n"
                         "DESCRIPTION: <two sentences>");
    const QString reply = ask(model,
        QStringLiteral("You write podcast episode titles and descriptions. Be specific and "
                       "lively, never clickbait."),
        prompt);

    const QStringList lines = replyLines(reply);
    // Takes the first line that starts with the keyword in any case, and gives an empty string
    // when there is none.
    const auto field = [&](QStringView keyword) {
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.toUpper().startsWith(keyword))
                return trimmedOf(line.mid(keyword.size()), u" :\"'*");
        }
        return QString();
    };
    return {trimmedOf(boundedReply(field(u"TITLE"), kEpisodeTitleCharacters), u" \"'*"),
            trimmedOf(boundedReply(field(u"DESCRIPTION"), kDescriptionCharacters), u" \"'*")};
}

QList<Highlight> highlights(LanguageModel& model, const QList<Block>& blocks, int count)
{
    QStringList parts;
    // Parts are numbered from 1 here, and the reply's numbers are turned back into indexes with n
    // - 1 below.
    for (qsizetype i = 0; i < blocks.size(); ++i)
        parts.append(u'[' + QString::number(i + 1) + QStringLiteral("]\n")
                     + leftCharacters(blocks.at(i).text, 1500));
    const QString prompt = QStringLiteral("Numbered parts of the transcript:\n\n")
        + leftCharacters(parts.join(QStringLiteral("\n\n")), 14000)
        + QStringLiteral("\n\nPick the best ") + QString::number(count)
        + QStringLiteral(" parts. Reply one per line as: <part number> | <why, under 12 words>");
    const QString reply = ask(model,
        QStringLiteral("You pick the most engaging moments of a podcast for short social clips: "
                       "a clear point, a strong line, humour or emotion, understandable without "
                       "context."),
        prompt);

    QList<Highlight> out;
    QList<qint64> kept;
    for (const auto& [n, why] : numbered(reply)) {
        if (out.size() >= count) break;
        // The range check must come before the block is looked up. A part named twice keeps its
        // first reason.
        if (n < 1 || n > blocks.size() || kept.contains(n)) continue;
        kept.append(n);
        const Block& b = blocks.at(n - 1);
        // Picks stay in the reply's order, not in time order, and each covers its whole block.
        out.append({b.t0, b.t1, boundedReply(why, kHighlightWhyCharacters, kHighlightWhyWords)});
    }
    return out;
}

} // namespace sk::Smart
