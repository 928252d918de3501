// Saving never loses the user's work: a full disk, links planted in the session folder,
// hostile titles and sizes.
#include "exporting/SideFiles.h"
#include "fixtures.h"
#include "project/Layouts.h"
#include "project/ProjectDocument.h"
#include "project/SessionFolder.h"
#include "small_disk.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sk;

namespace {

using test::snapshot;

// A project of about 12 KB: larger than what is left on the nearly full disk, and small enough
// for a buffered write to report nothing until it is flushed.
ProjectDocument bigProject(const QString& title)
{
    ProjectDocument doc;
    doc.json["title"] = title;
    QJsonArray words;
    for (int i = 0; i < 150; ++i) words.append(QJsonObject{{"w", "word"}, {"t0", i}, {"t1", i + 0.5}});
    doc.json["words"] = QJsonObject{{"p0", words}};
    return doc;
}

void cam(const QString& folder, const QString& name)
{
    test::writeFile(QDir(folder).filePath(name), "");
    test::writeJson(QDir(folder).filePath(name + ".json"),
                    QJsonObject{{"kind", "recording"}, {"participant", QJsonObject{{"id", "a"}, {"name", "Ann"}}}});
}

mode_t modeOf(const QString& path)
{
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Each atomic write on a disk with less room than it needs reports the system's reason and
// leaves every file as it was: the project, a version, a session folder's new project and the
// export's side files.
TEST(NothingLost, FullDiskReportsTheErrorAndKeepsTheOldFile)
{
    test::SmallDisk disk;
    if (!disk.mounted()) std::fprintf(stderr, "No tmpfs could be mounted; the file size limit stands in.\n");
    const QString project = disk.filePath("Show.skeinly");
    ProjectDocument old = bigProject("Old");
    old.json["words"] = QJsonObject{};
    old.save(project);
    test::writeFile(disk.filePath("out.srt"), "old captions");
    test::writeFile(disk.filePath("out.png"), "old picture");
    QDir(disk.path()).mkdir("versions");
    QDir(disk.path()).mkdir("session");
    cam(disk.filePath("session"), "cam.mp4");
    test::writeJson(disk.filePath("session/session.json"), QJsonObject{{"title", QString(6000, QChar(0x54))}});

    disk.fill();
    const auto before = snapshot(disk.path());
    const ProjectDocument big = bigProject(QString(3000, 'x'));
    const QString longText = QString(20000, 'c');

    const struct {
        const char* what;
        const char* file; // the file named by the error
        std::function<void()> write;
    } writes[] = {
        {"save", "Show.skeinly", [&] { big.save(project); }},
        {"version", "Show ", [&] { ProjectDocument::saveVersion(project, big.json); }},
        {"new project", "TTTT", [&] { SessionFolder(disk.filePath("session")).makeProject(); }},
        {"captions", "out.srt", [&] { Exporter::writeText(disk.filePath("out.srt"), longText); }},
        {"thumbnail", "out.png", [&] {
             Exporter::writeThumbnail(disk.filePath("out.png"), [](QSize s) {
                 QImage img(s, QImage::Format_RGB32);
                 for (int y = 0; y < s.height(); ++y)
                     for (int x = 0; x < s.width(); ++x) img.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
                 return img;
             });
         }},
    };
    for (const auto& w : writes) {
        try {
            w.write();
            ADD_FAILURE() << w.what << ": reported success on a full disk";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::Code::WriteFailed) << w.what;
            EXPECT_TRUE(e.message().contains(disk.reason())) << w.what << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(w.file)) << w.what << ": " << e.message().toStdString();
        }
        EXPECT_EQ(snapshot(disk.path()), before) << w.what;
    }
    EXPECT_EQ(ProjectDocument::open(project).title(), "Old");
}

// New files get the permissions the user's umask gives; a saved project keeps its own.
TEST(NothingLost, PermissionsOfWrittenFiles)
{
    QTemporaryDir tmp;
    const mode_t was = ::umask(027);
    const QString fresh = tmp.filePath("fresh.srt");
    writeAtomically(fresh, "x", FileMode::New);
    EXPECT_EQ(modeOf(fresh), 0640u);
    const QString own = tmp.filePath("own.skeinly");
    test::writeFile(own, "old");
    ::chmod(QFile::encodeName(own).constData(), 0600);
    writeAtomically(own, "new");
    EXPECT_EQ(modeOf(own), 0600u);
    writeAtomically(own, "newer", FileMode::New);
    EXPECT_EQ(modeOf(own), 0640u);
    ::umask(was);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"fresh.srt", "own.skeinly"}));
}

