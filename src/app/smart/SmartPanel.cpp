/*
 * Builds the panel's widgets from the window's state and rebuilds the tab's cards whenever that
 * state no longer matches what they were built from. The tab row, privacy note, busy card and
 * error line live as long as the panel; the cards below are thrown away and made again as one
 * content widget. Signals from the player and the editor raise a revision and queue refresh, which
 * updates the lasting widgets, compares contentKey with the last key and calls rebuild. Buttons
 * hand their work to the editor, the player, the actions or the audition, and a slider being
 * dragged holds rebuilding back until it is released.
 */
#include "document/Document.h"
#include "smart/SmartPanel.h"
#include "analysis/Glitches.h"
#include "analysis/Voice.h"
#include "commands/CommandTable.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "kit/Panels.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/PillButton.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "panels/Transcription.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "smart/Audition.h"
#include "smart/SmartActions.h"
#include "smart/SmartJobs.h"
#include "smart/SmartLogic.h"
#include "smart/SmartModel.h"
#include "util/Clock.h"
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace sk {

namespace {

using namespace smart;

// Read afresh on each call, so painted sizes follow a new scale at the next paint. Sizes fixed
// while building follow because the scale is part of contentKey and of the look that refresh
// compares.
double sc() { return kit::uiScale(); }
QFont caption(const QWidget* w, int weight = QFont::Normal) { return uiFont(w, 11 * sc(), weight); }
QFont callout(const QWidget* w, int weight = QFont::Normal, bool mono = false) { return uiFont(w, 12.5 * sc(), weight, mono); }

// The form with alpha keeps a translucent colour translucent; the plain name of a colour would
// make it opaque in the style sheet.
QString ink(const QColor& c) { return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)); }

// A colour that is not valid, the default, sets no style sheet, so the label keeps the palette's
// own text colour and follows a change of theme. Turn wrapping off for short values that share a
// row with a bar or a slider.
QLabel* text(const QString& s, QWidget* parent, const QFont& font, const QColor& colour = QColor(), bool wrap = true)
{
    auto* l = new QLabel(s, parent);
    l->setFont(font);
    l->setWordWrap(wrap);
    if (colour.isValid()) l->setStyleSheet(ink(colour));
    return l;
}

QLabel* note(const QString& s, QWidget* parent)
{
    return text(s, parent, caption(parent), secondary(parent));
}

QPushButton* button(const QString& title, QWidget* parent, bool prominent, const QString& name,
                    std::function<void()> action)
{
    auto* b = new PillButton(title, parent, prominent);
    b->setObjectName(name);
    b->setFont(callout(parent, prominent ? QFont::DemiBold : QFont::Normal));
    // The button is also the connection's context, so the action goes with it when the content is
    // thrown away. An empty action is allowed and does nothing.
    QObject::connect(b, &QPushButton::clicked, b, [action] { if (action) action(); });
    return b;
}

QHBoxLayout* footerRow(QVBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    into->addLayout(row);
    return row;
}

// One tab of the tab row: the title with its symbol, lime when selected.
class TabButton : public QAbstractButton {
public:
    // The tab stores no selected state: `on` is asked at paint time. A change of tab therefore
    // needs just an update() on the buttons, which refresh gives them.
    TabButton(QString title, QString icon, std::function<bool()> on, QWidget* parent)
        : QAbstractButton(parent), title_(std::move(title)), icon_(std::move(icon)), on_(std::move(on))
    {
        setObjectName(QStringLiteral("tab:") + title_);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        SYButtonStyle::apply(this);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(callout(this, QFont::DemiBold));
        // The extra 26 points hold the 14-point symbol, its 5-pixel gap and a little air at the
        // sides. The measure uses the same demi-bold font as the painting, or the title would be
        // shortened at its own preferred width.
        return QSize(fm.horizontalAdvance(title_) + int(26 * sc()), int(std::lround(30 * sc())));
    }
    // Well below the width of a title, so that the three tabs can share a narrow rail; the
    // painting shortens the title with an ellipsis instead.
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = on_();
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(Theme::lime) : primary(this, 0.07));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        const QColor c = on ? QColor(Qt::black) : primary(this);
        const QFont f = callout(this, QFont::DemiBold);
        const QFontMetrics fm(f);
        const double is = 14 * sc();
        const double w = is + 5 + fm.horizontalAdvance(title_);
        // Symbol, gap and title are centred as one group. In a tab 100 wide with a group of 70
        // they start at 15; when the group is wider than the tab they start at 4, so the symbol
        // stays in view and the title is what gets shortened.
        const double x = std::max(4.0, (width() - w) / 2);
        icons::paint(p, QRectF(x, (height() - is) / 2, is, is), icon_, c);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x + is + 5, 0, width() - x - is - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(title_, Qt::ElideRight, int(width() - x - is - 5)));
    }

private:
    QString title_, icon_;
    std::function<bool()> on_;
};

// The level bar of one voice: a faint capsule and the person's colour over a share of it.
class LevelBar : public QWidget {
public:
    // The fill is a share from 0 to 1, as levelFill returns it. It is fixed for the bar's life: a
    // changed volume reaches the screen through a rebuild that makes a new bar.
    LevelBar(double fill, QColor colour, QWidget* parent) : QWidget(parent), fill_(fill), colour_(colour)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(30);
    }
    double fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(primary(this, 0.08));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setBrush(colour_);
        // At least 4 pixels wide, so that a voice with a fill of 0 still shows a spot of its
        // person's colour. At a fill of 0.5 a bar 120 wide is coloured over 60.
        p.drawRoundedRect(QRectF(0, 0, std::max(4.0, width() * fill_), height()), 4, 4);
    }

private:
    double fill_;
    QColor colour_;
};

