/*
 * Turns title and quote rows into layer trees, and for the moving graphics also into a list of
 * parts, each tying a layer to a function from the time t and the length d to a pose. Both moving
 * graphics take the same path: read scale, typeface and colours, wrap the text, work out a box
 * from the line count and widest line, place it, then add the layers. Entrance and exit are mostly
 * joined by taking the smaller of two eased values, so a short graphic turns back midway instead
 * of jumping. The quote box has no poses and lets the fit choose its text size.
 */
#include "render/Animated.h"

#include "render/Colors.h"
#include "render/Renderer.h"
#include "util/Json.h"

#include <algorithm>
#include <cmath>

namespace sk::Animated {

namespace {

QColor grey(double level, double alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

double E(double x) { return ease(x); }

// The out factor of every part: easing out over the last 0.4 s.
double out(double t, double d) { return E((d - t) / 0.4); }

// The standard back ease-out (constant 1.70158), 1 from c = 1 on.
double back(double c)
{
    // Holds the end value for a late c; an early one is not caught here, so the caller clamps it.
    // On the way the curve passes its goal: c = 0.5 gives 1 - 0.338 + 0.425, about 1.088.
    if (c >= 1) return 1;
    return 1 + 2.70158 * std::pow(c - 1, 3) + 1.70158 * std::pow(c - 1, 2);
}

LayerPtr textLayer(const QString& s, const QFont& f, QColor c, const QRectF& frame, TextAlign align = TextAlign::Left)
{
    auto l = Layer::make(frame);
    l->text = TextContent{s, f, c, align, true, Truncation::None, 2};
    return l;
}

LayerPtr plain(const QRectF& frame, QColor bg, double radius)
{
    auto l = Layer::make(frame);
    l->background = bg;
    l->cornerRadius = radius;
    return l;
}

void shadow(Layer& l, double opacity, double radius, QPointF offset)
{
    l.shadowColor = Qt::black;
    l.shadowOpacity = opacity;
    l.shadowRadius = radius;
    l.shadowOffset = offset;
}

QString look(const Overlay& row) { return strOr(row.j, QStringLiteral("quoteLook"), QStringLiteral("card")); }

// The cut comes before any wrapping or measuring, so it bounds the work and the number of line
// layers however long the stored text is.
QString textOf(const Overlay& row, const char* key) { return strOr(row.j, QLatin1String(key), {}).left(kMaxTextLength); }

// A frame size that cannot divide by zero.
QSizeF usable(QSizeF size)
{
    // NaN, infinite, zero and negative sides all become 1, since place divides by both.
    const double w = std::isfinite(size.width()) && size.width() > 0 ? size.width() : 1;
    const double h = std::isfinite(size.height()) && size.height() > 0 ? size.height() : 1;
    return {w, h};
}

// A box of `box` points placed in the frame by the row's anchor and nudges, in frame points.
QRectF place(const Overlay& row, QSizeF box, QSizeF frame)
{
    // The row works in fractions of the frame, so the box is divided down and the position
    // multiplied back up: 480 points in a frame 1920 wide go in as 0.25. The size returned is the
    // box's own, so only the position is taken from the row.
    const QRectF r = row.frame(QSizeF(box.width() / frame.width(), box.height() / frame.height()), QRectF(0, 0, 1, 1), 4);
    return {r.x() * frame.width(), r.y() * frame.height(), box.width(), box.height()};
}

double widest(const QStringList& lines, const QFont& f)
{
    double m = 0;
    for (const QString& l : lines) m = std::max(m, textWidth(l, f));
    return m;
}

// The heavy serif of the quotation mark.
QFont markFont(double size) { return LTFont(LTFont::Editorial).font(size, QFont::ExtraBold); }

const QString kMark = QStringLiteral("\u201C");

} // namespace

QStringList wrap(const QString& text, const QFont& font, double width)
{
    QStringList out;
    // The pieces of the split hold no line feeds, so the recursion is one level deep. Empty pieces
    // are kept: "a\n\nb" gives "a", an empty line and "b", and a trailing line feed gives a last
    // empty line.
    if (text.contains(QLatin1Char('\n'))) {
        for (const QString& piece : text.split(QLatin1Char('\n'))) {
            if (piece.isEmpty()) out << QString();
            else out << wrap(piece, font, width);
        }
        return out;
    }
    // Each candidate line is measured whole. A line far longer than any shown (a pasted wall of
    // text in a tiny font or a huge box) is measured by adding the next word's advance instead,
    // so wrapping stays linear in the length of the text.
    constexpr qsizetype kMeasureWhole = 256;
    QString current;
    double currentWidth = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        // The first word of a line has no earlier width to add to, so it is measured whole
        // whatever its length.
        const double w = candidate.size() <= kMeasureWhole || current.isEmpty()
            ? textWidth(candidate, font)
            : currentWidth + textWidth(QLatin1Char(' ') + word, font);
        // The second test lets a word wider than the box start a line of its own; without it an
        // empty line would come out before that word.
        if (w > width && !current.isEmpty()) {
            out << current;
            current = word;
            currentWidth = textWidth(word, font);
        } else {
            current = candidate;
            currentWidth = w;
        }
    }
    if (!current.isEmpty()) out << current;
    // Text of nothing but blanks still gives one line, so the callers' line count is at least 1
    // and their boxes keep a line's height.
    if (out.isEmpty()) out << QString();
    return out;
}

// The row's own fill and ink win over those of the look. The attribution and mark colours come
// from the look and the accent alone, so setting an ink leaves them as they are. A look that is
// not recognised ends up with the card's colours.
QuoteColours quoteColours(const Overlay& row, const QColor& accent)
{
    std::optional<QColor> fill, ink;
    if (auto c = row.fill()) fill = c->toQColor();
    if (auto c = row.ink()) ink = c->toQColor();
    const QString l = look(row);
    if (l == QLatin1String("minimal")) return {fill, ink.value_or(grey(1)), accent, accent};
    // Here the accent is the default background, so the attribution and mark are translucent white
    // instead of accent, which would vanish against it.
    if (l == QLatin1String("bold")) return {fill.value_or(accent), ink.value_or(grey(1)), grey(1, 0.85), grey(1, 0.35)};
    if (l == QLatin1String("paper"))
        return {fill.value_or(Titles::color(QStringLiteral("#f4f2ee"), QStringLiteral("#0b0b0d")).toQColor()),
                ink.value_or(grey(0.09)), accent, accent};
    return {fill.value_or(QColor::fromRgbF(0.05f, 0.045f, 0.08f, 0.9f)), ink.value_or(grey(1)), accent, accent};
}

LTFont quoteFace(const QJsonObject& row, const QJsonObject& house)
{
    // Asks whether the key is there, not what it holds, so even a null value passes the choice on
    // to LTFont::of.
    if (row.contains(QStringLiteral("macFont")) || house.contains(QStringLiteral("macFont"))) return LTFont::of(row, house);
    return LTFont::Editorial;
}

LTTitle bigTitle(const Overlay& row, QSizeF frameSize, const QJsonObject& house)
{
    const QSizeF frame = usable(frameSize);
    const double W = frame.width(), H = frame.height();
    const double s = NameTitle::scale(row.j);
    const LTFont face = LTFont::of(row.j, house);
    const double titleSize = 96 * s, subSize = 38 * s;
    const QFont titleFont = face.font(titleSize, QFont::ExtraBold);
    const QFont subFont = face.font(subSize, QFont::Medium);
    const QColor accent = NameTitle::accent(row.j, house);
    const QColor ink = row.ink() ? row.ink()->toQColor() : grey(1);

    // The headline wraps at four fifths of the frame, while the sub line stays whole and counts
    // with its full width in the box below.
    const QStringList lines = wrap(textOf(row, "text"), titleFont, 0.8 * W);
    const int n = int(lines.size());
    const double L = titleSize * 1.12;
    const double M = widest(lines, titleFont);
    const QString sub = textOf(row, "sub");
    const double S = textWidth(sub, subFont);
    const double bw = std::max(M, S) + 20 * s;
    // The height must cover the offsets used further down. At s = 1 with two lines, L is 107.52
    // and the headline takes 215.04; the bar is centred at 231.04 and the box ends at 241.04. With
    // a sub line, that line runs from 247.04 to 301.04 in a box of 305.04. Change an offset and
    // this sum has to follow.
    const double bh = n * L + (sub.isEmpty() ? 26 * s : 90 * s);

    LTTitle t;
    t.root = Layer::make(QRectF(0, 0, W, H));
    t.root->name = QStringLiteral("title");
    t.parts.push_back({t.root, nullptr, [](double t, double d) {
                           LTPose p;
                           // The whole title comes in over 0.08 s and goes out linearly over the
                           // last 0.25 s: with d = 5, t = 4.9 gives 0.4. The parts have their own
                           // slower easing inside it.
                           p.op = clamp01(std::min(t / 0.08, (d - t) * 4));
                           return p;
                       }});

    // Only a literal false drops the scrim; a missing key or another kind of value, such as 0,
    // keeps it.
    if (row.j.value(QStringLiteral("scrim")) != QJsonValue(false)) {
        auto scrim = Layer::make(QRectF(0, 0, W, H));
        scrim->background = row.fill() ? row.fill()->toQColor() : grey(0, 0.55);
        t.root->add(scrim);
        t.parts.push_back({scrim, nullptr, [](double t, double d) {
                               LTPose p;
                               p.op = std::min(E(t / 0.4), out(t, d));
                               return p;
                           }});
    }

    auto group = Layer::make(place(row, QSizeF(bw, bh), frame));
    t.root->add(group);
    // A position ending in "C" centres the text and the bar, and a row without one counts as
    // centred. Every other position lays both out from the left edge of the box.
    const bool centred = strOr(row.j, QStringLiteral("pos"), QStringLiteral("MC")).endsWith(QLatin1Char('C'));
    const TextAlign align = centred ? TextAlign::Center : TextAlign::Left;

    for (int i = 0; i < n; ++i) {
        auto line = textLayer(lines[i], titleFont, ink, QRectF(0, i * L, bw, L + 10), align);
        shadow(*line, 0.5, 14, line->shadowOffset);
        group->add(line);
        // The index is captured by value because the function is called after the loop has ended.
        // Each line starts 0.1 s after the one above and takes 0.55 s: the third starts at 0.32
        // and stands at 0.87. On the way out v falls again, so the line sinks back as it fades.
        t.parts.push_back({line, nullptr, [i](double t, double d) {
                               const double v = std::min(E((t - (0.12 + 0.1 * i)) / 0.55), out(t, d));
                               LTPose p;
                               p.op = v;
                               p.ty = 50 * (1 - v);
                               return p;
                           }});
    }

    auto bar = Layer::make();
    bar->background = accent;
    bar->cornerRadius = 3 * s;
    // The bar grows by scaling about its anchor, from the middle outwards when centred and from
    // its left end otherwise. The position set below has to name that same point, or the bar would
    // sit beside the text.
    bar->anchor = centred ? QPointF(0.5, 0.5) : QPointF(0, 0.5);
    bar->bounds = QRectF(0, 0, std::min(160 * s, bw), 7 * s);
    bar->position = QPointF(centred ? bw / 2 : 0, n * L + 16 * s);
    group->add(bar);
    t.parts.push_back({bar, nullptr, [](double t, double d) {
                           LTPose p;
                           // The floor keeps the scale off zero, where the layer's transform could
                           // no longer be inverted.
                           p.sx = std::max(std::min(E((t - 0.3) / 0.55), out(t, d)), 0.001);
                           return p;
                       }});

    if (!sub.isEmpty()) {
        auto line = textLayer(sub, subFont, withAlpha(ink, 0.85), QRectF(0, n * L + 32 * s, bw, 54 * s), align);
        group->add(line);
        t.parts.push_back({line, nullptr, [](double t, double d) {
                               // Starts 0.15 s after the bar and stands at 1 s.
                               const double v = std::min(E((t - 0.45) / 0.55), out(t, d));
                               LTPose p;
                               p.op = v;
                               p.ty = 14 * (1 - v);
                               return p;
                           }});
    }
    return t;
}

LTTitle quote(const Overlay& row, QSizeF frameSize, const QJsonObject& house)
{
    const QSizeF frame = usable(frameSize);
    const double W = frame.width();
    const double s = NameTitle::scale(row.j);
    const LTFont face = quoteFace(row.j, house);
    const double quoteSize = 46 * s;
    const QFont quoteFont = face.font(quoteSize, QFont::Medium);
    const QFont byFont = face.font(28 * s, QFont::DemiBold);
    const QColor accent = NameTitle::accent(row.j, house);
    const QuoteColours c = quoteColours(row, accent);
    const QString l = look(row);
    const bool minimal = l == QLatin1String("minimal");

    const QStringList lines = wrap(textOf(row, "text"), quoteFont, 0.5 * W);
    const int n = int(lines.size());
    const double L = quoteSize * 1.3, P = 56 * s;
    const double M = widest(lines, quoteFont);
    const QString by = textOf(row, "by");
    // Beside the two margins there is room for a further 30 * s on the left, where the mark or bar
    // goes. At s = 1 with a widest line of 600 the card is 742 wide; the line frames start at 86
    // and are 630 wide, so they end at 716, with 30 to spare for the text.
    const double cw = M + 2 * P + 30 * s;
    // An attribution adds 54 * s. At s = 1 three lines take 179.4, so the card is 291.4 high, or
    // 345.4 with an attribution, which then sits from 249.4 to 293.4.
    const double ch = n * L + 2 * P + (by.isEmpty() ? 0 : 54 * s);

    LTTitle t;
    t.root = Layer::make(place(row, QSizeF(cw, ch), frame));
    t.root->name = QStringLiteral("quote");
    auto& card = *t.root;
    if (c.bg) card.background = *c.bg;
    card.cornerRadius = l == QLatin1String("bold") ? 8 * s : 26 * s;
    if (l == QLatin1String("card")) {
        card.borderColor = grey(1, 0.12);
        card.borderWidth = 1.5 * s;
    }
    // A minimal quote may have no background to cast a shadow, so its lines carry their own
    // instead.
    if (!minimal) shadow(card, 0.45, 30 * s, QPointF(0, 12 * s));
    t.parts.push_back({t.root, nullptr, [](double t, double d) {
                           // This pose moves, fades and scales the card as a whole; the mark and
                           // the lines inside have later entrances of their own. All of them share
                           // the same exit over the last 0.4 s.
                           const double v = std::min(E(t / 0.55), out(t, d));
                           LTPose p;
                           p.op = v;
                           p.ty = 40 * (1 - v);
                           p.sc = 0.97 + 0.03 * v;
                           return p;
                       }});

    LayerPtr mark;
    if (minimal) {
        // Spans the height between the margins, so the bar runs beside the attribution as well as
        // the quote.
        mark = plain(QRectF(0.6 * P, P, 8 * s, ch - 2 * P), accent, 4 * s);
    } else {
        // The frame of the mark begins 36 * s above the card's top edge, so clipping the card to
        // its bounds could cut into the mark.
        mark = textLayer(kMark, markFont(150 * s), c.mark, QRectF(26 * s, -36 * s, 120 * s, 170 * s));
    }
    card.add(mark);
    t.parts.push_back({mark, nullptr, [](double t, double d) {
                           // Runs from 0 at 0.15 s to 1 at 0.65 s. The clamp matters because back
                           // dives far below zero for a negative argument. On the way out only the
                           // opacity falls; the scale stays at 1 once the mark has landed.
                           const double k = clamp01(2 * (t - 0.15));
                           LTPose p;
                           p.op = std::min(E(k), out(t, d));
                           p.sc = std::max(back(k), 0.01);
                           return p;
                       }});

    for (int i = 0; i < n; ++i) {
        auto line = textLayer(lines[i], quoteFont, c.ink, QRectF(P + 30 * s, P + i * L, cw - 2 * P, L + 8));
        if (minimal) shadow(*line, 0.9, 8, QPointF(0, 0));
        card.add(line);
        t.parts.push_back({line, nullptr, [i](double t, double d) {
                               // The factor 2 makes each line take 0.5 s, starting 0.12 s after
                               // the line above.
                               const double v = std::min(E(2 * (t - (0.3 + 0.12 * i))), out(t, d));
                               LTPose p;
                               p.op = v;
                               p.ty = 12 * (1 - v);
                               return p;
                           }});
    }

    if (!by.isEmpty()) {
        auto line = textLayer(QStringLiteral("\u2014 ") + by, byFont, c.by, QRectF(P + 30 * s, P + n * L + 14 * s, cw - 2 * P, 44 * s));
        card.add(line);
        // Follows the line count, so the attribution starts 0.22 s after the last line does: with
        // three lines that line starts at 0.54 and this one at 0.76.
        const double b = 0.12 * n + 0.4;
        t.parts.push_back({line, nullptr, [b](double t, double d) {
                               const double v = std::min(E((t - b) / 0.55), out(t, d));
                               LTPose p;
                               p.op = v;
                               p.tx = -20 * (1 - v);
                               return p;
                           }});
    }
    return t;
}

namespace {

// The measures shared by quoteFit and quoteBox: the margin, the x where the text starts, the width
// it wraps to and the height it may fill. Both must take them from here, or text fitted to one
// width would be drawn in another.
struct BoxGeometry {
    double P, inset, T, room;
};

BoxGeometry boxGeometry(bool minimal, double w, double h)
{
    const double P = 0.1 * std::min(w, h);
    // The margin is a tenth of the shorter side. A tile of 400 × 300 gives 30; the text starts at
    // 30 and is 340 wide, or for a minimal quote starts at 42, clear of the bar, and is 328 wide.
    // Either way it ends at 370, one margin from the right, and may be 234 high.
    return {P, minimal ? 1.4 * P : P, w - 2 * P - (minimal ? 0.4 * P : 0), h - 2.2 * P};
}

QSizeF finiteBox(QSizeF box)
{
    // Sizes that are not finite or are negative become 0, not 1 as in usable: nothing here divides
    // by them.
    const double w = std::isfinite(box.width()) ? std::max(box.width(), 0.0) : 0;
    const double h = std::isfinite(box.height()) ? std::max(box.height(), 0.0) : 0;
    return {w, h};
}

} // namespace

QuoteFit quoteFit(const Overlay& row, QSizeF tile, const QJsonObject& house)
{
    const QSizeF box = finiteBox(tile);
    const double h = box.height();
    const double s = NameTitle::scale(row.j);
    const LTFont face = quoteFace(row.j, house);
    const BoxGeometry g = boxGeometry(look(row) == QLatin1String("minimal"), box.width(), h);
    const bool hasBy = !textOf(row, "by").isEmpty();
    const QString text = textOf(row, "text");

    QuoteFit fit;
    // The cap of 72 comes before the row's scale, so a scale above 1 can exceed it. At scale 1 a
    // tile 300 high starts at 42.
    fit.size = std::min(72.0, 0.14 * h) * s;
    // Each round wraps afresh, since smaller text may need fewer lines. When nothing fits, the
    // size ends above 9.2 and at most 10, with the lines of the round before, which were wrapped
    // at a slightly larger size.
    while (fit.size > 10) {
        fit.lines = wrap(text, face.font(fit.size, QFont::Medium), g.T);
        // Has to match the block height in quoteBox. With 234 of room, four lines and an
        // attribution, size 42 needs 268.8 and 38.64 needs 247.3; 35.55 needs 227.5 and is taken
        // if the text still makes four lines.
        const double block = double(fit.lines.size()) * 1.3 * fit.size + (hasBy ? 1.2 * fit.size : 0);
        if (g.room >= block) break;
        fit.size *= 0.92;
    }
    return fit;
}

LayerPtr quoteBox(const Overlay& row, QSizeF tile, const QJsonObject& house)
{
    const QSizeF box = finiteBox(tile);
    const double w = box.width(), h = box.height();
    const LTFont face = quoteFace(row.j, house);
    const QColor accent = NameTitle::accent(row.j, house);
    const QuoteColours c = quoteColours(row, accent);
    const bool minimal = look(row) == QLatin1String("minimal");
    const BoxGeometry g = boxGeometry(minimal, w, h);
    const QString by = textOf(row, "by");

    auto root = Layer::make(QRectF(0, 0, w, h));
    root->name = QStringLiteral("quoteBox");
    // Text at the smallest size can still be taller than the tile; the clip keeps it from spilling
    // over the neighbours.
    root->masksToBounds = true;
    // A minimal quote without a fill has no background colour, so the tile gets a near-black one.
    root->background = c.bg.value_or(grey(0.06));

    const QuoteFit fit = quoteFit(row, box, house);
    const double z = fit.size;
    const QFont textFont = face.font(z, QFont::Medium);
    const QFont byFont = face.font(std::max(0.6 * z, 10.0), QFont::DemiBold);
    const double L = 1.3 * z;
    const double block = double(fit.lines.size()) * L + (by.isEmpty() ? 0 : 1.2 * z);
    // Centres the block with the attribution included. It turns negative when the block is taller
    // than the tile, and the overflow is then shared between top and bottom.
    const double Y = (h - block) / 2;

    if (minimal) {
        root->add(plain(QRectF(g.P, Y, std::max(0.12 * g.P, 3.0), block), accent, 0.08 * g.P));
    } else {
        // The mark sits above the first line and is held at the tile's top edge when there is too
        // little space for it there.
        root->add(textLayer(kMark, markFont(3 * z), c.mark, QRectF(0.5 * g.P, std::max(Y - 2.2 * z, 0.0), 2.5 * z, 3.4 * z)));
    }
    double y = Y;
    for (const QString& line : fit.lines) {
        root->add(textLayer(line, textFont, c.ink, QRectF(g.inset, y, g.T, L + 6)));
        y += L;
    }
    // The loop has left y at the foot of the last line, and the attribution goes a quarter of the
    // text size below that.
    if (!by.isEmpty())
        root->add(textLayer(QStringLiteral("\u2014 ") + by, byFont, c.by, QRectF(g.inset, y + 0.25 * z, g.T, z)));
    return root;
}

namespace {

QJsonObject newRow(double at, const QJsonObject& house)
{
    QJsonObject row{{"id", newRowId(QStringLiteral("ov"))},
                    {"type", "text"},
                    {"s", at},
                    {"pos", "MC"},
                    {"x", 0},
                    {"y", 0},
                    {"scale", 1},
                    {"look", "dark"},
                    {"anim", "fade"},
                    {"accent", "#8652ff"}};
    // The accent is copied in as it is now, so a later change to the house leaves the value stored
    // in this row alone.
    if (house.contains(QStringLiteral("accent"))) row[QStringLiteral("accent")] = house.value(QStringLiteral("accent"));
    return row;
}

} // namespace

QJsonObject newTitle(double at, const QJsonObject& house)
{
    QJsonObject row = newRow(at, house);
    row[QStringLiteral("macKind")] = QStringLiteral("title");
    row[QStringLiteral("dur")] = 5;
    row[QStringLiteral("text")] = QStringLiteral("The big idea");
    row[QStringLiteral("sub")] = QStringLiteral("A line that sets it up");
    row[QStringLiteral("scrim")] = true;
    return row;
}

// Sets no "quoteLook", so look reads the new row as a card; the "look" key from newRow is a
// different one.
QJsonObject newQuote(double at, const QString& by, const QJsonObject& house)
{
    QJsonObject row = newRow(at, house);
    row[QStringLiteral("macKind")] = QStringLiteral("quote");
    row[QStringLiteral("dur")] = 7;
    row[QStringLiteral("text")] = QStringLiteral("The boring parts matter most.");
    row[QStringLiteral("by")] = by;
    return row;
}

} // namespace sk::Animated
