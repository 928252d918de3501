#pragma once
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

class QPainter;

namespace sk {

class TrackPlayer;

// Shows one player's current picture in a rectangle, filling it (cropped) or fitted inside it
// (letterboxed). The player can be swapped between updates; fill or fit is chosen once, when
// the view is made. The player belongs to the caller (for camera tiles, the show player).
class PlayerLayerView {
public:
    explicit PlayerLayerView(bool fill) : fill_(fill) {}

    void setPlayer(std::shared_ptr<TrackPlayer> player) { player_ = std::move(player); }
    const std::shared_ptr<TrackPlayer>& player() const { return player_; }
    bool fill() const { return fill_; }

    // Where a picture of `picture` pixels lands in `rect` under the view's gravity.
    QRectF placed(QSizeF picture, const QRectF& rect) const;
    // Paints `image` (the player's picture, or any stand-in) into `rect`, clipped to it.
    void paint(QPainter& painter, const QRectF& rect, const QImage& image) const;
    // Paints the player's current picture; nothing without a player or a picture yet.
    void paint(QPainter& painter, const QRectF& rect) const;

private:
    bool fill_;
    std::shared_ptr<TrackPlayer> player_;
};

// A widget around a PlayerLayerView for places that want a picture as a control of its own
// (the framing pad); repaints whenever the player shows a new picture.
class PlayerLayerWidget : public QWidget {
public:
    PlayerLayerWidget(bool fill, QWidget* parent = nullptr);
    void setPlayer(std::shared_ptr<TrackPlayer> player);
    const PlayerLayerView& view() const { return view_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PlayerLayerView view_;
    QMetaObject::Connection shown_;
};

} // namespace sk
