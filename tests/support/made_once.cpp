#include "made_once.h"
#include "fixtures.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sk::test {

namespace {

// Holds an exclusive lock on a file for as long as it lives.
struct FileLock {
    int fd = -1;
    explicit FileLock(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FileLock()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The names and contents of the files in a folder, one line each.
QByteArray contents(const QString& dir)
{
    QByteArray out;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (f.fileName() == QLatin1String(".contents")) continue;
        QFile file(f.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
        out += f.fileName().toUtf8() + ' ' + hash.result().toHex() + '\n';
    }
    return out;
}

} // namespace

QString madeOnce(const QString& name, const char* source, const std::function<bool(const QString& dir)>& make)
{
    // A relative name (the compiler cache hands the compiler names relative to the build
    // folder) is read from there, wherever the test runs.
    QString file = QString::fromLocal8Bit(source);
    if (QFileInfo(file).isRelative()) file = QStringLiteral(SK_BUILD_DIR) + QLatin1Char('/') + file;
    const QByteArray code = readFile(file);
    if (code.isEmpty()) {
        // Without its maker's source to key it by, the folder is this process's own.
        static QList<std::shared_ptr<QTemporaryDir>> own;
        own << std::make_shared<QTemporaryDir>();
        return make(own.last()->path()) ? own.last()->path() : QString();
    }
    const QString root = fixturesDir() + QStringLiteral("/made-once");
    if (!QDir().mkpath(root)) {
        ADD_FAILURE() << "cannot make " << root.toStdString();
        return {};
    }
    const QString key = name + QLatin1Char('-') + QString::fromLatin1(QCryptographicHash::hash(code, QCryptographicHash::Sha1).toHex().left(12));
    const QString dir = root + QLatin1Char('/') + key;
    FileLock lock(root + QLatin1Char('/') + name + QStringLiteral(".lock"));
    if (lock.fd < 0) {
        ADD_FAILURE() << "cannot lock " << root.toStdString() << "/" << name.toStdString() << ".lock";
        return {};
    }
    if (QFileInfo(dir).isDir()) {
        // Whole as made: a test that wrote into it (which it must not) spoils no other test.
        if (readFile(dir + QStringLiteral("/.contents")) == contents(dir)) return dir;
        std::fprintf(stderr, "%s changed since it was made; making it again\n", qPrintable(dir));
        QDir(dir).removeRecursively();
    }

    // Made beside its place and renamed into it whole, so a folder under its name is complete.
    const QString part = root + QStringLiteral("/.%1.part-%2").arg(key).arg(::getpid());
    QDir(part).removeRecursively();
    if (!QDir().mkpath(part) || !make(part)) {
        QDir(part).removeRecursively();
        return {};
    }
    writeFile(part + QStringLiteral("/.contents"), contents(part));
    // The folders made from earlier versions of the source go.
    for (const QString& old : QDir(root).entryList({name + QLatin1Char('-') + QString(12, QLatin1Char('?'))}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(root + QLatin1Char('/') + old).removeRecursively();
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(dir).constData()) != 0) {
        ADD_FAILURE() << "cannot rename " << part.toStdString() << " to " << dir.toStdString();
        QDir(part).removeRecursively();
        return {};
    }
    return dir;
}

} // namespace sk::test
