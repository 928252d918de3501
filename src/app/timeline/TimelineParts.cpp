/*
 * Draws the controls around the lanes, a tool strip and a column of labels, and turns clicks on
 * them into changes of the editor or the settings. Both read the scene held by the lanes, so what
 * they show agrees with what the lanes paint. A click does not update the buttons itself: it
 * changes the editor or a setting, whose change signal then runs refresh(). The strip keeps its
 * widgets for life and adjusts them, while the column makes its buttons anew when a key string
 * built from the scene differs. Names, gains and colour marks are painted straight onto the
 * column, around the buttons.
 */
#include "timeline/TimelineParts.h"

#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "timeline/TimelineInk.h"
#include "timeline/TimelineLanes.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolTip>
#include <cmath>

namespace sk {

using namespace timeline;

namespace {

using kit::primary;

// A symbol tile of the tool strip: the symbol over an optional rounded plate, with an optional
// key letter in the bottom-right corner.
TimelineButton* tile(QWidget* parent, QSize size, const QString& symbol, std::function<double()> plate,
                     std::function<double()> ink, const QString& key)
{
    // The plate and ink functions are called at each paint rather than once here, so a tile can
    // follow outside state, but it needs an update() to show a change.
    return new TimelineButton(size, [symbol, plate, ink, key](QPainter& p, const TimelineButton& b) {
        const bool dark = b.dark();
        const QRectF r = b.rect();
        const double a = plate();
        // A plate opacity of 0 stands for no plate at all.
        if (a > 0) {
            QPainterPath path;
            path.addRoundedRect(r, 7, 7);
            p.fillPath(path, primary(dark, a));
        }
        // Centres a 15-point square: on a 30 by 24 button the symbol starts at (7.5, 4.5).
        const double s = 15;
        icons::paint(p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), symbol, primary(dark, ink()));
        if (!key.isEmpty()) {
            p.setFont(pixelFont(7, QFont::Bold));
            p.setPen(primary(dark, 0.4));
            p.drawText(r.adjusted(2, 2, -2, -1), Qt::AlignRight | Qt::AlignBottom, key);
        }
    }, parent);
}

QString nativeKey(QKeySequence k) { return k.toString(QKeySequence::NativeText); }

// A fold switch of the labels column: chevron, symbol, title and an optional count badge.
TimelineButton* foldLabel(QWidget* parent, const QString& title, const QString& symbol, bool open, int count)
{
    // The painter copies the title, the open state and the count, so a finished fold label never
    // changes its look; TimelineLabels::rebuild() makes a new one instead. The running x places
    // the chevron at 4, the symbol at 21 and the title at 38.
    auto* b = new TimelineButton(QSize(TimelineLabels::kWidth - 6, 18), [=](QPainter& p, const TimelineButton& self) {
        const bool dark = self.dark();
        const double cy = self.height() / 2.0;
        double x = 4;
        p.setFont(pixelFont(9, QFont::Bold));
        icons::paint(p, QRectF(x, cy - 6, 12, 12), open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                     primary(dark, 0.55));
        x += 12 + 5;
        icons::paint(p, QRectF(x, cy - 6, 12, 12), symbol, primary(dark, 0.85));
        x += 12 + 5;
        const QFont f = pixelFont(11, QFont::DemiBold);
        p.setFont(f);
        p.setPen(primary(dark, 0.85));
        const QFontMetricsF fm(f);
        // drawText with a point takes the baseline, so the ascent is added to the top of the
        // centred line: with a centre of 9, a height of 14 and an ascent of 11 the baseline lies
        // at 13.
        p.drawText(QPointF(x, cy - fm.height() / 2 + fm.ascent()), title);
        x += fm.horizontalAdvance(title) + 5;
        if (count >= 1) {
            const QFont bf = pixelFont(9, QFont::Bold);
            const QFontMetricsF bm(bf);
            const QString n = QString::number(count);
            // The badge is the number's width plus 4 points on either side, and a corner radius of
            // half its height gives it round ends. A count of 0 draws no badge.
            const QRectF badge(x, cy - bm.height() / 2 - 1, bm.horizontalAdvance(n) + 8, bm.height() + 2);
            QPainterPath path;
            path.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
            p.fillPath(path, primary(dark, 0.12));
            p.setFont(bf);
            p.drawText(badge, Qt::AlignCenter, n);
        }
    }, parent);
    b->setToolTip(foldHelp(title, open));
    return b;
}

// A divider: one hairline.
class Hairline : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is looked up at paint time for this widget, so the line needs no state of its
        // own.
        p.fillRect(rect(), Theme::lineC().on(this));
    }
};

} // namespace

