// Damage wherever it lies in a recording: found by the readability check without decoding the
// whole file, or met later by the readers, it reaches the status line and the export's report;
// a bad frame is skipped (silence, the last picture) rather than sinking a track or an export;
// a recording that changes on disk while it plays is named, and one that changes while it is
// exported stops the export, naming the file and the time (its metadata alone does not).
#include "../media/make_media.h"
#include "analysis/Speakers.h"
#include "exporting/ExportRun.h"
#include "fixtures.h"
#include "made_once.h"
#include "media/AudioReader.h"
#include "media/Damage.h"
#include "media/Probe.h"
#include "play_support.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "util/Error.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace sk;
using namespace sk::test;

namespace {

// A picture that changes every frame and a tone, `seconds` long.
QStringList testSource(double seconds)
{
    return {"-f", "lavfi", "-i", QString("testsrc=s=160x90:r=30:d=%1").arg(seconds), "-f", "lavfi", "-i",
            QString("sine=f=440:r=48000:d=%1").arg(seconds), "-ac", "2"};
}

const QStringList kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// The recordings every case reads, made into `dir`.
struct Making {
    QDir dir;
    bool ok = true;
    QString path(const QString& name) const { return dir.filePath(name); }
    void make(const QString& name, const QStringList& args) { ok = ok && ffmpeg(args + QStringList{"-shortest", path(name)}); }

    explicit Making(const QString& folder) : dir(folder)
    {
        // The camera kinds, whole and with their data zeroed from 40 % to 70 % (size kept).
        const QList<std::pair<QString, QStringList>> kinds = {
            {"cam.mkv", kX264 + QStringList{"-g", "15", "-c:a", "aac"}},
            {"cam.avi", {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"}},
            {"cam.mpg", {"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-f", "vob"}},
            {"cam.mts", kX264 + QStringList{"-g", "15", "-c:a", "ac3", "-f", "mpegts"}},
        };
        for (const auto& [name, codecs] : kinds) {
            make(name, testSource(10) + codecs);
            QByteArray b = readFile(path(name));
            const qsizetype a = b.size() * 40 / 100, z = b.size() * 70 / 100;
            b.replace(a, z - a, QByteArray(z - a, '\0'));
            writeFile(path("mid-" + name), b);
        }
        // Matroska in clusters of half a second, one of them lost: the demuxer drops its blocks.
        make("cluster-whole.mkv", testSource(3) + kX264 + QStringList{"-g", "15", "-c:a", "aac", "-cluster_time_limit", "500"});
        {
            QByteArray b = readFile(path("cluster-whole.mkv"));
            QList<qsizetype> clusters;
            for (qsizetype i = b.indexOf("\x1f\x43\xb6\x75"); i >= 0; i = b.indexOf("\x1f\x43\xb6\x75", i + 4)) clusters << i;
            ok = ok && clusters.size() >= 5;
            if (!clusters.isEmpty()) b.replace(clusters[clusters.size() / 2], 4, QByteArray(4, '\0'));
            writeFile(path("cluster.mkv"), b);
        }
        // The picture stream corrupted throughout, the sound whole.
        make("clean.mkv", testSource(3) + kX264 + QStringList{"-g", "15", "-c:a", "aac"});
        ok = ok && ffmpeg({"-i", path("clean.mkv"), "-c", "copy", "-bsf:v", "noise=amount=40", path("noisy.mkv")});
        // A transport stream whose first 4 KB are gone: its picture reads from the keyframe at 2 s.
        make("head-whole.mts", testSource(6) + kX264 + QStringList{"-g", "60", "-c:a", "ac3", "-f", "mpegts"});
        {
            QByteArray b = readFile(path("head-whole.mts"));
            b.replace(0, 4096, QByteArray(4096, '\0'));
            writeFile(path("head.mts"), b);
        }
        // AVI with AC-3 sound whose first frame does not decode (its stream id made invalid).
        make("ac3-whole.avi", testSource(3) + QStringList{"-c:v", "mpeg4", "-q:v", "4", "-c:a", "ac3"});
        {
            QByteArray b = readFile(path("ac3-whole.avi"));
            const qsizetype movi = b.indexOf("movi");
            const qsizetype sync = movi < 0 ? -1 : b.indexOf("\x0b\x77", movi);
            ok = ok && sync > 0;
            if (sync > 0) b[sync + 5] = char(0xF8);
            writeFile(path("ac3.avi"), b);
        }
        make("whole.mkv", testSource(6) + kX264 + QStringList{"-g", "15", "-c:a", "aac"});
    }
};

// Made once for all the cases (each runs in a process of its own) and only read by them: a case
// that changes a recording changes a copy in its own folder.
struct Files {
    QString folder = madeOnce(QStringLiteral("damage-found"), __FILE__, [](const QString& d) { return Making(d).ok; });
    bool ok = !folder.isEmpty();
    QString path(const QString& name) const { return QDir(folder).filePath(name); }
};

Files& files()
{
    static Files f;
    return f;
}

ProjectDocument project(const QString& file)
{
    return ProjectDocument(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", file}, {"file", file}}}}});
}

// A real export of the first `seconds` of one recording, solo, to an MP4 at 720p (what is read
// and reported does not hang on the size written).
Exporter::RunRequest exportOf(const QString& path, double duration, double seconds, const QString& target)
{
    Exporter::RunRequest rq;
    const QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", seconds}}}},
                          {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", seconds}, {"lay", "solo"},
                                                           {"slots", QJsonArray{"p0"}}}}}};
    rq.edit = Edit(doc, {"p0"});
    rq.sources = {{"p0", path, 0, duration, 1}};
    rq.format = Exporter::Format::HD;
    rq.target = target;
    rq.tempDir = QFileInfo(target).absolutePath();
    rq.srt = rq.chapters = rq.thumbnail = false;
    return rq;
}

struct DamageFound : ::testing::Test {
    std::shared_ptr<AudioMixer> mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player{mixer};
    void SetUp() override
    {
        ASSERT_TRUE(files().ok);
        player.setAutoTick(false);
    }
    // Plays from `t` for `seconds` on the manual clock, then lets the status follow; the
    // loudness of what played.
    double play(double t, double seconds)
    {
        player.seek(t);
        player.shuttle(1);
        double sum = 0;
        long n = 0;
        for (int i = 0; i < int(seconds / ShowPlayer::kTick); ++i) {
            const std::vector<float> x = mixer->pump(int(std::lround(ShowPlayer::kTick * AudioMixer::kRate)));
            for (float v : x) sum += double(v) * v;
            n += long(x.size());
            player.followClock();
            QCoreApplication::processEvents();
        }
        player.pause();
        QThread::msleep(300);   // the status looks a few times a second
        player.followClock();
        return n ? std::sqrt(sum / double(n)) : 0;
    }
};

} // namespace

