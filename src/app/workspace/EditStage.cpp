#include "workspace/EditStage.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "workspace/ControlBar.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "inspectors/GraphicInspector.h"
#include "inspectors/ShotInspector.h"
#include "timeline/TimelineView.h"
#include "workspace/Rail.h"
#include "editor/StageModel.h"
#include "workspace/ToolDock.h"
#include "kit/ButtonStyle.h"
#include "kit/Panels.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "editor/LaneHeights.h"
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace sk {

QWidget* makeTimelineBand(Editor* ed, QWidget* parent)
{
    auto* w = new TimelineView(*ed, parent);
    w->setObjectName(QStringLiteral("timelineView"));
    return w;
}

// ---- The stage card ----

StageCard::StageCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stageCard"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void StageCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

void StageCard::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The canvas and the bar paint to their edges: the card cuts them at its rounded corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ---- The inspector column ----

InspectorColumn::InspectorColumn(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("inspectorColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addStretch(1);
    refresh();
}

void InspectorColumn::refresh()
{
    const InspectorChoice c = inspectorFor(ed_->edit(), ed_->selOv, ed_->show()->time());
    QString showing;
    if (c.kind == InspectorChoice::Kind::Graphic) showing = QStringLiteral("graphic:") + c.id;
    else if (c.kind == InspectorChoice::Kind::Shot) showing = QStringLiteral("shot:") + c.id;
    const bool sameLook = builtDark_ == Theme::isDark(this);
    if (showing == showing_ && (body_ || showing.isEmpty()) && sameLook) return;
    // The shot inspector follows the shot at the playhead by itself: it is kept from shot to shot.
    const bool keepShot = c.kind == InspectorChoice::Kind::Shot && body_ && showing_.startsWith(QStringLiteral("shot:")) && sameLook;
    builtDark_ = Theme::isDark(this);
    showing_ = showing;
    if (keepShot) {
        body_->setProperty("id", c.id);
        return;
    }
    // Hidden first: a text field of the old inspector closes its own typing as it goes.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = nullptr;
    if (showing.isEmpty()) return;
    QWidget* body = nullptr;
    if (c.kind == InspectorChoice::Kind::Shot) {
        auto* shot = new ShotInspector(ed_, this);
        QPointer<Editor> ed = ed_;
        shot->openEffects = [ed](const QString& pid) { if (ed) ed->openEffects(pid); };
        body = shot;
        body->setObjectName(QStringLiteral("shotInspector"));
    } else {
        body = new GraphicInspector(ed_, c.id, this);
        body->setObjectName(QStringLiteral("graphicInspector"));
    }
    body->setProperty("id", c.id);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, body);
    body_ = body;
}

void InspectorColumn::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && body_ && builtDark_ != Theme::isDark(this))
        QTimer::singleShot(0, this, &InspectorColumn::refresh);
}

// ---- Showing and hiding ----

int& Reveal::showMs() { static int ms = 320; return ms; }
int& Reveal::hideMs() { static int ms = 140; return ms; }

Reveal::Reveal(QWidget* target, Qt::Orientation along, int size)
    : QObject(target), target_(target), along_(along), size_(size), anim_(new QVariantAnimation(this))
{
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toInt()); });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        if (!shown_) target_->hide();
    });
    apply(size_);
}

void Reveal::apply(int v)
{
    if (along_ == Qt::Horizontal) target_->setFixedWidth(std::max(0, v));
    else target_->setFixedHeight(std::max(0, v));
}

void Reveal::setSize(int size)
{
    if (size == size_) return;
    size_ = size;
    if (shown_ && anim_->state() != QAbstractAnimation::Running) apply(size_);
}

void Reveal::set(bool shown)
{
    if (shown == shown_) return;
    shown_ = shown;
    anim_->stop();
    const int now = along_ == Qt::Horizontal ? target_->width() : target_->height();
    const int ms = shown ? showMs() : hideMs();
    if (shown) {
        if (target_->isHidden()) apply(0);
        target_->show();
    }
    if (ms <= 0 || !target_->isVisible()) {
        apply(shown ? size_ : 0);
        if (!shown) target_->hide();
        return;
    }
    anim_->setStartValue(shown && target_->isHidden() ? 0 : (shown ? std::min(now, size_) : now));
    anim_->setEndValue(shown ? size_ : 0);
    anim_->setDuration(ms);
    anim_->setEasingCurve(shown ? QEasingCurve::OutCubic : QEasingCurve::OutQuad);
    anim_->start();
}

// ---- The timeline band's surface ----

namespace {

// The classic band: the panel colour at 85 % with a faint hairline along its top edge.
class ClassicBand : public QWidget {
public:
    explicit ClassicBand(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor fill = Theme::panel().resolve(Theme::isDark(this));
        fill.setAlphaF(0.85f);
        p.fillRect(rect(), fill);
        p.fillRect(QRect(0, 0, width(), 1), primary(this, 0.08));
    }
};

// The width of the side panels' scroll bars, added to the panels' widths.
constexpr int kSideBar = 6;

// The left panel and the inspector column widen with the interface scale, as their content does.
int sideWidth(int points)
{
    return int(std::lround(points * lanes::effectiveScale(Settings::shared().uiScaleRaw()))) + kSideBar;
}

QScrollArea* scroller(QWidget* content, QWidget* parent)
{
    auto* s = new QScrollArea(parent);
    s->setFrameShape(QFrame::NoFrame);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin bar over a clear track, so the panel keeps the width its content is laid out for.
    s->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:%1px;background:transparent;margin:0}"
        "QScrollBar::handle:vertical{background:rgba(128,128,128,0.45);border-radius:%2px;min-height:24px}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent}")
        .arg(kSideBar).arg(kSideBar / 2));
    s->viewport()->setAutoFillBackground(false);
    s->setAutoFillBackground(false);
    s->setWidget(content);
    content->setAutoFillBackground(false);   // the scroll area turns it on; the panel shows through
    // The side panels stay in full colour rather than calm until hovered: Qt draws a widget with
    // a graphics effect from one picture of its children, and the effects inside (the buttons'
    // feel, a group's fade) then show stale, with headers drawn over the content below them.
    return s;
}

} // namespace

