/*
 * Works out what the editor window shows, such as titles, icons, help texts, lit buttons, layout
 * choices and sizes, purely from the values passed in. The texts sit in static tables indexed by
 * enum value, and the lookups from a title run the same title functions over the header's enum
 * lists, so both directions share one spelling. Longer help texts are put together from the single
 * ones, and railButtons() turns the panel state into a finished button list.
 */
#include "editor/StageModel.h"
#include "project/Layouts.h"
#include "project/Overlay.h"
#include "editor/LaneHeights.h"
#include "util/Clock.h"
#include <QKeySequence>
#include <algorithm>

namespace sk {

namespace {
// The enum's number is the table index, so each table below must keep the order in which the enum
// declares its values.
int stageIndex(Stage s) { return int(s); }
int railIndex(Rail r) { return int(r); }
int toolIndex(Tool t) { return int(t); }
} // namespace

// ---- Stages ----

QString stageTitle(Stage s)
{
    static const char* t[] = {"Setup", "Edit", "Preview"};
    return QString::fromLatin1(t[stageIndex(s)]);
}

QString stageIcon(Stage s)
{
    static const char* t[] = {"rectangle.stack", "slider.horizontal.3", "play.rectangle"};
    return QString::fromLatin1(t[stageIndex(s)]);
}

QString stageSubtitle(Stage s)
{
    // These are QString literals because the middle dot takes two bytes in UTF-8 source, which
    // fromLatin1 would turn into two characters.
    static const QString t[] = {QStringLiteral("Intro · title · outro"), QStringLiteral("Cameras · graphics · sound"),
                                QStringLiteral("Watch and export")};
    return t[stageIndex(s)];
}

QString stageHelp(Stage s) { return stageTitle(s) + QStringLiteral(": ") + stageSubtitle(s); }

std::optional<Stage> stageFrom(const QString& title)
{
    // The comparison is exact, including case, so "edit" finds nothing while "Edit" finds its
    // stage.
    for (Stage s : kStages)
        if (stageTitle(s) == title) return s;
    return std::nullopt;
}

// ---- Rails ----

QString railTitle(Rail r)
{
    static const char* t[] = {"Media", "Layouts", "Graphics", "Script", "Voices", "Smart"};
    return QString::fromLatin1(t[railIndex(r)]);
}

QString railIcon(Rail r)
{
    static const char* t[] = {"film.stack", "rectangle.split.2x2", "textformat", "text.alignleft", "waveform", "sparkles"};
    return QString::fromLatin1(t[railIndex(r)]);
}

std::optional<Rail> railFrom(const QString& title)
{
    for (Rail r : kRails)
        if (railTitle(r) == title) return r;
    return std::nullopt;
}

QList<RailButtonSpec> railButtons(const Panels& ui, Rail rail, bool showKeys)
{
    QList<RailButtonSpec> out;
    int i = 0;
    for (Rail r : kRails) {
        ++i;
        // The counter is raised before use, so the first rail gets Ctrl+1 and the sixth Ctrl+6.
        // The keys follow the order of kRails: reordering that list changes the shortcuts named in
        // the help.
        const QString keys = QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + i)).toString(QKeySequence::NativeText);
        RailButtonSpec b;
        b.symbol = railIcon(r);
        // With the left panel closed no rail button is lit, even though a rail is still
        // remembered.
        b.on = ui.left && rail == r;
        b.help = railTitle(r) + QStringLiteral(" (") + keys + QLatin1Char(')');
        b.action = RailButtonSpec::Action::Open;
        b.rail = r;
        out << b;
    }
    const QString ctrlI = QKeySequence(Qt::CTRL | Qt::Key_I).toString(QKeySequence::NativeText);
    const QString shiftTab = QKeySequence(Qt::SHIFT | Qt::Key_Tab).toString(QKeySequence::NativeText);
    // Filled in member order: symbol, on, quiet, help, action. The rail keeps its default, which
    // has no meaning for these three buttons.
    out << RailButtonSpec{QStringLiteral("sidebar.right"), ui.right, true,
                          QStringLiteral("Inspector (") + ctrlI + QLatin1Char(')'), RailButtonSpec::Action::Inspector};
    out << RailButtonSpec{QStringLiteral("rectangle.bottomthird.inset.filled"), ui.timeline, true,
                          QStringLiteral("Timeline (") + shiftTab + QStringLiteral(" hides all panels)"),
                          RailButtonSpec::Action::Timeline};
    out << RailButtonSpec{QStringLiteral("keyboard"), showKeys, false, QStringLiteral("Keyboard shortcuts (?)"),
                          RailButtonSpec::Action::Keys};
    return out;
}

// ---- Tools ----

QString toolName(Tool t)
{
    static const char* n[] = {"Select", "Blade", "Range", "Callout", "Name title"};
    return QString::fromLatin1(n[toolIndex(t)]);
}

QString toolIcon(Tool t)
{
    static const char* n[] = {"cursorarrow", "scissors", "arrow.left.and.right.square", "textformat", "person.text.rectangle"};
    return QString::fromLatin1(n[toolIndex(t)]);
}

