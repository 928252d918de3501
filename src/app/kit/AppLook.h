#pragma once
#include "kit/Settings.h"
#include <QPalette>
#include <QProxyStyle>

namespace sk {

// Qt's own controls (check boxes, radio buttons, menus, tooltips, file dialogs, message boxes)
// in the program's look: the program's palette with the accent as highlight, in the dark or
// the light appearance as "appearance" says, and indicators drawn so they read on either.
namespace AppLook {

// Whether an appearance setting shows dark; "system" follows what the desktop gave at launch.
bool darkFor(Settings::Scheme scheme, bool systemDark);

// Sets the application's style, palette and font from "appearance" and "uiScale", and keeps
// following them. Dialogs
// are Qt's own, so they take the look too. Safe to call more than once.
void install();
// Applies the palette of the current "appearance" and the font size of the current "uiScale"
// to the application and its tooltips.
void apply();
// Whether the desktop's own palette at launch was dark.
bool systemDark();

} // namespace AppLook

// The program's style for Qt's controls: Fusion, with check boxes and radio buttons drawn as
// a faint well with a clear edge that fills with the accent when on, and progress bars as a
// rounded track that reads on either appearance, filled with the accent.
class ProgramStyle : public QProxyStyle {
    Q_OBJECT
public:
    ProgramStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace sk
