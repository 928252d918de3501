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

} // namespace sk::Versions
