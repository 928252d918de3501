/*
 * Lays a searchable list of commands over the editor window and runs the one picked. A change of
 * the query, or a repeated request to show the palette, fetches the command table again, filters
 * it into the hits and resizes the card; the list widget draws straight from those hits and the
 * current selection. Keys are caught by an event filter on the search field, so typing and moving
 * the highlight work without a change of focus. Closing goes through a callback if one is set, and
 * the owner is then expected to hide the palette.
 */
#include "menus/CommandPalette.h"
#include "menus/OverlayCard.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace sk {

using kit::scaled;

namespace KeyCap {

// The width is the text plus 10, but at least 18, so that a single letter still looks like a key.
// With scaled(x) equal to x, a text 6 wide gives 18 and one 20 wide gives 30. paintRow, the footer
// and CapLabel measure with this same function, which keeps layout and drawing in step.
QSizeF size(const QString& k)
{
    const QFontMetricsF fm(kit::font(10, QFont::DemiBold));
    return {std::max(fm.horizontalAdvance(k) + scaled(10), scaled(18)), scaled(16)};
}

void paint(QPainter& p, const QRectF& r, const QString& k, bool dark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::primary(dark, 0.12), 1));
    p.setBrush(kit::primary(dark, 0.08));
    // The half-pixel inset puts the 1-wide outline inside the rectangle, so its outer edge isn't
    // cut off.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), scaled(4), scaled(4));
    p.setFont(kit::font(10, QFont::DemiBold));
    p.setPen(kit::secondary(dark));
    p.drawText(r, Qt::AlignCenter, k);
    p.restore();
}

// Works from the last cap back to the first, because only the right edge is known. Gaps go between
// caps and not after the outermost one: widths of 18 and 30 give 18 + 3 + 30 = 51. An empty list
// draws nothing and returns 0.
double paintRow(QPainter& p, const QStringList& caps, double right, double centreY, bool dark)
{
    double x = right;
    for (int i = caps.size() - 1; i >= 0; --i) {
        const QSizeF s = size(caps[i]);
        x -= s.width();
        paint(p, QRectF(QPointF(x, centreY - s.height() / 2), s), caps[i], dark);
        if (i > 0) x -= scaled(3);
    }
    return right - x;
}

} // namespace KeyCap

