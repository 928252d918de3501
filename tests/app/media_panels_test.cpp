// The Graphics and Media panels, the captions card and the import of pictures and clips: import
// naming and placement as a table (counted names, names without an extension, files and links
// already there, folders that lead out), measuring, the music list, and on a generated session
// the gallery, the house style, "Add music", the palette's import rows and every captions
// control as one named step, with pictures of the three panels.
#include "menus/EditorCommands.h"
#include "workspace/Workspace.h"
#include "workspace/EditStage.h"
#include "kit/Painted.h"
#include "workspace/Rail.h"
#include "editor_support.h"
#include "fixtures.h"
#include "small_disk.h"
#include "inspectors/LookEditor.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "panels/CaptionsCard.h"
#include "panels/GraphicsPanel.h"
#include "panels/MediaImport.h"
#include "panels/MediaLogic.h"
#include "panels/MediaPanel.h"
#include "panels/PanelRows.h"
#include "panels/ScriptPanel.h"
#include "playback/ShowPlayer.h"
#include "media/AudioReader.h"
#include "sheets/ExportRunner.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <atomic>
#include <cmath>
#include <unistd.h>

using namespace sk;
using namespace sk::MediaLogic;
using sk::test::readFile;

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A steady sine as a mono 16-bit WAV at 48 kHz.
void toneWav(const QString& path, double hz, double seconds, double amplitude)
{
    const int rate = 48000, n = int(seconds * rate);
    QByteArray pcm(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const auto v = qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
        pcm[2 * i] = char(v & 0xff);
        pcm[2 * i + 1] = char((v >> 8) & 0xff);
    }
    QByteArray h;
    const auto u32 = [&](quint32 x) { for (int b = 0; b < 4; ++b) h.append(char((x >> (8 * b)) & 0xff)); };
    const auto u16 = [&](quint16 x) { h.append(char(x & 0xff)); h.append(char(x >> 8)); };
    h.append("RIFF");
    u32(36 + pcm.size());
    h.append("WAVEfmt ");
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    h.append("data");
    u32(pcm.size());
    put(path, h + pcm);
}

// The level of the `hz` component of a file's sound from `from` to `to` seconds, in dB of a
// full-scale sine (Goertzel over mono 48 kHz).
double toneDb(const QString& file, double hz, double from, double to)
{
    auto reader = media::AudioReader::open(file, {}, from, to - from);
    if (!reader) return -200;
    std::vector<float> all, block;
    while (reader->read(block) == media::ReadStatus::Ok) all.insert(all.end(), block.begin(), block.end());
    if (all.empty()) return -200;
    const double w = 2 * M_PI * hz / 48000;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        re += all[i] * std::cos(w * double(i));
        im -= all[i] * std::sin(w * double(i));
    }
    const double amplitude = 2 * std::hypot(re, im) / double(all.size());
    return 20 * std::log10(std::max(amplitude, 1e-10));
}

QString picture(const QString& path, int w, int h)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.save(path);
    return path;
}

} // namespace

