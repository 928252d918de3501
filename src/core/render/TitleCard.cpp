/*
 * Builds the full-frame card of a title, an outro or another kind of book as a layer tree, and
 * renders small previews of it. The card function first lays down background, picture and dimming,
 * then collects the text lines with their heights, and only then creates their layers, because the
 * block is centred vertically and its total height must be known first. The thumbnail function
 * puts the same card over a still of the book's video, if one can be read, and draws it scaled to
 * the requested size.
 */
#include "render/TitleCard.h"

#include "media/VideoReader.h"
#include "render/Animated.h"
#include "render/Colors.h"
#include "render/NameTitles.h"
#include "render/Renderer.h"
#include "util/Error.h"
#include "util/Json.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sk::Titles {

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

// One row of the card before it is placed. `advance` is the distance down to the next row, and a
// bar uses only its colour and advance.
struct CardLine {
    QString text;
    bool isBar = false;
    QFont font;
    QColor colour;
    double advance = 0;
};

QString textOf(const QJsonObject& card, const char* key)
{
    return strOr(card, QLatin1String(key), {}).left(kMaxTextLength);
}

} // namespace

LayerPtr card(const Book& book, QSizeF size, bool overVideo)
{
    const QJsonObject& c = book.card;
    const double W = std::isfinite(size.width()) ? size.width() : 0;
    const double H = std::isfinite(size.height()) ? size.height() : 0;
    auto root = Layer::make(QRectF(0, 0, W, H));
    root->name = QStringLiteral("card");

    const QColor accent = color(c.value(QStringLiteral("accent")), QStringLiteral("#8652ff")).toQColor();
    // Over a video or a picture the card gets no background colour, so what lies below stays
    // visible, and a dark layer is added to keep the text readable.
    const bool dimmed = overVideo || !book.image.isNull();
    if (!dimmed) root->background = color(c.value(QStringLiteral("bg")), QStringLiteral("#0b0b0d")).toQColor();

    if (!book.image.isNull()) {
        auto picture = Layer::make(QRectF(0, 0, W, H));
        picture->contents = book.image;
        picture->gravity = Gravity::ResizeAspectFill;
        picture->masksToBounds = true;
        root->add(picture);
    }
    if (dimmed) {
        const double v = num(c.value(QStringLiteral("dimV")));
        // A missing, zero or negative value gives 0.45, and 1.5 is held at 0.9, so the picture is
        // never blacked out completely.
        const double a = c.contains(QStringLiteral("dimV")) && v > 0 ? std::min(v, 0.9) : 0.45;
        auto dim = Layer::make(QRectF(0, 0, W, H));
        dim->background = grey(0, a);
        root->add(dim);
    }

    const QString bg = strOr(c, QStringLiteral("bg"), {}).toLower();
    // Only these two backgrounds switch the default text to dark; an explicit "ink" string takes
    // precedence over both defaults.
    const bool light = !dimmed && c.value(QStringLiteral("bg")).isString()
        && (bg == QLatin1String("#f4f2ee") || bg == QLatin1String("#ffffff"));
    const QColor ink = c.value(QStringLiteral("ink")).isString()
        ? color(c.value(QStringLiteral("ink")), QStringLiteral("#0b0b0d")).toQColor()
        : (light ? grey(0.08) : grey(1));
    const QColor softInk = withAlpha(ink, 0.85);

    const double s = c.contains(QStringLiteral("scale")) ? std::clamp(num(c.value(QStringLiteral("scale"))), 0.0, 10.0) : 1;
    const LTFont face = LTFont::of(c, QJsonObject());
    auto font = [&](double pt, QFont::Weight w) { return face.font(pt * s, w); };

    const bool isTitle = book.key == QLatin1String("title");
    const bool isOutro = book.key == QLatin1String("outro");
    const QString layout = strOr(c, QStringLiteral("layout"), isTitle ? QStringLiteral("left") : QStringLiteral("center"));
    const bool centred = layout == QLatin1String("center");
    // Any layout other than "center" is set from the left. In a 1920 frame, centred text starts at
    // 192 and is 1536 wide, left-aligned text starts at 153.6 and is 1497.6 wide.
    const double x = centred ? 0.1 * W : 0.08 * W;
    const double T = centred ? 0.8 * W : 0.78 * W;
    const TextAlign align = centred ? TextAlign::Center : TextAlign::Left;

    QList<CardLine> lines;
    auto add = [&](const QString& text, const QFont& f, QColor colour, double advance) {
        lines << CardLine{text, false, f, colour, advance};
    };
    QString cta;
    if (isTitle) {
        QString top;
        // A "topLine" string wins even when it is empty, which is how the line can be blank
        // although "show" has a value.
        if (c.value(QStringLiteral("topLine")).isString()) top = textOf(c, "topLine");
        else top = textOf(c, "show");
        if (part(c, QStringLiteral("showTop")) && !top.isEmpty()) add(top.toUpper(), font(30, QFont::DemiBold), accent, 46 * s);
        const QString code = textOf(c, "code");
        if (part(c, QStringLiteral("showCode")) && !code.isEmpty()) add(code, font(26, QFont::Medium), ink, 42 * s);
        if (part(c, QStringLiteral("showTitle"))) {
            const QFont f = font(92, QFont::Bold);
            // Each wrapped line becomes a row of its own, 103.04 points high at scale 1, so a
            // longer title pushes the following rows down.
            for (const QString& l : Animated::wrap(textOf(c, "title"), f, T)) add(l, f, ink, 92 * s * 1.12);
        }
        if (part(c, QStringLiteral("showBar"))) lines << CardLine{{}, true, {}, accent, 34 * s};
        QStringList meta;
        const QString guests = textOf(c, "guests"), date = textOf(c, "date");
        if (part(c, QStringLiteral("showGuests")) && !guests.isEmpty()) meta << guests;
        if (part(c, QStringLiteral("showDate")) && !date.isEmpty()) meta << date;
        // Joining puts the dot only between two entries; a lone guest list or date stands without
        // it.
        const QString joined = meta.join(QStringLiteral("  \u00B7  "));
        if (!joined.isEmpty()) add(joined, font(34, QFont::Normal), softInk, 52 * s);
    } else {
        if (part(c, QStringLiteral("showHeadline"))) {
            const QFont f = font(96, QFont::Bold);
            for (const QString& l : Animated::wrap(textOf(c, "headline"), f, T)) add(l, f, ink, 96 * s * 1.12);
        }
        if (part(c, QStringLiteral("showSub"))) {
            const QFont f = font(40, QFont::Normal);
            for (const QString& l : Animated::wrap(textOf(c, "sub"), f, T))
                if (!l.isEmpty()) add(l, f, softInk, 56 * s);
        }
        if (isOutro && part(c, QStringLiteral("showCta"))) cta = textOf(c, "cta");
    }

    double total = 0;
    for (const CardLine& l : lines) total += l.advance;
    const double ctaBlock = cta.isEmpty() ? 0 : 110 * s;
    // Centres rows and button as one block. Two headline lines, one sub line and a button at scale
    // 1 take 215.04 + 56 + 110 = 381.04, so in a 1080 frame the first row starts at 349.48.
    double y = (H - (total + ctaBlock)) / 2;
    for (const CardLine& l : lines) {
        if (l.isBar) {
            // The bar takes 18 of its row's 34 points, counted with the 12 above it, and the rest
            // is space below.
            auto bar = Layer::make(QRectF(centred ? W / 2 - 60 * s : x, y + 12 * s, 120 * s, 6 * s));
            bar->background = l.colour;
            bar->cornerRadius = 3 * s;
            root->add(bar);
        } else {
            // Text is clipped to its layer, so the box is 10 points taller than the row to leave
            // room for descenders; the next row is not moved by it.
            auto text = Layer::make(QRectF(x, y, T, l.advance + 10));
            text->text = TextContent{l.text, l.font, l.colour, align, true, Truncation::None, 2};
            root->add(text);
        }
        y += l.advance;
    }
    if (!cta.isEmpty()) {
        const QFont f = font(32, QFont::DemiBold);
        // Leaves 40 points on each side of the text, but never less than 340 in all at scale 1.
        const double w = std::max(340 * s, 80 * s + textWidth(cta, f));
        auto pill = Layer::make(QRectF(centred ? W / 2 - w / 2 : x, y + 30 * s, w, 72 * s));
        pill->name = QStringLiteral("cta");
        pill->background = accent;
        pill->cornerRadius = 36 * s;
        // Placed relative to the button, as it becomes the button's sublayer.
        auto text = Layer::make(QRectF(0, 14 * s, w, 50 * s));
        text->text = TextContent{cta, f, grey(1), TextAlign::Center, true, Truncation::None, 2};
        pill->add(text);
        root->add(pill);
    }
    return root;
}

