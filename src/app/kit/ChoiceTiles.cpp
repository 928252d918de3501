/*
 * Lays out rows of equal, self-painting tiles: one widget offers symbols with labels, the other
 * miniatures of a camera layout in preset looks. Both make their tiles once, in the constructor,
 * in the order of their option list or the preset table, and later pair tile and entry by index. A
 * click emits `pick` and leaves the marks alone; they move when setCurrent or setLook is called.
 * Tiles read theme, scale and owner values while painting, so new values show at the next repaint,
 * while a new uiScale also resets the fixed height and the layout.
 */
#include "kit/ChoiceTiles.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "project/Layouts.h"
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace sk {

QList<QRectF> rowTiles(int n, double width, double height, double spacing)
{
    QList<QRectF> out;
    if (n <= 0) return out;
    // Four tiles in a width of 274 with spacing 6 are (274 − 18) / 4 = 64 wide and start at 0, 70,
    // 140 and 210. A row narrower than its gaps gives tiles of width 0, not negative ones.
    const double w = std::max(0.0, (width - spacing * (n - 1)) / n);
    for (int i = 0; i < n; ++i) out << QRectF(i * (w + spacing), 0, w, height);
    return out;
}

namespace {

// A tile that paints itself through a function of its owner; the shared button feel on top.
class Tile : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const Tile*)>;
    // `paint` runs at each paint event and can read its owner's members, as the tile is the
    // owner's child and does not outlive it.
    Tile(QWidget* parent, Painter paint) : QAbstractButton(parent), paint_(std::move(paint))
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        SYButtonStyle::apply(this);
    }
    bool on = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, this);
    }

private:
    Painter paint_;
};

// Background and border of a tile: accent at 0.16 with an accent edge at 0.7 when on.
void tileFace(QPainter& p, const QRectF& r, double radius, bool on, const QColor& offFill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kit::withAlpha(accent(), 0.16) : offFill);
    p.drawRoundedRect(r, radius, radius);
    if (on) {
        p.setPen(QPen(kit::withAlpha(accent(), 0.7), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1-wide line wholly inside the tile, and the smaller radius
        // keeps it parallel to the filled edge.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

} // namespace

// ---- ChoiceTiles ----

ChoiceTiles::ChoiceTiles(const QList<Choice>& options, const QString& current, QWidget* parent)
    : QWidget(parent), options_(options), current_(current)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const Choice& c : options_) {
        auto* t = new Tile(this, [c](QPainter& p, const Tile* tile) {
            const bool dark = Theme::isDark(tile);
            const double s = kit::uiScale();
            const QRectF r(tile->rect());
            tileFace(p, r, 8 * s, tile->on, kit::primary(dark, 0.05));
            const QColor ink = tile->on ? Theme::limeInk().resolve(dark) : kit::secondary(dark);
            QFont lf = kit::font(10, QFont::Medium);
            // A label a little too long for a narrow tile is set a little smaller, so it still
            // reads whole; only a much longer one is cut short.
            const double room = r.width() - 8 * s;
            const double wide = QFontMetricsF(lf).horizontalAdvance(c.label);
            // With 56 of room, a label 64 wide is set at 0.875 of its size; one 80 wide would need
            // 0.7, so it stops at 0.8 and elidedText cuts the rest.
            if (wide > room && room > 0) lf.setPixelSize(std::max(1, int(lf.pixelSize() * std::max(0.8, room / wide))));
            const QFontMetricsF fm(lf);
            const double glyph = 15 * s * 1.15, gap = 4 * s;
            const double block = glyph + gap + fm.height();
            const double top = (r.height() - block) / 2;
            icons::paint(p, QRectF(r.center().x() - glyph / 2, top, glyph, glyph), c.icon, ink);
            p.setFont(lf);
            p.setPen(ink);
            const QRectF textRect(4 * s, top + glyph + gap, room, fm.height());
            p.drawText(textRect, Qt::AlignCenter, fm.elidedText(c.label, Qt::ElideRight, textRect.width()));
        });
        t->setObjectName(c.id);
        t->setToolTip(c.label);
        // Clicking the marked tile reports its id again.
        connect(t, &QAbstractButton::clicked, this, [this, id = c.id] { emit pick(id); });
        tiles_ << t;
    }
    setCurrent(current);
    setFixedHeight(kit::scaledInt(46));
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key != QLatin1String("uiScale")) return;
        // The gap scales too, so the tiles are placed again even when no resize event follows.
        setFixedHeight(kit::scaledInt(46));
        layoutTiles();
    });
}

