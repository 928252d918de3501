/*
 * Builds the bar of playback and camera controls and keeps it in step with the editor. State flows
 * in through refresh(), which reads the player, the edit and the document, then passes times, chip
 * states and layout marks down to the child widgets. Actions flow out as player calls, as named
 * edits through ed_->change(), or as direct changes to the editor's marks and hover preview
 * followed by stateChanged. The person chips and the layout strip are recreated when a key string
 * built from their inputs differs; otherwise refresh() changes dynamic properties on the existing
 * buttons, and their paint lambdas read those. Chips must therefore be rebuilt before their on
 * states are applied.
 */
#include "workspace/ControlBar.h"
#include "editor/Editor.h"
#include "kit/LayoutThumb.h"
#include "kit/Painted.h"
#include "editor/StageModel.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "project/Layouts.h"
#include "document/Document.h"
#include "util/Clock.h"
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace sk {

namespace {

// With a chip side of 28, the box is 38. A fully lit chip grows to 29.68, its ring adds 3 on both
// sides for 35.68, and the 1.5 stroke brings that to 37.18, which still fits.
constexpr int kChipMargin = 5;  // room around a chip for its ring and key badge

// Without a document this gives an empty list, so callers build no person chips and need no check
// of their own.
QList<ProjectDocument::Person> peopleOf(Editor* ed)
{
    return ed->document() ? ed->document()->value().people() : QList<ProjectDocument::Person>{};
}

// The ring is scaled about the chip's centre, so it closes in evenly. For a 28 wide chip the ring
// is 34 wide at scale 1 and 42.5 at scale 1.25.
void paintRing(QPainter& p, const QRectF& chip, const QColor& ink, double scale)
{
    const QRectF ring = chip.adjusted(-3, -3, 3, 3);
    const QPointF c = ring.center();
    const QRectF scaled(c.x() - ring.width() * scale / 2, c.y() - ring.height() * scale / 2, ring.width() * scale,
                        ring.height() * scale);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(scaled);
}

} // namespace

// ---- The marks chip ----

MarksChip::MarksChip(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("marksChip"));
    setFixedHeight(26);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(6);
    auto* arrows = new QLabel(this);
    arrows->setPixmap(icons::pixmap(QStringLiteral("arrow.left.and.right"), Theme::limeInk().dark, 13, devicePixelRatioF()));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("marksText"));
    text_->setFont(uiFont(this, 11, QFont::Medium, true));
    cut_ = new PaintedButton(QSize(18, 18), [this](QPainter& p, const QRectF& r, const PaintedButton&) {
        icons::paint(p, r.adjusted(2, 2, -2, -2), QStringLiteral("scissors"), primary(this));
    }, this);
    cut_->setObjectName(QStringLiteral("marksCut"));
    cut_->setToolTip(QStringLiteral("Cut the marked range (") +
                     QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText) + QLatin1Char(')'));
    connect(cut_, &QAbstractButton::clicked, this, [this] { ed_->cutRange(); });
    clear_ = new PaintedButton(QSize(18, 18), [this](QPainter& p, const QRectF& r, const PaintedButton&) {
        icons::paint(p, r.adjusted(1, 1, -1, -1), QStringLiteral("xmark.circle.fill"), secondary(this));
    }, this);
    clear_->setObjectName(QStringLiteral("marksClear"));
    clear_->setToolTip(QStringLiteral("Clear the marks (") +
                       QKeySequence(Qt::ALT | Qt::Key_X).toString(QKeySequence::NativeText) + QStringLiteral(" or Esc)"));
    // Both marks are cleared before the one signal, so listeners do not see a state with one mark
    // gone and the other left.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        ed_->inMark.reset();
        ed_->outMark.reset();
        emit ed_->stateChanged();
    });
    row->addWidget(arrows);
    row->addWidget(text_);
    row->addWidget(cut_);
    row->addWidget(clear_);
}

