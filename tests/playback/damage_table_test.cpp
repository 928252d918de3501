// Camera files damaged the ways they are met (a stretch of zeros in the middle, the end cut off,
// the head lost, one cluster gone) and whole ones, in every container: each goes through the
// readability check, the show player, the sound analysis and a real export, and what ffmpeg
// decodes of the same file is the truth. Every picture ffmpeg shows (its own frames and what it
// makes up over lost data) and every sound it reads is exported at its time, every damaged stretch is named once and where it is (within a second), no whole file is
// named, and three exports of a damaged file give the same report.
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

// The files' pictures: each frame shows its number in ten black or white columns, lowest bit on
// the left; their sound is a steady tone.
constexpr int kW = 160, kH = 90, kFps = 25, kBits = 10;
constexpr double kLength = 6;
constexpr double kWindow = 0.1;   // seconds of sound judged at a time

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
    const char* master;   // the whole file it was made from
    double length = kLength;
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

// A picture ffmpeg shows: its time on the file's own timeline (ffmpeg counts from the file's
// start, as the editor does) and the number it shows (-1 where the columns cannot be read).
struct Shown {
    double at;
    int number;
};

// How ffmpeg is to read a recording: an AVI in the order of its index, which gives each packet
// its time (in the order of the bytes, the packets after lost data are counted on from the last
// one before it).
QStringList input(const QString& path)
{
    return (path.endsWith(".avi") ? QStringList{"-fflags", "+sortdts"} : QStringList{}) + QStringList{"-i", path};
}

// The pictures of a decode in order, each at its time.
std::vector<Shown> decodeShown(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-hide_banner"} + input(path) + QStringList{"-map", "0:v:0", "-vf",
                       QString("showinfo,scale=%1:%2,format=gray").arg(kW).arg(kH), "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    p.waitForFinished(300000);
    const std::vector<int> n = numbers(p.readAllStandardOutput());
    static const QRegularExpression re(QStringLiteral("\\] n: *(\\d+) pts: *\\S+ +pts_time:(\\S+)"));
    std::vector<Shown> out(n.size(), Shown{std::nan(""), -1});
    for (auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardError())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const size_t i = m.captured(1).toULongLong();
        bool ok = false;
        const double at = m.captured(2).toDouble(&ok);
        if (i < out.size()) out[i] = {ok ? at : std::nan(""), n[i]};
    }
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].number = n[i];
        EXPECT_TRUE(std::isfinite(out[i].at)) << "no time for picture " << i << " of " << path.toStdString();
    }
    return out;
}

