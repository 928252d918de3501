#include "document/Document.h"
#include "document/RecentFiles.h"
#include "document/ProjectNames.h"
#include "kit/Settings.h"
#include "document/OwnerLock.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Workers.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace sk {

Document::Document(ProjectDocument value, QString path, QObject* parent)
    : QObject(parent), value_(std::move(value)), path_(std::move(path))
{
    autosave_.setSingleShot(true);
    autosave_.setInterval(autosaveDelayMs);
    connect(&autosave_, &QTimer::timeout, this, &Document::saveAside);
    knowFolder();
}

Document::~Document()
{
    waitAside();
    if (folderFd_ >= 0) ::close(folderFd_);
}

void Document::waitAside()
{
    if (!aside_.joinable()) return;
    aside_.join();
    ++asideSerial_;
}

void Document::saveAside()
{
    if (!edited_) return;
    if (aside_.joinable()) {
        // One at a time: the one being written ends first, and this value goes after it.
        autosave_.start();
        return;
    }
    if (!locate()) {
        fail(lastError_);
        return;
    }
    const quint64 serial = ++asideSerial_;
    const quint64 version = version_;
    QPointer<Document> self(this);
    aside_ = std::thread([self, serial, version, value = value_, path = path_, nice = idleNice()] {
        setThreadNice(nice);
        QString error;
        try {
            value.save(path);
        } catch (const Error& e) {
            error = e.message();
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("Couldn’t save “%1”: there isn’t enough memory.").arg(QFileInfo(path).fileName());
        } catch (...) {
            error = QStringLiteral("Couldn’t save “%1”.").arg(QFileInfo(path).fileName());
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, serial, version, error] {
            if (self) self->asideDone(serial, version, error);
        }, Qt::QueuedConnection);
    });
}

void Document::asideDone(quint64 serial, quint64 version, const QString& error)
{
    if (serial != asideSerial_) return;   // waited for meanwhile: a later save counts
    if (aside_.joinable()) aside_.join();
    if (!error.isEmpty()) {
        lastError_ = error;
        emit saveFailed(lastError_);
        return;
    }
    // A change made while it was written stays to be saved (its own autosave is planned).
    if (version == version_) edited_ = false;
    lastError_.clear();
    emit saved();
}

QString Document::lockPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'));
}

void Document::knowFolder()
{
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    if (path_.isEmpty()) return;
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    folderFd_ = fd;
    folderDev_ = quint64(st.st_dev);
    folderIno_ = quint64(st.st_ino);
}

bool Document::fail(const QString& message)
{
    lastError_ = message;
    emit saveFailed(lastError_);
    return false;
}

bool Document::locate()
{
    if (folderFd_ < 0) return true;
    const auto same = [this](const QString& folder) {
        struct stat st {};
        return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && quint64(st.st_dev) == folderDev_
            && quint64(st.st_ino) == folderIno_;
    };
    const QFileInfo file(path_);
    if (same(file.absolutePath())) return true;
    // Renamed or moved: the handle held on the folder still says where it is now.
    QByteArray where(4096, '\0');
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd_);
    const ssize_t n = ::readlink(link.constData(), where.data(), size_t(where.size()));
    if (n > 0 && n < where.size()) {
        const QString folder = QFile::decodeName(where.left(n));
        if (folder.startsWith(QLatin1Char('/')) && same(folder)) {
            path_ = QDir(folder).filePath(file.fileName());
            if (lock_) lock_->moveTo(lockPathFor(path_));
            emit moved(path_);
            return true;
        }
    }
    lastError_ = tr("The folder that held “%1” was moved away or deleted since the project was opened, and “%2” is not "
                    "that folder. Nothing was saved there: use Save Elsewhere… to keep your changes.")
                     .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
    return false;
}

