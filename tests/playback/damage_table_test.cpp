// Camera files damaged the ways they are met (a stretch of zeros in the middle, the end cut off,
// the head lost, one cluster gone) and whole ones, in every container: each goes through the
// readability check, the show player, the sound analysis and a real export, and what ffmpeg
// decodes of the same file is the truth. Every frame and sound ffmpeg reads is exported at its
// time, every damaged stretch is named once and where it is (within a second), no whole file is
// named, and three exports give the same report.
#include "../media/make_media.h"
#include "analysis/Speakers.h"
#include "exporting/ExportRun.h"
#include "fixtures.h"
#include "media/Probe.h"
#include "play_support.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "util/Error.h"
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <set>

using namespace sk;
using namespace sk::test;

namespace {

constexpr int kW = 160, kH = 90, kFps = 25, kBits = 10;
constexpr double kLength = 6;
constexpr double kWindow = 0.1;   // seconds of sound judged at a time

// Each frame shows its number in ten black or white columns, lowest bit on the left; the sound
// is a steady tone.
QStringList master(int gop, double length = kLength)
{
    return {"-f", "lavfi", "-i",
            QString("color=c=black:s=%1x%2:r=%3:d=%4,format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/%5)))\\,235\\,16)'")
                .arg(kW).arg(kH).arg(kFps).arg(length).arg(kW / kBits),
            "-f", "lavfi", "-i", QString("sine=f=440:r=48000:d=%1").arg(length), "-ac", "2", "-g", QString::number(gop),
            "-pix_fmt", "yuv420p", "-shortest"};
}

QStringList codecs(const QString& ext)
{
    const QStringList x264 = {"-c:v", "libx264", "-preset", "ultrafast"};
    if (ext == "mts") return x264 + QStringList{"-c:a", "ac3", "-f", "mpegts"};
    if (ext == "mp4") return x264 + QStringList{"-c:a", "aac", "-movflags", "+faststart"};
    if (ext == "mkv") return x264 + QStringList{"-c:a", "aac", "-cluster_time_limit", "500"};
    if (ext == "avi") return {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"};
    return {"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-f", "vob"};
}

// Runs a program; a decode (`out` given) of a damaged file may end in an error code.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && (out || p.exitCode() == 0);
    if (out) *out = p.readAllStandardOutput();
    if (!ok) ADD_FAILURE() << program.toStdString() << ' ' << args.join(' ').toStdString() << '\n' << p.readAllStandardError().toStdString();
    return ok;
}

enum class Damage { None, Middle, Cut, Head, Cluster };

struct Row {
    const char* name;
    Damage damage;
    double length = kLength;
    // Why the row is not yet read as ffmpeg reads it, where it is not: the row is skipped, saying so.
    const char* open = nullptr;
};

// The frame numbers a decode shows, in order (-1 where the columns cannot be read), from the
// decoded pictures scaled to kW × kH.
std::vector<int> numbers(const QByteArray& gray)
{
    std::vector<int> out;
    for (qsizetype at = 0; at + kW * kH <= gray.size(); at += kW * kH) {
        int n = 0;
        for (int b = 0; b < kBits; ++b) {
            const uchar v = uchar(gray[at + (kH / 2) * kW + b * (kW / kBits) + kW / kBits / 2]);
            if (v > 60 && v < 190) { n = -1; break; }
            if (v > 125) n |= 1 << b;
        }
        out.push_back(n);
    }
    return out;
}

std::vector<int> decodePictures(const QString& path)
{
    QByteArray gray;
    run("ffmpeg", {"-nostdin", "-v", "quiet", "-i", path, "-map", "0:v:0", "-vf", QString("scale=%1:%2,format=gray").arg(kW).arg(kH),
                   "-fps_mode", "passthrough", "-f", "rawvideo", "-"}, &gray);
    return numbers(gray);
}

// Whether each window of the sound is heard, placed by its timestamps (ffmpeg fills what is
// missing with silence).
std::vector<bool> decodeSound(const QString& path)
{
    QByteArray pcm;
    run("ffmpeg", {"-nostdin", "-v", "quiet", "-i", path, "-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-ac", "1",
                   "-ar", "8000", "-f", "f32le", "-"}, &pcm);
    const float* x = reinterpret_cast<const float*>(pcm.constData());
    const qsizetype n = pcm.size() / 4, w = qsizetype(kWindow * 8000);
    std::vector<bool> out;
    for (qsizetype at = 0; at + w <= n; at += w) {
        double sum = 0;
        for (qsizetype i = at; i < at + w; ++i) sum += double(x[i]) * x[i];
        out.push_back(std::sqrt(sum / double(w)) > 0.02);
    }
    return out;
}

using Stretches = std::vector<std::pair<double, double>>;

void add(Stretches& s, double a, double b)
{
    if (!s.empty() && s.back().second >= a - 1e-6) s.back().second = std::max(s.back().second, b);
    else s.push_back({a, b});
}

Stretches merged(Stretches s)
{
    std::sort(s.begin(), s.end());
    Stretches out;
    for (const auto& [a, b] : s) add(out, a, b);
    return out;
}

// What ffmpeg reads of a file: the frames by number, the sound by window, and the stretches it
// cannot read (pictures missing for more than a frame, sound missing for more than a window).
struct Truth {
    std::set<int> frames;
    std::vector<bool> heard;
    Stretches picture, sound, lost;   // lost: either
    double readsTo = 0;   // the end of the last frame or sound read
};

Truth truthOf(const QString& path, double length)
{
    Truth t;
    const int count = int(std::lround(length * kFps));
    for (int n : decodePictures(path))
        if (n >= 0 && n < count) t.frames.insert(n);
    t.heard = decodeSound(path);
    for (int n = 0; n < count;) {
        if (t.frames.count(n)) { ++n; continue; }
        int m = n;
        while (m < count && !t.frames.count(m)) ++m;
        if (m - n > 1) t.picture.push_back({double(n) / kFps, double(m) / kFps});
        n = m;
    }
    for (size_t i = 0; i < t.heard.size();) {
        if (t.heard[i]) { ++i; continue; }
        size_t j = i;
        while (j < t.heard.size() && !t.heard[j]) ++j;
        if (j - i > 1) t.sound.push_back({double(i) * kWindow, double(j) * kWindow});
        i = j;
    }
    if (!t.frames.empty()) t.readsTo = double(*t.frames.rbegin() + 1) / kFps;
    t.readsTo = std::max(t.readsTo, double(t.heard.size()) * kWindow);
    Stretches both = t.picture;
    both.insert(both.end(), t.sound.begin(), t.sound.end());
    t.lost = merged(both);
    return t;
}

// The stretches a report names: "… from 2.40 s to 5.00 s …" or "… at 2.40 s …".
Stretches named(const QStringList& lines)
{
    static const QRegularExpression re(QStringLiteral(" (?:from ([0-9.]+) s to ([0-9.]+) s|at ([0-9.]+) s)"));
    Stretches out;
    for (const QString& l : lines) {
        const QRegularExpressionMatch m = re.match(l);
        if (!m.hasMatch()) {
            out.push_back({-1, -1});
            continue;
        }
        if (m.captured(3).isEmpty()) out.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
        else out.push_back({m.captured(3).toDouble(), m.captured(3).toDouble()});
    }
    return out;
}

struct Table {
    QTemporaryDir dir;
    bool ok = true;
    QString path(const QString& name) const { return dir.filePath(name); }

