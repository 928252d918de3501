/*
 * Turns caption lines into SubRip text, and writes text and a PNG picture to disk. Caption lines
 * pass through three steps: words the edit cuts are dropped, the remaining source times are mapped
 * to programme time and shifted by the books' length, and the result is clipped to the range and
 * rebased to its start. The functions share no state, and the two writers build their whole
 * content in memory before handing it to the atomic write.
 */
#include "exporting/SideFiles.h"
#include "analysis/Chapters.h"
#include "exporting/Exporter.h"
#include "render/TranscriptLines.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QFileInfo>
#include <QBuffer>
#include <QDir>
#include <cmath>
#include <limits>

namespace sk::Exporter {

QString srtStamp(double seconds)
{
    // This also catches NaN and infinity, which would give std::llround no valid result.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // std::llround rounds halves away from zero; absurd values are held to ~31 000 years.
    const long long ms = std::llround(std::min(seconds, 1e15) * 1000.0);
    // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996 s
    // is 60000 ms and prints as 00:01:00,000.
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                             ms % 1000);
}

QString lineText(const CaptionLine& line)
{
    // The transcript's own line text, as the captions and the script show it.
    Titles::Line l{line.t0, line.t1, {}};
    for (const CaptionWord& w : line.words) l.words << Titles::Word{w.t0, w.t1, w.w};
    return Titles::text(l);
}

QString srt(const Edit& edit, const std::vector<CaptionLine>& lines, double main0, std::optional<Range> range)
{
    const double lo = range ? range->first : 0;
    const double hi = range ? range->second : std::numeric_limits<double>::infinity();
    QStringList cues;
    for (const CaptionLine& whole : lines) {
        // Only the words the programme plays (a cut filler is not in the text).
        const std::optional<CaptionLine> kept = played(whole, edit);
        if (!kept) continue;
        const CaptionLine& line = *kept;
        const auto s = edit.playable(line.t0);
        if (!s || !(line.t1 > *s)) continue;
        const double start = std::max(edit.toProgram(*s) + main0, lo);
        // The end is mapped from 1 ms inside the line, so a cut starting exactly at t1 doesn't
        // affect it; the max keeps that point from falling before the start.
        const double end = std::min(edit.toProgram(std::max(*s, line.t1 - 0.001)) + main0, hi);
        if (!(end > start)) continue;
        // With a range of 10 to 20 s, a cue at 8 to 12 s is clipped to 10 to 12 and written as 0
        // to 2.
        cues << QString::number(cues.size() + 1) + QLatin1Char('\n') + srtStamp(start - lo) + QStringLiteral(" --> ")
                + srtStamp(end - lo) + QLatin1Char('\n') + lineText(line) + QLatin1Char('\n');
    }
    // Each cue already ends in a newline, so the joining one makes the blank line SubRip needs
    // between cues.
    return cues.join(QLatin1Char('\n'));
}

QString srt(const Edit& edit, const QJsonObject& words, double main0, std::optional<Range> range)
{
    return srt(edit, wordLines(words), main0, range);
}

QString chaptersText(const Edit& edit, double main0)
{
    return Smart::youtube(edit.chapters(), edit, main0);
}

SideFilePaths sideFilePaths(const QString& target)
{
    const QFileInfo fi(target);
    // Only the last extension goes: "show.v2.mp4" gives "show.v2.srt".
    const QString base = fi.dir().filePath(fi.completeBaseName());
    return {base + QStringLiteral(".srt"), base + QStringLiteral(".chapters.txt"), base + QStringLiteral(".png")};
}

void writeText(const QString& path, const QString& text)
{
    writeAtomically(path, text.toUtf8(), FileMode::New);
}

void writeThumbnail(const QString& path, const ThumbnailFn& draw)
{
    const QSize size(kThumbWidth, kThumbHeight);
    QImage img = draw ? draw(size) : QImage();
    if (img.isNull()) throw Error(Error::Code::WriteFailed, QStringLiteral("The thumbnail could not be drawn."));
    if (img.size() != size) {
        // A 1000 × 1000 picture grows to 1280 × 1280, then loses 280 rows at the top and bottom.
        img = img.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        img = img.copy(QRect(QPoint((img.width() - size.width()) / 2, (img.height() - size.height()) / 2), size));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG"))
        throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: the picture couldn’t be encoded.").arg(QFileInfo(path).fileName()));
    writeAtomically(path, png, FileMode::New);
}

} // namespace sk::Exporter
