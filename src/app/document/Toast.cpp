/*
 * Draws and slides a small notice with an Undo button in from under an edge of its parent. Each
 * new place goes through setPlace to clipToFloor, which sizes the widget to what lies below the
 * floor, shifts the body up inside it and gives the shadow, a sibling widget, the same cut.
 * showText measures the body, then animates the place from above the floor to restingPos; dismiss
 * runs the way back and hides at its end. Showing or hiding the toast takes the shadow along.
 */
#include "document/Toast.h"
#include "kit/ButtonStyle.h"
#include "kit/Metrics.h"
#include "kit/Panels.h"
#include "kit/Theme.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <algorithm>

namespace sk {

namespace {

// The pixmap holds size times dpr real pixels but is painted in logical units, so the mark stays
// sharp on a dense screen: 14 at a ratio of 2 gives 28 pixels across.
QPixmap checkMark(const QColor& colour, qreal dpr)
{
    const int size = kit::scaledInt(14);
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
    // Clear mode erases what the pen covers, so the tick is a hole that shows the capsule behind
    // it and the pen's white is never seen.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.scale(size / 14.0, size / 14.0);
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
        setFocusPolicy(Qt::NoFocus);
        setFlat(true);
        setToolTip(tr("Undo"));
        rescale();
    }
    // Text and size follow the interface scale, read each time the toast shows.
    void rescale()
    {
        setFixedHeight(kit::scaledInt(22));
        setFont(kit::font(11, QFont::DemiBold));
        updateGeometry();
    }
    // Must add up to what paintEvent lays out, before scaling: 4 ahead of the word, 3 between, the
    // key cap's text plus 10, and 4 after, so the last term is 8. A width changed in one place has
    // to change in the other.
    QSize sizeHint() const override
    {
        const QFont cap = kit::font(9, QFont::Medium);
        return QSize(QFontMetrics(font()).horizontalAdvance(tr("Undo")) + kit::scaledInt(3) + QFontMetrics(cap).horizontalAdvance(keys())
                         + kit::scaledInt(10) + kit::scaledInt(8),
                     kit::scaledInt(22));
    }

protected:
    static QString keys() { return QStringLiteral("Ctrl Z"); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QColor ink = Theme::label().resolve(dark);
        const QFontMetrics fm(font());
        const QString word = tr("Undo");
        int x = kit::scaledInt(4);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRect(x, 0, fm.horizontalAdvance(word), height()), Qt::AlignVCenter, word);
        x += fm.horizontalAdvance(word) + kit::scaledInt(3);
        const QFont cap = kit::font(9, QFont::Medium);
        const QFontMetrics cm(cap);
        const double capH = kit::scaled(15);
        const QRectF capRect(x, (height() - capH) / 2.0, cm.horizontalAdvance(keys()) + kit::scaled(10), capH);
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

// The capsule's shadow, beside the toast under it: it never takes a click.
class ToastShadow : public QWidget {
public:
    explicit ToastShadow(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // How much of the whole toast lies above this widget's top (cut away at the floor).
    int cut = 0;
    QSize whole;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The capsule is laid out at its full size and moved up by the cut, so the widget's own
        // top edge trims the shadow instead of squeezing it.
        const QRectF capsule = QRectF(QRect(QPoint(0, -cut), whole))
                                   .adjusted(Toast::shadowMargin, Toast::shadowMargin, -Toast::shadowMargin, -Toast::shadowMargin);
        SheetLook shadow;
        shadow.radius = capsule.height() / 2;
        shadow.shadowAlpha = 0.35;
        shadow.shadowRadius = 12;
        shadow.shadowDy = 5;
        paintSheetShadow(p, capsule, shadow);
    }
};

// The whole toast: the capsule in the panel colour and its row of icon, text and Undo.
class ToastBody : public QWidget {
public:
    explicit ToastBody(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const int m = Toast::shadowMargin;
        const QRectF capsule = QRectF(rect()).adjusted(m, m, -m, -m);
        const double r = capsule.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::panel().resolve(dark));
        p.drawRoundedRect(capsule, r, r);
        QColor outline = Theme::label().resolve(dark);
        outline.setAlphaF(0.1f);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        // The divider between the text and the button.
        if (auto* d = findChild<QWidget*>(QStringLiteral("divider"))) {
            QColor c = Theme::label().resolve(dark);
            c.setAlphaF(0.2f);
            p.fillRect(d->geometry(), c);
        }
    }
};

} // namespace

Toast::Toast(QWidget* parent) : QWidget(parent), shadow_(parent ? new ToastShadow(parent) : nullptr)
{
    setAttribute(Qt::WA_TranslucentBackground);
    body_ = new ToastBody(this);
    auto* row = new QHBoxLayout(body_);
    icon_ = new QLabel(body_);
    label_ = new QLabel(body_);
    label_->setTextFormat(Qt::PlainText);
    auto* divider = new QWidget(body_);
    divider->setObjectName(QStringLiteral("divider"));
    undo_ = new UndoButton(body_);
    SYButtonStyle::apply(undo_);
    connect(undo_, &QPushButton::clicked, this, &Toast::undoClicked);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    // Animates the place property and not the widget's position, so each step runs setPlace and
    // the cut at the floor is worked out anew.
    slide_ = new QPropertyAnimation(this, "place", this);
    // Comes after the row is filled: rescale looks the divider up by name and casts undo_ to
    // UndoButton.
    rescale();
    hide();
}