// The result rows, drawn in one widget inside the palette's scroll area.
class PaletteList : public QWidget {
public:
    // Without mouse tracking, move events would come only while a button is held, and the
    // highlight would not follow the pointer.
    explicit PaletteList(CommandPalette* owner) : QWidget(owner), p_(owner) { setMouseTracking(true); }
    static constexpr int kMax = 60;
    double rowH() const { return scaled(38); }
    double gap() const { return scaled(2); }
    double margin() const { return scaled(6); }
    int shown() const { return int(std::min<qsizetype>(p_->hits_.size(), kMax)); }
    // Rows repeat every 40 units (38 of height and 2 of gap) after a margin of 6, so row 2 starts
    // at 86 before scaling. Painting, hit testing and scrolling all use this rectangle.
    QRectF rowRect(int i) const { return {margin(), margin() + i * (rowH() + gap()), width() - 2 * margin(), rowH()}; }
    int rowAt(QPointF pt) const
    {
        // A point in the gap between two rows or in the margin belongs to no row and gives -1.
        for (int i = 0; i < shown(); ++i)
            if (rowRect(i).contains(pt)) return i;
        return -1;
    }
    QSize sizeHint() const override
    {
        const int n = shown();
        if (n == 0) return {int(scaled(620)), int(scaled(110))};
        // The last row has no gap after it, hence n - 1: three rows need 12 + 114 + 4 = 130 before
        // scaling.
        return {int(scaled(620)), int(2 * margin() + n * rowH() + (n - 1) * gap())};
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* h = static_cast<QHelpEvent*>(e);
            const int i = rowAt(h->pos());
            if (i >= 0) QToolTip::showText(h->globalPos(), p_->hits_[i].name, this);
            else QToolTip::hideText();
            // The event counts as handled even when no row is hit, so it doesn't go on to the
            // parent widget.
            return true;
        }
        return QWidget::event(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int i = rowAt(e->position());
        // setSel also scrolls the row into view, so it is called only when the pointer reaches a
        // different row.
        if (i >= 0 && i != p_->sel_) p_->setSel(i);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int i = rowAt(e->position());
        if (i < 0) return;
        // The selection is set directly, without setSel's scrolling, since run closes the palette
        // straight away.
        p_->sel_ = i;
        p_->run();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QColor lime = Theme::limeInk().resolve(dark);
        // Lower case on both sides makes the highlighting ignore case, and skipping empty parts
        // keeps double spaces from yielding empty words.
        const QStringList words = p_->field_->text().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (shown() == 0) {
            const QRectF r = rect().adjusted(scaled(24), scaled(24), -scaled(24), -scaled(24));
            icons::paint(p, QRectF(r.center().x() - scaled(11), r.top(), scaled(22), scaled(22)), QStringLiteral("questionmark.circle"), kit::tertiary(dark));
            p.setFont(kit::font(13));
            p.setPen(kit::secondary(dark));
            p.drawText(QRectF(r.left(), r.top() + scaled(28), r.width(), scaled(20)), Qt::AlignCenter,
                       QStringLiteral("Nothing matches “") + p_->field_->text() + QStringLiteral("”"));
            return;
        }
        for (int i = 0; i < shown(); ++i) {
            const QRectF r = rowRect(i);
            const bool on = i == p_->sel_;
            const Cmd& c = p_->hits_[i];
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(kit::withAlpha(accent(), 0.16));
                p.drawRoundedRect(r, scaled(8), scaled(8));
                p.setBrush(accent());
                p.drawRoundedRect(QRectF(r.left() - 1, r.center().y() - scaled(10), scaled(3), scaled(20)), scaled(1.5), scaled(1.5));
            }
            const QRectF tile(r.left() + scaled(8), r.center().y() - scaled(14), scaled(28), scaled(28));
            p.setPen(Qt::NoPen);
            p.setBrush(on ? kit::withAlpha(accent(), 0.25) : kit::primary(dark, 0.06));
            p.drawRoundedRect(tile, scaled(7), scaled(7));
            icons::paint(p, tile.adjusted(scaled(7.5), scaled(7.5), -scaled(7.5), -scaled(7.5)), c.icon, on ? lime : kit::secondary(dark));

            // paintRow returns the width it used, and the name's rectangle is shortened by it. A
            // command without a key leaves that room to its name.
            const double capsW = c.key.isEmpty() ? 0 : KeyCap::paintRow(p, commands::caps(c.key), r.right() - scaled(10), r.center().y(), dark);
            const QRectF text(tile.right() + scaled(11), r.top(), r.right() - scaled(10) - capsW - scaled(11) - tile.right() - scaled(11), r.height());
            // The name, with each query word set in bold in the highlight ink where it matched.
            QVector<bool> bold(c.name.size(), false);
            const QString lower = c.name.toLower();
            for (const QString& w : words) {
                // One flag per character, so the matches of several words can overlap and merge.
                // The bound on k stops a match from writing past the end of the name.
                const qsizetype at = commands::wordAt(lower, w);
                if (at >= 0)
                    for (qsizetype k = at; k < at + w.size() && k < bold.size(); ++k) bold[k] = true;
            }
            double x = text.left();
            const QFont plain = kit::font(13.5), strong = kit::font(13.5, QFont::Bold);
            const QString shownName = QFontMetricsF(plain).elidedText(c.name, Qt::ElideRight, text.width());
            int k = 0;
            // Splits the name into stretches of equal weight and draws them one after another,
            // moving x on by each width in its own font. If only characters 6 and 7 of "Split
            // shot" are flagged, the parts are "Split ", "sh" and "ot". The inner loop takes at
            // least one character, so the outer loop always advances.
            while (k < shownName.size()) {
                const bool b = k < bold.size() && bold[k];
                int end = k;
                while (end < shownName.size() && (end < bold.size() && bold[end]) == b) ++end;
                const QString part = shownName.mid(k, end - k);
                p.setFont(b ? strong : plain);
                p.setPen(b ? lime : kit::primary(dark));
                p.drawText(QRectF(x, text.top(), text.right() - x, text.height()), Qt::AlignVCenter | Qt::AlignLeft, part);
                x += QFontMetricsF(b ? strong : plain).horizontalAdvance(part);
                k = end;
            }
        }
    }