QImage thumbnail(const Book& book, QSize size)
{
    constexpr int kMaxSide = 16384;
    // Refuses sizes that are empty or too large before any memory is taken; the caller gets a null
    // image.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide) return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;

    const QSizeF base(1920, 1080);
    auto root = Layer::make(QRectF(QPointF(0, 0), base));
    root->background = grey(0.04);
    QImage frame;
    if (book.video) {
        try {
            frame = media::frameAt(*book.video, 1.0);
        } catch (const Error&) {
            // A video that cannot be read is no failure here: the preview falls back to the card
            // with its own background.
            frame = QImage();
        }
    }
    if (!frame.isNull()) {
        auto still = Layer::make(QRectF(QPointF(0, 0), base));
        still->contents = frame;
        still->gravity = Gravity::ResizeAspectFill;
        still->masksToBounds = true;
        root->add(still);
        // The card is told it lies over video, so it leaves out its background and does not cover
        // the still.
        root->add(card(book, base, true));
    } else {
        root->add(card(book, base, false));
    }

    out.fill(0);
    QPainter p(&out);
    // The card is laid out at 1920 × 1080 and shrunk by the painter, so a preview of 480 × 270 has
    // the same line breaks at a quarter of the size. render picks this scale up from the painter's
    // transform.
    p.scale(size.width() / base.width(), size.height() / base.height());
    render(*root, p, 1);
    p.end();
    return out;
}

} // namespace sk::Titles