// ---- TimelineButton ----

TimelineButton::TimelineButton(QSize size, Painter painter, QWidget* parent)
    : QAbstractButton(parent), size_(size), painter_(std::move(painter))
{
    setFixedSize(size);
    // Without a focus policy a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    SYButtonStyle::apply(this);
}

bool TimelineButton::dark() const { return Theme::isDark(this); }

void TimelineButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The painter gets the button itself and reads its size and darkness from there, so one
    // painter works at whatever size the button was made.
    if (painter_) painter_(p, *this);
}

// ---- Tool strip ----

TimelineToolStrip::TimelineToolStrip(Editor& editor, TimelineLanes& lanes, QWidget* parent)
    : QWidget(parent), ed_(&editor), lanes_(lanes)
{
    setFixedHeight(38);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);

    // The order matters: toolButton() maps Select, Blade and Range to the places 0, 1 and 2 of
    // tools_.
    const Tool modes[3] = {Tool::Select, Tool::Blade, Tool::Range};
    for (int i = 0; i < 3; ++i) {
        const Tool t = modes[i];
        // The lambdas below are kept by the button and its connection, so they hold a QPointer,
        // which turns null if the editor is destroyed first; the tile then draws as inactive and a
        // click does nothing.
        QPointer<Editor> ed = &editor;
        auto active = [ed, t] { return ed && ed->tool == t; };
        auto* b = tile(this, QSize(30, 24), toolIcon(t), [active] { return active() ? 0.14 : 0.0; },
                       [active] { return active() ? 1.0 : 0.7; }, toolKey(t));
        b->setToolTip(toolHelp(t));
        b->setObjectName(QStringLiteral("tool") + toolName(t));
        connect(b, &QAbstractButton::clicked, this, [ed, t] {
            if (!ed) return;
            // Setting the tool alone shows nothing. The signal leads to refresh(), which repaints
            // the three tool buttons.
            ed->tool = t;
            emit ed->stateChanged();
        });
        tools_[i] = b;
        row->addWidget(b);
    }
    row->addSpacing(4);
    auto* divider = new Hairline(this);
    divider->setFixedSize(1, 16);
    divider->setObjectName(QStringLiteral("divider"));
    row->addWidget(divider);
    row->addSpacing(4);

    // Makes a command button with a constant faint plate and no corner letter; the key goes into
    // the tooltip instead, as in "Split at the playhead (S)". The caller adds the button to the
    // row, which decides its place.
    auto command = [this](const QString& symbol, const QString& help, const QString& key) {
        auto* b = tile(this, QSize(28, 24), symbol, [] { return 0.05; }, [] { return 0.85; }, QString());
        b->setToolTip(key.isEmpty() ? help : help + " (" + key + ")");
        return b;
    };
    split_ = command(QStringLiteral("scissors"), tr("Split at the playhead"), QStringLiteral("S"));
    cut_ = command(QStringLiteral("rectangle.badge.minus"), tr("Cut the marked range"), nativeKey(QKeySequence(Qt::Key_Backspace)));
    row->addWidget(split_);
    row->addWidget(cut_);
    row->addStretch(1);

    span_ = new QLabel(this);
    QFont mono = pixelFont(10, QFont::Medium);
    // Digits of one width keep the label from shifting as long as the text has the same number of
    // characters.
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    span_->setFont(mono);
    span_->setToolTip(tr("Visible span"));
    span_->setObjectName(QStringLiteral("span"));
    row->addWidget(span_);

    zoomOut_ = command(QStringLiteral("minus.magnifyingglass"), tr("Zoom out (−, Ctrl+−, pinch, Alt+scroll)"), {});
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFixedWidth(110);
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setToolTip(tr("Zoom"));
    slider_->setAttribute(Qt::WA_MacMiniSize);
    zoomIn_ = command(QStringLiteral("plus.magnifyingglass"), tr("Zoom in (=, Ctrl+=, pinch, Alt+scroll)"), {});
    closeUp_ = command(QStringLiteral("scope"), tr("Close up around the playhead (Z)"), {});
    fit_ = command(QStringLiteral("arrow.left.and.right.square"), tr("Fit the whole episode (Shift+Z)"), {});
    for (QWidget* w : {static_cast<QWidget*>(zoomOut_), static_cast<QWidget*>(slider_), static_cast<QWidget*>(zoomIn_),
                       static_cast<QWidget*>(closeUp_), static_cast<QWidget*>(fit_)})
        row->addWidget(w);

    connect(split_, &QAbstractButton::clicked, this, [this] {
        if (!ed_) return;
        // The time is read once, before the edit begins, and copied into it, so the split uses the
        // moment of the click even while the show plays on.
        const double t = ed_->show()->time();
        ed_->change(tr("Split shot"), [t](Edit& e) { e.split(t, {}); });
    });
    connect(cut_, &QAbstractButton::clicked, this, [this] { if (ed_) ed_->cutRange(); });
    // The two zoom factors are reciprocals, 0.625 times 1.6 being 1, so one step in undoes one
    // step out unless a zoom limit gets in between.
    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { if (ed_) ed_->zoomTimeline(0.625); });
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { if (ed_) ed_->zoomTimeline(1.6); });
    connect(closeUp_, &QAbstractButton::clicked, this, [this] {
        if (!ed_) return;
        // The zoom is in points per second: at 60, a width of 800 points spans about 13.3 seconds.
        ed_->tlZoom = 60;
        emit ed_->stateChanged();
    });
    connect(fit_, &QAbstractButton::clicked, this, [this] {
        if (!ed_) return;
        // An empty zoom stands for fitting the show, unlike the slider's lower end, which stores
        // the fit zoom as a fixed number.
        ed_->tlZoom.reset();
        emit ed_->stateChanged();
    });
    // The slider sets the zoom (view state, no undo step): its value is log2 of points per second.
    // Its ends are exactly the fit zoom (never "fit" itself) and 240.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (!ed_) return;
        const TimelineScene& s = lanes_.scene();
        // The slider's ends are whole numbers rounded outwards, so the power of two would miss the
        // exact limits. For a fit of 5 points per second the lower end is 2321, which would give
        // about 4.997. The ends therefore take the limit itself, with the fit zoom held between
        // kMinPPS and kMaxPPS.
        if (v <= slider_->minimum()) ed_->tlZoom = std::min(std::max(fitPPS(s.length, s.fitWidth), kMinPPS), kMaxPPS);
        else if (v >= slider_->maximum()) ed_->tlZoom = kMaxPPS;
        else ed_->tlZoom = std::pow(2.0, v / 1000.0);
        // This comes back through refresh(), which sets the slider with its signals blocked, so
        // the round trip ends there.
        emit ed_->stateChanged();
    });

    connect(&editor, &Editor::stateChanged, this, &TimelineToolStrip::refresh);
    connect(&editor, &Editor::docChanged, this, &TimelineToolStrip::refresh);
    // The lanes also signal a change of their virtual width, which can alter the span label and
    // the slider's range without an edit.
    connect(&lanes, &TimelineLanes::scrolled, this, &TimelineToolStrip::refresh);
    // Must stay last: refresh() uses the cut button, the span label, the slider and the tool
    // buttons without checking that they exist.
    refresh();
}