TEST_F(DamageFound, TheCheckFindsDamageWhereverItLies)
{
    const struct {
        const char* file;
        double from, to;   // a moment inside the damage it must find (from > to: none)
    } cases[] = {
        {"cam.mkv", 1, 0},        {"cam.avi", 1, 0},     {"cam.mpg", 1, 0},     {"cam.mts", 1, 0},
        {"mid-cam.mkv", 5, 6},    {"mid-cam.avi", 5, 6}, {"mid-cam.mpg", 5, 6}, {"mid-cam.mts", 5, 6},
        {"noisy.mkv", 1, 2},      {"head.mts", 0, 1},    {"whole.mkv", 1, 0},   {"head-whole.mts", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const media::Readable r = media::checkReadable(files().path(c.file));
        if (c.from > c.to) {
            EXPECT_FALSE(r.damaged);
            EXPECT_TRUE(r.stretches.empty());
            continue;
        }
        EXPECT_TRUE(r.damaged);
        // What lies after the damage still reads: the file keeps its length.
        EXPECT_GT(r.readable, r.promised - 1.0);
        bool covered = false;
        for (const auto& [a, b] : r.stretches) covered = covered || (a <= c.to && b >= c.from);
        EXPECT_TRUE(covered) << "no stretch around " << c.from << "–" << c.to << " s";
    }
}

TEST_F(DamageFound, TheStatusLineNamesDamageFoundOnOpenOrWhilePlaying)
{
    // Whole files stay quiet, also after seeks into their middle (which land between keyframes).
    for (const char* name : {"cam.mkv", "cam.avi", "cam.mpg", "cam.mts"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(loadAndWait(player, project(name), files().folder));
        EXPECT_GT(play(4.3, 0.6), 0.05);
        play(7.7, 0.3);
        EXPECT_EQ(player.status().toStdString(), "");
    }
    for (const char* name : {"mid-cam.mkv", "mid-cam.avi", "mid-cam.mpg", "mid-cam.mts", "noisy.mkv", "head.mts", "cluster.mkv"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(loadAndWait(player, project(name), files().folder));
        EXPECT_EQ(player.status().toStdString(), (QStringLiteral("Damaged, plays only in part: ") + name).toStdString());
        ASSERT_EQ(player.tracks().size(), 1);
        ASSERT_TRUE(player.tracks()[0].player);
    }

    // Found only while playing: the first AC-3 frame as a frame that does not decode. The
    // sound around it plays; the track is not stopped.
    const struct {
        const char* file;
        double from;
        const char* at;
    } later[] = {{"ac3.avi", 0, "0:00"}};
    for (const auto& c : later) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(loadAndWait(player, project(c.file), files().folder));
        EXPECT_EQ(player.status().toStdString(), "") << "whole by the look on opening";
        EXPECT_GT(play(c.from, 2.6), 0.05);
        EXPECT_EQ(player.status().toStdString(), QStringLiteral("Damaged, skipped where it can’t be read: %1 at %2").arg(c.file, c.at).toStdString());
        EXPECT_FALSE(player.tracks()[0].player->failure());
        // The voice analysis reads past it too: the person's sound lane is not left empty.
        const std::optional<Speakers::Loudness> loud = Speakers::analyze(files().path(c.file));
        ASSERT_TRUE(loud);
        EXPECT_GT(loud->env.size(), 50u);
        EXPECT_GT(*std::max_element(loud->env.begin(), loud->env.end()), -40.f);
    }
}

TEST_F(DamageFound, AFileChangedWhilePlayingIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cam.mkv");
    ASSERT_TRUE(QFile::copy(files().path("whole.mkv"), path));
    ASSERT_TRUE(loadAndWait(player, project("cam.mkv"), dir.path()));
    EXPECT_EQ(player.status(), "");
    play(0, 0.5);
    EXPECT_EQ(player.status(), "");
    {
        // Damaged in place: same file, same size, its middle overwritten.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write(QByteArray(4096, '\0'));
    }
    play(2, 0.5);
    EXPECT_EQ(player.status(), "Changed on disk since it was opened: cam.mkv");
}

namespace {
// Counts the timer events that reach the player, its children and its tracks' players.
struct PlayerTimers : QObject {
    ShowPlayer& player;
    int fired = 0;
    QStringList names;
    explicit PlayerTimers(ShowPlayer& p) : player(p) { QCoreApplication::instance()->installEventFilter(this); }
    ~PlayerTimers() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Timer) return false;
        for (const QObject* x = o; x; x = x->parent()) {
            bool ours = x == &player;
            for (const ShowPlayer::Track& tr : player.tracks()) ours = ours || x == tr.player.get();
            if (!ours) continue;
            ++fired;
            names << QString::fromLatin1(o->metaObject()->className());
            break;
        }
        return false;
    }
};
} // namespace