// An id that no option has leaves every tile unmarked. The cast holds because tiles_ gets nothing
// but Tile objects.
void ChoiceTiles::setCurrent(const QString& current)
{
    current_ = current;
    for (int i = 0; i < tiles_.size(); ++i) {
        static_cast<Tile*>(tiles_[i])->on = options_[i].id == current_;
        tiles_[i]->update();
    }
}

QSize ChoiceTiles::sizeHint() const
{
    // Three options ask for 192 × 46 at scale 1; an empty list still asks for the width of one
    // tile.
    return {kit::scaledInt(64) * int(std::max<qsizetype>(1, options_.size())), kit::scaledInt(46)};
}

void ChoiceTiles::resizeEvent(QResizeEvent*) { layoutTiles(); }

void ChoiceTiles::layoutTiles()
{
    const QList<QRectF> rects = rowTiles(int(tiles_.size()), width(), height(), kit::scaled(6));
    // toAlignedRect rounds outward, so a tile from 0 to 61.5 becomes 62 wide and takes the half
    // pixel from the gap.
    for (int i = 0; i < tiles_.size(); ++i) tiles_[i]->setGeometry(rects[i].toAlignedRect());
}

// ---- Looks ----

namespace Looks {

const std::array<LookPreset, 4>& all()
{
    // LookPresets marks its tiles by index into this table, so its order is the order of the
    // tiles.
    static const std::array<LookPreset, 4> table = {{
        {QStringLiteral("edge"), QStringLiteral("Edge"), 0, 0, 0},
        {QStringLiteral("classic"), QStringLiteral("Classic"), 1, 0, 0.8},
        {QStringLiteral("cards"), QStringLiteral("Cards"), 2, 3, 1.6},
        {QStringLiteral("float"), QStringLiteral("Floating"), 3, 7, 2.6},
    }};
    return table;
}

bool matches(const LookPreset& p, double gap, double pad, double radius)
{
    // A radius of 0.84 still matches 0.8, and 0.86 does not.
    return std::fabs(p.gap - gap) < 0.05 && std::fabs(p.pad - pad) < 0.05 && std::fabs(p.radius - radius) < 0.05;
}

std::optional<LookPreset> matching(double gap, double pad, double radius)
{
    // The gaps of the presets lie 1 apart, so at most one of them can match.
    for (const LookPreset& p : all())
        if (matches(p, gap, pad, radius)) return p;
    return std::nullopt;
}

QString name(double gap, double pad, double radius)
{
    if (const auto p = matching(gap, pad, radius)) return p->label;
    return QStringLiteral("Custom");
}

QList<MiniTile> miniature(const QString& lay, int count, const LookPreset& preset, double w, double h, bool on)
{
    QList<MiniTile> out;
    const int n = count < 2 ? 1 : count;
    const QList<QRectF> rects = Layouts::rects(lay, n, preset.gap, preset.pad);
    // The radius is a percentage of the width, enlarged 1.6 times: 2.6 on a width of 56 gives
    // about 2.33.
    const double radius = preset.radius / 100.0 * w * 1.6;
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        out << MiniTile{QRectF(r.x() * w, r.y() * h, r.width() * w, r.height() * h), radius,
                        kit::withAlpha(personColor(i), on ? 0.9 : 0.55)};
    }
    return out;
}

} // namespace Looks

// ---- LookPresets ----

