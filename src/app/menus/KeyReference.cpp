/*
 * Lays a keyboard reference over its parent widget: a dimmed backdrop with a centred card that
 * holds category chips, a drawn keyboard, a hint line and a searchable list. The parts share the
 * state kept in KeyReference, namely the hovered key, the hovered row, the modifiers switched on,
 * the chosen category and the search text. A part that changes this state then calls changed(),
 * which lays the list out again and repaints the others. Pointing works both ways: a key fills the
 * hint line, and a list row lights its keys through lit() and held().
 */
#include "menus/KeyReference.h"
#include "menus/OverlayCard.h"
#include "menus/CommandPalette.h"
#include "commands/Shortcuts.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace sk {

using kit::scaled;
namespace sc = shortcuts;

namespace {

// The drawn keyboard.
class KeyboardMap : public QWidget {
public:
    explicit KeyboardMap(KeyReference* ref) : QWidget(ref), r_(ref)
    {
        // Mouse tracking makes move events arrive with no button pressed, which the hover effect
        // depends on.
        setObjectName(QStringLiteral("keyboardMap"));
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The width of a key one unit wide, its gap included, after a margin of 12 on either side.
    // heightForWidth() repeats this formula, so the two must change together.
    double unit() const { return (width() - scaled(24)) / sc::kKeyboardUnits; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const double u = (w - scaled(24)) / sc::kKeyboardUnits;
        // Follows keys(): 5.12 is 0.62 for the low first row plus five rows of 0.9, with five gaps
        // between the six rows. At scale 1 and a unit of 60 that is 24 + 20 + 307.2, cut to 351. A
        // different number of rows needs new figures here.
        return int(scaled(24) + 5 * scaled(4) + 5.12 * u);
    }
    QSize sizeHint() const override { return {int(scaled(956)), heightForWidth(int(scaled(956)))}; }
    // Every key with its rectangle.
    QList<std::pair<QString, QRectF>> keys() const
    {
        QList<std::pair<QString, QRectF>> out;
        const double u = unit(), gap = scaled(4);
        double y = scaled(12);
        const auto& rows = sc::keyboardRows();
        for (int i = 0; i < rows.size(); ++i) {
            const double h = (i == 0 ? 0.62 : 0.9) * u;
            double x = scaled(12);
            for (const auto& [label, w] : rows[i]) {
                // An empty label is a spacer: it moves x on but yields no key. The gap comes off
                // the key's right side, so at scale 1 and a unit of 60 a key of 1.5 units is 86
                // wide and the next one starts 90 further on.
                if (!label.isEmpty()) out << std::pair{label, QRectF(x, y, w * u - gap, h)};
                x += w * u;
            }
            y += h + gap;
        }
        return out;
    }
    // Gives the label as it stands in the row table, blanks included, so callers trim it before
    // showing or comparing it. The gaps between keys and the margins belong to no key.
    std::optional<QString> keyAt(QPointF p) const
    {
        for (const auto& [label, r] : keys())
            if (r.contains(p)) return label;
        return std::nullopt;
    }

protected:
    // The height depends on the width alone, so the second resize this causes arrives at the same
    // height and the exchange ends there.
    void resizeEvent(QResizeEvent*) override { setFixedHeight(heightForWidth(width())); }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* h = static_cast<QHelpEvent*>(e);
            if (const auto k = keyAt(h->pos())) {
                const auto m = sc::modifierOf(*k);
                QToolTip::showText(h->globalPos(), m ? QStringLiteral("Hold ") + *m + QStringLiteral(" on the map") : k->trimmed(), this);
            }
            return true;
        }
        if (e->type() == QEvent::Leave) {
            r_->hoverKey.reset();
            r_->changed();
        }
        return QWidget::event(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        std::optional<QString> k = keyAt(e->position());
        if (k) k = k->trimmed();
        // changed() measures the whole list again, so it runs only when the pointer reaches
        // another key or a gap, not on every pixel of movement.
        if (k != r_->hoverKey) {
            r_->hoverKey = k;
            r_->changed();
        }
    }
    // Only modifier keys react. A click switches the modifier on and it stays on until the next
    // click, which stands in for holding it down.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (const auto k = keyAt(e->position()))
            if (const auto m = sc::modifierOf(*k)) r_->toggle(*m);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        p.setPen(QPen(kit::primary(dark, 0.08), 1));
        p.setBrush(QColor(0, 0, 0, int(0.3 * 255)));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), scaled(16), scaled(16));
        const QSet<QString> held = r_->held();
        for (const auto& [label, rect] : keys()) {
            const QString k = label.trimmed();
            const auto mod = sc::modifierOf(k);
            const bool isHeld = mod && held.contains(*mod);
            // Modifiers are never lit, only held, so the lit and held looks below cannot both
            // apply to one key.
            const std::optional<QColor> lit = mod ? std::nullopt : r_->lit(k);
            const bool hover = r_->hoverKey == k;
            QRectF r = rect;
            // Moves the drawing alone, for a pressed look; keyAt() goes on using the unshifted
            // rectangle.
            if (isHeld) r.translate(0, 1);
            if (lit && hover) {
                // The glow of a lit key under the pointer.
                for (int i = 4; i >= 1; --i) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(kit::withAlpha(*lit, 0.35 / 4));
                    p.drawRoundedRect(r.adjusted(-i * 2, -i * 2, i * 2, i * 2), scaled(6) + i * 2, scaled(6) + i * 2);
                }
            }
            QColor face, border;
            double bw = 0.8;
            if (lit) { face = kit::withAlpha(*lit, hover ? 0.85 : 0.55); border = *lit; bw = 1.2; }
            else if (isHeld) { face = kit::withAlpha(accent(), 0.3); border = accent(); bw = 1.2; }
            else { face = kit::primary(dark, hover ? 0.12 : 0.06); border = kit::primary(dark, 0.1); }
            p.setPen(QPen(border, bw));
            p.setBrush(face);
            // Drawing half a border width further in keeps the whole stroke inside the key's
            // rectangle.
            p.drawRoundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), scaled(6), scaled(6));
            p.setFont(kit::font(k.size() <= 2 ? 13 : 10, lit || isHeld ? QFont::DemiBold : QFont::Normal));
            p.setPen(lit ? QColor(Qt::white) : isHeld ? Theme::limeInk().resolve(dark) : kit::primary(dark, 0.4));
            p.drawText(r, Qt::AlignCenter, k);
        }
    }

