#pragma once
// The Edit stage's decisions as plain functions: names, symbols and help texts of the stages,
// rails and tools; which inspector shows; which rail buttons and chips are lit; the marks
// chip's text; the layout kinds the strip offers; and the sizes that follow "uiScale".
// The widgets only draw what these say.
#include "document/Document.h"
#include "editor/Editor.h"
#include "project/Edit.h"
#include <QList>
#include <QString>
#include <optional>

namespace sk {

// ---- Stages ----
QString stageTitle(Stage s);
QString stageIcon(Stage s);
QString stageSubtitle(Stage s);
// "Setup: Intro · title · outro"
QString stageHelp(Stage s);
// The stage named by a stored title; none for anything else (an empty text included).
std::optional<Stage> stageFrom(const QString& title);
inline constexpr Stage kStages[] = {Stage::Setup, Stage::Edit, Stage::Preview};

// ---- Rails ----
QString railTitle(Rail r);
QString railIcon(Rail r);
std::optional<Rail> railFrom(const QString& title);
inline constexpr Rail kRails[] = {Rail::Media, Rail::Layouts, Rail::Graphics, Rail::Script, Rail::Voices, Rail::Smart};

// One button of the icon rail: what it draws and says. `action` tells the rail what it does.
struct RailButtonSpec {
    enum class Action { Open, Inspector, Timeline, Keys };
    QString symbol;
    bool on = false;
    bool quiet = false;   // shows its state by brightness only, never by the highlight
    QString help;
    Action action = Action::Open;
    Rail rail = Rail::Media;  // for Open
    // The highlight behind the symbol: on and not quiet.
    bool highlighted() const { return on && !quiet; }
};
// The rail top to bottom: six panel buttons, then (after the flexible space) the inspector
// and timeline switches and the keyboard reference.
QList<RailButtonSpec> railButtons(const Panels& ui, Rail rail, bool showKeys);

// ---- Tools ----
QString toolName(Tool t);
QString toolIcon(Tool t);
QString toolKey(Tool t);
QString toolDescription(Tool t);
// "Callout (T) — Adds a callout at the playhead"
QString toolHelp(Tool t);
std::optional<Tool> toolFrom(const QString& name);
inline constexpr Tool kTools[] = {Tool::Select, Tool::Blade, Tool::Range, Tool::Text, Tool::Name};

// ---- The inspector column ----
struct InspectorChoice {
    enum class Kind { None, Shot, Graphic };
    Kind kind = Kind::None;
    QString id;  // the graphic's or the shot's id
};
// The selected graphic when it still exists, else the shot at the playhead (the last shot past
// the end), else nothing (an edit without shots).
InspectorChoice inspectorFor(const Edit& edit, const std::optional<QString>& selOv, double showTime);

// ---- The control bar's chips ----
// A person's chip is lit when the shot shows that person alone, or, for a screen recording,
// when the screen leads the shot's places.
bool personChipOn(const std::optional<Shot>& shot, const QString& pid, bool screen);
// The everyone chip is lit when the shot shows two or more places.
bool everyoneChipOn(const std::optional<Shot>& shot);
// "Cut to Ada from here (1)" or, for a screen recording, "Show the screen from here, speaker in a corner (2)".
QString personChipHelp(const QString& name, int index, bool screen);
// The layout a screen chip asks for: "solo" with fewer than two people, else "pip".
QString screenChipLayout(int peopleCount);
// The marks chip's text: the marked length when a cut is possible, else "In m:ss" or
// "Out m:ss"; none with neither mark set.
std::optional<QString> marksText(const std::optional<double>& in, const std::optional<double>& out);

// ---- The layout strip ----
// The kinds offered for a project of that many people, in table order.
QStringList offeredLayouts(int peopleCount);
// How many places a kind's thumbnail draws for a shot showing `n` cameras (n: the shot's
// slots, or the project's people without a shot; 1 to 4).
int stripPlaces(const QString& kind, int n);
int stripCount(const std::optional<Shot>& shot, int peopleCount);


// ---- Sizes that follow the interface scale ("uiScale" as stored: 0 counts as 1) ----
double railButtonSide(double uiScaleRaw);     // 36 × u
double railSymbolSize(double uiScaleRaw);     // 15 × u
double personChipSide(double uiScaleRaw);     // 28 × u
// The timeline band: B + the lane heights + 10, B = 38 × u + 68.
double timelineBandHeight(double uiScaleRaw, bool graphicsOpen, int graphicRows, bool voicesOpen, int people);

} // namespace sk
