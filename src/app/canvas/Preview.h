#pragma once
#include "canvas/PictureCache.h"
#include "kit/PlayerLayerView.h"
#include "canvas/TileMotion.h"
#include "exporting/Programme.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "project/Layouts.h"
#include "project/Overlay.h"
#include "render/Captions.h"
#include "render/Layer.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QTimer;

namespace sk {

class AudioMixer;
class GraphicBoxes;
class OverlayView;
class ReframeBar;

// Everything the canvas shows at one moment; the editor builds a new value whenever any of
// it changes (every clock tick while playing). The canvas keeps no model of its own: every
// change the user makes on it goes back through the callbacks.
struct PreviewInputs {
    QList<ShowPlayer::Track> tracks;           // the loaded recordings
    std::optional<Shot> shot;                  // the shot at the current time
    QStringList people;                        // every person id, in project order
    QList<Overlay> overlays;                   // the graphics showing now
    std::optional<QString> folder;             // the session folder
    double now = 0;                            // show (source) time, seconds
    QJsonObject house;                         // house style of name titles and graphics
    std::function<Framing(const QString&)> framing;
    QHash<QString, QString> names;             // person id → display name
    std::optional<QString> layout;             // a layout kind previewed in place of the shot's
    std::optional<QString> selected;           // the camera being reframed
    std::function<void(const std::optional<QString>&)> onSelect;
    std::function<void(const QString&, const Framing&, bool final)> onFrame;
    std::function<void(const QString&, const QString&, bool fromHere)> onSwap;
    std::function<std::pair<QString, QStringList>(const QString&, const QStringList&)> grid;
    bool playing = false;
    // The caption line: a key that changes exactly when the drawn caption must, and its maker.
    std::optional<std::pair<QString, std::function<LayerPtr()>>> caption;
};

// The canvas: the cameras of the current shot in its layout, each cropped by its framing,
// over the shot's background, with the graphics showing now, the caption line and, while a
// camera is reframed, the reframe bar. Authored for a 1920 × 1080 frame, fitted 16:9 inside
// the widget with 8 points of padding.
//
// Each camera is a tile: a click selects it for reframing (or ends reframing); while selected,
// a drag pans the picture, a pinch or Ctrl + wheel zooms it (live framings, then one final one
// at the end of the gesture) and the reframe bar sits over it; a tile that is not selected can
// be dragged onto another to swap the two people's places, and its context menu offers
// reframing and place swaps.
class Preview : public QWidget {
    Q_OBJECT
public:
    // The values the canvas derives from its inputs on every update.
    struct Tile {
        QString id;   // person id, or "ov:" + graphic id
        QRectF rect;  // unit rectangle of the frame
    };
    struct Derived {
        QStringList cameraIds;       // slots (or people) that have a track
        QString layoutId;            // hover layout when allowed, else the shot's, else "auto"
        Shot shot;                   // the shot, or a stand-in over the cameras
        QString gridLay;             // the layout after graphics were folded into the grid
        QStringList gridIds;
        QList<Tile> cameraTiles;
        QList<Tile> graphicTiles;
        // Every tile in the layout's place order, the order they are drawn in: a later place lies
        // over an earlier one (a corner over the full frame), whether camera or graphic.
        QList<Tile> placed;
        QHash<QString, QRectF> tiles; // person id → unit rectangle of the camera tile
        Exporter::Transition transition;
        QString layoutKey;           // gridLay + "|" + gridIds joined by ","
        QList<Overlay> clipGraphics; // clips over the frame (not in the grid)
        QList<Overlay> layerGraphics; // everything the layer view draws
    };
    static Derived derive(const PreviewInputs& in);

    explicit Preview(std::shared_ptr<AudioMixer> mixer = nullptr, QWidget* parent = nullptr);
    ~Preview() override;

    void setInputs(PreviewInputs inputs);
    const PreviewInputs& inputs() const { return in_; }
    const Derived& derived() const { return d_; }

    // The 16:9 frame box inside the widget, in widget coordinates.
    QRectF frameBox() const;

    // Paints the whole canvas (without the widget's child controls) into `painter`, whose
    // device is the widget's size; used by paintEvent and the benchmark.
    void paintCanvas(QPainter& painter);

    // Seconds on a steady clock; the layout animations and the dip flash run on it. Tests set
    // their own clock (and call `tick` to let the canvas notice the time moved).
    void setClock(std::function<double()> clock);
    void tick();
    // The picture of a track now: none when it has no player ("Missing"), else the player's
    // current picture (null before the first one). Tests and the benchmark set their own.
    using PictureSource = std::function<std::optional<QImage>(const ShowPlayer::Track&)>;
    void setPictureSource(PictureSource source);
    // The size the canvas asks each shown camera's player to deliver its pictures at (device
    // pixels; empty for the natural size). Steps of the natural size, so that a resize or a zoom
    // does not make the players decode afresh at every new size.
    QHash<QString, QSize> pictureSizes() const;

