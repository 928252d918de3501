/*
 * Decides which of the intro, title card and outro play, for how long and with which media, and
 * decodes the pictures they use. books() reads the three dictionaries in playing order, drops
 * those bookOn() refuses, then takes the title's media from titleBackground() and the others' from
 * videoURL() and movieLength(). Stored paths pass through fileInside(), so one that is missing or
 * leads outside its folder ends as no media, not as an error. picture() stands apart: it shares
 * one cache, guarded by a mutex, across all callers.
 */
#include "render/Books.h"

#include "media/Probe.h"
#include "util/Error.h"
#include "util/Json.h"
#include "util/Paths.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <cmath>

namespace sk::Titles {

namespace {

constexpr int kMaxPictureSide = 8192;

// A file that exists at `relative` inside `folder`; none for anything that leads outside it.
std::optional<QString> fileInside(const std::optional<QString>& folder, const QString& relative)
{
    // An empty folder string counts as no folder, so a relative path is never resolved against it.
    if (!folder || folder->isEmpty()) return std::nullopt;
    const auto path = resolveInside(*folder, relative);
    if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
    return path;
}

// A movie's length in seconds; none when it cannot be read or is not positive.
std::optional<double> movieLength(const QString& path)
{
    try {
        const media::MediaInfo info = media::probe(path);
        double d = info.duration;
        // !(d > 0) is also true for NaN, so an unusable overall duration gives way to that of the
        // first video stream.
        if (const auto* v = info.firstVideo(); !(d > 0) && v) d = v->duration;
        if (std::isfinite(d) && d > 0) return d;
    } catch (const Error&) {
    }
    return std::nullopt;
}

QImage decode(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size comes from the header, before any pixels are decoded, so a huge picture is scaled
    // while being read: 16384 x 4096 comes out as 8192 x 2048. A format that cannot report its
    // size is read unscaled.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > kMaxPictureSide || full.height() > kMaxPictureSide))
        reader.setScaledSize(full.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
    return reader.read();
}

// "dur" as a number; `missing` when absent, `wrong` when not a number; at least 1.
double bookLength(const QJsonObject& book, double missing, double wrong)
{
    // The floor of 1 applies to both defaults too: an intro whose "dur" is text gets 0 here and
    // ends as 1 second, while one without "dur" gets 5.
    const auto it = book.constFind(QStringLiteral("dur"));
    double d = missing;
    if (it != book.constEnd()) d = it->isDouble() && std::isfinite(it->toDouble()) ? it->toDouble() : wrong;
    return std::max(d, 1.0);
}

} // namespace

std::optional<QString> resourceFolder()
{
    const QString env = qEnvironmentVariable("SKEINLY_RESOURCES");
    // A variable that does not name a directory is passed over and the search goes on beside the
    // executable.
    if (!env.isEmpty() && QFileInfo(env).isDir()) return QFileInfo(env).absoluteFilePath();
    // applicationDirPath() needs an application object, so without one the environment variable is
    // the sole source.
    if (!QCoreApplication::instance()) return std::nullopt;
    const QString exe = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {exe + QStringLiteral("/resources"), exe + QStringLiteral("/../share/skeinly/resources")}) {
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return std::nullopt;
}

bool isPicturePath(const QString& path)
{
    // Judged by the text after the last dot, in lower case: "Photo.JPG" counts, and the file's
    // content is not looked at.
    static const QStringList kinds{"png", "jpg", "jpeg", "heic", "tiff", "gif", "webp"};
    return kinds.contains(QFileInfo(path).suffix().toLower());
}

std::optional<QString> videoURL(const QJsonObject& book, const std::optional<QString>& folder,
                                const std::optional<QString>& assets)
{
    if (str(book.value(QStringLiteral("mode"))) != QStringLiteral("video")) return std::nullopt;
    if (auto path = str(book.value(QStringLiteral("path"))); path && folder) {
        // A "path" whose file is gone does not end the search; the stock "url" is still tried.
        if (auto f = fileInside(folder, *path)) return f;
    }
    if (auto url = str(book.value(QStringLiteral("url"))); url && url->startsWith(QLatin1String(kStockPrefix))) {
        // "./assets/media/intro.mp4" becomes "intro.mp4" inside the resource folder. A url without
        // the prefix is ignored.
        if (auto f = fileInside(assets, url->mid(qsizetype(qstrlen(kStockPrefix))))) return f;
    }
    return std::nullopt;
}

Background titleBackground(const QJsonObject& title, const std::optional<QString>& folder,
                           const std::optional<QString>& assets)
{
    const QString mode = strOr(title, QStringLiteral("bgMode"), QStringLiteral("video"));
    Background out;
    if (mode == QLatin1String("color")) return out;
    if (mode == QLatin1String("media")) {
        const auto rel = str(title.value(QStringLiteral("bgPath")));
        if (!rel) return out;
        const auto file = fileInside(folder, *rel);
        // A chosen file that cannot be found leaves the background empty; it does not fall back to
        // the stock video.
        if (!file) return out;
        if (isPicturePath(*file)) out.image = decode(*file);
        else out.video = file;
        return out;
    }
    // The stock video goes through videoURL() as a made-up book, so it gets the same existence
    // check. It has no "path", so the project's folder plays no part.
    out.video = videoURL(QJsonObject{{"mode", "video"}, {"url", QString::fromLatin1(kStockPrefix) + "title-bg.mp4"}},
                         folder, assets);
    return out;
}

QImage picture(const QString& path)
{
    // An entry is used only while the file keeps its modification time and size, so a picture
    // replaced under the same name is read again; a file that does not decode is remembered too
    // and not retried on every paint.
    struct Decoded {
        qint64 stamp = 0;
        qint64 size = -1;
        QImage image;
    };
    static QMutex lock;
    // cost in kilobytes; the least recently used pictures go first beyond 512 MB
    static QCache<QString, Decoded> cache(512 * 1024);
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch();
    const qint64 size = info.size();
    {
        // The lock covers the lookup but not the decoding, so a slow picture does not hold up
        // other threads. Two threads may then decode the same file, and the later insert replaces
        // the earlier. The hit is copied while the lock is held, because an insert elsewhere may
        // delete the entry.
        QMutexLocker hold(&lock);
        if (const Decoded* hit = cache.object(path); hit && hit->stamp == stamp && hit->size == size) return hit->image;
    }
    QImage img = decode(path);
    // Premultiplied pixels are what the painter draws fastest.
    if (!img.isNull() && img.format() != QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QMutexLocker hold(&lock);
    // The cache owns the new entry and may delete it at once, so the local img is returned
    // instead. The cost is at least 1, so failed pictures count too; a full 8192 x 8192 picture
    // costs 262144, half of the limit.
    cache.insert(path, new Decoded{stamp, size, img}, std::max<qsizetype>(1, img.sizeInBytes() / 1024));
    return img;
}

bool bookOn(const QString& key, const QJsonObject& book)
{
    const auto on = boolean(book.value(QStringLiteral("on")));
    // A missing or non-Boolean "on" is an empty optional, which equals neither true nor false: the
    // title card stays off and the intro and outro stay on.
    return key == QLatin1String("title") ? on == true : on != false;
}

bool part(const QJsonObject& book, const QString& flag)
{
    if (auto b = boolean(book.value(flag))) return *b;
    if (flag == QLatin1String("showGuests") || flag == QLatin1String("showDate")) {
        if (auto b = boolean(book.value(QStringLiteral("showMeta")))) return *b;
    }
    return true;
}

Books books(const QJsonObject& edit, const std::optional<QString>& folder, const std::optional<QString>& assets)
{
    Books out;
    for (const QString& key : {QStringLiteral("intro"), QStringLiteral("title"), QStringLiteral("outro")}) {
        const auto dict = object(edit.value(key));
        if (!dict) continue;
        if (!bookOn(key, *dict)) continue;
        const bool isTitle = key == QLatin1String("title");

        Book b;
        b.key = key;
        b.card = *dict;
        if (isTitle) {
            Background bg = titleBackground(*dict, folder, assets);
            b.video = bg.video;
            b.image = bg.image;
            b.dur = bookLength(*dict, 6, 1);
        } else {
            b.dur = bookLength(*dict, 5, 0);
            if (auto video = videoURL(*dict, folder, assets)) {
                // The video is taken only when its length is known, and that length then replaces
                // "dur": a 7.4 second movie plays 7.4 seconds even if 5 is stored. Otherwise the
                // book keeps its stored length and has no video.
                if (auto length = movieLength(*video)) {
                    b.video = video;
                    b.dur = *length;
                }
            }
        }
        (key == QLatin1String("outro") ? out.after : out.before) << b;
    }
    return out;
}

} // namespace sk::Titles