private:
    KeyReference* r_;
};

// The line under the keyboard: what the key pointed at does, or how to use the map.
class HintLine : public QWidget {
public:
    explicit HintLine(KeyReference* ref) : QWidget(ref), r_(ref) { setFixedHeight(int(scaled(22))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool dark = Theme::isDark(this);
        // Takes the modifiers clicked on the map, not held(), so pointing at a list row does not
        // change the hint.
        const sc::Hint h = sc::hint(r_->hoverKey, r_->mods, r_->only);
        const QFont f = kit::font(12);
        p.setFont(f);
        if (h.rows.isEmpty()) {
            p.setPen(h.tone == sc::Hint::Tone::Tertiary ? kit::tertiary(dark) : kit::secondary(dark));
            p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, h.text);
            return;
        }
        double x = 0;
        for (int i : h.rows) {
            const sc::Shortcut& s = sc::all()[i];
            QStringList caps = s.mods;
            // Reads hoverKey unchecked: sc::hint must return rows only while a key is pointed at.
            caps << *r_->hoverKey;
            for (const QString& c : caps) {
                const QSizeF sz = KeyCap::size(c);
                KeyCap::paint(p, QRectF(QPointF(x, (height() - sz.height()) / 2), sz), c, dark);
                x += sz.width() + scaled(3);
            }
            x += scaled(3);
            // Set again for every row, because KeyCap::paint has used the same painter in between.
            p.setFont(f);
            p.setPen(sc::colour(s.cat));
            const double w = QFontMetricsF(f).horizontalAdvance(s.what);
            p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, s.what);
            x += w + scaled(10);
        }
    }

private:
    KeyReference* r_;
};

