#include "exporting/ExportWriter.h"
#include "media/AudioWriter.h"
#include "util/Error.h"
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
    const double bytes = std::max(seconds, 0.0) * mbps(f) * 125000;
    return std::isfinite(bytes) ? static_cast<long long>(std::min(bytes, 9.0e18)) : 0;
}

namespace {
QString canonical(const QString& path)
{
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    if (!c.isEmpty()) return c;
    // A target that does not exist yet: its folder resolved, its name as given.
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
}
} // namespace

void checkTarget(const QString& target, const QStringList& inputs)
{
    const QString t = canonical(target);
    for (const QString& in : inputs) {
        if (in.isEmpty()) continue;
        if (canonical(in) == t)
            throw Error(Error::Code::WriteFailed,
                        QStringLiteral("The export can't be saved as “%1”: the episode is made from that file. "
                                       "Choose another name.")
                            .arg(QFileInfo(target).fileName()));
    }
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
        t1 = std::min(std::max(range->second, 0.0), length);
    }
    if (!(t1 > t0)) throw Error(Error::Code::WriteFailed, QStringLiteral("There is nothing to export."));
    QStringList paths;
    for (const MixInput& in : inputs) paths << in.track.files();
    checkTarget(target, paths);
    // AAC at 192 kb/s stereo: transparent for speech and music beds, about 1.4 MB a minute.
    media::AudioWriter::Format fmt;
    fmt.rate = kMixRate;
    fmt.channels = 2;
    fmt.bitRate = 192000;
    media::AudioWriter writer(target, fmt); // discards its temporary file unless finished
    renderMix(inputs, t0, t1, [&](const float* f, std::size_t n) { writer.write(f, n); },
              [&](double x) { if (progress) progress(std::min(x, 1.0) * 0.999); }, stop);
    if (stop.stop_requested()) throw Error::cancelled();
    writer.finish();
    if (progress) progress(1);
}

} // namespace sk::Exporter
