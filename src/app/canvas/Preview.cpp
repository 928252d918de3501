/*
 * Draws a 16:9 frame of camera tiles, clips, graphics and a caption, and turns mouse, wheel, pinch
 * and drag input into calls on callbacks it was given. setInputs stores a new set of inputs,
 * derives the tiles from it, starts the layout motion and decides whether to repaint; paintCanvas
 * draws from that derived state. Framing, selection and swaps are not kept here: they go out
 * through the callbacks and are read back from the inputs. A moved press, an open zoom or moving
 * tiles make the widget busy, and the decoding sizes of the cameras wait until it no longer is.
 */
#include "canvas/Preview.h"
#include "kit/Theme.h"
#include "kit/Icons.h"
#include "kit/MenuItem.h"
#include "kit/PersonDrag.h"
#include "kit/Metrics.h"
#include "canvas/Reframe.h"
#include "canvas/ReframeBar.h"
#include "playback/TrackPlayer.h"
#include "render/Books.h"
#include "render/Colors.h"
#include "playback/ClipBoxes.h"
#include "render/GraphicBox.h"
#include "render/OverlayView.h"
#include "render/Renderer.h"
#include "util/Paths.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QGestureEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

const QString kGraphicPrefix = QStringLiteral("ov:");

bool isGraphicTile(const QString& id) { return id.startsWith(kGraphicPrefix); }

QRectF scaled(const QRectF& unit, double W, double H)
{
    return {unit.x() * W, unit.y() * H, unit.width() * W, unit.height() * H};
}

// A finite radius of at least 0.
double usableRadius(double r) { return std::isfinite(r) && r > 0 ? r : 0; }

QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    if (radius > 0) path.addRoundedRect(r, radius, radius);
    else path.addRect(r);
    return path;
}

// A clip graphic's corner radius in units of 12 points at the 1920-wide frame: 1 when the row
// has none, 0 when it holds something that is not a number.
double graphicRadius(const Overlay& o)
{
    const QJsonValue v = o.j.value(QStringLiteral("radius"));
    if (v.isUndefined()) return 1;
    return v.isDouble() ? usableRadius(v.toDouble()) : 0;
}

// Draws `image` stretched over `placed`, inside the rounded rectangle `r`. Speed matters here
// (every camera, every tick): the straight middle is drawn as plain clipped pictures, and only
// the four small corner pieces are antialiased textured paths. The split lines lie on whole
// device pixels, so the antialiased corners meet the straight parts without a seam.
void drawRounded(QPainter& p, const QImage& image, const QRectF& placed, const QRectF& r, double radius)
{
    // At most half the shorter side, so that neighbouring arcs don't overlap: a 100 by 40 tile
    // asked for a radius of 30 gets 20.
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    const QTransform m = p.transform();
    const double sx = placed.width() / image.width(), sy = placed.height() / image.height();
    QBrush brush(image);
    // Maps the picture's pixels onto `placed`, the same stretch drawImage gives, so corners filled
    // with the brush continue the straight parts.
    brush.setTransform(QTransform(sx, 0, 0, sy, placed.x(), placed.y()));
    // Under rotation, shear, mirroring or a zero scale the split lines can't be laid on device
    // pixels, so the whole shape is filled as one path.
    if (m.type() > QTransform::TxScale || m.m11() <= 0 || m.m22() <= 0) {
        p.fillPath(rounded(r, radius), brush);
        return;
    }
    auto clipped = [&](const QRectF& part) {
        if (part.width() <= 0 || part.height() <= 0) return;
        p.save();
        p.setClipRect(part, Qt::IntersectClip);
        p.drawImage(placed, image);
        p.restore();
    };
    if (radius < 0.5) {
        clipped(r);
        return;
    }
    // Goes to device pixels, rounds there and comes back. At a scale of 2 without an offset, 10.3
    // becomes 20.6, rounds up to 21 and returns as 10.5.
    auto snapX = [&](double x, bool up) {
        const double d = x * m.m11() + m.dx();
        return ((up ? std::ceil(d) : std::floor(d)) - m.dx()) / m.m11();
    };
    auto snapY = [&](double y, bool up) {
        const double d = y * m.m22() + m.dy();
        return ((up ? std::ceil(d) : std::floor(d)) - m.dy()) / m.m22();
    };
    // Left and top lines round up, right and bottom lines round down, which moves them away from
    // the arcs and into the middle. The max stops the middle from getting a negative size when the
    // lines cross on a small tile.
    const double x1 = snapX(r.left() + radius, true), x2 = std::max(x1, snapX(r.right() - radius, false));
    const double y1 = snapY(r.top() + radius, true), y2 = std::max(y1, snapY(r.bottom() - radius, false));
    // Three straight parts: a band over the full width between the split lines, then the strips
    // above and below it between the corners.
    clipped(QRectF(QPointF(r.left(), y1), QPointF(r.right(), y2)));
    clipped(QRectF(QPointF(x1, r.top()), QPointF(x2, y1)));
    clipped(QRectF(QPointF(x1, y2), QPointF(x2, r.bottom())));
    // Each corner piece is its square less the wedge outside the arc (odd-even: the wedge lies
    // inside the square, so it is cut out).
    const double L = r.left(), T = r.top(), R = r.right(), B = r.bottom(), d = 2 * radius;
    QPainterPath corners;
    corners.setFillRule(Qt::OddEvenFill);
    // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 runs clockwise. The
    // top-left arc starts at 180 on the left edge and ends at 90 on the top edge; closing the path
    // leads back to the tip and completes the wedge.
    auto corner = [&](const QRectF& square, QPointF tip, QPointF arcStart, const QRectF& arc, double angle) {
        corners.addRect(square);
        corners.moveTo(tip);
        corners.lineTo(arcStart);
        corners.arcTo(arc, angle, -90);
        corners.closeSubpath();
    };
    corner(QRectF(QPointF(L, T), QPointF(x1, y1)), {L, T}, {L, T + radius}, QRectF(L, T, d, d), 180);
    corner(QRectF(QPointF(x2, T), QPointF(R, y1)), {R, T}, {R - radius, T}, QRectF(R - d, T, d, d), 90);
    corner(QRectF(QPointF(L, y2), QPointF(x1, B)), {L, B}, {L + radius, B}, QRectF(L, B - d, d, d), 270);
    corner(QRectF(QPointF(x2, y2), QPointF(R, B)), {R, B}, {R, B - radius}, QRectF(R - d, B - d, d, d), 0);
    p.fillPath(corners, brush);
}