LookPresets::LookPresets(const QString& lay, int count, double gap, double pad, double radius, QWidget* parent)
    : QWidget(parent), lay_(lay), count_(count), gap_(gap), pad_(pad), radius_(radius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const LookPreset& preset : Looks::all()) {
        // Captures the widget, not the layout, so the miniature follows setShot on the next paint.
        auto* t = new Tile(this, [this, preset](QPainter& p, const Tile* tile) {
            const bool dark = Theme::isDark(tile);
            const double s = kit::uiScale();
            const QRectF r(tile->rect());
            tileFace(p, r, 7 * s, tile->on, Qt::transparent);
            const QRectF inner = r.adjusted(4 * s, 4 * s, -4 * s, -4 * s);
            const QFont lf = kit::font(9, QFont::Medium);
            const QFontMetricsF fm(lf);
            // The miniature keeps 16:9 and fits the tile's width (or what the label leaves).
            double w = inner.width(), h = w * 9 / 16;
            const double room = inner.height() - 4 * s - fm.height();
            // At a width of 56 the height is 31.5; if the label leaves just 27, the miniature
            // becomes 48 × 27.
            if (h > room && room > 0) { h = room; w = h * 16 / 9; }
            const QRectF mini(inner.center().x() - w / 2, inner.top(), w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawRoundedRect(mini, 3 * s, 3 * s);
            for (const Looks::MiniTile& m : Looks::miniature(lay_, count_, preset, w, h, tile->on)) {
                p.setBrush(m.color);
                p.drawRoundedRect(m.rect.translated(mini.topLeft()), m.radius, m.radius);
            }
            p.setFont(lf);
            p.setPen(tile->on ? kit::primary(dark, 0.85) : kit::secondary(dark));
            p.drawText(QRectF(inner.left(), mini.bottom() + 4 * s, inner.width(), fm.height()), Qt::AlignCenter,
                       fm.elidedText(preset.label, Qt::ElideRight, inner.width()));
        });
        t->setObjectName(preset.id);
        t->setToolTip(preset.label);
        // Sends the preset's exact values, so passing them back to setLook marks this tile.
        connect(t, &QAbstractButton::clicked, this, [this, preset] { emit pick(preset.gap, preset.pad, preset.radius); });
        tiles_ << t;
    }
    setLook(gap, pad, radius);
    // A row never squeezed below its miniatures and labels.
    setFixedHeight(sizeHint().height());
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key != QLatin1String("uiScale")) return;
        setFixedHeight(sizeHint().height());
        layoutTiles();
    });
}

// The marks depend on the look alone, so a new layout needs only a repaint.
void LookPresets::setShot(const QString& lay, int count)
{
    lay_ = lay;
    count_ = count;
    for (auto* t : tiles_) t->update();
}

void LookPresets::setLook(double gap, double pad, double radius)
{
    gap_ = gap;
    pad_ = pad;
    radius_ = radius;
    for (int i = 0; i < tiles_.size(); ++i) {
        // With a custom look no preset matches and no tile is marked.
        static_cast<Tile*>(tiles_[i])->on = Looks::matches(Looks::all()[size_t(i)], gap, pad, radius);
        tiles_[i]->update();
    }
}

QSize LookPresets::sizeHint() const
{
    // Four tiles of 64 wide: a 56 × 31.5 miniature, the label and the padding.
    const double s = kit::uiScale();
    // The sum is in unscaled units, so the font height is divided by s before everything is
    // multiplied by it. At scale 1 the row is 274 wide and 43.5 plus the label high.
    const double h = 4 + 56 * 9.0 / 16 + 4 + QFontMetricsF(kit::font(9, QFont::Medium)).height() / s + 4;
    return {int(std::lround((4 * 64 + 3 * 6) * s)), int(std::lround(h * s))};
}

void LookPresets::resizeEvent(QResizeEvent*) { layoutTiles(); }

void LookPresets::layoutTiles()
{
    const QList<QRectF> rects = rowTiles(int(tiles_.size()), width(), height(), kit::scaled(6));
    for (int i = 0; i < tiles_.size(); ++i) tiles_[i]->setGeometry(rects[i].toAlignedRect());
}

} // namespace sk