// The chip hides itself when there is no text for the marks, and must return there because the
// optional is dereferenced next. Showing or hiding the chip or its cut button changes the width of
// the trailing group, which is why ControlBar::refresh() calls this before placeTrailing().
void MarksChip::refresh()
{
    const std::optional<QString> t = marksText(ed_->inMark, ed_->outMark);
    setVisible(t.has_value());
    if (!t) return;
    text_->setText(*t);
    cut_->setVisible(ed_->canCut());
}

void MarksChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on its path, so half a pixel of inset keeps the whole 1 pixel line
    // inside the widget. At the fixed height of 26 the rectangle is 25 high and the radius 12.5,
    // which makes the ends half circles.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(primary(this, 0.07));
    QColor edge = Theme::limeInk().resolve(Theme::isDark(this));
    edge.setAlphaF(0.4f);
    p.setPen(QPen(edge, 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---- The programme clock ----

ProgramClock::ProgramClock(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ProgramClock::text() const { return now_ + QStringLiteral(" / ") + length_; }

// Unchanged times return at once, so frequent refreshes cost nothing here. Changed times repaint,
// but the surrounding layout is disturbed only if the measured size differs from the cached hint.
void ProgramClock::setTimes(const QString& now, const QString& length)
{
    if (now == now_ && length == length_) return;
    now_ = now;
    length_ = length;
    const QSize hint = measure();
    if (hint != hint_) {
        hint_ = hint;
        updateGeometry();
    }
    update();
}

QSize ProgramClock::sizeHint() const { return hint_; }

QSize ProgramClock::measure() const
{
    // As a text label measures itself: the text's advance rounded up.
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height())));
}

// The hint is cached, so a new font has to be measured here; setTimes() would keep the old size
// until the text next changed. ControlBar sets the font after construction and so relies on this.
void ProgramClock::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        hint_ = measure();
        updateGeometry();
    }
}

void ProgramClock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetricsF fm(font());
    // The text is centred vertically, then its baseline is put on a whole pixel. With a height of
    // 32, a line height of 15 and an ascent of 12, 20.5 becomes 21.
    const double baseline = std::round((height() - fm.height()) / 2 + fm.ascent());
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.92f));
    p.drawText(QPointF(0, baseline), now_);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
    // The fainter part starts where the first one ends, giving the same string that text() joins
    // and measure() sizes.
    p.drawText(QPointF(fm.horizontalAdvance(now_), baseline), QStringLiteral(" / ") + length_);
}

// ---- The bar ----