TimelineButton* TimelineToolStrip::toolButton(Tool t) const
{
    // The places match the order of the modes array in the constructor; a tool without a button
    // gives null.
    switch (t) {
    case Tool::Select: return tools_[0];
    case Tool::Blade: return tools_[1];
    case Tool::Range: return tools_[2];
    default: return nullptr;
    }
}

void TimelineToolStrip::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The label's ink and the tool buttons depend on light or dark, so a new palette needs the
    // same pass as an edit.
    if (e->type() == QEvent::PaletteChange) refresh();
}

void TimelineToolStrip::refresh()
{
    if (!ed_) return;
    const TimelineScene& s = lanes_.scene();
    cut_->setEnabled(ed_->canCut());
    span_->setText(zoomLabel(s.fitWidth, s.pps));
    const QColor ink = primary(Theme::isDark(this), 0.55);
    // Setting a palette makes the label handle a palette change, so it is written only when the
    // ink really differs and not at each refresh.
    if (span_->palette().color(QPalette::WindowText) != ink) {
        QPalette pal = span_->palette();
        pal.setColor(QPalette::WindowText, ink);
        span_->setPalette(pal);
    }
    const auto [lo, hi] = sliderRange(fitPPS(s.length, s.fitWidth));
    {
        // Setting the range can move the value as well. Unblocked, either call could reach the
        // valueChanged handler, which would write a fixed zoom over an unset one and so end the
        // fit.
        const QSignalBlocker block(slider_);
        // The range goes first, because setValue() clamps to the range in force and would cut a
        // new value to the old limits.
        slider_->setRange(int(std::floor(lo * 1000)), int(std::ceil(hi * 1000)));
        slider_->setValue(int(std::lround(std::log2(s.pps) * 1000)));
    }
    // The tool buttons repaint only when the tool changes, not at every edit.
    const int tool = int(ed_->tool) * 2 + int(Theme::isDark(this));
    // The number joins tool and theme: a tool with the value 1 gives 2 in light and 3 in dark, so
    // a change of either one repaints the buttons.
    if (tool != shownTool_) {
        shownTool_ = tool;
        for (TimelineButton* b : tools_) b->update();
    }
}

