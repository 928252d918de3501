/*
 * Names and sizes the export formats, decides which files an export may replace, and writes the
 * sound-only export. The caller gathers what the episode reads, partly through referencedFiles and
 * programInputs, into a TargetPlan, and checkTargets throws before a byte is written if the target
 * or a side file would hit one of those files or the session's own. run checks twice, because the
 * files a built programme uses are known only after the build. writeAudio then checks the target
 * once more against the mix's own tracks and streams the mix into a writer.
 */
#include "exporting/ExportWriter.h"
#include "media/AudioWriter.h"
#include "media/Probe.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QDir>
#include <algorithm>
#include <cmath>
#include <QFile>
#include <QJsonArray>
#include <functional>
#include <sys/stat.h>
#include <QFileInfo>
#include <cmath>

namespace sk::Exporter {

QString rawValue(Format f)
{
    switch (f) {
    case Format::H264: return QStringLiteral("1080p");
    case Format::HEVC: return QStringLiteral("1080p HEVC");
    case Format::HD: return QStringLiteral("720p");
    case Format::Audio: return QStringLiteral("Audio");
    }
    return {};
}

// The inverse of rawValue, found by searching kAllFormats, so a new format has to be in both to be
// read back. The match is exact: “1080P” gives nullopt.
std::optional<Format> formatFromRaw(const QString& raw)
{
    for (Format f : kAllFormats)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

Format storedFormat(const QString& raw) { return formatFromRaw(raw).value_or(Format::H264); }

QString detail(Format f)
{
    switch (f) {
    case Format::H264: return QStringLiteral("1920×1080 · H.264 · plays everywhere");
    case Format::HEVC: return QStringLiteral("1920×1080 · HEVC · about half the size");
    case Format::HD: return QStringLiteral("1280×720 · H.264 · quick to upload");
    case Format::Audio: return QStringLiteral("AAC sound only · for podcast feeds");
    }
    return {};
}

long long videoBitRate(Format f)
{
    switch (f) {
    case Format::H264: return 8'000'000;
    case Format::HEVC: return 4'500'000;
    case Format::HD: return 4'000'000;
    case Format::Audio: return 0;
    }
    // Reached only by a value outside the enumerators, which gets H.264's rate.
    return 8'000'000;
}

// Megabits per second for the size estimate only. The movie figures lie above videoBitRate, 10
// against 8 for H.264, so they aren't encoder settings.
double mbps(Format f)
{
    switch (f) {
    case Format::H264: return 10;
    case Format::HEVC: return 6;
    case Format::HD: return 5;
    case Format::Audio: return 0.256;
    }
    return 10;
}

long long estimatedBytes(Format f, double seconds)
{
    // 125000 is the bytes in one megabit, so 60 s of H.264 gives 60 × 10 × 125000 = 75,000,000. A
    // negative length counts as zero.
    const double bytes = std::max(seconds, 0.0) * mbps(f) * 125000;
    // The cap stays below the largest long long (about 9.22e18), as casting a larger double is
    // undefined. An infinite or NaN length gives 0.
    return std::isfinite(bytes) ? static_cast<long long>(std::min(bytes, 9.0e18)) : 0;
}

namespace {
QString canonical(const QString& path)
{
    const QFileInfo fi(path);
    // Empty when the file doesn't exist, which is the usual case for a new export.
    const QString c = fi.canonicalFilePath();
    if (!c.isEmpty()) return c;
    // A target that does not exist yet: its folder resolved, its name as given.
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
}
} // namespace

namespace {
// The same file: equal resolved paths, or the same inode (a hard link) when both exist.
bool sameFile(const QString& a, const QString& b)
{
    if (canonical(a) == canonical(b)) return true;
    // Needed beyond the path comparison because two hard links have different resolved paths yet
    // share one device and inode. stat fails for a file that doesn't exist, and the answer is then
    // false.
    struct stat sa{}, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Only builds the error; the caller has to throw it.
Error refusal(const QString& target, const QString& reason)
{
    return Error(Error::Code::WriteFailed,
                 QStringLiteral("The export can't be saved as “%1”: %2").arg(QFileInfo(target).fileName(), reason));
}

bool isMediaName(const QString& name)
{
    return media::isMovieName(name);
}

// What a session folder holds that an export never replaces: its manifest, its project files,
// every recording that has a sidecar, and every sidecar.
bool isSessionFile(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (name == QLatin1String("session.json") || name.endsWith(QLatin1String(".skeinly"))) return true;
    // Dropping the five characters of “.json” leaves the name of the recording the sidecar belongs
    // to.
    if (name.endsWith(QLatin1String(".json")) && isMediaName(name.chopped(5))) return true;
    // A movie without a sidecar isn't held back here, so an earlier export in the session folder
    // can be replaced.
    return isMediaName(name) && QFileInfo::exists(dir.filePath(name + QStringLiteral(".json")));
}
} // namespace

void checkTarget(const QString& target, const QStringList& inputs)
{
    for (const QString& in : inputs) {
        if (in.isEmpty()) continue;
        if (sameFile(in, target))
            throw refusal(target, QStringLiteral("the episode is made from that file. Choose another name."));
    }
}

void checkTargets(const TargetPlan& plan)
{
    const QString& target = plan.target;
    const QFileInfo fi(target);
    // A path that ends in a slash has an empty file name and is refused here too.
    if (target.isEmpty() || fi.fileName().isEmpty() || fi.fileName() == QLatin1String(".")
        || fi.fileName() == QLatin1String(".."))
        throw refusal(target, QStringLiteral("that isn’t a file name. Choose another name."));
    const QFileInfo folder(fi.absolutePath());
    if (!folder.isDir())
        throw refusal(target, QStringLiteral("the folder “%1” doesn’t exist.").arg(folder.fileName()));
    // Counted in encoded bytes, not characters, since file systems commonly limit a name to 255
    // bytes and an accented letter takes more than one.
    if (QFile::encodeName(fi.fileName()).size() > 255)
        throw refusal(target, QStringLiteral("the name is too long. Choose a shorter one."));

    QStringList writes{target};
    writes << plan.sideFiles;
    // Index 0 is the target and the rest are side files, which only changes the wording and adds
    // the last check.
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QString& w = writes[i];
        const QFileInfo wi(w);
        const QString name = wi.fileName();
        const bool side = i > 0;
        const QString what = side ? QStringLiteral("its side file “%1”").arg(name) : QStringLiteral("that");
        // A folder (or a link to one), a device or a pipe is never replaced by an export.
        if (wi.exists() && !wi.isFile())
            throw refusal(target, QStringLiteral("%1 is a folder or another special file, not a file the export can replace.")
                                      .arg(side ? QStringLiteral("“%1” beside it").arg(name) : QStringLiteral("it")));
        for (const QString& in : plan.inputs)
            if (!in.isEmpty() && sameFile(in, w))
                throw refusal(target, side ? QStringLiteral("%1 would replace “%2”, which the episode is made from. Choose another name.")
                                                 .arg(what, QFileInfo(in).fileName())
                                           : QStringLiteral("the episode is made from that file. Choose another name."));
        for (const QString& f : plan.folders) {
            if (f.isEmpty()) continue;
            // Both sides are resolved, so reaching the session folder through a link doesn't get
            // past the comparison.
            const QString root = canonical(f);
            const QString at = canonical(w);
            const QString parent = QFileInfo(at).path();
            // Directly inside “versions” every name is refused, while in the session folder itself
            // only those isSessionFile picks out are.
            const bool inVersions = parent == root + QStringLiteral("/versions");
            if ((parent == root && isSessionFile(root, QFileInfo(at).fileName())) || inVersions)
                throw refusal(target, QStringLiteral("%1 would replace “%2” of the session folder. Choose another name.")
                                          .arg(side ? what : QStringLiteral("the export"), QFileInfo(at).fileName()));
        }
        if (side && sameFile(w, target))
            throw refusal(target, QStringLiteral("its side file “%1” would be written over the export. Choose another name.").arg(name));
    }
}

// Walks every string in the document, whatever its key, and keeps those that resolve to an
// existing file in the folder. A string that merely happens to match a file name is kept too,
// which costs no more than a refused target.
QStringList referencedFiles(const QJsonObject& doc, const QString& folder)
{
    QStringList out;
    std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& v) {
        if (v.isString()) {
            const QString s = v.toString();
            // Overlong text is no path, so it isn't looked up on disk.
            if (s.isEmpty() || s.size() > 4096) return;
            if (const auto p = resolveInside(folder, s); p && QFileInfo(*p).isFile()) out << *p;
        } else if (v.isArray()) {
            for (const QJsonValue& e : v.toArray()) walk(e);
        } else if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) walk(it.value());
        }
    };
    walk(doc);
    out.removeDuplicates();
    return out;
}

