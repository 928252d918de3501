// Where an export may be written: every kind of target in a session folder either gives a clear
// error or a correct export, and the folder's own files stay byte for byte as they were.
#include "analysis/Smart.h"
#include "exporting/ExportRun.h"
#include "small_disk.h"
#include "util/Error.h"
#include "../media/make_media.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

using test::snapshot;

// Returns void because ASSERT_TRUE needs it. A failed open marks the test as failed but leaves
// only this function; the caller goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A session folder with two short cameras, their sidecars, the manifest, the project file, the
// title card's picture, a music bed, a saved version, an "exports" folder and files of the user's
// named like the temporary files earlier versions used.
struct Session {
    QTemporaryDir dir;
    std::vector<Source> sources;
    bool ok = true;
    Session()
    {
        // Once one ffmpeg run fails, ok stays false and the later runs are skipped, so each test
        // asserts ok before it uses the folder. The cameras carry different tones, 300 and 500 Hz.
        for (int i = 0; i < 2; ++i) {
            const QString file = dir.filePath(QString("cam%1.mp4").arg(i));
            ok = ok && test::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=30:d=2", "-f", "lavfi", "-i",
                                     QString("sine=f=%1:r=48000:d=2").arg(300 + 200 * i), "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file});
            write(file + ".json", R"({"kind": "recording"})");
            sources.push_back({QString("p%1").arg(i), file, 0, 2, 1});
        }
        ok = ok && test::ffmpeg({"-f", "lavfi", "-i", "sine=f=100:r=48000:d=2", "-c:a", "aac", dir.filePath("bed.m4a")});
        ok = ok && test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x36", "-frames:v", "1", dir.filePath("cover.png")});
        write(dir.filePath("session.json"), R"({"title": "Show"})");
        write(dir.filePath("Show.skeinly"), R"({"app": "Skeinly", "kind": "project"})");
        QDir(dir.path()).mkpath("versions");
        write(dir.filePath("versions/Show 2026-01-01 000000.skeinly"), "{}");
        QDir(dir.path()).mkpath("exports");
        // A folder, despite its name: it sits exactly where the subtitles of an export to
        // notes.mp4 would go.
        QDir(dir.path()).mkpath("notes.srt");
        for (const char* mine : {"out.part.mp4", "out.mp4.old", "out.video.mp4", "out.sound.m4a", "out.part.m4a"})
            write(dir.filePath(mine), QByteArray("the user's own ") + mine);
        // A symbolic link to the first camera and a hard link to the second: other names for
        // source files, which comparing the paths as text would miss.
        QFile::link(dir.filePath("cam0.mp4"), dir.filePath("linked.mp4"));
        ::link(QFile::encodeName(dir.filePath("cam1.mp4")).constData(), QFile::encodeName(dir.filePath("hard.mp4")).constData());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

RunRequest request(const Session& s, Format f, const QString& target)
{
    // The music and the title picture are named relative to the session folder, which is why
    // options.folder is set below. The title card is off here, yet its picture must still be
    // protected.
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", 2}}}},
                    {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 2}, {"lay", "split"},
                                                     {"slots", QJsonArray{"p0", "p1"}}}}},
                    {"music", QJsonArray{QJsonObject{{"id", "m1"}, {"path", "bed.m4a"}, {"start", 0}, {"dur", 2}}}},
                    {"title", QJsonObject{{"on", false}, {"bgMode", "media"}, {"bgPath", "cover.png"}}}};
    RunRequest rq;
    rq.edit = Edit(doc, {"p0", "p1"});
    // The chapters, the words and the thumbnail drawing supply the three side files, so a video
    // export has every one of them to write.
    rq.edit.setChapters({{0, "Hello"}, {1, "Second"}});
    rq.sources = s.sources;
    rq.format = f;
    rq.target = target;
    // Naming the open project here sets it apart from the saved version under versions/: the table
    // expects a different error for each.
    rq.projectFile = s.path("Show.skeinly");
    rq.options.folder = s.dir.path();
    rq.options.words = QJsonObject{{"p0", QJsonArray{QJsonObject{{"w", "Hi"}, {"t0", 0.5}, {"t1", 1.0}}}}};
    rq.drawThumbnail = [](QSize size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::darkBlue);
        return img;
    };
    return rq;
}

} // namespace