// ---- Labels column ----

TimelineLabels::TimelineLabels(Editor& editor, TimelineLanes& lanes, QWidget* parent)
    : QWidget(parent), ed_(&editor), lanes_(lanes)
{
    setFixedWidth(kWidth);
    connect(&editor, &Editor::docChanged, this, &TimelineLabels::refresh);
    connect(&editor, &Editor::stateChanged, this, &TimelineLabels::refresh);
    // The fold buttons only write settings, and this connection is what brings their click back to
    // the column. Other keys are ignored.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("tlGraphicsOpen") || key == QLatin1String("tlVoicesOpen") ||
            key == QLatin1String("uiScale") || key == QLatin1String("appearance"))
            refresh();
    });
    refresh();
}

// An index without a lane gives null, and so does every index while the voices are folded, since
// rebuild() then leaves both lists empty.
TimelineButton* TimelineLabels::muteButton(int person) const { return mutes_.value(person); }
TimelineButton* TimelineLabels::soloButton(int person) const { return solos_.value(person); }

void TimelineLabels::refresh()
{
    const TimelineScene& s = lanes_.scene();
    // The buttons are made again only when what they show changes.
    QString shape = QString::number(s.bands.total()) + QLatin1Char('|') + QString::number(s.gfxOpen) +
                    QString::number(s.voicesOpen) + QLatin1Char('|') + QString::number(s.graphics);
    // Mute and solo belong to the key because the buttons copy them when made. With a total height
    // of 166, both folds open, 3 graphics and lanes a (muted) and b, the key reads
    // 166|11|3|a10|b00.
    for (const TimelineScene::Lane& l : s.lanes)
        shape += QLatin1Char('|') + l.id + QString::number(l.mix.mute) + QString::number(l.mix.solo);
    if (shape != shape_) {
        shape_ = shape;
        rebuild();
    }
    // The column repaints only when what it paints changes, not at every edit.
    QString painted = shape + QLatin1Char('|') + QString::number(Theme::isDark(this)) + QString::number(s.bands.scale);
    for (const TimelineScene::Lane& l : s.lanes)
        painted += QLatin1Char('|') + l.name + l.color.name(QColor::HexArgb) + QString::number(l.mix.vol);
    if (painted != painted_) {
        painted_ = painted;
        update();
    }
}

