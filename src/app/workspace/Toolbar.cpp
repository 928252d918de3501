/*
 * Lays out the stage tabs, Undo, Redo and Export, and keeps them in step with the editor. Clicks
 * go straight to the Editor; what they change comes back through refresh(), which the undo stack's
 * signals and the workspace's stage refresh both call. The tab painters read the current stage as
 * they draw, so a stage change needs only a repaint. Sizes are worked out once from the interface
 * scale, and the workspace builds a new toolbar when that scale changes.
 */
#include "workspace/Toolbar.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "editor/StageModel.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "editor/LaneHeights.h"
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QUndoStack>

namespace sk {

namespace {

QString native(QKeySequence k) { return k.toString(QKeySequence::NativeText); }

// A symbol and a title on a capsule: the stage tabs and the Export button.
QSize labelSize(const QWidget* w, const QString& symbol, const QString& title, double u, double h)
{
    // The width is 12 * u of padding on each side, the symbol with its gap of 6, and the title: at
    // u = 1 a title 50 wide gives 24 + 21 + 50 = 95. Rounding up keeps a fraction of the title
    // from being cut off.
    const QFontMetricsF fm(uiFont(w, 13 * u, QFont::DemiBold));
    const double icon = symbol.isEmpty() ? 0 : 15 * u + 6;
    return QSize(int(std::ceil(24 * u + icon + fm.horizontalAdvance(title))), int(std::ceil(h)));
}

// Centres symbol and title as one group, using the same 15 * u and 6 as labelSize(), so the two
// must change together. In a box 95 wide at u = 1, a title of 50 makes w = 71: the symbol starts
// at 12, the title at 33, and 12 stay free on the right.
void paintLabel(QPainter& p, const QRectF& r, const QString& symbol, const QString& title, const QColor& ink, double u)
{
    const QFont f = uiFont(nullptr, 13 * u, QFont::DemiBold);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const double icon = 15 * u;
    const double w = icon + 6 + fm.horizontalAdvance(title);
    double x = r.center().x() - w / 2;
    icons::paint(p, QRectF(x, r.center().y() - icon / 2, icon, icon), symbol, ink);
    x += icon + 6;
    p.setPen(ink);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

} // namespace

WindowToolbar::WindowToolbar(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("toolbar"));
    const double u = lanes::effectiveScale(uiScaleRaw());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(10 * u), 4, int(10 * u), 4);
    row->setSpacing(int(8 * u));

