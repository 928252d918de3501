/*
 * Scales a player's picture into a rectangle and paints the part that falls inside, with a widget
 * that repaints at the player's frame signal.
 */
#include "kit/PlayerLayerView.h"
#include "playback/TrackPlayer.h"

#include <QPainter>
#include <algorithm>

namespace sk {

QRectF PlayerLayerView::placed(QSizeF picture, const QRectF& rect) const
{
    if (picture.isEmpty() || rect.isEmpty()) return rect;
    const double kw = rect.width() / picture.width(), kh = rect.height() / picture.height();
    // The larger ratio covers the rectangle and the smaller fits inside it. A 200 × 100 picture in
    // a 100 × 100 space has ratios 0.5 and 1: filling gives 200 × 100 from x = -50, fitting gives
    // 100 × 50.
    const double k = fill_ ? std::max(kw, kh) : std::min(kw, kh);
    const QSizeF size = picture * k;
    return {rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height()};
}

void PlayerLayerView::paint(QPainter& p, const QRectF& rect, const QImage& image) const
{
    if (image.isNull() || rect.isEmpty()) return;
    const QRectF target = placed(image.size(), rect);
    // Only the part of the picture that lands inside the rectangle is drawn.
    const QRectF shown = target.intersected(rect);
    if (shown.isEmpty()) return;
    const double k = target.width() / image.width();
    // Maps the visible part back to picture pixels; in the filling example it starts at 50 and is
    // 100 wide.
    const QRectF source((shown.x() - target.x()) / k, (shown.y() - target.y()) / k, shown.width() / k, shown.height() / k);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(k - 1) > 0.01);
    p.drawImage(shown, image, source);
    p.restore();
}

void PlayerLayerView::paint(QPainter& p, const QRectF& rect) const
{
    if (player_) paint(p, rect, player_->frame());
}

PlayerLayerWidget::PlayerLayerWidget(bool fill, QWidget* parent) : QWidget(parent), view_(fill) {}

void PlayerLayerWidget::setPlayer(std::shared_ptr<TrackPlayer> player)
{
    if (player == view_.player()) return;
    // Dropped before the swap, so the old player no longer causes repaints. With a null player no
    // new connection is made.
    disconnect(shown_);
    view_.setPlayer(player);
    if (player) shown_ = connect(player.get(), &TrackPlayer::frameShown, this, [this] { update(); });
    update();
}

void PlayerLayerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    view_.paint(p, QRectF(rect()));
}

} // namespace sk
