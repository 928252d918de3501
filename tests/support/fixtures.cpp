/*
 * Locates the generated session folders and gives tests small file, JSON and timing helpers. The
 * readers give an empty result when a file cannot be opened, while a failed open for writing fails
 * the test.
 */
#include "fixtures.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <ctime>

namespace sk::test {

QString fixturesDir()
{
    const QByteArray env = qgetenv("SK_FIXTURES_DIR");
    return env.isEmpty() ? QStringLiteral(SK_FIXTURES_DIR) : QString::fromLocal8Bit(env);
}

QString sessionDir(const QString& name)
{
    const QString dir = fixturesDir() + "/" + name;
    // Not fatal: the path is still returned and the caller goes on.
    EXPECT_TRUE(QDir(dir).exists()) << "missing fixture " << dir.toStdString()
                                    << " (run ctest so the fixtures.sessions step makes it)";
    return dir;
}

QJsonObject sessionTruth(const QString& name)
{
    return readJson(fixturesDir() + "/" + name + ".truth.json");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT returns from this function only; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeJson(const QString& path, const QJsonObject& o)
{
    writeFile(path, QJsonDocument(o).toJson());
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Text that does not parse, or whose top level is an array, also gives an empty object.
    return QJsonDocument::fromJson(f.readAll()).object();
}

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace sk::test
