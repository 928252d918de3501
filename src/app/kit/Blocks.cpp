/*
 * Builds the titled card and the three kinds of button that panels are put together from. A Card
 * lays out its title row and an empty content column once, and restyle then sets whatever depends
 * on font, palette or scale, both at the end of construction and on later changes. The two icon
 * buttons hand a drawing function to PaintedButton, which picks its colours each time it runs,
 * while wideButton is a plain QPushButton whose icon is coloured when it is built. Each builder
 * stores its own copy of the action and runs it on a click.
 */
#include "kit/Blocks.h"
#include "kit/Painted.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sk {

Card::Card(const QString& title, const QString& icon, QWidget* trailing, QWidget* parent)
    : QFrame(parent), title_(title), icon_(icon)
{
    setObjectName(QStringLiteral("card:") + title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(8);
    if (!icon.isEmpty()) {
        // The symbol chip: the symbol in the secondary colour on a faint rounded square.
        auto* chip = new QLabel(this);
        chip->setObjectName(QStringLiteral("cardIcon"));
        chip->setAlignment(Qt::AlignCenter);
        chip->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.14); border-radius: 5px;"));
        titleRow_->addWidget(chip);
        chip_ = chip;
    }
    label_ = new QLabel(title, this);
    label_->setObjectName(QStringLiteral("cardTitle"));
    titleRow_->addWidget(label_);
    // The stretch takes the spare width, so the title stays at the left and a trailing widget sits
    // at the far end.
    titleRow_->addStretch(1);
    if (trailing) {
        // The card becomes the parent and so deletes the trailing widget along with itself.
        trailing->setParent(this);
        titleRow_->addWidget(trailing);
    }
    column->addLayout(titleRow_);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    column->addLayout(content_);
    // Must come last, since restyle uses label_ without a check and sizes the chip if there is
    // one.
    restyle();
}

void Card::restyle()
{
    label_->setFont(uiFont(this, kit::scaled(12), QFont::DemiBold));
    // Without an icon no chip was made, and only the title needs its font.
    if (!chip_) return;
    const int side = kit::scaledInt(20);
    chip_->setFixedSize(side, side);
    chip_->setPixmap(icons::pixmap(icon_, secondary(this), kit::scaledInt(14), devicePixelRatioF()));
}

void Card::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    // restyle sets the font on the label, not on the card, so it does not bring a FontChange back
    // here.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange) restyle();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(primary(this, 0.025));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
}

PaintedButton* iconToggle(const QString& symbol, bool on, const QString& help, std::function<void()> action, QWidget* parent)
{
    // The drawing function keeps its own copy of `on`, and the button is not checkable. A click
    // therefore runs the action but does not change the look; showing the other state takes a new
    // button.
    auto* b = new PaintedButton(QSize(30, 26), [symbol, on](QPainter& p, const QRectF& r, const PaintedButton& self) {
        QColor fill = on ? accent() : primary(&self, 0.06);
        if (on) fill.setAlphaF(0.2f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 7, 7);
        if (on) {
            QColor edge = accent();
            edge.setAlphaF(0.6f);
            p.setPen(QPen(edge, 1));
            p.setBrush(Qt::NoBrush);
            // A pen 1 wide is centred on its path, so half a pixel of inset keeps the outline
            // within the fill, and the corner radius shrinks by the same half, from 7 to 6.5.
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
        }
        const QColor ink = on ? Theme::limeInk().resolve(Theme::isDark(&self)) : secondary(&self);
        icons::paint(p, QRectF(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15), symbol, ink);
    }, parent);
    b->setToolTip(help);
    b->setCheckable(false);
    b->setProperty("on", on);
    // An empty function is allowed; the click then does nothing.
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { if (action) action(); });
    return b;
}

PaintedButton* iconAction(const QString& symbol, const QString& help, ButtonRole role, std::function<void()> action,
                          QWidget* parent)
{
    auto* b = new PaintedButton(QSize(34, 30), [symbol, role](QPainter& p, const QRectF& r, const PaintedButton& self) {
        p.setPen(Qt::NoPen);
        p.setBrush(primary(&self, 0.07));
        p.drawRoundedRect(r, 8, 8);
        QColor ink = role == ButtonRole::Destructive ? QColor(255, 59, 48) : primary(&self);
        if (role == ButtonRole::Destructive) ink.setAlphaF(0.9f);
        icons::paint(p, QRectF(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15), symbol, ink);
    }, parent);
    b->setToolTip(help);
    b->setProperty("destructive", role == ButtonRole::Destructive);
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { if (action) action(); });
    return b;
}

QPushButton* wideButton(const QString& title, const QString& symbol, ButtonRole role, std::function<void()> action,
                        QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    // An invalid colour means that the role asks for none of its own. The icon then takes the
    // parent's primary ink, or a middle grey when there is no parent to read the appearance from.
    QColor ink = role == ButtonRole::Destructive ? QColor(255, 59, 48) : QColor();
    b->setIcon(icons::icon(symbol, ink.isValid() ? ink : (parent ? primary(parent, 0.85) : QColor(128, 128, 128))));
    b->setIconSize(QSize(16, 16));
    b->setMinimumHeight(32);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setProperty("destructive", role == ButtonRole::Destructive);
    QObject::connect(b, &QPushButton::clicked, b, [action] { if (action) action(); });
    return b;
}

} // namespace sk
