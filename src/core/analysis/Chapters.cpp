/*
 * Formats chapters as text lines, mapping each start through the edit before adding the offset, so
 * an intro shifts every chapter's stamp equally.
 */
#include "analysis/Chapters.h"
#include "util/Clock.h"
#include <QStringList>

namespace sk::Smart {

QString youtube(const QList<Chapter>& chapters, const Edit& edit, double offset)
{
    if (chapters.isEmpty()) return {};
    QStringList lines;
    if (offset > 0.5) lines << QStringLiteral("0:00 Intro");
    for (const Chapter& c : chapters)
        lines << clock(edit.toProgram(c.s) + offset) + QLatin1Char(' ') + c.title;
    return lines.join(QLatin1Char('\n'));
}

} // namespace sk::Smart