void TimelineLabels::rebuild()
{
    // Later, not now: the button being pressed may be the one whose edit asked for this.
    for (QWidget* w : built_) {
        // Deletion waits for the event loop, so the old buttons are hidden at once to keep them
        // from showing among the new ones.
        w->hide();
        w->deleteLater();
    }
    // The lists and pointers are emptied together, so muteButton() and soloButton() cannot hand
    // out a button that is about to be deleted.
    built_.clear();
    mutes_.clear();
    solos_.clear();
    gfxFold_ = voicesFold_ = collapse_ = nullptr;
    const TimelineScene& s = lanes_.scene();
    const Bands& bd = s.bands;

    const int count = s.graphics;
    gfxFold_ = foldLabel(this, tr("Graphics"), QStringLiteral("square.stack.3d.up.fill"), s.gfxOpen, count);
    gfxFold_->setObjectName(QStringLiteral("graphicsFold"));
    const bool gfxOpen = s.gfxOpen;
    // The click stores the opposite of the state the button was made with. That state is part of
    // the key in refresh(), so a flip brings a new button with the new value.
    connect(gfxFold_, &QAbstractButton::clicked, this, [gfxOpen] { Settings::shared().set("tlGraphicsOpen", !gfxOpen); });
    // The label sits level with the first row of blocks while the lane is open.
    gfxFold_->move(0, int(bd.shotH + (s.gfxOpen ? 4 : 1)));
    built_ << gfxFold_;

    const double top = bd.shotH + bd.gfxH;
    if (s.voicesOpen) {
        for (int i = 0; i < s.lanes.size(); ++i) {
            const TimelineScene::Lane& lane = s.lanes[i];
            // A lane is 38 points high times the scale, and its controls are centred on the
            // middle. With a top of 100 and a scale of 1.5, lane 1 starts at 157, has its middle
            // at 185.5 and puts its M and S at y 178.
            const double rowTop = top + i * 38 * bd.scale;
            const double cy = rowTop + 19 * bd.scale;
            // One chevron folds all voices together, so it is made for the first lane only.
            if (i == 0) {
                collapse_ = new TimelineButton(QSize(12, 12), [](QPainter& p, const TimelineButton& b) {
                    icons::paint(p, QRectF(b.rect()), QStringLiteral("chevron.down"), primary(b.dark(), 0.55));
                }, this);
                collapse_->setToolTip(tr("Collapse"));
                collapse_->setObjectName(QStringLiteral("voicesCollapse"));
                collapse_->move(4, int(std::lround(cy - 6)));
                connect(collapse_, &QAbstractButton::clicked, this, [] { Settings::shared().set("tlVoicesOpen", false); });
                built_ << collapse_;
            }
            auto ms = [&](const QString& letter, bool on, QColor colour, int x) {
                // The painter outlives this pass of the loop, so it copies its letter, state and
                // colour, whereas the enclosing helper may use references because it is called
                // only within the pass.
                auto* b = new TimelineButton(QSize(18, 16), [letter, on, colour](QPainter& p, const TimelineButton& self) {
                    const bool dark = self.dark();
                    QPainterPath path;
                    path.addRoundedRect(QRectF(self.rect()), 3, 3);
                    p.fillPath(path, on ? colour : primary(dark, 0.1));
                    p.setFont(pixelFont(10, QFont::Bold));
                    p.setPen(on ? QColor(Qt::white) : primary(dark, 0.85));
                    p.drawText(QRectF(self.rect()), Qt::AlignCenter, letter);
                }, this);
                b->setToolTip(letter == QLatin1String("M") ? tr("Mute") : tr("Solo"));
                b->move(x, int(std::lround(cy - 8)));
                built_ << b;
                return b;
            };
            // Counted from the right edge: a margin of 6, S 18 wide, a gap of 5, then M 18 wide.
            // paintEvent() repeats this sum to end the names 2 points before M.
            auto* m = ms(QStringLiteral("M"), lane.mix.mute, QColor(255, 69, 58), kWidth - 6 - 18 - 5 - 18);
            auto* so = ms(QStringLiteral("S"), lane.mix.solo, QColor(255, 159, 10), kWidth - 6 - 18);
            m->setObjectName(QStringLiteral("mute") + QString::number(i));
            so->setObjectName(QStringLiteral("solo") + QString::number(i));
            // The handlers take copies because lane refers into the scene, which is built again
            // after a change. A click sends the opposite of the copied state, and the refresh that
            // follows makes buttons holding the new one.
            const QString pid = lane.id;
            const bool muted = lane.mix.mute, soloed = lane.mix.solo;
            QPointer<Editor> ed = ed_;
            connect(m, &QAbstractButton::clicked, this, [ed, pid, muted] {
                if (ed) ed->change(tr("Mute"), [pid, muted](Edit& e) { e.setMix(pid, {{"mute", !muted}}); });
            });
            connect(so, &QAbstractButton::clicked, this, [ed, pid, soloed] {
                if (ed) ed->change(tr("Solo"), [pid, soloed](Edit& e) { e.setMix(pid, {{"solo", !soloed}}); });
            });
            // Appended in lane order, so a button's place in the list is its lane's index.
            mutes_ << m;
            solos_ << so;
        }
    } else {
        voicesFold_ = foldLabel(this, tr("Voices"), QStringLiteral("waveform"), false, 0);
        voicesFold_->setObjectName(QStringLiteral("voicesFold"));
        // The label (18), a gap (4) and the row of dots (8) are centred as one block of 30 in a
        // strip of 50 points times the scale. paintEvent() and event() work out the dots from the
        // same numbers, so all three must change together.
        const double h = 18 + 4 + 8;
        voicesFold_->move(0, int(std::lround(top + (50 * bd.scale - h) / 2)));
        connect(voicesFold_, &QAbstractButton::clicked, this, [] { Settings::shared().set("tlVoicesOpen", true); });
        built_ << voicesFold_;
    }
    // A child made after its parent became visible stays hidden until shown, which is the usual
    // case here once the column is on screen.
    for (QWidget* w : built_) w->show();
}

