#include "timeline/TimelineLanes.h"

#include "editor/Editor.h"
#include "kit/Backdrop.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "project/ShotPlaces.h"
#include "timeline/TimelineInk.h"
#include "document/Document.h"
#include "util/Clock.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sk {

using namespace timeline;

namespace {

using kit::primary;
using kit::withAlpha;

// The width of a shot block's colour bar.
constexpr double kShotBar = 3;

// Bars and ticks as whole-point rectangles, which the painter fills without its rasteriser.
void fillRects(QPainter& p, const std::vector<QRectF>& rects, const QColor& c)
{
    if (rects.empty()) return;
    thread_local std::vector<QRect> whole;
    whole.clear();
    whole.reserve(rects.size());
    for (const QRectF& r : rects) {
        const int x0 = int(std::lround(r.left())), y0 = int(std::lround(r.top()));
        whole.emplace_back(x0, y0, std::max(1, int(std::lround(r.right())) - x0), std::max(1, int(std::lround(r.bottom())) - y0));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRects(whole.data(), int(whole.size()));
}

// A clear layer of level bars over a rectangle of the lane stack: bars are blended into it
// pixel by pixel (over, or added for the folded lane's summed voices).
struct BarLayer {
    QImage& image;
    QPointF origin;
    qreal dpr = 1;

    // `store` is kept by the caller from paint to paint, so its memory is reused.
    BarLayer(QImage& store, const QRectF& area, qreal ratio) : image(store), origin(area.topLeft()), dpr(ratio)
    {
        const QSize size(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr))));
        if (image.size() != size || image.format() != QImage::Format_ARGB32_Premultiplied)
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
        image.setDevicePixelRatio(dpr);
    }

    void add(const std::vector<QRectF>& rects, const QColor& c, bool plus)
    {
        const double a = c.alphaF();
        const uint sa = uint(std::lround(a * 255)), sr = uint(std::lround(c.redF() * a * 255)),
                   sg = uint(std::lround(c.greenF() * a * 255)), sb = uint(std::lround(c.blueF() * a * 255));
        const uint inv = 255 - sa;
        const QRgb source = qRgba(int(sr), int(sg), int(sb), int(sa));
        const int w = image.width(), h = image.height();
        uchar* bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (const QRectF& r : rects) {
            const int px0 = std::max(0, int(std::lround((r.left() - origin.x()) * dpr)));
            const int px1 = std::min(w, std::max(px0 + 1, int(std::lround((r.right() - origin.x()) * dpr))));
            const int py0 = std::max(0, int(std::lround((r.top() - origin.y()) * dpr)));
            const int py1 = std::min(h, std::max(py0 + 1, int(std::lround((r.bottom() - origin.y()) * dpr))));
            for (int y = py0; y < py1; ++y) {
                auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                for (int x = px0; x < px1; ++x) {
                    const QRgb d = line[x];
                    // Most of the layer is still clear where a bar lands: the bar's colour as is.
                    if (d == 0) {
                        line[x] = source;
                        continue;
                    }
                    if (plus)
                        line[x] = qRgba(int(std::min(255u, qRed(d) + sr)), int(std::min(255u, qGreen(d) + sg)),
                                        int(std::min(255u, qBlue(d) + sb)), int(std::min(255u, qAlpha(d) + sa)));
                    else
                        line[x] = qRgba(int(sr + (qRed(d) * inv + 127) / 255), int(sg + (qGreen(d) * inv + 127) / 255),
                                        int(sb + (qBlue(d) * inv + 127) / 255), int(sa + (qAlpha(d) * inv + 127) / 255));
                }
            }
        }
    }
};

