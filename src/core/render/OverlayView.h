#pragma once
#include "project/Overlay.h"
#include "render/Layer.h"
#include "render/NameTitles.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace sk {

// Hosts the layer graphics of the canvas (name titles, big titles, quotes, callouts, pictures
// over the frame). The layers are built for a 1920 × 1080 frame and scaled to the displayed
// width; they are rebuilt only when the content key changes (any graphic, the tile layout, the
// width or the house style), and the animated ones are posed for `now` on every update.
class OverlayView {
public:
    struct Inputs {
        QList<Overlay> overlays;             // the graphics showing now, in edit order
        QHash<QString, QRectF> tiles;        // person id → unit rectangle of that camera's tile
        std::optional<QString> folder;       // session folder, for pictures
        double now = 0;                      // show time, seconds
        QJsonObject house;                   // house style of name titles and graphics
    };

    OverlayView();

    // Rebuilds when the key changed, then poses the animated graphics at `in.now`. `width` is
    // the displayed width of the whole frame. Returns whether the layers were rebuilt.
    bool update(const Inputs& in, double width);
    // Paints the posed layers; the painter's origin is the frame's top-left corner.
    void paint(QPainter& painter) const;

    const QString& key() const { return key_; }
    // The host layer: its sublayers are the graphics' layers in the order of `overlays`.
    const LayerPtr& root() const { return root_; }
    // How many graphics are posed on every update.
    int animatedCount() const { return int(animated_.size()); }

private:
    struct Animated { Overlay o; LTTitle title; };
    QString key_;
    LayerPtr root_;
    std::vector<Animated> animated_;
    double scale_ = 1;
};

} // namespace sk
