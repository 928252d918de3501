/*
 * Turns the project's JSON into the names, icons, lengths and strip geometry that the setup pages
 * show, working from the arguments without keeping state between calls. book() extracts a book's
 * settings, and bookDur(), isCard() and subtitle() read that object with defaults for what is
 * missing. For the strip, widths() shares out the pixels first; its result must go with the same
 * parts to xOf() and timeAt(), which convert between time and position in opposite directions.
 * reelKey() condenses an edit into a string that can be compared to detect a change.
 */
#include "setup/SetupLogic.h"
#include "project/Edit.h"
#include "analysis/Smart.h"
#include "render/Books.h"
#include "kit/Theme.h"
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace sk::setup {

// The order counts: reelKey() writes the books in this sequence, so reordering the list changes
// the keys.
const QStringList& bookKeys()
{
    static const QStringList keys = {QStringLiteral("intro"), QStringLiteral("title"), QStringLiteral("outro")};
    return keys;
}

QString bookName(const QString& key)
{
    if (key == QLatin1String("intro")) return QStringLiteral("Intro");
    if (key == QLatin1String("title")) return QStringLiteral("Episode title");
    return QStringLiteral("Outro");
}

QString bookIcon(const QString& key)
{
    return key == QLatin1String("title") ? QStringLiteral("textformat.size") : QStringLiteral("play.rectangle");
}

// A missing or mistyped entry becomes an empty object, so callers can read values from it without
// checking first.
QJsonObject book(const QJsonObject& doc, const QString& key)
{
    const QJsonValue v = doc.value(key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

bool bookOn(const QString& key, const QJsonObject& book)
{
    return Titles::bookOn(key, book);
}

// Only an absent length gets the default, 6 for the title and 5 for the others. One that is
// present but not a finite number, such as the text "7", counts as 0.
double bookDur(const QJsonObject& book, const QString& key)
{
    const auto it = book.constFind(QStringLiteral("dur"));
    if (it == book.constEnd()) return key == QLatin1String("title") ? 6 : 5;
    return it->isDouble() && std::isfinite(it->toDouble()) ? it->toDouble() : 0;
}

// The title is a card whatever its mode. Another book is a card unless its mode is exactly
// "video", so a missing mode means card.
bool isCard(const QString& key, const QJsonObject& book)
{
    return key == QLatin1String("title") || book.value(QStringLiteral("mode")).toString() != QLatin1String("video");
}

// Cuts the fraction off, so 5.9 gives "5". The clamp keeps the value inside the range of long
// long, outside which the cast is undefined.
static QString wholeSeconds(double d)
{
    return QString::number(static_cast<long long>(std::trunc(std::clamp(d, -1e15, 1e15))));
}

QString subtitle(const QString& key, const QJsonObject& b, const QString& projectTitle)
{
    if (key == QLatin1String("title")) {
        const QJsonValue t = b.value(QStringLiteral("title"));
        // Only a title that is not a string falls back to the project's; an empty string is kept.
        const QString title = t.isString() ? t.toString() : projectTitle;
        return QLatin1Char('"') + title + QStringLiteral("\" · ") + wholeSeconds(bookDur(b, key)) + QStringLiteral(" s");
    }
    if (b.value(QStringLiteral("mode")).toString() == QLatin1String("video")) return QStringLiteral("Fixed show ") + key;
    return QStringLiteral("Card · ") + wholeSeconds(bookDur(b, key)) + QStringLiteral(" s");
}

// Fading is the default: a missing entry or a value that is not a boolean counts as on.
bool fadeOn(const QJsonObject& doc)
{
    const QJsonValue on = book(doc, QStringLiteral("fade")).value(QStringLiteral("on"));
    return on.isBool() ? on.toBool() : true;
}

QList<Line> lines(const QString& key)
{
    if (key == QLatin1String("title"))
        return {{QStringLiteral("Show name, small on top"), QStringLiteral("topLine"), QStringLiteral("showTop"), false},
                {QStringLiteral("Episode code"), QStringLiteral("code"), QStringLiteral("showCode"), false},
                {QStringLiteral("Episode title"), QStringLiteral("title"), QStringLiteral("showTitle"), true},
                {QStringLiteral("Accent line"), QString(), QStringLiteral("showBar"), false},
                {QStringLiteral("Guests line"), QStringLiteral("guests"), QStringLiteral("showGuests"), false},
                {QStringLiteral("Date"), QStringLiteral("date"), QStringLiteral("showDate"), false}};
    QList<Line> out = {{QStringLiteral("Headline"), QStringLiteral("headline"), QStringLiteral("showHeadline"), true},
                       {QStringLiteral("Line below"), QStringLiteral("sub"), QStringLiteral("showSub"), true}};
    if (key == QLatin1String("outro"))
        out << Line{QStringLiteral("Button"), QStringLiteral("cta"), QStringLiteral("showCta"), false};
    return out;
}

QString eyeStep(const QString& label, bool on)
{
    return (on ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + label;
}

QString eyeHelp(const QString& label, bool on)
{
    return on ? QStringLiteral("Leave ") + label.toLower() + QStringLiteral(" out") : QStringLiteral("Add ") + label.toLower();
}

// Leads from intro to title to outro. After that there is a label but no key, so callers must
// handle the empty second value.
std::pair<QString, std::optional<QString>> next(const QString& key)
{
    if (key == QLatin1String("intro")) return {QStringLiteral("Episode title"), QStringLiteral("title")};
    if (key == QLatin1String("title")) return {QStringLiteral("Outro"), QStringLiteral("outro")};
    return {QStringLiteral("Edit the conversation"), std::nullopt};
}

// Limits a length to 2 to 20 seconds. Anything not finite becomes 2, even positive infinity.
double clampDur(double v)
{
    if (!std::isfinite(v)) return 2;
    return std::max(std::min(v, 20.0), 2.0);
}

// Snaps to steps of 0.05: 3.07 becomes 61.4 twentieths, rounds to 61 and gives 3.05.
double toTwentieth(double v)
{
    return std::round(v * 20) / 20;
}

double cardOpacity(double dur, double local)
{
    if (!std::isfinite(dur) || !std::isfinite(local) || local < 0 || local > dur) return 0;
    // The fade takes 0.4 s at each end, or a third of a shorter book, so a middle part always
    // stays whole. For 6 s, local 0.1 gives 0.25 and local 5.8 gives 0.5; for 0.6 s each fade
    // lasts 0.2 s.
    const double fade = std::min(dur / 3, 0.4);
    // A book of no length has no fade: the card is whole while it shows.
    if (!(fade > 0)) return local < dur ? 1 : 0;
    return std::clamp(std::min(local / fade, (dur - local) / fade), 0.0, 1.0);
}

QString partName(const QString& key)
{
    if (key == QLatin1String("intro")) return QStringLiteral("Intro");
    if (key == QLatin1String("title")) return QStringLiteral("Episode title");
    if (key == QLatin1String("outro")) return QStringLiteral("Outro");
    return QStringLiteral("Conversation");
}

QString partIcon(const QString& key)
{
    if (key == QLatin1String("intro")) return QStringLiteral("play.rectangle.fill");
    if (key == QLatin1String("title")) return QStringLiteral("textformat.size");
    if (key == QLatin1String("outro")) return QStringLiteral("flag.checkered");
    return QStringLiteral("person.2.fill");
}

QColor partColor(const QString& key)
{
    if (key == QLatin1String("intro")) return QColor(255, 149, 0);
    if (key == QLatin1String("title")) return accent();
    if (key == QLatin1String("outro")) return QColor(255, 45, 85);
    return QColor(0, 122, 255);
}

// Shares the width by duration, but lifts books that would be narrower than minW to that minimum
// and scales the other parts into what is left. With width 600 and minW 84, an intro of 6 s and a
// show of 594 s get 84 and 516. The part keyed "show" has no minimum, since it is the one expected
// to give way.
QList<double> widths(const QList<StripPart>& parts, double width, double minW)
{
    double total = 0;
    for (const StripPart& p : parts) total += p.dur;
    QList<double> raw, out;
    QList<bool> minimum;
    int mins = 0;
    for (const StripPart& p : parts) {
        const double r = p.dur / std::max(total, 0.001) * width;
        raw << r;
        const bool m = r < minW && p.key != QLatin1String("show");
        minimum << m;
        mins += m;
    }
    // When the minimums alone use up the width, the other parts get 0 rather than a negative
    // width.
    const double rest = std::max(width - minW * mins, 0.0);
    double s = 0;
    for (int i = 0; i < parts.size(); ++i)
        if (!minimum[i]) s += raw[i];
    for (int i = 0; i < parts.size(); ++i) out << (minimum[i] ? minW : s > 0 ? raw[i] * rest / s : 0.0);
    return out;
}

// Needs parts in order of start. The search runs from the back, so a time on a border belongs to
// the later part. With parts of 10 s and 20 s drawn 100 and 200 wide, time 15 gives 100 + 0.25 *
// 200 = 150. A time past a part's end stays at its right edge, and one before the first part gives
// 0.
double xOf(const QList<StripPart>& parts, const QList<double>& widths, double time)
{
    for (int i = int(parts.size()) - 1; i >= 0; --i) {
        if (parts[i].start > time) continue;
        double x = 0;
        for (int j = 0; j < i; ++j) x += widths[j];
        return x + std::min((time - parts[i].start) / std::max(parts[i].dur, 0.001), 1.0) * widths[i];
    }
    return 0;
}

// The reverse of xOf(): with the same two parts, x 150 falls 50 into the second, a quarter of it,
// which gives 10 + 0.25 * 20 = 15.
std::optional<double> timeAt(const QList<StripPart>& parts, const QList<double>& widths, double x, double stripWidth)
{
    if (parts.isEmpty()) return std::nullopt;
    x = std::clamp(x, 0.0, std::max(stripWidth, 0.0));
    int at = 0;
    double left = 0, atLeft = 0;
    for (int i = 0; i < parts.size(); ++i) {
        // The last part starting at or before x wins, so x at the strip's far end still finds a
        // part.
        if (left <= x) { at = i; atLeft = left; }
        left += widths[i];
    }
    const double f = widths[at] > 0 ? (x - atLeft) / widths[at] : 0;
    return parts[at].start + parts[at].dur * f;
}

QString formatIcon(Exporter::Format f)
{
    switch (f) {
    case Exporter::Format::H264:
    case Exporter::Format::HEVC: return QStringLiteral("tv");
    case Exporter::Format::HD: return QStringLiteral("rectangle.compress.vertical");
    case Exporter::Format::Audio: return QStringLiteral("waveform");
    }
    return QStringLiteral("tv");
}

// A stored "range" is replaced by "episode" while no range can be cut; other values pass through.
QString scope(const QString& stored, bool canCut)
{
    return stored == QLatin1String("range") && !canCut ? QStringLiteral("episode") : stored;
}

// For a range, an absent mark counts as 0. Any scope other than the two named gives the talk's
// length.
double exportLength(const QString& scope, double episode, double talk, std::optional<double> in, std::optional<double> out)
{
    if (scope == QLatin1String("episode")) return episode;
    if (scope == QLatin1String("range")) return out.value_or(0) - in.value_or(0);
    return talk;
}

QString exportedIcon(const QString& file, bool main)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (main) {
        static const QStringList sound = {QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("mp3"),
                                          QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("opus")};
        return sound.contains(suffix) ? QStringLiteral("waveform") : QStringLiteral("film");
    }
    return suffix == QLatin1String("png") ? QStringLiteral("photo") : QStringLiteral("doc.text");
}

QString byteText(qint64 bytes)
{
    // Decimal units, as a file manager shows file sizes.
    static const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    if (bytes < 1000) return QString::number(std::max<qint64>(bytes, 0)) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    double v = double(bytes);
    int u = 0;
    // Stops at TB, so larger sizes show as thousands of TB instead of running past the table.
    while (v >= 1000 && u < 4) { v /= 1000; ++u; }
    // Three significant digits: "750 MB", "37.5 MB", "2.25 GB"; kilobytes whole.
    const QString n = u == 1 || v >= 100 ? QString::number(std::round(v), 'f', 0) : QString::number(v, 'g', 3);
    return n + QLatin1Char(' ') + QLatin1String(units[u]);
}

// The percentage is cut, not rounded, so 0.999 shows 99 and 100 appears only at the full fraction.
QString progressText(const QString& phase, double fraction)
{
    const double f = std::isfinite(fraction) ? fraction : 0;
    return (phase.isEmpty() ? QStringLiteral("Exporting") : phase) + QStringLiteral(" · ") +
           QString::number(static_cast<long long>(std::trunc(std::clamp(f, 0.0, 1.0) * 100))) + QStringLiteral(" %");
}

QString reelKey(const Edit& edit, int tracks)
{
    QJsonArray books;
    for (const QString& k : bookKeys()) {
        const auto it = edit.doc.constFind(k);
        // A null holds the place of a missing book, so the same settings under intro and under
        // outro give different keys.
        books.append(it == edit.doc.constEnd() ? QJsonValue(QJsonValue::Null) : *it);
    }
    // Qt writes object keys sorted.
    const QString json = QString::fromUtf8(QJsonDocument(books).toJson(QJsonDocument::Compact));
    double len = edit.length();
    // 17 significant digits tell any two doubles apart, so the slightest change of length changes
    // the key. Whole lengths get ".0": 90 becomes "90.0".
    QString l = QString::number(len, 'g', 17);
    if (!l.contains(QLatin1Char('.')) && !l.contains(QLatin1Char('e'))) l += QStringLiteral(".0");
    return l + QLatin1Char('|') + QString::number(edit.pieces().size()) + QLatin1Char('|') + QString::number(tracks) +
           QLatin1Char('|') + json;
}

} // namespace sk::setup
