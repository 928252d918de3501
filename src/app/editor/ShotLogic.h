#pragma once
#include "project/Edit.h"
#include "project/ProjectDocument.h"
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace sk {

// What the shot inspector shows and decides, as plain functions of the edit and the people.
namespace ShotLogic {

using People = QList<ProjectDocument::Person>;

// The part of a name before the first space (the whole name without one).
QString shortName(const QString& name);
// The person with an id, and their position in the project's people.
std::optional<int> personIndex(const People& people, const QString& id);

// ---- Header and summaries ----
// "start · length": the programme position of the shot's start and its source length.
QString header(const Edit& edit, const Shot& shot);
// The short names of the people in the places, known ones only, joined with ", ".
QString peopleSummary(const QStringList& slotIds, const People& people);
// A look number: a stored number; `missing` when absent; 0 for anything else.
double lookNumber(const QJsonObject& look, const QString& key, double missing);
// The look preset's label ("Classic"…), or "Custom".
QString lookSummary(const QJsonObject& look);
// "Cut", or the kind's label, " · " and the speed ("Quick", "Normal", "Slow", else "%.1f s").
QString transitionSummary(const QJsonObject& look);
// The full name of the person being framed, else "Pick a camera".
QString framingSummary(const std::optional<QString>& selCam, const People& people);

// ---- Look ----
// A value stored by the look rows: one decimal, halves away from zero.
double roundTenth(double v);
// The background swatches, in order.
const QStringList& backgroundSwatches();

// ---- Transition ----
struct TransitionKind { QString id, label, icon, explanation; };
const QList<TransitionKind>& transitionKinds();
struct TransitionSpeed { double dur; QString label; };
const QList<TransitionSpeed>& transitionSpeeds();
// What the group explains for a kind: "smooth" and "dip" their own text, anything else the cut's.
QString explanation(const QString& kind);
// A speed chip is selected within 0.01 of the shot's duration.
bool speedSelected(double chip, double dur);

// ---- Who's where ----
struct Place {
    int index = 0;
    QString pid;
    QRectF rect;                // unit rectangle of the frame
    std::optional<int> person;  // position of the person in the project, none for an unknown id
    int colour = 0;             // person colour index: the position, 0 for an unknown id
};
// The places: the shot's people paired with the layout's rectangles, up to the shorter list.
QList<Place> places(const Shot& shot, const QJsonObject& look, const People& people);
QString placeHelp(int index, int slotCount);
QString placeTitle(int index, int slotCount);
// The project positions of the people not in the shot, in project order.
QList<int> offScreen(const QStringList& slotIds, const People& people);
// The show time the place changes apply from: the playhead for the scope "here", none for "shot".
std::optional<double> scopeFrom(const QString& scope, double showTime);
// The shots of the coming-up list: from the inspected one (the first when it is gone), four at most.
QList<Shot> comingUp(const QList<Shot>& shots, const QString& shotId);
// The shots the coming-up list offers: those the programme still shows (some of each before its
// end), so a shot whose time was cut away is not listed at the start of the one after it. All
// shots when the inspected one is itself cut away.
QList<Shot> shownShots(const Edit& edit, const QString& shotId);
// comingUp(shownShots(edit, shotId), shotId), without copying every shot of a long show.
QList<Shot> comingUp(const Edit& edit, const QString& shotId);

// ---- Framing ----
// The tile the person's framing is previewed in, on a 1920 × 1080 frame; `inShot` tells
// whether the person has a place in this shot (the whole frame when not).
QSizeF framingTile(const Shot& shot, const QJsonObject& look, const QString& pid, bool* inShot = nullptr);

// ---- Camera effects ----
enum class FxStatus { None, Rendering, Applied, NotApplied };
FxStatus fxStatus(bool hasEffects, bool folderKnown, std::optional<double> progress, bool cacheExists);
// "n on" for n people with effects, else "None".
QString fxSummary(int withEffects);

// ---- Brand files ----
// The name a chosen file gets in the brand folder: its own while free, else "name 2.ext",
// "name 3.ext"… (no trailing dot for a name without an extension: "logo 2").
QString freeName(const QString& folder, const QString& fileName);
// Places a chosen file in "media/brand" of the project folder and gives its relative path:
// a file already directly in that folder is used where it is; any other is copied under a
// free name, never over an existing file. An error text when the folder or the copy fails, or
// when "media/brand" leads outside the project folder (nothing is copied then).
struct Placed {
    std::optional<QString> path;
    QString error;
};
Placed placeBrandFile(const QString& projectFolder, const QString& chosen);

} // namespace ShotLogic
} // namespace sk
