/*
 * Draws the programme as a row of blocks and turns pointer positions back into programme times.
 * set() stores what to show; a press only reports a time through seek, and the playhead moves when
 * set() is called again with the new time. Painting, seeking, the tooltip and playheadX() each
 * work out the block widths afresh from the widget's width and the same minimum of 84, so that
 * minimum must change in all of them together or clicks land beside what is drawn.
 */
#include "setup/ProgramStrip.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "util/Clock.h"
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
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

// A drag past either end still seeks, because timeAt() clamps x to the strip. Without parts there
// is no time to give, and seek may be unset, so both are checked.
void ProgramStrip::press(double x)
{
    const auto t = setup::timeAt(parts_, setup::widths(parts_, width(), kit::scaled(84)), x, width());
    if (t && seek) seek(*t);
}

bool ProgramStrip::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // The part under the pointer, by name and length.
        const auto* h = static_cast<QHelpEvent*>(e);
        const QList<double> w = setup::widths(parts_, width(), kit::scaled(84));
        double x = 0;
        for (int i = 0; i < parts_.size(); ++i) {
            // The right edge is excluded, so a pointer on a border belongs to the later block
            // only.
            if (h->pos().x() >= x && h->pos().x() < x + w[i]) {
                QToolTip::showText(h->globalPos(), setup::partName(parts_[i].key) + QStringLiteral(" · ") + clock(parts_[i].dur), this);
                return true;
            }
            x += w[i];
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void ProgramStrip::mousePressEvent(QMouseEvent* e) { press(e->position().x()); }
// The constructor leaves mouse tracking off, so Qt sends moves only while a button is held.
void ProgramStrip::mouseMoveEvent(QMouseEvent* e) { press(e->position().x()); }

void ProgramStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kit::uiScale();
    // 5 + 38 + 5 makes the fixed height of 48, so the playhead, drawn at full height, stands out
    // above and below the blocks.
    const double top = 5 * s, h = 38 * s;
    const QList<double> w = setup::widths(parts_, width(), 84 * s);
    double x = 0;
    const QFont font = kit::font(11, QFont::DemiBold);
    p.setFont(font);
    for (int i = 0; i < parts_.size(); ++i) {
        const QColor c = setup::partColor(parts_[i].key);
        // The gap of 3 is taken from the block's right side while x still advances by the full
        // width, which keeps blocks in line with xOf(). The floor of 2 keeps a very short part
        // visible.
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
        // Cuts icon and text at the rounded outline; the restore() below ends the clip before the
        // next block.
        p.setClipPath(path);
        double tx = r.left() + 8 * s;
        const double icon = 13 * s;
        icons::paint(p, QRectF(tx, r.center().y() - icon / 2, icon, icon), setup::partIcon(parts_[i].key), kit::primary(this));
        tx += icon + 5 * s;
        // A narrow block keeps its name readable: the length goes first, then the name is
        // shortened with an ellipsis (the tooltip gives both).
        const QFontMetricsF fm(font);
        const double room = r.right() - 8 * s - tx;
        const QString name = setup::partName(parts_[i].key), length = clock(parts_[i].dur);
        const double nameW = fm.horizontalAdvance(name);
        p.setPen(kit::primary(this));
        if (nameW <= room) {
            p.drawText(QRectF(tx, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
            const double lx = tx + nameW + 5 * s;
            if (fm.horizontalAdvance(length) <= r.right() - 8 * s - lx) {
                p.setPen(kit::secondary(this));
                p.drawText(QRectF(lx, r.top(), 1e4, r.height()), Qt::AlignVCenter | Qt::AlignLeft, length);
            }
        } else if (room > 0) {
            p.drawText(QRectF(tx, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(name, Qt::ElideRight, room));
        }
        p.restore();
        x += w[i];
    }
    p.setPen(Qt::NoPen);
    for (double c : chapters_) p.fillRect(QRectF(setup::xOf(parts_, w, c), top, 1, 12 * s), kit::primary(this, 0.5));
    if (range_) {
        // An empty range still shows as a band 2 wide.
        const double a = setup::xOf(parts_, w, range_->first), b = setup::xOf(parts_, w, range_->second);
        QColor fill = Theme::lime;
        fill.setAlphaF(0.22);
        const QRectF r(a, top, std::max(b - a, 2.0), h);
        p.fillRect(r, fill);
        p.setPen(QPen(Theme::lime, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Drawn last to lie over everything. The pen is cleared again because the range outline leaves
    // a lime one, and the 1.5 offset centres the bar on its time.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::lime);
    p.drawRoundedRect(QRectF(setup::xOf(parts_, w, t_) - 1.5, 0, 3, height()), 1.5, 1.5);
}

} // namespace sk