// A paused player wakes for nothing (no timer looks at the disk or the journal), yet a recording
// changed on disk, and damage another reader meets in it, still reach its status line.
TEST_F(DamageFound, APausedPlayerSleepsYetHearsOfChanges)
{
    const struct {
        const char* name;
        std::function<bool(const QString&)> change;
    } cases[] = {
        {"written to in place", [](const QString& path) {
             QFile f(path);
             if (!f.open(QIODevice::ReadWrite)) return false;
             f.seek(f.size() / 2);
             return f.write(QByteArray(4096, '\0')) == 4096;
         }},
        {"replaced by another file", [](const QString& path) {
             const QString other = path + ".new";
             return QFile::copy(files().path("clean.mkv"), other) && ::rename(qPrintable(other), qPrintable(path)) == 0;
         }},
        {"removed", [](const QString& path) { return QFile::remove(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("cam.mkv");
        ASSERT_TRUE(QFile::copy(files().path("whole.mkv"), path));
        ASSERT_TRUE(loadAndWait(player, project("cam.mkv"), dir.path()));
        player.seek(2);
        waitFor([] { return false; }, 500);   // the seek's pictures come and settle
        {
            PlayerTimers timers(player);
            waitFor([] { return false; }, 1600);
            EXPECT_EQ(timers.fired, 0) << "woke for: " << timers.names.join(", ").toStdString();
        }
        EXPECT_EQ(player.status(), "");
        ASSERT_TRUE(c.change(path));
        EXPECT_TRUE(waitFor([&] { return player.status() == "Changed on disk since it was opened: cam.mkv"; }, patient(10000)))
            << player.status().toStdString();
    }

    // Damage met by another reader (the voice analysis) while the player stands still.
    ASSERT_TRUE(loadAndWait(player, project("ac3.avi"), files().folder));
    EXPECT_EQ(player.status(), "");
    ASSERT_TRUE(Speakers::analyze(files().path("ac3.avi")));
    EXPECT_TRUE(waitFor([&] { return player.status() == "Damaged, skipped where it can’t be read: ac3.avi at 0:00"; }, patient(10000)))
        << player.status().toStdString();
}

TEST_F(DamageFound, AnExportSkipsDamageAndListsWhereItCouldNotRead)
{
    const struct {
        const char* file;
        double length, seconds;
        const char* line;   // the start of one line of the report
    } cases[] = {
        {"mid-cam.mkv", 10, 9, "“mid-cam.mkv”: "},
        {"cluster.mkv", 3, 3, "“cluster.mkv”: its sound from 1."},
        {"noisy.mkv", 3, 3, "“noisy.mkv”: its picture"},
        {"ac3.avi", 3, 3, "“ac3.avi”: its sound at 0.00 s (0:00 of the export)"},
        {"head.mts", 6, 5, "“head.mts”: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir out;
        const Exporter::RunRequest rq = exportOf(files().path(c.file), c.length, c.seconds, out.filePath("episode.mp4"));
        Exporter::RunResult result;
        ASSERT_NO_THROW(result = Exporter::run(rq, {}));
        EXPECT_TRUE(QFileInfo(rq.target).isFile());
        ASSERT_FALSE(result.unread.isEmpty()) << "reported as whole";
        EXPECT_TRUE(std::any_of(result.unread.begin(), result.unread.end(),
                                [&](const QString& l) { return l.startsWith(QString::fromUtf8(c.line)); }))
            << result.unread.join('\n').toStdString();
        // The sound around the damage is in the export.
        const auto sound = media::readAudio(rq.target, 0.5, 2.0);
        ASSERT_TRUE(sound);
        double sum = 0;
        for (float v : *sound) sum += double(v) * v;
        EXPECT_GT(std::sqrt(sum / double(std::max<size_t>(sound->size(), 1))), 0.05);
    }
    // A whole recording exports without a report.
    QTemporaryDir out;
    const Exporter::RunResult whole = Exporter::run(exportOf(files().path("whole.mkv"), 6, 3, out.filePath("w.mp4")), {});
    EXPECT_TRUE(whole.unread.isEmpty()) << whole.unread.join('\n').toStdString();
}

TEST_F(DamageFound, ARecordingChangedWhileExportingStopsTheExportItsMetadataDoesNot)
{
    enum class Change { Replaced, Cut, Byte, Touched, Mode, Link, Attribute };
    const struct {
        Change change;
        const char* what;
        bool stops;
    } cases[] = {
        {Change::Replaced, "replaced", true},   {Change::Cut, "cut short", true},
        {Change::Byte, "one byte written", true}, {Change::Touched, "touched", false},
        {Change::Mode, "chmod and back", false}, {Change::Link, "a new hard link", false},
        {Change::Attribute, "an extended attribute", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("cam.mkv");
        ASSERT_TRUE(QFile::copy(files().path("whole.mkv"), path));
        const QString target = dir.filePath("episode.mp4");
        writeFile(target, "the export before");
        const Exporter::RunRequest rq = exportOf(path, 6, 6, target);
        bool changed = false;
        const QByteArray file = QFile::encodeName(path);
        const auto progress = [&](double p) {
            if (changed || p < 0.6) return;
            changed = true;
            switch (c.change) {
            case Change::Replaced:
                QFile::remove(path);
                QFile::copy(files().path("clean.mkv"), path);
                break;
            case Change::Cut: {
                const QByteArray b = readFile(path);
                writeFile(path, b.left(b.size() / 2));
                break;
            }
            case Change::Byte: {
                // Late in the file, where the export has not read yet; size and name stay.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.seek(f.size() - 1000);
                char x = 0;
                f.getChar(&x);
                f.seek(f.size() - 1000);
                f.putChar(char(x ^ 0x55));
                break;
            }
            case Change::Touched:
                ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), nullptr, 0), 0);
                break;
            case Change::Mode:
                ASSERT_EQ(::chmod(file.constData(), 0600), 0);
                ASSERT_EQ(::chmod(file.constData(), 0644), 0);
                break;
            case Change::Link:
                ASSERT_EQ(::link(file.constData(), QFile::encodeName(dir.filePath("backup.mkv")).constData()), 0);
                break;
            case Change::Attribute:
                ASSERT_EQ(::setxattr(file.constData(), "user.indexed", "1", 1, 0), 0);
                break;
            }
        };
        try {
            Exporter::run(rq, progress);
            EXPECT_FALSE(c.stops) << "a clean success over a changed recording";
            EXPECT_NE(readFile(target), "the export before");
        } catch (const sk::Error& e) {
            EXPECT_TRUE(c.stops) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith("“episode.mp4” wasn’t exported: the recording “cam.mkv” changed on disk "
                                               "while it was being read, at 0:0"))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(" of the export."));
            EXPECT_EQ(readFile(target), "the export before");
        }
        EXPECT_TRUE(changed);
    }
}
