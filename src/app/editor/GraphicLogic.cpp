/*
 * Turns a graphic's stored JSON row into the labels, choices and numbers an inspector can display,
 * and turns a picked choice back into values to store. Readers such as `size`, `scrim` and
 * `quoteLook` supply a default for a missing key, so a sparse row still reads as a complete
 * graphic. `displayCurrent` and `displayPatch` are two halves of one mapping: the patch writes the
 * `mode` and `size` values from which the current choice is later derived. Nothing is kept between
 * calls except constant tables, and `mergeHouse` is the one function that alters the edit it is
 * given.
 */
#include "editor/GraphicLogic.h"
#include "kit/ScrubField.h"
#include "render/NameTitles.h"
#include <QJsonValue>
#include <cmath>

namespace sk::GraphicLogic {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }
bool textRow(const Overlay& ov) { return ov.type() == QLatin1String("text"); }
bool picture(const Overlay& ov) { return ov.type() == QLatin1String("image") || ov.type() == QLatin1String("video"); }
bool quote(const Overlay& ov) { return ov.kind() == QLatin1String("quote"); }
// A stored number: the value when it is one, `missing` when absent, 0 for anything else.
double number(const QJsonObject& row, const QString& key, double missing)
{
    // Absent and malformed values are told apart: with `missing` 28, a row without the key gives
    // 28, while a stored string or null gives 0.
    const QJsonValue v = row.value(key);
    if (v.isUndefined()) return missing;
    return v.isDouble() ? v.toDouble() : 0;
}
} // namespace

QString kindLabel(const QString& kind)
{
    static const QList<std::pair<QString, QString>> table = {
        {"lt", "Name title"}, {"title", "Big title"}, {"quote", "Quote"},
        {"text", "Callout"},  {"image", "Image"},     {"video", "B-roll clip"}};
    for (const auto& [k, label] : table)
        if (k == kind) return label;
    // An unknown kind still gets a usable label.
    return QStringLiteral("Graphic");
}

const QStringList& posCodes()
{
    // Row by row from the top, left to right. `posName` uses the index found here in its own list,
    // so both lists must keep the same order and length.
    static const QStringList codes = {"TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR"};
    return codes;
}

std::optional<QString> posName(const QString& code)
{
    static const QStringList names = {"Top left", "Top", "Top right", "Left", "Middle", "Right",
                                      "Bottom left", "Bottom", "Bottom right"};
    const qsizetype i = posCodes().indexOf(code);
    if (i < 0) return std::nullopt;
    return names[i];
}

// The cell is 26 % of the width and 22 % of the height, and the space left inside an 8-unit margin
// is split between three columns and three rows. For "BR" in 320 × 180 the cell is 83.2 × 39.6 at
// (228.8, 132.4), so it ends at 312 and 172, exactly 8 short of each edge.
QRectF posCell(const QString& code, double w, double h)
{
    // A code of another length yields an empty rectangle. This check also protects the two index
    // reads below; unrecognised letters fall through to the right column and the bottom row.
    if (code.size() != 2) return {};
    const int col = code[1] == 'L' ? 0 : code[1] == 'C' ? 1 : 2;
    const int row = code[0] == 'T' ? 0 : code[0] == 'M' ? 1 : 2;
    const double cw = 0.26 * w, ch = 0.22 * h;
    return {8 + col * (w - 16 - cw) / 2, 8 + row * (h - 16 - ch) / 2, cw, ch};
}

// The order of appending is the order of the returned groups. The last value of a group is a
// summary of its current setting, or none.
QList<Group> groups(const Overlay& ov)
{
    QList<Group> out;
    const QString type = ov.type(), kind = ov.kind();
    const bool lt = type == QLatin1String("lt");
    if (lt) out << Group{"style", "Style", "sparkles", Tint::Accent, std::nullopt};
    if (lt || textRow(ov)) {
        out << Group{"content", "Text", "textformat", Tint::Teal, std::nullopt};
        out << Group{"colours", "Colours", "paintpalette.fill", Tint::Pink, std::nullopt};
    }
    if (quote(ov)) out << Group{"quote-look", "Look", "quote.bubble.fill", Tint::Accent, quoteLookLabel(ov.j)};
    if (picture(ov) || quote(ov))
        out << Group{"display", "Display", "rectangle.3.group.fill", Tint::Blue,
                     ov.inGrid() ? std::optional<QString>(QStringLiteral("Own box")) : std::nullopt};
    // A graphic in the grid gets its place from the layout, so it has no position group. An
    // unknown position code leaves the group without a summary.
    if (!ov.inGrid()) out << Group{"position", "Position", "square.grid.3x3.fill", Tint::Blue, posName(ov.pos())};
    out << Group{"timing", "Timing", "clock.fill", Tint::Orange, std::nullopt};
    return out;
}