TEST(ImportNaming, CountedNamesKeepTheExtensionAndNeverEndInADot)
{
    const struct { const char* name; int n; const char* out; } cases[] = {
        {"interview.mov", 1, "interview.mov"},
        {"interview.mov", 2, "interview 2.mov"},
        {"interview.mov", 3, "interview 3.mov"},
        {"notes", 2, "notes 2"},              // no extension: no trailing dot
        {".clip", 2, ".clip 2"},              // a leading dot starts no extension
        {"name.", 2, "name. 2"},
        {"archive.tar.gz", 2, "archive.tar 2.gz"},
        {"Logo Final.PNG", 12, "Logo Final 12.PNG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countedName(QString::fromUtf8(c.name), c.n), QString::fromUtf8(c.out)) << c.name << " " << c.n;
}

TEST(ImportNaming, PlacingCopiesUnderAFreeNameAndNeverWritesOverAnything)
{
    QTemporaryDir tmp;
    const QString session = tmp.filePath("show"), elsewhere = tmp.filePath("elsewhere");
    QDir().mkpath(session);
    QDir().mkpath(elsewhere);
    const QString clip = tmp.filePath("in/interview.mov");
    put(clip, "clip bytes");
    const QString notes = tmp.filePath("in/notes");
    put(notes, "no extension");

    // Three imports of the same clip: its own name, then counted names; nothing is replaced.
    const struct { QString chosen; bool video; const char* path; } runs[] = {
        {clip, true, "media/footage/interview.mov"},
        {clip, true, "media/footage/interview 2.mov"},
        {clip, true, "media/footage/interview 3.mov"},
        {notes, false, "media/images/notes"},
        {notes, false, "media/images/notes 2"},
        // A file chosen from inside the target folder is copied beside itself.
        {session + "/media/images/notes", false, "media/images/notes 3"},
    };
    put(session + "/media/footage/keep.txt", "mine");
    for (const auto& r : runs) {
        const Placed p = place(session, r.video, r.chosen);
        ASSERT_TRUE(p.path.has_value()) << p.error.toStdString();
        EXPECT_EQ(*p.path, QString::fromUtf8(r.path));
        EXPECT_EQ(p.name, QFileInfo(*p.path).fileName());
        EXPECT_EQ(readFile(session + "/" + *p.path), readFile(r.chosen));
    }
    EXPECT_EQ(readFile(session + "/media/footage/interview.mov"), "clip bytes");

    // Links already in the folder count as taken, whether they lead anywhere or not, and are
    // never written through.
    const QString pic = picture(tmp.filePath("in/photo.png"), 30, 40);
    const QString outsideFile = elsewhere + "/target.png";
    put(outsideFile, "outside");
    ASSERT_EQ(symlink(outsideFile.toUtf8().constData(), (session + "/media/images/photo.png").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((elsewhere + "/nothing.png").toUtf8().constData(),
                      (session + "/media/images/photo 2.png").toUtf8().constData()), 0);
    const Placed linked = place(session, false, pic);
    ASSERT_TRUE(linked.path.has_value()) << linked.error.toStdString();
    EXPECT_EQ(*linked.path, "media/images/photo 3.png");
    EXPECT_EQ(readFile(outsideFile), "outside");
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/nothing.png"));

    // What cannot be read is refused with a message.
    for (const QString& bad : {tmp.filePath("in/missing.png"), tmp.filePath("in"), tmp.filePath("in/..")}) {
        const Placed p = place(session, false, bad);
        EXPECT_FALSE(p.path.has_value()) << bad.toStdString();
        EXPECT_FALSE(p.error.isEmpty());
    }
}

// A name as long as a folder allows still gets a free name on the next import: the name before
// the extension gives way (whole characters, never half of one), the count and extension stay.
TEST(ImportNaming, AFreeNameForALongNameIsShortened)
{
    QTemporaryDir tmp;
    const QString session = tmp.filePath("show");
    QDir().mkpath(session);
    const QString longName = QString(251, QLatin1Char('a')) + ".mov";   // 255 bytes
    const QString clip = tmp.filePath("in/" + longName);
    put(clip, "clip");
    const Placed first = place(session, true, clip);
    ASSERT_TRUE(first.path.has_value()) << first.error.toStdString();
    EXPECT_EQ(first.name, longName);
    const Placed second = place(session, true, clip);
    ASSERT_TRUE(second.path.has_value()) << second.error.toStdString();
    EXPECT_TRUE(second.name.endsWith(" 2.mov")) << second.name.toStdString();
    EXPECT_LE(QFile::encodeName(second.name).size(), 255);
    EXPECT_EQ(readFile(session + "/" + *second.path), "clip");

    const struct { QString name; int n; QString expected; } cases[] = {
        {"short.mov", 3, "short 3.mov"},
        {QString(127, QChar(0xE9)) + ".png", 2, QString(124, QChar(0xE9)) + " 2.png"},   // two bytes each
        {QString::fromUcs4(U"\U0001F3A5").repeated(70), 2, QString::fromUcs4(U"\U0001F3A5").repeated(63) + " 2"},
    };
    for (const auto& c : cases) {
        const QString fitted = fittedName(c.name, c.n);
        EXPECT_LE(QFile::encodeName(fitted).size(), 255) << c.name.toStdString();
        if (!c.expected.isEmpty()) EXPECT_EQ(fitted, c.expected);
        EXPECT_FALSE(fitted.isEmpty() || fitted.back().isHighSurrogate());
    }
}

// A copy that cannot finish (its source cut short while it is copied, a full disk, a Cancel)
// leaves nothing in the session folder and says why.
TEST(ImportCopy, ACopyThatCannotFinishLeavesNothingAndSaysWhy)
{
    QTemporaryDir tmp;
    const QString clip = tmp.filePath("in/long.mov");
    QDir().mkpath(tmp.filePath("in"));
    const auto make = [&] {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(3 << 20, 'v'));  // a few copy chunks
    };
    const auto left = [](const QString& session) {
        return QDir(session + "/media/footage").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QString session = tmp.filePath("show");
    QDir().mkpath(session);

    make();
    std::atomic<bool> stop = false;
    CopyWatch cut;
    cut.progress = [&](qint64, qint64) { QFile::resize(clip, 1000); };
    const Placed shortened = place(session, true, clip, cut);
    EXPECT_FALSE(shortened.path.has_value());
    EXPECT_TRUE(shortened.error.contains("changed while it was copied")) << shortened.error.toStdString();
    EXPECT_TRUE(left(session).isEmpty());

    make();
    CopyWatch cancel;
    cancel.stop = &stop;
    cancel.progress = [&](qint64, qint64) { stop = true; };
    const Placed stopped = place(session, true, clip, cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.path.has_value());
    EXPECT_TRUE(stopped.error.isEmpty());
    EXPECT_TRUE(left(session).isEmpty());

    test::SmallDisk disk;
    disk.fill();
    const Placed full = place(disk.path(), true, clip);
    EXPECT_FALSE(full.path.has_value());
    EXPECT_TRUE(full.error.contains(disk.reason())) << full.error.toStdString();
    EXPECT_TRUE(left(disk.path()).isEmpty());
}

TEST(ImportNaming, AMediaFolderThatLeadsOutIsRefused)
{
    QTemporaryDir tmp;
    const QString pic = picture(tmp.filePath("in/photo.png"), 30, 40);
    const QString elsewhere = tmp.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    // "media" itself a link out; "media/images" a link out; "media/images" a link to nowhere.
    const struct { const char* link; QString to; } cases[] = {
        {"media", elsewhere},
        {"media/images", elsewhere},
        {"media/images", tmp.filePath("gone")},
    };
    for (const auto& c : cases) {
        const QString session = tmp.filePath(QStringLiteral("show-%1").arg(&c - cases));
        const QString link = session + "/" + QString::fromUtf8(c.link);
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_EQ(symlink(c.to.toUtf8().constData(), link.toUtf8().constData()), 0);
        const Placed p = place(session, false, pic);
        EXPECT_FALSE(p.path.has_value()) << c.link;
        EXPECT_TRUE(p.error.contains("outside the session folder")) << p.error.toStdString();
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << c.link;
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath("gone")));
    }
}

TEST(ImportNaming, AFolderThatCannotBeMadeGivesAnErrorAndLeavesNothing)
{
    QTemporaryDir tmp;
    const QString pic = picture(tmp.filePath("in/photo.png"), 30, 40);
    // "media" taken by a file: the folder cannot be made.
    const QString session = tmp.filePath("show");
    put(session + "/media", "a file where the folder should be");
    const Placed p = place(session, false, pic);
    EXPECT_FALSE(p.path.has_value());
    EXPECT_TRUE(p.error.contains("could not be made")) << p.error.toStdString();
    EXPECT_EQ(readFile(session + "/media"), "a file where the folder should be");

    if (geteuid() == 0) return;   // permissions do not hold for root
    const QString locked = tmp.filePath("locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const Placed q = place(locked, false, pic);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(q.path.has_value());
    EXPECT_FALSE(q.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(locked + "/media"));
}

TEST(ImportMeasure, PicturesAndClipsGiveTheirShapeAndLength)
{
    QTemporaryDir tmp;
    const QString portrait = picture(tmp.filePath("portrait.png"), 302, 403);
    const QString junk = tmp.filePath("junk.png");
    put(junk, "not a picture");
    const QString audio = test::sessionDir("damaged") + "/audio-only.mp4";
    const QString text = tmp.filePath("notes.mov");
    put(text, "Remember to buy more yarn.\n");
    const struct { QString file; bool video; const char* ar; double dur; bool media; } cases[] = {
        {portrait, false, "302/403", 6, true},
        {junk, false, "16/9", 6, false},                                         // named a picture, holds text
        {test::sessionDir("damaged") + "/good.mp4", true, "160/90", 8, true},   // 10.7 s: at most 8
        {audio, true, "16/9", 6, true},                                          // no picture: measured as one
        {portrait, true, "302/403", 6, true},                                    // a still chosen as a clip
        {junk, true, "16/9", 6, false},
        {text, true, "16/9", 6, false},
        {text, false, "16/9", 6, false},
    };
    for (const auto& c : cases) {
        const Measured m = measure(c.file, c.video);
        EXPECT_EQ(m.ar, QString::fromUtf8(c.ar)) << c.file.toStdString();
        EXPECT_DOUBLE_EQ(m.dur, c.dur) << c.file.toStdString();
        EXPECT_EQ(m.media, c.media) << c.file.toStdString() << (c.video ? " as a clip" : " as a picture");
    }
    // A 3-second clip keeps its length.
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (!ffmpeg.isEmpty()) {
        const QString shortClip = tmp.filePath("short.mp4");
        QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "3", "-y", shortClip});
        const Measured m = measure(shortClip, true);
        EXPECT_EQ(m.ar, "64/48");
        EXPECT_NEAR(m.dur, 3.0, 0.15);
    }

    const QJsonObject row = importRow("media/images/p.png", "p.png", false, {"3024/4032", 6}, 12.5);
    EXPECT_EQ(row.size(), 17);
    EXPECT_EQ(row.value("type"), "image");
    EXPECT_EQ(row.value("size").toInt(), 28);
    EXPECT_EQ(row.value("s").toDouble(), 12.5);
    EXPECT_EQ(row.value("ar"), "3024/4032");
    EXPECT_TRUE(row.value("id").toString().startsWith("ov"));
    EXPECT_EQ(row.value("id").toString().size(), 8);
    const QJsonObject clip = importRow("media/footage/c.mov", "c.mov", true, {"16/9", 8}, 0);
    EXPECT_EQ(clip.value("type"), "video");
    EXPECT_EQ(clip.value("size").toInt(), 34);
    for (const char* k : {"mode", "fit", "pos", "anim"}) EXPECT_EQ(clip.value(k), row.value(k)) << k;
}

