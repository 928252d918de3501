#include "document/OwnerLock.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <vector>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sk {

namespace {

// "<program>\n<pid>\n<host>\n": what the holder writes into the file.
struct Holder {
    QString program;
    long long pid = 0;
    QString host;
};

Holder readHolder(const QString& path)
{
    Holder h;
    // Only a regular file is read: a lock path that someone turned into a pipe must not hang.
    if (!QFileInfo(path).isFile()) return h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return h;
    const QList<QByteArray> lines = f.read(4096).split('\n');
    h.program = QString::fromUtf8(lines.value(0)).trimmed().left(80);
    h.pid = lines.value(1).trimmed().toLongLong();
    h.host = QString::fromUtf8(lines.value(2)).trimmed().left(120);
    return h;
}

// The name held on this computer for a lock path without a subject: the folder as the system
// knows it (its device and inode, which stay when it is renamed or moved) and the file's name.
// Empty when the folder cannot be looked at.
QByteArray folderKey(const QString& path)
{
    const QFileInfo info(path);
    struct stat folder {};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) != 0) return {};
    const QByteArray identity = QByteArray::number(quint64(folder.st_dev)) + ':' + QByteArray::number(quint64(folder.st_ino))
        + '/' + QFile::encodeName(info.fileName());
    return "skeinly-lock/" + QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex();
}

// What a lock's name is made from now: the subject's device and inode while there is one, else
// the lock file's folder and name.
struct Identity {
    QByteArray key;
    quint64 dev = 0, ino = 0;
};

Identity identify(const QString& path, const QString& subject)
{
    struct stat st {};
    if (!subject.isEmpty() && ::stat(QFile::encodeName(subject).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QByteArray identity = "file " + QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
        return {"skeinly-lock/" + QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex(), quint64(st.st_dev),
                quint64(st.st_ino)};
    }
    return {folderKey(path), 0, 0};
}

// An address in the abstract socket name space: no file, gone with the last program that holds it.
socklen_t abstractAddress(const QByteArray& key, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const size_t n = std::min(size_t(key.size()), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, key.constData(), n);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The program that listens on `key` on this computer, as the system tells a program that
// connects to it (the holder's socket listens and never answers). None when nobody listens, or
// when it cannot be reached.
std::optional<ucred> listener(const QByteArray& key)
{
    if (key.isEmpty()) return std::nullopt;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return std::nullopt;
    sockaddr_un addr;
    const socklen_t len = abstractAddress(key, addr);
    std::optional<ucred> out;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ucred cred {};
        socklen_t size = sizeof cred;
        if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) out = cred;
    }
    ::close(s);
    return out;
}

// Whether the user `uid` (primary group `gid`) may write the file at `path` by its permissions:
// the file itself, and its folder, where a save makes the new file before it takes the name.
bool mayWrite(uid_t uid, gid_t gid, const QString& path)
{
    if (uid == 0) return true;
    struct stat file {}, folder {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0
        || ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return false;
    std::vector<gid_t> groups{gid};
    if (const passwd* pw = ::getpwuid(uid)) {
        int n = 64;
        groups.resize(size_t(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0 && n > 0) {
            groups.resize(size_t(n));
            ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
        }
        groups.resize(size_t(std::max(n, 0)));
        groups.push_back(gid);
    }
    const auto writable = [&](const struct stat& st) {
        if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
        if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) return (st.st_mode & S_IWGRP) != 0;
        return (st.st_mode & S_IWOTH) != 0;
    };
    return writable(file) && writable(folder) && (folder.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

// Whether this program may write the file at `path` (and make a new one in its folder).
bool canWrite(const QString& path)
{
    const QByteArray file = QFile::encodeName(path), folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    return ::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

// Whether another program holds the lock file at `path`, looked at without taking it.
bool fileLockHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) held = errno == EWOULDBLOCK;
        else ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

enum class FileLock { Taken, Held, Unavailable };

// Takes the lock file. Made so that whoever may write in the folder can take part: in a folder
// its group may write in, the file is its group's to write as well, whatever the umask says. A
// file that this user may only read (made by someone else, or before) is locked through a
// read-only open, which takes the same lock: never is it taken for "no lock possible". A
// `personal` lock file made by another user is nobody's lock (it could be anyone's trap).
FileLock lockFile(const QString& path, bool personal, int& out)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat folder {};
    mode_t mode = 0644;
    bool shared = false;
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 && (folder.st_mode & S_IWGRP)) {
        mode |= 0060;
        shared = true;
    }
    // A few rounds: a holder that lets go removes the file, and a file removed under us is not
    // the lock any more.
    for (int round = 0; round < 8; ++round) {
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | flags, mode);
        bool writable = fd >= 0;
        if (fd >= 0) {
            if (shared) {
                const int chowned = ::fchown(fd, uid_t(-1), folder.st_gid);
                (void)chowned;  // not one of that group: the folder's own rules then hold
            }
            ::fchmod(fd, mode);
        } else if (errno == EEXIST) {
            fd = ::open(native.constData(), O_RDWR | flags);
            writable = fd >= 0;
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) fd = ::open(native.constData(), O_RDONLY | flags);
            if (fd < 0 && errno == ENOENT) continue;
        }
        if (fd < 0) return FileLock::Unavailable;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (personal && st.st_uid != ::getuid())) {
            ::close(fd);
            return FileLock::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? FileLock::Held : FileLock::Unavailable;
        }
        struct stat now {};
        if (::stat(native.constData(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            ::close(fd);  // removed or replaced by its holder meanwhile: try the new one
            continue;
        }
        if (writable) {
            const QByteArray text = QCoreApplication::applicationName().toUtf8() + '\n'
                + QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
            if (::ftruncate(fd, 0) == 0) {
                const ssize_t n = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
                (void)n;  // the lock holds without its text; a reader then names no program
            }
        }
        out = fd;
        return FileLock::Taken;
    }
    return FileLock::Held;
}

} // namespace