QList<Field> fields(const QString& kind)
{
    if (kind == QLatin1String("lt")) return {{"name", "Name", false}, {"role", "Role", false}};
    if (kind == QLatin1String("title")) return {{"text", "Headline", true}, {"sub", "Line below", false}};
    if (kind == QLatin1String("quote")) return {{"text", "What was said", true}, {"by", "Who said it", false}};
    return {{"text", "Text", true}};
}

// Builds the undo step's name from a field label: "Who said it" becomes "Edit who said it".
QString fieldStep(const QString& label) { return QStringLiteral("Edit ") + label.toLower(); }

QString fieldText(const QJsonObject& row, const QString& key)
{
    const QJsonValue v = row.value(key);
    return v.isString() ? v.toString() : QString();
}

double scale(const QJsonObject& row) { return number(row, QStringLiteral("scale"), 1); }
// Shows the factor as a rounded percentage: 1.25 becomes "125 %".
QString scaleText(double v) { return QString::number(std::llround(v * 100)) + QStringLiteral(" %"); }
double storeScale(double v) { return roundStep(v, 0.05); }

QString typeface(const Overlay& ov, const QJsonObject& house)
{
    // A quote without its own `macFont` takes the editorial face before the house settings are
    // consulted. Once the key exists, the quote resolves its font like other graphics.
    if (quote(ov) && !ov.j.contains(QStringLiteral("macFont"))) return LTFont(LTFont::Editorial).rawValue();
    return LTFont::of(ov.j, house).rawValue();
}

Look nameTitleLook(const Overlay& ov, const QJsonObject& house)
{
    Look look;
    // When no style is resolved, `look.style` keeps its initial value.
    if (const auto s = LTStyle::of(ov, house)) look.style = s->rawValue();
    const QJsonValue own = ov.j.value(QStringLiteral("accent")), shared = house.value(QStringLiteral("accent"));
    // The graphic's own accent wins over the house accent, and the fixed colour comes last. Only
    // the JSON type is tested, so an empty string still counts as a set colour.
    look.accent = own.isString() ? own.toString() : shared.isString() ? shared.toString() : QStringLiteral("#8652ff");
    look.font = LTFont::of(ov.j, house).rawValue();
    return look;
}

QJsonObject house(const Edit& edit) { return edit.doc.value(QStringLiteral("lt")).toObject(); }

// Keys in `patch` replace those of the same name and the other house settings stay. The merge is
// shallow: a nested object is replaced whole.
void mergeHouse(Edit& edit, const QJsonObject& patch)
{
    QJsonObject lt = house(edit);
    for (auto it = patch.begin(); it != patch.end(); ++it) lt.insert(it.key(), it.value());
    // `lt` is a copy, so the merged object has to be put back for the edit to change.
    edit.doc.insert(QStringLiteral("lt"), lt);
}

QList<ColourRow> colourRows(const QString& kind)
{
    return {{"Accent", "accent", "sparkle", false},
            {kind == QLatin1String("title") ? "Backdrop" : "Background", "fill", "rectangle.fill", true},
            {"Text", "ink", "textformat", true}};
}

const QStringList& colourSwatches()
{
    static const QStringList s = {"#ffffff", "#0b0b0d", "#8652ff", "#a98bff", "#ff6369", "#f1a10d", "#6ba4ff"};
    return s;
}

bool scrim(const QJsonObject& row)
{
    const QJsonValue v = row.value(QStringLiteral("scrim"));
    // Only a stored `false` turns it off; an absent key, null or a number all read as on.
    return !(v.isBool() && !v.toBool());
}

const QList<QuoteLook>& quoteLooks()
{
    static const QList<QuoteLook> looks = {{"card", "Card", "quote.bubble"},
                                           {"minimal", "Minimal", "text.quote"},
                                           {"bold", "Bold", "rectangle.fill"},
                                           {"paper", "Paper", "doc.plaintext"}};
    return looks;
}

QString quoteLook(const QJsonObject& row)
{
    const QJsonValue v = row.value(QStringLiteral("quoteLook"));
    // An unknown look id is returned unchanged; `quoteLookLabel` then finds no match and gives
    // none.
    return v.isString() ? v.toString() : QStringLiteral("card");
}

std::optional<QString> quoteLookLabel(const QJsonObject& row)
{
    const QString id = quoteLook(row);
    for (const QuoteLook& l : quoteLooks())
        if (l.id == id) return l.label;
    return std::nullopt;
}

QList<DisplayOption> displayOptions(const Overlay& ov)
{
    QList<DisplayOption> out = {{"float", "Floating", "square.on.square"}, {"tile", "Own box", "rectangle.split.2x1"}};
    if (!quote(ov)) out << DisplayOption{"full", "Full frame", "rectangle.fill"};
    return out;
}

