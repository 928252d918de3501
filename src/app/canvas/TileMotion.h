#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace sk {

// How the canvas's tiles move when the layout changes. Each tile is known by its id (a person id
// or "ov:" + a graphic id), so a tile that stays keeps its identity. A change of the layout key
// with the transition "smooth" moves and resizes the tiles that stay, fades in the ones that
// come and fades out the ones that go, in one animation of the transition's length along the
// curve (0.45, 0) (0.55, 1); "dip" swaps the tiles at once and raises a flash of the background
// that falls from 1 to 0 with an ease-out over the length; any other kind swaps at once. The
// first layout never animates or flashes. Times are seconds on any steady clock.
class TileMotion {
public:
    struct Tile {
        QString id;
        QRectF rect; // unit rectangle of the frame
    };
    struct Shown {
        QString id;
        QRectF rect;
        double opacity = 1;
        bool leaving = false; // no longer in the layout, fading out
    };

    // Takes the layout at time `now`: its key, its tiles in drawing order and its transition.
    // A new layout with an empty kind puts every tile in its place at once and ends a running
    // move and flash (the picture jumped to another moment rather than played on into a new shot).
    void update(const QString& key, const QList<Tile>& tiles, const QString& kind, double dur, double now);

    // The tiles as drawn at `now`: the leaving ones first (under), then the current ones in order.
    QList<Shown> at(double now) const;
    // Opacity of the dip flash at `now`.
    double flash(double now) const;
    // Whether anything still moves at `now` (the canvas keeps repainting until it settles).
    bool moving(double now) const;

    static double curve(double progress);     // the smooth transition's timing
    static double easeOut(double progress);   // the flash's timing

private:
    struct Item {
        QString id;
        QRectF from, to;
        double fromOpacity = 1, toOpacity = 1;
        bool leaving = false;
    };
    Shown shown(const Item& it, double now) const;
    double progress(double now) const;

    std::optional<QString> key_;
    QList<Item> items_;        // current tiles in order
    QList<Item> leaving_;      // tiles fading out
    double start_ = 0, dur_ = 0; // the running move; dur 0: settled
    std::optional<double> flashStart_;
    double flashDur_ = 0;
};

} // namespace sk
