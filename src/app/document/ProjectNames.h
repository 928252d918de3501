#pragma once
// Names that tell projects apart: the recent-projects menu and the editor windows' titles show
// each project's title, and where two would read the same, the folder that tells them apart.
#include <QList>
#include <QString>
#include <QStringList>

namespace sk::commands {

struct NamedPath {
    QString title;  // the project's title ("" or blanks: its file name)
    QString path;   // the project file
};

// One label per entry, in order: the title with its white space tidied, followed by " — " and
// the first of (folder name, file name, folder path) that sets apart every entry of that title.
QStringList distinctNames(const QList<NamedPath>& entries);

// The recent projects as the menu lists them: `paths` in order, only those that exist, each
// file once however its path is written (a redundant "./", a symbolic link).
QStringList existingOnce(const QStringList& paths);

} // namespace sk::commands
