// The canvas of the editor: its inputs gathered from the window's state, the callbacks of
// its gestures, the caption line, the speed badge and the overlays laid over it.
#include "canvas/EditorCanvas.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "canvas/Preview.h"
#include "kit/Panels.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "render/Captions.h"
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QPointer>
#include <cmath>

namespace sk {

namespace {


QLabel* pill(QWidget* parent, const QString& name, const QString& style)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(style);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

CanvasHost::CanvasHost(Preview* preview, QWidget* parent) : QWidget(parent), preview_(preview)
{
    preview_->setParent(this);
    // The loading message: a busy bar over the player's status, centred on the canvas.
    loadingBox_ = new QWidget(this);
    loadingBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* loadingLayout = new QVBoxLayout(loadingBox_);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->setSpacing(10);
    // A bar without a range moves for as long as it shows (the style animates it): it shows
    // only while something is loading.
    busy_ = new QProgressBar(loadingBox_);
    busy_->setObjectName(QStringLiteral("canvasBusy"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(180, 6);
    loadingLayout->addWidget(busy_, 0, Qt::AlignHCenter);
    loading_ = new QLabel(loadingBox_);
    loading_->setObjectName(QStringLiteral("canvasLoading"));
    loading_->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.6); font-size: 17px;"));
    loading_->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loading_, 0, Qt::AlignHCenter);
    loadingBox_->hide();
    status_ = pill(this, QStringLiteral("canvasStatus"),
                   QStringLiteral("color: white; background: rgba(255,149,0,0.25); border-radius: 12px; padding: 6px;"));
    badge_ = pill(this, QStringLiteral("speedBadge"),
                  QStringLiteral("color: black; font-weight: bold; background: %1; border-radius: 12px; padding: 5px 10px;")
                      .arg(Theme::lime.name()));
}

void CanvasHost::setDock(QWidget* dock)
{
    dock_ = dock;
    if (dock_) dock_->setParent(this);
    // The stacking, bottom to top: the picture, the dock, the loading message, the status and
    // the badge. Set once here: raising a widget that is already on top still moves it past its
    // siblings and repaints it, which at every refresh would repaint the whole canvas.
    if (dock_) dock_->raise();
    loadingBox_->raise();
    status_->raise();
    badge_->raise();
    place();
}

void CanvasHost::show(PreviewInputs inputs, const QString& status, const QString& badge, bool busy)
{
    const bool loading = inputs.tracks.isEmpty();
    preview_->setInputs(std::move(inputs));
    loading_->setText(status);
    busy_->setVisible(busy);
    loadingBox_->setVisible(loading);
    status_->setText(status);
    status_->setVisible(!loading && !status.isEmpty());
    badge_->setText(badge);
    badge_->setVisible(!badge.isEmpty());
    place();
}

void CanvasHost::resizeEvent(QResizeEvent*)
{
    place();
}

void CanvasHost::place()
{
    // The picture fills the host; the tool dock floats over its bottom centre.
    const QRect area = rect();
    preview_->setGeometry(area);
    if (dock_) {
        const QSize dock = dock_->sizeHint();
        dock_->setGeometry(area.center().x() - dock.width() / 2, area.bottom() + 1 - 14 - dock.height(), dock.width(), dock.height());
    }

    loadingBox_->setGeometry(area);
    status_->adjustSize();
    status_->move(area.x() + (area.width() - status_->width()) / 2, area.y() + 8);
    badge_->adjustSize();
    badge_->move(area.right() - 16 - badge_->width(), area.y() + 16);
}

} // namespace sk