// A block of a lane: a rounded rectangle (radius 6, or as much as its width and height allow)
// with an optional glow, a coloured bar of `barW` on its leading edge clipped to the rounded
// rectangle, and an optional outline. The bar's shape depends only on the block's height, and
// on its width where the block is narrow enough for its far corners to reach the bar, so it is
// made once per height (and narrow width).
void paintBlock(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glow, const QColor& bar, double barW,
                const QPen& outline)
{
    constexpr double radius = 6;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (glow.isValid()) {
        p.setBrush(glow);
        p.drawRoundedRect(r, radius, radius);
    }
    thread_local QHash<quint64, QPainterPath> shapes;
    // Up to this width the bar meets the far corners' rounding; from it on only its own.
    const double own = 2 * radius + barW;
    const double w = std::min(r.width(), own);
    const quint64 key = (quint64(std::lround(r.height() * 16)) << 40) | (quint64(std::lround(w * 16)) << 20) |
                        quint64(std::lround(barW * 16));
    auto it = shapes.find(key);
    if (it == shapes.end()) {
        if (shapes.size() > 4096) shapes.clear();
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, w, r.height()), radius, radius);
        QPainterPath strip;
        strip.addRect(QRectF(0, 0, std::min(barW, w), r.height()));
        it = shapes.insert(key, w <= barW ? rounded : rounded.intersected(strip));
    }
    p.translate(r.topLeft());
    p.fillPath(*it, bar);
    p.translate(-r.topLeft());
    if (outline.style() != Qt::NoPen) {
        p.setPen(outline);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

// Narrow blocks, hundreds of them with the whole show in view, are drawn from kept pictures: a
// block's look at its place within a pixel (in eighths) is painted once and then copied, which
// lands the same pixels as painting it there. A look is kept from its second use on, so a
// pinch, which shows each look once, paints as before.
class BlockPictures {
public:
    bool draw(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glow, const QColor& bar, double barW,
              const QPen& outline)
    {
        constexpr double kWidest = 64;
        if (r.width() > kWidest || r.height() > kWidest || !p.device()) return false;
        const QTransform& t = p.worldTransform();
        if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
            return false;
        const qreal dpr = p.device()->devicePixelRatioF();
        const double dx = (r.left() + t.dx()) * dpr, dy = (r.top() + t.dy()) * dpr;
        const double ix = std::floor(dx), iy = std::floor(dy);
        Key k;
        k.v = {quint32(std::lround((dx - ix) * 8)), quint32(std::lround((dy - iy) * 8)), quint32(std::lround(r.width() * 8)),
               quint32(std::lround(r.height() * 8)), fill.rgba(), glow.isValid() ? glow.rgba() : 0u, quint32(glow.isValid()),
               bar.rgba(), quint32(std::lround(barW * 8)),
               outline.style() == Qt::NoPen ? 0u : outline.color().rgba(),
               outline.style() == Qt::NoPen ? 0u : quint32(std::lround(outline.widthF() * 8) + 1),
               quint32(std::lround(dpr * 8))};
        if (kept_.size() > 4096) kept_.clear();
        Kept& kept = kept_[k];
        if (kept.picture.isNull()) {
            if (++kept.uses < 2) return false;
            const double ox = k.v[0] / 8.0, oy = k.v[1] / 8.0;
            kept.picture = QImage(int(std::ceil(ox + r.width() * dpr)) + 1, int(std::ceil(oy + r.height() * dpr)) + 1,
                                  QImage::Format_ARGB32_Premultiplied);
            kept.picture.fill(Qt::transparent);
            kept.picture.setDevicePixelRatio(dpr);
            QPainter q(&kept.picture);
            q.setRenderHint(QPainter::Antialiasing, true);
            paintBlock(q, QRectF(ox / dpr, oy / dpr, r.width(), r.height()), fill, glow, bar, barW, outline);
        }
        p.drawImage(QPointF(ix / dpr - t.dx(), iy / dpr - t.dy()), kept.picture);
        return true;
    }

private:
    struct Key {
        std::array<quint32, 12> v{};
        bool operator==(const Key& o) const { return v == o.v; }
    };
    friend size_t qHash(const Key& k, size_t seed = 0) { return qHashBits(k.v.data(), sizeof(k.v), seed); }
    struct Kept {
        QImage picture;
        int uses = 0;
    };
    QHash<Key, Kept> kept_;
};

// Shot blocks narrower than their colour bar, thousands of them with a long show in view, are
// laid over one another pixel by pixel in a clear layer, as painting them one by one leaves
// them: each block's frame (at least 2 points wide, its ends rounded as far as its width
// allows) is filled, then its bar, which covers all of so narrow a frame, each over every
// device pixel by the share of it the frame covers. How a frame covers the pixels is taken
// from the painter itself, once for each width and place within a pixel (in 32nds). The rows
// between the rounded ends are alike, so one value stands for all of them in each column.
class NarrowBlocks {
public:
    // Starts a layer over the lane stack's columns x0 … x1 for blocks from `top`, `height` high,
    // painted through `p`. False when the painter cannot take a layer (turned or scaled, faded,
    // another way of blending): the blocks are then painted one by one.
    bool begin(QPainter& p, double x0, double x1, double top, double height)
    {
        const QTransform& t = p.worldTransform();
        if (!p.device() || t.type() > QTransform::TxTranslate || p.opacity() != 1 ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        dpr_ = p.device()->devicePixelRatioF();
        tx_ = t.dx();
        const double y0 = (top + t.dy()) * dpr_, y1 = (top + height + t.dy()) * dpr_;
        const double ry = std::min(kRadius, height / 2) * dpr_;
        row0_ = int(std::floor(y0));
        rows_ = int(std::ceil(y1)) - row0_;
        if (rows_ <= 0) return false;
        // Each row is of the straight part, or of an end: the rounding, or the frame's top or
        // bottom edge inside the row.
        const std::array<double, 3> shape{dpr_, y0, y1};
        if (shape != shape_) {
            shape_ = shape;
            stamps_.clear();
            rowKind_.assign(size_t(rows_), 0);
            ends_ = 0;
            straight_ = -1;
            // A frame that sits alike in its first and last row is alike at both ends: a row of
            // the lower end is the upper end's row as far from the edge.
            const bool mirrored = std::abs((y0 - row0_) - (row0_ + rows_ - y1)) < 1e-9;
            for (int i = 0; i < rows_; ++i) {
                const double a = row0_ + i, b = a + 1;
                if (a >= y0 + ry && b <= y1 - ry) {
                    if (straight_ < 0) straight_ = i;
                } else if (mirrored && rows_ - 1 - i < i) {
                    rowKind_[size_t(i)] = rowKind_[size_t(rows_ - 1 - i)];
                } else {
                    rowKind_[size_t(i)] = ++ends_;
                }
            }
        }
        col0_ = int(std::floor((x0 + tx_) * dpr_)) - 1;
        cols_ = int(std::ceil((x1 + tx_) * dpr_)) + 2 - col0_;
        stride_ = 4 * size_t(1 + ends_);
        cleared_ = false;
        lo_ = cols_;
        hi_ = -1;
        return cols_ > 0;
    }

    void add(double xa, double width, const QColor& fill, const QColor& bar)
    {
        const double w = std::max(width, 2.0);
        const double x0 = (xa + tx_) * dpr_;
        const int first = int(std::floor(x0));
        const Stamp& st = stamp(w, x0 - first);
        const int c0 = std::max(first - col0_, 0), c1 = std::min(first + st.cols - col0_, cols_);
        if (c0 >= c1) return;
        if (!cleared_) {
            cells_.assign(size_t(cols_) * stride_, 0.f);
            cleared_ = true;
        }
        const Ink f(fill), b(bar);
        const size_t kinds = size_t(1 + ends_);
        for (int c = c0; c < c1; ++c) {
            float* cell = &cells_[size_t(c) * stride_];
            const float* cover = &st.cover[size_t(c + col0_ - first) * kinds];
            for (size_t k = 0; k < kinds; ++k)
                if (cover[k] > 0) lay(cell + 4 * k, f, b, cover[k]);
        }
        lo_ = std::min(lo_, c0);
        hi_ = std::max(hi_, c1 - 1);
    }

    // Lays what was added over the painter, and starts empty again.
    void flush(QPainter& p)
    {
        if (hi_ < lo_) return;
        const int n = hi_ - lo_ + 1;
        if (image_.width() < n || image_.height() != rows_)
            image_ = QImage(std::max(n, image_.width()), rows_, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(dpr_);
        const auto q = [](float x) { return int(std::clamp(x * 255.f + 0.5f, 0.f, 255.f)); };
        for (int i = 0; i < rows_; ++i) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(i));
            const size_t at = 4 * size_t(rowKind_[size_t(i)]);
            for (int c = 0; c < n; ++c) {
                const float* v = &cells_[size_t(lo_ + c) * stride_ + at];
                line[c] = qRgba(q(v[0]), q(v[1]), q(v[2]), q(v[3]));
            }
        }
        const double ty = p.worldTransform().dy();
        p.drawImage(QPointF((col0_ + lo_) / dpr_ - tx_, row0_ / dpr_ - ty), image_, QRectF(0, 0, n, rows_));
        std::fill(cells_.begin() + ptrdiff_t(size_t(lo_) * stride_), cells_.begin() + ptrdiff_t(size_t(hi_ + 1) * stride_), 0.f);
        lo_ = cols_;
        hi_ = -1;
    }

private:
    static constexpr double kRadius = 6;
    static constexpr int kSteps = 32;   // places within a pixel, widths within a point
    // A colour, its channels multiplied by its opacity.
    struct Ink {
        float r, g, b, a;
        explicit Ink(const QColor& c)
            : r(float(c.redF() * c.alphaF())), g(float(c.greenF() * c.alphaF())), b(float(c.blueF() * c.alphaF())),
              a(float(c.alphaF())) {}
    };
    // How one frame covers the pixels of its columns: per column, the straight part's rows,
    // then each end row.
    struct Stamp {
        int cols = 0;
        std::vector<float> cover;
    };
    // The fill, then the bar, over a pixel they cover by `share`.
    static void lay(float* v, const Ink& fill, const Ink& bar, float share)
    {
        for (const Ink* ink : {&fill, &bar}) {
            const float keep = 1 - ink->a * share;
            v[0] = ink->r * share + v[0] * keep;
            v[1] = ink->g * share + v[1] * keep;
            v[2] = ink->b * share + v[2] * keep;
            v[3] = ink->a * share + v[3] * keep;
        }
    }
    // The frame `w` points wide whose left edge lies `frac` of a pixel into its first column,
    // filled by the painter once.
    const Stamp& stamp(double w, double frac)
    {
        const int wk = int(std::lround(w * kSteps)), fk = std::min(int(frac * kSteps), kSteps - 1);
        const quint32 key = quint32(wk) << 8 | quint32(fk);
        auto it = stamps_.find(key);
        if (it != stamps_.end()) return *it;
        if (stamps_.size() > 4096) stamps_.clear();
        const double left = (fk + 0.5) / kSteps, wide = wk * dpr_ / kSteps;
        Stamp st;
        st.cols = int(std::ceil(left + wide));
        QImage mask(st.cols, rows_, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter q(&mask);
            q.setRenderHint(QPainter::Antialiasing);
            QPainterPath frame;
            const double radius = kRadius * dpr_;
            frame.addRoundedRect(QRectF(left, shape_[1] - row0_, wide, shape_[2] - shape_[1]), radius, radius);
            q.fillPath(frame, Qt::black);
        }
        const size_t kinds = size_t(1 + ends_);
        st.cover.assign(size_t(st.cols) * kinds, 0.f);
        for (int i = 0; i < rows_; ++i) {
            const int kind = rowKind_[size_t(i)];
            if (kind == 0 && i != straight_) continue;
            const uchar* line = mask.constScanLine(i);
            for (int c = 0; c < st.cols; ++c) st.cover[size_t(c) * kinds + size_t(kind)] = line[c] / 255.f;
        }
        return *stamps_.insert(key, std::move(st));
    }
    qreal dpr_ = 1;
    double tx_ = 0;
    int row0_ = 0, rows_ = 0, col0_ = 0, cols_ = 0, ends_ = 0, straight_ = -1;
    std::array<double, 3> shape_{};   // the scale and the frames' top and bottom the stamps are for
    size_t stride_ = 4;
    std::vector<int> rowKind_;        // each row: 0 for the straight part, else its end row from 1
    QHash<quint32, Stamp> stamps_;
    std::vector<float> cells_;        // per column: the straight part, then each end row
    bool cleared_ = false;            // the cells are clear for this paint
    int lo_ = 0, hi_ = -1;            // the columns blocks were laid in since the last flush
    QImage image_;
};

void block(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glow, const QColor& bar, double barW,
           const QPen& outline)
{
    thread_local BlockPictures pictures;
    if (p.testRenderHint(QPainter::Antialiasing) && p.opacity() == 1 &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver && pictures.draw(p, r, fill, glow, bar, barW, outline))
        return;
    paintBlock(p, r, fill, glow, bar, barW, outline);
}

// The shot under the show time as the edit picks it: the first (by start) covering it, else
// the last; none without shots. The first shot that ends after `t` is the first that can
// cover it (`reach`: the furthest end among the shots up to each one).
qsizetype currentShot(const QList<Shot>& shots, const std::vector<double>& reach, double t)
{
    const auto i = qsizetype(std::upper_bound(reach.begin(), reach.end(), t) - reach.begin());
    if (i < shots.size() && shots[i].s0 <= t && t < shots[i].s1) return i;
    return shots.size() - 1;
}

// Paints into `p`, whose origin stands for the window's point `area.topLeft()`, what the window
// shows in `area` under `target`: the widgets before it in stacking order with their children,
// and its ancestors without theirs; never the target, nor what lies above it. `at` is `w`'s
// origin in the window. True once the target is reached (everything after it lies above).
bool paintBelow(QPainter& p, QWidget* w, const QPoint& at, QWidget* target, const QRect& area)
{
    if (w == target) return true;
    const QRect local = area.translated(-at) & w->rect();
    const bool ancestor = w->isAncestorOf(target);
    if (local.isEmpty() && !ancestor) return false;
    const QPoint offset = at + local.topLeft() - area.topLeft();
    if (!ancestor) {
        w->render(&p, offset, QRegion(local), QWidget::DrawChildren);
        return false;
    }
    if (!local.isEmpty()) w->render(&p, offset, QRegion(local), {});
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || c->isHidden()) continue;
        if (paintBelow(p, c, at + c->pos(), target, area)) return true;
    }
    return true;
}

} // namespace

