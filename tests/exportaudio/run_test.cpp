// Whole export runs of a small two-camera session into the four formats.
#include "analysis/Smart.h"
#include "exporting/ExportRun.h"
#include "media/AudioReader.h"
#include "util/Error.h"
#include "../media/make_media.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

// Two 4 s clips that differ in picture and pitch, so a person can be recognised in the result: p0
// is red with 440 Hz, p1 blue with 1000 Hz. The files last as long as this object, whose temporary
// folder removes them. Tests that only read the clips keep one in a static; a test that deletes a
// clip needs its own.
struct Cameras {
    QTemporaryDir dir;
    std::vector<Source> sources;
    // ASSERT macros can't be used in a constructor, so failure is kept here and each test checks
    // it before using the sources. Once a clip fails, the next isn't generated.
    bool ok = true;
    Cameras()
    {
        const char* colours[] = {"red", "blue"};
        const int freqs[] = {440, 1000};
        for (int i = 0; i < 2; ++i) {
            const QString file = dir.filePath(QString("cam%1.mp4").arg(i));
            ok = ok && test::ffmpeg({"-f", "lavfi", "-i", QString("color=c=%1:s=320x180:r=30:d=4").arg(colours[i]), "-f",
                                     "lavfi", "-i", QString("sine=f=%1:r=48000:d=4").arg(freqs[i]), "-c:v", "libx264",
                                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file});
            sources.push_back({QString("p%1").arg(i), file, 0, 4, 1});
        }
    }
};

// One uncut 4 s piece with both people side by side and p1 muted. The word and the chapters give
// the subtitle and chapter files known contents, and since nothing is cut and no title card plays,
// their times come out unshifted.
RunRequest request(const Cameras& c, Format f, const QString& target, const QString& tmp)
{
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", 4}}}},
                    {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 4}, {"lay", "split"},
                                                     {"slots", QJsonArray{"p0", "p1"}}}}},
                    {"audio", QJsonObject{{"p1", QJsonObject{{"mute", true}}}}}};
    RunRequest rq;
    rq.edit = Edit(doc, {"p0", "p1"});
    rq.edit.setChapters({{0, "Hello"}, {2, "Second"}});
    rq.sources = c.sources;
    rq.format = f;
    rq.target = target;
    rq.tempDir = tmp;
    rq.options.words = QJsonObject{{"p0", QJsonArray{QJsonObject{{"w", "Hi"}, {"t0", 1.0}, {"t1", 1.5}}}}};
    rq.drawThumbnail = [](QSize s) {
        QImage img(s, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        return img;
    };
    return rq;
}

// The compact writer prints one line per stream, starting with "stream|" and followed by key=value
// fields joined by bars. That lets a test count streams and match neighbouring fields such as
// "width=1920|height=1080" in one string. If ffprobe fails, the result is text without those
// fields, so the caller's checks fail.
QString probe(const QString& file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries",
                        "stream=codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,channels:format=duration",
                        "-of", "compact=nk=0", file});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

// Amplitude of one frequency in the left channel, over the whole interleaved 48 kHz stereo buffer;
// the buffer must not be empty, as its frame count is the divisor.
double toneLevel(const std::vector<float>& st, double freq)
{
    double re = 0, im = 0;
    const size_t n = st.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        re += st[2 * i] * std::cos(2 * M_PI * freq * double(i) / 48000);
        im += st[2 * i] * std::sin(2 * M_PI * freq * double(i) / 48000);
    }
    return 2 * std::hypot(re, im) / double(n);
}

} // namespace

