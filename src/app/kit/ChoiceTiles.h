#pragma once
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QAbstractButton;

namespace sk {

// One choice of a row of tiles.
struct Choice {
    QString id;
    QString label;
    QString icon;  // a symbol name
};

// The rectangles of n equal tiles sharing a row `width` wide with `spacing` between them.
QList<QRectF> rowTiles(int n, double width, double height, double spacing);

// A row of equal tiles, each a symbol over a short label; the tile whose id is `current` is
// marked. A click reports the tile's id through `pick`; the caller stores the choice.
class ChoiceTiles : public QWidget {
    Q_OBJECT
public:
    ChoiceTiles(const QList<Choice>& options, const QString& current, QWidget* parent = nullptr);
    void setCurrent(const QString& current);
    QString current() const { return current_; }
    const QList<Choice>& options() const { return options_; }
    QList<QAbstractButton*> tiles() const { return tiles_; }
    QSize sizeHint() const override;

signals:
    void pick(const QString& id);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutTiles();
    QList<Choice> options_;
    QString current_;
    QList<QAbstractButton*> tiles_;
};

// The four named looks of a camera layout: how far apart the tiles sit (gap), how far they stay
// from the frame's edge (pad) and how round their corners are (radius).
struct LookPreset {
    QString id;
    QString label;
    double gap, pad, radius;
};

namespace Looks {
// "edge", "classic", "cards", "float", in this order.
const std::array<LookPreset, 4>& all();
// Whether a preset matches a look: gap, pad and radius each within 0.05.
bool matches(const LookPreset& preset, double gap, double pad, double radius);
// The first preset (in table order) that matches the look; none for a custom look.
std::optional<LookPreset> matching(double gap, double pad, double radius);
// The look's name: the label of the first matching preset, else "Custom".
QString name(double gap, double pad, double radius);

// One camera place of a miniature, in the miniature's own coordinates.
struct MiniTile {
    QRectF rect;
    double radius;
    QColor color;  // the person colour of its index, at 0.9 when the tile is on, 0.55 off
};
// The miniature of layout `lay` with `count` cameras (one when below 2) drawn with a preset,
// on an area of W × H (the frame's 16:9).
QList<MiniTile> miniature(const QString& lay, int count, const LookPreset& preset, double w, double h, bool on);
} // namespace Looks

// The row of the four looks, each tile a live miniature of the shot's own layout with that
// look; the tile matching the current look is marked. A click reports the preset's values.
class LookPresets : public QWidget {
    Q_OBJECT
public:
    LookPresets(const QString& lay, int count, double gap, double pad, double radius, QWidget* parent = nullptr);
    void setShot(const QString& lay, int count);
    void setLook(double gap, double pad, double radius);
    QList<QAbstractButton*> tiles() const { return tiles_; }
    QString lay() const { return lay_; }
    int count() const { return count_; }
    double gap() const { return gap_; }
    double pad() const { return pad_; }
    double radius() const { return radius_; }
    QSize sizeHint() const override;

signals:
    void pick(double gap, double pad, double radius);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutTiles();
    QString lay_;
    int count_;
    double gap_, pad_, radius_;
    QList<QAbstractButton*> tiles_;
};

} // namespace sk