TimelineLanes::TimelineLanes(Editor& editor, QWidget* parent) : QWidget(parent), ed_(&editor)
{
    // Every paint covers the lanes with what lies under them first (see underlay()).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    ShowPlayer* show = editor.show();
    sources_.time = [show] { return show->time(); };
    sources_.playing = [show] { return show->playing(); };
    sources_.length = [show] { return show->length(); };
    sources_.voices = [show]() -> const std::vector<Speakers::Voice>* {
        return show->voices() ? &*show->voices() : nullptr;
    };
    lastZoom_ = editor.tlZoom;

    bar_ = new QScrollBar(Qt::Horizontal, this);
    bar_->setObjectName(QStringLiteral("timelineScroll"));
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal{height:8px;background:transparent;margin:0}"
        "QScrollBar::handle:horizontal{background:rgba(128,128,128,0.55);border-radius:3px;min-width:24px;margin:1px}"
        "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent}"));
    connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (std::lround(scrollX_) != v) setScrollX(v);
    });

    connect(&editor, &Editor::docChanged, this, &TimelineLanes::invalidate);
    connect(&editor, &Editor::stateChanged, this, &TimelineLanes::invalidate);
    connect(&editor, &Editor::hoverLineChanged, this, &TimelineLanes::invalidate);
    connect(show, &ShowPlayer::voicesChanged, this, &TimelineLanes::invalidate);
    connect(show, &ShowPlayer::loaded, this, &TimelineLanes::invalidate);
    connect(show, &ShowPlayer::tracksChanged, this, &TimelineLanes::invalidate);
    connect(show, &ShowPlayer::playingChanged, this, [this] { update(); });
    connect(show, &ShowPlayer::timeChanged, this, &TimelineLanes::clockMoved);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        static const QStringList keys = {"tlGraphicsOpen", "tlVoicesOpen", "tlSnap", "tlFollow", "uiScale", "appearance"};
        if (keys.contains(key)) invalidate();
    });
}

TimelineLanes::~TimelineLanes() = default;

void TimelineLanes::clockMoved()
{
    // Follow: keep the playhead in view as it moves (every tick and every seek).
    const TimelineScene& s = scene();
    const double prog = s.edit.toProgram(showTime());
    if (prog != lastProgram_) {
        lastProgram_ = prog;
        if (const auto nx = followScroll(s.follow, prog, s.pps, scrollX_, width(), s.width, sources_.playing()))
            setScrollX(*nx);
    }
    update();
}

void TimelineLanes::setSources(TimelineSources sources)
{
    sources_ = std::move(sources);
    invalidate();
}

void TimelineLanes::invalidate()
{
    stale_ = true;
    update();
}

const TimelineScene& TimelineLanes::scene()
{
    if (stale_) rebuild();
    return scene_;
}

double TimelineLanes::showTime() const { return sources_.time ? sources_.time() : 0.0; }

double TimelineLanes::program() { return scene().edit.toProgram(showTime()); }

