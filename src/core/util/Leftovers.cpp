#include "util/Leftovers.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <algorithm>
#include <mutex>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sk::leftovers {

namespace {

// A file by what it is: its device and inode, and its birth time where the file system keeps one
// (0 where not), so that an inode number given again to a new file does not pass for the old.
struct Entry {
    QByteArray path;
    quint64 dev = 0, ino = 0;
    qint64 born = 0;
};

// The identity of the regular file (never a link) at `path`.
bool identify(const QByteArray& path, Entry& e)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0
        || !S_ISREG(sx.stx_mode))
        return false;
    e.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.ino = sx.stx_ino;
    e.born = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    return true;
}

struct Journal {
    std::mutex lock;
    QString folder;
    QString path;
    int fd = -1;
    std::vector<Entry> mine;
    size_t compactAt = 64;
};

Journal& journalState()
{
    static Journal* j = new Journal; // used until the very end, never destroyed
    return *j;
}

const char* const kSuffix = ".journal";

QByteArray line(const Entry& e)
{
    return QByteArray::number(e.dev) + ' ' + QByteArray::number(e.ino) + ' ' + QByteArray::number(e.born) + ' '
        + e.path.toPercentEncoding("/") + '\n';
}

std::vector<Entry> parse(const QByteArray& text)
{
    std::vector<Entry> out;
    for (const QByteArray& l : text.split('\n')) {
        const QList<QByteArray> parts = l.split(' ');
        if (parts.size() != 4) continue; // a line cut short by a kill
        bool okDev = false, okIno = false, okBorn = false;
        Entry e;
        e.dev = parts[0].toULongLong(&okDev);
        e.ino = parts[1].toULongLong(&okIno);
        e.born = parts[2].toLongLong(&okBorn);
        e.path = QByteArray::fromPercentEncoding(parts[3]);
        if (okDev && okIno && okBorn && e.path.startsWith('/')) out.push_back(std::move(e));
    }
    return out;
}

// Still the file that was noted, under the name it was noted with.
bool stillThere(const Entry& e)
{
    Entry now;
    return identify(e.path, now) && now.dev == e.dev && now.ino == e.ino && now.born == e.born;
}

bool writeAll(int fd, const QByteArray& bytes, off_t at = -1)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = at < 0 ? ::write(fd, bytes.constData() + done, size_t(bytes.size() - done))
                                 : ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// A line for the file at `path` as it is now, into the journal (the lock held).
void append(Journal& j, Entry e)
{
    if (j.mine.size() + 1 >= j.compactAt) {
        // Most noted files are long gone (renamed into place, or removed): the journal is
        // written again with those still there.
        std::vector<Entry> kept;
        QByteArray text;
        for (Entry& old : j.mine)
            if (stillThere(old)) {
                text += line(old);
                kept.push_back(std::move(old));
            }
        j.mine = std::move(kept);
        if (writeAll(j.fd, text, 0)) {
            if (::ftruncate(j.fd, off_t(text.size())) != 0) {} // a longer journal only holds more lines
            ::lseek(j.fd, 0, SEEK_END);
        }
        j.compactAt = std::max<size_t>(64, j.mine.size() * 2);
    }
    writeAll(j.fd, line(e));
    j.mine.push_back(std::move(e));
}

QByteArray readAll(int fd)
{
    QByteArray out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

} // namespace

void keepJournalIn(const QString& folder)
{
    Journal& j = journalState();
    std::lock_guard guard(j.lock);
    if (j.fd >= 0 || folder.isEmpty() || !QDir().mkpath(folder)) return;
    // Made and locked under a name no one looks at, then given its journal name: a journal is
    // never seen unlocked while its program runs.
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".new-%1-XXXXXX").arg(::getpid())));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    const QByteArray named = pattern.mid(pattern.lastIndexOf('/') + 1).mid(1) + kSuffix;
    const QByteArray path = QFile::encodeName(folder) + '/' + named;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(pattern.constData(), path.constData()) != 0) {
        ::unlink(pattern.constData());
        ::close(fd);
        return;
    }
    j.folder = folder;
    j.path = QFile::decodeName(path);
    j.fd = fd;
}

namespace {

// Notes the file at `path` as it is now; with `onlyNoted`, only under a name noted before.
void noteFile(const QString& path, bool onlyNoted)
{
    Journal& j = journalState();
    std::lock_guard guard(j.lock);
    if (j.fd < 0) return;
    Entry e;
    e.path = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    if (onlyNoted && std::none_of(j.mine.begin(), j.mine.end(), [&](const Entry& m) { return m.path == e.path; })) return;
    if (identify(e.path, e)) append(j, std::move(e));
}

} // namespace

void note(const QString& path)
{
    noteFile(path, false);
}

void renamedInto(const QString& path)
{
    noteFile(path, true);
}

int clear()
{
    QString folder, own;
    {
        Journal& j = journalState();
        std::lock_guard guard(j.lock);
        folder = j.folder;
        own = j.path;
    }
    if (folder.isEmpty()) return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        if (path == own) continue;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Locked: its program runs. Otherwise it is ours to clear, as long as it is still the
        // journal under that name (another program may have cleared it meanwhile).
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(native.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            for (const Entry& e : parse(readAll(fd)))
                if (stillThere(e) && ::unlink(e.path.constData()) == 0) ++removed;
            ::unlink(native.constData());
        }
        ::close(fd);
    }
    return removed;
}

void finish()
{
    Journal& j = journalState();
    std::lock_guard guard(j.lock);
    if (j.fd < 0) return;
    for (const Entry& e : j.mine)
        if (stillThere(e)) ::unlink(e.path.constData());
    j.mine.clear();
    ::unlink(QFile::encodeName(j.path).constData());
    ::close(j.fd);
    j.fd = -1;
    j.path.clear();
    j.folder.clear();
}

QString journal()
{
    Journal& j = journalState();
    std::lock_guard guard(j.lock);
    return j.path;
}

} // namespace sk::leftovers
