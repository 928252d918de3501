/*
 * Shows a short message and an Undo button in a capsule that drops in over the parent's top edge
 * and slides out again. showText fills the labels, sizes the widget and runs slide_ down to
 * restingPos; dismiss runs the same animation back up and then hides the widget. Both share
 * slide_, so each stops it before setting it up anew. The widget is larger than the capsule by a
 * transparent margin for the shadow, which layout, position and painting all allow for.
 */
#include "shell/Toast.h"
#include "kit/ButtonStyle.h"
#include "kit/Panels.h"
#include "kit/Theme.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>

namespace sk {

namespace {

QPixmap checkMark(const QColor& colour, qreal dpr)
{
    const int size = 14;
    // Sized in device pixels but drawn in logical ones: at a ratio of 2 the pixmap is 28 by 28,
    // while the coordinates below still run from 0 to 14.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, size, size));
    QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Clear erases instead of laying down colour, so the pen's white never shows: what lies behind
    // the icon is seen through the disc.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath tick;
    tick.moveTo(3.8, 7.2);
    tick.lineTo(6.1, 9.5);
    tick.lineTo(10.3, 4.8);
    p.drawPath(tick);
    return pm;
}

// The Undo button's face: "Undo" and a key cap, drawn by the button itself.
class UndoButton : public QPushButton {
public:
    explicit UndoButton(QWidget* parent) : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // A click must not take the keyboard focus from whatever the user was working in.
        setFocusPolicy(Qt::NoFocus);
        setFlat(true);
        setFixedHeight(22);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setToolTip(tr("Undo"));
    }
    QSize sizeHint() const override
    {
        QFont cap = font();
        cap.setPixelSize(9);
        // Mirrors the steps in paintEvent, so change both together: 4 before the word, 3 between
        // word and cap, 10 of padding inside the cap, 4 after it. With a word 26 wide and cap text
        // 28 wide the hint is 75, and the cap ends at 71.
        return QSize(QFontMetrics(font()).horizontalAdvance(tr("Undo")) + 3 + QFontMetrics(cap).horizontalAdvance(keys()) + 10 + 8, 22);
    }

protected:
    static QString keys() { return QStringLiteral("Ctrl Z"); }
    // The base class is not called, so the word and the cap come from here alone; the button's own
    // text stays unset.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QColor ink = Theme::label().resolve(dark);
        const QFontMetrics fm(font());
        const QString word = tr("Undo");
        int x = 4;
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRect(x, 0, fm.horizontalAdvance(word), height()), Qt::AlignVCenter, word);
        x += fm.horizontalAdvance(word) + 3;
        QFont cap = font();
        cap.setPixelSize(9);
        cap.setWeight(QFont::Medium);
        const QFontMetrics cm(cap);
        const QRectF capRect(x, (height() - 15) / 2.0, cm.horizontalAdvance(keys()) + 10, 15);
        QColor fill = ink;
        fill.setAlphaF(0.1f);
        QColor edge = ink;
        edge.setAlphaF(0.18f);
        p.setPen(QPen(edge, 0.8));
        p.setBrush(fill);
        p.drawRoundedRect(capRect, 4, 4);
        QColor capInk = ink;
        capInk.setAlphaF(0.75f);
        p.setPen(capInk);
        p.setFont(cap);
        p.drawText(capRect, Qt::AlignCenter, keys());
    }
};

} // namespace

Toast::Toast(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(shadowMargin + 12, shadowMargin, shadowMargin + 12, shadowMargin);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    label_ = new QLabel(this);
    QFont f = label_->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    label_->setFont(f);
    label_->setTextFormat(Qt::PlainText);
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 12);
    // paintEvent finds this widget by its name and draws the line at its geometry; the widget
    // itself only reserves the place in the row.
    divider->setObjectName(QStringLiteral("divider"));
    undo_ = new UndoButton(this);
    SYButtonStyle::apply(undo_);
    connect(undo_, &QPushButton::clicked, this, &Toast::undoClicked);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    slide_ = new QPropertyAnimation(this, "pos", this);
    // A child that is not hidden explicitly would appear together with its parent, before there is
    // any text.
    hide();
}

QString Toast::text() const { return label_->text(); }

// Centres the widget and lifts it by the shadow margin, so that the capsule, not the widget, sits
// topPadding below the parent's top. Uses the current width, so the size must be settled first.
QPoint Toast::restingPos(int parentWidth) const
{
    return QPoint((parentWidth - width()) / 2, topPadding - shadowMargin);
}

void Toast::showText(const QString& text)
{
    const bool dark = Theme::isDark(this);
    icon_->setPixmap(checkMark(Theme::limeInk().resolve(dark), devicePixelRatioF()));
    label_->setText(text);
    adjustSize();
    // Leaves exactly 32 for the capsule once paintEvent has taken the margins off.
    setFixedHeight(32 + 2 * shadowMargin);
    const int pw = parentWidget() ? parentWidget()->width() : width();
    const QPoint rest = restingPos(pw);
    // A replacing toast comes in as a new one: from above the top edge.
    slide_->stop();
    // stop() does not emit finished, so the hide() connected by an interrupted dismiss would still
    // be waiting and would hide this toast at the end of its slide in.
    slide_->disconnect(this);
    move(rest.x(), -height());
    show();
    raise();
    slide_->setDuration(300);
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.8);
    slide_->setEasingCurve(spring);
    slide_->setStartValue(pos());
    slide_->setEndValue(rest);
    slide_->start();
    update();
}

// Starts from the present position, so a toast still on its way in turns round where it is.
void Toast::dismiss()
{
    slide_->stop();
    slide_->setDuration(250);
    slide_->setEasingCurve(QEasingCurve::OutQuad);
    slide_->setStartValue(pos());
    slide_->setEndValue(QPoint(pos().x(), -height()));
    // Single-shot, because slide_ is used again: a lasting connection would hide the next toast on
    // arrival.
    connect(slide_, &QPropertyAnimation::finished, this, [this] { hide(); }, Qt::SingleShotConnection);
    slide_->start();
}

void Toast::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The check mark follows the appearance; the text takes the window's palette as it is.
    if (e->type() == QEvent::PaletteChange)
        icon_->setPixmap(checkMark(Theme::limeInk().resolve(Theme::isDark(this)), devicePixelRatioF()));
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    const QRectF capsule = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    SheetLook shadow;
    shadow.radius = capsule.height() / 2;
    shadow.shadowAlpha = 0.35;
    shadow.shadowRadius = 12;
    shadow.shadowDy = 5;
    paintSheetShadow(p, capsule, shadow);
    const double r = capsule.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel().resolve(dark));
    p.drawRoundedRect(capsule, r, r);
    QColor outline = Theme::label().resolve(dark);
    outline.setAlphaF(0.1f);
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards keeps the 1 wide line within the capsule; at a height of 32 the radius
    // goes from 16 to 15.5 to stay concentric.
    p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    // The divider between the text and the button.
    if (auto* d = findChild<QWidget*>(QStringLiteral("divider"))) {
        QColor c = Theme::label().resolve(dark);
        c.setAlphaF(0.2f);
        p.fillRect(d->geometry(), c);
    }
}

} // namespace sk
