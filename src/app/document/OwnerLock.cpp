#include "document/OwnerLock.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

} // namespace

OwnerLock::OwnerLock(QString path) : path_(std::move(path)) {}

OwnerLock::~OwnerLock() { release(); }

OwnerLock::Result OwnerLock::take()
{
    if (fd_ >= 0) return Result::Taken;
    const QByteArray native = QFile::encodeName(path_);
    // A few rounds: a holder that lets go removes the file, and a file removed under us is not
    // the lock any more.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) return Result::Unavailable;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Result::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? Result::Held : Result::Unavailable;
        }
        struct stat now {};
        if (::stat(native.constData(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            ::close(fd);  // removed or replaced by its holder meanwhile: try the new one
            continue;
        }
        const QByteArray text = QCoreApplication::applicationName().toUtf8() + '\n'
            + QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t n = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            (void)n;  // the lock holds without its text; a reader then names no program
        }
        fd_ = fd;
        return Result::Taken;
    }
    return Result::Held;
}

void OwnerLock::release()
{
    if (fd_ < 0) return;
    // Removed while still locked, so nobody takes a file that is on its way out; only when the
    // name still is this file (never another program's lock made since under the same name).
    struct stat mine {}, there {};
    const QByteArray native = QFile::encodeName(path_);
    if (::fstat(fd_, &mine) == 0 && ::lstat(native.constData(), &there) == 0 && mine.st_ino == there.st_ino
        && mine.st_dev == there.st_dev)
        ::unlink(native.constData());
    ::close(fd_);
    fd_ = -1;
}

long long OwnerLock::holderPid() const { return readHolder(path_).pid; }

QString OwnerLock::holder() const
{
    const Holder h = readHolder(path_);
    if (h.program.isEmpty() && h.pid <= 0) return {};
    QString out = h.program.isEmpty() ? QCoreApplication::applicationName() : h.program;
    if (h.pid > 0) out += QStringLiteral(" (process %1").arg(h.pid);
    if (!h.host.isEmpty() && h.host != QSysInfo::machineHostName())
        out += (h.pid > 0 ? QStringLiteral(" on “%1”") : QStringLiteral(" (on “%1”")).arg(h.host);
    if (h.pid > 0 || (!h.host.isEmpty() && h.host != QSysInfo::machineHostName())) out += QLatin1Char(')');
    return out;
}

} // namespace sk
