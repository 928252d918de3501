// Whole exports of a generated recorder session, and what the written movie files carry: colour
// tags, the index ahead of the pictures, sizes within the export panel's estimates.
#include "analysis/Smart.h"
#include "exporting/ExportRun.h"
#include "fixtures.h"
#include "project/ProjectDocument.h"
#include "project/SessionFolder.h"
#include "../media/make_media.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

QString ffprobe(const QStringList& args)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-v", "error"} + args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

double duration(const QString& file)
{
    return ffprobe({"-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file}).trimmed().toDouble();
}

// The types of the file's top-level boxes, in order.
QStringList topBoxes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    const qint64 size = f.size();
    qint64 at = 0;
    while (at + 8 <= size && out.size() < 64) {
        f.seek(at);
        const QByteArray h = f.read(16);
        if (h.size() < 8) break;
        quint64 len = (quint64(uchar(h[0])) << 24) | (quint64(uchar(h[1])) << 16) | (quint64(uchar(h[2])) << 8) | uchar(h[3]);
        out << QString::fromLatin1(h.mid(4, 4));
        if (len == 1 && h.size() == 16) {
            len = 0;
            for (int i = 8; i < 16; ++i) len = (len << 8) | uchar(h[i]);
        } else if (len == 0) {
            break; // to the end of the file
        }
        if (len < 8) break;
        at += qint64(len);
    }
    return out;
}

} // namespace

TEST(ExportRun, MoviesAreTaggedBt709AndIndexedFirst)
{
    // A second of a moving pattern, as a small camera file: the tags, the order of the boxes
    // and the length are the writer's, whatever the picture and however long.
    QTemporaryDir dir;
    const QString cam = dir.filePath("cam.mp4");
    const double seconds = 1;
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=320x180:r=30:d=%1").arg(seconds), "-f", "lavfi",
                              "-i", QString("sine=f=440:r=48000:d=%1").arg(seconds), "-c:v", "libx264", "-preset",
                              "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", cam}));
    const QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", seconds}}}},
                          {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", seconds}, {"lay", "solo"},
                                                           {"slots", QJsonArray{"p0"}}}}}};
    for (const Format f : {Format::H264, Format::HD, Format::Audio}) {
        RunRequest rq;
        rq.edit = Edit(doc, {"p0"});
        rq.sources = {{"p0", cam, 0, seconds, 1}};
        rq.format = f;
        rq.target = dir.filePath(f == Format::Audio ? "out.m4a" : QString("out-%1.mp4").arg(int(f)));
        rq.tempDir = dir.path();
        rq.srt = rq.chapters = rq.thumbnail = false;
        run(rq, {});
        const double len = duration(rq.target);
        EXPECT_NEAR(len, seconds, 1.5 / 30) << rawValue(f).toStdString();
        if (f == Format::Audio) continue;
        // BT.709 in video range, and the index (moov) ahead of the pictures (mdat) so a player
        // can start before the whole file has arrived.
        const QString tags = ffprobe({"-select_streams", "v:0", "-show_entries",
                                      "stream=color_space,color_transfer,color_primaries,color_range", "-of",
                                      "compact=nk=0", rq.target});
        for (const char* want : {"color_range=tv", "color_space=bt709", "color_transfer=bt709", "color_primaries=bt709"})
            EXPECT_TRUE(tags.contains(want)) << want << " in " << tags.toStdString();
        const QStringList boxes = topBoxes(rq.target);
        ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
        EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
    }
}