// The device pixels a layer tree drawn at `scale` can touch, with a pixel to spare for
// antialiasing.
QRect touched(const Layer& tree, double scale)
{
    const QRectF r = renderedRect(tree, scale);
    // An empty or endless extent gives an empty area, for which PictureCache::build keeps an empty
    // picture that paints nothing.
    if (r.isEmpty() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return {};
    return r.adjusted(-2, -2, 2, 2).toAlignedRect();
}

// Menu texts are shown as they stand: a "&" in a name is not a shortcut marker.
QString menuText(QString s) { return s.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The picture size steps a camera is decoded at, as fractions of its natural size.
constexpr double kSizeSteps[] = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0};

} // namespace

// ---- Derived values ----

Preview::Derived Preview::derive(const PreviewInputs& in)
{
    // The steps build on each other: cameras that have a track, then the layout, the shot, the
    // grid, and last the rectangles.
    Derived d;
    // The shot decides who is listed and in which order; without a shot it is the people of the
    // inputs. Ids that have no track are dropped.
    const QStringList listed = in.shot ? in.shot->slotIds : in.people;
    for (const QString& id : listed) {
        const bool hasTrack = std::any_of(in.tracks.begin(), in.tracks.end(),
                                          [&id](const ShowPlayer::Track& t) { return t.id == id; });
        if (hasTrack) d.cameraIds.push_back(id);
    }

    d.layoutId = in.shot ? in.shot->lay : QStringLiteral("auto");
    if (in.layout) {
        // Only `min` is checked: a kind that holds fewer cameras than there are still shows.
        const auto kind = Layouts::kind(*in.layout);
        if (kind && kind->min <= d.cameraIds.size()) d.layoutId = *in.layout;
    }

    // Without a shot one is made up from the layout and the cameras, so that the look and the
    // corner radius can be read the same way in both cases.
    if (in.shot) {
        d.shot = *in.shot;
    } else {
        d.shot.lay = d.layoutId;
        d.shot.slotIds = d.cameraIds;
    }

    // The callback may change the layout and the list of ids, which is how graphic tiles, marked
    // by their "ov:" prefix, get in between the cameras.
    if (in.grid) {
        const auto g = in.grid(d.layoutId, d.cameraIds);
        d.gridLay = g.first;
        d.gridIds = g.second;
    } else {
        d.gridLay = d.layoutId;
        d.gridIds = d.cameraIds;
    }

    const QList<QRectF> rects = Layouts::rects(d.gridLay, int(d.gridIds.size()), d.shot.look);
    // There can be more ids than rectangles or the other way round; only pairs that have both are
    // placed.
    const qsizetype n = std::min(d.gridIds.size(), rects.size());
    QSet<QString> seen;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& id = d.gridIds[i];
        // A repeated id keeps its first tile only: tiles are known by their ids.
        if (seen.contains(id)) continue;
        seen.insert(id);
        d.placed.push_back({id, rects[i]});
        if (isGraphicTile(id)) {
            d.graphicTiles.push_back({id, rects[i]});
        } else {
            d.cameraTiles.push_back({id, rects[i]});
            d.tiles.insert(id, rects[i]);
        }
    }

    d.transition = Exporter::Transition::of(d.shot.look);
    // Stands for the arrangement in TileMotion and in sameDrawing: the layout and the ids in
    // order, such as "auto|a,b". Swapping two people therefore makes a new key.
    d.layoutKey = d.gridLay + QLatin1Char('|') + d.gridIds.join(QLatin1Char(','));

    for (const Overlay& o : in.overlays) {
        // Two separate tests, not an either-or: a clip outside the grid goes into both lists, a
        // quote inside the grid into neither.
        if (o.type() == QLatin1String("video") && !o.inGrid()) d.clipGraphics.push_back(o);
        if (!(o.inGrid() && o.kind() == QLatin1String("quote"))) d.layerGraphics.push_back(o);
    }
    return d;
}

// ---- The widget ----

Preview::Preview(std::shared_ptr<AudioMixer> mixer, QWidget* parent)
    : QWidget(parent), mixer_(std::move(mixer)), boxes_(std::make_unique<GraphicBoxes>(std::make_shared<ClipBoxes>(mixer_))),
      layers_(std::make_unique<OverlayView>())
{
    // Qt then doesn't clear the widget before a paint, so paintCanvas has to cover every pixel
    // itself, including the border around the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding); // takes all the room it is offered
    setAcceptDrops(true);
    setMouseTracking(false);
    grabGesture(Qt::PinchGesture);

    // The clock shares ownership of the timer, so the timer lives as long as the function that
    // reads it. It gives seconds since construction and isn't affected by changes of the system
    // time.
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    clock_ = [steady] { return double(steady->nsecsElapsed()) / 1e9; };

    ticker_ = new QTimer(this);
    // About 60 ticks a second, and only while tiles move: keepTicking starts the timer and tick
    // stops it.
    ticker_->setInterval(16);
    connect(ticker_, &QTimer::timeout, this, &Preview::tick);

    wheelEnd_ = new QTimer(this);
    // A wheel reports no end of a gesture. wheelEvent restarts this timer with each turn, so 300
    // ms of rest end the zoom.
    wheelEnd_->setSingleShot(true);
    wheelEnd_->setInterval(300);
    connect(wheelEnd_, &QTimer::timeout, this, &Preview::zoomEnd);

    bar_ = new ReframeBar(this);
    bar_->hide();
}

Preview::~Preview() = default;

double Preview::now() const { return clock_(); }

void Preview::setClock(std::function<double()> clock)
{
    // An empty function is ignored, because now() calls the clock without checking it.
    if (clock) clock_ = std::move(clock);
}

void Preview::setPictureSource(PictureSource source)
{
    // While a source is set, pictureOf asks it instead of the players, and syncPictureSizes leaves
    // the players alone.
    pictures_ = std::move(source);
    update();
}

