#pragma once
// The desktop's shared list of recently used files: the XBEL file "recently-used.xbel" in the
// user's data folder (${XDG_DATA_HOME:-~/.local/share}), which file managers and file dialogs
// read. Skeinly adds its projects there and takes them out again when its menu is cleared.
// Every other program's entry, and everything in the file this code does not know, is kept;
// the file is replaced atomically. A file that cannot be parsed is left alone.
#include <QString>
#include <QStringList>

namespace sk::RecentFiles {

// The file's path.
QString path();
// The project files in the list (our file type, whoever added them), most recent first.
QStringList projects();
// Adds the project, or marks it used now. False when the list could not be read or written.
bool add(const QString& file);
// Takes out Skeinly's own entries (an entry another program also used keeps that program's
// part). False when the list could not be read or written.
bool removeOurs();

} // namespace sk::RecentFiles
