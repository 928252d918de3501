#pragma once
// The files written beside an exported movie or sound file: SubRip captions, the chapter text
// and the episode thumbnail.
#include "exporting/Programme.h"
#include <QImage>
#include <functional>
#include <optional>
#include <utility>

namespace sk::Exporter {

using Range = std::pair<double, double>; // programme seconds of the written file, lower and upper

// A cue time "hh:mm:ss,mmm": milliseconds rounded half away from zero, negatives as zero,
// hours widened past two digits when needed.
QString srtStamp(double seconds);
// The text of a display line: the transcript's line text (Titles::text), the same the captions
// and the script show.
QString lineText(const CaptionLine& line);
// The SubRip text of transcript lines (source time) moved onto the written file's time: the
// kept pieces, `main0` seconds of books before the conversation, and the optional range.
// Lines cut away or outside the range are dropped and take no cue number.
QString srt(const Edit& edit, const std::vector<CaptionLine>& lines, double main0, std::optional<Range> range = {});
// The same from the project's "words".
QString srt(const Edit& edit, const QJsonObject& words, double main0, std::optional<Range> range = {});

// The chapter text of the edit's chapters with the conversation starting at `main0`.
QString chaptersText(const Edit& edit, double main0);

// Where the side files of an export to `target` go: its name with the extension replaced.
struct SideFilePaths {
    QString srt;       // "<name>.srt"
    QString chapters;  // "<name>.chapters.txt"
    QString thumbnail; // "<name>.png"
};
SideFilePaths sideFilePaths(const QString& target);

// Draws the thumbnail at the asked size (the episode's title-card picture).
using ThumbnailFn = std::function<QImage(QSize)>;
inline constexpr int kThumbWidth = 1280;
inline constexpr int kThumbHeight = 720;

// Writes UTF-8 text whole (a temporary file renamed over the target). Throws sk::Error.
void writeText(const QString& path, const QString& text);
// Renders the thumbnail at 1280 × 720 (a picture of another size is scaled to fill it) and
// writes it as PNG. Throws sk::Error when nothing was drawn or the file cannot be written.
void writeThumbnail(const QString& path, const ThumbnailFn& draw);

} // namespace sk::Exporter
