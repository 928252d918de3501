#pragma once
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace sk {

// How a thumbnail place is filled, first rule that applies.
enum class ThumbFill { Graphic, Screen, Person, Plain };
struct ThumbPlace {
    ThumbFill fill = ThumbFill::Plain;
    int person = 0;  // the person colour's index, for Person
};
ThumbPlace thumbPlace(int i, bool screenFirst, std::optional<int> graphicAt, bool tint);

// The small picture of a layout kind every layout picker shows: a dark 16:9 frame with one
// rounded tile per place, the people's places optionally in their colours, a screen
// recording's place in light grey with a display glyph and a graphic's place in the accent.
struct LayoutThumbSpec {
    QString id;
    int count = 1;                 // places; below 1 counts as 1
    bool screenFirst = false;
    std::optional<int> graphicAt;
    bool tint = false;
};
// Draws the thumbnail fitted 16:9 into `space`.
void paintLayoutThumb(QPainter& p, const QRectF& space, const LayoutThumbSpec& spec);

class LayoutThumb : public QWidget {
    Q_OBJECT
public:
    explicit LayoutThumb(LayoutThumbSpec spec, QWidget* parent = nullptr);
    void setSpec(LayoutThumbSpec spec);
    const LayoutThumbSpec& spec() const { return spec_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w * 9 / 16; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LayoutThumbSpec spec_;
};

} // namespace sk