    // View state.
    const std::optional<QString>& dropOn() const { return dropOn_; }
    const std::optional<Framing>& from() const { return from_; }
    double flash() const;
    // The tiles as drawn now (during a layout animation, where they are at this moment).
    QList<TileMotion::Shown> shownTiles() const;

    // The camera tile under a point (widget coordinates), and a camera tile's rectangle.
    std::optional<QString> tileAt(QPointF pos) const;
    std::optional<QRectF> tileRect(const QString& id) const;
    ReframeBar* reframeBar() const { return bar_; }

    // The tile's behaviour, as the mouse, gesture and drag events drive it.
    void tap(const QString& id);
    void panChanged(const QString& id, QPointF translation);
    void zoomChanged(const QString& id, double magnification);
    void gestureEnded(const QString& id);
    bool swappable(const QString& id) const;
    void dragEntered(const QString& id);
    void dragExited(const QString& id);
    // A drop of `text` on the tile `id`: refused (false) when empty or its own id.
    bool dropText(const QString& id, const QString& text);
    // The tile's context menu; false (and nothing added) when there is none.
    bool fillMenu(const QString& id, QMenu& menu) const;
    // Adds the shot menu below the tile's menu on a secondary click; unset: the tile's alone.
    std::function<void(QMenu&)> shotMenu;
    // Whether a new layout may take the shot's transition now (glide, dip); when it answers
    // false the tiles take their places at once. Unset: always.
    std::function<bool()> glides;
    QString toolTip(const QString& id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Press {
        std::optional<QString> tile; // camera tile under the press
        bool background = false;     // pressed on the frame outside every tile
        QPointF start;
        bool moved = false;          // went 2 points or more: a drag, not a click
    };
    struct Zoom {
        QString tile;
        double magnification = 1;
        bool started = false;        // changed by 0.01 or more
    };
    double now() const;
    Framing framingOf(const QString& id) const;
    const ShowPlayer::Track* track(const QString& id) const;
    std::optional<QImage> pictureOf(const ShowPlayer::Track& t) const;
    void placeBar();
    void syncPictureSizes();
    void watchPlayers();
    void keepTicking();
    void startSwapDrag(const QString& id);
    void zoomBy(QPointF pos, double factor);
    void zoomTo(double magnification);
    void zoomEnd();
    bool busy() const;

    void paintBackground(QPainter& p, double W, double H);
    void paintCameraTile(QPainter& p, const QString& id, const QRectF& tile, double radius);
    void paintGraphicBox(QPainter& p, const Overlay& o, const QRectF& box, double radius, double W);
    const QImage& backgroundImage(const QString& path, QSize size);
    void paintCaption(QPainter& p, double W, double H);
    void paintLayers(QPainter& p, double W, double H);

    // What the picture was last drawn from, to tell whether new inputs change it.
    struct Drawn {
        PreviewInputs in;
        QString layoutKey;
        QHash<QString, Framing> framings;   // of the cameras shown
        bool valid = false;
    };
    Drawn drawnFrom() const;
    static bool sameDrawing(const Drawn& a, const Drawn& b);

    PreviewInputs in_;
    Derived d_;
    Drawn drawn_;
    std::shared_ptr<AudioMixer> mixer_;
    std::unique_ptr<GraphicBoxes> boxes_;
    std::unique_ptr<OverlayView> layers_;
    CaptionHost caption_;
    TileMotion motion_;
    QHash<QString, Overlay> lastGraphic_; // by tile id, for graphic tiles that fade out
    std::function<double()> clock_;
    PictureSource pictures_;
    QTimer* ticker_ = nullptr;
    ReframeBar* bar_ = nullptr;

    std::optional<Framing> from_;
    std::optional<QString> dropOn_;
    std::optional<QString> dragOver_; // the tile a drag hovers over now
    std::optional<Press> press_;
    std::optional<Zoom> zoom_;
    QTimer* wheelEnd_ = nullptr;
    // Repaints when a shown camera delivers a new picture (a seek finishing while paused).
    QList<QPointer<TrackPlayer>> watched_;
    QList<QMetaObject::Connection> watches_;

    QString bgPath_;
    QSize bgSize_;
    QImage bgScaled_;
    // The caption line and the layer graphics, kept as pictures while they do not change.
    PictureCache captionPicture_;
    std::vector<PictureCache> layerPictures_; // one per layer graphic, in drawing order
};

} // namespace sk