private:
    CommandPalette* p_;
};

namespace {

// The footer: the hints of the palette's keys.
class PaletteFooter : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {int(scaled(620)), int(scaled(34))}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool dark = Theme::isDark(this);
        const QList<std::pair<QStringList, QString>> hints{{{QStringLiteral("↑"), QStringLiteral("↓")}, QStringLiteral("move")},
                                                           {{QStringLiteral("Return")}, QStringLiteral("run")},
                                                           {{QStringLiteral("Esc")}, QStringLiteral("close")},
                                                           {{QStringLiteral("Ctrl"), QStringLiteral("K")}, QStringLiteral("open or close")}};
        // x runs from left to right: each cap adds its width and 3, one more unit sets the label
        // off from the caps, and 14 separates one hint from the next.
        double x = scaled(14);
        const double cy = height() / 2.0;
        const QFont f = kit::font(11);
        for (const auto& [keys, label] : hints) {
            for (const QString& k : keys) {
                const QSizeF s = KeyCap::size(k);
                KeyCap::paint(p, QRectF(QPointF(x, cy - s.height() / 2), s), k, dark);
                x += s.width() + scaled(3);
            }
            x += scaled(1);
            p.setFont(f);
            p.setPen(kit::secondary(dark));
            const double w = QFontMetricsF(f).horizontalAdvance(label);
            p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
            x += w + scaled(14);
        }
    }
};

// The card: the panel colour in a rounded rectangle with a fine border.
class PaletteCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintOverlayCard(p, this);
        const bool dark = Theme::isDark(this);
        // The separators under the header and above the footer.
        p.setPen(QPen(kit::primary(dark, 0.1), 1));
        // The scroll area is found by the object name that the CommandPalette constructor gives
        // it. If the two names differ, no separators are drawn. Looking up its geometry at paint
        // time keeps the lines right after the list changes height.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->objectName() == QLatin1String("paletteList")) {
                p.drawLine(QPointF(0, w->y() - 0.5), QPointF(width(), w->y() - 0.5));
                p.drawLine(QPointF(0, w->geometry().bottom() + 0.5), QPointF(width(), w->geometry().bottom() + 0.5));
            }
        }
    }
};

// The esc key cap of the header.
class CapLabel : public QWidget {
public:
    CapLabel(const QString& k, QWidget* parent) : QWidget(parent), k_(k)
    {
        // Rounding to whole pixels can lose a fraction, and the extra pixel makes up for it: a cap
        // 18.4 wide gets a widget of 19.
        setFixedSize(QSizeF(KeyCap::size(k_)).toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QSizeF s = KeyCap::size(k_);
        KeyCap::paint(p, QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), k_, Theme::isDark(this));
    }

private:
    QString k_;
};

} // namespace