// The list: one column per category, side by side.
class Columns : public QWidget {
public:
    explicit Columns(KeyReference* ref) : QWidget(ref), r_(ref) { setMouseTracking(true); }
    // `row` is an index into sc::all(), not a position in the filtered list, so hoverRow can be
    // looked up there whatever the search text or category.
    struct Line { int row = -1; QRectF rect; QString cat; };
    QStringList shownCats() const
    {
        QStringList out;
        for (const sc::Category& c : sc::cats())
            if (!r_->only || *r_->only == c.name) out << c.name;
        return out;
    }
    // The rows laid out, with the text height they need at this width.
    QList<Line> lines(double* total = nullptr) const
    {
        QList<Line> out;
        const QStringList cats = shownCats();
        const double gap = scaled(18);
        // Gaps lie only between columns: at scale 1, four categories in a width of 1000 get (1000
        // - 54) / 4 = 236.5 each. The lower limit of 1 guards the division when no category is
        // shown.
        const double colW = (width() - gap * (cats.size() - 1)) / std::max<qsizetype>(cats.size(), 1);
        const QFontMetricsF fm(kit::font(12));
        double bottom = 0;
        for (int c = 0; c < cats.size(); ++c) {
            const double x = c * (colW + gap);
            double y = scaled(18) + scaled(4);
            const auto& rows = sc::all();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].cat != cats[c] || !sc::matches(rows[i], r_->query())) continue;
                // What remains beside the key caps: 10 for padding, 96 for the caps and 8 between
                // caps and text, so a column of 236.5 leaves 122.5. paintEvent() arrives at the
                // same width from its own figures; if the two differ, text wraps otherwise than
                // measured and runs into the next row.
                const double textW = colW - scaled(10) - scaled(96) - scaled(8);
                const QRectF tr = fm.boundingRect(QRectF(0, 0, std::max(textW, 20.0), 1000), Qt::TextWordWrap, rows[i].what);
                // A row is never lower than 16 plus 6 of padding, which leaves room for the key
                // caps next to a short text.
                const double h = std::max(tr.height(), scaled(16)) + scaled(6);
                out << Line{i, QRectF(x, y, colW, h), cats[c]};
                y += h + scaled(3);
            }
            // The longest column decides the height of the list.
            bottom = std::max(bottom, y);
        }
        if (total) *total = bottom;
        return out;
    }
    void relayout()
    {
        double total = 0;
        lines(&total);
        // The scroll area stretches this widget to the viewport but not below its minimum height,
        // so this value is what makes a long list scroll.
        setMinimumHeight(int(total + scaled(8)));
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        std::optional<int> row;
        for (const Line& l : lines())
            if (l.rect.contains(e->position())) row = l.row;
        if (row != r_->hoverRow) {
            r_->hoverRow = row;
            r_->changed();
        }
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Leave && r_->hoverRow) {
            r_->hoverRow.reset();
            r_->changed();
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QStringList cats = shownCats();
        const double gap = scaled(18);
        const double colW = (width() - gap * (cats.size() - 1)) / std::max<qsizetype>(cats.size(), 1);
        // The headings use the same column arithmetic as lines(), which leaves 22 at the top of
        // each column for them.
        for (int c = 0; c < cats.size(); ++c) {
            const double x = c * (colW + gap);
            const QColor col = sc::colour(cats[c]);
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawEllipse(QRectF(x + scaled(5), scaled(9) - scaled(3.5), scaled(7), scaled(7)));
            p.setFont(kit::font(11, QFont::Bold));
            p.setPen(col);
            p.drawText(QRectF(x + scaled(18), 0, colW, scaled(18)), Qt::AlignVCenter | Qt::AlignLeft, cats[c].toUpper());
        }
        const QFont f = kit::font(12);
        for (const Line& l : lines()) {
            const sc::Shortcut& s = sc::all()[l.row];
            if (r_->hoverRow == l.row) {
                p.setPen(Qt::NoPen);
                p.setBrush(kit::withAlpha(sc::colour(s.cat), 0.15));
                p.drawRoundedRect(l.rect, scaled(6), scaled(6));
            }
            double x = l.rect.left() + scaled(5);
            const double cy = l.rect.top() + scaled(3) + scaled(8);
            QStringList caps = s.mods;
            for (int k = 0; k < s.keys.size() && k < 4; ++k) caps << s.keys[k];
            for (const QString& c : caps) {
                const QSizeF sz = KeyCap::size(c);
                // Caps that would run past the 96 set aside for them are dropped, so they cannot
                // cover the text.
                if (x + sz.width() > l.rect.left() + scaled(5) + scaled(96)) break;
                KeyCap::paint(p, QRectF(QPointF(x, cy - sz.height() / 2), sz), c, dark);
                x += sz.width() + scaled(3);
            }
            // At most four keys are drawn, so a shortcut with five or more gets an ellipsis after
            // its caps to show that the row stands for further keys.
            if (s.keys.size() >= 5) {
                p.setFont(kit::font(11));
                p.setPen(kit::secondary(dark));
                p.drawText(QRectF(x, cy - scaled(8), scaled(16), scaled(16)), Qt::AlignCenter, QStringLiteral("…"));
            }
            const double tx = l.rect.left() + scaled(5) + scaled(96) + scaled(8);
            p.setFont(f);
            p.setPen(kit::primary(dark));
            p.drawText(QRectF(tx, l.rect.top() + scaled(3), l.rect.right() - scaled(5) - tx, l.rect.height()), Qt::TextWordWrap, s.what);
        }
    }

