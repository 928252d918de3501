/*
 * Paints the panels' list rows by hand, makes faceless text buttons and carries out the selection
 * of a graphic. A row's setters only store a value and ask for a repaint; paintEvent then reads
 * them all and works from left to right, with x marking where the next part starts. Sizes come
 * from the interface scale on each call, so the size hints and the painting must keep using the
 * same font and padding.
 */
#include "panels/PanelRows.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "panels/MediaLogic.h"
#include "playback/ShowPlayer.h"
#include <QPainter>
#include <QPushButton>

namespace sk {

QColor panelTint(PanelTint t, const QWidget* w)
{
    switch (t) {
    case PanelTint::Pink: return Theme::dynamic(QColor(255, 55, 95), QColor(255, 45, 85)).on(w);
    case PanelTint::Orange: return Theme::dynamic(QColor(255, 159, 10), QColor(255, 149, 0)).on(w);
    case PanelTint::Teal: return Theme::dynamic(QColor(64, 200, 224), QColor(48, 176, 199)).on(w);
    case PanelTint::Blue: return Theme::dynamic(QColor(10, 132, 255), QColor(0, 122, 255)).on(w);
    }
    // Reached only by a value outside the four enumerators, as each case returns.
    return accent();
}

namespace {
constexpr double kPad = 4;
constexpr double kFont = 12.5;  // the callout size
} // namespace

PanelRow::PanelRow(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setToolTip(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SYButtonStyle::apply(this);
}

void PanelRow::setPlain()
{
    // Mouse events pass to the widget beneath, so a click there never reaches this row; nothing
    // here turns that back.
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PanelRow::sizeHint() const
{
    const QFontMetricsF fm(kit::font(kFont));
    // Rounded up so the text keeps its full height: a font 15.2 high with 4 of padding on both
    // sides needs 23.2 and gets 24.
    return {kit::scaledInt(120), int(std::ceil(fm.height() + 2 * kit::scaled(kPad)))};
}

QSize PanelRow::minimumSizeHint() const
{
    return {kit::scaledInt(40), sizeHint().height()};
}

void PanelRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kit::uiScale(), pad = kPad * s;
    const QRectF r(rect());
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::withAlpha(accent(), 0.3));
        p.drawRoundedRect(r, 6 * s, 6 * s);
    }
    const QColor ink = ink_.isValid() ? ink_ : kit::primary(this);
    double x = pad;
    const QFont font = kit::font(kFont);
    const QFontMetricsF fm(font);
    if (!symbol_.isEmpty()) {
        const double g = fm.height() * 0.9;
        icons::paint(p, QRectF(x, (r.height() - g) / 2, g, g), symbol_, ink);
        x += g + 6 * s;
    }
    if (!time_.isEmpty()) {
        const QFont mono = kit::font(kFont, QFont::Normal, true);
        p.setFont(mono);
        p.setPen(kit::secondary(this));
        const double w = QFontMetricsF(mono).horizontalAdvance(time_);
        p.drawText(QRectF(x, 0, w + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, time_);
        x += w + 8 * s;
    }
    p.setFont(font);
    p.setPen(ink);
    // Clamped because a narrow row can run out of space: at width 40 with x at 60 and a pad of 4,
    // the rest would be -24.
    const QRectF textRect(x, 0, std::max(0.0, r.width() - x - pad), r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, textRect.width()));
}

QPushButton* textButton(const QString& text, const QColor& ink, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kit::font(kFont));
    // The ink is written into the style sheet once, alpha included, so a later change of
    // appearance does not recolour the button.
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;text-align:left;padding:2px 0}")
                         .arg(ink.name(QColor::HexArgb)));
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    SYButtonStyle::apply(b);
    return b;
}

void selectGraphic(Editor* ed, const Overlay& o)
{
    if (!ed) return;
    // Set before the signal, so that a slot it calls directly already finds the new selection.
    ed->selOv = o.id();
    emit ed->stateChanged();
    ed->show()->seek(MediaLogic::entryTime(o));
}

} // namespace sk
