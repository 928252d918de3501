#pragma once
#include "project/Overlay.h"
#include "render/NameTitles.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// Big titles ("macKind" "title") and quotes ("macKind" "quote"): graphics of the edit with their
// own entrance and exit, built as posed layer trees (`LTTitle`) for a frame of W × H points, plus
// the still quote box for a camera-grid tile and the rows of new graphics. Stateless: every call
// makes new layers.
namespace sk::Animated {

// The four colours of a quote look. `bg` is absent for a minimal quote without "fill".
struct QuoteColours {
    std::optional<QColor> bg;
    QColor ink, by, mark;
};

// Breaks text into lines no wider than `width` in `font`: line feeds always break (an empty piece
// gives an empty line), words are the pieces between blanks (runs of blanks count once), and a
// word wider than the width stands alone, unbroken. Never empty.
QStringList wrap(const QString& text, const QFont& font, double width);

// The colours of the row's "quoteLook" ("card" when missing) with the resolved accent.
QuoteColours quoteColours(const Overlay& row, const QColor& accent);

// A big title: a scrim over the whole frame and a headline with an accent bar and an optional
// line below, rising into place. The root covers the frame; parts: root, scrim (unless "scrim"
// is false), the headline's lines, the bar, the sub line (when "sub" is not empty).
LTTitle bigTitle(const Overlay& row, QSizeF size, const QJsonObject& house);

// A quote set in a card with a quotation mark (for "minimal" an accent bar) and its attribution.
// The root is the card; parts: card, mark or bar, the lines, the attribution (when "by" is set).
LTTitle quote(const Overlay& row, QSizeF size, const QJsonObject& house);

// The still layer of a quote shown in a camera-grid tile of w × h points: the text shrinks until
// it fits the tile's height.
LayerPtr quoteBox(const Overlay& row, QSizeF box, const QJsonObject& house);

// The text size the quote box settles on for a tile, and its lines (none when the size starts at
// 10 or below).
struct QuoteFit {
    double size = 0;
    QStringList lines;
};
QuoteFit quoteFit(const Overlay& row, QSizeF box, const QJsonObject& house);

// The typeface of a quote: the row's or house's "macFont" when either has the key, else editorial.
LTFont quoteFace(const QJsonObject& row, const QJsonObject& house);

// Rows of a new big title and a new quote at a source time.
QJsonObject newTitle(double at, const QJsonObject& house);
QJsonObject newQuote(double at, const QString& by, const QJsonObject& house);

} // namespace sk::Animated
