#pragma once
// The editor window's actions as one ordered table, rebuilt from the window's state each time it
// is read. The menu bar finds its items in it by name, the palette searches it, and the context
// menus run the same actions.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QJsonObject;

namespace sk {

namespace Speakers {
struct Voice;
}

class Editor;
class ProjectDocument;

// One editor action. `name` is what is shown and the row's identity; `key` is only a label of
// the key that does the same (the editor's key dispatcher handles the keys themselves).
struct Cmd {
    QString name;
    QString icon;
    QString key;
    std::function<void()> run;
};

// Actions the editor gains from other parts of the program. An unset hook leaves its row out
// (transcription) or makes the row do nothing until the action exists.
struct CommandHooks {
    std::function<void(bool video)> importMedia;       // a picture (false) or a clip (true)
    std::function<void()> levelVoices;                  // "Level voices"
    std::function<void()> transcribe;                   // "Transcribe"
    std::function<void(const QString& pid)> cameraEffects; // opens the camera-effects sheet
    std::function<void()> projectDetails;               // the project details sheet
};

namespace commands {

// The five layouts offered for a screen recording: (layout key, label).
const QList<std::pair<QString, QString>>& screenLays();

// The command table of an editor window at this moment.
QList<Cmd> table(Editor& ed, const CommandHooks& hooks = {});

// The number of filler words "Remove filler words" would cut now (Edit::fillersLeft, with the
// cross-talk test when `voices` are given); none without a transcript. The table, the Script
// panel and the Smart panel offer and count exactly these.
std::optional<int> fillerCount(const ProjectDocument& doc, const std::vector<Speakers::Voice>* voices = nullptr);
// Whether captions are burned in (the "on" flag of the edit's "captions").
bool burnCaptions(const QJsonObject& editDoc);

// The shared actions of the table and the context menus. Each reads the playhead when it runs.
void removeFillers(Editor& ed);
// Runs `then` once the player has measured every voice: at once when it already has, else
// after the measuring it starts now.
void afterVoices(Editor& ed, std::function<void()> then);
void cleanUpEveryVoice(Editor& ed);
void switchTo(Editor& ed, std::optional<int> person);
void addNameTitle(Editor& ed, const QString& pid);
void addBigTitle(Editor& ed);
void addQuote(Editor& ed, const QString& by);
void clearMarks(Editor& ed);

// Palette search: rows whose name holds every word of the query anywhere (any case, any order).
// Rows where every word begins a word of the name come first, the rest after them, each group in
// table order.
QList<Cmd> hits(const QList<Cmd>& table, const QString& query);
// Where a query word is marked in a name (lower case both): its first occurrence at the start of
// a word of the name, else its first occurrence anywhere; -1 when it does not occur.
qsizetype wordAt(const QString& lowerName, const QString& word);
// A key label split into key caps: each leading modifier ("Ctrl", "Shift", "Alt", "Meta") is one
// cap, the rest is one cap. "Shift+Tab" gives "Shift", "Tab"; "" gives none.
QStringList caps(const QString& label);

} // namespace commands
} // namespace sk