void TimelineLanes::rebuild()
{
    stale_ = false;
    if (!ed_) return;
    Editor& ed = *ed_;
    Settings& settings = Settings::shared();
    TimelineScene s;
    s.edit = ed.edit();
    s.pieces = s.edit.pieces();
    s.shots = s.edit.shots();
    s.length = s.edit.length();
    fitWidth_ = std::max(1, width());
    s.fitWidth = fitWidth_;
    s.pps = timeline::pps(ed.tlZoom, s.length, fitWidth_);
    s.width = stackWidth(fitWidth_, s.length, s.pps);

    QList<ProjectDocument::Person> people;
    if (Document* doc = ed.document()) people = doc->value().people();
    QList<Person> named;
    for (const ProjectDocument::Person& p : people) named.push_back({p.id, p.name});

    s.gfxOpen = settings.tlGraphicsOpen();
    s.voicesOpen = settings.tlVoicesOpen();
    s.snapOn = settings.tlSnap();
    s.follow = settings.tlFollow();
    s.rows = s.edit.graphicRows(5);
    s.bands = bands(settings.uiScaleRaw(), s.gfxOpen, std::clamp(s.rows.count, 1, 5), s.voicesOpen, int(people.size()));
    {
        // The shot lane's blocks move with the kept pieces; they are made again only when the
        // shots or the people change.
        QStringList who;
        for (const Person& p : named) who << p.id << p.name;
        s.blocks = std::move(scene_.blocks);
        const bool sameShots = blocksMade_ && blockShots_.constData() == s.shots.constData() &&
                               blockShots_.size() == s.shots.size() && blockPeople_ == who;
        s.blocksInOrder = scene_.blocksInOrder;
        if (!sameShots) {
            s.blocks = shotBlocks(s.edit, named);
            s.shotReach = shotReach(s.shots);
            QSet<QString> ids;
            for (const Shot& shot : std::as_const(s.shots)) ids.insert(shot.id);
            s.shotIdsUnique = ids.size() == s.shots.size();
            s.blocksInOrder = true;
            for (size_t i = 1; i < s.blocks.size() && s.blocksInOrder; ++i)
                s.blocksInOrder = s.blocks[i - 1].a <= s.blocks[i].a && s.blocks[i - 1].b <= s.blocks[i].b;
        } else {
            s.shotReach = std::move(scene_.shotReach);
            s.shotIdsUnique = scene_.shotIdsUnique;
            if (blockPieces_.constData() != s.pieces.constData() || blockPieces_.size() != s.pieces.size())
                s.blocksInOrder = moveShotBlocks(s.blocks, s.edit, named);
        }
        blocksMade_ = true;
        blockShots_ = s.shots;
        blockPieces_ = s.pieces;
        blockPeople_ = who;
    }
    s.handles = trimHandles(s.edit);
    s.handlesEnabled = sources_.length && sources_.length() > 0;
    s.lastOut = s.pieces.isEmpty() ? 0 : s.pieces.back().b;
    {
        const QList<Overlay> overlays = s.edit.overlays();
        s.items = graphicItems(s.edit, overlays, frozenRows ? *frozenRows : s.rows);
        s.graphics = int(overlays.size());
    }
    s.chapters = s.edit.chapters();
    {
        // The flags' titles are laid out again only when they or their font change.
        const QFont font = pixelFont(9, QFont::DemiBold);
        QStringList titles;
        for (const Smart::Chapter& c : s.chapters) titles << c.title;
        if (titles == chapterTitles_ && font == chapterFont_) {
            s.chapterW = std::move(scene_.chapterW);
            s.chapterText = std::move(scene_.chapterText);
        } else {
            const QFontMetricsF fm(font);
            for (const QString& title : titles) {
                s.chapterW.push_back(5 + 8 + 3 + fm.horizontalAdvance(title) + 5);
                QStaticText text(title);
                text.setTextFormat(Qt::PlainText);
                text.prepare(QTransform(), font);
                s.chapterText.push_back(text);
            }
            chapterTitles_ = titles;
            chapterFont_ = font;
        }
        for (const Smart::Chapter& c : s.chapters) s.chapterAt.push_back(s.edit.toProgram(c.s));
    }
    const std::vector<Speakers::Voice>* voices = sources_.voices ? sources_.voices() : nullptr;
    for (int i = 0; i < people.size(); ++i) {
        TimelineScene::Lane lane;
        lane.id = people[i].id;
        lane.name = people[i].name;
        lane.color = personColor(i);
        lane.mix = s.edit.mix(lane.id);
        if (voices)
            for (const Speakers::Voice& v : *voices)
                if (v.id == lane.id) {
                    lane.voice = &v;
                    break;
                }
        s.lanes.push_back(lane);
    }
    s.selOv = ed.selOv;
    s.inMark = ed.inMark;
    s.outMark = ed.outMark;
    if (const auto& line = ed.hoverLine()) s.hoverRanges = s.edit.programRanges(line->first, line->second);
    scene_ = std::move(s);

    // A change of zoom centres the playhead.
    const bool zoomed = lastZoom_ != ed.tlZoom;
    lastZoom_ = ed.tlZoom;
    const double maxScroll = std::max(0.0, scene_.width - width());
    if (zoomed) scrollX_ = scrollToAnchor(std::max(timeline::x(program(), scene_.pps), 0.0), 0.5, width(), scene_.width);
    scrollX_ = std::round(std::clamp(scrollX_, 0.0, maxScroll));
    syncScrollBar();
}

void TimelineLanes::syncScrollBar()
{
    const double maxScroll = std::max(0.0, scene_.width - width());
    const QSignalBlocker block(bar_);
    // Only what changed is set: each setting repaints the bar, and the lanes under it.
    bar_->setRange(0, int(std::ceil(maxScroll)));
    if (bar_->pageStep() != std::max(1, width())) bar_->setPageStep(std::max(1, width()));
    if (bar_->singleStep() != 48) bar_->setSingleStep(48);
    bar_->setValue(int(std::lround(scrollX_)));
    bar_->setVisible(maxScroll > 0);
    bar_->setGeometry(0, int(std::ceil(scene_.bands.total())) + 1, width(), 8);
    emit scrolled();
}

void TimelineLanes::setScrollX(double v)
{
    const TimelineScene& s = scene();
    // Whole points, so that bars and ticks stay on whole pixels.
    const double nx = std::round(std::clamp(v, 0.0, std::max(0.0, s.width - width())));
    if (nx == scrollX_) return;
    scrollX_ = nx;
    syncScrollBar();
    update();
}

void TimelineLanes::revealPlayhead(double fraction)
{
    const TimelineScene& s = scene();
    setScrollX(scrollToAnchor(std::max(timeline::x(program(), s.pps), 0.0), fraction, width(), s.width));
}

int TimelineLanes::preferredHeight() { return int(std::ceil(scene().bands.total())) + 10; }

void TimelineLanes::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    invalidate();
    rebuild();
}

const QPixmap& TimelineLanes::icon(const QString& symbol, const QColor& tint, int px)
{
    const QString key = symbol + QLatin1Char('|') + QString::number(tint.rgba(), 16) + QLatin1Char('|') +
                        QString::number(px);
    auto it = icons_.find(key);
    if (it == icons_.end()) it = icons_.insert(key, icons::pixmap(symbol, tint, px, devicePixelRatioF()));
    return *it;
}

// ---- Painting ----

const QString& TimelineLanes::elided(const QFont& font, const QString& label, double width)
{
    if (!(font == elidedFont_) || elided_.size() > 4096) {
        elided_.clear();
        elidedFont_ = font;
    }
    QHash<double, QString>& widths = elided_[label];
    if (widths.size() > 64) widths.clear();
    auto it = widths.find(width);
    if (it == widths.end()) it = widths.insert(width, QFontMetricsF(font).elidedText(label, Qt::ElideRight, width));
    return *it;
}