private:
    KeyReference* r_;
};

// A category chip: its dot and name; selected when the list is narrowed to it.
class Chip : public QPushButton {
public:
    Chip(const QString& cat, KeyReference* ref) : QPushButton(cat, ref), cat_(cat), r_(ref)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        // A click on the chosen chip lifts the restriction again; a click on another one moves the
        // choice to it, as only one category can be set.
        connect(this, &QPushButton::clicked, this, [this] { r_->setOnly(r_->only == cat_ ? std::nullopt : std::optional<QString>(cat_)); });
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(kit::font(11, QFont::Medium));
        // Padding of 9 on both sides, the dot of 8, a space of 5 and the name. paintEvent() starts
        // the name at 22, which is 9 + 8 + 5.
        return {int(scaled(9) * 2 + scaled(8) + scaled(5) + fm.horizontalAdvance(cat_) + 1), int(scaled(24))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const bool on = r_->only == cat_;
        const QColor col = sc::colour(cat_);
        // Set while painting because changed() repaints every chip, so the text keeps up with a
        // choice made through another chip.
        setToolTip(on ? QStringLiteral("Show every group") : QStringLiteral("Only ") + cat_);
        p.setPen(on ? QPen(col, 1) : Qt::NoPen);
        p.setBrush(on ? kit::withAlpha(col, 0.25) : kit::primary(dark, underMouse() ? 0.1 : 0.06));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(QRectF(scaled(9), height() / 2.0 - scaled(4), scaled(8), scaled(8)));
        p.setFont(kit::font(11, QFont::Medium));
        p.setPen(kit::primary(dark));
        p.drawText(QRectF(scaled(22), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, cat_);
    }

private:
    QString cat_;
    KeyReference* r_;
};

class Sheet : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintOverlayCard(p, this);
    }
};

} // namespace