TEST(ExportRun, FourFormats)
{
    static Cameras c;
    ASSERT_TRUE(c.ok);
    // The exports and the temporary files get separate folders, so that the temporary one can be
    // required to be empty after each run.
    QTemporaryDir out, tmp;
    struct Case {
        Format f;
        const char* file;
        std::vector<const char*> want;
    };
    const Case cases[] = {
        {Format::H264, "a.mp4", {"codec_name=h264", "width=1920|height=1080", "r_frame_rate=30/1", "codec_name=aac", "sample_rate=48000|channels=2"}},
        {Format::HEVC, "b.mp4", {"codec_name=hevc|codec_tag_string=hvc1", "width=1920|height=1080", "codec_name=aac"}},
        {Format::HD, "c.mp4", {"codec_name=h264", "width=1280|height=720", "r_frame_rate=30/1", "codec_name=aac"}},
        {Format::Audio, "d.m4a", {"codec_name=aac", "sample_rate=48000|channels=2"}},
    };
    for (const Case& k : cases) {
        const QString target = out.filePath(k.file);
        std::vector<double> seen;
        QStringList phases;
        RunRequest rq = request(c, k.f, target, tmp.path());
        if (k.f == Format::HD) { // the title card itself draws the thumbnail
            rq.drawThumbnail = {};
            // With "on" false the card isn't played, so the movie still lasts 4 s, yet its picture
            // is available for the thumbnail.
            rq.edit.doc["title"] = QJsonObject{{"on", false}, {"bgMode", "color"}, {"title", "Episode"}};
        }
        const RunResult r = run(rq, [&](double x) { seen.push_back(x); },
                                [&](const QString& p) { phases << p; });
        const QString info = probe(target);
        for (const char* w : k.want) EXPECT_TRUE(info.contains(w)) << k.file << ": " << w << "\n" << info.toStdString();
        EXPECT_EQ(info.count("stream|"), k.f == Format::Audio ? 1 : 2) << info.toStdString();
        const double dur = info.section("duration=", 1).section('\n', 0, 0).toDouble();
        // A frame and a half at 30 frames a second, 0.05 s, is allowed for the rounding of the
        // streams' ends.
        EXPECT_NEAR(dur, 4.0, 1.5 / 30) << k.file;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 1.0);
        // Progress may repeat a value but must not go back, even where the run passes from
        // cleaning the voices to rendering.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(phases, (QStringList{"Cleaning up voices", k.f == Format::Audio ? "Mixing" : "Rendering"}));
        // Cleaned voices are gone; only the export and its side files remain.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
        const SideFilePaths side = sideFilePaths(target);
        QStringList want{side.srt, side.chapters};
        // An export of sound alone has no thumbnail, although the request supplies a function to
        // draw one.
        if (k.f != Format::Audio) want << side.thumbnail;
        EXPECT_EQ(r.sideFiles, want);
        if (k.f != Format::Audio) { EXPECT_EQ(QImage(side.thumbnail).size(), QSize(1280, 720)); }
        QFile srt(side.srt);
        ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
        // The cue ends a millisecond before the word's end at 1.5 s. The comparison is byte for
        // byte, so line ends and the final newline count as well.
        EXPECT_EQ(srt.readAll(), "1\n00:00:01,000 --> 00:00:01,499\nHi\n");
        QFile ch(side.chapters);
        ASSERT_TRUE(ch.open(QIODevice::ReadOnly));
        EXPECT_EQ(ch.readAll(), "0:00 Hello\n0:02 Second");
    }

    // The muted person leaves no trace in the sound.
    const auto sound = media::readAudio(out.filePath("d.m4a"), 0.2, 3.5, {48000, 2});
    ASSERT_TRUE(sound);
    // Reads the file left by the last case of the loop. Cleaning and encoding may change the level
    // of p0's tone, so it only has to be clearly present, while p1's has to be nearly gone.
    EXPECT_GT(toneLevel(*sound, 440), 0.05);
    EXPECT_LT(toneLevel(*sound, 1000), 0.002);
}

