/*
 * Paints the ground under a window's panels in a fixed order: a neutral colour, the room colour
 * over it, a blurred camera frame as light, then a vertical shading. GlassRoom makes light_ from a
 * frame in setAmbientFrame and keeps the finished room, panel shadows included, in picture_, which
 * it redraws when pictureKey gives a different list of numbers. RoomBackdrop has no light and
 * keeps no picture, so it draws its layers in each paint. A settings change only asks for a
 * repaint; shade and appearance are read afresh while painting.
 */
#include "kit/Backdrop.h"
#include "kit/Blur.h"
#include "kit/Panels.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace sk {

double ambientStrength(int shade)
{
    static constexpr double k[5] = {0.34, 0.26, 0.20, 0.14, 0.09};
    return k[std::clamp(shade, 0, 4)];
}

// The stronger the light, the more of the ground shows through: shade 0 gives 1 − 0.5 × 0.34 =
// 0.83, shade 4 gives 0.955.
double roomOpacity(int shade) { return 1.0 - 0.5 * ambientStrength(shade); }

QImage ambientImage(const QImage& frame)
{
    if (frame.isNull()) return {};
    const QSize size(96, 54);
    // Expanding leaves both sides at least as large as the target, and the copy then cuts out the
    // centre: a 1000 × 1000 frame becomes 96 × 96 and loses 21 rows at the top and 21 at the
    // bottom.
    QImage filled = frame.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    filled = filled.copy((filled.width() - size.width()) / 2, (filled.height() - size.height()) / 2, size.width(), size.height());
    return blurred(filled, 6);
}

QRectF ambientRect(const QSizeF& view)
{
    // The middle 80 × 45 of the 96 × 54 picture covers the view: 1600 × 900 gives a scale of 20
    // and a rectangle of 1920 × 1080 that starts at (−160, −90).
    const double sx = view.width() / 80.0, sy = view.height() / 45.0;
    const QSizeF size(96 * sx, 54 * sy);
    return QRectF(QPointF(view.width() / 2 - size.width() / 2, view.height() / 2 - size.height() / 2), size);
}

void paintRoom(QPainter& p, const QRectF& rect, int shade, bool dark, const QImage& light)
{
    const Theme::Dynamic room = Theme::roomAt(shade);
    // No window manager here shows the desktop through a window: a neutral ground stands for it.
    p.fillRect(rect, dark ? QColor(14, 14, 17) : QColor(214, 214, 220));
    QColor r = room.resolve(dark);
    p.save();
    p.setOpacity(roomOpacity(shade));
    p.fillRect(rect, r);
    p.restore();
    if (!light.isNull()) {
        p.save();
        p.setOpacity(ambientStrength(shade));
        // The picture is stretched many times over, so without smoothing its pixels would show as
        // blocks. The clip cuts off what ambientRect lets hang outside rect.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(rect);
        p.drawImage(ambientRect(rect.size()).translated(rect.topLeft()), light);
        p.restore();
    }
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    QColor top = r, bottom = r;
    // The room's own colour goes over the light, thin at the top and dense at the bottom, so the
    // light fades downwards.
    top.setAlphaF(0.2f);
    bottom.setAlphaF(0.75f);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect, g);
}

GlassRoom::GlassRoom(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("shade") || key == QLatin1String("appearance") || key == QLatin1String("glass")) update();
    });
}

void GlassRoom::setAmbientFrame(const QImage& frame)
{
    light_ = ambientImage(frame);
    update();
}

std::vector<double> GlassRoom::pictureKey() const
{
    // A double holds whole numbers exactly up to 2^53, so the 48 bits kept of the cache key are
    // not rounded and a new light gives a new key.
    std::vector<double> key{double(width()), double(height()), devicePixelRatioF(), double(Theme::shade()),
                            double(Theme::isDark(this)), double(light_.cacheKey() & 0xffffffffffffLL)};
    QWidget* top = window();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    for (FloatingPanel* panel : FloatingPanel::all()) {
        if (panel->window() != top || !panel->isVisibleTo(top)) continue;
        const SheetLook l = panel->look();
        // A panel without a shadow leaves no mark on the room, so moving it must not force a
        // redraw.
        if (l.shadowAlpha <= 0) continue;
        const QRect r(panel->mapTo(top, QPoint(0, 0)) - origin, panel->size());
        key.insert(key.end(), {double(r.x()), double(r.y()), double(r.width()), double(r.height()), l.radius,
                               l.shadowAlpha, l.shadowRadius, l.shadowDy});
    }
    return key;
}

void GlassRoom::paintEvent(QPaintEvent*)
{
    // The room changes only with its size, its look, the light and the panels' places, while
    // the panels over it repaint all the time (each edit repaints the timeline, and the room
    // under it): the room is drawn once into a picture, and each paint copies what it needs.
    std::vector<double> key = pictureKey();
    if (key != pictureKey_ || picture_.isNull()) {
        pictureKey_ = std::move(key);
        const qreal dpr = devicePixelRatioF();
        picture_ = QImage(QSize(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr)))),
                          QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(Qt::transparent);
        // This painter ends with the block, before picture_ is drawn to the widget below.
        QPainter room(&picture_);
        paintRoom(room, QRectF(rect()), Theme::shade(), Theme::isDark(this), light_);
        paintPanelShadows(room, this);
    }
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), picture_);
}

RoomBackdrop::RoomBackdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("shade") || key == QLatin1String("appearance")) update();
    });
}

void RoomBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = Theme::isDark(this);
    const int shade = Theme::shade();
    if (Theme::liquid()) {
        paintRoom(p, QRectF(rect()), shade, dark, QImage());
    } else {
        p.fillRect(rect(), Theme::roomAt(shade).resolve(dark));
        QRadialGradient glow(QPointF(width() * 0.12, 0.0), 700);
        QColor a = accent(), clear = accent();
        a.setAlphaF(0.04f);
        clear.setAlphaF(0.0f);
        glow.setColorAt(0, a);
        glow.setColorAt(1, clear);
        p.fillRect(rect(), glow);
    }
    paintPanelShadows(p, this);
}

} // namespace sk
