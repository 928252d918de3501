#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace sk {

// Resolves a relative path read from a project or manifest against the session folder.
// Returns the absolute path only when it stays inside the folder: absolute paths, ".."
// escapes and symbolic links that lead out all give none. The target need not exist.
std::optional<QString> resolveInside(const QString& folder, const QString& relative);

// Writes bytes atomically: a temporary file beside `path`, renamed over it on success.
// A failed write leaves any existing file untouched. Throws sk::Error on failure.
void writeAtomically(const QString& path, const QByteArray& bytes);

} // namespace sk
