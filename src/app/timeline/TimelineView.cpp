/*
 * Stacks the tool strip over a row holding the labels and the lanes, and keeps the view's height
 * in step with the lanes. The strip and labels get a reference to the lanes, so the lanes are
 * built first. Whenever the lanes scroll or the document changes, the wanted height is worked out
 * again and passed on if it differs.
 */
#include "timeline/TimelineView.h"

#include "editor/Editor.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace sk {

TimelineView::TimelineView(Editor& editor, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timelineView"));
    lanes_ = new TimelineLanes(editor, this);
    lanes_->setObjectName(QStringLiteral("timelineLanes"));
    strip_ = new TimelineToolStrip(editor, *lanes_, this);
    labels_ = new TimelineLabels(editor, *lanes_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(strip_);
    // The dividers are painted by this view over the children's edges, so they take no room.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(labels_, 0, Qt::AlignTop);
    row->addWidget(lanes_, 1);
    column->addLayout(row, 1);

    // The wanted height follows the lanes (folds, graphics rows, people, the interface scale).
    auto follow = [this] {
        const int h = preferredHeight();
        // Scrolling and edits arrive often, so an unchanged height stops here without a new layout
        // or signal.
        if (h == lastHeight_) return;
        lastHeight_ = h;
        labels_->setFixedHeight(h - 38);
        updateGeometry();
        emit heightChanged(h);
    };
    connect(lanes_, &TimelineLanes::scrolled, this, follow);
    connect(&editor, &Editor::docChanged, this, follow);
    // This first call sizes the labels, but no one can be connected to heightChanged yet, so the
    // owner has to read preferredHeight() itself.
    follow();
}

int TimelineView::preferredHeight() const { return 38 + lanes_->preferredHeight(); }

QSize TimelineView::sizeHint() const { return QSize(900, preferredHeight()); }

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor line = Theme::lineC().on(this);
    p.fillRect(QRectF(0, 38, width(), 1), line);
    p.fillRect(QRectF(TimelineLabels::kWidth, 38, 1, height() - 38), line);
}

} // namespace sk
