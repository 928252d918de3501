/*
 * Turns the editor's view state into a column of icon buttons and a titled panel. A click changes
 * the Editor, not the widget; refresh() then compares the Editor with the value last shown to
 * decide what to redo. IconRail only repaints, as its painters read the Editor anew, while
 * PanelHost replaces its panel for a new rail and otherwise passes the refresh on. Neither
 * refreshes itself after a click, so their owner must call refresh() when the view state changes.
 */
#include "document/Document.h"
#include "workspace/Rail.h"
#include "kit/Painted.h"
#include "workspace/RailPanels.h"
#include "editor/StageModel.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sk {

IconRail::IconRail(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("rail"));
    const double raw = uiScaleRaw();
    const int side = int(std::lround(railButtonSide(raw)));
    const double symbol = railSymbolSize(raw);
    auto* column = new QVBoxLayout(this);
    // Padding 8 above and below and 6 between the buttons; in a window too short for all of
    // it (the smallest window with four voice lanes) the gaps give way before a button does.
    const auto gap = [column](int h) { column->addSpacerItem(new QSpacerItem(0, h, QSizePolicy::Minimum, QSizePolicy::Preferred)); };
    column->setContentsMargins(Theme::liquid() ? 4 : 6, 0, Theme::liquid() ? 4 : 6, 0);
    column->setSpacing(0);
    gap(8);
    const QList<RailButtonSpec> specs = railButtons(ed_->ui, ed_->rail, ed_->showKeys);
    // The painter and the click handler keep only the index and ask railButtons() again, so a
    // button built once follows the current state. This needs the same buttons in the same order
    // whatever the state.
    for (int i = 0; i < specs.size(); ++i) {
        auto* b = new PaintedButton(QSize(side, side), [this, i, symbol](QPainter& p, const QRectF& r, const PaintedButton&) {
            const RailButtonSpec s = railButtons(ed_->ui, ed_->rail, ed_->showKeys).value(i);
            if (s.highlighted()) {
                p.setPen(Qt::NoPen);
                p.setBrush(primary(this, 0.12));
                p.drawRoundedRect(r, 10, 10);
            }
            icons::paint(p, QRectF(r.center().x() - symbol / 2, r.center().y() - symbol / 2, symbol, symbol), s.symbol,
                         primary(this, s.on ? 0.95 : 0.5));
        }, this);
        const RailButtonSpec& s = specs[i];
        b->setToolTip(s.help);
        b->setObjectName(QStringLiteral("rail:") + s.symbol);
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            const RailButtonSpec s = railButtons(ed_->ui, ed_->rail, ed_->showKeys).value(i);
            switch (s.action) {
            // Returns without the emit below; the other cases set a flag directly and have to
            // announce it themselves.
            case RailButtonSpec::Action::Open: ed_->openRail(s.rail); return;
            case RailButtonSpec::Action::Inspector: ed_->ui.right = !ed_->ui.right; break;
            case RailButtonSpec::Action::Timeline: ed_->ui.timeline = !ed_->ui.timeline; break;
            case RailButtonSpec::Action::Keys: ed_->showKeys = true; break;
            }
            emit ed_->stateChanged();
        });
        // The stretch replaces the gap and takes the spare height, which pushes this button and
        // those after it to the bottom.
        if (s.action == RailButtonSpec::Action::Inspector) column->addStretch(1);
        else if (i > 0) gap(6);
        column->addWidget(b, 0, Qt::AlignHCenter);
        buttons_ << b;
    }
    gap(8);
}

void IconRail::refresh()
{
    // Repaints only when what the buttons show changed (the stage refreshes on every clock tick).
    const int key = int(ed_->ui.left) | int(ed_->ui.right) << 1 | int(ed_->ui.timeline) << 2 | int(ed_->showKeys) << 3 |
                    int(ed_->rail) << 4;
    // The flags fill bits 0 to 3 and the rail the bits above: left panel and timeline shown with
    // rail value 2 give 1 + 4 + 32 = 37. The initial -1 matches no such key, so the first call
    // repaints.
    if (key == shownKey_) return;
    shownKey_ = key;
    for (PaintedButton* b : buttons_) b->update();
}

PanelHost::PanelHost(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("panelHost"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(18, 18);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("panelTitle"));
    title_->setFont(uiFont(this, 14, QFont::DemiBold));
    close_ = new PaintedButton(QSize(22, 22), [this](QPainter& p, const QRectF& r, const PaintedButton&) {
        icons::paint(p, r.adjusted(4, 4, -4, -4), QStringLiteral("xmark"), secondary(this));
    }, this);
    close_->setObjectName(QStringLiteral("panelClose"));
    close_->setToolTip(QStringLiteral("Close (") + QKeySequence(Qt::Key_Tab).toString(QKeySequence::NativeText) +
                       QStringLiteral(" hides panels)"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        ed_->ui.left = false;
        emit ed_->stateChanged();
    });
    header->addWidget(icon_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(close_);
    column_->addLayout(header);
    // Comes last because it fills icon_, title_ and column_; shown_ is still -1, so this builds
    // the first panel.
    refresh();
}

// shown_ leaves -1 only in refresh(), first run at the end of the constructor, so an earlier
// palette change does not touch icon_ before it exists.
void PanelHost::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The header symbol is a picture in the appearance's ink: a new appearance draws it again.
    if (e->type() == QEvent::PaletteChange && shown_ >= 0)
        icon_->setPixmap(icons::pixmap(railIcon(ed_->rail), primary(this, 0.85), 18, devicePixelRatioF()));
}

void PanelHost::refresh()
{
    const int r = int(ed_->rail);
    if (r == shown_) {
        // A built panel follows the editor through its own refresh.
        if (panel_ && panel_->metaObject()->indexOfMethod("refresh()") >= 0)
            QMetaObject::invokeMethod(panel_, "refresh", Qt::DirectConnection);
        return;
    }
    shown_ = r;
    title_->setText(railTitle(ed_->rail));
    icon_->setPixmap(icons::pixmap(railIcon(ed_->rail), primary(this, 0.85), 18, devicePixelRatioF()));
    // If a control inside the old panel started this change, its handler is still running, so the
    // deletion waits for the event loop.
    if (panel_) panel_->deleteLater();
    panel_ = makePanel(ed_, ed_->rail, this);
    if (panel_) column_->addWidget(panel_, 1);
}

} // namespace sk
