#pragma once
// The desktop's shared list of recently used files: the XBEL file "recently-used.xbel" in the
// user's data folder (${XDG_DATA_HOME:-~/.local/share}), which file managers and file dialogs
// read. Skeinly adds its projects there and takes them out again when its menu is cleared.
// Every other program's entry, and everything in the file this code does not know, is kept;
// the file is replaced atomically. A file that cannot be parsed is left alone.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sk::RecentFiles {

// The file's path.
QString path();
// The project files in the list (our file type), most recent first: every one Skeinly itself
// added, and those another program added or used after `since` (all of them when `since` is
// not valid). Clearing our menu cannot take other programs' entries out of the shared file, so
// it remembers when it was cleared and passes that moment here.
QStringList projects(const QDateTime& since = {});
// Adds the project, or marks it used now. False when the list could not be read or written.
bool add(const QString& file);
// Takes out Skeinly's own entries (an entry another program also used keeps that program's
// part). False when the list could not be read or written.
bool removeOurs();

} // namespace sk::RecentFiles
