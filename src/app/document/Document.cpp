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
#include <dirent.h>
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
    if (!edited_ || path_.isEmpty()) return;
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
    // The thread ends before this document does (waitAside): what it was saved as, and the lock's
    // hold on the file written, are set from there at once.
    aside_ = std::thread([self, me = this, serial, version, value = value_, path = path_, nice = idleNice()] {
        setThreadNice(nice);
        QString error;
        try {
            value.save(path);
            me->knowFile(path);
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

void Document::knowFile(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return;
    fileDev_ = quint64(st.st_dev);
    fileIno_ = quint64(st.st_ino);
    if (lock_) lock_->follow(path);
}

bool Document::is(const QString& path) const
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (quint64(st.st_dev) == fileDev_ && quint64(st.st_ino) == fileIno_) return true;
    // An earlier file of this project that a hard link still leads to.
    return lock_ && lock_->holds(path);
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
    if (!same(file.absolutePath())) {
        // Renamed or moved: the handle held on the folder still says where it is now.
        QByteArray where(4096, '\0');
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd_);
        const ssize_t n = ::readlink(link.constData(), where.data(), size_t(where.size()));
        const QString folder = n > 0 && n < where.size() ? QFile::decodeName(where.left(n)) : QString();
        if (!folder.startsWith(QLatin1Char('/')) || !same(folder)) {
            lastError_ = tr("The folder that held “%1” was moved away or deleted since the project was opened, and “%2” is "
                            "not that folder. Nothing was saved there: use Save Elsewhere… to keep your changes.")
                             .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
            return false;
        }
        path_ = QDir(folder).filePath(file.fileName());
        if (lock_) lock_->moveTo(QDir(folder).filePath(QFileInfo(lock_->path()).fileName()), path_);
        followFile();
        emit moved(path_);
        return true;
    }
    if (followFile()) emit moved(path_);
    return true;
}

bool Document::followFile()
{
    // Renamed in its folder (as a file manager does): found again by what it is. Only when its
    // name is gone: a file that stands under it is saved over, as always.
    struct stat st {};
    if (!fileIno_ || ::lstat(QFile::encodeName(path_).constData(), &st) == 0 || errno != ENOENT) return false;
    const QString folder = QFileInfo(path_).absolutePath();
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return false;
    QString found;
    while (const dirent* e = ::readdir(dir)) {
        if (quint64(e->d_ino) != fileIno_) continue;
        const QString candidate = QDir(folder).filePath(QFile::decodeName(e->d_name));
        if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == fileDev_
            && quint64(st.st_ino) == fileIno_) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    if (found.isEmpty()) return false;
    path_ = found;
    if (lock_) lock_->moveTo(lock_->path(), path_);
    return true;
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
    auto lock = std::make_unique<OwnerLock>(lockPathFor(path), QFileInfo(path).absoluteFilePath());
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
    knowFile(path_);
    edited_ = false;
    lastError_.clear();
    emit moved(path_);
    emit saved();
    return true;
}

namespace {

// Whether the files at `a` and `b` are one recording: the same file, or a copy of it (the same
// size and the same bytes, read whole when small; a long recording at its start, its end and
// spots spread between).
bool sameRecording(const QString& a, const QString& b)
{
    struct stat x {}, y {};
    if (::stat(QFile::encodeName(a).constData(), &x) != 0 || ::stat(QFile::encodeName(b).constData(), &y) != 0) return false;
    if (x.st_dev == y.st_dev && x.st_ino == y.st_ino) return true;
    if (!S_ISREG(x.st_mode) || !S_ISREG(y.st_mode) || x.st_size != y.st_size) return false;
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 chunk = 64 << 10;
    constexpr int spots = 16;
    const qint64 size = x.st_size;
    const auto sameAt = [&](qint64 at, qint64 length) {
        if (!fa.seek(at) || !fb.seek(at)) return false;
        const QByteArray p = fa.read(length), q = fb.read(length);
        return p.size() == length && p == q;
    };
    if (size <= chunk * (spots + 1)) return sameAt(0, size);
    for (int i = 0; i <= spots; ++i)
        if (!sameAt((size - chunk) * i / spots, chunk)) return false;
    return true;
}

} // namespace

QStringList Document::leftBehindAt(const QString& path, QStringList* others) const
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
        if (!then || !QFileInfo::exists(*then)) {
            out << f;
        } else if (!sameRecording(*now, *then)) {
            // Another file of that name: the project saved there would take it for its own.
            out << f;
            if (others) *others << f;
        }
    }
    return out;
}

std::unique_ptr<Document> Document::open(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) throw Error::noSuchFile(QStringLiteral("“%1” couldn’t be opened because there is no such file.").arg(QFileInfo(path).fileName()));
    // One program edits a project at a time. A folder where no lock can be made (read-only,
    // or a file system without locks) still opens.
    // Held by what the file is: by another name (renamed, a hard link) it is still this project.
    auto lock = std::make_unique<OwnerLock>(lockPathFor(canonical), canonical);
    if (lock->take() == OwnerLock::Result::Held) {
        const QString who = lock->holder();
        throw Error::unknown(QStringLiteral("“%1” is already open in %2. A project can be edited in one program at a time: "
                                            "close it there first.")
                                 .arg(QFileInfo(canonical).fileName(), who.isEmpty() ? QStringLiteral("another program") : who));
    }
    try {
        auto doc = std::make_unique<Document>(ProjectDocument::open(canonical), canonical);
        if (lock->held()) doc->lock_ = std::move(lock);
        doc->knowFile(canonical);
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
    // The first unsaved change starts the clock; later changes ride along with that save. A
    // document without a file has nowhere to save to, so no clock.
    if (!path_.isEmpty() && !autosave_.isActive()) autosave_.start();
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
        knowFile(path_);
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
    // As the file holds it now: another program on the same settings may have added to it.
    Settings::shared().refresh();
    return commands::existingOnce(Settings::shared().recentProjects() + RecentFiles::projects(clearedAt()));
}

void note(const QString& path)
{
    note(path, Settings::shared());
}

void note(const QString& path, Settings& store)
{
    const QString key = QFileInfo(path).canonicalFilePath();
    // Put in front of the list as the file holds it at this moment, never of this program's
    // copy: what another program added since stays, and what the user took out stays out.
    store.update(QStringLiteral("recentProjects"), [&](const QVariant& now) {
        QStringList list = Settings::recentProjectsIn(now);
        list.removeIf([&](const QString& p) { return p == path || (!key.isEmpty() && QFileInfo(p).canonicalFilePath() == key); });
        list.prepend(path);
        while (list.size() > limit) list.removeLast();
        return QVariant(list);
    });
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