TEST(ExportRun, GeneratedSessionWithItsSideFiles)
{
    // A copy of the generated duo session, so the shared fixture gains nothing.
    const QString source = test::sessionDir("duo");
    const QJsonObject truth = test::sessionTruth("duo");
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("duo");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QFileInfo& info : QDir(source).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(info.filePath(), folder + '/' + info.fileName()));
    const ProjectDocument project = ProjectDocument::open(SessionFolder(folder).makeProject());

    // Each person's recording where the recorder placed it on the show clock.
    QMap<QString, QJsonObject> recordings;
    for (const QJsonValue v : truth["recordings"].toArray()) recordings.insert(v["file"].toString(), v.toObject());
    std::vector<Source> sources;
    QMap<QString, QString> personOf; // participant -> project person id
    QStringList ids;
    double showEnd = 0;
    for (const ProjectDocument::Person& p : project.people()) {
        const QJsonObject r = recordings.value(p.file);
        ASSERT_FALSE(r.isEmpty()) << p.file.toStdString();
        sources.push_back({p.id, folder + '/' + p.file, r["offset"].toDouble(), r["duration"].toDouble(), 1});
        personOf.insert(r["participant"].toString(), p.id);
        ids << p.id;
        showEnd = std::max(showEnd, r["offset"].toDouble() + r["duration"].toDouble());
    }
    ASSERT_EQ(ids.size(), 2);

    // The transcript: each stretch of speech one sentence of words about half a second apart.
    QJsonObject words;
    struct Said { QString pid; double t0, t1; };
    std::vector<Said> said;
    for (const QJsonValue v : truth["speech"].toArray()) {
        const QJsonArray s = v.toArray();
        const Said x{personOf.value(s[2].toString()), s[0].toDouble(), s[1].toDouble()};
        ASSERT_FALSE(x.pid.isEmpty());
        QJsonArray list = words[x.pid].toArray();
        const int n = std::max(1, int(std::lround((x.t1 - x.t0) / 0.5)));
        const double step = (x.t1 - x.t0) / n;
        for (int k = 0; k < n; ++k)
            list.append(QJsonObject{{"t0", x.t0 + k * step}, {"t1", k == n - 1 ? x.t1 : x.t0 + (k + 0.9) * step},
                                    {"w", k == n - 1 ? "done." : "word"}});
        words[x.pid] = list;
        said.push_back(x);
    }

    // The whole recording kept, both people side by side, a 2 s title card before them and two
    // chapters.
    QJsonObject doc = project.edit().doc;
    doc["pieces"] = QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", showEnd}}};
    doc["shots"] = QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", showEnd}, {"lay", "split"},
                                          {"slots", QJsonArray::fromStringList(ids)}}};
    doc["title"] = QJsonObject{{"on", true}, {"dur", 2}, {"bgMode", "color"}, {"title", project.title()}};
    const double main0 = 2;

    RunRequest rq;
    rq.edit = Edit(doc, ids);
    rq.edit.setChapters({{0, "Hello"}, {12, "The project"}});
    rq.sources = sources;
    rq.format = Format::HD;
    rq.options.words = words;
    rq.target = tmp.filePath("Morning Chat.mp4");
    rq.projectFile = folder + "/Morning Chat.skeinly";
    rq.tempDir = tmp.path();
    const RunResult r = run(rq, {});
    const SideFilePaths side = sideFilePaths(rq.target);
    EXPECT_EQ(r.sideFiles, (QStringList{side.srt, side.chapters, side.thumbnail}));

    // The movie: the title card, then the whole conversation, to a frame.
    const double length = main0 + rq.edit.length();
    EXPECT_NEAR(duration(rq.target), length, 1.0 / 30 + 1e-3);
    // The title card's picture as the thumbnail, at 1280 × 720.
    const QImage thumb(side.thumbnail);
    EXPECT_EQ(thumb.size(), QSize(1280, 720));
    // Chapters on the programme clock: the books first, then the conversation's.
    QFile ch(side.chapters);
    ASSERT_TRUE(ch.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ch.readAll()), "0:00 Intro\n0:02 Hello\n0:14 The project");

    // One cue per stretch of speech, on the words' programme times.
    QFile srt(side.srt);
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(srt.readAll());
    const auto stamp = [](const QRegularExpressionMatch& m, int i) {
        return m.captured(i).toInt() * 3600 + m.captured(i + 1).toInt() * 60 + m.captured(i + 2).toInt()
            + m.captured(i + 3).toInt() / 1000.0;
    };
    std::vector<std::pair<double, double>> cues;
    QRegularExpression re(R"((\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d))");
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        cues.push_back({stamp(m, 1), stamp(m, 5)});
    }
    ASSERT_EQ(cues.size(), said.size()) << text.toStdString();
    std::sort(said.begin(), said.end(), [](const Said& a, const Said& b) { return a.t0 < b.t0; });
    for (size_t i = 0; i < said.size(); ++i) {
        EXPECT_NEAR(cues[i].first, main0 + said[i].t0, 0.0015) << i;
        EXPECT_NEAR(cues[i].second, main0 + said[i].t1, 0.0025) << i;
    }

    // A marked range of the conversation: a file of the range's length, its cues moved with it.
    rq.range = Range{main0 + 6, main0 + 11};
    rq.format = Format::H264;
    rq.target = tmp.filePath("Morning Chat clip.mp4");
    run(rq, {});
    EXPECT_NEAR(duration(rq.target), 5, 1.0 / 30 + 1e-3);
    QFile clip(sideFilePaths(rq.target).srt);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QString clipText = QString::fromUtf8(clip.readAll());
    const auto m = re.match(clipText);
    ASSERT_TRUE(m.hasMatch()) << clipText.toStdString();
    const auto first = std::find_if(said.begin(), said.end(), [](const Said& s) { return s.t0 >= 6; });
    ASSERT_NE(first, said.end());
    EXPECT_NEAR(stamp(m, 1), first->t0 - 6, 0.0015) << clipText.toStdString();
}