TEST(MusicShelf, OffersOnlyTracksTheExportCanMix)
{
    QTemporaryDir tmp;
    const QString session = tmp.filePath("show"), music = session + "/media/music";
    const QString audio = test::sessionDir("damaged") + "/audio-only.mp4";
    QDir().mkpath(music + "/a folder.m4a");
    QFile::copy(audio, music + "/b track.m4a");
    QFile::copy(test::sessionDir("damaged") + "/good.mp4", music + "/with sound.mp4");
    QFile::copy(test::sessionDir("damaged") + "/video-only.mp4", music + "/silent film.mp4");
    QFile::copy(audio, music + "/.hidden.m4a");
    put(music + "/notes.mp3", "not audio at all");
    picture(music + "/cover.png", 20, 20);
    const QString outside = tmp.filePath("elsewhere/out.m4a");
    QDir().mkpath(QFileInfo(outside).absolutePath());
    QFile::copy(audio, outside);
    ASSERT_EQ(symlink(outside.toUtf8().constData(), (music + "/leads out.m4a").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((music + "/b track.m4a").toUtf8().constData(), (music + "/Alias.m4a").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((music + "/gone.m4a").toUtf8().constData(), (music + "/dangling.m4a").toUtf8().constData()), 0);

    MusicShelf shelf;
    const QStringList want{"Alias.m4a", "b track.m4a", "with sound.mp4"};
    EXPECT_EQ(shelf.files(session), want);
    const int probes = shelf.probes();
    EXPECT_EQ(shelf.files(session), want);
    EXPECT_EQ(shelf.probes(), probes);   // nothing new: nothing probed again
    EXPECT_TRUE(shelf.files(std::nullopt).isEmpty());
    EXPECT_TRUE(shelf.files(tmp.filePath("no such show")).isEmpty());

    // Rows that exist hide their file's button; a row added elsewhere with the same path too.
    const QList<QJsonObject> rows{musicRow("b track.m4a", 60), QJsonObject{{"path", "media/music/Alias.m4a"}}};
    EXPECT_EQ(notAdded(want, rows), QStringList{"with sound.mp4"});
    const QJsonObject r = musicRow("x.wav", 123.5);
    EXPECT_EQ(r.value("path"), "media/music/x.wav");
    EXPECT_EQ(r.value("dur").toDouble(), 123.5);
    EXPECT_EQ(r.value("vol").toInt(), -16);
    EXPECT_TRUE(r.value("duck").toBool());
    EXPECT_EQ(r.value("start").toInt(), 0);
    EXPECT_TRUE(r.value("id").toString().startsWith("mu"));
    EXPECT_EQ(musicLabel(QJsonObject{{"path", "media/music/p.wav"}}), "media/music/p.wav");
    EXPECT_EQ(musicLabel(QJsonObject{}), "");
}

TEST(PanelLogic, GraphicsOrderHouseStyleSpeakersAndRoles)
{
    Edit e(QJsonObject{
        {"overlays", QJsonArray{
             QJsonObject{{"id", "a"}, {"s", 5}, {"type", "lt"}, {"accent", "#000000"}, {"macFont", "mono"}},
             QJsonObject{{"id", "b"}, {"s", 2}},
             QJsonObject{{"id", "c"}, {"s", 5}, {"type", "image"}, {"accent", "#000000"}},
             QJsonObject{{"id", "d"}},   // no start: counts as 0
         }},
        {"lt", QJsonObject{{"accent", "#ff0000"}, {"other", 1}}},
        {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 10}, {"slots", QJsonArray{"p2"}}},
                             QJsonObject{{"id", "s2"}, {"s0", 10}, {"s1", 40}, {"slots", QJsonArray{}}}}},
    });
    QStringList ids;
    for (const Overlay& o : byStart(e)) ids << o.id();
    EXPECT_EQ(ids, (QStringList{"d", "b", "a", "c"}));
    EXPECT_DOUBLE_EQ(entryTime(Overlay(QJsonObject{{"s", 10}, {"dur", 6}})), 11.8);
    EXPECT_DOUBLE_EQ(entryTime(Overlay(QJsonObject{{"s", 10}, {"dur", 2}})), 11.0);

    // Only the accent the house holds goes onto name titles; the image keeps its own.
    houseForAll(e);
    const QList<Overlay> after = e.overlays();
    EXPECT_EQ(after[0].j.value("accent"), "#ff0000");
    EXPECT_EQ(after[0].j.value("macFont"), "mono");
    EXPECT_FALSE(after[0].j.contains("other"));
    EXPECT_EQ(after[2].j.value("accent"), "#000000");

    const QList<ProjectDocument::Person> people{{"p1", "Ada Lovelace", "host", {}, 0}, {"p2", "Screen", "screen", {}, 0}};
    EXPECT_EQ(quoteSpeaker(e, people, 3), "Screen");
    EXPECT_EQ(quoteSpeaker(e, people, 30), "Ada Lovelace");   // nobody in the shot: the first person
    EXPECT_EQ(quoteSpeaker(e, {}, 3), "");
    EXPECT_EQ(mediaList(e, "image").size(), 1);
    EXPECT_TRUE(mediaList(e, "video").isEmpty());

    const struct { const char* role; const char* text; } roles[] = {
        {"host", "Host"}, {"screen", "Screen share"}, {"co-HOST", "Co-host"}, {"special guest", "Special Guest"}, {"", ""}};
    for (const auto& r : roles) EXPECT_EQ(roleText(QString::fromUtf8(r.role)), QString::fromUtf8(r.text)) << r.role;

    EXPECT_DOUBLE_EQ(CaptionsLogic::storeSize(1.04), 1.0);
    EXPECT_DOUBLE_EQ(CaptionsLogic::storeSize(1.06), 1.1);
    EXPECT_DOUBLE_EQ(CaptionsLogic::storeSize(1.05), 1.1);
    EXPECT_EQ(CaptionsLogic::colourKeys("shadow"), QStringList{"ink"});
    EXPECT_EQ(CaptionsLogic::colourKeys("box"), (QStringList{"ink", "fill"}));
    EXPECT_EQ(CaptionsLogic::colourKeys("bar"), (QStringList{"ink", "fill", "accent"}));
    EXPECT_EQ(CaptionsLogic::colourKeys("words"), (QStringList{"ink", "fill", "accent"}));
}

