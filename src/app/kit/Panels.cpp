/*
 * Decides how floating sheets look, then paints them, their shadows and a plain tinted block.
 * sheetLook turns a kind and the theme settings into a SheetLook, and the two paint functions
 * follow that description without consulting the kind. FloatingPanel works its look out afresh at
 * each paint, so there is no stored look to refresh. Panels join a shared list when made and leave
 * it when destroyed; paintPanelShadows walks the list and draws the shadows on a host widget. As
 * the shadow lies on another widget, a panel that moves, resizes, shows or hides must update its
 * whole window.
 */
#include "kit/Panels.h"
#include "kit/Blur.h"
#include "kit/Metrics.h"
#include <QCache>
#include <QChildEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

namespace sk {

double classicFillOpacity(int shade)
{
    static constexpr double kOpacity[5] = {0.55, 0.62, 0.70, 0.78, 0.86};
    // A shade out of range takes the nearest end: 7 gives 0.86 and -1 gives 0.55.
    return kOpacity[std::clamp(shade, 0, 4)];
}

QColor materialColour(bool dark)
{
    return dark ? QColor(58, 58, 64, 120) : QColor(255, 255, 255, 150);
}

SheetLook sheetLook(SheetKind kind, bool liquid, bool glass, int shade, const Theme::Dynamic& colour,
                    double glassRadius, bool dark)
{
    // The glass look leaves shadowAlpha at 0 and clips off, so such a panel gets no painted shadow
    // and its children are not masked.
    SheetLook glassLook;
    glassLook.radius = glassRadius;
    glassLook.material = true;
    glassLook.glassRim = true;

    auto classicCard = [&] {
        SheetLook l;
        l.radius = 14;
        QColor c = colour.resolve(dark);
        if (glass) {
            l.material = true;
            // Multiplied into the colour's own alpha: at shade 2 an opaque colour ends at 0.70,
            // and a half-transparent one at 0.35.
            c.setAlphaF(float(c.alphaF() * classicFillOpacity(shade)));
        }
        l.fill = c;
        l.topHighlight = true;
        l.shadowAlpha = 0.25;
        l.shadowRadius = 14;
        l.shadowDy = 6;
        l.clips = true;
        return l;
    };

    switch (kind) {
    case SheetKind::GlassSheet:
        return glassLook;
    case SheetKind::ClassicFloating:
        return classicCard();
    case SheetKind::Floating:
        // The fixed radius replaces glassRadius, which therefore matters for GlassSheet alone.
        if (liquid) { glassLook.radius = 18; return glassLook; }
        return classicCard();
    case SheetKind::Rail:
        if (liquid) { glassLook.radius = 22; return glassLook; }
        return classicCard();
    case SheetKind::Dock:
        if (liquid) { glassLook.radius = 16; return glassLook; }
        {
            SheetLook l;
            l.radius = 14;
            l.material = true;
            QColor s = Theme::label().resolve(dark);
            s.setAlphaF(0.12f);
            l.stroke = s;
            l.shadowAlpha = 0.4;
            l.shadowRadius = 18;
            l.shadowDy = 8;
            return l;
        }
    }
    return glassLook;
}

namespace {

QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A blurred shadow image of a rounded rectangle, cached by size.
QImage shadowImage(QSize size, double radius, double blur)
{
    // Holds up to 64 images, each counted as one whatever its size. The key leaves out opacity and
    // offset because they are applied when the image is drawn, so sheets that differ only in those
    // share an image.
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(radius).arg(blur);
    if (QImage* hit = cache.object(key)) return *hit;
    // Room for the blur to spread beyond the shape: a blur of 14 gives 21 pixels a side, so a 200
    // × 100 sheet needs a 242 × 142 image.
    const int pad = static_cast<int>(std::ceil(blur * 1.5));
    QImage img(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(rounded(QRectF(pad, pad, size.width(), size.height()), radius), Qt::black);
    }
    // Blur at half size: shadows are soft anyway.
    QImage small = img.scaled(img.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The radius is halved along with the image, so the blur keeps its extent once scaled back up.
    small = blurred(small, blur / 2.0);
    QImage out = small.scaled(img.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The cache owns this copy and may delete it at a later insert; the caller gets its own
    // QImage, which shares the pixels without depending on the cache.
    cache.insert(key, new QImage(out));
    return out;
}

} // namespace

void paintSheetShadow(QPainter& p, const QRectF& rect, const SheetLook& look)
{
    if (look.shadowAlpha <= 0 || rect.isEmpty()) return;
    const QImage img = shadowImage(rect.size().toSize(), look.radius, look.shadowRadius);
    // Recovers the padding from the image itself: 242 against a sheet of 200 gives 21, which puts
    // the shape in the image right under the sheet before the downward shift.
    const double pad = (img.width() - rect.width()) / 2.0;
    p.save();
    p.setOpacity(p.opacity() * look.shadowAlpha);
    p.drawImage(QPointF(rect.left() - pad, rect.top() - pad + look.shadowDy), img);
    p.restore();
}

void paintSheet(QPainter& p, const QRectF& rect, const SheetLook& look, bool dark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The layers go from back to front: material, fill, rim, highlight, stroke. The fill must come
    // after the material, because its alpha decides how much of the material shows through.
    const QPainterPath path = rounded(rect, look.radius);
    if (look.material) p.fillPath(path, materialColour(dark));
    if (look.fill.isValid()) p.fillPath(path, look.fill);
    if (look.glassRim) {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, dark ? 40 : 170));
        g.setColorAt(0.5, QColor(255, 255, 255, dark ? 8 : 60));
        g.setColorAt(1, QColor(255, 255, 255, dark ? 22 : 120));
        p.setPen(QPen(QBrush(g), 1));
        // Half a pixel inward keeps the whole 1-pixel line inside the sheet. The radius shrinks by
        // the same half so the curves stay parallel, and stops at 0 for square corners.
        p.drawPath(rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, look.radius - 0.5)));
    }
    if (look.topHighlight) {
        QColor top = Theme::label().resolve(dark), bottom = top;
        top.setAlphaF(0.09f);
        bottom.setAlphaF(0.0f);
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QPen(QBrush(g), 1));
        p.drawPath(rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, look.radius - 0.5)));
    }
    if (look.stroke.isValid()) {
        p.setPen(QPen(look.stroke, 1));
        p.drawPath(path);
    }
    p.restore();
}

