#pragma once
// What the welcome window decides without a display: the greeting for the hour, the recent
// shows read from their project files, the search over them, where a poster frame is taken,
// and what a picked or dropped path is.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sk::welcome {

// "Working late?" (0–4), "Good morning" (5–11), "Good afternoon" (12–17), "Good evening" (18–23).
QString greeting(int hour);
QString greeting(const QDateTime& now = QDateTime::currentDateTime());

// One recent project, read only for what its card shows. The file is never written.
struct RecentShow {
    QString path;                      // the project file
    QString title;                     // "title" when a string, else the file name without extension
    QStringList people;                // names of the people that are not screen recordings
    std::optional<QString> firstVideo; // the first non-screen person's "file" in the project's folder
    std::optional<QDateTime> opened;   // the file's last access, when the file system tells
    QString folderName() const;        // the name of the folder holding the project file
};

// How many recent projects the welcome window reads at most.
constexpr int maxShows = 12;

// One project file; none when it cannot be read or is not a JSON object.
std::optional<RecentShow> readShow(const QString& path);
// The first twelve paths, read in order; unreadable ones are left out, not replaced.
QList<RecentShow> loadShows(const QStringList& recentPaths);

// The text a search looks in: the title, the people and the folder's name, blank-separated.
QString searchText(const RecentShow& show);
// The shows matching the query (case-insensitive, as typed, order kept); all for an empty query.
QList<RecentShow> shown(const QList<RecentShow>& shows, const QString& query);

// Where the poster frame is taken: a fifth of the way in, at most 30 s; an unknown (not a
// number) duration gives 30 s, a duration that could not be read gives 0 s.
double posterTime(std::optional<double> duration);

// "Yesterday", "3 days ago", "Just now"… for a card's last-opened date.
QString relativeDate(const QDateTime& when, const QDateTime& now = QDateTime::currentDateTime());

// What a picked or dropped path is: a folder is a session folder; a path whose extension is
// exactly "skeinly" is a project (also when missing: the document controller says so); anything
// else is ignored without a word.
enum class Target { SessionFolder, Project, Ignore };
Target target(const QString& path);

} // namespace sk::welcome