namespace {

struct PanelRoad : test::EditorTest {
    void TearDown() override
    {
        MediaImport::chooser() = nullptr;
        for (const char* k : {"uiScale", "appearance", "foldedGroups"}) Settings::shared().remove(QString::fromLatin1(k));
        test::EditorTest::TearDown();
    }
    void settle()
    {
        Workspace::of(view)->refreshStage();
        QTest::qWait(30);
        Workspace::of(view)->refreshStage();
    }
    int steps() const { return window->undoStack()->count(); }
    // The panel in both appearances at the interface scales 1 and 1.3.
    void shootAll(const QString& name)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        // The whole panel, scrolled or not: the host at its full height.
        everyLook([&](const QString& look, const QString& scale) {
            settle();
            Workspace::of(view)->editStage()->panelHost()->grab().save(QStringLiteral("%1/panel-%2-%3-%4.png").arg(dir, name, look, scale));
        });
        settle();
    }
};

} // namespace

TEST_F(PanelRoad, GalleryAddsAreOneStepAndTheListFollows)
{
    open(QStringLiteral("duo"));
    auto* p = openRail<GraphicsPanel>(Rail::Graphics);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->tiles().size(), 6);
    QStringList titles;
    for (AddTile* t : p->tiles()) titles << t->title();
    EXPECT_EQ(titles, (QStringList{"Name title", "Big title", "Quote", "Callout", "Image", "B-roll clip"}));
    EXPECT_EQ(p->tiles()[1]->toolTip(), "Add big title at the playhead");
    ASSERT_NE(p->nothingYet(), nullptr);
    EXPECT_TRUE(p->rows().isEmpty());
    // No house style stored: the modern typeface.
    EXPECT_EQ(p->lookEditor()->typeface()->currentText(), "Modern");
    shootAll("graphics-empty");
    p = railPanel<GraphicsPanel>();

    // Each tile is one "Add graphic" step; the graphic is selected and the list shows it.
    view->show()->seek(10);
    const struct { int tile; const char* kind; } adds[] = {{1, "title"}, {2, "quote"}, {0, "lt"}, {3, "text"}};
    int n = 0;
    for (const auto& a : adds) {
        const int before = steps();
        QTest::mouseClick(p->tiles()[a.tile], Qt::LeftButton);
        EXPECT_EQ(steps(), before + 1) << a.kind;
        EXPECT_EQ(window->undoStack()->undoText(), "Add graphic");
        const QList<Overlay> all = view->edit().overlays();
        ASSERT_EQ(all.size(), ++n);
        EXPECT_EQ(all.back().kind(), QString::fromLatin1(a.kind));
        EXPECT_EQ(view->selOv, all.back().id());
        settle();
        p = railPanel<GraphicsPanel>();
        EXPECT_EQ(p->rows().size(), n);
        EXPECT_EQ(p->nothingYet(), nullptr);
        view->show()->seek(10 + 2 * n);
    }
    // The quote is by the person on screen there.
    const Overlay quote = view->edit().overlays()[1];
    EXPECT_FALSE(quote.j.value("by").toString().isEmpty());

    // A row selects its graphic and enters it; the selected row is lit.
    const Overlay first = MediaLogic::byStart(view->edit()).front();
    view->selOv.reset();
    emit view->stateChanged();
    settle();
    p = railPanel<GraphicsPanel>();
    QTest::mouseClick(p->rows().front(), Qt::LeftButton);
    EXPECT_EQ(view->selOv, first.id());
    EXPECT_NEAR(view->show()->time(), MediaLogic::entryTime(first), 0.05);
    settle();
    p = railPanel<GraphicsPanel>();
    EXPECT_TRUE(p->rows().front()->selected());

    // The house style: one "House style" step per choice; "Use on every name title" one step.
    const int before = steps();
    emit p->lookEditor()->accentChosen("#ff6369");
    EXPECT_EQ(window->undoStack()->undoText(), "House style");
    EXPECT_EQ(view->edit().doc.value("lt").toObject().value("accent"), "#ff6369");
    QTest::mouseClick(p->forAllButton(), Qt::LeftButton);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(window->undoStack()->undoText(), "House style for all");
    for (const Overlay& o : view->edit().overlays())
        if (o.type() == "lt") { EXPECT_EQ(o.j.value("accent"), "#ff6369"); }
        else EXPECT_NE(o.j.value("accent"), "#ff6369") << o.kind().toStdString();
    shootAll("graphics");

    // Undo takes one graphic at a time.
    view->undo();
    view->undo();
    view->undo();
    EXPECT_EQ(view->edit().overlays().size(), 3);
}

