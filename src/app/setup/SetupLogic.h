#pragma once
// The rules of the Setup and Preview stages and the export panel, as plain functions: the
// books' names and subtitles, the card's fade, the programme strip's geometry, the export
// panel's scope, length and size estimate. No widget is needed to test them.
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include "exporting/ExportWriter.h"

namespace sk {

class Edit;

namespace setup {

// The book keys, in list order.
const QStringList& bookKeys();
// The display name of a book: "Intro", "Episode title", "Outro" (any other key).
QString bookName(const QString& key);
// The book list's row symbol.
QString bookIcon(const QString& key);
// The book's dictionary from the edit, empty when missing or not a dictionary.
QJsonObject book(const QJsonObject& doc, const QString& key);
// Whether the book plays, by the same rule as the programme reel and the export.
bool bookOn(const QString& key, const QJsonObject& book);
// "dur" as shown by the list and the inspector: the default when missing, 0 when not a number.
double bookDur(const QJsonObject& book, const QString& key);
// A card: the title, or an intro or outro whose "mode" is not "video".
bool isCard(const QString& key, const QJsonObject& book);
// The list row's subtitle; `projectTitle` stands in for a title card without its own title.
QString subtitle(const QString& key, const QJsonObject& book, const QString& projectTitle);
// Whether the fade between parts is on ("fade" "on", true unless stored as false).
bool fadeOn(const QJsonObject& doc);

// A text line of a card: label, text key, show flag, multi-line.
struct Line {
    QString label;
    QString key;   // empty for the accent line
    QString flag;
    bool lines = false;
};
QList<Line> lines(const QString& key);
// The eye button's undo name and tooltip for a line shown (`on`) or hidden.
QString eyeStep(const QString& label, bool on);
QString eyeHelp(const QString& label, bool on);

// The next part after a book: its label and the key it selects (none: the Edit stage).
std::pair<QString, std::optional<QString>> next(const QString& key);
// A length step: the new value kept within 2 … 20 s.
double clampDur(double v);
// The nearest multiple of 0.05 (halves away from zero).
double toTwentieth(double v);

// The opacity of a book's card `local` seconds into a part of `dur` seconds: it fades in and
// out over min(dur / 3, 0.4) s. A book of no length shows its card whole within [0, dur).
double cardOpacity(double dur, double local);

// The programme strip.
struct StripPart {
    QString key;
    double start = 0;
    double dur = 0;
};
QString partName(const QString& key);
QString partIcon(const QString& key);
QColor partColor(const QString& key);
QList<double> widths(const QList<StripPart>& parts, double width, double minW = 84);
// The strip position of a programme time, and the time under a strip position.
double xOf(const QList<StripPart>& parts, const QList<double>& widths, double time);
std::optional<double> timeAt(const QList<StripPart>& parts, const QList<double>& widths, double x, double stripWidth);

// The export panel.
// The symbol of a format row.
QString formatIcon(Exporter::Format f);
// The scope in force: "range" without a valid marked range is the episode.
QString scope(const QString& stored, bool canCut);
// The exported length for a scope, in seconds.
double exportLength(const QString& scope, double episode, double talk, std::optional<double> in, std::optional<double> out);
// "750 MB", decimal units.
QString byteText(qint64 bytes);
// The symbol of a file in the "Exported" list: the main file is "waveform" when it holds sound
// only (by its name), "film" otherwise; a side picture "photo", any other side file "doc.text".
QString exportedIcon(const QString& file, bool main);
// "Mixing · 42 %", "Exporting · 0 %" for an empty phase.
QString progressText(const QString& phase, double fraction);

// The reel's identity: programme length, pieces, tracks and the three books as JSON.
QString reelKey(const Edit& edit, int tracks);

} // namespace setup
} // namespace sk