// Whether each window of the sound is heard, placed by its timestamps (ffmpeg fills what is
// missing with silence).
std::vector<bool> decodeSound(const QString& path)
{
    QByteArray pcm;
    run("ffmpeg", QStringList{"-nostdin", "-v", "quiet"} + input(path) + QStringList{"-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-ac", "1",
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
// A frame reads when its own picture is shown at its own time: a picture the decoder made up
// over lost data (from what came before) is shown, but no frame is read there.
struct Truth {
    std::set<int> frames;
    std::vector<Shown> shown;   // every picture ffmpeg shows whose columns read
    std::vector<bool> heard;
    Stretches picture, sound, lost;   // lost: either
    double readsTo = 0;   // the end of the last frame or sound read
};

// `shift`: where the master's start lies on the file's own timeline (a file that lost its head
// starts later).
Truth truthOf(const QString& path, double length, double shift)
{
    Truth t;
    const int count = int(std::lround(length * kFps));
    for (const Shown& s : decodeShown(path)) {
        if (s.number < 0) continue;
        t.shown.push_back(s);
        if (s.number < count && std::abs(s.at - (double(s.number) / kFps + shift)) < 1.0 / kFps) t.frames.insert(s.number);
    }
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

// The files, made once per build tree by tests/fixtures/make_damage_table.sh (the CTest fixture
// `damage_table`), shared by every row's process.
QString tablePath(const QString& name)
{
    return fixturesDir() + "/damage-table/" + name;
}

bool tableMade()
{
    return QFileInfo::exists(tablePath(".stamp"));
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
    {"g25.mts", Damage::None, "g25.mts"},
    {"g250.mts", Damage::None, "g250.mts"},
    {"g25.mp4", Damage::None, "g25.mp4"},
    {"g250.mp4", Damage::None, "g250.mp4"},
    {"g25.mkv", Damage::None, "g25.mkv"},
    {"g250.mkv", Damage::None, "g250.mkv"},
    {"g25.avi", Damage::None, "g25.avi"},
    {"g250.avi", Damage::None, "g250.avi"},
    {"g25.mpg", Damage::None, "g25.mpg"},
    {"g250.mpg", Damage::None, "g250.mpg"},
    {"long20.mpg", Damage::None, "long20.mpg", 20},
    {"mid.mts", Damage::Middle, "g25.mts"},
    {"mid.mp4", Damage::Middle, "g25.mp4"},
    {"mid.mkv", Damage::Middle, "g25.mkv"},
    {"mid.avi", Damage::Middle, "g25.avi"},
    {"mid.mpg", Damage::Middle, "g25.mpg"},
    {"cut.mts", Damage::Cut, "g25.mts"},
    {"cut.mp4", Damage::Cut, "g25.mp4"},
    {"cut.mkv", Damage::Cut, "g25.mkv"},
    {"cut.avi", Damage::Cut, "g25.avi"},
    {"cut.mpg", Damage::Cut, "g25.mpg"},
    {"cut20.mts", Damage::Cut, "long20.mts", 20},
    {"head.mts", Damage::Head, "long.mts", 12},
    {"cluster.mkv", Damage::Cluster, "g25.mkv"},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Where a file's first packet lies on its timestamps, as ffprobe says.
double startOf(const QString& path)
{
    QByteArray out;
    run("ffprobe", {"-v", "quiet", "-show_entries", "format=start_time", "-of", "csv=p=0", path}, &out);
    return out.trimmed().toDouble();
}

class DamageTable : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(DamageTable, ReadsAndExportsWhatFfmpegReadsAndNamesOnlyTheDamage)
{
    const Row row = GetParam();
    ASSERT_TRUE(tableMade()) << "tests/fixtures/make_damage_table.sh has not made " << tablePath("").toStdString();
    const QString path = tablePath(row.name);
    const Truth truth = truthOf(path, row.length, startOf(tablePath(row.master)) - startOf(path));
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
    // What it finds lies on a lost stretch; in a file cut short, at the cut.
    for (const auto& s : r.stretches)
        EXPECT_TRUE(row.damage == Damage::Cut ? s.first >= truth.readsTo - 1.0
                                              : onLost(s, truth.lost) || onLost(s, truth.picture) || onLost(s, truth.sound))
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
        ASSERT_TRUE(loadAndWait(player, project(row.name), tablePath("")));
        EXPECT_EQ(player.status().toStdString(), whole ? "" : (QStringLiteral("Damaged, plays only in part: ") + row.name).toStdString());
        ASSERT_EQ(player.tracks().size(), 1);
        EXPECT_TRUE(player.tracks()[0].player);
        std::optional<Speakers::Loudness> loud;
        EXPECT_NO_THROW(loud = Speakers::analyze(path));
        ASSERT_TRUE(loud);
        EXPECT_NEAR(double(loud->env.size()) / Speakers::kFramesPerSecond, truth.readsTo, 1.0);
    }

    // Exports of what reads: three of a damaged file, which must name the same damage each time;
    // one of a whole file, which must name none.
    const double seconds = row.damage == Damage::Cut ? std::floor(truth.readsTo * 10) / 10 : row.length;
    QStringList first;
    for (int i = 0; i < (whole ? 1 : 3); ++i) {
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

        // Every picture ffmpeg shows is exported at its time (within a frame: a program stream's
        // pictures may start a hundredth of a second after its sound, where ffmpeg counts from
        // the picture): the frames it reads, and the pictures it makes up over lost data.
        const std::vector<int> exported = decodePictures(rq.target);
        int wrong = 0;
        std::string where;
        for (const Shown& p : truth.shown) {
            const double t = p.at + 0.5 / kFps;
            if (!(t < seconds)) continue;
            const size_t at = size_t(std::lround(std::max(0.0, t) * 30));
            const auto shows = [&](size_t k) { return k < exported.size() && std::abs(exported[k] - p.number) <= 1; };
            if (shows(at) || (at > 0 && shows(at - 1)) || shows(at + 1)) continue;
            if (++wrong <= 5)
                where += QString(" %1 at %2 s→%3").arg(p.number).arg(p.at, 0, 'f', 2).arg(at < exported.size() ? exported[at] : -2).toStdString();
        }
        EXPECT_EQ(wrong, 0) << "pictures not exported at their time (number at time→shown):" << where;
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
    ASSERT_TRUE(tableMade());
    QByteArray b = readFile(tablePath("g250.mpg"));
    if (b.endsWith(QByteArray("\x00\x00\x01\xb9", 4))) b.chop(4);
    const qsizetype last = b.lastIndexOf(QByteArray("\x00\x00\x01\xba", 4));
    ASSERT_GT(last, 0);
    ASSERT_GT(b.size() - last, 200);
    b.replace(b.size() - 40, 4, QByteArray("\x00\x00\x01\xe5", 4));
    QTemporaryDir dir;
    const QString path = dir.filePath("endless.mpg");
    writeFile(path, b);
    const media::Readable r = media::checkReadable(path);
    EXPECT_FALSE(r.damaged) << "stretches" << show(r.stretches);
    // Cut inside that packet, it is.
    writeFile(path, b.left(b.size() - 100));
    EXPECT_TRUE(media::checkReadable(path).damaged);
}