    tabGroup_ = new QWidget(this);
    auto* tabs = new QHBoxLayout(tabGroup_);
    tabs->setContentsMargins(3, 3, 3, 3);
    tabs->setSpacing(2);
    // tabs_ is indexed by the stage's own value and has three places without initial values.
    // kStages must therefore fill all of them with values 0 to 2, because refresh() walks the
    // whole array.
    for (Stage s : kStages) {
        const int i = int(s);
        const QSize size = labelSize(this, stageIcon(s), stageTitle(s), u, 10 + 17 * u);
        tabs_[i] = new PaintedButton(size, [this, s, u](QPainter& p, const QRectF& r, const PaintedButton&) {
            const bool current = ed_->stage == s;
            if (current) {
                p.setPen(Qt::NoPen);
                p.setBrush(primary(this, 0.13));
                p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
            }
            paintLabel(p, r, stageIcon(s), stageTitle(s), current ? primary(this) : secondary(this), u);
        }, tabGroup_);
        tabs_[i]->setObjectName(QStringLiteral("stageTab") + stageTitle(s));
        tabs_[i]->setToolTip(stageHelp(s));
        tabs_[i]->setAccessibleName(stageTitle(s));
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, s] { ed_->setStage(s); });
        tabs->addWidget(tabs_[i]);
    }

    // Returns a painter that outlives this constructor, hence the captures of symbol and u by
    // value. A disabled button gets fainter ink and no hover fill.
    const auto plainIcon = [this, u](const QString& symbol) {
        return [this, symbol, u](QPainter& p, const QRectF& r, const PaintedButton& b) {
            if (b.isEnabled() && b.hovered()) {
                p.setPen(Qt::NoPen);
                p.setBrush(primary(this, 0.08));
                p.drawRoundedRect(r, 6, 6);
            }
            const double s = 17 * u;
            icons::paint(p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), symbol,
                         b.isEnabled() ? primary(this, 0.85) : primary(this, 0.25));
        };
    };
    const QSize iconSize(int(30 * u), int(28 * u));
    undo_ = new PaintedButton(iconSize, plainIcon(QStringLiteral("arrow.uturn.backward")), this);
    redo_ = new PaintedButton(iconSize, plainIcon(QStringLiteral("arrow.uturn.forward")), this);
    undo_->setObjectName(QStringLiteral("undoButton"));
    redo_->setObjectName(QStringLiteral("redoButton"));
    undo_->setToolTip(QStringLiteral("Undo (") + native(QKeySequence(Qt::CTRL | Qt::Key_Z)) + QLatin1Char(')'));
    redo_->setToolTip(QStringLiteral("Redo (") + native(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)) + QLatin1Char(')'));
    connect(undo_, &QAbstractButton::clicked, ed_, &Editor::undo);
    connect(redo_, &QAbstractButton::clicked, ed_, &Editor::redo);

    const QString exportTitle = QStringLiteral("Export");
    export_ = new PaintedButton(labelSize(this, QStringLiteral("square.and.arrow.up"), exportTitle, u, 26 * u),
                                [u, exportTitle](QPainter& p, const QRectF& r, const PaintedButton&) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        paintLabel(p, r, QStringLiteral("square.and.arrow.up"), exportTitle, Qt::white, u);
    }, this);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setToolTip(QStringLiteral("Export the episode (") + native(QKeySequence(Qt::CTRL | Qt::Key_E)) + QLatin1Char(')'));
    connect(export_, &QAbstractButton::clicked, ed_, &Editor::startExport);

    // The tabs sit in the middle of the window whatever the trailing items measure: a spacer of
    // the trailing items' width balances them on the leading side.
    auto* trailing = new QWidget(this);
    auto* t = new QHBoxLayout(trailing);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(int(6 * u));
    undo_->setParent(trailing);
    redo_->setParent(trailing);
    export_->setParent(trailing);
    t->addWidget(undo_);
    t->addWidget(redo_);
    t->addSpacing(int(6 * u));
    t->addWidget(export_);
    auto* balance = new QWidget(this);
    // Measured once the trailing layout is filled; an item added after this line would leave the
    // balance too narrow and the tabs off centre.
    balance->setFixedWidth(trailing->sizeHint().width());
    row->addWidget(balance);
    row->addStretch(1);
    row->addWidget(tabGroup_);
    row->addStretch(1);
    row->addWidget(trailing);

    // These signals update the buttons as soon as the history moves, without waiting for a
    // workspace refresh. With no undo stack nothing is connected, and refresh() keeps both buttons
    // disabled.
    if (QUndoStack* stack = ed_->undoStack()) {
        connect(stack, &QUndoStack::canUndoChanged, this, &WindowToolbar::refresh);
        connect(stack, &QUndoStack::canRedoChanged, this, &WindowToolbar::refresh);
        connect(stack, &QUndoStack::indexChanged, this, &WindowToolbar::refresh);
    }
    refresh();
}

void WindowToolbar::refresh()
{
    QUndoStack* stack = ed_->undoStack();
    undo_->setEnabled(stack && stack->canUndo());
    redo_->setEnabled(stack && stack->canRedo());
    // The same condition guards Ctrl+E in Workspace::key(), so the button and the shortcut agree
    // on when an export can start.
    export_->setEnabled(ed_->show()->length() > 0 && !ed_->exporting);
    // The workspace calls this on every clock tick, so the tabs repaint only for a new stage.
    // shownStage_ starts at -1, which lets the first call through.
    if (shownStage_ != int(ed_->stage)) {
        shownStage_ = int(ed_->stage);
        for (PaintedButton* b : tabs_) b->update();
    }
}

void WindowToolbar::paintEvent(QPaintEvent*)
{
    // The tab group's capsule: faint in the classic look, none in the glass look.
    if (Theme::liquid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(primary(this, 0.07));
    // tabGroup_ is a direct child, so its geometry is already in this widget's coordinates.
    // Children paint after their parent, which puts the tabs on top of the capsule.
    const QRectF r = QRectF(tabGroup_->geometry());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace sk
