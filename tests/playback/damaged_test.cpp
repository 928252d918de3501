// Damaged recordings: a file cut short or with streams that do not decode is measured by what
// really reads, named in the status line, and never plays as a blank or silent whole track.
#include "../media/make_media.h"
#include "fixtures.h"
#include "media/Probe.h"
#include "play_support.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

namespace {

// A 6 s recording with a test picture and a tone in the given container.
QString recording(const QString& dir, const QString& name, QStringList extra = {})
{
    const QString path = QDir(dir).filePath(name);
    ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=6", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=6",
                       "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-shortest"}
           + extra + QStringList{path});
    return path;
}

// The damaged copies of the whole files, written under their own names.
struct Damaged {
    QTemporaryDir dir;
    Damaged()
    {
        const QString mkv = recording(dir.path(), "whole.mkv");
        const QString mp4 = recording(dir.path(), "whole.mp4", {"-movflags", "+faststart"});
        const QString mov = recording(dir.path(), "whole.mov", {"-movflags", "+faststart"});
        const QString m4v = recording(dir.path(), "whole.m4v");
        // A recorder that stopped mid-file: the Matroska header still states 6 s.
        const QByteArray k = readFile(mkv);
        writeFile(dir.filePath("cut.mkv"), k.left(k.size() * 55 / 100));
        // The index promises 6 s but the media data is cut just after its start.
        const QByteArray m = readFile(mp4);
        writeFile(dir.filePath("cut.mp4"), m.left(m.indexOf("mdat") + 300));
        // The index is whole, the media data all zeros.
        QByteArray v = readFile(mov);
        const qsizetype at = v.indexOf("mdat") + 4;
        v.replace(at, v.size() - at, QByteArray(v.size() - at, '\0'));
        writeFile(dir.filePath("zero.mov"), v);
        // The index sits at the end and is lost.
        const QByteArray e = readFile(m4v);
        writeFile(dir.filePath("cut.m4v"), e.left(e.size() * 80 / 100));
    }
};

ProjectDocument project(const QStringList& files)
{
    QJsonArray rows;
    for (const QString& f : files) rows.append(QJsonObject{{"name", f}, {"file", f}});
    return ProjectDocument(QJsonObject{{"people", rows}});
}

} // namespace

TEST(Damaged, RecordingsReadShortAreMeasuredByWhatReads)
{
    static Damaged d;
    for (const char* whole : {"whole.mkv", "whole.mp4", "whole.mov", "whole.m4v"}) {
        const media::Readable r = media::checkReadable(d.dir.filePath(whole));
        EXPECT_FALSE(r.damaged) << whole;
        EXPECT_NEAR(r.readable, 6.0, 0.1) << whole;
    }
    const media::Readable cut = media::checkReadable(d.dir.filePath("cut.mkv"));
    EXPECT_TRUE(cut.damaged);
    EXPECT_NEAR(cut.promised, 6.0, 0.1);
    EXPECT_GT(cut.readable, 1.0);
    EXPECT_LT(cut.readable, 5.0);
    for (const char* broken : {"cut.mp4", "zero.mov", "cut.m4v"}) {
        const media::Readable r = media::checkReadable(d.dir.filePath(broken));
        EXPECT_TRUE(r.damaged) << broken;
        EXPECT_EQ(r.readable, 0) << broken;
    }
}

TEST(Damaged, TheStatusLineNamesThemAndNonePlaysAsWhole)
{
    static Damaged d;
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    const struct {
        const char* file;
        const char* status;
        double duration; // of a track that plays; 0 for none
    } cases[] = {
        {"whole.mkv", "", 6.0},
        {"cut.mkv", "Damaged, plays only in part: cut.mkv", -1},
        {"cut.mp4", "Can’t play: cut.mp4", 0},
        {"zero.mov", "Can’t play: zero.mov", 0},
        {"cut.m4v", "Can’t play: cut.m4v", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(loadAndWait(player, project({c.file}), d.dir.path()));
        EXPECT_EQ(player.status(), QString::fromUtf8(c.status));
        ASSERT_EQ(player.tracks().size(), 1);
        const ShowPlayer::Track& t = player.tracks()[0];
        if (c.duration == 0) {
            EXPECT_FALSE(t.player);
            EXPECT_TRUE(t.unreadable);
        } else if (c.duration > 0) {
            EXPECT_NEAR(t.duration, c.duration, 0.1);
        } else {
            // Only what reads plays.
            ASSERT_TRUE(t.player);
            EXPECT_GT(t.duration, 1.0);
            EXPECT_LT(t.duration, 5.0);
        }
    }
}