QStringList programInputs(const Program& program)
{
    QStringList out;
    for (const Track& t : program.tracks) out << t.files();
    for (const MusicPlacement& m : program.music) out << m.path;
    for (const Book& b : program.books)
        if (b.video) out << *b.video;
    out.removeDuplicates();
    return out;
}

void writeAudio(const std::vector<MixInput>& inputs, double length, const QString& target,
                std::optional<std::pair<double, double>> range, const std::function<void(double)>& progress,
                std::stop_token stop)
{
    double t0 = 0, t1 = length;
    if (range) {
        t0 = std::max(range->first, 0.0);
        // With a length of 60, a range of 50 to 90 becomes 50 to 60, while 70 to 90 becomes 70 to
        // 60 and is refused below.
        t1 = std::min(std::max(range->second, 0.0), length);
    }
    // Written as a negation so that a NaN bound is refused as well.
    if (!(t1 > t0)) throw Error(Error::Code::WriteFailed, QStringLiteral("There is nothing to export."));
    QStringList paths;
    for (const MixInput& in : inputs) paths << in.track.files();
    checkTarget(target, paths);
    // AAC at 192 kb/s stereo: transparent for speech and music beds, about 1.4 MB a minute.
    media::AudioWriter::Format fmt;
    fmt.rate = kMixRate;
    fmt.channels = 2;
    fmt.bitRate = int(kSoundBitRate);
    media::AudioWriter writer(target, fmt); // discards its temporary file unless finished
    renderMix(inputs, t0, t1, [&](const float* f, std::size_t n) { writer.write(f, n); },
              [&](double x) { if (progress) progress(std::min(x, 1.0) * 0.999); }, stop);
    // Has to come before finish: a stop that arrives as the mix ends then leaves through the
    // exception, and the writer discards its temporary file.
    if (stop.stop_requested()) throw Error::cancelled();
    writer.finish();
    if (progress) progress(1);
}

} // namespace sk::Exporter
