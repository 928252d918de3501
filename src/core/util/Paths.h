#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace sk {

// Resolves a relative path read from a project or manifest against the session folder.
// Returns the absolute path only when it stays inside the folder: absolute paths, ".."
// escapes and symbolic links that lead out all give none. The target need not exist.
std::optional<QString> resolveInside(const QString& folder, const QString& relative);

// What permissions a file written in place of another gets.
enum class FileMode {
    KeepExisting, // those of the file it replaces; a new file's when there is none
    New,          // always those of a newly created file (0666 less the umask)
};

// Writes bytes atomically: a uniquely named temporary file beside `path` (created exclusively,
// so no existing file or link is ever opened), every write and the sync checked, then renamed
// over `path` in one step and the folder synced, so a power cut keeps the old file or the new
// one. A link at `path` is replaced by the file, never written through. A failed write leaves
// any existing file byte for byte and removes the temporary file. Throws sk::Error (WriteFailed)
// naming the file and the system's reason ("No space left on device").
void writeAtomically(const QString& path, const QByteArray& bytes, FileMode mode = FileMode::KeepExisting);

// Creates a new, empty file with a unique name beside `target` ("<folder>/.<name>-XXXXXX<suffix>"),
// exclusively and with a new file's permissions, and returns its path. Temporary files made this
// way can never replace or truncate a file of the user's. Throws sk::Error (WriteFailed).
QString createTempBeside(const QString& target, const QString& suffix = {});

// Renames `from` over `to` in one step (the old `to`, or a link there, is replaced as a whole)
// and syncs the folder. `from` must be a complete, synced file. Throws sk::Error (WriteFailed).
void replaceFile(const QString& from, const QString& to);

// Flushes a file's contents and then its folder entry to the disk; false when either fails.
bool syncFile(const QString& path);
bool syncFolder(const QString& folder);

// The system's text for an errno value ("No space left on device").
QString systemErrorText(int err);

// "Couldn’t write “<name>”: <reason>" as a WriteFailed error.
class Error;
Error fileWriteError(const QString& path, const QString& reason);

} // namespace sk
