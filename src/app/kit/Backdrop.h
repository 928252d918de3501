#pragma once
#include <QImage>
#include <QSizeF>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace sk {

// The ambient light's strength by shade (0…4), and how opaque the room is over the desktop.
double ambientStrength(int shade);
double roomOpacity(int shade);
// The light's picture: the frame filled into 96 × 54 and blurred there.
QImage ambientImage(const QImage& frame);
// Where the light is drawn in a view: 1.2 times the view's size, centred, so a tenth of the
// view hangs over each edge.
QRectF ambientRect(const QSizeF& view);

// The room behind an editor window's panels: a neutral ground standing for the desktop, the
// room colour at its shade's opacity, the ambient light of the camera on screen, and a shading
// gradient. It also paints the shadows of the window's floating sheets. It takes no clicks.
class GlassRoom : public QWidget {
    Q_OBJECT
public:
    explicit GlassRoom(QWidget* parent = nullptr);
    // The current camera's frame; a null image switches the light off.
    void setAmbientFrame(const QImage& frame);
    bool hasLight() const { return !light_.isNull(); }
    const QImage& light() const { return light_; }
    // What the room's picture is drawn from: its size, look, light and the panels' shadows.
    // It changes exactly when the picture does.
    std::vector<double> pictureKey() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage light_;
    QImage picture_;               // the whole room, drawn again only when its key changes
    std::vector<double> pictureKey_;
};

// The backdrop of windows without a camera (the welcome window): the room without a light in
// the glass look; in the classic look the flat room with one soft accent glow near the top left.
class RoomBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit RoomBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Paints the room layers (without shadows) into `rect`: used by both backdrops.
void paintRoom(QPainter& p, const QRectF& rect, int shade, bool dark, const QImage& light);

} // namespace sk