void TimelineLanes::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRect r = e->rect();
    const QImage& under = underlay();
    const qreal dpr = under.devicePixelRatio();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(r.topLeft()), under, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintArea(p, r);
}

const QImage& TimelineLanes::underlay()
{
    QWidget* top = window();
    if (roomSearched_ != top) {
        roomSearched_ = top;
        room_ = top->findChild<GlassRoom*>();
    }
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    const qreal dpr = devicePixelRatioF();
    // What the picture under the lanes is made of: their place, the look, and the room's own
    // picture (its size, light and the sheets' shadows).
    std::vector<double> key{double(area.x()), double(area.y()), double(area.width()), double(area.height()), dpr,
                            double(Theme::isDark(this)), double(Theme::shade()), double(Theme::glass()),
                            double(Theme::liquid())};
    if (room_) {
        const std::vector<double> roomKey = room_->pictureKey();
        key.insert(key.end(), roomKey.begin(), roomKey.end());
    }
    if (key == underlayKey_ && !underlay_.isNull()) return underlay_;
    underlayKey_ = std::move(key);
    underlay_ = QImage(QSize(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr)))),
                       QImage::Format_ARGB32_Premultiplied);
    underlay_.setDevicePixelRatio(dpr);
    // A window is filled with its palette's background before its widgets paint.
    underlay_.fill(top->palette().color(QPalette::Window));
    QPainter p(&underlay_);
    paintBelow(p, top, QPoint(0, 0), this, area);
    return underlay_;
}