    Table()
    {
        for (const char* ext : {"mts", "mp4", "mkv", "avi", "mpg"}) {
            for (const int gop : {kFps, 250})
                ok = ok && ffmpeg(master(gop) + codecs(ext) + QStringList{path(QString("g%1.%2").arg(gop).arg(ext))});
            const QString whole = path(QString("g%1.%2").arg(kFps).arg(ext));
            const qint64 size = QFileInfo(whole).size();
            // Zeros from 40 % to 70 % of the bytes, in place.
            const QString mid = path(QString("mid.%1").arg(ext));
            ok = ok && QFile::copy(whole, mid)
                && run("dd", {"if=/dev/zero", "of=" + mid, "bs=1", QString("seek=%1").arg(size * 40 / 100),
                              QString("count=%1").arg(size * 70 / 100 - size * 40 / 100), "conv=notrunc", "status=none"});
            // The second half gone, the last packet cut through.
            const QString cut = path(QString("cut.%1").arg(ext));
            ok = ok && QFile::copy(whole, cut) && run("truncate", {"-s", QString::number(size / 2 + 100), cut});
        }
        // The first 4 KB of a transport stream lost: it reads from its next keyframe, 10 s in,
        // further than the demuxer looks for the picture's size when it opens the file.
        ok = ok && ffmpeg(master(250, 12) + codecs("mts") + QStringList{path("long.mts")})
            && QFile::copy(path("long.mts"), path("head.mts"))
            && run("dd", {"if=/dev/zero", "of=" + path("head.mts"), "bs=4096", "count=1", "conv=notrunc", "status=none"});
        // One Matroska cluster (half a second) lost: its ID zeroed, the demuxer drops its blocks.
        QByteArray b = readFile(path("g25.mkv"));
        QList<qsizetype> clusters;
        for (qsizetype i = b.indexOf("\x1f\x43\xb6\x75"); i >= 0; i = b.indexOf("\x1f\x43\xb6\x75", i + 4)) clusters << i;
        ok = ok && clusters.size() >= 8;
        if (clusters.size() >= 8)
            ok = ok && QFile::copy(path("g25.mkv"), path("cluster.mkv"))
                && run("dd", {"if=/dev/zero", "of=" + path("cluster.mkv"), "bs=1", QString("seek=%1").arg(clusters[6]), "count=4",
                              "conv=notrunc", "status=none"});
    }
};

Table& table()
{
    static Table t;
    return t;
}

ProjectDocument project(const QString& file)
{
    return ProjectDocument(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", file}, {"file", file}}}}});
}

// A real 720p export of `seconds` of one recording, solo.
Exporter::RunRequest exportOf(const QString& path, double seconds, const QString& target)
{
    Exporter::RunRequest rq;
    const QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", seconds}}}},
                          {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", seconds}, {"lay", "solo"},
                                                           {"slots", QJsonArray{"p0"}}}}}};
    rq.edit = Edit(doc, {"p0"});
    rq.sources = {{"p0", path, 0, seconds, 1}};
    rq.format = Exporter::Format::HD;
    rq.target = target;
    rq.tempDir = QFileInfo(target).absolutePath();
    rq.srt = rq.chapters = rq.thumbnail = false;
    return rq;
}