void Preview::setInputs(PreviewInputs inputs)
{
    // The order counts: d_ is derived from in_, and motion_ has to learn the new tiles before the
    // lists of shown graphics, the ticker and the repaint test ask it.
    in_ = std::move(inputs);
    d_ = derive(in_);
    const double t = now();

    QList<TileMotion::Tile> tiles;
    for (const Tile& t : d_.placed) tiles.push_back({t.id, t.rect});
    for (const Tile& g : d_.graphicTiles) {
        for (const Overlay& o : in_.overlays)
            if (kGraphicPrefix + o.id() == g.id) {
                // Keeps the latest row of each graphic tile, so that paintCanvas can go on drawing
                // it while its tile fades out after the overlay has gone from the inputs.
                lastGraphic_.insert(g.id, o);
                break;
            }
    }
    // Without a `glides` callback layout changes take the shot's transition; when it answers no,
    // an empty transition kind is passed on instead.
    const bool glide = !glides || glides();
    motion_.update(d_.layoutKey, tiles, glide ? d_.transition.kind : QString(), d_.transition.dur, t);

    // Forget what no box shows any more (graphic tiles fading out still count).
    QSet<QString> shownGraphics;
    QSet<QString> boxIds;
    for (const TileMotion::Shown& s : motion_.at(t))
        if (isGraphicTile(s.id)) {
            shownGraphics.insert(s.id);
            // The boxes are known by the overlay's bare id, so the "ov:" prefix is cut off.
            boxIds.insert(s.id.mid(kGraphicPrefix.size()));
        }
    for (auto it = lastGraphic_.begin(); it != lastGraphic_.end();)
        it = shownGraphics.contains(it.key()) ? std::next(it) : lastGraphic_.erase(it);
    // Clips outside the grid have no tile in motion_, so they are added here; otherwise retain
    // would not be told that they are still in use.
    for (const Overlay& o : d_.clipGraphics) boxIds.insert(o.id());
    boxes_->retain(boxIds);

    placeBar();
    // During a drag, a zoom or a layout move this is put off; tick, mouseReleaseEvent and zoomEnd
    // make up for it when things come to rest.
    if (!busy()) syncPictureSizes();
    watchPlayers();
    keepTicking();
    // Inputs come with every change of the project and the view; the canvas repaints only when
    // what it draws from changed (an edit elsewhere in the show leaves the picture as it is).
    Drawn drawn = drawnFrom();
    if (!sameDrawing(drawn, drawn_) || motion_.moving(t)) update();
    drawn_ = std::move(drawn);
    // A clip's picture after a seek arrives a moment later; look again while paused.
    const bool clips = std::any_of(in_.overlays.begin(), in_.overlays.end(),
                                   [](const Overlay& o) { return o.type() == QLatin1String("video"); });
    if (clips && !in_.playing) {
        QPointer<Preview> self(this);
        for (int ms : {60, 200, 500})
            QTimer::singleShot(ms, this, [self] {
                if (self) self->update();
            });
    }
}

void Preview::watchPlayers()
{
    // Repaints the canvas whenever a player behind a camera tile shows a new picture. As setInputs
    // calls this each time, the connections are renewed only when the list of players or its order
    // has changed.
    QList<TrackPlayer*> players;
    for (const Tile& c : d_.cameraTiles)
        if (const ShowPlayer::Track* t = track(c.id); t && t->player) players.push_back(t->player.get());
    bool same = players.size() == watched_.size();
    for (qsizetype i = 0; same && i < players.size(); ++i) same = watched_[i].data() == players[i];
    if (same) return;
    // The old connections go first, or a player that stays on the canvas would end up connected
    // twice.
    for (const auto& c : watches_) disconnect(c);
    watches_.clear();
    watched_.clear();
    for (TrackPlayer* pl : players) watched_.push_back(pl);
    for (TrackPlayer* pl : players)
        watches_.push_back(connect(pl, &TrackPlayer::frameShown, this, [this] { update(); }));
}

QRectF Preview::frameBox() const
{
    // The largest 16:9 rectangle inside an 8-unit margin, centred. A 1016 by 416 widget leaves
    // 1000 by 400; a width of 1000 would need a height of 562.5, so the height decides and the
    // frame becomes about 711 by 400. A widget smaller than its margins gives a size of 0, which
    // paintCanvas tests for.
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    double w = std::max(area.width(), 0.0), h = w * 9 / 16;
    if (h > area.height()) {
        h = std::max(area.height(), 0.0);
        w = h * 16 / 9;
    }
    return {area.center().x() - w / 2, area.center().y() - h / 2, w, h};
}

double Preview::flash() const { return motion_.flash(now()); }

QList<TileMotion::Shown> Preview::shownTiles() const { return motion_.at(now()); }

void Preview::tick()
{
    // Asked for before the test below, so that the last tick still paints the tiles in their final
    // places.
    update();
    if (!motion_.moving(now())) {
        ticker_->stop();
        // The sizes for the new layout, which setInputs held back while the tiles were moving.
        if (!busy()) syncPictureSizes();
    }
}

void Preview::keepTicking()
{
    if (motion_.moving(now())) {
        if (!ticker_->isActive()) ticker_->start();
    } else {
        ticker_->stop();
    }
}

// A press counts only once it has moved, so a plain click doesn't hold up the decoding sizes. A
// zoom counts from the moment it has a tile, even before it changes anything.
bool Preview::busy() const { return (press_ && press_->moved) || zoom_ || motion_.moving(now()); }

Preview::Drawn Preview::drawnFrom() const
{
    Drawn d;
    d.in = in_;
    d.layoutKey = d_.layoutKey;
    // The framings are looked up and stored by value, because in_.framing is a callback whose
    // answer can change while the other inputs stay equal.
    for (const Tile& t : d_.cameraTiles) d.framings.insert(t.id, framingOf(t.id));
    d.valid = true;
    return d;
}