// ---- The stage ----

EditStage::EditStage(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("editStage"));
    const bool g = Theme::liquid();
    const int s = g ? 10 : 8;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(s, s, s, s);
    main->setSpacing(s);

    railPanel_ = new FloatingPanel(SheetKind::Rail, this);
    railPanel_->setObjectName(QStringLiteral("railPanel"));
    auto* railBox = new QVBoxLayout(railPanel_);
    railBox->setContentsMargins(0, 0, 0, 0);
    rail_ = new IconRail(ed_, railPanel_);
    railBox->addWidget(rail_);
    main->addWidget(railPanel_);

    left_ = new FloatingPanel(SheetKind::Floating, this);
    left_->setObjectName(QStringLiteral("leftPanel"));
    auto* leftBox = new QVBoxLayout(left_);
    leftBox->setContentsMargins(0, 0, 0, 0);
    panelHost_ = new PanelHost(ed_, nullptr);
    leftBox->addWidget(scroller(panelHost_, left_));
    main->addWidget(left_);

    card_ = new StageCard(this);
    auto* cardBox = new QVBoxLayout(card_);
    cardBox->setContentsMargins(0, 0, 0, 0);
    cardBox->setSpacing(0);
    canvas_ = new CanvasHost(new Preview(ed_->show()->mixer()), card_);
    canvas_->setObjectName(QStringLiteral("canvas"));
    canvas_->setMinimumSize(320, 120);
    dock_ = new ToolDock(ed_, canvas_);
    canvas_->setDock(dock_);
    cardBox->addWidget(canvas_, 1);
    bar_ = new ControlBar(ed_, card_);
    cardBox->addWidget(bar_);
    main->addWidget(card_, 1);

    inspector_ = new FloatingPanel(SheetKind::Floating, this);
    inspector_->setObjectName(QStringLiteral("inspector"));
    auto* inspectorBox = new QVBoxLayout(inspector_);
    inspectorBox->setContentsMargins(0, 0, 0, 0);
    inspectorColumn_ = new InspectorColumn(ed_, nullptr);
    inspectorBox->addWidget(scroller(inspectorColumn_, inspector_));
    main->addWidget(inspector_);
    column->addLayout(main, 1);

    // The timeline band: on a glass sheet padded 10 at the sides and below in the glass look;
    // on the panel colour edge to edge in the classic look.
    band_ = new QWidget(this);
    band_->setObjectName(QStringLiteral("timeline"));
    auto* bandBox = new QVBoxLayout(band_);
    QWidget* surface;
    if (g) {
        bandBox->setContentsMargins(10, 0, 10, 10);
        auto* sheet = new FloatingPanel(SheetKind::GlassSheet, band_);
        sheet->setGlassRadius(18);
        surface = sheet;
    } else {
        bandBox->setContentsMargins(0, 0, 0, 0);
        surface = new ClassicBand(band_);
    }
    bandBox->addWidget(surface);
    auto* surfaceBox = new QVBoxLayout(surface);
    surfaceBox->setContentsMargins(0, 0, 0, 0);
    timeline_ = makeTimelineBand(ed_, surface);
    surfaceBox->addWidget(timeline_);
    if (auto* tv = qobject_cast<TimelineView*>(timeline_))
        connect(tv, &TimelineView::heightChanged, this, [this] { refresh(); });
    column->addWidget(band_);

    leftReveal_ = new Reveal(left_, Qt::Horizontal, sideWidth(264));
    rightReveal_ = new Reveal(inspector_, Qt::Horizontal, sideWidth(280));
    bandReveal_ = new Reveal(band_, Qt::Vertical, bandHeight() + (g ? 10 : 0));
    // The first look: no animation.
    for (auto [reveal, on] : {std::pair{leftReveal_, ed_->ui.left}, std::pair{rightReveal_, ed_->ui.right},
                              std::pair{bandReveal_, ed_->ui.timeline}}) {
        const int keepShow = Reveal::showMs(), keepHide = Reveal::hideMs();
        Reveal::showMs() = Reveal::hideMs() = 0;
        reveal->set(on);
        Reveal::showMs() = keepShow;
        Reveal::hideMs() = keepHide;
    }
    refresh();
}

int EditStage::bandHeight() const
{
    const Settings& st = Settings::shared();
    const int people = ed_->document() ? int(ed_->document()->value().people().size()) : 0;
    return int(std::ceil(timelineBandHeight(st.uiScaleRaw(), st.tlGraphicsOpen(), lanes::graphicRowCount(ed_->edit()),
                                            st.tlVoicesOpen(), people)));
}

void EditStage::refresh()
{
    leftReveal_->setSize(sideWidth(264));
    leftReveal_->set(ed_->ui.left);
    rightReveal_->setSize(sideWidth(280));
    rightReveal_->set(ed_->ui.right);
    bandReveal_->setSize(bandHeight() + (Theme::liquid() ? 10 : 0));
    bandReveal_->set(ed_->ui.timeline);
    rail_->refresh();
    if (ed_->ui.left) panelHost_->refresh();
    if (ed_->ui.right) inspectorColumn_->refresh();
    bar_->refresh();
    dock_->refresh();
}

} // namespace sk