TEST_F(PanelRoad, ImportingFromThePaletteAndTheMediaPanel)
{
    open(QStringLiteral("duo"));
    const QString pic = picture(tmp.filePath("pictures/logo.png"), 400, 300);
    const QString clip = test::sessionDir("damaged") + "/good.mp4";
    QString next = pic;
    int asked = 0;
    MediaImport::chooser() = [&](QWidget*, bool) { ++asked; return next; };
    auto* m = openRail<MediaPanel>(Rail::Media);
    ASSERT_NE(m, nullptr);
    shootAll("media-empty");

    // The palette's "Add an image" reaches the import through the window's hooks.
    EditorCommands* commands = EditorCommands::of(view);
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(bool(commands->hooks.importMedia));
    view->show()->seek(4);
    const int before = steps();
    for (const Cmd& c : commands->table())
        if (c.name == "Add an image") c.run();
    EXPECT_EQ(asked, 1);
    // The copy runs on a worker; the graphic comes once it is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps() == before + 1; }, test::patient(20000)));
    EXPECT_EQ(window->undoStack()->undoText(), "Add graphic");
    const Overlay image = view->edit().overlays().back();
    EXPECT_EQ(image.j.value("path"), "media/images/logo.png");
    EXPECT_EQ(image.j.value("ar"), "400/300");
    EXPECT_DOUBLE_EQ(image.s(), 4);
    EXPECT_EQ(view->selOv, image.id());
    EXPECT_TRUE(QFileInfo::exists(*view->projectFolder() + "/media/images/logo.png"));

    // The Media panel's Footage "+" imports a clip; a cancelled pick does nothing.
    settle();
    m = railPanel<MediaPanel>();
    auto* addClip = m->findChild<PaintedButton*>("add:video");
    ASSERT_NE(addClip, nullptr);
    next = clip;
    const int graphics = view->edit().overlays().size();
    QTest::mouseClick(addClip, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->edit().overlays().size() == graphics + 1; }, test::patient(20000)));
    const Overlay video = view->edit().overlays().back();
    EXPECT_EQ(video.j.value("type"), "video");
    EXPECT_EQ(video.j.value("path"), "media/footage/good.mp4");
    EXPECT_EQ(video.j.value("dur").toDouble(), 8);
    EXPECT_EQ(video.j.value("size").toInt(), 34);
    next.clear();
    const int count = steps();
    settle();
    addClip = railPanel<MediaPanel>()->findChild<PaintedButton*>("add:video");
    QTest::mouseClick(addClip, Qt::LeftButton);
    EXPECT_EQ(steps(), count);
    settle();
    m = railPanel<MediaPanel>();
    auto* row = m->findChild<PanelRow*>("graphic:" + image.id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "logo.png");
    view->selOv.reset();
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(view->selOv, image.id());

    // A music row without a name shows its path.
    setEdit([](QJsonObject& d) {
        d.insert("music", QJsonArray{QJsonObject{{"path", "media/music/Intro bed.wav"}, {"dur", 30}}});
    });
    settle();
    const QList<PanelRow*> music = railPanel<MediaPanel>()->findChildren<PanelRow*>("music");
    ASSERT_EQ(music.size(), 1);
    EXPECT_EQ(music[0]->text(), "media/music/Intro bed.wav");
    shootAll("media");

    // A copy that fails shows an alert and adds nothing.
    next = tmp.filePath("pictures/none.png");
    settle();
    addClip = railPanel<MediaPanel>()->findChild<PaintedButton*>("add:video");
    QTest::mouseClick(addClip, Qt::LeftButton);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>("alert")) != nullptr && box->isVisible(); },
                                test::patient(2000)));
    EXPECT_EQ(steps(), count);
    box->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QMessageBox*>("alert") == nullptr; }, test::patient(500)));

    // What is no picture or clip at all (an empty file, text, a link dressed as a picture that
    // leads to a system file) is refused with an alert that says so; nothing stays behind.
    put(tmp.filePath("pictures/empty.png"), "");
    put(tmp.filePath("pictures/notes.png"), "Remember to buy more yarn.\n");
    put(tmp.filePath("pictures/notes.mov"), "Remember to buy more yarn.\n");
    ASSERT_EQ(symlink("/etc/passwd", tmp.filePath("pictures/system.png").toUtf8().constData()), 0);
    const auto held = [&] {
        QStringList out;
        for (const char* sub : {"media/images", "media/footage"})
            out += QDir(*view->projectFolder() + "/" + sub).entryList(QDir::Files | QDir::Hidden | QDir::System);
        return out;
    };
    const QStringList kept = held();
    const struct { const char* file; bool video; const char* says; } refused[] = {
        {"empty.png", false, "“empty.png” is empty"},
        {"empty.png", true, "“empty.png” is empty"},
        {"notes.png", false, "“notes.png” isn’t a picture"},
        {"notes.png", true, "“notes.png” isn’t a video clip or a picture"},
        {"notes.mov", true, "“notes.mov” isn’t a video clip or a picture"},
        {"system.png", false, "“system.png” isn’t a picture"},
        {"system.png", true, "“system.png” isn’t a video clip or a picture"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.file) + (c.video ? " as a clip" : " as a picture"));
        next = tmp.filePath(QStringLiteral("pictures/") + QString::fromUtf8(c.file));
        settle();
        auto* add = railPanel<MediaPanel>()->findChild<PaintedButton*>(c.video ? "add:video" : "add:image");
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>("alert")) != nullptr && box->isVisible(); },
                                    test::patient(2000)));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.says))) << box->text().toStdString();
        box->accept();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->findChild<QMessageBox*>("alert") == nullptr; }, test::patient(500)));
        EXPECT_EQ(steps(), count);
        EXPECT_EQ(held(), kept);
    }
}