bool Preview::sameDrawing(const Drawn& x, const Drawn& y)
{
    // A side that isn't marked valid counts as different, which leads to a repaint.
    if (!x.valid || !y.valid) return false;
    // An input that begins to affect the picture has to be added to these comparisons, or changing
    // it alone won't cause a repaint. The callbacks are left out, since std::function can't be
    // compared; what framing and grid return is compared through framings and layoutKey.
    const PreviewInputs& a = x.in;
    const PreviewInputs& b = y.in;
    const auto sameTracks = [&] {
        if (a.tracks.size() != b.tracks.size()) return false;
        for (qsizetype i = 0; i < a.tracks.size(); ++i) {
            const ShowPlayer::Track& s = a.tracks[i];
            const ShowPlayer::Track& t = b.tracks[i];
            if (s.id != t.id || s.name != t.name || s.player != t.player || s.offset != t.offset ||
                s.duration != t.duration || s.missing != t.missing || s.natural != t.natural || s.unreadable != t.unreadable)
                return false;
        }
        return true;
    };
    const auto sameShot = [&] {
        if (a.shot.has_value() != b.shot.has_value()) return false;
        if (!a.shot) return true;
        return a.shot->id == b.shot->id && a.shot->s0 == b.shot->s0 && a.shot->s1 == b.shot->s1 &&
               a.shot->lay == b.shot->lay && a.shot->slotIds == b.shot->slotIds && a.shot->look == b.shot->look;
    };
    const auto sameOverlays = [&] {
        if (a.overlays.size() != b.overlays.size()) return false;
        for (qsizetype i = 0; i < a.overlays.size(); ++i)
            if (a.overlays[i].j != b.overlays[i].j) return false;
        return true;
    };
    const auto caption = [](const PreviewInputs& in) { return in.caption ? std::optional<QString>(in.caption->first) : std::nullopt; };
    // The plain fields come first and the walks over shot, tracks and overlays last, so a
    // difference in `now`, as during playback, ends the test at once.
    return a.now == b.now && a.playing == b.playing && a.people == b.people && a.folder == b.folder &&
           a.layout == b.layout && a.selected == b.selected && a.names == b.names && a.house == b.house &&
           caption(a) == caption(b) && x.layoutKey == y.layoutKey && x.framings == y.framings && sameShot() &&
           sameTracks() && sameOverlays();
}

Framing Preview::framingOf(const QString& id) const { return in_.framing ? in_.framing(id) : Framing{}; }

// Points into in_.tracks, so the result holds only until the next setInputs; null when the id has
// no track.
const ShowPlayer::Track* Preview::track(const QString& id) const
{
    for (const ShowPlayer::Track& t : in_.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// The two kinds of nothing differ: no value means there is no player to ask, and the tile says
// "Missing"; a null image means there is no picture at the moment, and the background shows
// through.
std::optional<QImage> Preview::pictureOf(const ShowPlayer::Track& t) const
{
    if (pictures_) return pictures_(t);
    if (!t.player) return std::nullopt;
    return t.player->frame();
}

// Finds the decoding size for each camera tile that has a track. An empty size in the result
// stands for the natural size.
QHash<QString, QSize> Preview::pictureSizes() const
{
    QHash<QString, QSize> out;
    const QRectF box = frameBox();
    const double dpr = devicePixelRatioF();
    for (const Tile& c : d_.cameraTiles) {
        const ShowPlayer::Track* t = track(c.id);
        if (!t) continue;
        const QSizeF natural = t->natural.isEmpty() ? QSizeF(1920, 1080) : QSizeF(t->natural);
        const QSizeF tile = scaled(c.rect, box.width(), box.height()).size();
        const QRectF crop = framingOf(c.id).crop(natural, tile);
        // The picture is shown at natural size × k; ask for the smallest step that is not below it.
        const double k = crop.width() > 0 ? tile.width() / crop.width() * dpr : 1;
        QSize size; // natural
        // When k is above the last step, 2/3, or isn't finite, no step matches and `size` stays
        // empty.
        for (double step : kSizeSteps)
            if (std::isfinite(k) && k <= step) {
                // Halving, rounding and doubling makes both sides even, and at least 2: 1366 ×
                // 0.25 is 341.5, half of that rounds to 171, and the width becomes 342.
                size = QSize(std::max(2, int(std::lround(natural.width() * step / 2)) * 2),
                             std::max(2, int(std::lround(natural.height() * step / 2)) * 2));
                break;
            }
        out.insert(c.id, size);
    }
    return out;
}

void Preview::syncPictureSizes()
{
    if (pictures_) return; // pictures come from elsewhere
    const auto sizes = pictureSizes();
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        if (const ShowPlayer::Track* t = track(it.key()); t && t->player) t->player->setViewSize(it.value());
}

void Preview::placeBar()
{
    const std::optional<QString>& sel = in_.selected;
    // d_.tiles holds cameras only, so the bar is hidden for a selected graphic as well as for a
    // person who has no tile in this layout.
    if (!sel || !d_.tiles.contains(*sel)) {
        bar_->hide();
        return;
    }
    bar_->set(*sel, framingOf(*sel), in_.onFrame, in_.onSelect);
    bar_->adjustSize();
    const QRectF box = frameBox();
    const QRectF r = d_.tiles.value(*sel);
    // Centred on the tile, 22 units below its top edge; the max keeps it at least 22 below the top
    // of the frame when a tile starts above it.
    const QPointF centre(box.x() + box.width() * r.center().x(), box.y() + std::max(box.height() * r.y() + 22, 22.0));
    const QSize size = bar_->sizeHint().expandedTo(bar_->size());
    bar_->move(QPoint(int(std::lround(centre.x() - size.width() / 2.0)), int(std::lround(centre.y() - size.height() / 2.0))));
    bar_->show();
    bar_->raise();
}

void Preview::resizeEvent(QResizeEvent*)
{
    // The bar's place and the decoding sizes both depend on frameBox, which changes with the
    // widget's size.
    placeBar();
    if (!busy()) syncPictureSizes();
}

// ---- Painting ----

void Preview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCanvas(p);
}

const QImage& Preview::backgroundImage(const QString& path, QSize size)
{
    // Keeps one picture, by path and size. A failed load is kept as a null image, so it isn't
    // tried again on each paint. The reference returned is to the member, which the next call with
    // another path or size overwrites.
    if (path == bgPath_ && size == bgSize_) return bgScaled_;
    bgPath_ = path;
    bgSize_ = size;
    bgScaled_ = QImage();
    const QImage picture = Titles::picture(path);
    if (picture.isNull() || size.isEmpty()) return bgScaled_;
    // Aspect fill: scaled to cover the frame, the middle kept.
    const QImage cover = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 4000 by 3000 picture for a 1600 by 900 frame is scaled to 1600 by 1200, and 150 rows are
    // cut off at the top and at the bottom.
    bgScaled_ = cover.copy((cover.width() - size.width()) / 2, (cover.height() - size.height()) / 2, size.width(),
                           size.height());
    return bgScaled_;
}

void Preview::paintBackground(QPainter& p, double W, double H)
{
    // The colour is laid down first, so the frame is covered even when there is no picture, it
    // can't be loaded or it has transparent parts.
    const QColor bg = Titles::color(d_.shot.look.value(QStringLiteral("bg")), QStringLiteral("#0b0b0d")).toQColor();
    p.fillRect(QRectF(0, 0, W, H), bg);
    const auto rel = d_.shot.bgImage();
    if (!rel || !in_.folder) return;
    const auto path = resolveInside(*in_.folder, *rel);
    if (!path) return;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Sized in device pixels, rounded up, so that the kept picture has enough detail on a screen
    // with a higher pixel ratio.
    const QSize px(int(std::ceil(W * dpr)), int(std::ceil(H * dpr)));
    const QImage& img = backgroundImage(*path, px);
    if (img.isNull()) return;
    p.drawImage(QRectF(0, 0, W, H), img);
}

void Preview::paintCameraTile(QPainter& p, const QString& id, const QRectF& tile, double radius)
{
    const QPainterPath path = rounded(tile, radius);
    const ShowPlayer::Track* t = track(id);
    const std::optional<QImage> picture = t ? pictureOf(*t) : std::nullopt;
    if (picture) {
        if (!picture->isNull()) {
            const QSizeF natural = t->natural.isEmpty() ? QSizeF(1920, 1080) : QSizeF(t->natural);
            const QRectF crop = framingOf(id).crop(natural, tile.size());
            const double k = crop.width() > 0 ? tile.width() / crop.width() : 0;
            if (k > 0 && std::isfinite(k)) {
                // The whole picture, scaled so that exactly the crop fills the tile.
                const QRectF layer(tile.x() - crop.x() * k, tile.y() - crop.y() * k, natural.width() * k,
                                   natural.height() * k);
                // The picture can be smaller than the natural size, because players are asked for
                // reduced sizes; it is therefore placed by the layer's rectangle and not by its
                // own pixels.
                const QRectF placed = PlayerLayerView(true).placed(picture->size(), layer);
                const QRectF target = placed.intersected(layer);
                const bool unscaled = std::abs(placed.width() - picture->width()) < 0.5 &&
                                      std::abs(placed.height() - picture->height()) < 0.5;
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform, !unscaled);
                if (target.contains(tile)) {
                    drawRounded(p, *picture, placed, tile, radius);
                } else {
                    // The crop reaches past the picture (a fitted camera): only the picture is drawn.
                    QPainterPath inside;
                    inside.addRect(target);
                    QBrush brush(*picture);
                    brush.setTransform(QTransform(placed.width() / picture->width(), 0, 0,
                                                  placed.height() / picture->height(), placed.x(), placed.y()));
                    // A textured brush repeats beyond its picture, so the path is cut to `target`;
                    // without that, the bare strips beside a fitted camera would be filled with
                    // copies.
                    p.fillPath(path.intersected(inside), brush);
                }
                p.restore();
            }
        }
    } else {
        p.fillPath(path, Titles::grey(0.12));
        p.save();
        p.setPen(QColor(255, 255, 255, 140));
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.drawText(tile, Qt::AlignCenter, QStringLiteral("Missing"));
        p.restore();
    }

    // Drawn after both branches, so a missing camera also shows its selection outline and its drop
    // highlight.
    if (in_.selected && *in_.selected == id) p.strokePath(path, QPen(Theme::lime, 2));
    if (dropOn_ && *dropOn_ == id) p.fillPath(path, Titles::withAlpha(Theme::lime, 0.25));
}

