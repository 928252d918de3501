#include "workspace/ToolDock.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "editor/StageModel.h"
#include "kit/Icons.h"
#include "panels/AutoPanel.h"
#include "playback/ShowPlayer.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QVariantAnimation>
#include "kit/Theme.h"
#include <QVBoxLayout>

namespace sk {

namespace {

// The shared tile: a symbol in 38 × 34, a faint rounded fill when on, a key badge inside the
// bottom-right corner.
PaintedButton::Painter tile(QString symbol, QString key, double keySize, double inset, std::function<bool()> on)
{
    return [symbol, key, keySize, inset, on](QPainter& p, const QRectF& r, const PaintedButton& self) {
        const bool lit = on && on();
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(primary(&self, 0.14));
            p.drawRoundedRect(r, 10, 10);
        }
        icons::paint(p, QRectF(r.center().x() - 8.5, r.center().y() - 8.5, 17, 17), symbol, primary(&self, lit ? 1.0 : 0.75));
        if (!key.isEmpty()) {
            const QFont f = uiFont(&self, keySize + 1, QFont::Bold);
            p.setFont(f);
            p.setPen(primary(&self, 0.45));
            p.drawText(r.adjusted(inset, inset, -inset, -inset), Qt::AlignRight | Qt::AlignBottom, key);
        }
    };
}

} // namespace

ToolDock::ToolDock(Editor* ed, QWidget* parent) : FloatingPanel(SheetKind::Dock, parent), ed_(ed)
{
    setObjectName(QStringLiteral("toolDock"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(4);
    const QSize size(38, 34);
    for (Tool t : {Tool::Text, Tool::Name}) {
        auto* b = new PaintedButton(size, tile(toolIcon(t), toolKey(t), 8, 3, [this, t] { return ed_->tool == t; }), this);
        b->setObjectName(QStringLiteral("tool:") + toolName(t));
        b->setToolTip(toolHelp(t));
        connect(b, &QAbstractButton::clicked, this, [this, t] { ed_->useTool(t); });
        row->addWidget(b);
        tools_ << b;
    }
    reframe_ = new PaintedButton(size, tile(QStringLiteral("crop"), QStringLiteral("F"), 8, 3, [this] { return ed_->selCam.has_value(); }), this);
    reframe_->setObjectName(QStringLiteral("tool:reframe"));
    reframe_->setToolTip(QStringLiteral("Reframe a camera (F): drag to move, pinch to zoom"));
    connect(reframe_, &QAbstractButton::clicked, this, [this] { ed_->reframeNext(); });
    row->addWidget(reframe_);

    row->addSpacing(4);
    divider_ = new QWidget(this);   // drawn by the dock, so it fades with it
    divider_->setFixedSize(1, 22);
    row->addWidget(divider_);
    row->addSpacing(4);

    auto_ = new PaintedButton(size, [](QPainter& p, const QRectF& r, const PaintedButton& self) {
        icons::paint(p, QRectF(r.center().x() - 8.5, r.center().y() - 8.5, 17, 17), QStringLiteral("wand.and.stars"), primary(&self, 0.85));
    }, this);
    auto_->setObjectName(QStringLiteral("tool:auto"));
    auto_->setToolTip(QStringLiteral("Auto switch to whoever is speaking"));
    connect(auto_, &QAbstractButton::clicked, this, [this] {
        ed_->autoOpen = true;
        emit ed_->stateChanged();
        // The voices are measured now, so that they are there when automatic switching runs;
        // a measurement done or running answers at once.
        ed_->show()->analyzeVoices();
    });
    row->addWidget(auto_);

    const QString ctrlK = QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText);
    search_ = new PaintedButton(size, tile(QStringLiteral("magnifyingglass"), ctrlK, 7, 2, [this] { return ed_->palette; }), this);
    search_->setObjectName(QStringLiteral("tool:search"));
    search_->setToolTip(QStringLiteral("Search every action (") + ctrlK + QLatin1Char(')'));
    connect(search_, &QAbstractButton::clicked, this, [this] {
        ed_->palette = !ed_->palette;
        emit ed_->stateChanged();
    });
    row->addWidget(search_);

    // The fade is painted by the dock and its buttons themselves: a graphics effect around the
    // buttons' own would draw them twice over.
    fadeAnim_ = new QVariantAnimation(this);
    connect(fadeAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFade(v.toDouble()); });
    fadeAnim_->setDuration(250);
    fadeAnim_->setEasingCurve(QEasingCurve::OutCubic);
    setFixedSize(sizeHint());
}

