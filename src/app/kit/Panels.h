#pragma once
#include "kit/Theme.h"
#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace sk {

// The surfaces of the floating sheets of a window.
enum class SheetKind {
    GlassSheet,       // the glass surface at a given radius, whatever the look
    ClassicFloating,  // the classic card in a given colour, whatever the look
    Floating,         // glass sheet of radius 18 in the glass look, else the classic card
    Rail,             // glass sheet of radius 22, else the classic card in the panel colour
    Dock,             // glass sheet of radius 16, else the classic tool-dock card
};

// Which colour a classic card is filled with; read again at each paint, so a change of shade shows.
enum class SheetFill { Panel, Room };

// Everything a sheet paints, decided from the look, the settings and the appearance.
struct SheetLook {
    double radius = 14;
    bool material = false;      // the thin see-through material behind
    bool glassRim = false;      // the glass surface's own faint rim
    QColor fill;                // over the material, or solid; invalid for none
    bool topHighlight = false;  // a 1-point border inside the edge fading from top to bottom
    QColor stroke;              // a 1-point border centred on the edge; invalid for none
    double shadowAlpha = 0, shadowRadius = 0, shadowDy = 0;
    bool clips = false;         // the content is cut at the rounded corners
};

SheetLook sheetLook(SheetKind kind, bool liquid, bool glass, int shade, const Theme::Dynamic& colour,
                    double glassRadius, bool dark);
// The opacity of a classic card's fill over the material at a shade (see-through panels on).
double classicFillOpacity(int shade);
// The thin material's tint for an appearance.
QColor materialColour(bool dark);

void paintSheet(QPainter& p, const QRectF& rect, const SheetLook& look, bool dark);
void paintSheetShadow(QPainter& p, const QRectF& rect, const SheetLook& look);

// A floating sheet: paints its surface behind its children and, in the classic look, cuts
// them at its rounded corners. It adds no padding. Its shadow is painted by the window's room
// (see GlassRoom), since a widget cannot paint outside itself.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(SheetKind kind, QWidget* parent = nullptr);
    ~FloatingPanel() override;
    // Every panel that exists, in the order they were made (the backdrops paint their shadows
    // from it without walking the window's whole widget tree at every paint).
    static const QList<FloatingPanel*>& all();
    void setFill(SheetFill fill);
    void setGlassRadius(double radius);
    SheetKind kind() const { return kind_; }
    SheetLook look() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* e) override;

private:
    void clipChildren();
    void geometryMoved();
    SheetKind kind_;
    SheetFill fill_ = SheetFill::Panel;
    double glassRadius_ = 18;
};

// A faint rounded fill of the label ink under a group of controls (a block of options, a search
// field's capsule): the ink at `alpha`, with corners of `radius`, or half its height when
// `radius` is negative.
class TintBlock : public QWidget {
public:
    TintBlock(double alpha, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double alpha_, radius_;
};

// Paints the shadows of every visible floating sheet of `host`'s window, in `host`'s
// coordinates; a room calls it before its children paint.
void paintPanelShadows(QPainter& p, QWidget* host);

} // namespace sk
