#pragma once
// A small file system that can be filled up, for tests of writes on a full disk. As root (or
// with the right to mount) it is a 256 KB tmpfs, whose writes fail with "No space left on
// device" once full. Where mounting is not allowed the process's file size limit stands in for
// it: writes then fail part way with "File too large". Either way a write fails after its first
// few kilobytes, as on a nearly full disk.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sk::test {

class SmallDisk {
public:
    SmallDisk()
    {
        root_ = base_.filePath(QStringLiteral("disk"));
        QDir().mkpath(root_);
        mounted_ = ::mount("tmpfs", QFile::encodeName(root_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k,mode=0755") == 0;
    }
    ~SmallDisk()
    {
        if (limited_) ::setrlimit(RLIMIT_FSIZE, &old_);
        if (mounted_) ::umount2(QFile::encodeName(root_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& path() const { return root_; }
    QString filePath(const QString& name) const { return QDir(root_).filePath(name); }
    bool mounted() const { return mounted_; }

    // Leaves `free` bytes (whole 4 KB pages) for new data; any larger write fails part way.
    void fill(int free = 4096)
    {
        if (!mounted_) {
            if (limited_) return;
            // Without a file system of our own, no file may grow past `free` bytes.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old_);
            rlimit lim = old_;
            lim.rlim_cur = rlim_t(free);
            limited_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
            return;
        }
        const QByteArray spare = QFile::encodeName(filePath(QStringLiteral(".spare")));
        const QByteArray filler = QFile::encodeName(filePath(QStringLiteral(".filler")));
        writeUntilFull(spare, free);
        writeUntilFull(filler, -1);
        ::unlink(spare.constData());
    }
    // What a failed write reports here.
    QString reason() const { return QString::fromLocal8Bit(std::strerror(mounted_ ? ENOSPC : EFBIG)); }
    // The file names the filling itself made, which a listing leaves out.
    static bool isFiller(const QString& name) { return name == QLatin1String(".filler") || name == QLatin1String(".spare"); }

private:
    static void writeUntilFull(const QByteArray& path, int limit)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        const QByteArray block(4096, 'f');
        long long written = 0;
        while (limit < 0 || written < limit) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0) break;
            written += n;
        }
        ::fsync(fd);
        ::close(fd);
    }

    QTemporaryDir base_;
    QString root_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit old_{};
};

// Every entry under a folder (links as links, never followed) with its bytes, the small disk's
// own filling left out: two snapshots that compare equal mean nothing was changed or lost.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (SmallDisk::isFiller(rel)) continue;
        const QFileInfo fi(path);
        if (fi.isSymLink()) out.insert(rel, "link -> " + QFile::encodeName(fi.symLinkTarget()));
        else if (fi.isDir()) out.insert(rel, "folder");
        else {
            QFile f(path);
            out.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
        }
    }
    return out;
}

} // namespace sk::test