TEST_F(PanelRoad, AddMusicFromTheMusicFolderAddsTheRow)
{
    open(QStringLiteral("duo"));
    const QString music = *view->projectFolder() + "/media/music";
    QDir().mkpath(music + "/Old takes");
    ASSERT_TRUE(QFile::copy(test::sessionDir("damaged") + "/audio-only.mp4", music + "/Theme tune.m4a"));
    put(music + "/readme.txt", "put tracks here");
    auto* m = openRail<MediaPanel>(Rail::Media);
    ASSERT_NE(m, nullptr);
    // The folder is looked at again while the panel shows: the tracks put there appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->musicFiles().isEmpty(); }, test::patient(3000)));
    EXPECT_EQ(m->musicFiles(), QStringList{"Theme tune.m4a"});
    settle();
    m = railPanel<MediaPanel>();
    auto* add = m->findChild<PanelRow*>("addMusic:Theme tune.m4a");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add Theme tune.m4a");
    EXPECT_EQ(m->findChild<PanelRow*>("addMusic:readme.txt"), nullptr);
    EXPECT_EQ(m->findChild<PanelRow*>("addMusic:Old takes"), nullptr);
    // The recordings: one row each, in the people's colours, with role and length.
    EXPECT_EQ(m->findChildren<QWidget*>(QRegularExpression("^camera:")).size(), view->show()->tracks().size());
    shootAll("media-music");
    m = railPanel<MediaPanel>();
    add = m->findChild<PanelRow*>("addMusic:Theme tune.m4a");

    const double length = view->edit().length();
    const int before = steps();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Add music");
    const QJsonArray rows = view->edit().doc.value("music").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value("path"), "media/music/Theme tune.m4a");
    EXPECT_DOUBLE_EQ(rows[0].toObject().value("dur").toDouble(), length);
    settle();
    m = railPanel<MediaPanel>();
    EXPECT_EQ(m->findChild<PanelRow*>("addMusic:Theme tune.m4a"), nullptr);
    const QList<PanelRow*> shown = m->findChildren<PanelRow*>("music");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), "Theme tune.m4a");

    // A track copied in while the window is open shows at the next listing.
    ASSERT_TRUE(QFile::copy(test::sessionDir("damaged") + "/audio-only.mp4", music + "/Outro.m4a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return railPanel<MediaPanel>()->findChild<PanelRow*>("addMusic:Outro.m4a") != nullptr; }, test::patient(3000)));

    // "Set up in Setup →" goes to the Setup stage without an edit.
    auto* setup = railPanel<MediaPanel>()->findChild<QPushButton*>("setUpInSetup");
    ASSERT_NE(setup, nullptr);
    const int count = steps();
    QTest::mouseClick(setup, Qt::LeftButton);
    EXPECT_EQ(view->stage, Stage::Setup);
    EXPECT_EQ(steps(), count);
}

// Whatever "music" held before (nothing, an empty list, a list with something else in it, a
// text, a dictionary), "Add music" leaves a list the export plays: the panel lists one track and
// the exported sound carries its tone.
TEST_F(PanelRoad, AddedMusicIsHeardInTheExportWhateverTheEntryHeldBefore)
{
    open(QStringLiteral("duo"));
    const QString music = *view->projectFolder() + "/media/music";
    toneWav(music + "/tone.wav", 1000, 20, 0.5);
    setPieces({{2, 8}});
    view->exportScope = "talk";
    // The voices are muted: what is heard is the music alone.
    setEdit([&](QJsonObject& d) {
        QJsonObject audio;
        for (const QString& pid : people()) audio.insert(pid, QJsonObject{{"mute", true}});
        d.insert("audio", audio);
    });
    Settings::shared().set("exportFormat", QStringLiteral("Audio"));
    auto* m = openRail<MediaPanel>(Rail::Media);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->musicFiles().isEmpty(); }, test::patient(3000)));
    const QString exports = *view->projectFolder() + "/exports";
    QDir().mkpath(exports);

    const struct { const char* name; QJsonValue before; } cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined)},
        {"empty list", QJsonArray{}},
        {"list with a number", QJsonArray{5}},
        {"text", QStringLiteral("x")},
        {"dictionary", QJsonObject{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEdit([&](QJsonObject& d) {
            if (c.before.isUndefined()) d.remove("music");
            else d.insert("music", c.before);
        });
        settle();
        // An entry the export cannot play lists no track: the file is offered to add.
        EXPECT_TRUE(railPanel<MediaPanel>()->findChildren<PanelRow*>("music").isEmpty());
        auto* add = railPanel<MediaPanel>()->findChild<PanelRow*>("addMusic:tone.wav");
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(window->undoStack()->undoText(), "Add music");
        const QJsonValue stored = view->edit().doc.value("music");
        ASSERT_TRUE(stored.isArray());
        EXPECT_EQ(stored.toArray().size(), 1);
        EXPECT_EQ(stored.toArray()[0].toObject().value("path"), "media/music/tone.wav");
        EXPECT_EQ(view->edit().music().size(), 1);
        settle();
        const QList<PanelRow*> shown = railPanel<MediaPanel>()->findChildren<PanelRow*>("music");
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->text(), "tone.wav");

        const QString target = QDir(exports).filePath(QStringLiteral("%1.m4a").arg(QString::fromLatin1(c.name)));
        view->exportRunner()->begin(target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(120000)));
        ASSERT_EQ(view->exported.value_or(""), target);
        // The row's −16 dB, ducked or not, is far above the silence of a track left out.
        const double level = toneDb(target, 1000, 1, 5);
        EXPECT_GT(level, -50) << level;
    }
    Settings::shared().remove("exportFormat");
}