namespace {
bool fullFrame(const Overlay& ov)
{
    const QJsonValue v = ov.j.value(QStringLiteral("size"));
    // The threshold matches the 100 that `displayPatch` stores for "full".
    return v.isDouble() && v.toDouble() >= 100;
}
} // namespace

QString displayCurrent(const Overlay& ov)
{
    // The grid is tested first, because a graphic moved there keeps its stored `size`, which may
    // still be 100.
    if (ov.inGrid()) return QStringLiteral("tile");
    return fullFrame(ov) ? QStringLiteral("full") : QStringLiteral("float");
}

Patch displayPatch(const Overlay& ov, const QString& picked)
{
    if (picked == QLatin1String("tile")) return {"Put graphic in the grid", {{"mode", "tile"}}};
    if (picked == QLatin1String("full"))
        return {"Full-frame graphic", {{"mode", "float"}, {"size", 100}, {"pos", "MC"}, {"x", 0}, {"y", 0}}};
    if (quote(ov)) return {"Float graphic", {{"mode", "float"}}};
    // Writing a size below 100 is what ends full frame; changing `mode` alone would still read as
    // "full". The defaults are the same as in `size`.
    return {"Float graphic", {{"mode", "float"}, {"size", ov.type() == QLatin1String("video") ? 34 : 28}}};
}

QString displayExplanation(const Overlay& ov)
{
    if (ov.inGrid()) return QStringLiteral("Gets a box in the camera layout; the cameras make room.");
    if (fullFrame(ov)) return QStringLiteral("Covers the picture; the conversation keeps playing underneath.");
    return QStringLiteral("Floats over the cameras.");
}

bool showsSize(const Overlay& ov)
{
    if (ov.inGrid()) return false;
    if (quote(ov)) return false;
    return !fullFrame(ov);
}

double size(const Overlay& ov)
{
    return number(ov.j, QStringLiteral("size"), ov.type() == QLatin1String("video") ? 34 : 28);
}

// Cuts off the fraction, so 34.9 shows "34 %". Infinity and NaN become 0 before the cast, which is
// undefined for them.
QString sizeText(double v) { return QString::number(std::isfinite(v) ? (long long)std::trunc(v) : 0) + QStringLiteral(" %"); }
double storeSize(double v) { return roundStep(v, 1); }
QString fit(const QJsonObject& row)
{
    return row.value(QStringLiteral("fit")).toString() == QLatin1String("contain") ? QStringLiteral("contain") : QStringLiteral("cover");
}

QString durText(double v) { return QString::asprintf("%.1f s", v); }
double storeDur(double v) { return roundStep(v, 0.5); }

int gridCameras(const Edit& edit, const Overlay& ov, int people)
{
    // Looks just past the graphic's start rather than exactly on the boundary. Without a shot
    // there, the number of people stands in, and either count is limited to 0 to 3.
    const auto shot = edit.shot(ov.s() + 0.01);
    const int n = shot ? int(shot->slotIds.size()) : people;
    return std::clamp(n, 0, 3);
}

QList<GridOption> gridOptions(int cameras)
{
    static const QList<GridOption> table = {{"feat", "Big + beside"}, {"featb", "Big + strip"}, {"split", "Side by side"},
                                            {"pip", "Corner"},        {"row3", "In a row"},     {"auto", "Grid"}};
    // The graphic takes a box of its own: two cameras make a total of 3, and only layouts whose
    // range includes 3 are offered.
    const int total = cameras + 1;
    QList<GridOption> out;
    for (const GridOption& o : table) {
        const auto k = Layouts::kind(o.id);
        if (k && k->min <= total && total <= k->max) out << o;
    }
    return out;
}

QString gridInUse(const Edit& edit, const Overlay& ov, double showTime)
{
    const double s = ov.s();
    const auto shot = edit.shot(std::max(showTime, s));
    // Keeps the time inside the graphic, just short of its end. With a start of 10 and a duration
    // of 4, a playhead at 20 gives 13.99 and one at 5 gives 10. The outer `max` keeps the start
    // even when the duration is below 0.01.
    const double t = std::max(s, std::min(s + ov.dur() - 0.01, showTime));
    return edit.grid(shot ? shot->lay : QStringLiteral("auto"), shot ? shot->slotIds : QStringList{}, t).first;
}

bool gridSelected(const QJsonObject& row, const QString& option, const QString& inUse)
{
    const QJsonValue v = row.value(QStringLiteral("gridLay"));
    // Without a stored choice, the layout actually in use is highlighted. A stored value that is
    // not a string selects no option.
    if (v.isUndefined()) return option == inUse;
    return v.isString() && v.toString() == option;
}

QString spot(const QJsonObject& row)
{
    return row.value(QStringLiteral("spot")).toString() == QLatin1String("last") ? QStringLiteral("last") : QStringLiteral("first");
}

} // namespace sk::GraphicLogic