// A whole row that is one button (a glitch, a highlight, a chapter): it draws nothing of its
// own but a faint fill under the pointer; its labels lie on it.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Taking no focus leaves the keyboard with the control that had it before the click.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        SYButtonStyle::apply(this);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(40, 20); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(40, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The hover attribute set in the constructor makes Qt repaint on enter and leave, which is
        // what brings this fill and takes it away again.
        if (!underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(primary(this, 0.05));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// A one-line label that shortens its text with an ellipsis when the row is narrow.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        // With its own width ignored, a long name cannot push the row wider than the rail; the
        // label takes what the layout has left, down to 24 pixels. The tooltip keeps the whole
        // name for reading.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(24);
        setToolTip(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Shortened at paint time from the current width, while text() still returns the full
        // name.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A capsule chip of the per-person filler counts: the name, a blank and the count on the
// person's colour. Given less than its full width the name shortens with an ellipsis; the count
// always stays whole.
class CountChip : public QWidget {
public:
    // The count is turned into text once, because measuring, drawing and the tooltip all need it
    // in that form.
    CountChip(const QString& name, int count, const QColor& fill, QWidget* parent)
        : QWidget(parent), name_(name), count_(QString::number(count)), fill_(fill)
    {
        setToolTip(name + QStringLiteral(" ") + count_);
    }
    QString text() const { return name_ + QStringLiteral(" ") + count_; }
    // The name as it is drawn at the chip's width.
    QString shownName() const { return fitName(width() - 2 * pad()); }
    // The width at which nothing is shortened. It measures name, blank and count as one string, so
    // it matches the text that is drawn at that width.
    int fullWidth() const { return 2 * pad() + metrics().horizontalAdvance(text()); }
    int leastWidth() const
    {
        // Room for an ellipsis, a blank and the whole count, plus one spare pixel. This is the
        // floor that ChipRow respects when it shares out a line, and it is what keeps the count
        // whole.
        return 2 * pad() + metrics().horizontalAdvance(QString(QChar(0x2026)) + QStringLiteral(" ") + count_) + 1;
    }
    int chipHeight() const { return metrics().height() + int(std::lround(6 * sc())); }

protected:
    // Publishes the visible text as a property, which has to be renewed here because the
    // shortening depends on the width and nothing else in the chip changes after construction.
    void resizeEvent(QResizeEvent*) override
    {
        // What the chip reads at this width; the tooltip keeps the whole.
        setProperty("shownText", shownName() + QStringLiteral(" ") + count_);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor f = fill_;
        // The person's colour is thinned to 30 % so that text in the normal ink stays readable on
        // it.
        f.setAlphaF(0.3f);
        p.setPen(Qt::NoPen);
        p.setBrush(f);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(chipFont());
        p.setPen(primary(this));
        p.drawText(QRect(pad(), 0, width() - 2 * pad(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   shownName() + QStringLiteral(" ") + count_);
    }

private:
    QFont chipFont() const { return caption(this, QFont::DemiBold); }
    QFontMetrics metrics() const { return QFontMetrics(chipFont()); }
    int pad() const { return int(std::lround(7 * sc())); }
    // The count and its blank are taken off first and the name gets the rest. With 60 pixels
    // inside and 15 for the count, a name of up to 45 is kept as it is and a longer one is
    // shortened to fit.
    QString fitName(int inner) const
    {
        const QFontMetrics fm = metrics();
        const int room = inner - fm.horizontalAdvance(QStringLiteral(" ") + count_);
        if (fm.horizontalAdvance(name_) <= room) return name_;
        const QString shortened = fm.elidedText(name_, Qt::ElideRight, std::max(0, room));
        // Qt may return an empty string when not even the ellipsis fits. The ellipsis is then put
        // in by hand, so a chip never looks like a count without a name.
        return shortened.isEmpty() ? QString(QChar(0x2026)) : shortened;
    }

    QString name_, count_;
    QColor fill_;
};

// The row of count chips. It never asks for more width than it is given: the chips share one
// line at their full widths when they fit, else the longer names give way first; only when even
// shortened chips cannot share the line do they go on to the next.
class ChipRow : public QWidget {
public:
    explicit ChipRow(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag the surrounding layout would not ask heightForWidth, and a second line
        // of chips would be cut off.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Chips are placed by hand in resizeEvent and not by a layout, so the row has to tell its
    // parent that its wishes have changed.
    void add(CountChip* c)
    {
        c->setParent(this);
        chips_ << c;
        updateGeometry();
    }
    bool isEmpty() const { return chips_.isEmpty(); }
    QSize sizeHint() const override
    {
        int w = 0;
        for (const CountChip* c : chips_) w += c->fullWidth();
        // Asks for one line with every chip at full width. The height is taken at a width no real
        // row reaches, which gives the height of a single line.
        return {w + gap() * std::max<int>(0, int(chips_.size()) - 1), heightForWidth(std::numeric_limits<int>::max() / 2)};
    }
    QSize minimumSizeHint() const override
    {
        int w = 0;
        for (const CountChip* c : chips_) w = std::max(w, c->leastWidth());
        // The widest of the least widths is enough, because chips that cannot share a line go
        // below one another. The height is left to heightForWidth.
        return {w, 0};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int bottom = 0;
        // QRect counts its bottom as the last row inside the rectangle, so one is added to get a
        // height. An empty row comes out as 0.
        for (const QRect& r : place(width)) bottom = std::max(bottom, r.bottom() + 1);
        return bottom;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The rectangles come in the order of the chips, one for each, so both lists can share an
        // index. Measuring and placing use the same function, so the height promised for a width
        // is the height used at it.
        const QList<QRect> rects = place(width());
        for (int i = 0; i < chips_.size(); ++i) chips_[i]->setGeometry(rects[i]);
    }

private:
    static int gap() { return 6; }
    // Returns the chips' rectangles for a given width without touching the chips, so it can answer
    // a layout's question about a width the row does not have yet. It first sees whether the
    // shortened chips fit on one line, and breaks lines when they do not.
    QList<QRect> place(int width) const
    {
        QList<QRect> out;
        const int n = int(chips_.size());
        if (n == 0) return out;
        const int h = chips_[0]->chipHeight();
        // A layout may ask about a width of 0 or less; taking 1 instead keeps the chip widths
        // positive.
        width = std::max(width, 1);
        int full = gap() * (n - 1), least = gap() * (n - 1);
        for (const CountChip* c : chips_) {
            full += c->fullWidth();
            least += c->leastWidth();
        }
        // The test uses the least widths and not the full ones, so names are shortened before a
        // line is broken.
        if (least <= width) {
            // One line. Too long at full width: every chip gets at most the same cap, found so
            // that the line fills the width; short names keep their whole width.
            QList<int> w;
            for (const CountChip* c : chips_) w << c->fullWidth();
            if (full > width) {
                const int room = width - gap() * (n - 1);
                // The total width under a given cap. A chip never goes below its least width or
                // above its full one, so the total never falls as the cap grows, which the search
                // below depends on.
                const auto sum = [&](int cap) {
                    int t = 0;
                    for (const CountChip* c : chips_) t += std::clamp(cap, c->leastWidth(), c->fullWidth());
                    return t;
                };
                // Looks for the largest cap whose total still fits. A cap of 0 gives the least
                // widths, which the outer test has found to fit, so `lo` starts out valid. With
                // full widths of 100, 60 and 40, least widths of 30 and a row of 172, the room is
                // 160 and the cap becomes 60, which gives 60, 60 and 40.
                int lo = 0, hi = width;
                while (lo < hi) {
                    // Rounded up on purpose: with `lo` and `hi` one apart, rounding down would
                    // give `lo` again and the loop would not end.
                    const int mid = (lo + hi + 1) / 2;
                    if (sum(mid) <= room) lo = mid;
                    else hi = mid - 1;
                }
                for (int i = 0; i < n; ++i) w[i] = std::clamp(lo, chips_[i]->leastWidth(), chips_[i]->fullWidth());
            }
            int x = 0;
            for (int i = 0; i < n; ++i) {
                out << QRect(x, 0, w[i], h);
                x += w[i] + gap();
            }
            return out;
        }
        // More people than one line holds: line after line, a chip never wider than the row.
        int x = 0, y = 0;
        for (const CountChip* c : chips_) {
            // A name wider than the whole row is limited to the row's width, and the chip then
            // shortens it when it draws.
            const int w = std::min(c->fullWidth(), width);
            // The test on x keeps a chip at the start of a line where it is, even when it fills
            // the row. In a row of 100, chips of 60 and 50 need 116 with the gap, so the second
            // starts the next line.
            if (x > 0 && x + w > width) {
                x = 0;
                y += h + gap();
            }
            out << QRect(x, y, w, h);
            x += w + gap();
        }
        return out;
    }

    QList<CountChip*> chips_;
};

// Lays the cells out in columns of equal width for a width given by the caller. The grid keeps
// that number of columns afterwards; a different scale gets a new grid through a rebuild.
QWidget* flowRow(const QList<QWidget*>& cells, QWidget* parent, int width)
{
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    const int cellMin = int(52 * sc());
    // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing. At scale
    // 1 a width of 216 gives 220 / 56, which is 3 columns. A width too small for one cell still
    // gives 1, which keeps the division and remainder below valid.
    const int columns = std::max(1, (width + 4) / (cellMin + 4));
    for (int i = 0; i < cells.size(); ++i) grid->addWidget(cells[i], i / columns, i % columns);
    // Columns without a cell get a stretch too, so one or two cells keep the width they would have
    // in a full row.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    return box;
}

} // namespace

// Makes the parts that outlive a rebuild, connects the signals and ends with a refresh that builds
// the first content. The connections come before that refresh, so what the player reports during
// it is not missed.
SmartPanel::SmartPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("smartPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(4);
    static const std::array<std::pair<const char*, const char*>, 3> table{
        {{"Audio", "waveform"}, {"Video", "video"}, {"Text", "text.alignleft"}}};
    for (const auto& [title, icon] : table) {
        const QString t = QString::fromLatin1(title);
        // The title is also the tab's identity: it is what goes into the window's state and what
        // rebuild compares. Changing a title here therefore means changing the comparison there as
        // well.
        auto* b = new TabButton(t, QString::fromLatin1(icon), [this, t] { return ed_->smart.tab == t; }, this);
        connect(b, &QAbstractButton::clicked, this, [this, t] {
            ed_->smart.tab = t;
            emit ed_->stateChanged();
        });
        tabRow->addWidget(b);
        tabs_ << b;
    }
    column_->addLayout(tabRow);

    auto* privacy = new QWidget(this);
    auto* pr = new QHBoxLayout(privacy);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(5);
    lock_ = new QLabel(privacy);
    pr->addWidget(lock_, 0, Qt::AlignTop);
    privacy_ = note(QStringLiteral("Runs on this computer. Nothing is uploaded."), privacy);
    privacy_->setObjectName(QStringLiteral("privacyNote"));
    pr->addWidget(privacy_, 1);
    column_->addWidget(privacy);

    // Cancelling drops the job's result and clears the busy label, and the card is hidden at the
    // next refresh because it is shown just while that label exists.
    auto* cancel = button(QStringLiteral("Cancel"), this, false, QStringLiteral("cancelJob"),
                          [this] { SmartJobs::of(ed_)->cancel(); });
    busy_ = new Card(QStringLiteral("Working"), QStringLiteral("sparkles"), cancel, this);
    busy_->setObjectName(QStringLiteral("busyCard"));
    // The card's own title label is looked up by name so that refresh can put the job's label
    // there. If no such label is found the pointer is null, and the uses of it check for that.
    busyTitle_ = busy_->findChild<QLabel*>(QStringLiteral("cardTitle"));
    if (busyTitle_) {
        // The label takes the room before Cancel and wraps a long recording name.
        busyTitle_->setWordWrap(true);
        busyTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        busy_->titleRow()->setStretchFactor(busyTitle_, 1);
    }
    bar_ = new QProgressBar(busy_);
    // The job's progress runs from 0 to 1 and the bar counts in whole numbers, so it is scaled to
    // thousandths: 0.425 is shown as 425.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    busy_->content()->addWidget(bar_);
    column_->addWidget(busy_);

    error_ = text(QString(), this, caption(this), QColor(255, 149, 0));
    error_->setObjectName(QStringLiteral("smartError"));
    column_->addWidget(error_);

    ShowPlayer* show = ed_->show();
    // Neither the voices nor the tracks are part of contentKey, so the revision stands in for
    // them. Without raising it the queued refresh would find the same key and leave the old cards
    // up.
    for (auto sig : {&ShowPlayer::voicesChanged, &ShowPlayer::listeningChanged, &ShowPlayer::tracksChanged})
        connect(show, sig, this, [this] { ++rev_; later(); });
    // An edit from here or anywhere else (Match, undo, the Voices panel) shows at once.
    connect(ed_, &Editor::docChanged, this, [this] { ++rev_; later(); });
    refresh();
}

void SmartPanel::later()
{
    // Waits for the event loop, so a control is not replaced while its own signal is still being
    // handled. Several calls in one turn cost little, since the first refresh stores the new key
    // and the others find it unchanged. A panel that has gone in the meantime is not called.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Joins what the cards are built from into one string, so one comparison tells whether they are
// out of date. State that a card reads has to be in here or has to raise rev_, or the card goes
// stale. Progress and the busy label's wording are left out: they change often during a job and
// refresh shows them without a rebuild.
QString SmartPanel::contentKey() const
{
    const SmartState& s = ed_->smart;
    QStringList k;
    k << s.tab << QString::number(rev_) << (s.busy ? QStringLiteral("busy") : QString())
      << s.listening.value_or(QString()) << QString::number(s.minGap) << QString::number(s.keep)
      << s.title << s.description << QString::number(s.glitchSound)
      << QString::number(s.chapters ? s.chapters->size() : -1)
      << QString::number(s.highlights ? s.highlights->size() : -1)
      << QString::number(s.glitches ? qsizetype(s.glitches->size()) : -1)
      << QString::number(int(SmartModel::of(ed_)->state())) << QString::number(ed_->transcribing.has_value())
      << QString::number(ed_->canCut()) << QString::number(sc()) << QString::number(Theme::isDark(this));
    if (s.chapters)
        for (const auto& c : *s.chapters) k << c.title;
    return k.join(u'|');
}

void SmartPanel::refresh()
{
    ShowPlayer* show = ed_->show();
    // The voices several cards wait for: measured when the panel shows and when tracks change.
    if (int(show->tracks().size()) != tracks_) {
        // Stored before the measuring starts, so a refresh that the measuring sets off does not
        // start it again.
        tracks_ = int(show->tracks().size());
        show->analyzeVoices();
    }
    // The tabs ask for the selected one while they paint, so a repaint is all they need.
    for (QWidget* t : tabs_) t->update();
    // The note and its lock follow the look and the scale.
    const QString look = QStringLiteral("%1|%2").arg(Theme::isDark(this)).arg(sc());
    if (look != look_) {
        // Colour and size are baked into the pixmap, the style sheet and the fonts at the moment
        // they are made. They are renewed when theme or scale differ from the last time, and left
        // alone at the other refreshes.
        look_ = look;
        lock_->setPixmap(icons::pixmap(QStringLiteral("lock.fill"), secondary(this), int(11 * sc()), devicePixelRatioF()));
        privacy_->setFont(caption(this));
        privacy_->setStyleSheet(ink(secondary(this)));
        error_->setFont(caption(this));
    }
    const SmartState& s = ed_->smart;
    // The busy card and the error line are brought up to date before the two early returns below,
    // so a job's progress keeps moving while a slider is held or the cards stay as they are.
    busy_->setVisible(s.busy.has_value());
    if (s.busy && busyTitle_) busyTitle_->setText(*s.busy);
    bar_->setValue(int(std::lround(s.progress * 1000)));
    error_->setVisible(s.error.has_value());
    error_->setText(s.error.value_or(QString()));
    // A rebuild now would delete the slider under the pointer in the middle of a drag. Releasing
    // the slider clears the flag and asks for the refresh that was put off.
    if (holding_) return;
    const QString key = contentKey();
    if (key == key_ && content_) return;
    // Stored before the rebuild, so a refresh reached while the cards are being built compares
    // with the state they are built from.
    key_ = key;
    rebuild();
}

void SmartPanel::rebuild()
{
    // The control that had the keys keeps them in the new content (a slider moved with the
    // arrow keys, a button pressed with the space bar).
    QString focused;
    // Remembered by object name, because the widget itself is about to go. A control without a
    // name, or one outside the content such as Cancel, is not followed.
    if (QWidget* f = QApplication::focusWidget(); f && content_ && content_->isAncestorOf(f)) focused = f->objectName();
    if (content_) {
        content_->hide();
        // Deleted through the event loop, so a control whose signal led here still exists when its
        // handler returns. It is hidden first, because the old content would otherwise stay
        // visible beside the new until then.
        content_->deleteLater();
    }
    // Both point into the old content. The pause slider's handler tests the footer's pointer
    // before using it, so it has to be null whenever no footer has been built, as on the Video and
    // Text tabs.
    pauseFooter_ = nullptr;
    tighten_ = nullptr;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("smartContent"));
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const QString tab = ed_->smart.tab;
    // A tab name that is neither Video nor Text shows the audio cards.
    if (tab == QLatin1String("Video")) buildVideo(col);
    else if (tab == QLatin1String("Text")) buildText(col);
    else buildAudio(col);
    col->addStretch(1);
    column_->addWidget(content_, 1);
    // Shown at once (not on the next turn of the event loop), so what was built is there now.
    if (isVisible()) content_->show();
    // The control may be absent from the new content, for instance when its card now shows
    // something else, and the focus is then left alone.
    if (!focused.isEmpty())
        if (auto* w = content_->findChild<QWidget*>(focused)) w->setFocus();
}

// ---- Audio ---------------------------------------------------------------------------------

QWidget* SmartPanel::listenButton(const QString& pid, bool cleaned)
{
    // The key joins person and side, so "before" and "after" of one person are separate buttons
    // and at most one button on the panel matches what is being heard.
    const QString key = auditionKey(pid, cleaned);
    const bool on = ed_->smart.listening == key;
    const QString title = cleaned ? QStringLiteral("After") : QStringLiteral("Before");
    const QString symbol = on ? QStringLiteral("stop.fill") : cleaned ? QStringLiteral("sparkles") : QStringLiteral("play.fill");
    const QFont f = caption(this, QFont::DemiBold);
    const QFontMetrics fm(f);
    const double is = 10 * sc();
    // The two 7s are the padding at the ends and the 4 is the gap after the symbol. The painting
    // places symbol and title with the same numbers, so change them together.
    const QSize size(int(7 + is + 4 + fm.horizontalAdvance(title) + 7), int(fm.height() + 6));
    // Captured by value, because the painting runs long after this function has returned.
    auto* b = new PaintedButton(size, [=](QPainter& p, const QRectF& r, const PaintedButton& self) {
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(Theme::lime) : primary(&self, 0.08));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor c = on ? QColor(Qt::black) : primary(&self);
        icons::paint(p, QRectF(r.left() + 7, r.center().y() - is / 2, is, is), symbol, c);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(r.left() + 7 + is + 4, r.top(), r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    });
    b->setObjectName(QStringLiteral("listen:") + key);
    b->setToolTip(cleaned ? QStringLiteral("Hear 8 s from the playhead with this cleanup")
                          : QStringLiteral("Hear 8 s from the playhead as recorded"));
    // Whether a click starts or stops is settled when the button is built. That holds because what
    // is being listened to is part of contentKey, so a change of it makes new buttons.
    connect(b, &QAbstractButton::clicked, this, [this, pid, cleaned, on] {
        if (on) Audition::of(ed_)->stop();
        else Audition::of(ed_)->listen(pid, cleaned);
    });
    return b;
}

QWidget* SmartPanel::cleanPanel(const QString& pid, const QString& name)
{
    auto* box = new QWidget(content_);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(10);
    col->addWidget(text(QStringLiteral("Clean up ") + name, box, callout(box, QFont::DemiBold)));
    // A person without an entry gives an empty object here, and Voice::Settings then supplies the
    // values the controls start from.
    const QJsonObject row = ed_->edit().doc.value(QStringLiteral("audio")).toObject().value(pid).toObject();
    const Voice::Settings v(row);
    for (const auto& [label, key, value] : {std::tuple{QStringLiteral("Background noise"), QStringLiteral("nr"), v.nr},
                                            std::tuple{QStringLiteral("Room echo"), QStringLiteral("dr"), v.dr}}) {
        auto* line = text(label + QStringLiteral(": ") + percentText(value), box, callout(box));
        auto* s = new QSlider(Qt::Horizontal, box);
        s->setObjectName(QStringLiteral("clean:") + key + QStringLiteral(":") + pid);
        s->setRange(0, 100);
        // Set before the signals are connected, so filling in the stored value is not taken for a
        // change and makes no undo step.
        s->setValue(int(std::lround(value * 100)));
        col->addWidget(line);
        col->addWidget(s);
        const QString l = label, k = key;
        // From here until the release the panel is not rebuilt, although each movement changes the
        // edit.
        connect(s, &QSlider::sliderPressed, this, [this] { holding_ = true; });
        connect(s, &QSlider::valueChanged, this, [this, s, line, l, k, pid](int raw) {
            // The slider counts in hundredths but the edit gets steps of 0.05: a raw 37 becomes
            // 0.35 and a raw 38 becomes 0.4. The line above the slider shows the rounded value, so
            // it agrees with what is stored.
            const double x = roundStep(raw / 100.0, 0.05);
            line->setText(l + QStringLiteral(": ") + percentText(x));
            // Just the one key is written, so the person's other settings stay as they are.
            const auto body = [pid, k, x](Edit& e) { e.setMix(pid, QJsonObject{{k, x}}); };
            // During a drag the edit follows live and the release commits it under the same label,
            // so the whole drag is one step. A move with the keys or a click in the groove has no
            // release to wait for and is a step by itself.
            if (s->isSliderDown()) ed_->live(body, l);
            else ed_->change(l, body);
        });
        connect(s, &QSlider::sliderReleased, this, [this, l] {
            // Cleared before the commit and the queued refresh, which would otherwise return early
            // and leave the cards as they were before the drag.
            holding_ = false;
            ed_->commit(l);
            later();
        });
    }
    for (const auto& [label, key, value] : {std::tuple{QStringLiteral("Cut low rumble (below 80 Hz)"), QStringLiteral("hp"), v.hp},
                                            std::tuple{QStringLiteral("Even out loud and quiet"), QStringLiteral("comp"), v.comp},
                                            std::tuple{QStringLiteral("Quiet them while others speak"), QStringLiteral("xt"), v.xt}}) {
        auto* c = new QCheckBox(label, box);
        c->setObjectName(QStringLiteral("clean:") + key + QStringLiteral(":") + pid);
        c->setFont(callout(box));
        // Set before the connection for the same reason as the sliders' values: opening a row must
        // not write to the edit.
        c->setChecked(value);
        const QString l = label, k = key;
        connect(c, &QCheckBox::toggled, this, [this, l, k, pid](bool on) {
            ed_->change(l, [pid, k, on](Edit& e) { e.setMix(pid, QJsonObject{{k, on}}); });
        });
        col->addWidget(c);
    }
    col->addWidget(note(QStringLiteral("Heard in the export. The preview plays the raw sound."), box));
    return box;
}

// Makes a slider for a number in the window's state and writes through the pointer as it moves, so
// the number has to outlive the slider. The values are view settings: changing one makes no undo
// step and shows up as a different pause plan.
QWidget* SmartPanel::slider(const QString& label, double* value, double lo, double hi, const QString& unit)
{
    auto* box = new QWidget(content_);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(text(label, box, caption(box), QColor(), false));
    top->addStretch(1);
    auto* shown = text(QString::asprintf("%.1f ", *value) + unit, box, uiFont(box, 11 * sc(), QFont::Normal, true),
                       secondary(box), false);
    top->addWidget(shown);
    col->addLayout(top);
    auto* s = new QSlider(Qt::Horizontal, box);
    s->setObjectName(QStringLiteral("slider:") + label);
    // The slider counts in tenths: a range of 0.6 to 4.0 becomes 6 to 40, and a position of 15
    // means 1.5. Rounding matters here, as a plain cast could turn a product just under a whole
    // number into the one below.
    s->setRange(int(std::lround(lo * 10)), int(std::lround(hi * 10)));
    // Not connected yet, so a stored number outside the range is shown at the nearest end without
    // being overwritten.
    s->setValue(int(std::lround(*value * 10)));
    col->addWidget(s);
    connect(s, &QSlider::sliderPressed, this, [this] { holding_ = true; });
    connect(s, &QSlider::valueChanged, this, [this, s, value, shown, unit](int raw) {
        *value = raw / 10.0;
        shown->setText(QString::asprintf("%.1f ", *value) + unit);
        if (s->isSliderDown()) {
            // The plan's summary follows the slider at once; the cards are rebuilt on release.
            if (pauseFooter_) {
                // Worked out anew on each movement from the number just stored. The Tighten button
                // still holds the plan from the last build, which the rebuild after the release
                // replaces.
                const auto plan = smart::pausePlan(ed_);
                double total = 0;
                for (const auto& [a, b] : plan) total += b - a;
                pauseFooter_->setText(plan.empty() ? QStringLiteral("No pauses that long.")
                                                   : QStringLiteral("%1 pauses · saves %2 s").arg(plan.size()).arg(total, 0, 'f', 1));
            }
        } else {
            // A step with the keys has no release to follow it, so the window is told at once and
            // the cards can be rebuilt with the new plan.
            emit ed_->stateChanged();
        }
    });
    connect(s, &QSlider::sliderReleased, this, [this] {
        // Cleared first, because a refresh reached through this signal would otherwise return
        // without rebuilding.
        holding_ = false;
        emit ed_->stateChanged();
    });
    return box;
}

// Adds the clean-up, level, filler and pause cards in that order, all from one copy of the edit
// taken at the top, so the cards agree with each other. Whatever waits for the voices to be
// measured shows a waiting text until they are there, and the rest works without them.
void SmartPanel::buildAudio(QVBoxLayout* col)
{
    QWidget* c = content_;
    ShowPlayer* show = ed_->show();
    const Edit edit = ed_->edit();
    const QList<ProjectDocument::Person> people = ed_->document() ? ed_->document()->value().people()
                                                                  : QList<ProjectDocument::Person>{};
    const auto& voices = show->voices();
    const bool busy = ed_->smart.busy.has_value();

    // Clean up voices
    auto* clean = new Card(QStringLiteral("Clean up voices"), QStringLiteral("mic"), nullptr, c);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(5);
    for (const Preset& p : cleanPresets()) {
        auto* b = button(p.name, clean, false, QStringLiteral("preset:") + p.name, [this, p] { applyPreset(ed_, p); });
        b->setFont(caption(clean));
        b->setToolTip(p.name + QStringLiteral(" cleanup for everyone"));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Lets the four presets shrink below the width of their titles, so the row fits a narrow
        // rail.
        b->setMinimumWidth(10);
        presets->addWidget(b);
    }
    clean->content()->addLayout(presets);
    clean->content()->addWidget(note(QStringLiteral("Noise, room echo, rumble and loudness, per person below. "
                                                    "Listen compares 8 s from the playhead."), clean));
    for (int i = 0; i < people.size(); ++i) {
        const ProjectDocument::Person& p = people[i];
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        // The open rows are kept with the window, so a panel built again (a new scale) keeps them.
        const QStringList openRows = ed_->property("smartOpenRows").toStringList();
        const bool open = openRows.contains(p.id);
        const QString pid = p.id;
        auto* fold = new PaintedButton(QSize(16, 16), [open](QPainter& pa, const QRectF& r, const PaintedButton& self) {
            icons::paint(pa, r.adjusted(2, 2, -2, -2), open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                         secondary(&self));
        }, clean);
        fold->setObjectName(QStringLiteral("fold:") + pid);
        fold->setToolTip(open ? QStringLiteral("Hide the settings") : QStringLiteral("Show the settings"));
        connect(fold, &QAbstractButton::clicked, this, [this, pid] {
            QStringList rows = ed_->property("smartOpenRows").toStringList();
            // A person found in the list is removed, which closes the row; when nothing was
            // removed the person is added, which opens it.
            if (!rows.removeAll(pid)) rows << pid;
            ed_->setProperty("smartOpenRows", rows);
            later();
            // Open rows are not part of contentKey, so the stored key is cleared to force the
            // rebuild. It can come after later(), because the refresh queued there has not run
            // yet.
            key_.clear();
        });
        header->addWidget(fold);
        auto* dot = new QLabel(clean);
        dot->setFixedSize(9, 9);
        // The colour goes by the person's place in the project's list, as do the level bars and
        // the filler chips, so a person has one colour throughout the tab.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(personColor(i).name()));
        header->addWidget(dot);
        auto* name = new ElidedLabel(p.name, clean);
        name->setFont(callout(clean, QFont::DemiBold));
        header->addWidget(name, 1);
        // The two listen buttons go under the name: beside it the rail's narrow column would
        // leave the name only a letter or two.
        clean->content()->addLayout(header);
        auto* listen = new QHBoxLayout;
        listen->setSpacing(6);
        // Lines the buttons up with the name above them: 16 for the fold arrow, 9 for the dot and
        // two gaps of 6, which makes 37.
        listen->addSpacing(16 + 9 + 12);
        listen->addWidget(listenButton(p.id, false));
        listen->addWidget(listenButton(p.id, true));
        listen->addStretch(1);
        clean->content()->addLayout(listen);
        if (open) clean->content()->addWidget(cleanPanel(p.id, p.name));
    }
    col->addWidget(clean);

    // Match levels
    auto* match = new Card(QStringLiteral("Match levels"), QStringLiteral("speaker.wave.2"), nullptr, c);
    if (!voices) {
        auto* row = new QHBoxLayout;
        auto* spin = new QProgressBar(match);
        // A range of 0 to 0 makes Qt show a busy bar that keeps moving, as there is no progress to
        // report here.
        spin->setRange(0, 0);
        spin->setFixedSize(40, 6);
        spin->setTextVisible(false);
        row->addWidget(spin);
        row->addWidget(note(show->listening().value_or(QStringLiteral("Listening…")), match), 1);
        match->content()->addLayout(row);
    } else {
        // The same list decides which voices get a row, which text stands below and whether the
        // button can be pressed, so a screen recording or a voice too quiet to count is absent
        // from all three.
        const QList<Level> list = levelList(*voices, edit.screens);
        for (const Level& l : list) {
            int at = 0;
            for (int i = 0; i < people.size(); ++i)
                if (people[i].id == l.pid) { at = i; break; }
            const QString who = people.isEmpty() ? l.pid : people[at].name;
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* name = text(who, match, callout(match), QColor(), false);
            name->setFixedWidth(int(70 * sc()));
            name->setToolTip(who);
            row->addWidget(name);
            // The bar shows the measured level plus the volume in the edit. After a match the bars
            // therefore end at about the same length, apart from rounding to 0.5 dB and the 12 dB
            // limit.
            const double vol = edit.mix(l.pid).vol;
            auto* bar = new LevelBar(levelFill(l.med, vol), personColor(at), match);
            bar->setObjectName(QStringLiteral("level:") + l.pid);
            row->addWidget(bar, 1);
            auto* v = text(QString::asprintf("%+.1f dB", vol), match, uiFont(match, 11 * sc(), QFont::Normal, true), secondary(match), false);
            v->setObjectName(QStringLiteral("vol:") + l.pid);
            // A fixed width keeps the bars of all the rows the same length, whether the volume
            // reads +0.0 or -12.0.
            v->setFixedWidth(int(54 * sc()));
            v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(v);
            match->content()->addLayout(row);
        }
        auto* row = footerRow(match->content());
        row->addWidget(note(list.size() < 2 ? QStringLiteral("Needs two people speaking.")
                                            : QStringLiteral("Sets everyone's volume so speech sits at the same loudness."),
                            match), 1);
        auto* b = button(QStringLiteral("Match"), match, true, QStringLiteral("matchLevels"), [this] { matchLevels(ed_); });
        // The same least number as in levelVolumes, which returns nothing for fewer than two
        // voices.
        b->setEnabled(list.size() >= 2);
        row->addWidget(b, 0, Qt::AlignBottom);
    }
    col->addWidget(match);

    // Ums and uhs
    auto* ums = new Card(QStringLiteral("Ums and uhs"), QStringLiteral("text.badge.minus"), nullptr, c);
    const QJsonValue words = ed_->document() ? ed_->document()->value().json.value(QStringLiteral("words")) : QJsonValue();
    const QJsonObject w = words.isObject() ? words.toObject() : QJsonObject();
    // Covers a project without a transcript as well as one whose words are stored but hold no
    // person.
    if (w.isEmpty()) {
        ums->content()->addWidget(note(QStringLiteral("Transcribe first to find filler words."), ums));
        // When transcribing is not possible here the button is left out, and the note stays.
        if (!Transcription::unavailable()) {
            auto* b = button(QStringLiteral("Transcribe"), ums, true, QStringLiteral("transcribeFillers"),
                             [this] { Transcription::start(ed_); });
            b->setEnabled(!ed_->transcribing);
            ums->content()->addWidget(b, 0, Qt::AlignLeft);
        }
    } else {
        // Fillers that the edit has already cut are no longer in this list, so the card counts
        // down as they are removed. Before the voices are measured the search has to do without
        // them, and the rebuild that follows the measuring repeats it with them.
        const QList<Edit::FillerRange> left = edit.fillersLeft(w, voices ? &*voices : nullptr);
        auto* chips = new ChipRow(ums);
        chips->setObjectName(QStringLiteral("fillerChips"));
        for (int i = 0; i < people.size(); ++i) {
            int n = 0;
            // The comparison adds 1 for a match and 0 otherwise.
            for (const auto& f : left) n += f.pid == people[i].id;
            if (n == 0) continue;
            auto* c = new CountChip(people[i].name, n, personColor(i), chips);
            c->setObjectName(QStringLiteral("fillerChip:") + people[i].id);
            chips->add(c);
        }
        // An empty row must not stay behind as a child of the card that no layout places.
        if (chips->isEmpty()) delete chips;
        else ums->content()->addWidget(chips);
        QList<QWidget*> cells;
        // Twelve buttons at most, so a long recording doesn't fill the rail. The summary, the
        // chips and Remove still cover the whole list.
        for (int i = 0; i < std::min<int>(12, int(left.size())); ++i) {
            const double s0 = left[i].s0;
            // The label gives the time in the edited programme, while the click seeks on the show
            // clock. The two differ as soon as something before this point has been cut.
            auto* b = new PillButton(clock(edit.toProgram(s0)), ums);
            b->setFont(uiFont(ums, 11 * sc(), QFont::Normal, true));
            b->setToolTip(QStringLiteral("Jump there"));
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setMinimumWidth(10);
            connect(b, &QPushButton::clicked, this, [this, s0] { ed_->show()->seek(s0); });
            cells << b;
        }
        // Laid out for the rail's column (264 points at scale 1, less the card's padding): the
        // panel's own width is not settled while it is being built.
        if (!cells.isEmpty()) ums->content()->addWidget(flowRow(cells, ums, int(std::lround(264 * sc())) - 48));
        // The length of all the fillers together, including those without a jump button.
        double total = 0;
        for (const auto& f : left) total += f.s1 - f.s0;
        auto* row = footerRow(ums->content());
        auto* summary = text(left.isEmpty() ? QStringLiteral("None left.")
                                            : QStringLiteral("%1 found · %2 s").arg(left.size()).arg(total, 0, 'f', 1),
                             ums, callout(ums));
        summary->setObjectName(QStringLiteral("fillerSummary"));
        row->addWidget(summary, 1);
        auto* b = button(QStringLiteral("Remove"), ums, true, QStringLiteral("removeFillers"), [this] { commands::removeFillers(*ed_); });
        b->setToolTip(QStringLiteral("Cut every filler word"));
        b->setEnabled(!left.isEmpty());
        row->addWidget(b);
    }
    col->addWidget(ums);

    // Tighten pauses
    auto* pauses = new Card(QStringLiteral("Tighten pauses"), QStringLiteral("waveform.path.badge.minus"), nullptr, c);
    pauses->content()->addWidget(note(QStringLiteral("Shortens every silence where nobody speaks."), pauses));
    pauses->content()->addWidget(slider(QStringLiteral("Pauses longer than"), &ed_->smart.minGap, 0.6, 4.0, QStringLiteral("s")));
    pauses->content()->addWidget(slider(QStringLiteral("Leave"), &ed_->smart.keep, 0.2, 1.2, QStringLiteral("s of air")));
    // Worked out from the numbers the two sliders above have stored. The footer, the button's
    // state and the button's action all use this one plan, so the button cuts what the footer
    // announces.
    const std::vector<Smart::Pause> plan = smart::pausePlan(ed_);
    double total = 0;
    for (const auto& [a, b] : plan) total += b - a;
    auto* row = footerRow(pauses->content());
    // Without measured voices the plan is empty as well, so the waiting text is chosen first;
    // otherwise the card would claim that there are no pauses.
    pauseFooter_ = text(!voices ? QStringLiteral("Listening…")
                        : plan.empty() ? QStringLiteral("No pauses that long.")
                                       : QStringLiteral("%1 pauses · saves %2 s").arg(plan.size()).arg(total, 0, 'f', 1),
                        pauses, callout(pauses));
    pauseFooter_->setObjectName(QStringLiteral("pauseSummary"));
    row->addWidget(pauseFooter_, 1);
    // The plan is copied into the action, because the local one is gone by the time of the click.
    // An edit made in between raises the revision, and the rebuild gives the button a new plan.
    auto* tighten = button(QStringLiteral("Tighten"), pauses, true, QStringLiteral("tighten"), [this, plan] { tightenPauses(ed_, plan); });
    tighten->setEnabled(!plan.empty());
    tighten_ = tighten;
    row->addWidget(tighten);
    col->addWidget(pauses);
    Q_UNUSED(busy);
}

// ---- Video ---------------------------------------------------------------------------------

void SmartPanel::buildVideo(QVBoxLayout* col)
{
    QWidget* c = content_;
    ShowPlayer* show = ed_->show();
    const Edit edit = ed_->edit();
    const QList<ProjectDocument::Person> people = ed_->document() ? ed_->document()->value().people()
                                                                  : QList<ProjectDocument::Person>{};
    const bool busy = ed_->smart.busy.has_value();

    auto* autoCard = new Card(QStringLiteral("Auto switch"), QStringLiteral("person.2.wave.2"), nullptr, c);
    autoCard->content()->addWidget(note(ed_->canCut() ? QStringLiteral("Cuts the marked range to whoever is speaking.")
                                                      : QStringLiteral("Cuts the whole show to whoever is speaking. Mark In/Out first to do just a part."),
                                        autoCard));
    auto* sw = button(QStringLiteral("Switch…"), autoCard, false, QStringLiteral("autoSwitch"), [this] {
        // Set before the measuring is asked for and the change is announced, so whoever reacts
        // finds the options already marked as open.
        ed_->autoOpen = true;
        if (!ed_->show()->voices()) ed_->show()->analyzeVoices();
        emit ed_->stateChanged();
    });
    sw->setToolTip(QStringLiteral("Opens the switching options"));
    autoCard->content()->addWidget(sw, 0, Qt::AlignLeft);
    col->addWidget(autoCard);

    auto* check = new Card(QStringLiteral("Glitch check"), QStringLiteral("exclamationmark.triangle"), nullptr, c);
    check->content()->addWidget(note(QStringLiteral("Finds frozen, black or missing picture and sound that drops out, in every recording."), check));
    if (const auto& all = ed_->smart.glitches) {
        // The stored list covers the recordings as a whole, and what is shown is filtered by the
        // current edit. Cutting a glitch thus takes it off the card, and undoing the cut brings it
        // back.
        const std::vector<Smart::Glitch> shown = shownGlitches(*all, edit);
        if (shown.empty()) {
            const bool sound = ed_->smart.glitchSound;
            auto* row = new QHBoxLayout;
            auto* icon = new QLabel(check);
            // Green when picture and sound were both checked, and orange when the sound could not
            // be, so that half a check doesn't look like a full one.
            const QColor tint = sound ? QColor(52, 199, 89) : QColor(255, 149, 0);
            icon->setPixmap(icons::pixmap(sound ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle"),
                                          tint, int(14 * sc()), devicePixelRatioF()));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* l = text(clearText(sound), check, callout(check), tint);
            l->setObjectName(QStringLiteral("glitchClear"));
            row->addWidget(l, 1);
            check->content()->addLayout(row);
        }
        for (const Smart::Glitch& g : shown) {
            auto* box = new TintBlock(0.04, 8, check);
            box->setObjectName(QStringLiteral("glitch_") + g.kind);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(8, 8, 8, 8);
            v->setSpacing(6);
            auto* jump = new RowButton(box);
            jump->setObjectName(QStringLiteral("jump"));
            jump->setToolTip(QStringLiteral("Jump there"));
            auto* jl = new QHBoxLayout(jump);
            jl->setContentsMargins(0, 0, 0, 0);
            jl->setSpacing(8);
            auto* ic = new QLabel(jump);
            const int chipPx = int(20 * sc());
            // Sized in device pixels and then told its ratio, which keeps the symbol sharp on a
            // high-density screen while the painting below goes on counting in ordinary units.
            QPixmap pm(QSize(chipPx, chipPx) * devicePixelRatioF());
            pm.setDevicePixelRatio(devicePixelRatioF());
            pm.fill(Qt::transparent);
            {
                // The braces end the painter before the pixmap is handed to the label; Qt does not
                // allow a pixmap to be copied safely while it is being painted on.
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                QColor f(255, 149, 0);
                f.setAlphaF(0.18f);
                p.setPen(Qt::NoPen);
                p.setBrush(f);
                p.drawRoundedRect(QRectF(0, 0, chipPx, chipPx), 5, 5);
                icons::paint(p, QRectF(3, 3, chipPx - 6, chipPx - 6), g.icon(), QColor(255, 149, 0));
            }
            ic->setPixmap(pm);
            ic->setAttribute(Qt::WA_TransparentForMouseEvents);
            jl->addWidget(ic, 0, Qt::AlignTop);
            auto* words = new QVBoxLayout;
            words->setSpacing(1);
            QString who = people.isEmpty() ? g.pid : people.front().name;
            for (const auto& p : people)
                if (p.id == g.pid) { who = p.name; break; }
            // The start may lie inside a cut, so the time shown is that of the glitch's first kept
            // moment. The glitch's own start is used when nothing from there on plays.
            const std::optional<double> p = edit.playable(g.s0);
            auto* kind = text(g.label(), jump, callout(check, QFont::DemiBold), primary(check));
            // The length is that of the whole glitch in the recording, even when a part of it is
            // already cut.
            auto* detail = text(who + QStringLiteral(" · ") + clock(p ? edit.toProgram(*p) : g.s0) + QStringLiteral(" · ")
                                    + QString::number(g.s1 - g.s0, 'f', 1) + QStringLiteral(" s"),
                                jump, caption(check), secondary(check));
            // The labels cover the button, so pointer events have to pass through them for the row
            // to be clicked.
            for (QLabel* l : {kind, detail}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
            words->addWidget(kind);
            words->addWidget(detail);
            jl->addLayout(words, 1);
            // Worked out now rather than at the click; a change of the edit rebuilds the row with
            // a new target.
            const double target = glitchJump(g, edit);
            connect(jump, &QAbstractButton::clicked, this, [this, target] { ed_->show()->seek(target); });
            v->addWidget(jump);
            auto* acts = new QHBoxLayout;
            // A dropout is a fault of the sound, which showing another picture would not hide, and
            // with a single person there is nobody else to show.
            if (g.kind != QLatin1String("dropout") && people.size() > 1) {
                auto* others = new PillButton(QStringLiteral("Show the others"), box);
                others->setIcon(icons::icon(QStringLiteral("person.2"), primary(check, 0.85)));
                others->setIconSize(QSize(int(13 * sc()), int(13 * sc())));
                others->setObjectName(QStringLiteral("showOthers"));
                others->setFont(caption(box));
                connect(others, &QPushButton::clicked, this, [this, g] { showOthers(ed_, g); });
                acts->addWidget(others);
            }
            auto* cut = new PillButton(QStringLiteral("Cut it"), box);
            cut->setIcon(icons::icon(QStringLiteral("scissors"), QColor(255, 59, 48)));
            cut->setIconSize(QSize(int(13 * sc()), int(13 * sc())));
            cut->setObjectName(QStringLiteral("cutGlitch"));
            cut->setProperty("destructive", true);
            cut->setFont(caption(box));
            connect(cut, &QPushButton::clicked, this, [this, g] { cutGlitch(ed_, g); });
            acts->addWidget(cut);
            acts->addStretch(1);
            v->addLayout(acts);
            check->content()->addWidget(box);
        }
    }
    auto* go = button(ed_->smart.glitches ? QStringLiteral("Check again") : QStringLiteral("Check recordings"), check, true,
                      QStringLiteral("checkGlitches"), [this] { findGlitches(ed_); });
    // Disabled while a job runs, because the job runner would cancel that job to start this one.
    // Without tracks there is nothing to check.
    go->setEnabled(!busy && !show->tracks().isEmpty());
    check->content()->addWidget(go, 0, Qt::AlignLeft);
    col->addWidget(check);

    // Highlights for clips
    SmartModel* model = SmartModel::of(ed_);
    // The first build of a tab that needs the model starts the probe. Later builds find the state
    // no longer Unknown and leave it, so switching tabs does not ask the server again.
    model->checkOnce();
    const bool empty = smart::lines(ed_).isEmpty();
    auto* hl = new Card(QStringLiteral("Highlights for clips"), QStringLiteral("star"), nullptr, c);
    if (const auto& list = ed_->smart.highlights) {
        for (int i = 0; i < list->size(); ++i) {
            // Copied, because the click handler below needs the highlight later, when the list in
            // the state may have been replaced.
            const Smart::Highlight h = list->at(i);
            auto* row = new RowButton(hl);
            row->setObjectName(QStringLiteral("highlight:%1").arg(i));
            row->setToolTip(QStringLiteral("Mark this range (In/Out) and jump there"));
            auto* v = new QVBoxLayout(row);
            v->setContentsMargins(0, 2, 0, 2);
            v->setSpacing(2);
            auto* top = new QHBoxLayout;
            auto* num = new QLabel(QString::number(i + 1), row);
            num->setFixedSize(int(18 * sc()), int(18 * sc()));
            num->setAlignment(Qt::AlignCenter);
            num->setFont(caption(row, QFont::Bold));
            // A radius of half the label's size, 9 for a size of 18 at scale 1, turns the square
            // into a disc.
            num->setStyleSheet(QStringLiteral("background: %1; color: black; border-radius: %2px;")
                                   .arg(QColor(Theme::lime).name()).arg(int(9 * sc())));
            top->addWidget(num);
            // Both ends are shown in programme time, to match what the viewer sees after cuts,
            // while the click passes on the highlight with its original times.
            top->addWidget(text(clock(edit.toProgram(h.t0)) + QStringLiteral("–") + clock(edit.toProgram(h.t1)), row,
                                uiFont(hl, 12.5 * sc(), QFont::Normal, true), primary(hl), false), 1);
            v->addLayout(top);
            v->addWidget(text(h.why, row, caption(hl), secondary(hl)));
            // Done in one sweep after the row is complete; a label added to the row below this
            // line would keep the pointer events for itself.
            for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(row, &QAbstractButton::clicked, this, [this, h] { markHighlight(ed_, h); });
            hl->content()->addWidget(row);
        }
        hl->content()->addWidget(note(QStringLiteral("Click one to mark it with In/Out, then export it as a clip from Preview."), hl));
    }
    // One answer supplies both the line that explains and the disabled button, so the button is
    // not greyed out by the model or the transcript without a reason beside it.
    const std::optional<QString> why = model->blocked(empty);
    if (why) {
        auto* status = note(*why, hl);
        status->setObjectName(QStringLiteral("highlightStatus"));
        hl->content()->addWidget(status);
    }
    auto* find = button(ed_->smart.highlights ? QStringLiteral("Find again") : QStringLiteral("Find highlights"), hl, true,
                        QStringLiteral("findHighlights"), [this] { findHighlights(ed_); });
    // A running job disables the button as well, since starting another would cancel it. The busy
    // card explains that case.
    find->setEnabled(!why && !busy);
    hl->content()->addWidget(find, 0, Qt::AlignLeft);
    col->addWidget(hl);
}

// ---- Text ----------------------------------------------------------------------------------

void SmartPanel::buildText(QVBoxLayout* col)
{
    QWidget* c = content_;
    const Edit edit = ed_->edit();
    const bool busy = ed_->smart.busy.has_value();
    SmartModel* model = SmartModel::of(ed_);
    model->checkOnce();
    const QList<Smart::Line> ls = smart::lines(ed_);
    const bool empty = ls.isEmpty();
    const std::optional<QString> why = model->blocked(empty);
    // Kept apart from `why`, which may also be set because the transcript is empty while the model
    // itself is ready.
    const bool modelOk = model->state() == SmartModel::State::Ready;

    auto* tr = new Card(QStringLiteral("Transcript"), QStringLiteral("captions.bubble"), nullptr, c);
    if (empty) {
        tr->content()->addWidget(note(QStringLiteral("Chapters, titles, highlights, captions and filler removal read the transcript."), tr));
        // The reason takes the button's place, so a button that could not work is not offered.
        if (const auto missing = Transcription::unavailable()) {
            tr->content()->addWidget(text(*missing, tr, caption(tr), QColor(255, 149, 0)));
        } else {
            auto* b = button(QStringLiteral("Transcribe"), tr, true, QStringLiteral("transcribeText"), [this] { Transcription::start(ed_); });
            b->setEnabled(!ed_->transcribing);
            tr->content()->addWidget(b, 0, Qt::AlignLeft);
        }
    } else {
        const QJsonValue words = ed_->document()->value().json.value(QStringLiteral("words"));
        auto* count = text(QStringLiteral("%1 lines · %2 words").arg(ls.size()).arg(wordCount(words)), tr, callout(tr));
        count->setObjectName(QStringLiteral("transcriptCount"));
        tr->content()->addWidget(count);
        auto* row = new QHBoxLayout;
        for (const QString& t : {QStringLiteral("Open Script"), QStringLiteral("Caption style")}) {
            auto* b = button(t, tr, false, t, [this] { ed_->openRail(Rail::Script); });
            b->setFont(caption(tr));
            row->addWidget(b);
        }
        row->addStretch(1);
        tr->content()->addLayout(row);
    }
    col->addWidget(tr);

    if (!modelOk) {
        auto* lm = new Card(QStringLiteral("Language model"), QStringLiteral("exclamationmark.triangle"), nullptr, c);
        lm->setObjectName(QStringLiteral("card:Language model"));
        // A probe that has not started counts as checking too, so the button below waits for the
        // first answer instead of starting a second probe.
        const bool checking = model->state() != SmartModel::State::Unavailable;
        auto* reason = text(checking ? QStringLiteral("Looking for the model server…") : model->reason(), lm, callout(lm));
        reason->setObjectName(QStringLiteral("modelReason"));
        lm->content()->addWidget(reason);
        // Asked for again at each build, which rereads the settings file. The address shown is
        // then the one the next check would use, even when the file was edited by hand a moment
        // ago.
        const LocalModelServer::Settings s = SmartModel::settings();
        auto* where = note(QStringLiteral("Chapters, titles and highlights ask a language model server on this computer "
                                          "(llama.cpp or Ollama) at %1%2. Set it with SKEINLY_LM_URL and SKEINLY_LM_MODEL, "
                                          "or the \"lmURL\" and \"lmModel\" settings.")
                               .arg(s.url, s.model.isEmpty() ? QString() : QStringLiteral(" with the model ") + s.model),
                           lm);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lm->content()->addWidget(where);
        auto* again = button(QStringLiteral("Check again"), lm, false, QStringLiteral("checkModel"), [model] { model->check(); });
        again->setEnabled(!checking);
        lm->content()->addWidget(again, 0, Qt::AlignLeft);
        col->addWidget(lm);
    }

    // Chapters
    auto* ch = new Card(QStringLiteral("Chapters"), QStringLiteral("flag"), nullptr, c);
    const QList<Smart::Chapter> onTimeline = edit.chapters();
    // Suggestions that wait for an answer take the place of the chapters on the timeline and of
    // the find button, so they have to be added or discarded before new ones can be looked for.
    if (const auto& waiting = ed_->smart.chapters) {
        for (int i = 0; i < waiting->size(); ++i) {
            const Smart::Chapter chap = waiting->at(i);
            auto* row = new RowButton(ch);
            row->setObjectName(QStringLiteral("chapter:%1").arg(i));
            row->setToolTip(QStringLiteral("Jump there"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 1, 0, 1);
            // The label counts in programme time and the click below seeks on the show clock, as
            // with the filler buttons.
            auto* t = text(clock(edit.toProgram(chap.s)), row, uiFont(ch, 12.5 * sc(), QFont::Normal, true), secondary(ch), false);
            auto* n = text(chap.title, row, callout(ch), primary(ch));
            for (QLabel* l : {t, n}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(t, 0, Qt::AlignTop);
            h->addWidget(n, 1);
            connect(row, &QAbstractButton::clicked, this, [this, chap] { ed_->show()->seek(chap.s); });
            ch->content()->addWidget(row);
        }
        auto* row = new QHBoxLayout;
        row->addWidget(button(QStringLiteral("Add to timeline"), ch, true, QStringLiteral("addChapters"), [this] { addChapters(ed_); }));
        row->addWidget(button(QStringLiteral("Discard"), ch, false, QStringLiteral("discardChapters"), [this] {
            // Without the list its count in contentKey goes to -1, so the next refresh brings the
            // chapters on the timeline back.
            ed_->smart.chapters.reset();
            emit ed_->stateChanged();
        }));
        row->addStretch(1);
        ch->content()->addLayout(row);
    } else {
        if (!onTimeline.isEmpty()) {
            for (const Smart::Chapter& chap : onTimeline) {
                auto* l = text(clock(edit.toProgram(chap.s)) + QStringLiteral("  ") + chap.title, ch,
                               uiFont(ch, 12.5 * sc(), QFont::Normal, true));
                l->setObjectName(QStringLiteral("timelineChapter"));
                ch->content()->addWidget(l);
            }
            auto* row = new QHBoxLayout;
            row->addWidget(button(QStringLiteral("Copy for YouTube"), ch, false, QStringLiteral("copyChapters"), [this] {
                // The text is made at the click from the edit as it is then, not from the rows
                // shown here.
                QGuiApplication::clipboard()->setText(chaptersCopy(ed_));
                ed_->say(QStringLiteral("Chapters copied"));
            }));
            row->addWidget(button(QStringLiteral("Remove"), ch, false, QStringLiteral("removeChapters"), [this] { removeChapters(ed_); }));
            row->addStretch(1);
            ch->content()->addLayout(row);
            ch->content()->addWidget(note(QStringLiteral("Exports also save these next to the video as a .chapters.txt file."), ch));
        }
        // The wording depends on the timeline and not on earlier searches: after the chapters are
        // removed it reads "Find chapters" again.
        auto* find = button(onTimeline.isEmpty() ? QStringLiteral("Find chapters") : QStringLiteral("Find again"), ch, true,
                            QStringLiteral("findChapters"), [this] { findChapters(ed_); });
        find->setEnabled(!why && !busy);
        ch->content()->addWidget(find, 0, Qt::AlignLeft);
    }
    col->addWidget(ch);

    // Title & description
    auto* td = new Card(QStringLiteral("Title & description"), QStringLiteral("text.quote"), nullptr, c);
    // The title stands for the whole suggestion: while it is empty, the description and the two
    // buttons stay hidden as well.
    if (!ed_->smart.title.isEmpty()) {
        auto* t = text(ed_->smart.title, td, callout(td, QFont::DemiBold));
        t->setObjectName(QStringLiteral("suggestedTitle"));
        // Lets a part of the suggestion be selected by hand, where Copy takes title, description
        // and chapters together.
        t->setTextInteractionFlags(Qt::TextSelectableByMouse);
        td->content()->addWidget(t);
        auto* d = text(ed_->smart.description, td, callout(td), secondary(td));
        d->setTextInteractionFlags(Qt::TextSelectableByMouse);
        td->content()->addWidget(d);
        auto* row = new QHBoxLayout;
        row->addWidget(button(QStringLiteral("Use as episode title"), td, false, QStringLiteral("useTitle"), [this] { useTitle(ed_); }));
        row->addWidget(button(QStringLiteral("Copy"), td, false, QStringLiteral("copyTitle"), [this] {
            QGuiApplication::clipboard()->setText(titleCopy(ed_));
            ed_->say(QStringLiteral("Title and description copied"));
        }));
        row->addStretch(1);
        td->content()->addLayout(row);
    }
    auto* suggest = button(ed_->smart.title.isEmpty() ? QStringLiteral("Suggest") : QStringLiteral("Suggest again"), td, true,
                           QStringLiteral("suggestTitle"), [this] { suggestTitle(ed_); });
    suggest->setEnabled(!why && !busy);
    td->content()->addWidget(suggest, 0, Qt::AlignLeft);
    // When the model is what is missing, its own card above already gives the reason. That leaves
    // the empty transcript to be explained here.
    if (why && modelOk) td->content()->addWidget(note(*why, td));
    col->addWidget(td);
}

} // namespace sk
