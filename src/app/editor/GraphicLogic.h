#pragma once
#include "project/Edit.h"
#include "project/Overlay.h"
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace sk {

// What the graphic inspector shows and decides, as plain functions of a graphic's row, the
// house style and the edit.
namespace GraphicLogic {

// The header label of a graphic kind ("Name title", "Big title"…), "Graphic" for any other.
QString kindLabel(const QString& kind);
// The nine anchor codes in grid order (TL, TC, TR, ML, MC, MR, BL, BC, BR) and their names.
const QStringList& posCodes();
std::optional<QString> posName(const QString& code);
// A cell of the 3 × 3 position grid on a box W × H: the outer cells keep 8 from the edges.
QRectF posCell(const QString& code, double w, double h);

// ---- Groups ----
enum class Tint { Accent, Teal, Pink, Blue, Orange };
struct Group {
    QString id, title, icon;
    Tint tint;
    std::optional<QString> summary;
};
// The groups between the header and Delete, in order, with their summaries.
QList<Group> groups(const Overlay& ov);

// ---- Text ----
struct Field {
    QString key, label;
    bool lines = false;  // a multi-line box
};
QList<Field> fields(const QString& kind);
// The undo name of a field's typing: "Edit " and the label in lower case.
QString fieldStep(const QString& label);
// The value a field shows: the key's text, else empty.
QString fieldText(const QJsonObject& row, const QString& key);
// The text size factor: "scale", 1 when missing, 0 when not a number; its text and what a drag stores.
double scale(const QJsonObject& row);
QString scaleText(double v);
double storeScale(double v);
// The typeface the Text group shows: editorial for a quote without its own, else the row's
// or the house's or modern.
QString typeface(const Overlay& ov, const QJsonObject& house);

// ---- Style card of a name title ----
struct Look {
    std::optional<QString> style;  // a known style's stored value, none without one
    QString accent;
    QString font;
};
Look nameTitleLook(const Overlay& ov, const QJsonObject& house);
// The house style ("lt"): the edit's dictionary, empty when missing or not one.
QJsonObject house(const Edit& edit);
// Merges keys into the house style; a given key replaces a stored one, others stay.
void mergeHouse(Edit& edit, const QJsonObject& patch);

// ---- Colours ----
struct ColourRow {
    QString label, key, icon;
    bool autoChoice = false;
};
QList<ColourRow> colourRows(const QString& kind);
const QStringList& colourSwatches();
// A big title dims the picture behind it unless "scrim" is false.
bool scrim(const QJsonObject& row);

// ---- Quote look ----
struct QuoteLook { QString id, label, icon; };
const QList<QuoteLook>& quoteLooks();
QString quoteLook(const QJsonObject& row);              // "card" when not text
std::optional<QString> quoteLookLabel(const QJsonObject& row);

// ---- Display ----
struct DisplayOption { QString id, label, icon; };
QList<DisplayOption> displayOptions(const Overlay& ov);
// "tile" in its own box, "full" at size 100 or more, else "float".
QString displayCurrent(const Overlay& ov);
struct Patch {
    QString name;
    QJsonObject patch;
};
Patch displayPatch(const Overlay& ov, const QString& picked);
QString displayExplanation(const Overlay& ov);
// The size field: shown, its value (missing 34 for clips, else 28; 0 when not a number), its
// text (whole number towards zero and " %") and what a drag stores (a whole number, halves away).
bool showsSize(const Overlay& ov);
double size(const Overlay& ov);
QString sizeText(double v);
double storeSize(double v);
// The fit segment: "contain" when stored so, else "cover".
QString fit(const QJsonObject& row);

// ---- Timing ----
QString durText(double v);     // "%.1f s"
double storeDur(double v);     // to the nearest 0.5

// ---- The camera layout of a graphic in its own box ----
struct GridOption { QString id, label; };
// The cameras the graphic shares the grid with: the shot at its start (the last shot when its
// start lies in none), else the number of people; at most 3.
int gridCameras(const Edit& edit, const Overlay& ov, int people);
// The options admitting cameras + 1 places, in table order.
QList<GridOption> gridOptions(int cameras);
// The layout the grid uses with the playhead held inside the graphic's span.
QString gridInUse(const Edit& edit, const Overlay& ov, double showTime);
// Whether an option is the selected one: the stored "gridLay" when it is there (a non-text one
// selects nothing), else the layout in use.
bool gridSelected(const QJsonObject& row, const QString& option, const QString& inUse);
QString spot(const QJsonObject& row);   // "last" or "first"

} // namespace GraphicLogic
} // namespace sk