void TimelineLanes::paintArea(QPainter& p, const QRect& exposed)
{
    const TimelineScene& s = scene();
    const bool dark = Theme::isDark(this);
    const double pps = s.pps;
    const Bands& bd = s.bands;
    const double H = bd.total();
    const double time = showTime();
    const double prog = s.edit.toProgram(time);
    const qsizetype currentIndex = currentShot(s.shots, s.shotReach, time);
    const QString current = currentIndex >= 0 ? s.shots[currentIndex].id : QString();
    auto X = [pps](double t) { return timeline::x(t, pps); };

    p.save();
    p.setClipRect(exposed);
    p.translate(-scrollX_, 0);
    const double x0 = exposed.left() + scrollX_ - 1;
    const double x1 = exposed.right() + scrollX_ + 1;
    auto visible = [&](double a, double b) { return b >= x0 && a <= x1; };
    // A band is drawn only where it meets the exposed rows (the scroll bar's strip alone, say).
    auto rows = [&](double a, double b) { return b >= exposed.top() - 1 && a <= exposed.bottom() + 1; };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // 1. The time ruler.
    if (rows(0, kRulerH)) {
        p.fillRect(QRectF(x0, 0, x1 - x0, kRulerH), primary(dark, 0.03));
        const double step = rulerStep(pps);
        const QFont f = pixelFont(9, QFont::Normal);
        p.setFont(f);
        const QFontMetricsF fm(f);
        const double labelH = fm.height();
        // Labels reach about 60 points right of their mark.
        const auto [k0, k1] = rulerMarks(s.length, step, (x0 - kMargin - 70) / pps, (x1 - kMargin) / pps);
        const QColor secondary = primary(dark, 0.55);
        const QColor tick = primary(dark, 0.2);
        for (long long k = k0; k <= k1; ++k) {
            const double t = double(k) * step;
            const double mx = X(t) + 1;
            p.setPen(secondary);
            p.drawText(QPointF(mx, 3 + fm.ascent()), rulerLabel(t, step));
            p.fillRect(QRectF(mx, 3 + labelH, 1, 6), tick);
        }
        if (frameTicks(pps)) {
            std::vector<QRectF> ticks;
            const long long f0 = std::max(0LL, (long long)std::ceil((x0 - kMargin) / pps * 30));
            const long long f1 = (long long)std::floor(std::min(s.length, (x1 - kMargin) / pps) * 30 + 1e-6);
            for (long long k = f0; k <= f1; ++k) ticks.emplace_back(double(k) / 30 * pps + kMargin, kRulerH - 4, 1, 4);
            p.setRenderHint(QPainter::Antialiasing, false);
            // The frame ticks are white in the dark look; in the light look white would vanish
            // into the ruler, so they take the primary colour there.
            fillRects(p, ticks, dark ? QColor(255, 255, 255, 46) : primary(false, 0.18));
            p.setRenderHint(QPainter::Antialiasing, true);
        }
    }

    // 2. Shot blocks.
    if (rows(kRulerH, bd.shotH)) {
        const QFont f = pixelFont(10, QFont::Medium);
        const QFontMetricsF fm(f);
        p.setFont(f);
        // Blocks in order are looked at from the first that reaches the exposed part to the
        // last that starts in it.
        size_t first = 0;
        if (s.blocksInOrder)
            first = size_t(std::partition_point(s.blocks.begin(), s.blocks.end(), [&](const ShotBlock& b) {
                                return shotBlockRect(bd, X(b.a), X(b.b)).right() < x0;
                            }) - s.blocks.begin());
        // Blocks narrower than their bar (thousands of shots with the whole show in view) go
        // into a layer, one after the other as they would be painted; the layer is laid over
        // the lane before any wider block is painted.
        thread_local NarrowBlocks narrow;
        const bool layered = narrow.begin(p, x0, x1, shotBlockRect(bd, 0, 0).top(), shotBlockRect(bd, 0, 0).height());
        const QColor plainFill = primary(dark, 0.08);
        for (size_t i = first; i < s.blocks.size(); ++i) {
            const ShotBlock& b = s.blocks[i];
            const QRectF r = shotBlockRect(bd, X(b.a), X(b.b));
            if (s.blocksInOrder && r.left() > x1) break;
            if (!visible(r.left(), r.right())) continue;
            const bool cur = s.shotIdsUnique ? b.index == currentIndex : b.shot == current;
            if (layered && X(b.b) - X(b.a) < kShotBar && !cur && int(i) != hoverBlock_) {
                narrow.add(r.left(), r.width(), plainFill, withAlpha(b.color, 0.6));
                continue;
            }
            if (layered) narrow.flush(p);
            block(p, r, primary(dark, cur ? 0.16 : 0.08), int(i) == hoverBlock_ ? primary(dark, 0.06) : QColor(),
                  withAlpha(b.color, cur ? 1 : 0.6), kShotBar, cur ? QPen(primary(dark, 0.35), 1) : QPen(Qt::NoPen));
            // A block that starts left of the view keeps its label at the view's left edge.
            const QRectF c = QRectF(QPointF(std::max(r.left(), scrollX_), r.top()), r.bottomRight());
            if (c.width() > 22) {
                const QColor ink = primary(dark, cur ? 1 : 0.7);
                const double cy = r.center().y();
                p.drawPixmap(QPointF(c.left() + 9, cy - 5),
                             icon(b.solo ? QStringLiteral("person.fill") : QStringLiteral("rectangle.split.3x1.fill"), ink, 10));
                const QRectF tr(c.left() + 24, r.top(), c.width() - 33, r.height());
                if (tr.width() > 4) {
                    p.setPen(ink);
                    p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                               elided(f, b.label, tr.width()));
                }
            }
        }
        if (layered) narrow.flush(p);
    }

    // 3. Graphics lane background.
    const bool gfxRows = rows(bd.shotH, bd.shotH + bd.gfxH);
    if (gfxRows) p.fillRect(QRectF(x0, bd.shotH, x1 - x0, bd.gfxH), primary(dark, 0.025));

    // 4. Graphic blocks (open lane) or marks (folded).
    if (gfxRows) {
        const QFont f = pixelFont(10, QFont::Medium);
        const QFontMetricsF fm(f);
        p.setFont(f);
        for (size_t i = 0; i < s.items.size(); ++i) {
            const GraphicItem& it = s.items[i];
            const QColor& colour = it.color;
            const bool sel = s.selOv && *s.selOv == it.id;
            const double xa = X(it.a), xb = X(it.b);
            if (s.gfxOpen) {
                const QRectF r = graphicBlockRect(bd, xa, xb, it.row);
                if (!visible(r.left(), r.right())) continue;
                block(p, r, withAlpha(colour, sel ? 0.35 : 0.14), int(i) == hoverItem_ ? primary(dark, 0.06) : QColor(),
                      colour, 2, sel ? QPen(colour, 1.5) : QPen(Qt::NoPen));
                const QRectF c = QRectF(QPointF(std::max(r.left(), scrollX_), r.top()), r.bottomRight());
                if (c.width() > 20) {
                    const QColor ink = primary(dark, sel ? 1 : 0.75);
                    p.drawPixmap(QPointF(c.left() + 8, r.center().y() - 5), icon(it.icon, ink, 10));
                    const QRectF tr(c.left() + 22, r.top(), c.width() - 30, r.height());
                    if (tr.width() > 4) {
                        p.setPen(ink);
                        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                   elided(f, it.label, tr.width()));
                    }
                }
                // Edge handles: a faint grip in the middle of each 7-point edge.
                const QColor grip = primary(dark, 0.8);
                auto edge = [&](double ex) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(grip);
                    p.drawRoundedRect(QRectF(ex + 2.5, r.center().y() - 5, 2, 10), 1, 1);
                };
                // On a block too narrow for two grips the edges still take drags, unmarked.
                if (r.width() >= 16) {
                    if (it.j == 0) edge(r.left());
                    edge(r.right() - 7);
                }
            } else {
                const QRectF r = graphicMarkRect(bd, xa, xb);
                if (!visible(r.left(), r.right())) continue;
                const double cy = r.center().y();
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(colour, 0.6));
                p.drawRoundedRect(QRectF(xa, cy - 1.5, std::max(xb - xa, 3.0), 3), 1.5, 1.5);
                if (it.j == 0) {
                    p.setBrush(colour);
                    p.setPen(sel ? QPen(Theme::lime, 2) : QPen(QColor(0, 0, 0, 128), 1));
                    p.drawEllipse(QPointF(xa, cy), 5, 5);
                }
            }
        }
    }

    // 5. Voice lanes. The bars (thousands at the widest zoom) are blended by hand into one
    // clear layer per lane, which is then drawn at once.
    if (rows(bd.shotH + bd.gfxH, H)) {
        const double extent = std::max(X(s.length) - kMargin, 2.0);
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const double ax0 = std::floor(std::max(x0, 0.0)), ax1 = std::ceil(std::min(x1, s.width));
        Bars bars;
        auto collect = [&](const TimelineScene::Lane& lane, const QRectF& r) {
            bars.strong.clear();
            bars.faint.clear();
            voiceBars(s.pieces, *lane.voice, pps, r.top(), r.height(), x0, x1, bars);
        };
        if (s.voicesOpen) {
            for (int i = 0; i < s.lanes.size(); ++i) {
                const TimelineScene::Lane& lane = s.lanes[i];
                const QRectF r = voiceLaneRect(bd, true, i, s.width);
                p.save();
                p.setOpacity(lane.mix.mute ? 0.3 : 1);
                p.setPen(Qt::NoPen);
                p.setBrush(primary(dark, 0.03));
                p.drawRoundedRect(QRectF(kMargin, r.top(), extent, r.height()), 7, 7);
                if (lane.voice && ax1 > ax0) {
                    collect(lane, r);
                    BarLayer layer(barStore_[size_t(i) % barStore_.size()], QRectF(ax0, r.top(), ax1 - ax0, r.height()), dpr);
                    layer.add(bars.strong, withAlpha(lane.color, 0.42), false);
                    layer.add(bars.faint, withAlpha(lane.color, 0.14), false);
                    p.drawImage(QPointF(ax0, r.top()), layer.image);
                }
                p.restore();
            }
        } else {
            const QRectF r = voiceLaneRect(bd, false, 0, s.width);
            p.setPen(Qt::NoPen);
            p.setBrush(primary(dark, 0.04));
            p.drawRoundedRect(QRectF(kMargin, r.top(), extent, r.height()), 7, 7);
            // The voices add up where they overlap (on their own clear layer, so that they
            // still show on a light panel).
            if (ax1 > ax0) {
                BarLayer layer(barStore_[0], QRectF(ax0, r.top(), ax1 - ax0, r.height()), dpr);
                for (const TimelineScene::Lane& lane : s.lanes) {
                    if (!lane.voice) continue;
                    collect(lane, r);
                    const double o = lane.mix.mute ? 0.15 : 0.8;
                    layer.add(bars.strong, withAlpha(lane.color, 0.42 * o), true);
                    layer.add(bars.faint, withAlpha(lane.color, 0.14 * o), true);
                }
                p.drawImage(QPointF(ax0, r.top()), layer.image);
            }
        }
    }

    // 6. Chapter flags.
    if (const QFont f = pixelFont(9, QFont::DemiBold); rows(16, 16 + QFontMetricsF(f).height() + 2)) {
        const QFontMetricsF fm(f);
        p.setFont(f);
        // Black on the faint plate reads in the light look; in the dark look the plate is
        // dark, so the flag takes the primary colour there.
        const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        for (int i = 0; i < s.chapters.size(); ++i) {
            const double cx = X(s.chapterAt[size_t(i)]);
            const double w = s.chapterW[size_t(i)];
            if (!visible(cx, cx + w)) continue;
            const QRectF r(cx, 16, w, fm.height() + 2);
            QPainterPath path;
            path.addRoundedRect(r, 4, 4);
            p.fillPath(path, primary(dark, 0.18));
            p.drawPixmap(QPointF(r.left() + 5, r.center().y() - 4), icon(QStringLiteral("flag.fill"), ink, 8));
            p.setPen(ink);
            p.drawStaticText(QPointF(r.left() + 16, r.top() + 1), s.chapterText[size_t(i)]);
        }
    }

    // 7. The script line under the pointer.
    for (const auto& [a, b] : s.hoverRanges) {
        const QRectF r(X(a), kRulerH, std::max(X(b) - X(a), 3.0), H - kRulerH);
        if (!visible(r.left(), r.right())) continue;
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(path, primary(dark, 0.1));
        p.strokePath(path, QPen(primary(dark, 0.7), 1));
    }

    // 8. The marked range.
    if (s.inMark) {
        const double a = *s.inMark;
        const double b = s.outMark ? std::max(a, *s.outMark) : a;
        const QRectF r(X(a), 0, std::max(X(b) - X(a), 2.0), H);
        p.fillRect(r, withAlpha(Theme::lime, 0.14));
        p.fillRect(QRectF(X(a), 0, 1.5, H), Theme::lime);
    }

    // 9. Trim handles.
    {
        p.setPen(Qt::NoPen);
        p.setBrush(primary(dark, s.handlesEnabled ? 1 : 0.3));
        for (const TrimHandle& h : s.handles) {
            const QRectF r = trimHandleRect(bd, X(h.at));
            if (!visible(r.left(), r.right())) continue;
            p.drawRoundedRect(r, 2, 2);
        }
    }

    // 11, 12. The playhead and its time.
    {
        const double px = X(prog);
        p.fillRect(QRectF(px - 1, 6, 2, H - 6), Theme::limeInk().resolve(dark));
        const QFont f = pixelFont(10, QFont::Bold);
        const QFontMetricsF fm(f);
        const QString text = clock(prog);
        const QRectF r(std::max(px - 20, 0.0), 4, fm.horizontalAdvance(text) + 12, fm.height() + 4);
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, Theme::lime);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, text);
    }
    p.restore();
}