ControlBar::ControlBar(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("controlBar"));
    // The bar lies on the black stage card: it reads in the dark appearance whatever the window's.
    setPalette(Theme::palette(true));
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    scrub_ = new QSlider(Qt::Horizontal, this);
    scrub_->setObjectName(QStringLiteral("scrub"));
    // Without focus the slider cannot take arrow and paging keys away from the rest of the window.
    scrub_->setFocusPolicy(Qt::NoFocus);
    scrub_->setFixedHeight(16);
    // The slider counts milliseconds of programme time, while the player seeks in source time:
    // 12500 means 12.5 s into the programme, which toSource() converts. The flag stops refresh()
    // from causing a seek when it moves the slider itself.
    connect(scrub_, &QSlider::valueChanged, this, [this](int v) {
        if (settingScrub_) return;
        ed_->show()->seek(ed_->edit().toSource(v / 1000.0));
    });
    column->addWidget(scrub_);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The glyph is chosen from the player's state at paint time, so a change of state needs a
    // repaint; refresh() requests one when the glyph would differ.
    play_ = new PaintedButton(QSize(32, 32), [this](QPainter& p, const QRectF& r, const PaintedButton&) {
        p.setPen(Qt::NoPen);
        p.setBrush(primary(this));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        const QString glyph = ed_->show()->playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        icons::paint(p, r.adjusted(7, 7, -7, -7), glyph, Theme::room().resolve(true));
    }, this);
    play_->setObjectName(QStringLiteral("playButton"));
    play_->setToolTip(QStringLiteral("Play / pause (Space) · J K L shuttle"));
    connect(play_, &QAbstractButton::clicked, this, [this] {
        ShowPlayer* show = ed_->show();
        if (show->playing()) show->pause();
        else show->shuttle(1);
    });
    row->addWidget(play_);

    clock_ = new ProgramClock(this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setFont(uiFont(this, 12, QFont::Medium, true));
    row->addWidget(clock_);

    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 22);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.16);"));
    row->addWidget(divider);

    chipRow_ = new QHBoxLayout;
    // This comes to 6 - 10 + 4 = 0, so the boxes touch. The visible gap comes from the margins
    // inside neighbouring boxes, 5 + 5 = 10 pixels between chips of a whole pixel size. A change
    // to kChipMargin alters the spacing too.
    chipRow_->setSpacing(6 - 2 * kChipMargin + 4);
    chipRow_->setSizeConstraint(QLayout::SetMinimumSize);
    row->addLayout(chipRow_);
    row->addStretch(1);
    row->addSpacing(8);

    // The marks chip and the layout strip end the row; where the bar is too narrow for one row
    // they move onto a second one under it, so every control stays in reach.
    trailing_ = new QWidget(this);
    auto* trailing = new QHBoxLayout(trailing_);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(12);
    marks_ = new MarksChip(ed_, trailing_);
    trailing->addWidget(marks_);
    stripRow_ = new QHBoxLayout;
    stripRow_->setSpacing(5);
    trailing->addLayout(stripRow_);
    row->addWidget(trailing_);
    row_ = row;
    column->addLayout(row);
    // The leading stretch keeps the trailing group at the right edge when it moves to this row.
    second_ = new QHBoxLayout;
    second_->setSpacing(12);
    second_->addStretch(1);
    column->addLayout(second_);
    // This has to come last: refresh() uses the widgets and both rows made above, and fills in the
    // chips and the strip. It also reads the editor's player without a null check, so the player
    // must exist before the bar is built.
    refresh();
}

// The layout's own minimum would count the trailing group beside the first row while it sits
// there, and the bar could then not be made narrow enough to wrap. The height still comes from the
// layout.
QSize ControlBar::minimumSizeHint() const
{
    // As narrow as the first row alone or the trailing group alone, whichever is wider.
    const QMargins m = layout()->contentsMargins();
    int first = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* it = row_->itemAt(i);
        if (it->widget() == trailing_) continue;
        first += it->minimumSize().width() + row_->spacing();
    }
    const int w = std::max(first, trailing_->minimumSizeHint().width()) + m.left() + m.right();
    return QSize(w, QWidget::minimumSizeHint().height());
}

void ControlBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeTrailing();
}

// The width needed is worked out the same way whichever row the group is in, so the outcome does
// not depend on the current placement. If the first row takes 400, the group 300 and the margins
// 24, a bar 724 wide uses one row and one 723 wide uses two.
void ControlBar::placeTrailing()
{
    // One row when everything fits, else the marks chip and the strip on a second row.
    const QMargins m = layout()->contentsMargins();
    int first = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* it = row_->itemAt(i);
        if (it->widget() == trailing_) continue;
        first += it->sizeHint().width() + row_->spacing();
    }
    const bool oneRow = first + trailing_->sizeHint().width() + m.left() + m.right() <= width();
    const bool inFirst = row_->indexOf(trailing_) >= 0;
    // Nothing is moved when the group is already in the right row, so calls from every resize and
    // refresh do not set off needless layout passes.
    if (oneRow == inFirst) return;
    if (oneRow) {
        second_->removeWidget(trailing_);
        // Appending puts the group after the stretch and the spacing, back at its place on the
        // right. Removing it from a layout neither hides nor deletes it.
        row_->addWidget(trailing_);
    } else {
        row_->removeWidget(trailing_);
        second_->addWidget(trailing_);
    }
    updateGeometry();
}

