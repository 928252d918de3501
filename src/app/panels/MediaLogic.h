#pragma once
// What the Graphics and Media panels show and decide, and the import of pictures and clips into
// the session folder, as plain functions of the edit, the people and the files on disk.
#include "project/Edit.h"
#include "project/Overlay.h"
#include "project/ProjectDocument.h"
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace sk::MediaLogic {

// ---- Importing pictures and clips ----

// The folder, relative to the session folder, that imported clips (true) or pictures go to.
QString importFolder(bool video);
// The n-th name tried for a file: the name itself below 2, else the name without its
// extension, a blank, n and the extension ("interview 2.mov"). A name without an extension
// gets no trailing dot ("notes 2"); a leading dot does not start an extension (".clip 2").
QString countedName(const QString& fileName, int n);

// The longest file name the folders take, in bytes.
constexpr int maxNameBytes = 255;
// countedName, with the name before its extension shortened where the result would be longer
// than `maxBytes` bytes (a free name for a file whose own name is already as long as allowed).
QString fittedName(const QString& fileName, int n, int maxBytes = maxNameBytes);

// A chosen file placed in the session folder: its path relative to the folder and its name,
// or the error to show (none when the copy was cancelled).
struct Placed {
    std::optional<QString> path;
    QString name;
    QString error;
    bool cancelled = false;
};
// What watches a copy while it runs (on a worker): its progress in bytes, and a stop request.
struct CopyWatch {
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic<bool>* stop = nullptr;
};
// Copies `chosen` into the import folder of `session` under its own name, or the first free
// counted name. The copy is made under a hidden temporary name and takes its own name only once
// whole, so a copy cut short (the program killed) never passes for the clip; that name is taken
// exclusively, so no existing file (nor a link, dangling or not) is ever written over, even when
// another program takes a name between the look and the copy. The folder and the new file must stay inside the session folder: a "media" folder or
// a name that leads out through a link is refused. The copy must end with exactly the bytes
// the source had when it began (a source cut short or still growing is refused). A failed or
// cancelled copy leaves nothing behind; a failure says why ("No space left on device").
Placed place(const QString& session, bool video, const QString& chosen, const CopyWatch& watch = {});

// What an imported file measures: "ar" as "width/height" of whole numbers and the length.
struct Measured {
    QString ar = QStringLiteral("16/9");
    double dur = 6;
    // Whether the file is media at all: a picture the readers know, or for a clip a file the
    // probe opens with a stream in it. Anything else is not imported.
    bool media = true;
};
// A clip: its first picture stream's natural size and its length, at most 8 (8 when the length
// is unknown). A picture, or a clip without a readable picture stream: the picture's upright
// size and 6; "16/9" when it cannot be read either.
Measured measure(const QString& file, bool video);
// The alert for a file that measured as no media at all.
QString notMedia(const QString& name, bool video);
// The graphic an import adds at show time `at`.
QJsonObject importRow(const QString& path, const QString& name, bool video, const Measured& m, double at);

// ---- The Graphics panel ----

// The edit's graphics by start, ties kept in list order.
QList<Overlay> byStart(const Edit& edit);
// Where selecting a graphic puts the playhead: its start plus the smaller of half its length
// and 1.8 s.
double entryTime(const Overlay& o);
// The house keys "macStyle", "accent" and "macFont" (those present) onto every name title.
void houseForAll(Edit& edit);
// Whom a quote at show time `t` is by: the person first in the shot there, else the first
// person; empty without people.
QString quoteSpeaker(const Edit& edit, const QList<ProjectDocument::Person>& people, double t);

// ---- The Media panel ----

// The graphics of one type ("video", "image"), in list order; a graphic without a type text
// counts as "text".
QList<Overlay> mediaList(const Edit& edit, const QString& type);
// The role as a camera row says it: "Screen share" for "screen", else each word capitalised.
QString roleText(const QString& role);
// The music rows of the edit's "music": none unless it is a list of dictionaries, as the export reads it.
QList<QJsonObject> musicRows(const QJsonObject& editDoc);
// What a music row shows: its "name", else its "path", else empty.
QString musicLabel(const QJsonObject& row);
// The row "Add music" appends for a file of the music folder.
QJsonObject musicRow(const QString& file, double programLength);
// The files that have no row yet (a row whose "path" is "media/music/" and the name).
QStringList notAdded(const QStringList& files, const QList<QJsonObject>& rows);

// The tracks of the music folder the export can mix, by name: entries of "media/music" in the
// session folder that are files (no folders), whose names do not begin with ".", that stay
// inside the session folder, and in which the media probe finds a sound stream. What a file
// holds is remembered by its size and time of change, so listing again probes only new files.
class MusicShelf {
public:
    QStringList files(const std::optional<QString>& session);
    // How many files have been probed (a listing that finds nothing new probes none).
    int probes() const { return probes_; }

private:
    struct Seen {
        qint64 size = -1;
        QDateTime changed;
        bool audio = false;
    };
    QHash<QString, Seen> seen_;
    int probes_ = 0;
};

} // namespace sk::MediaLogic