QString toolKey(Tool t)
{
    static const char* n[] = {"V", "B", "R", "T", "N"};
    return QString::fromLatin1(n[toolIndex(t)]);
}

QString toolDescription(Tool t)
{
    static const char* n[] = {"Click the timeline to move the playhead", "Click a shot on the timeline to split it there",
                              "Drag on the timeline to mark a range to cut", "Adds a callout at the playhead",
                              "Adds a name title for whoever is on screen"};
    return QString::fromLatin1(n[toolIndex(t)]);
}

QString toolHelp(Tool t)
{
    return toolName(t) + QStringLiteral(" (") + toolKey(t) + QStringLiteral(") — ") + toolDescription(t);
}

std::optional<Tool> toolFrom(const QString& name)
{
    for (Tool t : kTools)
        if (toolName(t) == name) return t;
    return std::nullopt;
}

// ---- The inspector column ----

InspectorChoice inspectorFor(const Edit& edit, const std::optional<QString>& selOv, double showTime)
{
    // A selection whose graphic has been removed matches nothing and falls through to the shot.
    // The string test keeps an overlay without an id from matching an empty selection.
    if (selOv) {
        for (const Overlay& o : edit.overlays()) {
            const QJsonValue id = o.j.value(QStringLiteral("id"));
            if (id.isString() && id.toString() == *selOv) return {InspectorChoice::Kind::Graphic, *selOv};
        }
    }
    if (const std::optional<Shot> shot = edit.shot(showTime)) return {InspectorChoice::Kind::Shot, shot->id};
    return {};
}

// ---- Chips ----

bool personChipOn(const std::optional<Shot>& shot, const QString& pid, bool screen)
{
    // With the places [ada, bo], Ada's chip stays off unless she is passed as a screen, and Bo's
    // is off either way because only the first place counts.
    if (!shot || shot->slotIds.isEmpty() || shot->slotIds.front() != pid) return false;
    return screen || shot->slotIds.size() == 1;
}

bool everyoneChipOn(const std::optional<Shot>& shot) { return shot && shot->slotIds.size() >= 2; }

QString personChipHelp(const QString& name, int index, bool screen)
{
    const QString key = QString::number(index + 1);
    if (screen) return QStringLiteral("Show the screen from here, speaker in a corner (") + key + QLatin1Char(')');
    return QStringLiteral("Cut to ") + name + QStringLiteral(" from here (") + key + QLatin1Char(')');
}

QString screenChipLayout(int peopleCount)
{
    return peopleCount < 2 ? QStringLiteral("solo") : QStringLiteral("pip");
}

std::optional<QString> marksText(const std::optional<double>& in, const std::optional<double>& out)
{
    // The order of the tests matters: in 10 and out 25 give the length 15, while in 30 and out 20
    // fail here and end as the "In" text, leaving the out mark unmentioned.
    if (in && out && *out > *in) return clock(*out - *in);
    if (!in && out) return QStringLiteral("Out ") + clock(*out);
    if (in) return QStringLiteral("In ") + clock(*in);
    return std::nullopt;
}

// ---- The layout strip ----

QStringList offeredLayouts(int peopleCount)
{
    QStringList out;
    for (const Layouts::Kind& k : Layouts::all()) {
        // Only the minimum is tested, so a kind for two places is still offered to five people. A
        // project without people gets the same kinds as one with a single person.
        const bool offered = peopleCount <= 0 ? k.min < 2 : k.min <= peopleCount;
        if (offered) out << k.id;
    }
    return out;
}

int stripCount(const std::optional<Shot>& shot, int peopleCount)
{
    int n = shot ? int(shot->slotIds.size()) : peopleCount;
    // A shot with empty places counts as one, just like a project without people.
    if (n <= 0) n = 1;
    return std::min(n, 4);
}

int stripPlaces(const QString& kind, int n)
{
    const std::optional<Layouts::Kind> k = Layouts::kind(kind);
    if (!k) return std::max(1, n);
    // Raised to the kind's minimum first, then capped at its maximum: one camera in a kind for 2
    // to 4 places draws 2, and six draw 4.
    return std::min(std::max(n, k->min), k->max);
}

// ---- Sizes ----

double railButtonSide(double uiScaleRaw) { return 36 * lanes::effectiveScale(uiScaleRaw); }
double railSymbolSize(double uiScaleRaw) { return 15 * lanes::effectiveScale(uiScaleRaw); }
double personChipSide(double uiScaleRaw) { return 28 * lanes::effectiveScale(uiScaleRaw); }

double timelineBandHeight(double uiScaleRaw, bool graphicsOpen, int graphicRows, bool voicesOpen, int people)
{
    const double u = lanes::effectiveScale(uiScaleRaw);
    // Only the 38 grows with the scale: at scale 1 this is 106, at scale 2 it is 144. The lane
    // functions below take the raw scale, not u, so that it is not resolved twice.
    const double b = 38 * u + 68;
    return b + lanes::graphicsHeight(uiScaleRaw, graphicsOpen, graphicRows) +
           lanes::voicesHeight(uiScaleRaw, voicesOpen, people) + 10;
}

} // namespace sk