void Preview::paintGraphicBox(QPainter& p, const Overlay& o, const QRectF& box, double radius, double W)
{
    const GraphicBoxes::Context ctx{in_.folder, in_.now, in_.playing, in_.house};
    // Brings the box to the current size and time first; both ways of painting below use the same
    // context.
    boxes_->update(o, box.size(), W, ctx);
    const QTransform m = p.transform();
    const QRectF device = m.mapRect(box);
    const QSize px(int(std::ceil(device.width())), int(std::ceil(device.height())));
    // Rotated or sheared boxes are clipped and drawn straight, as are empty ones and those above
    // 8192 pixels a side. The limit bounds the intermediate picture: at 4 bytes a pixel, 8192 by
    // 8192 already takes 256 MiB.
    if (m.type() > QTransform::TxScale || px.isEmpty() || px.width() > 8192 || px.height() > 8192) {
        p.save();
        p.setClipPath(rounded(box, radius), Qt::IntersectClip);
        boxes_->paint(p, o, box, W, ctx);
        p.restore();
        return;
    }
    // Drawn apart first, so that the rounded corners can be antialiased (clipping is not).
    QImage content(px, QImage::Format_ARGB32_Premultiplied);
    content.fill(0);
    {
        QPainter cp(&content);
        // The pixel size was rounded up, so the scale is taken from it and not from the painter: a
        // box 100.5 wide gets 101 pixels and a scale of about 1.005, and its content reaches the
        // picture's edge.
        cp.scale(px.width() / box.width(), px.height() / box.height());
        boxes_->paint(cp, o, QRectF(QPointF(0, 0), box.size()), W, ctx);
    }
    drawRounded(p, content, box, box, radius);
}

void Preview::paintCaption(QPainter& p, double W, double H)
{
    // The caller has to make sure that in_.caption holds a value. Updating and laying out come
    // first, because the key and the layer tree used below are read from the result.
    caption_.update(in_.caption->first, 1920, in_.caption->second);
    caption_.frame().layout(QSizeF(W, H));
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    const QSize px(int(std::ceil(W * dpr)), int(std::ceil(H * dpr)));
    // The line is drawn once per content and size.
    const size_t signature = qHashMulti(0, caption_.key(), px.width(), px.height(), dpr);
    if (!captionPicture_.holds(signature))
        captionPicture_.build(signature, px, touched(*caption_.root(), dpr), dpr,
                              [this](QPainter& cp) { sk::render(*caption_.root(), cp, 1.0); });
    captionPicture_.paint(p);
}