std::string show(const Stretches& s)
{
    std::string out;
    for (const auto& [a, b] : s) out += QString(" %1–%2").arg(a, 0, 'f', 2).arg(b, 0, 'f', 2).toStdString();
    return out.empty() ? " none" : out;
}

// Whether `s` lies on a lost stretch, within a second at both ends.
bool onLost(const std::pair<double, double>& s, const Stretches& lost)
{
    return std::any_of(lost.begin(), lost.end(), [&](const auto& l) {
        return std::abs(s.first - l.first) <= 1.0 && std::abs(s.second - l.second) <= 1.0;
    });
}

const Row kRows[] = {
    {"g25.mts", Damage::None},   {"g250.mts", Damage::None},  {"g25.mp4", Damage::None},   {"g250.mp4", Damage::None},
    {"g25.mkv", Damage::None},   {"g250.mkv", Damage::None},  {"g25.avi", Damage::None},   {"g250.avi", Damage::None},
    {"g25.mpg", Damage::None},   {"g250.mpg", Damage::None},  {"mid.mts", Damage::Middle},
    {"mid.mp4", Damage::Middle, kLength, "the export holds the last whole picture over the frames ffmpeg conceals after the zeros"},
    {"mid.mkv", Damage::Middle},
    {"mid.avi", Damage::Middle, kLength, "the reader stops at the zeros where ffmpeg finds the pictures after them by the index"},
    {"mid.mpg", Damage::Middle}, {"cut.mts", Damage::Cut},    {"cut.mp4", Damage::Cut},    {"cut.mkv", Damage::Cut},
    {"cut.avi", Damage::Cut},    {"cut.mpg", Damage::Cut},    {"head.mts", Damage::Head, 12}, {"cluster.mkv", Damage::Cluster},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Where a file's first packet lies on its timestamps, as ffprobe says.
double startOf(const QString& path)
{
    QByteArray out;
    run("ffprobe", {"-v", "quiet", "-show_entries", "format=start_time", "-of", "csv=p=0", path}, &out);
    return out.trimmed().toDouble();
}

// The whole file a damaged one was made from.
QString masterOf(const Row& row)
{
    const QString ext = QFileInfo(row.name).suffix();
    if (row.damage == Damage::None) return row.name;
    if (row.damage == Damage::Head) return "long.mts";
    return "g25." + ext;
}

class DamageTable : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(DamageTable, ReadsAndExportsWhatFfmpegReadsAndNamesOnlyTheDamage)
{
    const Row row = GetParam();
    if (row.open) GTEST_SKIP() << row.name << ": " << row.open;
    ASSERT_TRUE(table().ok);
    const QString path = table().path(row.name);
    const Truth truth = truthOf(path, row.length);
    const bool whole = row.damage == Damage::None;
    SCOPED_TRACE(std::string("ffmpeg reads ") + std::to_string(truth.frames.size()) + " frames, loses" + show(truth.lost));
    if (whole) {
        ASSERT_TRUE(truth.lost.empty());
    } else if (row.damage != Damage::Cut) {
        ASSERT_FALSE(truth.lost.empty());
    }

    // The readability check.
    const media::Readable r = media::checkReadable(path);
    EXPECT_EQ(r.damaged, !whole) << "stretches" << show(r.stretches);
    EXPECT_NEAR(r.readable, row.damage == Damage::Cut ? truth.readsTo : row.length, row.damage == Damage::Cut ? 1.0 : 0.5);
    for (const auto& s : r.stretches)
        EXPECT_TRUE(onLost(s, truth.lost) || onLost(s, truth.picture) || onLost(s, truth.sound))
            << "good material found damaged:" << show(r.stretches);
    // Damage inside the file is found on opening.
    for (const auto& l : row.damage == Damage::Cut ? Stretches{} : truth.lost)
        EXPECT_TRUE(std::any_of(r.stretches.begin(), r.stretches.end(), [&](const auto& s) { return s.first <= l.second && l.first <= s.second; }))
            << "not found:" << show({l}) << "; found" << show(r.stretches);

    // The show player names it, and the person gets a sound lane as long as the sound that reads.
    {
        auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
        ShowPlayer player(mixer);
        player.setAutoTick(false);
        ASSERT_TRUE(loadAndWait(player, project(row.name), table().dir.path()));
        EXPECT_EQ(player.status().toStdString(), whole ? "" : (QStringLiteral("Damaged, plays only in part: ") + row.name).toStdString());
        ASSERT_EQ(player.tracks().size(), 1);
        EXPECT_TRUE(player.tracks()[0].player);
        std::optional<Speakers::Loudness> loud;
        EXPECT_NO_THROW(loud = Speakers::analyze(path));
        ASSERT_TRUE(loud);
        EXPECT_NEAR(double(loud->env.size()) / Speakers::kFramesPerSecond, truth.readsTo, 1.0);
    }

    // Three exports of what reads.
    const double seconds = row.damage == Damage::Cut ? std::floor(truth.readsTo * 10) / 10 : row.length;
    QStringList first;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("export " + std::to_string(i + 1));
        QTemporaryDir out;
        const Exporter::RunRequest rq = exportOf(path, seconds, out.filePath("episode.mp4"));
        Exporter::RunResult result;
        try {
            result = Exporter::run(rq, {});
        } catch (const Error& e) {
            FAIL() << "the export failed: " << e.message().toStdString();
        }
        const Stretches lines = named(result.unread);
        const std::string report = "\n" + result.unread.join('\n').toStdString();
        if (i > 0) {
            EXPECT_EQ(result.unread, first) << "differs from the first export:" << report;
            continue;
        }
        first = result.unread;
        if (whole) {
            EXPECT_TRUE(result.unread.isEmpty()) << report;
        }
        if (row.damage == Damage::Cut) {
            // Named at the cut, nothing before it.
            for (const auto& l : lines) EXPECT_GE(l.first, truth.readsTo - 1.0) << report;
        } else {
            // A line on the picture or the sound names where that stream is lost; one on the
            // file where either is.
            const auto lostOf = [&](const QString& line) {
                return line.contains(" its picture ") ? truth.picture : line.contains(" its sound ") ? truth.sound : truth.lost;
            };
            for (qsizetype k = 0; k < result.unread.size(); ++k)
                EXPECT_TRUE(onLost(lines[size_t(k)], lostOf(result.unread[k]))) << "good material named as lost:" << report;
            for (const auto& l : truth.lost)
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& s) {
                    return s.first <= l.second + 1.0 && l.first <= s.second + 1.0;
                })) << "not named:" << show({l}) << report;
        }
        // Once: no two lines of the same stream name the same stretch.
        for (qsizetype a = 0; a < result.unread.size(); ++a)
            for (qsizetype b = a + 1; b < result.unread.size(); ++b) {
                const auto kind = [](const QString& l) { return l.section(u' ', 1, 2); };
                if (kind(result.unread[a]) != kind(result.unread[b])) continue;
                EXPECT_FALSE(lines[size_t(a)].first <= lines[size_t(b)].second && lines[size_t(b)].first <= lines[size_t(a)].second)
                    << "named twice:" << report;
            }

        // Every frame ffmpeg reads is exported at its time (within a frame), on the damaged
        // file's own timeline: one that lost its head starts later on the master's.
        const std::vector<int> exported = decodePictures(rq.target);
        const double shift = startOf(table().path(masterOf(row))) - startOf(path);
        int wrong = 0;
        std::string where;
        for (int n : truth.frames) {
            const double t = (n + 0.5) / kFps + shift;
            if (t >= seconds) break;
            const size_t at = size_t(std::lround(t * 30));
            if (at < exported.size() && std::abs(exported[at] - n) <= 1) continue;
            if (++wrong <= 5) where += " " + std::to_string(n) + "→" + (at < exported.size() ? std::to_string(exported[at]) : "none");
        }
        EXPECT_EQ(wrong, 0) << "frames not exported at their time (number→shown):" << where;
        // Every stretch of sound ffmpeg hears is heard in the export (its edges aside).
        const std::vector<bool> heard = decodeSound(rq.target);
        int silent = 0;
        for (size_t w = 1; w + 1 < truth.heard.size() && double(w + 1) * kWindow <= seconds; ++w)
            if (truth.heard[w - 1] && truth.heard[w] && truth.heard[w + 1] && !(w < heard.size() && heard[w])) ++silent;
        EXPECT_EQ(silent, 0) << "windows of sound ffmpeg hears that the export has not";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamageTable, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& i) {
    QString n = QString::fromLatin1(i.param.name);
    return n.replace('.', '_').toStdString();
});

// A whole program stream without the end code (as many cameras write it) whose last packet
// carries the bytes of a packet start code in its data: it is not cut.
TEST(DamageTableCheck, AStartCodeInsideTheLastPacketIsNoCut)
{
    ASSERT_TRUE(table().ok);
    QByteArray b = readFile(table().path("g250.mpg"));
    if (b.endsWith(QByteArray("\x00\x00\x01\xb9", 4))) b.chop(4);
    const qsizetype last = b.lastIndexOf(QByteArray("\x00\x00\x01\xba", 4));
    ASSERT_GT(last, 0);
    ASSERT_GT(b.size() - last, 200);
    b.replace(b.size() - 40, 4, QByteArray("\x00\x00\x01\xe5", 4));
    const QString path = table().path("endless.mpg");
    writeFile(path, b);
    const media::Readable r = media::checkReadable(path);
    EXPECT_FALSE(r.damaged) << "stretches" << show(r.stretches);
    // Cut inside that packet, it is.
    writeFile(path, b.left(b.size() - 100));
    EXPECT_TRUE(media::checkReadable(path).damaged);
}