TEST(ExportTargets, EachTargetIsRefusedOrExportedAndTheFolderKept)
{
    static Session s;
    ASSERT_TRUE(s.ok);
    QTemporaryDir tmp;
    // The expected text tells which rule refused the target. Side files take the target's base
    // name, so out.png as a video would have its thumbnail at out.png too, the very path of the
    // export.
    const struct Case {
        const char* target;
        Format format;
        const char* error; // part of the error; null: the export is written
    } cases[] = {
        {"cam0.mp4", Format::H264, "the episode is made from that file"},
        {"cam0.mp4.json", Format::Audio, "would replace “cam0.mp4.json” of the session folder"},
        {"session.json", Format::H264, "would replace “session.json” of the session folder"},
        {"Show.skeinly", Format::Audio, "the episode is made from that file"},
        {"versions/Show 2026-01-01 000000.skeinly", Format::Audio, "of the session folder"},
        {"bed.m4a", Format::Audio, "the episode is made from that file"},
        {"linked.mp4", Format::H264, "the episode is made from that file"},
        {"hard.mp4", Format::H264, "the episode is made from that file"},
        {"cover.mp4", Format::H264, "its side file “cover.png” would replace “cover.png”"},
        {"cam0.m4a", Format::Audio, nullptr}, // side files cam0.srt and cam0.chapters.txt are new
        {"cover.m4a", Format::Audio, nullptr}, // no thumbnail for sound: the picture is safe
        {"out.png", Format::H264, "its side file “out.png” would be written over the export"},
        {"out.srt", Format::Audio, "its side file “out.srt” would be written over the export"},
        {"exports", Format::H264, "it is a folder"},
        {"notes.mp4", Format::H264, "“notes.srt” beside it is a folder"},
        {"missing/out.mp4", Format::H264, "the folder “missing” doesn’t exist"},
        {"out.mp4", Format::HD, nullptr},
        {"exports/out.m4a", Format::Audio, nullptr},
    };
    // Taken once, before the first case, so that every case is held to the same untouched folder.
    const auto before = snapshot(s.dir.path());
    // The umask belongs to the whole process and decides the mode of new files: 0666 without 022
    // is 0644, the value checked below whatever the user's own setting is.
    const mode_t was = ::umask(022);
    for (const Case& c : cases) {
        const QString target = s.path(c.target);
        RunRequest rq = request(s, c.format, target);
        rq.tempDir = tmp.path();
        // Declared outside the try so the clean-up after it can see the list. It stays empty when
        // run throws, so anything a refused export left behind is not removed and shows up in the
        // snapshot.
        QStringList made;
        try {
            const RunResult r = run(rq, {});
            made << r.file << r.sideFiles;
            EXPECT_FALSE(c.error) << c.target << ": exported";
            // Sound has subtitles and chapters; a video has the thumbnail as well.
            EXPECT_EQ(r.sideFiles.size(), c.format == Format::Audio ? 2 : 3) << c.target;
            // The export and its side files get the permissions of any new file.
            for (const QString& f : made) {
                // Zeroed first, so if stat fails the mode reads 0 and the check below fails too.
                struct stat st{};
                ::stat(QFile::encodeName(f).constData(), &st);
                EXPECT_EQ(st.st_mode & 0777, 0644u) << f.toStdString();
            }
        } catch (const Error& e) {
            // An error where the table has null ends the test here; the text check further down
            // would have nothing to compare with.
            ASSERT_TRUE(c.error) << c.target << ": " << e.message().toStdString();
            EXPECT_EQ(e.code(), Error::Code::WriteFailed) << c.target;
            EXPECT_TRUE(e.message().contains(QFileInfo(target).fileName())) << e.message().toStdString();
            // The expected texts hold curly quotes, so they are read as UTF-8.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << c.target << ": " << e.message().toStdString();
        }
        // Takes away only what this export reported. The next case then starts from the same
        // folder, and a file that was written but not reported makes the comparison fail.
        for (const QString& f : made) QFile::remove(f);
        EXPECT_EQ(snapshot(s.dir.path()), before) << c.target;
        // Hidden files are listed as well, so a leftover whose name begins with a dot is also
        // found.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.target;
    }
    ::umask(was);
}

// An export to a disk that fills up reports the disk's error and leaves the old file.
TEST(ExportTargets, FullDiskKeepsTheOldExport)
{
    // A static of this test's own, so its session folder is not the one the test above uses.
    static Session s;
    ASSERT_TRUE(s.ok);
    test::SmallDisk disk;
    QTemporaryDir tmp;
    for (Format f : {Format::Audio, Format::HD}) {
        const QString target = disk.filePath(f == Format::Audio ? "ep.m4a" : "ep.mp4");
        write(target, "the old export");
        disk.fill();
        // Taken after the fill, so whatever filling the disk put there counts as part of the state
        // to be kept.
        const auto before = snapshot(disk.path());
        RunRequest rq = request(s, f, target);
        rq.tempDir = tmp.path();
        try {
            run(rq, {});
            // Reached only if run returns without throwing.
            ADD_FAILURE() << "reported success on a full disk";
        } catch (const Error& e) {
            // The message must carry the disk's own reason as well as the name of the file that
            // could not be written.
            EXPECT_TRUE(e.message().contains(disk.reason())) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QFileInfo(target).fileName())) << e.message().toStdString();
        }
        // Covers both halves of the promise: the old export keeps its content, and no partial file
        // stays on the disk.
        EXPECT_EQ(snapshot(disk.path()), before);
    }
}
