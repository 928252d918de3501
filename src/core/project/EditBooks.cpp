/*
 * Fills a document with its starting content and patches single entries of it. ensure writes the
 * first piece and shot, ensureBooks adds the intro, title, outro and fade that are not there yet,
 * and setBook merges changes into one entry. Both ensure methods leave a filled document as it is,
 * so they can be called again.
 */
#include "project/Edit.h"
#include <QJsonArray>
#include <QLocale>
#include <cmath>

namespace sk {

namespace {

QJsonObject defaultLook()
{
    return {{"gap", 1},       {"pad", 0},   {"radius", 0.8},   {"tile", "fill"},    {"fit", "fill"},
            {"bg", "#0b0b0d"}, {"ring", true}, {"pipSize", 26}, {"pipCorner", "BR"}};
}

QJsonObject introBook(const QString& show)
{
    return {{"on", true},
            {"fixed", true},
            {"mode", "video"},
            {"url", "./assets/media/intro.mp4"},
            {"name", "Show intro"},
            {"dur", 5},
            {"style", "spotlight"},
            {"anim", "rise"},
            {"headline", show},
            {"sub", "Conversations worth keeping"},
            {"bg", "#0b0b0d"},
            {"accent", "#8652ff"}};
}

QJsonObject titleBook(const QString& title, const QString& show, const QString& guests, const QString& date)
{
    // The show name is stored twice, as topLine and as show, and the two are separate values from
    // then on.
    return {{"on", true},      {"dur", 6},         {"title", title},  {"topLine", show},
            {"show", show},    {"code", "EP 01"},  {"guests", guests}, {"date", date},
            {"layout", "left"}, {"bgMode", "video"}, {"dimV", 0},       {"bg", "#0b0b0d"},
            {"accent", "#8652ff"}};
}

QJsonObject outroBook()
{
    return {{"on", true},
            {"fixed", true},
            {"mode", "video"},
            {"url", "./assets/media/outro.mp4"},
            {"name", "Show outro"},
            {"dur", 6},
            {"style", "spotlight"},
            {"anim", "rise"},
            {"headline", "Thanks for watching"},
            {"sub", "New episodes every week"},
            {"cta", Edit::kOutroCta},
            {"bg", "#0b0b0d"},
            {"accent", "#8652ff"}};
}

} // namespace

// Only the pieces decide whether anything happens. When there are none, the stored shots are
// replaced too, so that the one shot and the one piece cover the same 0 to len.
void Edit::ensure(double len)
{
    if (!std::isfinite(len) || !(len > 0)) return;
    if (!rows(QStringLiteral("pieces")).isEmpty()) return;

    doc.insert(QStringLiteral("pieces"), QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 0}, {"out", len}}});
    QJsonArray slotIds;
    for (const QString& p : people) slotIds.append(p);
    // Fewer than two people give "solo", two or more give "auto". The look stored under "o" is
    // what autoSwitch later copies to the shots it adds.
    const QJsonObject shot{{"id", "sh1"},
                           {"s0", 0},
                           {"s1", len},
                           {"lay", people.size() < 2 ? "solo" : "auto"},
                           {"slots", slotIds},
                           {"follow", false},
                           {"o", defaultLook()}};
    doc.insert(QStringLiteral("shots"), QJsonArray{shot});
}

// Three names A, B and C give "with A, B and C", two give "with A and B", and an empty list gives
// an empty string.
QString Edit::guestsLine(const QStringList& guests)
{
    if (guests.isEmpty()) return {};
    // A single name needs its own branch: the general form below would join nothing before the "
    // and ".
    if (guests.size() == 1) return QStringLiteral("with ") + guests.front();
    return QStringLiteral("with ") + guests.first(guests.size() - 1).join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + guests.back();
}

QString Edit::bookDateLine(const QDate& date)
{
    // The locale is fixed, so the month name is English whatever the system language is. The day
    // is left out.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMMM yyyy"));
}

// Each test asks whether the key is present, not what it holds, so a book that was switched off or
// edited stays that way. For the same reason a new title, show or guest list does not reach books
// that already exist.
void Edit::ensureBooks(const QString& title, const QString& show, const QStringList& guests)
{
    if (!doc.contains(QStringLiteral("intro"))) doc.insert(QStringLiteral("intro"), introBook(show));
    // The date line is stored as text when the title is first made, so it does not move on when
    // the project is opened in a later month.
    if (!doc.contains(QStringLiteral("title")))
        doc.insert(QStringLiteral("title"),
                   titleBook(title, show, guestsLine(guests), bookDateLine(QDate::currentDate())));
    if (!doc.contains(QStringLiteral("outro"))) doc.insert(QStringLiteral("outro"), outroBook());
    if (!doc.contains(QStringLiteral("fade")))
        doc.insert(QStringLiteral("fade"), QJsonObject{{"on", true}, {"d", 0.5}});
}

void Edit::setBook(const QString& key, const QJsonObject& patch)
{
    if (key.isEmpty()) return;
    // The patch is merged into a local copy, so the document changes only with the insert below.
    // The key is not checked against the known books.
    QJsonObject book = objectOr(doc, key);
    merge(book, patch);
    doc.insert(key, book);
}

} // namespace sk
