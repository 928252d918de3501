/*
 * Keeps one project's value in memory and writes it back to the file it was read from. Changes
 * come in whole through setValue, which starts a single-shot timer; its timeout and direct callers
 * both end in save, which answers by return value and by signal. The recent list at the end is
 * separate and works on paths alone.
 */
#include "shell/Document.h"
#include "shell/RecentFiles.h"
#include "commands/ProjectNames.h"
#include "kit/Settings.h"
#include "util/Error.h"
#include <QFileInfo>
#include <new>

namespace sk {

Document::Document(ProjectDocument value, QString path, QObject* parent)
    : QObject(parent), value_(std::move(value)), path_(std::move(path))
{
    autosave_.setSingleShot(true);
    autosave_.setInterval(autosaveDelayMs);
    connect(&autosave_, &QTimer::timeout, this, [this] { save(); });
}

std::unique_ptr<Document> Document::open(const QString& path)
{
    // Empty when the file doesn't exist; otherwise links are resolved, so later saves write to the
    // real file.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) throw Error::noSuchFile(QStringLiteral("“%1” couldn’t be opened because there is no such file.").arg(QFileInfo(path).fileName()));
    try {
        return std::make_unique<Document>(ProjectDocument::open(canonical), canonical);
    } catch (const std::bad_alloc&) {
        // A file that does not fit in memory is refused like any other unreadable file.
        throw Error::unknown(QStringLiteral("“%1” couldn’t be opened: there isn’t enough memory to read it.")
                                 .arg(QFileInfo(path).fileName()));
    }
}

void Document::setAutosaveDelay(int ms)
{
    // On a running timer this starts the wait again from now.
    autosave_.setInterval(ms);
}

void Document::setValue(ProjectDocument value)
{
    value_ = std::move(value);
    // With the default 5000 ms, changes at 0 s and 4 s are both written at 5 s.
    edited_ = true;
    // The first unsaved change starts the clock; later changes ride along with that save.
    if (!autosave_.isActive()) autosave_.start();
    emit changed();
}

bool Document::save(bool force)
{
    // After a failure no timer is left running: the next try comes with the next setValue or a
    // direct call.
    autosave_.stop();
    if (!edited_ && !force) return true;
    try {
        value_.save(path_);
    } catch (const Error& e) {
        lastError_ = e.message();
        emit saveFailed(lastError_);
        return false;
    } catch (const std::bad_alloc&) {
        lastError_ = QStringLiteral("Couldn’t save “%1”: there isn’t enough memory.").arg(QFileInfo(path_).fileName());
        emit saveFailed(lastError_);
        return false;
    }
    // Cleared before the signal, since the window's title reads isEdited() in answer to it.
    edited_ = false;
    lastError_.clear();
    emit saved();
    return true;
}

namespace RecentDocs {

QStringList all() { return commands::existingOnce(Settings::shared().recentProjects() + RecentFiles::projects()); }

void note(const QString& path)
{
    QStringList list = Settings::shared().recentProjects();
    const QString key = QFileInfo(path).canonicalFilePath();
    // Without the check for an empty key, noting a missing file would drop every other missing
    // entry too.
    list.removeIf([&](const QString& p) { return p == path || (!key.isEmpty() && QFileInfo(p).canonicalFilePath() == key); });
    list.prepend(path);
    while (list.size() > limit) list.removeLast();
    Settings::shared().set(QStringLiteral("recentProjects"), list);
    RecentFiles::add(path);
}

void clear()
{
    Settings::shared().remove(QStringLiteral("recentProjects"));
    RecentFiles::removeOurs();
}

} // namespace RecentDocs

} // namespace sk