void Toast::rescale()
{
    auto* row = static_cast<QHBoxLayout*>(body_->layout());
    const int side = shadowMargin + kit::scaledInt(12);
    row->setContentsMargins(side, shadowMargin, side, shadowMargin);
    row->setSpacing(kit::scaledInt(8));
    label_->setFont(kit::font(12, QFont::Medium));
    if (auto* d = findChild<QWidget*>(QStringLiteral("divider"))) d->setFixedSize(1, kit::scaledInt(12));
    static_cast<UndoButton*>(undo_)->rescale();
}

QString Toast::text() const { return label_->text(); }

// Takes the shadow room off, so topPadding is measured to the capsule itself: with the floor at 40
// the place is 40 + 14 - 18 = 36 and the capsule starts at 54. Reads the body's current width, so
// showText calls it after adjustSize.
QPoint Toast::restingPos(int parentWidth) const
{
    return QPoint((parentWidth - body_->width()) / 2, floor_ + topPadding - shadowMargin);
}

void Toast::setPlace(QPoint p)
{
    place_ = p;
    clipToFloor();
}

void Toast::setFloor(int y)
{
    if (y == floor_) return;
    floor_ = y;
    clipToFloor();
}

QRect Toast::capsuleGeometry() const
{
    return QRect(place_, body_->size()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

Toast::~Toast()
{
    // The shadow is the parent's child, not the toast's, so it has to be deleted here; the
    // QPointer is null if the parent has already destroyed it.
    delete shadow_.data();
}

// Example with the floor at 40 and a body 68 high: at place y -28 the cut is 68, leaving a widget
// one row high at y 40; at place y 36 the cut is 4, so the widget is 64 high and the body sits at
// -4. The mask reads rect(), so it must follow setGeometry.
void Toast::clipToFloor()
{
    // At least one row below the floor stays, empty when the whole toast is above it: an empty
    // mask would mean no mask at all.
    const QSize whole = body_->size();
    const int cut = std::max(0, floor_ - place_.y());
    setGeometry(place_.x(), place_.y() + cut, whole.width(), std::max(1, whole.height() - cut));
    body_->move(0, -cut);
    const QRegion capsule = QRegion(rect()).intersected(
        QRect(QPoint(0, -cut), whole).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin));
    setMask(capsule.isEmpty() ? QRegion(0, height() - 1, 1, 1) : capsule);
    if (auto* shadow = static_cast<ToastShadow*>(shadow_.data())) {
        shadow->cut = cut;
        shadow->whole = whole;
        shadow->setGeometry(geometry());
        shadow->update();
    }
}

void Toast::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!shadow_) return;
    clipToFloor();
    shadow_->show();
    shadow_->stackUnder(this);
}

void Toast::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (shadow_) shadow_->hide();
}

void Toast::showText(const QString& text)
{
    const bool dark = Theme::isDark(this);
    rescale();
    icon_->setPixmap(checkMark(Theme::limeInk().resolve(dark), devicePixelRatioF()));
    label_->setText(text);
    body_->setFixedHeight(kit::scaledInt(32) + 2 * shadowMargin);
    // The order matters: the label's text and the scaled fonts decide the width, and restingPos
    // centres by that width.
    body_->adjustSize();
    const int pw = parentWidget() ? parentWidget()->width() : width();
    const QPoint rest = restingPos(pw);
    // A replacing toast comes in as a new one: from under the floor's edge.
    slide_->stop();
    // stop() does not emit finished, so a hide left over from an interrupted dismiss would still
    // be connected and would hide this toast at the end of its slide in.
    slide_->disconnect(this);
    setPlace(QPoint(rest.x(), floor_ - body_->height()));
    show();
    raise();
    // raise() lifts only the toast, and a toast already visible gets no show event, so the shadow
    // is put back right beneath it here.
    if (shadow_) shadow_->stackUnder(this);
    slide_->setDuration(300);
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.8);
    slide_->setEasingCurve(spring);
    slide_->setStartValue(place_);
    slide_->setEndValue(rest);
    slide_->start();
    update();
}

// Starts from wherever a running slide has got to, keeping x, and ends with the body's bottom edge
// on the floor. The toast hides only when that slide finishes; a showText before then cancels the
// hide.
void Toast::dismiss()
{
    slide_->stop();
    slide_->setDuration(250);
    slide_->setEasingCurve(QEasingCurve::OutQuad);
    slide_->setStartValue(place_);
    slide_->setEndValue(QPoint(place_.x(), floor_ - body_->height()));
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

} // namespace sk