KeyReference::KeyReference(QWidget* editor) : QWidget(editor)
{
    setObjectName(QStringLiteral("keyReference"));
    // A child hidden explicitly stays hidden when its parent is shown, so the reference appears
    // only through setShown().
    hide();
    sheet_ = new Sheet(this);
    auto* column = new QVBoxLayout(sheet_);
    const int m = int(scaled(22));
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(int(scaled(14)));

    auto* header = new QHBoxLayout;
    header->setSpacing(int(scaled(10)));
    header->addWidget(new OverlaySymbol(QStringLiteral("keyboard"), 18, 0, sheet_));
    auto* title = new QLabel(QStringLiteral("Keyboard shortcuts"), sheet_);
    title->setFont(kit::font(17, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    for (const sc::Category& c : sc::cats()) {
        // The parts take the KeyReference in their constructors to reach the shared state, and are
        // then moved into the sheet that displays them. Their pointer stays good because the sheet
        // is itself a child of the KeyReference.
        auto* chip = new Chip(c.name, this);
        chip->setParent(sheet_);
        chips_ << chip;
        header->addWidget(chip);
    }
    header->addSpacing(int(scaled(6)));
    auto* done = new QPushButton(QStringLiteral("Done"), sheet_);
    done->setObjectName(QStringLiteral("keyReferenceDone"));
    done->setDefault(true);
    // closeFn hands the closing to the owner, which can then keep its own on/off state in step;
    // Done hides the overlay directly only when none is set.
    connect(done, &QPushButton::clicked, this, [this] { if (closeFn) closeFn(); else hide(); });
    header->addWidget(done);
    column->addLayout(header);

    map_ = new KeyboardMap(this);
    map_->setParent(sheet_);
    column->addWidget(map_);
    hint_ = new HintLine(this);
    hint_->setParent(sheet_);
    column->addWidget(hint_);

    auto* listHead = new QHBoxLayout;
    auto* all = new QLabel(QStringLiteral("ALL SHORTCUTS"), sheet_);
    QFont af = kit::font(10, QFont::Bold);
    af.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    all->setFont(af);
    all->setForegroundRole(QPalette::PlaceholderText);
    listHead->addWidget(all);
    listHead->addStretch(1);
    search_ = new QLineEdit(sheet_);
    search_->setObjectName(QStringLiteral("keyReferenceSearch"));
    search_->setPlaceholderText(QStringLiteral("Find a shortcut"));
    search_->setFixedWidth(int(scaled(190)));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { changed(); });
    listHead->addWidget(search_);
    column->addLayout(listHead);

    scroll_ = new QScrollArea(sheet_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so its columns always fit across and only vertical
    // scrolling is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    columns_ = new Columns(this);
    columns_->setAutoFillBackground(false);
    scroll_->setWidget(columns_);
    column->addWidget(scroll_, 1);

    // The parent is watched for resizes, which the overlay has to follow, and the search field for
    // Escape, which it would otherwise receive first.
    editor->installEventFilter(this);
    search_->installEventFilter(this);
}

QString KeyReference::query() const
{
    return search_->text();
}

// Each opening starts afresh, with no modifiers, hover, category or search text left over. Asking
// for the state it is already in does nothing, so a repeated call does not wipe a search in
// progress. Hiding gives the focus back to the parent.
void KeyReference::setShown(bool shown)
{
    if (shown == isVisible()) return;
    if (!shown) {
        hide();
        if (parentWidget()) parentWidget()->setFocus();
        return;
    }
    mods.clear();
    hoverKey.reset();
    hoverRow.reset();
    only.reset();
    // Without the block, clearing the text would run changed() through textChanged before the
    // overlay is placed; the single call at the end covers all the resets.
    search_->blockSignals(true);
    search_->clear();
    search_->blockSignals(false);
    // Needed on every opening, since eventFilter() ignores resizes of the parent while the overlay
    // is hidden.
    place();
    raise();
    show();
    setFocus();
    changed();
}

// A hovered list row takes precedence: only its own keys light up, and the clicked modifiers and
// the category are left aside. Otherwise a key lights when it has a shortcut under those two, in
// the colour of the first one found.
std::optional<QColor> KeyReference::lit(const QString& key) const
{
    if (hoverRow) {
        const sc::Shortcut& s = sc::all()[*hoverRow];
        if (s.keys.contains(key)) return sc::colour(s.cat);
        return std::nullopt;
    }
    const QList<int> rows = sc::on(key, mods, only);
    if (rows.isEmpty()) return std::nullopt;
    return sc::colour(sc::all()[rows.front()].cat);
}

// While a row is hovered its modifiers replace the clicked ones on the map. `mods` itself is
// untouched, so the clicked ones return when the pointer leaves the row.
QSet<QString> KeyReference::held() const
{
    if (hoverRow) {
        const QStringList& m = sc::all()[*hoverRow].mods;
        return QSet<QString>(m.begin(), m.end());
    }
    return mods;
}

void KeyReference::toggle(const QString& modifier)
{
    if (mods.contains(modifier)) mods.remove(modifier);
    else mods.insert(modifier);
    changed();
}

void KeyReference::setOnly(const std::optional<QString>& cat)
{
    only = cat;
    changed();
}

void KeyReference::changed()
{
    // The list is laid out again because a new search or category alters which rows it has and how
    // tall it is; the other parts keep their size and only repaint. The cast holds because the
    // constructor puts nothing but a Columns into columns_.
    static_cast<Columns*>(columns_)->relayout();
    map_->update();
    hint_->update();
    for (QPushButton* c : chips_) c->update();
}

void KeyReference::place()
{
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    // The card leaves at least 20 pixels on every side. At scale 1 a parent of 900 by 700 gives a
    // card of 860 by 660 at (20, 20), and one of 1920 by 1080 gives the full 1000 by 800 at (460,
    // 140).
    const int w = std::min(int(scaled(1000)), width() - 40);
    const int h = std::min(int(scaled(800)), height() - 40);
    sheet_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void KeyReference::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.45 * 255)));
}

void KeyReference::mousePressEvent(QMouseEvent* e)
{
    // Presses that the card's widgets do not accept are passed up to here as well, so the position
    // has to be tested: only a press on the backdrop closes.
    if (!sheet_->geometry().contains(e->position().toPoint()) && closeFn) closeFn();
}

bool KeyReference::eventFilter(QObject* o, QEvent* e)
{
    // Qt delivers the resize event once the new geometry is set, so place() already reads the new
    // size. The event is only observed and still reaches the parent.
    if (o == parentWidget() && e->type() == QEvent::Resize && isVisible()) place();
    if (o == search_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        if (closeFn) closeFn();
        // Escape ends here, so neither the search field nor the widgets above it act on the same
        // key press.
        return true;
    }
    return QWidget::eventFilter(o, e);
}

} // namespace sk