// The key joins the interface scale with the id, name and role of the people in order; scale 1 and
// a person a1, Ann, screen give "1|a1Annscreen". While it is unchanged the buttons stay, along
// with their running animations. A new field used by a chip's painter or click must be added to
// the key, or the chip will keep showing the old value.
void ControlBar::rebuildChips()
{
    const QList<ProjectDocument::Person> people = peopleOf(ed_);
    const double raw = uiScaleRaw();
    QString key = QString::number(raw);
    for (const ProjectDocument::Person& p : people) key += QLatin1Char('|') + p.id + p.name + p.role;
    if (key == chipsKey_) return;
    chipsKey_ = key;
    // Deferred deletion keeps a button alive until control returns to the event loop, so a rebuild
    // reached from its own click does not destroy it while its signal is being delivered.
    for (PaintedButton* b : chips_) b->deleteLater();
    chips_.clear();
    if (everyone_) everyone_->deleteLater();

    const double side = personChipSide(raw);
    const int box = int(std::ceil(side)) + 2 * kChipMargin;
    for (int i = 0; i < people.size(); ++i) {
        const ProjectDocument::Person person = people[i];
        const bool screen = person.role == QLatin1String("screen");
        auto* b = new PaintedButton(QSize(box, box), [this, person, screen, i, side](QPainter& p, const QRectF& r, const PaintedButton& self) {
            // 0 off … 1 on, springing between the two.
            const double lit = self.property("lit").toDouble();
            const double s = side * (1 + 0.06 * lit);
            const QRectF chip(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
            // The colours repeat after four people, so the fifth has the first one's colour.
            QColor fill = personColor(i % 4);
            // The spring runs past its end values, so lit can briefly leave the range 0 to 1. At
            // 1.1 the sum is 1.06 and has to be clamped to a valid opacity; at rest it is 0.4 when
            // off and 1 when on.
            fill.setAlphaF(float(std::clamp(0.4 + 0.6 * lit, 0.0, 1.0)));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(chip);
            const QColor ink(0, 0, 0, int(std::clamp(140 + 64 * lit, 0.0, 255.0)));
            if (screen) icons::paint(p, chip.adjusted(s * 0.25, s * 0.25, -s * 0.25, -s * 0.25), QStringLiteral("display"), ink);
            else if (!person.name.isEmpty()) {
                p.setFont(uiFont(this, 13 * s / 28, QFont::Bold));
                p.setPen(ink);
                p.drawText(chip, Qt::AlignCenter, person.name.left(1).toUpper());
            }
            // The ring shrinks onto the chip as it fades in.
            if (lit > 0.01) paintRing(p, chip, primary(this, 0.85 * std::clamp(lit, 0.0, 1.0)), 1.25 - 0.25 * lit);
            paintKeyBadge(p, chip, QString::number(i + 1), this);
        }, this);
        b->setObjectName(QStringLiteral("personChip") + QString::number(i));
        b->setToolTip(personChipHelp(person.name, i, screen));
        b->setAccessibleName(person.name);
        // The playhead's source time is read at the click and copied into the edit. A screen is
        // addressed by id with a layout that depends on the current number of people, while a
        // camera is addressed by its index, so chips must stay in the order of the document's
        // people.
        connect(b, &QAbstractButton::clicked, this, [this, i, screen, person] {
            const double t = ed_->show()->time();
            if (screen) {
                const QString kind = screenChipLayout(int(peopleOf(ed_).size()));
                const QString pid = person.id;
                ed_->change(tr("Screen layout"), [kind, pid, t](Edit& e) { e.screenLayout(kind, pid, t); });
            } else {
                ed_->change(tr("Switch camera"), [i, t](Edit& e) { e.switchTo(i, t); });
            }
        });
        chipRow_->addWidget(b);
        chips_ << b;
    }
    // This chip has no spring: its ring is drawn at full size straight from the "on" property. It
    // is added after the person chips, so it ends their row.
    everyone_ = new PaintedButton(QSize(28 + 2 * kChipMargin, 28 + 2 * kChipMargin), [this](QPainter& p, const QRectF& r, const PaintedButton& self) {
        const QRectF chip(r.center().x() - 14, r.center().y() - 14, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(primary(this, 0.14));
        p.drawEllipse(chip);
        icons::paint(p, chip.adjusted(7, 7, -7, -7), QStringLiteral("person.3.fill"), primary(this));
        if (self.property("on").toBool()) paintRing(p, chip, primary(this, 0.85), 1.0);
        paintKeyBadge(p, chip, QStringLiteral("0"), this);
    }, this);
    everyone_->setObjectName(QStringLiteral("everyoneChip"));
    everyone_->setToolTip(QStringLiteral("Everyone from here (0)"));
    connect(everyone_, &QAbstractButton::clicked, this, [this] {
        const double t = ed_->show()->time();
        // An empty optional stands for no single person, which is how the edit is told to show
        // everyone.
        ed_->change(tr("Switch camera"), [t](Edit& e) { e.switchTo(std::nullopt, t); });
    });
    chipRow_->addWidget(everyone_);
}

// The animation is a named child of its chip, created on first use, found again later and freed
// with the chip. It drives the "lit" property, which the chip's painter turns into size, opacity
// and ring.
void ControlBar::springLit(PaintedButton* chip, bool on)
{
    auto* anim = chip->findChild<QVariantAnimation*>(QStringLiteral("lit"));
    if (!anim) {
        anim = new QVariantAnimation(chip);
        anim->setObjectName(QStringLiteral("lit"));
        anim->setDuration(300);
        QEasingCurve spring(QEasingCurve::OutBack);
        spring.setOvershoot(1.2);
        anim->setEasingCurve(spring);
        connect(anim, &QVariantAnimation::valueChanged, chip, [chip](const QVariant& v) {
            chip->setProperty("lit", v.toDouble());
            chip->update();
        });
    }
    // Starting from the present value lets a change of direction carry on smoothly: a chip
    // switched off at 0.6 runs from 0.6 to 0 instead of jumping to 1 first.
    anim->stop();
    anim->setStartValue(chip->property("lit").toDouble());
    anim->setEndValue(on ? 1.0 : 0.0);
    // A hidden chip, such as one just built, takes its final state at once, so it appears settled
    // instead of springing on first sight.
    if (!chip->isVisible()) {
        chip->setProperty("lit", on ? 1.0 : 0.0);
        chip->update();
        return;
    }
    anim->start();
}

// The offered kinds follow from the number of people alone, so renaming someone leaves the strip
// as it is. Which kind is current and how many places it shows are set afterwards by refresh().
void ControlBar::rebuildStrip()
{
    const int people = int(peopleOf(ed_).size());
    const QStringList kinds = offeredLayouts(people);
    const QString key = kinds.join(QLatin1Char(','));
    if (key == stripKey_) return;
    stripKey_ = key;
    for (PaintedButton* b : layouts_) b->deleteLater();
    layouts_.clear();
    for (const QString& kind : kinds) {
        auto* b = new PaintedButton(QSize(46, 29), [kind](QPainter& p, const QRectF& r, const PaintedButton& self) {
            const bool current = self.property("current").toBool();
            if (current) {
                p.setPen(Qt::NoPen);
                p.setBrush(primary(&self, 0.1));
                p.drawRoundedRect(r, 6, 6);
            }
            LayoutThumbSpec spec;
            spec.id = kind;
            spec.count = self.property("count").toInt();
            spec.tint = current;
            paintLayoutThumb(p, r.adjusted(3, 3, -3, -3), spec);
        }, this);
        b->setObjectName(QStringLiteral("layout:") + kind);
        const std::optional<Layouts::Kind> k = Layouts::kind(kind);
        b->setToolTip(k ? k->label : kind);
        // Both eventFilter() and refresh() find out from this property which layout a button
        // stands for.
        b->setProperty("kind", kind);
        b->installEventFilter(this);
        connect(b, &QAbstractButton::clicked, this, [this, kind] {
            const double t = ed_->show()->time();
            ed_->change(tr("Change layout"), [kind, t](Edit& e) { e.setLayout(kind, t); });
            // The pointer is still over the button after a click, so no leave event has ended the
            // preview. It is dropped here so that the canvas shows the edited layout itself.
            ed_->hoverLay.reset();
            emit ed_->stateChanged();
        });
        stripRow_->addWidget(b);
        layouts_ << b;
    }
}

bool ControlBar::eventFilter(QObject* watched, QEvent* event)
{
    // Hovering a layout kind previews it on the canvas; leaving clears the preview only when it
    // is still this kind's, so moving straight to a neighbour keeps the neighbour's.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const QString kind = watched->property("kind").toString();
        if (!kind.isEmpty()) {
            if (event->type() == QEvent::Enter) ed_->hoverLay = kind;
            else if (ed_->hoverLay == kind) ed_->hoverLay.reset();
            emit ed_->stateChanged();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Safe to call repeatedly: buttons are repainted, rebuilt or animated where their state differs
// from what they last showed. The player's time is source time, and the edit converts it to
// programme time for the slider and the clock.
void ControlBar::refresh()
{
    ShowPlayer* show = ed_->show();
    const Edit e = ed_->edit();
    const double t = show->time();
    const double length = e.length();
    const double program = e.toProgram(t);

    scrub_->setVisible(!ed_->ui.timeline);
    // Changing the range can also move the value, so the flag covers both calls; otherwise the
    // slider's signal would seek the player during a refresh.
    settingScrub_ = true;
    // The floor of 0.1 s gives an empty programme a range of 0 to 100 instead of one with no
    // extent. A length of 12.345 s gives 12345 steps.
    scrub_->setRange(0, int(std::lround(std::max(length, 0.1) * 1000)));
    scrub_->setValue(int(std::lround(program * 1000)));
    settingScrub_ = false;

    play_->setEnabled(show->length() > 0);
    // The stored glyph starts at -1, which matches neither state, so the first refresh requests a
    // repaint.
    if (const int glyph = show->playing() ? 1 : 0; glyph != playGlyph_) {
        playGlyph_ = glyph;
        play_->update();
    }
    clock_->setTimes(clock(program), clock(length));

    // Fresh chips have no "on" property, which reads as false, so the loop below lights them again
    // after a rebuild. Running it first also makes chip and person indexes agree.
    rebuildChips();
    const std::optional<Shot> shot = e.shot(t);
    const QList<ProjectDocument::Person> people = peopleOf(ed_);
    for (int i = 0; i < chips_.size() && i < people.size(); ++i) {
        const bool on = personChipOn(shot, people[i].id, people[i].role == QLatin1String("screen"));
        // The spring is started on a change of state alone; starting it at each refresh would keep
        // restarting the 300 ms run.
        if (chips_[i]->property("on").toBool() != on) {
            chips_[i]->setProperty("on", on);
            springLit(chips_[i], on);
        }
    }
    const bool all = everyoneChipOn(shot);
    if (everyone_->property("on").toBool() != all) {
        everyone_->setProperty("on", all);
        everyone_->update();
    }

    marks_->refresh();
    placeTrailing();
    // The bar's own minimum (the wider of its two rows) is worked out here, not by its layout:
    // say so to the layouts around it whenever it changes.
    const QSize min = minimumSizeHint();
    if (min != lastMin_) {
        lastMin_ = min;
        updateGeometry();
    }

    rebuildStrip();
    const int n = stripCount(shot, int(people.size()));
    for (PaintedButton* b : layouts_) {
        const QString kind = b->property("kind").toString();
        // Without a shot at the playhead no layout is marked as current.
        const bool current = shot && shot->lay == kind;
        const int count = stripPlaces(kind, n);
        if (b->property("current").toBool() != current || b->property("count").toInt() != count) {
            b->setProperty("current", current);
            b->setProperty("count", count);
            b->update();
        }
    }
}

} // namespace sk