// ---- Hit testing and gestures ----

TimelineLanes::Hit TimelineLanes::hitTest(QPointF pos)
{
    const TimelineScene& s = scene();
    const double sx = stackX(pos.x()), y = pos.y();
    if (y < 0 || y > s.bands.total()) return {};
    // Trim handles, with two points of slack either side.
    if (s.handlesEnabled) {
        for (int i = int(s.handles.size()) - 1; i >= 0; --i) {
            const QRectF r = trimHandleRect(s.bands, timeline::x(s.handles[size_t(i)].at, s.pps)).adjusted(-2, 0, 2, 0);
            if (r.contains(sx, y)) return {Hit::Trim, i};
        }
    }
    // Chapter flags.
    {
        const QFontMetricsF fm(pixelFont(9, QFont::DemiBold));
        for (int i = int(s.chapters.size()) - 1; i >= 0; --i) {
            const double cx = timeline::x(s.chapterAt[size_t(i)], s.pps);
            const QRectF r(cx, 16, s.chapterW[size_t(i)], fm.height() + 2);
            if (r.contains(sx, y)) return {Hit::Chapter, i};
        }
    }
    // Graphics, the later ones on top.
    for (int i = int(s.items.size()) - 1; i >= 0; --i) {
        const GraphicItem& it = s.items[size_t(i)];
        const double xa = timeline::x(it.a, s.pps), xb = timeline::x(it.b, s.pps);
        if (s.gfxOpen) {
            const QRectF r = graphicBlockRect(s.bands, xa, xb, it.row);
            if (!r.contains(sx, y)) continue;
            if (sx >= r.right() - 7) return {Hit::RightEdge, i};
            if (it.j == 0 && sx <= r.left() + 7) return {Hit::LeftEdge, i};
            return {Hit::Graphic, i};
        }
        if (graphicMarkRect(s.bands, xa, xb).contains(sx, y)) return {Hit::Graphic, i};
    }
    return {Hit::Background, -1};
}

void TimelineLanes::seekProgram(double t)
{
    if (!ed_) return;
    ed_->show()->seek(scene().edit.toSource(t));
}

void TimelineLanes::background(QPointF stackPos, QPointF startStack)
{
    if (grabbed || !ed_) return;
    const TimelineScene& s = scene();
    const double t = timeAt(stackPos.x(), s.pps, s.length);
    if (ed_->tool == Tool::Range) {
        if (!rangeFrom) rangeFrom = timeAt(startStack.x(), s.pps, s.length);
        ed_->inMark = std::min(t, *rangeFrom);
        ed_->outMark = std::max(t, *rangeFrom);
        emit ed_->stateChanged();
        return;
    }
    seekProgram(t);
}

void TimelineLanes::backgroundEnd()
{
    if (ed_ && ed_->tool == Tool::Blade && !grabbed) {
        const double t = showTime();
        ed_->change(tr("Split shot"), [t](Edit& e) { e.split(t, {}); });
    }
    rangeFrom.reset();
}

void TimelineLanes::trimDrag(double dx)
{
    if (!ed_ || !press_ || !grabbed) return;
    // The pieces may have changed under the drag (an undo by key): the drag ends there.
    if (size_t(press_->hit.index) >= scene().handles.size()) return;
    const TrimHandle h = scene_.handles[size_t(press_->hit.index)];
    const double to = *grabbed + dx / scene().pps;
    const double limit = trimLimit(sources_.length ? sources_.length() : 0, press_->lastOut);
    const int piece = h.piece;
    const bool start = h.start;
    ed_->live([=](Edit& e) { e.trim(piece, start, to, limit); }, tr("Trim"));
}

void TimelineLanes::graphicDrag(double dx)
{
    if (!ed_ || !press_ || !dragFrom) return;
    const TimelineScene& s = scene();
    const DragFrom from = *dragFrom;
    const double pps = s.pps;
    SnapTargets to;
    to.playhead = program();
    to.on = s.snapOn;
    const QString id = press_->id;
    switch (press_->hit.kind) {
    case Hit::Graphic:
        ed_->live([=](Edit& e) { e.updateOverlay(id, {{"s", movedStart(e, from, dx, pps, to)}}); },
                  tr("Move graphic"));
        break;
    case Hit::LeftEdge:
        ed_->live([=](Edit& e) {
            const auto [st, dur] = leftEdge(e, from, dx, pps, to);
            e.updateOverlay(id, {{"s", st}, {"dur", dur}});
        }, tr("Graphic start"));
        break;
    case Hit::RightEdge:
        ed_->live([=](Edit& e) { e.updateOverlay(id, {{"dur", rightEdge(from, dx, pps)}}); }, tr("Graphic length"));
        break;
    default:
        break;
    }
}

void TimelineLanes::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPointF pos = e->position();
    Press pr;
    pr.hit = hitTest(pos);
    pr.start = pos;
    pr.startStack = QPointF(stackX(pos.x()), pos.y());
    if (pr.hit.kind == Hit::None) return;
    const TimelineScene& s = scene();
    if (pr.hit.kind == Hit::Trim) pr.lastOut = s.lastOut;
    if (pr.hit.kind == Hit::Graphic || pr.hit.kind == Hit::LeftEdge || pr.hit.kind == Hit::RightEdge)
        pr.id = s.items[size_t(pr.hit.index)].id;
    press_ = pr;
    if (pr.hit.kind == Hit::Background) background(pr.startStack, pr.startStack);
    e->accept();
}