void Preview::paintLayers(QPainter& p, double W, double H)
{
    layers_->update(OverlayView::Inputs{d_.layerGraphics, d_.tiles, in_.folder, in_.now, in_.house}, W);
    // Each graphic is drawn into a picture of its own and kept while it holds still, so one title
    // sliding in does not make the others draw again. Drawn through a picture every time (also
    // while it moves), a graphic looks the same moving and holding: text antialiased over a
    // transparent picture comes out a little different from text drawn straight on the cameras.
    const auto& graphics = layers_->root()->sublayers;
    // One cache for each place in the list. Shrinking the list drops the pictures at its end; the
    // others stay and are checked by their signatures.
    layerPictures_.resize(graphics.size());
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    const QSize px(int(std::ceil(W * dpr)), int(std::ceil(H * dpr)));
    // Layers are laid out for a frame 1920 wide, so a 960-wide frame draws them at 0.5.
    const double scale = W / 1920;
    const size_t frame = qHashMulti(0, layers_->key(), px.width(), px.height(), dpr);
    for (size_t i = 0; i < graphics.size(); ++i) {
        if (!graphics[i]) continue;
        const Layer& layer = *graphics[i];
        PictureCache& kept = layerPictures_[i];
        // The place in the list is part of the signature, and so is everything in `frame`: a new
        // frame size or device ratio makes each graphic draw again.
        const size_t signature = treeSignature(layer, qHashMulti(frame, i));
        // `touched` needs device pixels and so gets scale × dpr; render gets the scale alone,
        // because the painter from PictureCache::build already carries the device ratio.
        if (!kept.holds(signature))
            kept.build(signature, px, touched(layer, scale * dpr), dpr,
                       [&layer, scale](QPainter& lp) { sk::render(layer, lp, scale); });
        kept.paint(p);
    }
}

void Preview::paintCanvas(QPainter& p)
{
    // Read once, so that the tiles and the flash are drawn for the same moment.
    const double t = now();
    p.save();
    const QRectF box = frameBox();
    const double W = box.width(), H = box.height();
    if (W <= 0 || H <= 0) {
        p.fillRect(rect(), Qt::black);
        p.restore();
        return;
    }
    // Black around the frame; the frame itself is covered by its background.
    const QRectF all(rect());
    // Four strips: those above and below run the full width, those at the sides are only as high
    // as the frame. The widget is marked as painting opaquely, so nothing else fills this border.
    p.fillRect(QRectF(all.left(), all.top(), all.width(), box.top() - all.top()), Qt::black);
    p.fillRect(QRectF(all.left(), box.bottom(), all.width(), all.bottom() - box.bottom()), Qt::black);
    p.fillRect(QRectF(all.left(), box.top(), box.left() - all.left(), H), Qt::black);
    p.fillRect(QRectF(box.right(), box.top(), all.right() - box.right(), H), Qt::black);
    // From here on (0, 0) is the frame's top-left corner. The clip keeps tiles that slide past the
    // edge off the black border.
    p.translate(box.topLeft());
    p.setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);

    // 1. Background.
    paintBackground(p, W, H);

    // 2. Tiles, cameras and graphics that take a tile, in place order, as the layout animation
    //    has them now.
    const double radius = usableRadius(d_.shot.radius() / 100 * W);
    for (const TileMotion::Shown& s : motion_.at(t)) {
        if (s.opacity <= 0) continue;
        const QRectF r = scaled(s.rect, W, H);
        p.setOpacity(std::min(s.opacity, 1.0));
        if (isGraphicTile(s.id)) {
            const Overlay* o = nullptr;
            for (const Overlay& g : in_.overlays)
                if (kGraphicPrefix + g.id() == s.id) {
                    o = &g;
                    break;
                }
            // The current overlay is preferred; the remembered row serves only a tile on its way
            // out, for which setInputs kept it.
            if (!o && s.leaving && lastGraphic_.contains(s.id)) o = &*lastGraphic_.constFind(s.id);
            // A tile that stays is painted even without a track, and then reads "Missing".
            if (o) paintGraphicBox(p, *o, r, radius, W);
        } else if (!s.leaving || track(s.id)) {
            // A person who left the project altogether has nothing left to fade out.
            paintCameraTile(p, s.id, r, radius);
        }
    }
    // The loop leaves the opacity of its last tile on the painter, which would otherwise fade what
    // follows.
    p.setOpacity(1);

    // 3. The dip flash covers the tiles, not the graphics.
    if (const double f = motion_.flash(t); f > 0) {
        QColor bg = Titles::color(d_.shot.look.value(QStringLiteral("bg")), QStringLiteral("#0b0b0d")).toQColor();
        p.setOpacity(std::min(f, 1.0));
        p.fillRect(QRectF(0, 0, W, H), bg);
        p.setOpacity(1);
    }

    // 4. Clips over the frame.
    for (const Overlay& o : d_.clipGraphics) {
        // The frame is worked out in a unit square and then scaled, just as the tiles are.
        const QRectF unit = o.frame(o.boxSize(), QRectF(0, 0, 1, 1), 4);
        // A row without a radius counts as 1, which gives 12 in a 1920-wide frame and 10 in a
        // 1600-wide one.
        paintGraphicBox(p, o, scaled(unit, W, H), graphicRadius(o) * 12 * W / 1920, W);
    }

    // 5. Layer graphics.
    paintLayers(p, W, H);

    // 6. Caption.
    if (in_.caption) {
        paintCaption(p, W, H);
    }
    p.restore();
}

// ---- The tile's behaviour ----

std::optional<QString> Preview::tileAt(QPointF pos) const
{
    const QRectF box = frameBox();
    if (!box.contains(pos)) return std::nullopt;
    // The tiles are taken where the animation has them at this moment, so a click meets what is on
    // screen. Graphic, leaving and invisible tiles are passed over, and a camera beneath them can
    // still be hit.
    const QList<TileMotion::Shown> shown = motion_.at(now());
    // Later tiles lie on top.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (it->leaving || isGraphicTile(it->id) || it->opacity <= 0) continue;
        if (scaled(it->rect, box.width(), box.height()).translated(box.topLeft()).contains(pos)) return it->id;
    }
    return std::nullopt;
}

std::optional<QRectF> Preview::tileRect(const QString& id) const
{
    // In the widget's coordinates and following the animation. Unlike tileAt, this also finds
    // graphic tiles.
    const QRectF box = frameBox();
    for (const TileMotion::Shown& s : motion_.at(now()))
        if (s.id == id && !s.leaving) return scaled(s.rect, box.width(), box.height()).translated(box.topLeft());
    return std::nullopt;
}

void Preview::tap(const QString& id)
{
    if (!in_.onSelect) return;
    // Copied before the call, as in the other handlers: the callback may lead to setInputs, which
    // replaces in_ and would destroy the function while it runs.
    const auto onSelect = in_.onSelect;
    const bool selected = in_.selected && *in_.selected == id;
    // Tapping the selected tile again clears the selection.
    onSelect(selected ? std::nullopt : std::optional<QString>(id));
}