TEST_F(PanelRoad, EveryCaptionsControlIsOneNamedStep)
{
    open(QStringLiteral("duo"));
    // A transcript, so the Script panel shows its captions group.
    ProjectDocument value = view->document()->value();
    const QStringList ids = people();
    QJsonObject words;
    words.insert(ids[0], QJsonArray{QJsonObject{{"w", "Hello"}, {"t0", 1.0}, {"t1", 1.4}},
                                    QJsonObject{{"w", "there."}, {"t0", 1.4}, {"t1", 1.9}}});
    words.insert(ids[1], QJsonArray{QJsonObject{{"w", "Um,"}, {"t0", 3.0}, {"t1", 3.3}},
                                    QJsonObject{{"w", "welcome."}, {"t0", 3.3}, {"t1", 3.9}}});
    value.json.insert("words", words);
    view->document()->setValue(value);
    auto* sp = openRail<ScriptPanel>(Rail::Script);
    ASSERT_NE(sp, nullptr);
    CaptionsCard* c = sp->captionsCard();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->isVisible());

    // Nothing stored: off, "Clean", 1.0, at the bottom, no capitals, Modern, only the text colour.
    EXPECT_FALSE(c->toggle()->isChecked());
    EXPECT_EQ(c->looks()->current(), "shadow");
    EXPECT_EQ(c->size()->text(), "1.0");
    EXPECT_TRUE(c->placeButtons()[0]->property("on").toBool());
    EXPECT_FALSE(c->placeButtons()[2]->property("on").toBool());
    EXPECT_EQ(c->typeface()->text(), "Modern");
    EXPECT_FALSE(c->colour("ink")->current().has_value());
    EXPECT_FALSE(c->colour("fill")->isVisible());
    EXPECT_FALSE(c->colour("accent")->isVisible());
    shootAll("script-captions-off");

    auto captions = [&] { return view->edit().doc.value("captions").toObject(); };
    auto card = [&] {
        settle();
        return railPanel<ScriptPanel>()->captionsCard();
    };
    const int start = steps();
    // A look tile switches captions on in the same step.
    c = card();
    QTest::mouseClick(c->looks()->tiles()[1], Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Caption look");
    EXPECT_EQ(captions().value("look"), "box");
    EXPECT_TRUE(captions().value("on").toBool());
    c = card();
    EXPECT_TRUE(c->toggle()->isChecked());
    EXPECT_TRUE(c->colour("fill")->isVisible());
    EXPECT_FALSE(c->colour("accent")->isVisible());

    QTest::mouseClick(c->toggle(), Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Captions");
    EXPECT_FALSE(captions().value("on").toBool());

    // The size: a drag of live steps is one "Caption size"; stored to one decimal.
    c = card();
    emit c->size()->set(1.04);
    EXPECT_DOUBLE_EQ(captions().value("size").toDouble(), 1.0);
    emit c->size()->set(1.06);
    emit c->size()->done();
    EXPECT_DOUBLE_EQ(captions().value("size").toDouble(), 1.1);
    EXPECT_EQ(window->undoStack()->undoText(), "Caption size");

    c = card();
    QTest::mouseClick(c->placeButtons()[1], Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Caption place");
    EXPECT_EQ(captions().value("pos"), "top");
    // Capitals toggle: two clicks leave them off and make two steps.
    for (int i = 0; i < 2; ++i) {
        c = card();
        QTest::mouseClick(c->placeButtons()[2], Qt::LeftButton);
        EXPECT_EQ(window->undoStack()->undoText(), "Caption case");
    }
    EXPECT_FALSE(captions().value("upper").toBool());
    // The typeface already in use still makes its step.
    c = card();
    c->typeface()->menu()->actions()[0]->trigger();
    EXPECT_EQ(window->undoStack()->undoText(), "Caption typeface");
    c->typeface()->menu()->actions()[2]->trigger();
    EXPECT_EQ(captions().value("macFont"), "editorial");
    c = card();
    EXPECT_EQ(c->typeface()->text(), "Editorial");

    // Colours: a swatch is one step named after its field.
    QTest::mouseClick(c->colour("ink")->chips()[2], Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Text colour");
    EXPECT_EQ(captions().value("ink"), "#ffd23f");
    c = card();
    QTest::mouseClick(c->colour("fill")->chips()[1], Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Background");
    // "Word pop" shows the highlight; back to "Clean" hides the background but keeps it.
    c = card();
    QTest::mouseClick(c->looks()->tiles()[3], Qt::LeftButton);
    c = card();
    ASSERT_TRUE(c->colour("accent")->isVisible());
    QTest::mouseClick(c->colour("accent")->chips()[2], Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Highlight");
    shootAll("script-captions");
    c = card();
    QTest::mouseClick(c->looks()->tiles()[0], Qt::LeftButton);
    c = card();
    EXPECT_FALSE(c->colour("fill")->isVisible());
    EXPECT_EQ(captions().value("fill"), "#17142a");

    EXPECT_EQ(undoTexts().mid(start),
              (QStringList{"Caption look", "Captions", "Caption size", "Caption place", "Caption case", "Caption case",
                           "Caption typeface", "Caption typeface", "Text colour", "Background", "Caption look",
                           "Highlight", "Caption look"}));
}