OwnerLock::OwnerLock(QString path, QString subject, Scope scope)
    : path_(std::move(path)), subject_(std::move(subject)), scope_(scope)
{
}

OwnerLock::~OwnerLock() { release(); }

QByteArray OwnerLock::localName(const QString& path, const QString& subject)
{
    return identify(path, subject).key;
}

bool OwnerLock::held() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return !names_.empty() || fd_ >= 0;
}

bool OwnerLock::counts(unsigned uid, unsigned gid) const
{
    if (uid == ::getuid()) return true;
    if (scope_ == Scope::Personal) return false;
    return subject_.isEmpty() || mayWrite(uid_t(uid), gid_t(gid), subject_);
}

namespace {

// Holds `key` on this computer: a socket that listens on it. -1 with errno when it cannot.
int bindName(const QByteArray& key)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    sockaddr_un addr;
    const socklen_t len = abstractAddress(key, addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(s, SOMAXCONN) == 0) return s;
    const int err = errno;
    ::close(s);
    errno = err;
    return -1;
}

} // namespace

OwnerLock::Result OwnerLock::take()
{
    if (held()) return Result::Taken;
    // Only a user who may write it takes part: a reader looks, and takes nothing.
    const bool writer = subject_.isEmpty() || canWrite(subject_);
    for (int round = 0; round < 8; ++round) {
        const Identity id = identify(path_, subject_);
        if (!writer) {
            if (const auto holder = listener(id.key); holder && counts(holder->uid, holder->gid)) return Result::Held;
            return fileLockHeld(path_) ? Result::Held : Result::Unavailable;
        }
        // On this computer first: a name nobody can delete or replace.
        if (!id.key.isEmpty()) {
            Name name{id.key, id.dev, id.ino};
            name.socket = bindName(id.key);
            if (name.socket >= 0) {
                if (id.ino) name.pin = ::open(QFile::encodeName(subject_).constData(), O_PATH | O_CLOEXEC);
                const std::lock_guard<std::mutex> guard(mutex_);
                names_.push_back(name);
            } else if (errno == EADDRINUSE) {
                // Held by someone who may write it (or who cannot be asked): refused. A name
                // made by anybody else is passed by; the lock file decides then.
                const auto holder = listener(id.key);
                if (!holder || counts(holder->uid, holder->gid)) return Result::Held;
            }
        }
        // Then the file, for programs on other computers that share the folder.
        int fd = -1;
        switch (lockFile(path_, scope_ == Scope::Personal, fd)) {
        case FileLock::Taken:
            fd_ = fd;
            break;
        case FileLock::Held:
            release();
            return Result::Held;
        case FileLock::Unavailable:
            break;
        }
        if (!held()) return Result::Unavailable;
        // The file written anew meanwhile (its holder saved it just then): named after the
        // new one, it may be held already.
        if (id.ino && identify(path_, subject_).ino != id.ino) {
            release();
            continue;
        }
        return Result::Taken;
    }
    return Result::Held;
}