void Preview::panChanged(const QString& id, QPointF translation)
{
    if (!(in_.selected && *in_.selected == id)) return;
    const ShowPlayer::Track* t = track(id);
    if (!t) return;
    // The translation counts from the press, so it is applied to the framing the gesture began
    // with, kept in from_ until gestureEnded. Applied to the current framing, moves reported as 10
    // and then 15 would add up to 25 instead of 15.
    const Framing f0 = from_ ? *from_ : framingOf(id);
    from_ = f0;
    if (!in_.onFrame) return;
    const QRectF box = frameBox();
    const QSizeF tile = scaled(d_.tiles.value(id), box.width(), box.height()).size();
    const QSizeF natural = t->natural.isEmpty() ? QSizeF(1920, 1080) : QSizeF(t->natural);
    const auto onFrame = in_.onFrame;
    // The last argument is false while the gesture goes on; gestureEnded sends the final framing
    // with true.
    onFrame(id, Reframe::pan(f0, natural, tile, translation.x(), translation.y()), false);
}

void Preview::zoomChanged(const QString& id, double magnification)
{
    if (!(in_.selected && *in_.selected == id)) return;
    // The magnification also counts from the start of the gesture, so it needs the same fixed
    // starting framing as a pan.
    const Framing f0 = from_ ? *from_ : framingOf(id);
    from_ = f0;
    if (!in_.onFrame) return;
    const auto onFrame = in_.onFrame;
    onFrame(id, Reframe::pinch(f0, magnification), false);
}

void Preview::gestureEnded(const QString& id)
{
    // Cleared even if the tile is no longer selected, so that the next gesture doesn't begin from
    // an old framing.
    from_.reset();
    if (in_.selected && *in_.selected == id && in_.onFrame) {
        const auto onFrame = in_.onFrame;
        // Sends the framing as in_.framing reports it now, so the values sent during the gesture
        // must already be readable there.
        onFrame(id, framingOf(id), true);
    }
}

bool Preview::swappable(const QString& id) const
{
    // Dragging the selected tile moves its picture, so that tile neither starts a swap nor takes
    // one.
    return bool(in_.onSwap) && !(in_.selected && *in_.selected == id);
}

void Preview::dragEntered(const QString& id)
{
    dropOn_ = id;
    update();
}

void Preview::dragExited(const QString& id)
{
    // Another tile that already claimed the highlight keeps it.
    if (dropOn_ && *dropOn_ == id) dropOn_.reset();
    update();
}

bool Preview::dropText(const QString& id, const QString& text)
{
    // Refuses an empty id, which dropEvent passes for data that isn't a person of this project,
    // and a person dropped on their own tile.
    if (text.isEmpty() || text == id || !in_.onSwap) return false;
    const auto onSwap = in_.onSwap;
    // False swaps in this shot only, as the menu's "Swap places in this shot" does.
    onSwap(text, id, false);
    return true;
}

bool Preview::fillMenu(const QString& id, QMenu& menu) const
{
    if (!in_.onSwap) return false;
    // The menu entries keep copies of the callbacks and ids, so they still work if setInputs
    // replaces in_ while the menu is open.
    const auto onSelect = in_.onSelect;
    const auto onSwap = in_.onSwap;
    // The rows' symbols take the menu's own ink, so they read on the menu whatever the canvas
    // behind it looks like.
    MenuItem::add(&menu, QStringLiteral("Reframe"), QStringLiteral("crop"), [onSelect, id] {
        if (onSelect) onSelect(id);
    });

    QStringList others = in_.shot ? in_.shot->slotIds : in_.people;
    others.removeAll(id);
    auto nameOf = [this](const QString& pid) -> std::optional<QString> {
        const QString n = in_.names.value(pid);
        if (n.isEmpty()) return std::nullopt;
        return n;
    };
    if (!others.isEmpty()) {
        const QColor ink = kit::secondary(Theme::isDark(&menu));
        QMenu* here = menu.addMenu(MenuIcon::symbol(QStringLiteral("arrow.left.arrow.right"), ink),
                                   QStringLiteral("Swap places in this shot"));
        QMenu* on = menu.addMenu(MenuIcon::symbol(QStringLiteral("arrow.left.arrow.right.circle"), ink),
                                 QStringLiteral("Swap places from here"));
        for (const QString& other : others) {
            // A person without a name is listed by id.
            const QString title = menuText(nameOf(other).value_or(other));
            here->addAction(title, [onSwap, id, other] { onSwap(id, other, false); });
            on->addAction(title, [onSwap, id, other] { onSwap(id, other, true); });
        }
    }
    // The first slot is the big one, so the entry is left out for the person who already has it;
    // choosing it swaps the two from here on.
    if (in_.shot && !in_.shot->slotIds.isEmpty() && in_.shot->slotIds.first() != id) {
        const QString first = in_.shot->slotIds.first();
        const QString title = QStringLiteral("Make ") + nameOf(id).value_or(QStringLiteral("them")) +
                              QStringLiteral(" the big one from here");
        MenuItem::add(&menu, menuText(title), QStringLiteral("star"), [onSwap, id, first] { onSwap(id, first, true); });
    }
    return true;
}

QString Preview::toolTip(const QString& id) const
{
    if (in_.selected && *in_.selected == id) return QStringLiteral("Drag to move · pinch to zoom · Esc when done");
    return QStringLiteral("Click to reframe");
}

// ---- Events ----

void Preview::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // A press only records where it began; the release tells a click from a drag. The tile is
    // fixed here, so the gesture stays with it when the pointer moves off.
    Press press;
    press.start = e->position();
    press.tile = tileAt(press.start);
    // Only inside the frame: a click on the black border leaves the selection as it is.
    press.background = !press.tile && frameBox().contains(press.start);
    press_ = press;
    e->accept();
}

void Preview::mouseMoveEvent(QMouseEvent* e)
{
    if (!press_ || !(e->buttons() & Qt::LeftButton)) return;
    const QPointF d = e->position() - press_->start;
    // Once set, this stays set, so moving back to the start doesn't turn a drag into a click.
    if (!press_->moved && std::hypot(d.x(), d.y()) >= 2) press_->moved = true;
    if (!press_->moved || !press_->tile) return;
    const QString id = *press_->tile;
    if (in_.selected && *in_.selected == id) {
        panChanged(id, d);
    } else if (swappable(id) && d.manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first, because the drag runs its own event loop and takes the mouse release with
        // it; the press would otherwise remain and keep the widget busy.
        press_.reset();
        startSwapDrag(id);
    }
}

