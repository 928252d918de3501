#include "util/Leftovers.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <tuple>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sk::leftovers {

namespace {

struct Entry {
    QByteArray path;
    dev_t dev = 0;
    ino_t ino = 0;
};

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
    return QByteArray::number(qulonglong(e.dev)) + ' ' + QByteArray::number(qulonglong(e.ino)) + ' '
        + e.path.toPercentEncoding("/") + '\n';
}

std::vector<Entry> parse(const QByteArray& text)
{
    std::vector<Entry> out;
    for (const QByteArray& l : text.split('\n')) {
        const QList<QByteArray> parts = l.split(' ');
        if (parts.size() != 3) continue; // a line cut short by a kill
        bool okDev = false, okIno = false;
        Entry e;
        e.dev = dev_t(parts[0].toULongLong(&okDev));
        e.ino = ino_t(parts[1].toULongLong(&okIno));
        e.path = QByteArray::fromPercentEncoding(parts[2]);
        if (okDev && okIno && e.path.startsWith('/')) out.push_back(std::move(e));
    }
    return out;
}

using Identity = std::pair<dev_t, ino_t>;

std::set<Identity> identities(const std::vector<Entry>& entries)
{
    std::set<Identity> out;
    for (const Entry& e : entries) out.insert({e.dev, e.ino});
    return out;
}

// A file of the program's own under a name of its own: the name was noted, and what it holds now
// is a file that was noted (itself, or another of its files renamed over it: a writer that
// finishes its part into a name made for it). Its identity goes to `now`.
bool stillOurs(const Entry& e, const std::set<Identity>& ours, Identity* now = nullptr)
{
    struct stat st {};
    if (::lstat(e.path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !ours.count({st.st_dev, st.st_ino})) return false;
    if (now) *now = {st.st_dev, st.st_ino};
    return true;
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

void note(const QString& path)
{
    Journal& j = journalState();
    std::lock_guard guard(j.lock);
    if (j.fd < 0) return;
    Entry e;
    e.path = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    struct stat st {};
    if (::lstat(e.path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    if (j.mine.size() + 1 >= j.compactAt) {
        // Most noted files are long gone (renamed into place, or removed): the journal is
        // written again with those still there.
        const std::set<Identity> ours = identities(j.mine);
        std::vector<Entry> kept;
        QByteArray text;
        for (Entry& old : j.mine) {
            Identity now;
            if (!stillOurs(old, ours, &now)) continue;
            std::tie(old.dev, old.ino) = now;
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
            const std::vector<Entry> entries = parse(readAll(fd));
            const std::set<Identity> ours = identities(entries);
            for (const Entry& e : entries)
                if (stillOurs(e, ours) && ::unlink(e.path.constData()) == 0) ++removed;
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
    const std::set<Identity> ours = identities(j.mine);
    for (const Entry& e : j.mine)
        if (stillOurs(e, ours)) ::unlink(e.path.constData());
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
