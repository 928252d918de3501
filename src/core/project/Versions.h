#pragma once
// Saved versions of a project: "<base> yyyy-MM-dd HHmmss.skeinly" in the folder "versions"
// beside the project file.
#include <QDateTime>
#include <QString>

namespace sk::Versions {

// For a saved version: the local time it was saved. Invalid for any other file.
QDateTime savedAt(const QString& path);
// The session folder a project file belongs to: the folder holding it, or for a saved version
// the folder above "versions", where its recordings are.
QString sessionFolder(const QString& path);

// Where the versions of the project file at `path` go and the name they start with: the folder
// "versions" beside it and the file's own name. A saved version that was opened and changed
// keeps its versions among its siblings, under the project's name, never in "versions/versions".
struct Place {
    QString folder;
    QString base;
};
Place placeFor(const QString& path);

} // namespace sk::Versions