void TimelineLabels::paintEvent(QPaintEvent*)
{
    const TimelineScene& s = lanes_.scene();
    const Bands& bd = s.bands;
    const bool dark = Theme::isDark(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Cameras, level with the shot lane.
    {
        const QFont f = pixelFont(11, QFont::DemiBold);
        const QFontMetricsF fm(f);
        // The shot lane starts below the ruler, hence the extra kRulerH before the half lane
        // height.
        const double cy = kRulerH + 19 * bd.scale;
        icons::paint(p, QRectF(10, cy - 6, 12, 12), QStringLiteral("video.fill"), primary(dark, 0.85));
        p.setFont(f);
        p.setPen(primary(dark, 0.85));
        p.drawText(QPointF(10 + 12 + 5, cy - fm.height() / 2 + fm.ascent()), tr("Cameras"));
    }

    const double top = bd.shotH + bd.gfxH;
    if (s.voicesOpen) {
        const QFont nameFont = pixelFont(11, QFont::DemiBold);
        const QFont gainFont = pixelFont(9, QFont::Normal);
        const QFontMetricsF nm(nameFont), gm(gainFont);
        for (int i = 0; i < s.lanes.size(); ++i) {
            const TimelineScene::Lane& lane = s.lanes[i];
            const double cy = top + i * 38 * bd.scale + 19 * bd.scale;
            // Leaves room for the collapse chevron (4 to 16) in each row, though only the first
            // has one, so the colour bars line up at 21 and the names at 29.
            double x = 4 + 12 + 5;
            QPainterPath bar;
            bar.addRoundedRect(QRectF(x, cy - 12, 3, 24), 2, 2);
            p.fillPath(bar, lane.color);
            x += 3 + 5;
            const double right = kWidth - 6 - 18 - 5 - 18 - 2;
            const double textH = nm.height() + gm.height();
            p.setFont(nameFont);
            p.setPen(primary(dark, 0.9));
            // Name and gain form one block centred on the lane's middle: the name's line starts at
            // its top and the gain's line directly below. A name too long for the space before M
            // is cut with an ellipsis.
            p.drawText(QPointF(x, cy - textH / 2 + nm.ascent()), nm.elidedText(lane.name, Qt::ElideRight, right - x));
            p.setFont(gainFont);
            p.setPen(primary(dark, 0.55));
            p.drawText(QPointF(x, cy - textH / 2 + nm.height() + gm.ascent()), gainText(lane.mix.vol));
        }
    } else {
        // One dot per person under the fold label.
        const double h = 18 + 4 + 8;
        const double y = top + (50 * bd.scale - h) / 2 + 18 + 4;
        for (int i = 0; i < s.lanes.size(); ++i) {
            p.setPen(Qt::NoPen);
            QColor c = s.lanes[i].color;
            // A muted person's dot fades to a quarter, the only sign of muting while the voices
            // are folded.
            c.setAlphaF(s.lanes[i].mix.mute ? 0.25f : 1.0f);
            p.setBrush(c);
            // Dots are 8 wide at a step of 11, so they start at 22, 33, 44 and so on; event()
            // inverts this to find the person.
            p.drawEllipse(QRectF(22 + i * 11, y, 8, 8));
        }
    }
}

bool TimelineLabels::event(QEvent* e)
{
    // Names and dots are painted, not widgets, so their tooltips are found here from the pointer's
    // position using the sums of paintEvent().
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const TimelineScene& s = lanes_.scene();
        const double top = s.bands.shotH + s.bands.gfxH;
        QString text;
        if (s.voicesOpen) {
            // Rounding down matters above the first lane: 5 points above the top gives -1, which
            // is rejected, while a plain cast to int would give 0 and name the first person.
            const int i = int(std::floor((h->pos().y() - top) / (38 * s.bands.scale)));
            // 29 is where paintEvent() starts the names, so the chevron and the colour bar give no
            // tooltip.
            if (i >= 0 && i < s.lanes.size() && h->pos().x() > 29 && h->pos().x() < 80) text = s.lanes[i].name;
        } else {
            const double y = top + (50 * s.bands.scale - 30) / 2 + 22;
            // The step of 11 includes the gap of 3 after each dot, so x 46 finds dot 2, and x 31,
            // just right of dot 0, still counts as dot 0.
            const int i = int(std::floor((h->pos().x() - 22) / 11));
            if (h->pos().y() >= y && h->pos().y() <= y + 8 && i >= 0 && i < s.lanes.size()) text = s.lanes[i].name;
        }
        // A tooltip still open from another lane is taken away when the pointer rests on nothing
        // named.
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(h->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

void TimelineLabels::contextMenuEvent(QContextMenuEvent* e)
{
    const TimelineScene& s = lanes_.scene();
    // Folded voices have no rows to pick from, so the menu exists only while they are open.
    if (!s.voicesOpen) return;
    const double top = s.bands.shotH + s.bands.gfxH;
    // The same row sum as for the tooltip, but at any x, so the whole width of a lane opens its
    // menu; points above the first or below the last lane are dropped by the check that follows.
    const int i = int(std::floor((e->pos().y() - top) / (38 * s.bands.scale)));
    if (i < 0 || i >= s.lanes.size()) return;
    if (lanes_.menus.voice) lanes_.menus.voice(s.lanes[i].id, s.lanes[i].name, e->globalPos());
}

} // namespace sk