void OwnerLock::follow(const QString& subject)
{
    const Identity id = identify(QString(), subject);
    if (!id.ino) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    if (names_.empty() && fd_ < 0) return;  // not taken: nothing to follow
    const bool known = std::any_of(names_.begin(), names_.end(), [&](const Name& n) { return n.dev == id.dev && n.ino == id.ino; });
    if (!known) {
        Name name{id.key, id.dev, id.ino};
        name.socket = bindName(id.key);
        if (name.socket >= 0) {
            name.pin = ::open(QFile::encodeName(subject).constData(), O_PATH | O_CLOEXEC);
            names_.push_back(name);
        }
    }
    // The earlier files that no name leads to any more are nobody's; one a hard link still
    // leads to is still this project.
    for (auto it = names_.begin(); it != names_.end();) {
        struct stat st {};
        const bool current = it->dev == id.dev && it->ino == id.ino;
        const bool gone = !current && (it->pin < 0 || (::fstat(it->pin, &st) == 0 && st.st_nlink == 0));
        if (!gone) {
            ++it;
            continue;
        }
        if (it->socket >= 0) ::close(it->socket);
        if (it->pin >= 0) ::close(it->pin);
        it = names_.erase(it);
    }
}

void OwnerLock::moveTo(const QString& path, const QString& subject)
{
    path_ = path;
    if (!subject.isEmpty()) subject_ = subject;
}

void OwnerLock::release()
{
    if (fd_ >= 0) {
        // Removed while still locked, so nobody takes a file that is on its way out; only when
        // the name still is this file (never another program's lock made since under the same name).
        struct stat mine {}, there {};
        const QByteArray native = QFile::encodeName(path_);
        if (::fstat(fd_, &mine) == 0 && ::lstat(native.constData(), &there) == 0 && mine.st_ino == there.st_ino
            && mine.st_dev == there.st_dev)
            ::unlink(native.constData());
        ::close(fd_);
        fd_ = -1;
    }
    const std::lock_guard<std::mutex> guard(mutex_);
    for (const Name& n : names_) {
        if (n.socket >= 0) ::close(n.socket);
        if (n.pin >= 0) ::close(n.pin);
    }
    names_.clear();
}

bool OwnerLock::holds(const QString& path) const
{
    struct stat there {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &there) == 0;
    const QByteArray key = folderKey(path);
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        for (const Name& n : names_) {
            if (n.ino && exists && n.dev == quint64(there.st_dev) && n.ino == quint64(there.st_ino)) return true;
            if (!n.ino && !key.isEmpty() && n.key == key) return true;
        }
    }
    struct stat mine {};
    return fd_ >= 0 && exists && ::fstat(fd_, &mine) == 0 && mine.st_ino == there.st_ino && mine.st_dev == there.st_dev;
}

int OwnerLock::knockSocket() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return names_.empty() ? -1 : names_.front().socket;
}

long long OwnerLock::localHolderPid() const
{
    const auto holder = listener(identify(path_, subject_).key);
    return holder && counts(holder->uid, holder->gid) ? holder->pid : 0;
}

long long OwnerLock::holderPid() const
{
    if (const long long pid = localHolderPid(); pid > 0) return pid;
    return readHolder(path_).pid;
}

QString OwnerLock::holder() const
{
    Holder h = readHolder(path_);
    // The holder on this computer, as the system knows it, over what the file says (a file
    // deleted, or one its holder could not write).
    if (const long long local = localHolderPid(); local > 0 && local != h.pid) {
        h = Holder();
        h.pid = local;
    }
    if (h.program.isEmpty() && h.pid <= 0) return {};
    QString out = h.program.isEmpty() ? QCoreApplication::applicationName() : h.program;
    if (h.pid > 0) out += QStringLiteral(" (process %1").arg(h.pid);
    if (!h.host.isEmpty() && h.host != QSysInfo::machineHostName())
        out += (h.pid > 0 ? QStringLiteral(" on “%1”") : QStringLiteral(" (on “%1”")).arg(h.host);
    if (h.pid > 0 || (!h.host.isEmpty() && h.host != QSysInfo::machineHostName())) out += QLatin1Char(')');
    return out;
}

} // namespace sk
