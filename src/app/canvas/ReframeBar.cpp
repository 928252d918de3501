#include "canvas/ReframeBar.h"
#include "kit/Icons.h"
#include "canvas/Reframe.h"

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
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:2px;color:white;background:transparent}"
                                    "QToolButton:hover{background:rgba(255,255,255,0.12);border-radius:4px}"
                                    "QToolButton:disabled{color:rgba(255,255,255,0.35)}"));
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
    zoom_->setStyleSheet(QStringLiteral("color:white;background:transparent"));
    in_ = barButton(this, QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"));
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.25)"));
    reset_ = barButton(this, QStringLiteral("arrow.counterclockwise"), QStringLiteral("Reset framing"));
    done_ = barButton(this, QStringLiteral("checkmark"), QStringLiteral("Done (Esc)"));
    for (QWidget* w : {static_cast<QWidget*>(out_), static_cast<QWidget*>(zoom_), static_cast<QWidget*>(in_),
                       static_cast<QWidget*>(divider), static_cast<QWidget*>(reset_), static_cast<QWidget*>(done_)})
        row->addWidget(w, 0, Qt::AlignVCenter);

    connect(out_, &QToolButton::clicked, this, [this] { frame(Reframe::zoomOut(f_)); });
    connect(in_, &QToolButton::clicked, this, [this] { frame(Reframe::zoomIn(f_)); });
    connect(reset_, &QToolButton::clicked, this, [this] { frame(Framing{}); });
    connect(done_, &QToolButton::clicked, this, [this] {
        // A copy: the editor answers with new inputs, which replace the bar's callbacks.
        const auto onSelect = onSelect_;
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
    reset_->setEnabled(!(framing == Framing{}));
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
    // A dark translucent capsule standing in for the thin material, with a faint white outline.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    p.setPen(QPen(QColor(255, 255, 255, 38), 1));
    p.setBrush(QColor(28, 28, 32, 200));
    p.drawRoundedRect(r, radius, radius);
}

} // namespace sk