void Preview::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !press_) return;
    // Copied and cleared before anything is called, so that busy() below and the callbacks find
    // the press finished.
    const Press press = *press_;
    press_.reset();
    if (press.moved) {
        if (press.tile) gestureEnded(*press.tile);
        if (!busy()) syncPictureSizes();
    } else if (press.tile) {
        tap(*press.tile);
    } else if (press.background && in_.onSelect) {
        const auto onSelect = in_.onSelect;
        onSelect(std::nullopt);
    }
}

void Preview::zoomBy(QPointF pos, double factor)
{
    // The first step picks the tile under the pointer, and later steps stay with it wherever the
    // pointer goes. Without a camera there, no zoom begins.
    if (!zoom_) {
        const auto id = tileAt(pos);
        if (!id) return;
        zoom_ = Zoom{*id};
    }
    // The steps multiply: two of 1.2 make 1.44.
    zoomTo(zoom_->magnification * factor);
}

void Preview::zoomTo(double magnification)
{
    if (!zoom_ || !std::isfinite(magnification)) return;
    zoom_->magnification = magnification;
    // Changes under 1% are held back until the zoom has started. After that they pass, so pinching
    // back to exactly 1 still takes effect.
    if (!zoom_->started && std::abs(magnification - 1) < 0.01) return;
    zoom_->started = true;
    // A copy, because zoomChanged runs a callback that could end the zoom and destroy the id while
    // it is in use.
    const QString tile = zoom_->tile;
    zoomChanged(tile, magnification);
}

void Preview::zoomEnd()
{
    // May be called with no zoom open: the start of a gesture does so to close one the wheel has
    // left.
    wheelEnd_->stop();
    if (!zoom_) return;
    const Zoom z = *zoom_;
    zoom_.reset();
    // A zoom that never got past the threshold sent no framing, so there is nothing to finish.
    if (z.started) gestureEnded(z.tile);
    if (!busy()) syncPictureSizes();
}

void Preview::wheelEvent(QWheelEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier)) {
        e->ignore();
        return;
    }
    // Ctrl + wheel zooms like a pinch; the gesture ends when the wheel rests.
    const int dy = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
    // One notch is 120 and zooms by 1.2, half a notch by about 1.095, and a notch back by about
    // 0.833. The horizontal angle is used when the vertical one is 0.
    if (dy != 0) zoomBy(e->position(), std::pow(1.2, dy / 120.0));
    // Only when a zoom is open; a turn away from the cameras leaves nothing to end.
    if (zoom_) wheelEnd_->start();
    e->accept();
}

bool Preview::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            zoomEnd();
            break;
        case Qt::ZoomNativeGesture:
            // The platform reports the change since the last event, so 0.05 becomes a factor of
            // 1.05 on top of what has been reached.
            zoomBy(g->position(), 1 + g->value());
            break;
        case Qt::EndNativeGesture:
            zoomEnd();
            break;
        default:
            break;
        }
        return true;
    }
    case QEvent::Gesture: {
        auto* ge = static_cast<QGestureEvent*>(e);
        if (auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture))) {
            if (pinch->state() == Qt::GestureStarted) {
                zoomEnd();
                // Gesture points are in screen coordinates and have to be mapped to the widget.
                if (const auto id = tileAt(mapFromGlobal(pinch->hotSpot()))) zoom_ = Zoom{*id};
            }
            // This factor already counts from the start of the pinch, so it replaces the
            // magnification; zoomBy would multiply it in again.
            zoomTo(pinch->totalScaleFactor());
            if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) zoomEnd();
            ge->accept(pinch);
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        if (const auto id = tileAt(he->pos())) QToolTip::showText(he->globalPos(), toolTip(*id), this);
        else QToolTip::hideText();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void Preview::contextMenuEvent(QContextMenuEvent* e)
{
    const auto id = tileAt(e->pos());
    QMenu menu(this);
    if (id) fillMenu(*id, menu);
    if (shotMenu) {
        // The separator is added only when entries for a tile stand above it; shotMenu's entries
        // also appear away from the tiles.
        if (!menu.isEmpty()) menu.addSeparator();
        shotMenu(menu);
    }
    if (!menu.isEmpty()) menu.exec(e->globalPos());
}

void Preview::startSwapDrag(const QString& id)
{
    // Made on the heap, since Qt deletes the drag object itself once the drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(PersonDrag::make(PersonDrag::windowKey(this), id));
    const double dpr = devicePixelRatioF();
    const QPixmap symbol = icons::pixmap(QStringLiteral("arrow.left.arrow.right.circle.fill"), Theme::lime, 34, dpr);
    drag->setPixmap(symbol);
    // The middle of the 34-unit symbol, so it sits centred under the pointer.
    drag->setHotSpot(QPoint(17, 17));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void Preview::dragEnterEvent(QDragEnterEvent* e)
{
    // Only a person of this project, dragged in this window.
    if (!PersonDrag::person(e->mimeData(), PersonDrag::windowKey(this), in_.people)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    dragMoveEvent(e);
}

void Preview::dragMoveEvent(QDragMoveEvent* e)
{
    std::optional<QString> over = tileAt(e->position());
    if (over && !swappable(*over)) over.reset();
    if (over != dragOver_) {
        // The old tile gives up the highlight before the new one takes it. dragOver_ is the tile
        // the drag was last seen on, dropOn_ the one painted as highlighted.
        if (dragOver_) dragExited(*dragOver_);
        dragOver_ = over;
        if (over) dragEntered(*over);
    }
    if (over) e->acceptProposedAction();
    else e->ignore();
}

void Preview::dragLeaveEvent(QDragLeaveEvent*)
{
    if (dragOver_) dragExited(*dragOver_);
    dragOver_.reset();
}

void Preview::dropEvent(QDropEvent* e)
{
    // Looked up again at the place of the drop, because tiles may have moved since the last drag
    // event.
    std::optional<QString> over = tileAt(e->position());
    if (over && !swappable(*over)) over.reset();
    // Qt sends no leave event after a drop, so the highlight is cleared here, whether or not the
    // drop is taken.
    if (dragOver_) dragExited(*dragOver_);
    dragOver_.reset();
    const QString text = PersonDrag::person(e->mimeData(), PersonDrag::windowKey(this), in_.people).value_or(QString());
    if (over && dropText(*over, text)) e->acceptProposedAction();
    else e->ignore();
}

} // namespace sk