void TimelineLanes::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (!press_ || !(e->buttons() & Qt::LeftButton)) {
        // Hover: the resize cursor over handles and edges, the glow over blocks.
        const Hit h = hitTest(pos);
        const bool resize = h.kind == Hit::Trim || h.kind == Hit::LeftEdge || h.kind == Hit::RightEdge;
        if (resize) setCursor(Qt::SizeHorCursor);
        else unsetCursor();
        int item = (h.kind == Hit::Graphic || h.kind == Hit::LeftEdge || h.kind == Hit::RightEdge) ? h.index : -1;
        int block = -1;
        if (h.kind == Hit::Background) {
            const TimelineScene& s = scene();
            const double sx = stackX(pos.x());
            for (size_t i = 0; i < s.blocks.size(); ++i)
                if (shotBlockRect(s.bands, timeline::x(s.blocks[i].a, s.pps), timeline::x(s.blocks[i].b, s.pps)).contains(sx, pos.y())) {
                    block = int(i);
                    break;
                }
        }
        if (item != hoverItem_ || block != hoverBlock_) {
            hoverItem_ = item;
            hoverBlock_ = block;
            update();
        }
        return;
    }
    Press& pr = *press_;
    const double dx = pos.x() - pr.start.x();
    const double dist = std::hypot(pos.x() - pr.start.x(), pos.y() - pr.start.y());
    const TimelineScene& s = scene();
    switch (pr.hit.kind) {
    case Hit::Background:
        background(QPointF(stackX(pos.x()), pos.y()), pr.startStack);
        break;
    case Hit::Trim:
        if (!pr.dragging && dist >= 1 && size_t(pr.hit.index) < s.handles.size()) {
            pr.dragging = true;
            if (!grabbed) grabbed = s.handles[size_t(pr.hit.index)].source;
        }
        if (pr.dragging) trimDrag(dx);
        break;
    case Hit::Graphic:
    case Hit::LeftEdge:
    case Hit::RightEdge:
        if (!pr.dragging && dist >= (pr.hit.kind == Hit::Graphic ? 3 : 1) && size_t(pr.hit.index) < s.items.size()) {
            pr.dragging = true;
            const GraphicItem& it = s.items[size_t(pr.hit.index)];
            dragFrom = DragFrom{it.ov.s(), it.ov.dur(), it.a};
            grabbed = it.a;
            frozenRows = s.edit.graphicRows(5);
            invalidate();
        }
        if (pr.dragging) graphicDrag(dx);
        break;
    default:
        break;
    }
}

void TimelineLanes::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !press_) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    const Press pr = *press_;
    press_.reset();
    if (!ed_) return;
    switch (pr.hit.kind) {
    case Hit::Background:
        backgroundEnd();
        break;
    case Hit::Trim:
        if (pr.dragging) {
            grabbed.reset();
            ed_->commit(tr("Trim"));
        }
        break;
    case Hit::Graphic:
    case Hit::LeftEdge:
    case Hit::RightEdge:
        if (pr.dragging) {
            dragFrom.reset();
            grabbed.reset();
            frozenRows.reset();
            ed_->commit(pr.hit.kind == Hit::Graphic ? tr("Move graphic")
                         : pr.hit.kind == Hit::LeftEdge ? tr("Graphic start") : tr("Graphic length"));
            invalidate();
        } else if (size_t(pr.hit.index) < scene().items.size()) {
            // A click selects the graphic and moves the playhead into it.
            const Overlay ov = scene().items[size_t(pr.hit.index)].ov;
            ed_->selOv = ov.id();
            emit ed_->stateChanged();
            ed_->show()->seek(ov.s() + std::min(ov.dur() * 0.5, 1.8));
        }
        break;
    case Hit::Chapter:
        if (pr.hit.index < scene().chapters.size()) ed_->show()->seek(scene().chapters[pr.hit.index].s);
        break;
    default:
        break;
    }
    e->accept();
}

void TimelineLanes::leaveEvent(QEvent* e)
{
    if (hoverBlock_ >= 0 || hoverItem_ >= 0) {
        hoverBlock_ = hoverItem_ = -1;
        update();
    }
    QWidget::leaveEvent(e);
}

void TimelineLanes::wheelEvent(QWheelEvent* e)
{
    // Alt or Ctrl with the wheel zooms (the editor's rule); a plain turn scrolls sideways.
    if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
        if (ed_ && ed_->scroll(e)) {
            e->accept();
            return;
        }
    }
    const double dx = wheelScroll(e->pixelDelta(), e->angleDelta());
    if (dx == 0) {
        e->ignore();
        return;
    }
    setScrollX(scrollX_ + dx);
    e->accept();
}

bool TimelineLanes::pinch(double delta, bool begin, bool end)
{
    if (!ed_) return false;
    if (end) {
        pinchFrom.reset();
        pinchMag_ = 1;
        return true;
    }
    if (begin || !pinchFrom) {
        pinchFrom = scene().pps;
        pinchMag_ = 1;
    }
    pinchMag_ *= 1 + delta;
    ed_->tlZoom = pinchZoom(*pinchFrom, pinchMag_);
    emit ed_->stateChanged();
    return true;
}

bool TimelineLanes::event(QEvent* e)
{
    // A new palette reaches the lanes with the widgets under them: what lies under them is
    // drawn again.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) underlay_ = QImage();
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture: pinchFrom.reset(); return true;
        case Qt::ZoomNativeGesture: return pinch(g->value(), false, false);
        case Qt::EndNativeGesture: return pinch(0, false, true);
        default: break;
        }
    }
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const Hit hit = hitTest(h->pos());
        const TimelineScene& s = scene();
        QString text;
        switch (hit.kind) {
        case Hit::Trim:
            text = s.handles[size_t(hit.index)].start ? tr("Drag to trim the start") : tr("Drag to trim this cut");
            break;
        case Hit::Graphic:
        case Hit::LeftEdge:
        case Hit::RightEdge: {
            const QString label = s.items[size_t(hit.index)].label;
            text = s.gfxOpen ? label + tr(" · drag to move, drag an edge to resize") : label;
            break;
        }
        case Hit::Chapter:
            text = tr("Chapter: ") + s.chapters[hit.index].title;
            break;
        case Hit::Background: {
            const double sx = stackX(h->pos().x());
            for (const ShotBlock& b : s.blocks)
                if (shotBlockRect(s.bands, timeline::x(b.a, s.pps), timeline::x(b.b, s.pps)).contains(sx, h->pos().y())) text = b.label;
            break;
        }
        default:
            break;
        }
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(h->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

void TimelineLanes::contextMenuEvent(QContextMenuEvent* e)
{
    const Hit hit = hitTest(e->pos());
    const TimelineScene& s = scene();
    const QPoint global = e->globalPos();
    const double sx = stackX(e->pos().x()), y = e->pos().y();
    if (hit.kind == Hit::Graphic || hit.kind == Hit::LeftEdge || hit.kind == Hit::RightEdge) {
        if (menus.graphic) menus.graphic(s.items[size_t(hit.index)].id, global);
        return;
    }
    if (hit.kind != Hit::Background) return;
    if (y < kRulerH) {
        if (menus.ruler) menus.ruler(global);
        return;
    }
    for (const ShotBlock& b : s.blocks)
        if (shotBlockRect(s.bands, timeline::x(b.a, s.pps), timeline::x(b.b, s.pps)).contains(sx, y)) {
            if (menus.shot) menus.shot(b.shot, global);
            return;
        }
    if (s.voicesOpen)
        for (int i = 0; i < s.lanes.size(); ++i)
            if (voiceLaneRect(s.bands, true, i, s.width).contains(sx, y)) {
                if (menus.voice) menus.voice(s.lanes[i].id, s.lanes[i].name, global);
                return;
            }
}

} // namespace sk
