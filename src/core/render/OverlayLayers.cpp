/*
 * Builds the still layer tree for one overlay row at a given frame size. `layer` rejects an empty
 * frame, then picks a builder by the row's type string. The two text builders measure their text
 * to size a box and let `place` position it, while the picture builder takes its box from the row
 * and decodes an image for it. `tilePerson` stands apart and only reads the row. The functions
 * share no mutable state, so calls can come in any order.
 */
#include "render/OverlayLayers.h"

#include "render/Colors.h"
#include "render/NameTitles.h"
#include "render/Renderer.h"
#include "util/Json.h"
#include "util/Paths.h"

#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace sk::OverlayLayers {

namespace {

// Pictures are decoded at most this many pixels on a side, and a box may be at most this many
// frames wide or high: values from the project cannot make us allocate without bound.
constexpr int kMaxPictureSide = 8192;
constexpr double kMaxBoxFrames = 4;

using Titles::grey;

// Reads the row's own accent only; unlike NameTitle::accent there is no house colour to fall back
// on.
QColor accentOf(const Overlay& g)
{
    return Titles::color(g.j.value("accent"), QStringLiteral("#8652ff")).toQColor();
}

LayerPtr textLayer(const QString& s, const QFont& f, QColor c, const QRectF& frame)
{
    auto l = Layer::make(frame);
    l->text = TextContent{s, f, c, TextAlign::Left, true, Truncation::None, 2};
    return l;
}

// `missing` applies only when the key is absent. A value that is present but not a finite number
// gives 0, so no "opacity" key means 1, while the string "0.5" gives 0 and an invisible picture.
double number(const QJsonObject& j, const char* key, double missing)
{
    const auto it = j.constFind(QLatin1String(key));
    if (it == j.constEnd()) return missing;
    return it->isDouble() && std::isfinite(it->toDouble()) ? it->toDouble() : 0;
}

// `Overlay::frame` works in fractions of the frame, so the box goes in divided by `size` and only
// the origin is scaled back. In a 1920 × 1080 frame a box 480 wide goes in as 0.25, and a returned
// x of 0.1 becomes 192. `size` must be non-zero.
QRectF place(const Overlay& g, QSizeF box, QSizeF size, const QRectF& container)
{
    const double fw = size.width(), fh = size.height();
    const QRectF r = g.frame(QSizeF(box.width() / fw, box.height() / fh), container, 4);
    return QRectF(r.x() * fw, r.y() * fh, box.width(), box.height());
}

LayerPtr nameBox(const Overlay& g, QSizeF size, std::optional<QRectF> tile)
{
    const QJsonObject& j = g.j;
    const double s = NameTitle::scale(j);
    const QString name = strOr(j, "name", {}).left(kMaxTextLength);
    const QString role = strOr(j, "role", {}).left(kMaxTextLength);
    const bool light = strOr(j, "box", "light") == "light";
    const LTFont face(LTFont::Modern);
    const QFont nameFont = face.font(40 * s, QFont::Bold), roleFont = face.font(26 * s, QFont::Medium);
    // The wider of the two lines sets the width. At scale 1 with a widest line of 300, W is 364
    // and the text frames are W - 40 = 324 wide, 24 more than the text needs.
    const double W = 64 * s + std::max(textWidth(name, nameFont), textWidth(role, roleFont));
    const double H = 104 * s;
    const double fw = size.width(), fh = size.height();
    const QRectF container = tile ? QRectF(tile->x() / fw, tile->y() / fh, tile->width() / fw, tile->height() / fh)
                                  : QRectF(0, 0, 1, 1);
    auto box = Layer::make(place(g, QSizeF(W, H), size, container));
    box->name = "nameBox";
    const auto fill = g.fill();
    box->background = fill ? fill->toQColor() : light ? grey(1, 0.94) : grey(0.05, 0.85);
    box->cornerRadius = 10 * s;

    auto bar = Layer::make(QRectF(0, 0, 8 * s, H));
    bar->background = accentOf(g);
    box->add(bar);

    const auto ink = g.ink();
    const QColor nameInk = ink ? ink->toQColor() : light ? grey(0.08) : grey(1);
    QColor roleInk = light ? grey(0.35) : grey(0.8);
    // A custom ink colours both lines; the role line is told apart by its alpha, which replaces
    // the ink's own.
    if (ink) {
        roleInk = ink->toQColor();
        roleInk.setAlphaF(0.72f);
    }
    box->add(textLayer(name, nameFont, nameInk, QRectF(32 * s, 12 * s, W - 40 * s, 52 * s)));
    box->add(textLayer(role, roleFont, roleInk, QRectF(32 * s, 62 * s, W - 40 * s, 36 * s)));
    return box;
}

LayerPtr callout(const Overlay& g, QSizeF size)
{
    const QJsonObject& j = g.j;
    const double s = NameTitle::scale(j);
    const QString text = strOr(j, "text", {}).left(kMaxTextLength);
    const bool dark = strOr(j, "look", "dark") == "dark";
    const QFont font = LTFont(LTFont::Modern).font(44 * s, QFont::DemiBold);
    // Long text stops widening the box at 80% of the frame, 1536 points in a 1920 frame. The text
    // frame below is derived from W, so it shrinks with it.
    const double W = std::min(56 * s + textWidth(text, font), 0.8 * size.width());
    const double H = 84 * s;
    auto box = Layer::make(place(g, QSizeF(W, H), size, QRectF(0, 0, 1, 1)));
    box->name = "callout";
    box->cornerRadius = 12 * s;
    const auto fill = g.fill();
    box->background = fill ? fill->toQColor() : dark ? grey(0.05, 0.85) : grey(1, 0.94);
    box->borderColor = accentOf(g);
    box->borderWidth = 3 * s;
    const auto ink = g.ink();
    const QColor c = ink ? ink->toQColor() : dark ? grey(1) : grey(0.08);
    box->add(textLayer(text, font, c, QRectF(28 * s, 14 * s, W - 48 * s, 60 * s)));
    return box;
}

QImage readPicture(const QString& file, QSizeF box)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The size is read before decoding so that the limit can shape the decode itself: 16384 × 4096
    // is read as 8192 × 2048. The limit is square, so a quarter turn from the auto transform still
    // fits it.
    QSize full = reader.size();
    if (full.isValid() && (full.width() > kMaxPictureSide || full.height() > kMaxPictureSide))
        reader.setScaledSize(full.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return img;
    // Keep no more pixels than the box can show at full frame size (covering it), so drawing
    // every frame stays cheap.
    const QSize cover = img.size().scaled(QSize(std::max(1, int(std::ceil(box.width()))),
                                                std::max(1, int(std::ceil(box.height())))),
                                          Qt::KeepAspectRatioByExpanding);
    // Only shrinks. For a 1920 × 1080 box a 4000 × 3000 picture becomes 1920 × 1440, while an 800
    // × 600 one keeps its pixels.
    if (cover.width() < img.width() && cover.height() < img.height())
        img = img.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

LayerPtr picture(const Overlay& g, QSizeF size, const std::optional<QString>& folder)
{
    if (g.inGrid() || !folder) return nullptr;
    const auto path = str(g.j.value("path"));
    if (!path) return nullptr;
    const auto file = resolveInside(*folder, *path);
    if (!file) return nullptr;

    QSizeF unit = g.boxSize();
    // Clamped before placing, because the resulting frame also sets how many pixels `readPicture`
    // keeps.
    unit = QSizeF(std::clamp(unit.width(), 0.0, kMaxBoxFrames), std::clamp(unit.height(), 0.0, kMaxBoxFrames));
    const QRectF r = g.frame(unit, QRectF(0, 0, 1, 1), 4);
    const QRectF frame(r.x() * size.width(), r.y() * size.height(), r.width() * size.width(),
                       r.height() * size.height());
    const QImage img = readPicture(*file, frame.size());
    if (img.isNull()) return nullptr;

    auto l = Layer::make(frame);
    l->name = "picture";
    l->contents = img;
    l->gravity = strOr(g.j, "fit", "cover") == "cover" ? Gravity::ResizeAspectFill : Gravity::ResizeAspect;
    l->masksToBounds = true;
    // The radius counts in steps of 12 points: missing gives 12, 2.5 gives 30, and a negative or
    // non-numeric value gives square corners.
    l->cornerRadius = std::clamp(number(g.j, "radius", 1) * 12, 0.0, 1e6);
    l->opacity = std::clamp(number(g.j, "opacity", 1), 0.0, 1.0);
    return l;
}

} // namespace

LayerPtr layer(const Overlay& graphic, QSizeF size, std::optional<QRectF> tile, const std::optional<QString>& folder)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes; the builders
    // divide by these values.
    if (!(size.width() > 0) || !(size.height() > 0)) return nullptr;
    const QString type = graphic.type();
    if (type == "lt") return nameBox(graphic, size, tile);
    if (type == "text") return callout(graphic, size);
    if (type == "image") return picture(graphic, size, folder);
    return nullptr;
}

// An "lt" row without a "pid" string yields an empty string, not nullopt, so callers must tell the
// two apart.
std::optional<QString> tilePerson(const Overlay& graphic)
{
    if (graphic.type() != QLatin1String("lt")) return std::nullopt;
    if (boolean(graphic.j.value(QStringLiteral("attach"))) == false) return std::nullopt;
    return str(graphic.j.value(QStringLiteral("pid"))).value_or(QString());
}

} // namespace sk::OverlayLayers
