#include "document/OwnerLock.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The name held on this computer for a lock path: the folder as the system knows it (its device
// and inode, which stay when it is renamed or moved) and the file's name. Empty when the folder
// cannot be looked at.
QByteArray keyFor(const QString& path)
{
    const QFileInfo info(path);
    struct stat folder {};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) != 0) return {};
    const QByteArray identity = QByteArray::number(quint64(folder.st_dev)) + ':' + QByteArray::number(quint64(folder.st_ino))
        + '/' + QFile::encodeName(info.fileName());
    return "skeinly-lock/" + QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex();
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

// The process that holds `key` on this computer, or 0. Its socket listens and never accepts:
// the system tells a connecting program who listens.
long long localHolder(const QByteArray& key)
{
    if (key.isEmpty()) return 0;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return 0;
    sockaddr_un addr;
    const socklen_t len = abstractAddress(key, addr);
    long long pid = 0;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ucred cred {};
        socklen_t size = sizeof cred;
        if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
    }
    ::close(s);
    return pid;
}

enum class FileLock { Taken, Held, Unavailable };

// Takes the lock file. Made so that whoever may write in the folder can take part: in a folder
// its group may write in, the file is its group's to write as well, whatever the umask says. A
// file that this user may only read (made by someone else, or before) is locked through a
// read-only open, which takes the same lock: never is it taken for "no lock possible".
FileLock lockFile(const QString& path, int& out)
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
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

OwnerLock::OwnerLock(QString path) : path_(std::move(path)) {}

OwnerLock::~OwnerLock() { release(); }

OwnerLock::Result OwnerLock::take()
{
    if (held()) return Result::Taken;
    // On this computer first: a name nobody can delete or replace.
    const QByteArray key = keyFor(path_);
    if (!key.isEmpty()) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s >= 0) {
            sockaddr_un addr;
            const socklen_t len = abstractAddress(key, addr);
            if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(s, SOMAXCONN) == 0) {
                guard_ = s;
                key_ = key;
            } else {
                const int err = errno;
                ::close(s);
                if (err == EADDRINUSE) return Result::Held;
            }
        }
    }
    // Then the file, for programs on other computers that share the folder.
    int fd = -1;
    switch (lockFile(path_, fd)) {
    case FileLock::Taken:
        fd_ = fd;
        return Result::Taken;
    case FileLock::Held:
        release();
        return Result::Held;
    case FileLock::Unavailable:
        break;
    }
    return guard_ >= 0 ? Result::Taken : Result::Unavailable;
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
    if (guard_ >= 0) {
        ::close(guard_);
        guard_ = -1;
        key_.clear();
    }
}

bool OwnerLock::holds(const QString& path) const
{
    if (!held()) return false;
    if (guard_ >= 0) return keyFor(path) == key_;
    struct stat mine {}, there {};
    return ::fstat(fd_, &mine) == 0 && ::stat(QFile::encodeName(path).constData(), &there) == 0 && mine.st_ino == there.st_ino
        && mine.st_dev == there.st_dev;
}

long long OwnerLock::holderPid() const
{
    if (const long long pid = localHolder(keyFor(path_)); pid > 0) return pid;
    return readHolder(path_).pid;
}

QString OwnerLock::holder() const
{
    Holder h = readHolder(path_);
    // The holder on this computer, as the system knows it, over what the file says (a file
    // deleted, or one its holder could not write).
    if (const long long local = localHolder(keyFor(path_)); local > 0 && local != h.pid) {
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