namespace {
// The list is created on first use, so it exists before the first panel registers. It does not own
// the panels.
QList<FloatingPanel*>& livePanels()
{
    static QList<FloatingPanel*> panels;
    return panels;
}
} // namespace

FloatingPanel::FloatingPanel(SheetKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    livePanels().append(this);
}

// Without the removal, paintPanelShadows would follow a pointer to a destroyed panel.
FloatingPanel::~FloatingPanel() { livePanels().removeOne(this); }

const QList<FloatingPanel*>& FloatingPanel::all() { return livePanels(); }

void FloatingPanel::setFill(SheetFill fill) { fill_ = fill; update(); }
void FloatingPanel::setGlassRadius(double radius) { glassRadius_ = radius; update(); }

SheetLook FloatingPanel::look() const
{
    const Theme::Dynamic colour = fill_ == SheetFill::Room ? Theme::room() : Theme::panel();
    return sheetLook(kind_, Theme::liquid(), Theme::glass(), Theme::shade(), colour, glassRadius_, Theme::isDark(this));
}

void FloatingPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSheet(p, QRectF(rect()), look(), Theme::isDark(this));
}

// Cuts the children with masks, since a child paints over its parent and would otherwise cover the
// rounded corners.
void FloatingPanel::clipChildren()
{
    const SheetLook l = look();
    if (!l.clips) return;
    const QRegion region(rounded(QRectF(rect()), l.radius).toFillPolygon().toPolygon());
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Layouts and other plain objects are also among the children, and a child that is a
        // window of its own is not placed inside the panel.
        if (!w || w->isWindow()) continue;
        // Brings the panel's shape into the child's coordinates: for a child at (10, 10) the
        // region moves by (-10, -10), and is then limited to the child's own rectangle.
        const QRegion local = region.translated(-w->pos()) & QRegion(w->rect());
        // A child that touches no corner needs no mask, and one left from an earlier size is
        // removed.
        if (local == QRegion(w->rect())) w->clearMask();
        else w->setMask(local);
    }
}

void FloatingPanel::geometryMoved()
{
    // Updating the panel alone would leave its old shadow standing on the host around it.
    if (QWidget* w = window()) w->update();
}

void FloatingPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    clipChildren();
    geometryMoved();
}

void FloatingPanel::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    geometryMoved();
}

void FloatingPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    clipChildren();
    geometryMoved();
}

void FloatingPanel::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    geometryMoved();
}

bool FloatingPanel::event(QEvent* e)
{
    const bool done = QWidget::event(e);
    // New or newly arranged children may reach into a corner, so the masks are worked out again
    // after the base class has handled the event.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::ChildAdded) clipChildren();
    return done;
}

void paintPanelShadows(QPainter& p, QWidget* host)
{
    QWidget* top = host->window();
    const QPoint hostOrigin = host->mapTo(top, QPoint(0, 0));
    for (FloatingPanel* panel : FloatingPanel::all()) {
        // The list covers the whole program, so panels of other windows are passed over, as are
        // those hidden within this one.
        if (panel->window() != top || !panel->isVisibleTo(top)) continue;
        const SheetLook l = panel->look();
        if (l.shadowAlpha <= 0) continue;
        // Both origins go through the window, so the panel need not be a descendant of the host. A
        // panel at (100, 50) and a host at (0, 40) give (100, 10).
        const QPoint origin = panel->mapTo(top, QPoint(0, 0)) - hostOrigin;
        paintSheetShadow(p, QRectF(origin, panel->size()), l);
    }
}

TintBlock::TintBlock(double alpha, double radius, QWidget* parent) : QWidget(parent), alpha_(alpha), radius_(radius) {}

void TintBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::primary(this, alpha_));
    const double r = radius_ < 0 ? height() / 2.0 : radius_;
    p.drawRoundedRect(QRectF(rect()), r, r);
}

} // namespace sk