// A link planted in the session folder never leads to a write or a delete outside it.
TEST(NothingLost, LinksInTheSessionFolder)
{
    QTemporaryDir session, outside;
    cam(session.path(), "cam.mp4");
    test::writeJson(session.filePath("session.json"), QJsonObject{{"title", "Show"}});
    test::writeFile(outside.filePath("precious.skeinly"), "precious");
    for (int i = 0; i < 35; ++i)
        test::writeFile(outside.filePath(QString("Show 2024-01-01 0000%1.skeinly").arg(i, 2, 10, QChar('0'))), "old");
    const auto outsideBefore = snapshot(outside.path());

    // The project's name taken by a link out of the folder, a dangling link or a folder: the new
    // project is written beside it under a numbered name and the link stays as it was.
    const struct {
        const char* what;
        std::function<void(const QString&)> plant;
    } planted[] = {
        {"link out", [&](const QString& at) { QFile::link(outside.filePath("precious.skeinly"), at); }},
        {"dangling link", [&](const QString& at) { QFile::link(outside.filePath("new.skeinly"), at); }},
        {"folder", [&](const QString& at) { QDir().mkdir(at); }},
    };
    for (const auto& p : planted) {
        const QString name = session.filePath("Show.skeinly");
        p.plant(name);
        const QString made = SessionFolder(session.path()).makeProject();
        EXPECT_EQ(QFileInfo(made).fileName(), "Show 2.skeinly") << p.what;
        EXPECT_EQ(ProjectDocument::open(made).title(), "Show") << p.what;
        // Opened again, the folder's project is the one written beside the link.
        EXPECT_EQ(SessionFolder(session.path()).makeProject(), made) << p.what;
        QFile::remove(made);
        QFileInfo(name).isDir() ? void(QDir().rmdir(name)) : void(QFile::remove(name));
    }
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("new.skeinly")));

    // An atomic write at a link's name replaces the link itself, never the file it leads to.
    QFile::link(outside.filePath("precious.skeinly"), session.filePath("a.skeinly"));
    QFile::link(outside.filePath("gone.skeinly"), session.filePath("b.skeinly"));
    ProjectDocument().save(session.filePath("a.skeinly"));
    ProjectDocument().save(session.filePath("b.skeinly"));
    for (const char* n : {"a.skeinly", "b.skeinly"}) {
        EXPECT_FALSE(QFileInfo(session.filePath(n)).isSymLink()) << n;
        EXPECT_NO_THROW(ProjectDocument::open(session.filePath(n))) << n;
    }

    // "versions" as a link out of the folder: no version is written there and none deleted.
    QFile::link(outside.path(), session.filePath("versions"));
    EXPECT_THROW(ProjectDocument::saveVersion(session.filePath("Show.skeinly"), ProjectDocument().json), Error);
    QFile::remove(session.filePath("versions"));
    QFile::link(outside.filePath("nowhere"), session.filePath("versions"));
    EXPECT_THROW(ProjectDocument::saveVersion(session.filePath("Show.skeinly"), ProjectDocument().json), Error);
    EXPECT_EQ(snapshot(outside.path()), outsideBefore);
}

// Hostile sizes: a title that would make a name over 255 bytes, a huge project file, extreme
// tile spacing.
TEST(NothingLost, HostileSizes)
{
    QString flags;
    for (int i = 0; i < 60; ++i) flags += QStringLiteral("\U0001F1EB\U0001F1F7"); // a flag: two code points
    const struct { QString title; QString stem; } titles[] = {
        {flags, flags.left(29 * 4)},                                 // 29 whole flags fit 232 bytes
        {QString(60, QChar(0x00E9)), QString(60, QChar(0x00E9))},    // 120 bytes: within the limit
        {QString(59, 'a') + QStringLiteral("\U0001F600"), QString(59, 'a') + QStringLiteral("\U0001F600")},
    };
    for (const auto& t : titles) {
        const QString name = SessionFolder::fileNameFor(t.title);
        EXPECT_EQ(name, t.stem + ".skeinly");
        EXPECT_LE(QFile::encodeName(name).size(), 240);
    }
    QTemporaryDir session;
    cam(session.path(), "cam.mp4");
    test::writeJson(session.filePath("session.json"), QJsonObject{{"title", flags}});
    const QString made = SessionFolder(session.path()).makeProject();
    EXPECT_EQ(ProjectDocument::open(made).title(), flags);

    // A file far larger than any project is refused unread, with a clear error.
    const QString huge = session.filePath("huge.skeinly");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(ProjectDocument::maxFileBytes + 1));
    }
    try {
        ProjectDocument::open(huge);
        ADD_FAILURE() << "a huge file was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::CorruptFile);
        EXPECT_TRUE(e.message().contains("too large")) << e.message().toStdString();
    }

    // Tile spacing is held within the frame's scale, whatever the file says.
    for (double v : {1e300, -1e300, 1e12, 3e9, -3e9}) {
        for (const QString& kind : {QString("split"), QString("grid4"), QString("featb"), QString("pip")}) {
            for (const QRectF& r : Layouts::rects(kind, 4, v, v) + Layouts::rects(kind, 4, 1, v)) {
                for (double x : {r.x(), r.y(), r.width(), r.height()}) {
                    EXPECT_TRUE(std::isfinite(x));
                    EXPECT_LT(std::abs(x), 20.0) << kind.toStdString() << " " << v;
                }
            }
        }
    }
}