CommandPalette::CommandPalette(QWidget* editor) : QWidget(editor)
{
    setObjectName(QStringLiteral("commandPalette"));
    // An explicit hide keeps this child hidden when the editor window itself is shown. Only
    // setShown brings it up.
    hide();
    card_ = new PaletteCard(this);
    card_->setObjectName(QStringLiteral("paletteCard"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(card_);
    header->setFixedHeight(int(scaled(54)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(int(scaled(16)), 0, int(scaled(16)), 0);
    row->setSpacing(int(scaled(10)));
    row->addWidget(new OverlaySymbol(QStringLiteral("magnifyingglass"), 18, 1, header));
    field_ = new QLineEdit(header);
    field_->setObjectName(QStringLiteral("paletteField"));
    field_->setFrame(false);
    field_->setFont(kit::font(17));
    field_->setPlaceholderText(QStringLiteral("Search every action…"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(field_, 1);
    count_ = new QLabel(header);
    count_->setFont(kit::font(11, QFont::Medium));
    row->addWidget(count_);
    auto* esc = new CapLabel(QStringLiteral("Esc"), header);
    esc->setObjectName(QStringLiteral("paletteEsc"));
    row->addWidget(esc, 0, Qt::AlignVCenter);
    column->addWidget(header);

    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName(QStringLiteral("paletteList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // The list keeps its own pointer to the palette, because setWidget below moves it under the
    // scroll area's viewport and its parent is then no longer the palette.
    list_ = new PaletteList(this);
    list_->setAutoFillBackground(false);
    scroll_->setWidget(list_);
    column->addWidget(scroll_);
    column->addWidget(new PaletteFooter(card_));

    // The selection goes back to the first row before filtering, since the old index would point
    // at an unrelated command in the new hits.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        sel_ = 0;
        refilter();
    });
    // The filter on the field catches the palette's keys before the line edit does; the one on the
    // editor reports its resizing, which the overlay must follow.
    field_->installEventFilter(this);
    editor->installEventFilter(this);
}

void CommandPalette::setShown(bool shown)
{
    // A repeated request to show keeps the query and selection and only fetches the rows again, so
    // commands follow the editor's state while the palette is open.
    if (shown == isVisible()) {
        if (shown) refilter();
        return;
    }
    if (!shown) {
        hide();
        if (parentWidget()) parentWidget()->setFocus();
        return;
    }
    // With signals blocked, clearing the old query doesn't start a filter run of its own; the
    // explicit refilter below does it once, also when the field was empty already.
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    sel_ = 0;
    refilter();
    place();
    raise();
    show();
    field_->setFocus(Qt::OtherFocusReason);
}

void CommandPalette::refilter()
{
    table_ = tableFn ? tableFn() : QList<Cmd>{};
    hits_ = commands::hits(table_, field_->text());
    const QPalette pal = palette();
    count_->setVisible(!field_->text().isEmpty());
    count_->setText(QString::number(hits_.size()));
    QPalette cp = count_->palette();
    cp.setColor(QPalette::WindowText, kit::secondary(this));
    count_->setPalette(cp);
    const int n = int(std::min<qsizetype>(hits_.size(), PaletteList::kMax));
    // Each row counts 40 and the margins 12, up to 400: 5 rows give 212, while 10 would need 412
    // and therefore scroll. Without hits the height is that of the "Nothing matches" message.
    const int h = n == 0 ? list_->sizeHint().height() : int(std::min(scaled(40) * std::max(1, n) + scaled(12), scaled(400)));
    scroll_->setFixedHeight(h);
    list_->setMinimumHeight(list_->sizeHint().height());
    list_->updateGeometry();
    list_->update();
    place();
}

void CommandPalette::setSel(int i)
{
    sel_ = i;
    const QRectF r = list_->rowRect(std::max(0, i));
    // The vertical margin is half a row plus 6, measured from the row's centre, so the whole row
    // comes into view with a little space around it.
    scroll_->ensureVisible(int(r.center().x()), int(r.center().y()), 0, int(r.height() / 2 + scaled(6)));
    list_->update();
}

void CommandPalette::run()
{
    if (sel_ < 0 || sel_ >= hits_.size()) return;
    // The action is copied before closing, because close calls out to the owner and the hits may
    // have changed by the time it returns.
    const std::function<void()> go = hits_[sel_].run;
    close();
    if (go) go();
}

void CommandPalette::close()
{
    // With a callback set, hiding is left to the owner. EditorCommands clears the editor's flag
    // and its sync then calls setShown(false), so flag and widget stay in step.
    if (closeFn) closeFn();
    else hide();
}

void CommandPalette::place()
{
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    // The card is 620 wide, or leaves 10 pixels free on each side of a narrow window: a width of
    // 500 gives a card of 480 at x = 10.
    const int w = std::min(int(scaled(620)), width() - 20);
    card_->setFixedWidth(w);
    card_->adjustSize();
    card_->move((width() - w) / 2, int(scaled(70)));
}

void CommandPalette::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.45 * 255)));
}

void CommandPalette::mousePressEvent(QMouseEvent* e)
{
    // A press on the card that none of its widgets takes is passed up to here, so the position
    // must be checked before closing.
    if (!card_->geometry().contains(e->position().toPoint())) close();
}

bool CommandPalette::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize && isVisible()) place();
    // Returning true keeps these keys from the line edit. Others fall through and edit the query
    // as usual.
    if (o == field_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: run(); return true;
        case Qt::Key_Down: setSel(std::min(sel_ + 1, std::max(int(hits_.size()) - 1, 0))); return true;
        case Qt::Key_Up: setSel(std::max(sel_ - 1, 0)); return true;
        case Qt::Key_Escape: close(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace sk
