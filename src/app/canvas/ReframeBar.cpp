/*
 * Runs a small row of controls that reframe one person. Every zoom or reset click works out a new
 * framing and sends it through the callback without storing it. The number shown, the state of the
 * reset button and the start of the next step all come from the last set(), so the owner has to
 * answer a commit with a new set() for the bar to move on.
 */
#include "canvas/ReframeBar.h"
#include "kit/Icons.h"
#include "canvas/Reframe.h"
#include "kit/Panels.h"
#include "kit/Theme.h"

#include <QEvent>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace sk {

namespace {

QToolButton* barButton(QWidget* parent, const QString& symbol, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true); // borderless
    b->setIcon(icons::icon(symbol, Qt::white));
    b->setIconSize(QSize(14, 14));
    b->setToolTip(tip);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    // Without a cursor of its own the button would take on its parent's.
    b->setCursor(Qt::ArrowCursor);
    // applyLook() reads the name back to redraw the icon in another ink; the white one above lasts
    // only until the first tint.
    b->setProperty("symbol", symbol);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:2px;background:transparent}"
                                    "QToolButton:hover{background:rgba(128,128,128,0.18);border-radius:4px}"));
    return b;
}

} // namespace

ReframeBar::ReframeBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    setFont(font);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(2);
    row->setSizeConstraint(QLayout::SetFixedSize); // keeps its natural size

    out_ = barButton(this, QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"));
    zoom_ = new QLabel(this);
    // UI fonts draw their digits at one width; the fixed field keeps the bar from jumping.
    zoom_->setFont(font);
    zoom_->setFixedWidth(46);
    zoom_->setAlignment(Qt::AlignCenter);
    zoom_->setAutoFillBackground(false);
    in_ = barButton(this, QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"));
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background:rgba(128,128,128,0.4)"));
    reset_ = barButton(this, QStringLiteral("arrow.counterclockwise"), QStringLiteral("Reset framing"));
    done_ = barButton(this, QStringLiteral("checkmark"), QStringLiteral("Done (Esc)"));
    for (QWidget* w : {static_cast<QWidget*>(out_), static_cast<QWidget*>(zoom_), static_cast<QWidget*>(in_),
                       static_cast<QWidget*>(divider), static_cast<QWidget*>(reset_), static_cast<QWidget*>(done_)})
        row->addWidget(w, 0, Qt::AlignVCenter);

    // Steps start from the framing of the last set(): at zoom 1 a click sends 1.25, and once that
    // has come back the next sends 1.5625, shown as 156 %. At 3.5 the step would give 4.375 and is
    // held at 4.
    connect(out_, &QToolButton::clicked, this, [this] { frame(Reframe::zoomOut(f_)); });
    connect(in_, &QToolButton::clicked, this, [this] { frame(Reframe::zoomIn(f_)); });
    connect(reset_, &QToolButton::clicked, this, [this] { frame(Framing{}); });
    connect(done_, &QToolButton::clicked, this, [this] {
        // A copy: the editor answers with new inputs, which replace the bar's callbacks.
        const auto onSelect = onSelect_;
        // An empty selection means no camera is being reframed any more.
        if (onSelect) onSelect(std::nullopt);
    });
}

void ReframeBar::set(const QString& id, const Framing& framing,
                     std::function<void(const QString&, const Framing&, bool)> onFrame,
                     std::function<void(const std::optional<QString>&)> onSelect)
{
    id_ = id;
    f_ = framing;
    onFrame_ = std::move(onFrame);
    onSelect_ = std::move(onSelect);
    zoom_->setText(Reframe::percent(framing.z));
    // At the default framing a reset would send the value already held, so the button is off.
    reset_->setEnabled(!(framing == Framing{}));
    // The constructor does not tint, so this call makes sure the look is set once there is
    // something to show.
    applyLook();
}

void ReframeBar::applyLook()
{
    const bool dark = Theme::isDark(this);
    // Inputs can arrive at every clock tick, so icons are rebuilt only when dark and light swap;
    // lookSet_ lets the first call through whatever lookDark_ starts as.
    if (lookSet_ && dark == lookDark_) return;
    lookSet_ = true;
    lookDark_ = dark;
    const QColor ink = dark ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 217);
    for (QToolButton* b : {out_, in_, reset_, done_}) b->setIcon(icons::icon(b->property("symbol").toString(), ink));
    QPalette pal = zoom_->palette();
    pal.setColor(QPalette::WindowText, ink);
    zoom_->setPalette(pal);
    update();
}

void ReframeBar::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) applyLook();
}

void ReframeBar::frame(const Framing& f)
{
    // Copies: the editor answers with new inputs, which replace the bar's person and callbacks.
    const auto onFrame = onFrame_;
    const QString id = id_;
    if (onFrame) onFrame(id, f, true);
}

void ReframeBar::paintEvent(QPaintEvent*)
{
    // A capsule in the look of the window's floating panels. Under the panel's own (possibly
    // see-through) surface lies the panel colour at full strength, so nothing of the picture,
    // its graphics or its captions shows through the bar's text.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    // Half a pixel inside the widget, so that a one-pixel line centred on the edge is not cut off.
    // A bar 28 high gives a shape 27 high with a radius of 13.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    SheetLook look = sheetLook(SheetKind::Floating, Theme::liquid(), Theme::glass(), Theme::shade(), Theme::panel(),
                               radius, dark);
    // Keeps the ends fully round even if the look came back with another radius.
    look.radius = radius;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel().resolve(dark));
    p.drawRoundedRect(r, radius, radius);
    paintSheet(p, r, look, dark);
    // A look without a stroke of its own gets a faint edge, light on dark and dark on light.
    if (!look.stroke.isValid()) {
        QColor edge = dark ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 30);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
}

} // namespace sk
