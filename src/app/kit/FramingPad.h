#pragma once
#include "project/Layouts.h"
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <optional>

namespace sk {

class TrackPlayer;
class PlayerLayerView;

// The sides a framing crops, in handle order ("cl", "cr", "ct", "cb").
enum class PadEdge { Left, Right, Top, Bottom };

// Where things sit on a framing pad W × H that shows a camera's whole picture.
struct PadGeometry {
    double k = 0;  // pad points per source pixel
    QRectF box;    // what the camera's tile shows, in pad coordinates
    QRectF kept;   // the picture left after the side crops
};
PadGeometry padGeometry(QSizeF natural, QSizeF tile, const Framing& framing, QSizeF pad);

// The pad's height for a width: the picture's proportions (natural width ÷ max(height, 1)).
double padHeightFor(QSizeF natural, double width);

// Moving the crop box by a translation in pad points from the framing at the gesture's start:
// the crop follows the pointer one-to-one in picture space and stops at the kept region's
// edge (x and y stay in −1…1); an axis with at most half a source pixel of room keeps its
// position. Only x and y change.
Framing movedFraming(const Framing& start, QSizeF natural, QSizeF tile, double k, QPointF translation);

// Dragging an edge handle with the pointer at `pointer` (pad coordinates): that side's crop
// becomes the pointer's fraction of the pad from its own edge, within 0…0.45. Only that side
// changes.
Framing croppedFraming(const Framing& start, PadEdge edge, QPointF pointer, QSizeF pad);

// A handle's centre on the kept region, its pointer area (16 × 40 for the vertical handles at
// the left and right, 40 × 16 for the top and bottom), its look (a 5 × 26 or 26 × 5 capsule),
// and the cursor it shows.
QPointF handleCentre(PadEdge edge, const QRectF& kept);
QRectF handleArea(PadEdge edge, const QRectF& kept);
QSizeF handleCapsule(PadEdge edge);
Qt::CursorShape handleCursor(PadEdge edge);

// Edits one camera's framing on its whole picture: the picture, darker outside the part the
// tile shows (the crop box, with a rule-of-thirds grid) and darker still in the side-cropped
// bands. Dragging the box moves the framing; dragging the white handles on the four edges
// crops that side. The pad changes nothing itself: `set` carries each framing of a gesture
// (computed from the framing at its start), `done` comes once when it ends.
class FramingPad : public QWidget {
    Q_OBJECT
public:
    explicit FramingPad(QWidget* parent = nullptr);
    ~FramingPad() override;

    // The camera's player; none shows a grey placeholder.
    void setPlayer(std::shared_ptr<TrackPlayer> player);
    // A still picture in place of a player (tests, a paused frame).
    void setPicture(const QImage& picture);
    void setNatural(QSizeF natural);
    void setTile(QSizeF tile);
    void setFraming(const Framing& framing);

    Framing framing() const { return framing_; }
    QSizeF natural() const { return natural_; }
    QSizeF tile() const { return tile_; }
    PadGeometry geometryNow() const;
    bool boxHovered() const { return hover_; }
    bool gestureOpen() const { return start_.has_value(); }
    QWidget* box() const { return box_; }
    QWidget* handle(PadEdge edge) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

signals:
    void set(const Framing& framing);
    void done();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class PadBox;
    friend class PadHandle;
    void place();
    void begin();
    void end();

    std::unique_ptr<PlayerLayerView> view_;
    QImage picture_;
    QMetaObject::Connection shown_;
    QSizeF natural_{1920, 1080};
    QSizeF tile_{16, 9};
    Framing framing_;
    std::optional<Framing> start_;
    bool hover_ = false;
    QWidget* box_ = nullptr;
    QWidget* handles_[4] = {};
};

} // namespace sk
