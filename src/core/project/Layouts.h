#pragma once
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace sk {

// One person's picture framing: zoom, position of the visible window, fit or fill, and crops.
struct Framing {
    double z = 1;     // zoom; below 1 acts as 1
    double x = 0;     // -1 left edge … 0 centre … 1 right edge of the room the zoom leaves
    double y = 0;     // -1 top … 1 bottom
    bool fit = false; // true: the whole cropped picture fits the tile; false: it fills it
    double cl = 0, cr = 0, ct = 0, cb = 0; // fractions cut away at left, right, top, bottom

    // The rectangle of the picture (in picture units) that a tile of size `box` shows.
    QRectF crop(QSizeF picture, QSizeF box) const;

    bool operator==(const Framing&) const = default;
};

// The camera layout kinds and the tile geometry on the 160 × 90 grid.
namespace Layouts {

struct Kind {
    QString id;    // stored as a shot's "lay"
    QString label; // shown by the layout pickers
    int min = 1;   // fewest cameras the kind is offered for
    int max = 1;   // most cameras
};

// The ten kinds, in picker order.
const QList<Kind>& all();
// The kind with that id, or none.
std::optional<Kind> kind(const QString& id);

// Tile rectangles in unit coordinates (fractions of the frame's width and height), one per
// tile in tile order. `gap` and `pad` are percent of the frame width, each held within
// ±kMaxSpacing. Any kind id and count.
inline constexpr double kMaxSpacing = 100;
QList<QRectF> rects(const QString& kind, int count, double gap, double pad);
// The same with gap and pad read from a shot look ("gap" 1 when absent, "pad" 0).
QList<QRectF> rects(const QString& kind, int count, const QJsonObject& look);

// The layout-fit rule: the kind a shot keeps (or gets) for `n` people. One person gives
// "solo"; a known kind whose range holds n stays; anything else becomes "auto".
QString fit(const QString& kind, qsizetype n);

} // namespace Layouts

} // namespace sk
