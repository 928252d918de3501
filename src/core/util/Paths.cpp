#include "util/Paths.h"
#include "util/Error.h"
#include "util/Leftovers.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sk {

namespace {
bool within(const QString& root, const QString& path)
{
    return path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
}
} // namespace

std::optional<QString> resolveInside(const QString& folder, const QString& relative)
{
    if (relative.isEmpty() || folder.isEmpty()) return std::nullopt;
    if (relative.contains(QChar(0))) return std::nullopt;
    if (QDir::isAbsolutePath(relative) || relative.startsWith('~')) return std::nullopt;

    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return std::nullopt;
    const QString joined = QDir::cleanPath(root + '/' + relative);
    if (!within(root, joined)) return std::nullopt;

    // Follow links for the part of the path that exists: its real place must stay inside.
    QString existing = joined;
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink())
        existing = QFileInfo(existing).path();
    if (QFileInfo(existing).isSymLink() && !QFileInfo::exists(existing)) return std::nullopt; // dangling
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty() || !within(root, real)) return std::nullopt;
    return joined;
}

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

Error fileWriteError(const QString& path, const QString& reason)
{
    return Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(path).fileName(), reason));
}

namespace {

// The name's first bytes that fit `limit`, cut on a character boundary.
QByteArray fitBytes(const QString& name, qsizetype limit)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype n = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray ch = QFile::encodeName(name.mid(i, n));
        if (out.size() + ch.size() > limit) break;
        out += ch;
        i += n;
    }
    return out;
}

// Opens a new file with a unique hidden name beside `target`, exclusively (never an existing
// file or link) and with 0666 less the umask. Returns the descriptor; the path goes to `made`.
int openTempBeside(const QString& target, const QString& suffix, QString& made)
{
    const QFileInfo fi(target);
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    const QByteArray tail = QFile::encodeName(suffix);
    // ".<name>-xxxxxx<suffix>" kept within the 255 bytes a file name may have.
    const QByteArray stem = fitBytes(fi.fileName(), std::max<qsizetype>(0, 255 - 8 - tail.size()));
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        QByteArray name = "." + stem + "-";
        for (int i = 0; i < 6; ++i) name += digits[QRandomGenerator::global()->bounded(36)];
        name += tail;
        const QByteArray path = dir + "/" + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            made = QFile::decodeName(path);
            // The program's own, to remove if it never gets to (killed mid-write).
            leftovers::note(made);
            return fd;
        }
        err = errno;
    }
    throw fileWriteError(target, systemErrorText(err));
}

bool writeAll(int fd, const char* data, qsizetype size, int& err)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qsizetype>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A folder at the target (or a link to one) is never replaced by a file.
void refuseFolder(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        throw fileWriteError(path, QStringLiteral("a folder of that name is in the way."));
}

} // namespace

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder (EINVAL); the rename has happened either way.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok && syncFolder(QFileInfo(path).absolutePath());
}

QString createTempBeside(const QString& target, const QString& suffix)
{
    QString made;
    ::close(openTempBeside(target, suffix, made));
    return made;
}

void replaceFile(const QString& from, const QString& to)
{
    refuseFolder(to);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw fileWriteError(to, systemErrorText(errno));
    leftovers::renamedInto(to);
    syncFolder(QFileInfo(to).absolutePath());
}

void writeAtomically(const QString& path, const QByteArray& bytes, FileMode mode)
{
    refuseFolder(path);
    QString temp;
    const int fd = openTempBeside(path, QStringLiteral(".tmp"), temp);
    int err = 0;
    bool ok = true;
    struct stat old{};
    // Only a regular file's own permissions are kept; a link's target is never looked at.
    if (mode == FileMode::KeepExisting && ::lstat(QFile::encodeName(path).constData(), &old) == 0
        && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ok = false;
        err = errno;
    }
    ok = ok && writeAll(fd, bytes.constData(), bytes.size(), err);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(QFile::encodeName(temp).constData());
        throw fileWriteError(path, systemErrorText(err));
    }
    try {
        replaceFile(temp, path);
    } catch (...) {
        ::unlink(QFile::encodeName(temp).constData());
        throw;
    }
}

} // namespace sk