double ToolDock::targetOpacity() const { return opacityFor(ed_->show()->playing(), hover_); }
double ToolDock::currentOpacity() const { return fade_; }

void ToolDock::setFade(double v)
{
    fade_ = v;
    for (PaintedButton* b : findChildren<PaintedButton*>(QString(), Qt::FindDirectChildrenOnly)) b->setFade(v);
    update();
}

void ToolDock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(fade_);
    paintSheet(p, QRectF(rect()), look(), Theme::isDark(this));
    p.fillRect(divider_->geometry(), QColor(128, 128, 128, 90));
}

void ToolDock::fade(bool animated)
{
    const double target = targetOpacity();
    fadeAnim_->stop();
    if (!animated || qFuzzyCompare(fade_, target)) {
        setFade(target);
        return;
    }
    fadeAnim_->setStartValue(fade_);
    fadeAnim_->setEndValue(target);
    fadeAnim_->start();
}

void ToolDock::enterEvent(QEnterEvent* e)
{
    FloatingPanel::enterEvent(e);
    hover_ = true;
    fade(false);
}

void ToolDock::leaveEvent(QEvent* e)
{
    FloatingPanel::leaveEvent(e);
    hover_ = false;
    fade(false);
}

ToolDock::~ToolDock()
{
    // An open popover goes with the dock, without its closing handler: that handler tells the
    // editor the popover closed, and neither the dock nor the editor may be told anything while
    // they are taken apart.
    if (popover_) {
        disconnect(popover_, nullptr, this, nullptr);
        delete popover_;
    }
}

void ToolDock::refresh()
{
    const bool playing = ed_->show()->playing();
    if (playing != wasPlaying_) {
        wasPlaying_ = playing;
        fade(true);
    }
    // Repaint the tiles only when a state they show changed.
    const int key = int(ed_->selCam.has_value()) | int(ed_->palette) << 1;
    if (key != shownKey_) {
        shownKey_ = key;
        reframe_->update();
        search_->update();
    }

    // The automatic-switching popover, attached to its button; a click outside closes it and
    // says so to the editor.
    if (ed_->autoOpen && !popover_) {
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setObjectName(QStringLiteral("autoPopover"));
        popover_->setAttribute(Qt::WA_DeleteOnClose);
        popover_->setFixedWidth(330);
        // A popup is a window of its own: it takes the editor window's appearance and size of
        // type, which do not pass down to windows by themselves.
        popover_->setPalette(window()->palette());
        popover_->setFont(window()->font());
        popover_->setAutoFillBackground(true);
        auto* box = new QVBoxLayout(popover_);
        box->setContentsMargins(16, 16, 16, 16);
        box->setSpacing(12);
        auto* options = new AutoPanel(ed_, popover_);
        box->addWidget(options);
        options->setFocus();
        connect(popover_, &QObject::destroyed, this, [this] {
            popover_ = nullptr;
            if (ed_->autoOpen) {
                ed_->autoOpen = false;
                emit ed_->stateChanged();
            }
        });
        popover_->adjustSize();
        const QPoint under = auto_->mapToGlobal(QPoint(auto_->width() / 2, 0));
        popover_->move(under.x() - popover_->width() / 2, under.y() - popover_->height() - 8);
        popover_->show();
    } else if (!ed_->autoOpen && popover_) {
        popover_->close();
    }
}

} // namespace sk