TEST(ExportRun, RefusesInputsAndKeepsTheOldFileOnCancel)
{
    static Cameras c;
    ASSERT_TRUE(c.ok);
    QTemporaryDir tmp;
    const qint64 size = QFileInfo(c.sources[0].path).size();
    // The target is one of the run's own recordings; the run must throw and leave that file's size
    // unchanged.
    EXPECT_THROW(run(request(c, Format::H264, c.sources[0].path, tmp.path()), {}), sk::Error);
    EXPECT_EQ(QFileInfo(c.sources[0].path).size(), size);

    const QString target = QDir(tmp.path()).filePath("keep.mp4");
    { QFile f(target); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("old"); }
    std::stop_source stop;
    try {
        // The target lies in the folder also used for temporary files, so the single listing at
        // the end covers cleaned voices and a half-written movie alike. The stop comes from the
        // progress callback once it passes one half.
        run(request(c, Format::H264, target, tmp.path()), [&](double x) { if (x > 0.5) stop.request_stop(); }, {},
            stop.get_token());
        FAIL() << "not cancelled";
    } catch (const sk::Error& e) {
        // The code tells a cancelled run from one that failed for another reason, which a check
        // for the exception type alone would not.
        EXPECT_EQ(e.code(), sk::Error::Code::Cancelled);
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"keep.mp4"});
}

TEST(ExportRun, CleaningThatFailsPartWayLeavesNoFiles)
{
    static Cameras c;
    ASSERT_TRUE(c.ok);
    QTemporaryDir tmp;
    const QString broken = QDir(tmp.path()).filePath("broken.mp4");
    { QFile f(broken); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write(QByteArray(4000, 'x')); }
    std::vector<Source> sources = c.sources;
    // The unreadable recording goes last, after two good ones, so the failure comes with other
    // voices in the same job. The cleaned files go to a folder of their own, where broken.mp4
    // can't be mistaken for a leftover.
    sources.push_back({"p2", broken, 0, 4, 1});
    const Edit e(QJsonObject{{"pieces", QJsonArray{QJsonObject{{"in", 0}, {"out", 4}}}}}, {"p0", "p1", "p2"});
    QTemporaryDir voices;
    EXPECT_THROW(cleanVoices(e, sources, nullptr, voices.path(), {}), sk::Error);
    EXPECT_TRUE(QDir(voices.path()).entryList(QDir::Files).isEmpty());

    // Progress in equal stretches per source.
    std::vector<double> seen;
    // The edit still names p2, but only the two sources passed in are cleaned, giving two files.
    const auto files = cleanVoices(e, c.sources, nullptr, voices.path(), [&](double x) { seen.push_back(x); });
    EXPECT_EQ(files.size(), 2);
    // With two sources the first fills 0 to 0.5 and the second 0.5 to 1, so a value above one half
    // shows that the second reported progress too.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double x) { return x > 0.5 && x <= 1; }));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](double x) { return x >= 0 && x <= 1; }));
    // The name holds the person's id and 36 characters of hexadecimal digits and dashes, the
    // length of a UUID written without braces.
    for (const QString& f : files) EXPECT_TRUE(f.contains(QRegularExpression("sy-voice-p[01]-[0-9a-f-]{36}\\.m4a$")));
}

// A recording deleted while the project is open is not silently left out of the episode: the
// run stops before writing anything and names it (a file already at the target stays as it was).
TEST(ExportRun, ARecordingThatWentMissingStopsTheRunNamingIt)
{
    // Not static, unlike in the tests above, because one of its clips is deleted below.
    Cameras c;
    ASSERT_TRUE(c.ok);
    QTemporaryDir tmp;
    const QString target = QDir(tmp.path()).filePath("episode.mp4");
    { QFile f(target); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("old"); }
    ASSERT_TRUE(QFile::remove(c.sources[1].path));
    for (const Format f : {Format::H264, Format::Audio}) {
        try {
            run(request(c, f, target, tmp.path()), {});
            // ADD_FAILURE doesn't leave the test as FAIL would, so the second format is tried even
            // if the first was exported.
            ADD_FAILURE() << "exported without cam1.mp4";
        } catch (const sk::Error& e) {
            EXPECT_EQ(e.code(), sk::Error::Code::NoSuchFile);
            EXPECT_TRUE(e.message().contains("“cam1.mp4”")) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains("cam0.mp4"));
        }
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    // Checked after both runs: neither may leave a cleaned voice, a partial movie or a side file
    // next to the old target.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"episode.mp4"});
}
