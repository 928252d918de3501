#include "setup/ProgramStrip.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "util/Clock.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace sk {

ProgramStrip::ProgramStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("programStrip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kit::scaledInt(48));
}

QSize ProgramStrip::sizeHint() const { return QSize(600, kit::scaledInt(48)); }
QSize ProgramStrip::minimumSizeHint() const { return QSize(120, kit::scaledInt(48)); }

void ProgramStrip::set(const QList<setup::StripPart>& parts, double t, const QList<double>& chapters,
                       std::optional<std::pair<double, double>> range)
{
    parts_ = parts;
    t_ = t;
    chapters_ = chapters;
    range_ = range;
    update();
}

double ProgramStrip::playheadX() const
{
    return setup::xOf(parts_, setup::widths(parts_, width(), kit::scaled(84)), t_);
}

void ProgramStrip::press(double x)
{
    const auto t = setup::timeAt(parts_, setup::widths(parts_, width(), kit::scaled(84)), x, width());
    if (t && seek) seek(*t);
}

void ProgramStrip::mousePressEvent(QMouseEvent* e) { press(e->position().x()); }
void ProgramStrip::mouseMoveEvent(QMouseEvent* e) { press(e->position().x()); }

void ProgramStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kit::uiScale();
    const double top = 5 * s, h = 38 * s;
    const QList<double> w = setup::widths(parts_, width(), 84 * s);
    double x = 0;
    const QFont font = kit::font(11, QFont::DemiBold);
    p.setFont(font);
    for (int i = 0; i < parts_.size(); ++i) {
        const QColor c = setup::partColor(parts_[i].key);
        const QRectF r(x, top, std::max(w[i] - 3, 2.0), h);
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7 * s, 7 * s);
        QColor fill = c, line = c;
        fill.setAlphaF(0.22);
        line.setAlphaF(0.55);
        p.fillPath(path, fill);
        p.setPen(QPen(line, 1));
        p.drawPath(path);
        p.save();
        p.setClipPath(path);
        double tx = r.left() + 8 * s;
        const double icon = 13 * s;
        icons::paint(p, QRectF(tx, r.center().y() - icon / 2, icon, icon), setup::partIcon(parts_[i].key), kit::primary(this));
        tx += icon + 5 * s;
        p.setPen(kit::primary(this));
        const QString name = setup::partName(parts_[i].key);
        p.drawText(QRectF(tx, r.top(), 1e4, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        tx += p.fontMetrics().horizontalAdvance(name) + 5 * s;
        p.setPen(kit::secondary(this));
        p.drawText(QRectF(tx, r.top(), 1e4, r.height()), Qt::AlignVCenter | Qt::AlignLeft, clock(parts_[i].dur));
        p.restore();
        x += w[i];
    }
    p.setPen(Qt::NoPen);
    for (double c : chapters_) p.fillRect(QRectF(setup::xOf(parts_, w, c), top, 1, 12 * s), kit::primary(this, 0.5));
    if (range_) {
        const double a = setup::xOf(parts_, w, range_->first), b = setup::xOf(parts_, w, range_->second);
        QColor fill = Theme::lime;
        fill.setAlphaF(0.22);
        const QRectF r(a, top, std::max(b - a, 2.0), h);
        p.fillRect(r, fill);
        p.setPen(QPen(Theme::lime, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::lime);
    p.drawRoundedRect(QRectF(setup::xOf(parts_, w, t_) - 1.5, 0, 3, height()), 1.5, 1.5);
}

} // namespace sk