bool Document::saveAs(const QString& path)
{
    autosave_.stop();
    waitAside();
    // Its own file, however it is named: saved in place, under the lock it already holds.
    const auto same = [](const QString& a, const QString& b) {
        struct stat x {}, y {};
        return ::stat(QFile::encodeName(a).constData(), &x) == 0 && ::stat(QFile::encodeName(b).constData(), &y) == 0
            && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    };
    if ((lock_ && lock_->holds(lockPathFor(QFileInfo(path).absoluteFilePath()))) || same(path, path_)) return save(true);
    auto lock = std::make_unique<OwnerLock>(lockPathFor(path));
    if (lock->take() == OwnerLock::Result::Held)
        return fail(tr("“%1” is open in %2, so it wasn’t replaced.").arg(QFileInfo(path).fileName(), lock->holder()));
    try {
        value_.save(path);
    } catch (const Error& e) {
        return fail(e.message());
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    path_ = canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
    if (lock->held()) lock_ = std::move(lock);
    else lock_.reset();
    knowFolder();
    edited_ = false;
    lastError_.clear();
    emit moved(path_);
    emit saved();
    return true;
}

QStringList Document::leftBehindAt(const QString& path) const
{
    QStringList out;
    if (path_.isEmpty()) return out;
    const QString here = QFileInfo(path_).absolutePath(), there = QFileInfo(path).absolutePath();
    QStringList files;
    for (const ProjectDocument::Person& p : value_.people())
        if (!p.file.isEmpty()) files << p.file;
    for (const QJsonValue& o : value_.json.value(QStringLiteral("doc")).toObject().value(QStringLiteral("overlays")).toArray())
        if (const QString f = o.toObject().value(QStringLiteral("path")).toString(); !f.isEmpty()) files << f;
    files.removeDuplicates();
    for (const QString& f : std::as_const(files)) {
        const std::optional<QString> now = resolveInside(here, f);
        if (!now || !QFileInfo::exists(*now)) continue;  // not found now: nothing is lost
        const std::optional<QString> then = resolveInside(there, f);
        if (!then || !QFileInfo::exists(*then)) out << f;
    }
    return out;
}

std::unique_ptr<Document> Document::open(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) throw Error::noSuchFile(QStringLiteral("“%1” couldn’t be opened because there is no such file.").arg(QFileInfo(path).fileName()));
    // One program edits a project at a time. A folder where no lock can be made (read-only,
    // or a file system without locks) still opens.
    auto lock = std::make_unique<OwnerLock>(lockPathFor(canonical));
    if (lock->take() == OwnerLock::Result::Held) {
        const QString who = lock->holder();
        throw Error::unknown(QStringLiteral("“%1” is already open in %2. A project can be edited in one program at a time: "
                                            "close it there first.")
                                 .arg(QFileInfo(canonical).fileName(), who.isEmpty() ? QStringLiteral("another program") : who));
    }
    try {
        auto doc = std::make_unique<Document>(ProjectDocument::open(canonical), canonical);
        if (lock->held()) doc->lock_ = std::move(lock);
        return doc;
    } catch (const std::bad_alloc&) {
        // A file that does not fit in memory is refused like any other unreadable file.
        throw Error::unknown(QStringLiteral("“%1” couldn’t be opened: there isn’t enough memory to read it.")
                                 .arg(QFileInfo(path).fileName()));
    }
}

void Document::setAutosaveDelay(int ms)
{
    autosave_.setInterval(ms);
}

void Document::setValue(ProjectDocument value)
{
    value_ = std::move(value);
    edited_ = true;
    ++version_;
    // The first unsaved change starts the clock; later changes ride along with that save.
    if (!autosave_.isActive()) autosave_.start();
    emit changed();
}

bool Document::save(bool force)
{
    autosave_.stop();
    waitAside();
    if (!edited_ && !force) return true;
    if (!locate()) return fail(lastError_);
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
    edited_ = false;
    lastError_.clear();
    emit saved();
    return true;
}

namespace RecentDocs {

namespace {

// When "Clear Menu" was last chosen: the desktop's list keeps other programs' entries, and of
// those only the ones used after it are ours to show.
const QString kClearedAt = QStringLiteral("recentClearedAt");

QDateTime clearedAt()
{
    const QVariant v = Settings::shared().value(kClearedAt);
    return v.typeId() == QMetaType::QString ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
}

} // namespace

QStringList all()
{
    return commands::existingOnce(Settings::shared().recentProjects() + RecentFiles::projects(clearedAt()));
}

void note(const QString& path)
{
    QStringList list = Settings::shared().recentProjects();
    const QString key = QFileInfo(path).canonicalFilePath();
    list.removeIf([&](const QString& p) { return p == path || (!key.isEmpty() && QFileInfo(p).canonicalFilePath() == key); });
    list.prepend(path);
    while (list.size() > limit) list.removeLast();
    Settings::shared().set(QStringLiteral("recentProjects"), list);
    RecentFiles::add(path);
}

void clear()
{
    Settings::shared().set(kClearedAt, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    Settings::shared().remove(QStringLiteral("recentProjects"));
    RecentFiles::removeOurs();
}

} // namespace RecentDocs

} // namespace sk
