#pragma once
#include "effects/CameraFXSettings.h"
#include "project/Layouts.h"
#include "project/Overlay.h"
#include <QDate>
#include <QMap>
#include "util/Json.h"
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace sk {

namespace Speakers {
struct PlannedShot;
struct Voice;
}
namespace Smart {
struct Chapter;
}

// One kept range of source time ("pieces" row).
struct Piece {
    QString id;
    double a = 0; // "in", source seconds
    double b = 0; // "out", source seconds
};

// A run of source time shown in one camera layout ("shots" row).
struct Shot {
    QString id;
    double s0 = 0;
    double s1 = 0;
    QString lay;        // layout kind id, "auto" when missing
    QStringList slotIds; // the row's "slots": person ids in tile order ("slots" is a Qt keyword)
    QJsonObject look;   // the row's "o"

    // The look read with its defaults.
    double gap() const;                   // 1 when absent, 0 when not a number
    double pad() const;                   // 0
    double radius() const;                // 0.8 when absent, 0 when not a number
    QString bg() const;                   // "#0b0b0d"
    std::optional<QString> bgImage() const; // none for missing, non-string or empty
    QString tr() const;                   // "smooth"
    double trDur() const;                 // 0.5 when absent, 0 when not a number
};

// One background music file placed on the programme ("music" row).
struct Music {
    QString id;
    QString name;
    std::optional<QString> path; // relative to the session folder; none plays nothing
    double start = 0;            // programme seconds of the conversation
    double dur = 60;
    double vol = -16;            // decibels
    bool duck = true;

    double gain() const;         // 10^(vol / 20), capped at 1
};

// A range of source time, (start, end) in seconds.
using SourceRange = std::pair<double, double>;

// The value view over the edit dictionary (the project's "doc"). Getters read leniently,
// never fail and never write; mutators change `doc` in place, report nothing, and leave the
// edit unchanged when their target (shot, piece, person, place, layout kind) is missing.
// The editor runs each mutator inside one edit transaction under an undo name.
//
// Mutators and the undo names the editor gives them (each name is at once the undo step, the
// Edit menu's "Undo …" text and the toast):
//
//   Cutting and trimming
//     cut(a, b)                        "Cut" (the marked range)
//     cutSource(ranges)                "Remove filler words", "Tighten pauses", "Cut glitch"
//     cutSpeech(ranges)                "Cut line" / "Cut " + n + " lines"
//     trim(index, start, to, limit)    "Trim" (a live drag, committed on release)
//   Shots
//     split(at, patch)                 "Split shot"
//     switchTo(person, at)             "Switch camera"
//     setLayout(kind, at)              "Change layout"
//     update(shot, patch)              (a building block of the operations here)
//     swapSlots(a, b, at, fromHere)    "Swap places"
//     place(p, at, shot, from)         "Who's where"; "Swap places" when a place is dropped on another
//     screenLayout(kind, screen, at)   "Screen layout"
//     toggle(p, shot)                  "Who's on screen"
//     hide(p, from, to)                "Show the others"
//     mergeWithPrevious(shot)          "Merge shots"
//     cutShot(shot)                    "Cut shot"
//     setLook(shot, patch, all)        "Shot look", "Space between", "Outer margin", "Rounded corners",
//                                      "Background", "Background picture", "Background colour",
//                                      "Transition", "Transition speed", "Transition on every shot",
//                                      "Apply look to all shots"
//   Books and first set-up
//     ensure / ensureBooks             (no undo step: run when a project window has loaded)
//     setBook(key, patch)              "Show " + the book's name ("Intro", "Episode title",
//                                      "Outro"), "Fade", "Project details", "Captions",
//                                      "Caption look", "Caption place", "Caption case",
//                                      "Caption typeface", "Caption size", "Text colour",
//                                      "Background", "Highlight", and the setup stage's names
//   Per-person settings
//     setMix(p, patch)                 "Volume", "Mute", "Solo", "Clean up voice", and the
//                                      clean-up panel's labels ("Background noise", "Room echo",
//                                      "Cut low rumble (below 80 Hz)", …)
//     setFraming(p, framing)           "Reframe", "Zoom", "Fit", "Fill", "Centre", "Uncrop",
//                                      "Reset framing"
//     setFX(p, settings)               "Camera effects"
//   Graphics (these four store the list back even when no row has the id, so a broken list
//   is mended)
//     addOverlay(row)                  "Add graphic"
//     updateOverlay(id, patch)         "Move graphic", "Graphic start", "Graphic length",
//                                      "Title style", "Title colour", "Title typeface",
//                                      "Graphic layout", "Graphic size", "Resize graphic", …
//     clearOverlay(id, key)            "Graphic layout", a colour row's label + " colour"
//     removeOverlay(id)                "Delete graphic"
//   Automatic switching and chapters
//     autoSwitch(plan, a, b)           "Auto switch"
//     setChapters(chapters)            "Add chapters", "Remove chapters"
class Edit {
public:
    QJsonObject doc;    // the edit dictionary
    QStringList people; // "p0", "p1", … in project order
    QSet<QString> screens; // ids of screen-share recordings

    Edit() = default;
    explicit Edit(QJsonObject doc, QStringList people = {}, QSet<QString> screens = {})
        : doc(std::move(doc)), people(std::move(people)), screens(std::move(screens)) {}

    // ---- Rows and looks (EditRows.cpp) ----
    QList<Piece> pieces() const;                   // stored order
    QList<Shot> shots() const;                     // sorted by s0, stable
    QJsonObject look(const QString& shotId) const; // first stored row with that id
    CameraFX::Settings fx(const QString& pid) const;
    QList<Music> music() const;                    // list order
    // Appends a row to "music". An entry that is not a list of dictionaries is no music at all,
    // so the row starts a new list: what the Media panel lists is what the export plays.
    void addMusic(const QJsonObject& row);
    double duck() const;                           // ducking depth in dB: -10 when missing, 0 when not a number

    // ---- Programme time (EditTime.cpp) ----
    double length() const;
    double toProgram(double t) const;
    double toSource(double p) const;
    std::optional<double> playable(double t) const;

    // ---- Framing (Layouts.cpp, beside the tile geometry) ----
    Framing framing(const QString& pid) const;

    // ---- Cutting and trimming (EditCut.cpp) ----
    void cut(double a, double b);                        // a programme range
    void cutSource(const QList<SourceRange>& ranges);    // source ranges, in list order
    // cutSource for spoken lines: a shot the cut leaves on screen for less than `kSliver` (it
    // played longer before) goes to its neighbour, so no flash of a shot whose speech was cut
    // stays between two others. The shot before it takes it, else the one after it.
    void cutSpeech(const QList<SourceRange>& ranges);
    static constexpr double kSliver = 1.0;              // seconds of programme
    void trim(int index, bool start, double to, double limit);

    // ---- Shots (EditShots.cpp) ----
    std::optional<Shot> shot(double at) const;
    void split(double at, const QJsonObject& patch = {});
    void switchTo(std::optional<int> person, double at); // none: everyone
    void setLayout(const QString& kind, double at);
    void update(const QString& shotId, const QJsonObject& patch);
    void swapSlots(const QString& a, const QString& b, double at, bool fromHere);
    void place(const QString& pid, int at, const QString& shotId, std::optional<double> from = {});
    void screenLayout(const QString& kind, const QString& screen, double at);
    void toggle(const QString& pid, const QString& shotId);
    void hide(const QString& pid, double from, double to);
    void mergeWithPrevious(const QString& shotId);
    void cutShot(const QString& shotId);
    void setLook(const QString& shotId, const QJsonObject& patch, bool all = false);

    // ---- Books and first set-up (EditBooks.cpp) ----
    // Gives an edit without kept pieces its first piece [0, len] and first shot; len <= 0 or
    // an edit that already has a piece changes nothing.
    void ensure(double len);
    // Adds each of "intro", "title", "outro" and "fade" that the edit lacks (of any type).
    void ensureBooks(const QString& title, const QString& show, const QStringList& guests);
    // Merges a patch into a top-level dictionary (a book, "fade", "captions"); never removes.
    void setBook(const QString& key, const QJsonObject& patch);
    // "with Ada, Ben and Cy"; "" for no guests.
    static QString guestsLine(const QStringList& guests);
    // "December 2026": the month's English name and the year, whatever the system locale.
    static QString bookDateLine(const QDate& date);
    // The call-to-action word of a new outro.
    static constexpr const char* kOutroCta = "Subscribe";

    // ---- Per-person settings (EditPerson.cpp) ----
    // A person id that is not one of `people` changes nothing.
    // Merges into the person's "audio" row, creating it from the defaults when missing.
    void setMix(const QString& pid, const QJsonObject& patch);
    // Stores the framing rounded to 0.01, or removes it when it equals the person's default.
    void setFraming(const QString& pid, const Framing& f);
    // Stores the settings' dictionary form, or removes it when they change nothing.
    void setFX(const QString& pid, const CameraFX::Settings& s);
    // The framing a person has without a stored row (fit only for screen recordings).
    Framing defaultFraming(const QString& pid) const;

    // ---- Graphics (EditOverlays.cpp) ----
    // "overlays" in stored order; empty unless it is a list of dictionaries only.
    QList<Overlay> overlays() const;
    // Each mutator starts from `overlays()` (an unreadable list counts as empty) and always
    // stores the list back, even when no row matched. Ids compare as whole strings; every
    // row holding the id is changed.
    void addOverlay(const QJsonObject& row);
    void removeOverlay(const QString& id);
    void updateOverlay(const QString& id, const QJsonObject& patch);
    void clearOverlay(const QString& id, const QString& key);
    // A new name-title row at source time `at`, completed with the house style's keys.
    static QJsonObject nameTitle(const QString& pid, const QString& name, bool host, double at,
                                 const QJsonObject& style);

    // ---- Graphics in the camera grid (EditGrid.cpp) and on timeline rows (EditGraphicRows.cpp) ----
    // The layout and tile order while tile graphics show at source time `at` ("ov:" + id
    // for a graphic's tile); unchanged when none shows.
    std::pair<QString, QStringList> grid(const QString& lay, const QStringList& slotIds, double at) const;
    struct GraphicRows {
        QMap<QString, int> row; // graphic id -> timeline row
        int count = 1;          // rows opened, at least 1
    };
    // Stacks graphics on at most `max` timeline rows so that one row never overlaps in
    // programme time (the last allowed row takes the overflow).
    GraphicRows graphicRows(int max) const;
    // The parts of the source range [a, b] that the kept pieces show, in programme seconds.
    QList<std::pair<double, double>> programRanges(double a, double b) const;
    // The same over pieces already read (`pieces()`), for callers that ask for many ranges.
    static QList<std::pair<double, double>> programRanges(const QList<Piece>& pieces, double a, double b);

    // ---- Automatic switching, mix values and filler words (EditAutoSwitch.cpp, EditMixValues.cpp) ----
    struct Mix {
        double vol = 0;     // dB
        bool mute = false;
        bool solo = false;
    };
    struct FillerRange {
        QString pid;
        double s0 = 0;      // source seconds
        double s1 = 0;
        bool operator==(const FillerRange&) const = default;
    };
    // Replaces the shots of the source range [a, b] by a camera plan.
    void autoSwitch(const std::vector<Speakers::PlannedShot>& plan, double a, double b);
    Mix mix(const QString& pid) const;
    // Decibels of a volume envelope ("s", "db" points) at source time t.
    static double envAt(const QList<QJsonObject>& points, double t);
    // A person's linear gain at source time t: 0 when muted or another person is solo, else
    // between 0.0001 (−80 dB) and 10^0.6 (+12 dB).
    double gain(const QString& pid, double t) const;
    // Filler words ("um", "uh", …) of the project's "words", sorted by start; with voices, the
    // words said while somebody else really talks (Speakers::talkersAt) are left out. Another
    // microphone merely hearing the filler is not somebody else talking.
    static QList<FillerRange> fillers(const QJsonObject& words, const std::vector<Speakers::Voice>* voices = nullptr);
    // Of `fillers`, those the programme still plays: some of the word itself (the pad around it
    // does not count), or its start when the word has no length.
    QList<FillerRange> stillPlayed(const QList<FillerRange>& fillers) const;
    // The fillers "Remove filler words" cuts now: those of `words` (with the cross-talk test
    // when voices are given) that the programme still plays. The panels and menus offer and
    // count exactly these.
    QList<FillerRange> fillersLeft(const QJsonObject& words, const std::vector<Speakers::Voice>* voices) const;

    // ---- Chapter markers (EditMarkers.cpp) ----
    // The "chapter" rows of "markers", sorted by start (equal starts in stored order).
    QList<Smart::Chapter> chapters() const;
    // Replaces every chapter row by new rows (fresh ids), the other markers kept first.
    void setChapters(const QList<Smart::Chapter>& chapters);

private:
    // The rows of an array entry of `doc`; none (empty) when missing or not all dictionaries.
    QList<QJsonObject> rows(const QString& key) const;
    void setRows(const QString& key, const QList<QJsonObject>& rows);
};

} // namespace sk
