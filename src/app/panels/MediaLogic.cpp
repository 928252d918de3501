#include "panels/MediaLogic.h"
#include "media/Probe.h"
#include "util/Json.h"
#include "util/Error.h"
#include "util/Leftovers.h"
#include "util/Paths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QJsonArray>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sk::MediaLogic {

namespace {

const QString kMusic = QStringLiteral("media/music");

Placed failed(const QString& error)
{
    return {std::nullopt, {}, error};
}

// Copies the open source into the open, new target, checking what it copied against the size
// the source had at the start. The reason on failure; none on success or a stop.
std::optional<QString> copyBytes(const QString& name, int from, int to, qint64 total, const CopyWatch& watch, bool& stopped)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (watch.stop && watch.stop->load()) {
            stopped = true;
            return std::nullopt;
        }
        const ssize_t n = ::read(from, chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return QStringLiteral("The file “%1” could not be read: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(to, chunk.constData() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return QString::fromLocal8Bit(std::strerror(errno));
            }
            off += w;
        }
        done += n;
        if (watch.progress) watch.progress(done, total);
    }
    // What the disk could not take shows here at the latest.
    if (::fsync(to) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    struct stat now {};
    const qint64 size = ::fstat(from, &now) == 0 ? qint64(now.st_size) : -1;
    if (done != total || size != total) {
        const QLocale locale;
        return QStringLiteral("The file “%1” changed while it was copied (%2 of %3), so it was not imported. "
                              "Try again once it is complete.")
            .arg(name, locale.formattedDataSize(done), locale.formattedDataSize(total));
    }
    return std::nullopt;
}

// Picture formats FFmpeg reads as a one-frame stream: a still chosen as a clip is a picture.
bool stillContainer(const QString& container)
{
    return container == QLatin1String("image2") || container.endsWith(QLatin1String("_pipe"));
}

QString ratio(const QSize& s)
{
    return QStringLiteral("%1/%2").arg(s.width()).arg(s.height());
}

} // namespace

// ---- Importing ----

QString importFolder(bool video)
{
    return video ? QStringLiteral("media/footage") : QStringLiteral("media/images");
}

QString countedName(const QString& fileName, int n)
{
    if (n < 2) return fileName;
    // The extension is what follows the last dot, when that dot neither starts nor ends the name.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1) return QStringLiteral("%1 %2").arg(fileName).arg(n);
    return QStringLiteral("%1 %2%3").arg(fileName.left(dot)).arg(n).arg(fileName.mid(dot));
}

QString fittedName(const QString& fileName, int n, int maxBytes)
{
    QString out = countedName(fileName, n);
    if (QFile::encodeName(out).size() <= maxBytes) return out;
    // The extension and the count stay; the name before them gives way, a character at a time.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const bool ext = dot > 0 && dot < fileName.size() - 1;
    QString stem = ext ? fileName.left(dot) : fileName;
    const QString tail = ext ? fileName.mid(dot) : QString();
    while (!stem.isEmpty()) {
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
        out = countedName(stem.trimmed() + tail, n);
        if (QFile::encodeName(out).size() <= maxBytes) return out;
    }
    return out;
}

Placed place(const QString& session, bool video, const QString& chosen, const CopyWatch& watch)
{
    const QFileInfo source(chosen);
    const QString name = source.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !source.isFile())
        return failed(QStringLiteral("The file “%1” could not be read.").arg(name.isEmpty() ? chosen : name));
    QFile from(source.absoluteFilePath());
    if (!from.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(QStringLiteral("The file “%1” could not be read: %2").arg(name, from.errorString()));
    struct stat st {};
    if (::fstat(from.handle(), &st) != 0 || !S_ISREG(st.st_mode))
        return failed(QStringLiteral("The file “%1” could not be read.").arg(name));
    if (st.st_size == 0) return failed(QStringLiteral("The file “%1” is empty, so nothing was added.").arg(name));

    const QString sub = importFolder(video);
    const QString outside = QStringLiteral("The folder “%1” leads outside the session folder, so nothing was copied.").arg(sub);
    std::optional<QString> folder = resolveInside(session, sub);
    if (!folder) return failed(outside);
    if (!QDir().mkpath(*folder))
        return failed(QStringLiteral("The folder “%1” could not be made in the session folder.").arg(sub));
    // Looked at again once it stands: a link put there meanwhile must not lead the copy out.
    folder = resolveInside(session, sub);
    if (!folder || !QFileInfo(*folder).isDir()) return failed(outside);

    // Copied under a hidden temporary name, and given the clip's name only once it is whole: a
    // copy cut short (the program killed, the computer off) never passes for the clip. What a
    // killed program left is its own to remove, and only that (see util/Leftovers.h).
    leftovers::clear();
    QString temp;
    int fd = -1;
    try {
        temp = createTempBeside(QDir(*folder).filePath(name), QStringLiteral(".part"));
    } catch (const Error& e) {
        return failed(QStringLiteral("“%1” could not be copied into the session folder: %2").arg(name, e.message()));
    }
    fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(QFile::encodeName(temp).constData());
        return failed(QStringLiteral("“%1” could not be copied into the session folder: %2").arg(name, reason));
    }
    bool stopped = false;
    std::optional<QString> why = copyBytes(name, from.handle(), fd, qint64(st.st_size), watch, stopped);
    if (::close(fd) != 0 && !why && !stopped) why = QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray tempName = QFile::encodeName(temp);
    if (why || stopped) {
        ::unlink(tempName.constData());
        if (stopped) return {std::nullopt, {}, {}, true};
        return failed(why->startsWith(QStringLiteral("The file"))
                          ? *why
                          : QStringLiteral("“%1” could not be copied into the session folder: %2").arg(name, *why));
    }
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = fittedName(name, n);
        const QString target = QDir(*folder).filePath(candidate);
        // Never over anything: any entry of that name, even one that appears this very moment or
        // a link that leads nowhere, makes the rename fail, and the next name is tried.
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0)
            return {sub + QLatin1Char('/') + candidate, candidate, {}};
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without that rename: a second name made exclusively, then the first let go.
            if (::link(tempName.constData(), QFile::encodeName(target).constData()) == 0) {
                ::unlink(tempName.constData());
                return {sub + QLatin1Char('/') + candidate, candidate, {}};
            }
            if (errno == EEXIST) continue;
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tempName.constData());
        return failed(QStringLiteral("“%1” could not be copied into the session folder: %2").arg(name, reason));
    }
    ::unlink(tempName.constData());
    return failed(QStringLiteral("“%1” could not be copied into the session folder: every name is taken.").arg(name));
}

Measured measure(const QString& file, bool video)
{
    Measured m;
    bool streams = false;
    if (video) {
        try {
            const media::MediaInfo info = media::probe(file);
            streams = info.hasAudio() || (info.hasVideo() && !stillContainer(info.container));
            if (const media::StreamInfo* v = info.firstVideo(); v && !stillContainer(info.container)) {
                if (v->size.width() > 0 && v->size.height() > 0) m.ar = ratio(v->size);
                const double d = info.duration > 0 ? info.duration : v->duration;
                m.dur = std::isfinite(d) && d > 0 ? std::min(8.0, d) : 8.0;
                return m;
            }
        } catch (...) {
            // Not a movie the probe can open: measured as a picture below.
        }
    }
    // Known by what it holds, never by its name: text named ".png" is no picture.
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QSize s = reader.canRead() ? reader.size() : QSize();
    const bool picture = s.width() > 0 && s.height() > 0;
    if (picture) {
        // The size as the picture is drawn: upright, after the camera's orientation.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) s.transpose();
        m.ar = ratio(s);
    }
    m.dur = 6;
    m.media = picture || streams;
    return m;
}

QString notMedia(const QString& name, bool video)
{
    return video ? QStringLiteral("“%1” isn’t a video clip or a picture that can be read, so nothing was added.").arg(name)
                 : QStringLiteral("“%1” isn’t a picture that can be read, so nothing was added.").arg(name);
}

QJsonObject importRow(const QString& path, const QString& name, bool video, const Measured& m, double at)
{
    return QJsonObject{
        {"id", newRowId(QStringLiteral("ov"))},
        {"type", video ? "video" : "image"},
        {"s", at},
        {"dur", m.dur},
        {"in", 0},
        {"path", path},
        {"name", name},
        {"ar", m.ar},
        {"mode", "float"},
        {"fit", "cover"},
        {"pos", "TR"},
        {"x", 0},
        {"y", 0},
        {"size", video ? 34 : 28},
        {"radius", 1},
        {"opacity", 1},
        {"anim", "fade"},
    };
}

// ---- Graphics ----

QList<Overlay> byStart(const Edit& edit)
{
    QList<Overlay> list = edit.overlays();
    std::stable_sort(list.begin(), list.end(), [](const Overlay& a, const Overlay& b) { return a.s() < b.s(); });
    return list;
}

double entryTime(const Overlay& o)
{
    return o.s() + std::min(o.dur() * 0.5, 1.8);
}

void houseForAll(Edit& edit)
{
    const QJsonObject house = edit.doc.value(QStringLiteral("lt")).toObject();
    QJsonObject keep;
    for (const char* key : {"macStyle", "accent", "macFont"}) {
        const QString k = QString::fromLatin1(key);
        if (house.contains(k)) keep.insert(k, house.value(k));
    }
    for (const Overlay& o : edit.overlays())
        if (o.type() == QLatin1String("lt")) edit.updateOverlay(o.id(), keep);
}

QString quoteSpeaker(const Edit& edit, const QList<ProjectDocument::Person>& people, double t)
{
    if (people.isEmpty()) return {};
    if (const std::optional<Shot> shot = edit.shot(t); shot && !shot->slotIds.isEmpty())
        for (const ProjectDocument::Person& p : people)
            if (p.id == shot->slotIds.front()) return p.name;
    return people.front().name;
}

// ---- Media ----

QList<Overlay> mediaList(const Edit& edit, const QString& type)
{
    QList<Overlay> out;
    for (const Overlay& o : edit.overlays())
        if (o.type() == type) out << o;
    return out;
}

QString roleText(const QString& role)
{
    if (role == QLatin1String("screen")) return QStringLiteral("Screen share");
    QStringList words = role.split(QLatin1Char(' '));
    for (QString& w : words)
        if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QList<QJsonObject> musicRows(const QJsonObject& editDoc)
{
    // Read as the export reads it (Edit::music): a list with anything but dictionaries is none.
    return objects(editDoc.value(QStringLiteral("music"))).value_or(QList<QJsonObject>{});
}

QString musicLabel(const QJsonObject& row)
{
    const QJsonValue name = row.value(QStringLiteral("name"));
    if (name.isString()) return name.toString();
    const QJsonValue path = row.value(QStringLiteral("path"));
    return path.isString() ? path.toString() : QString();
}

QJsonObject musicRow(const QString& file, double programLength)
{
    return QJsonObject{
        {"id", newRowId(QStringLiteral("mu"))},
        {"name", file},
        {"path", kMusic + QLatin1Char('/') + file},
        {"start", 0},
        {"dur", programLength},
        {"vol", -16},
        {"duck", true},
    };
}

QStringList notAdded(const QStringList& files, const QList<QJsonObject>& rows)
{
    QStringList out;
    for (const QString& f : files) {
        const QString path = kMusic + QLatin1Char('/') + f;
        const bool added = std::any_of(rows.begin(), rows.end(), [&](const QJsonObject& r) {
            return r.value(QStringLiteral("path")).toString() == path;
        });
        if (!added) out << f;
    }
    return out;
}

QStringList MusicShelf::files(const std::optional<QString>& session)
{
    if (!session) return {};
    const std::optional<QString> folder = resolveInside(*session, kMusic);
    if (!folder) return {};
    const QDir dir(*folder);
    if (!dir.exists()) return {};
    QStringList out;
    QHash<QString, Seen> still;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        if (name.startsWith(QLatin1Char('.'))) continue;
        // Folders, links that lead nowhere or out of the session folder: nothing the export can mix.
        if (!e.isFile() || !resolveInside(*session, kMusic + QLatin1Char('/') + name)) continue;
        Seen s = seen_.value(name);
        if (s.size != e.size() || s.changed != e.lastModified()) {
            s = {e.size(), e.lastModified(), false};
            ++probes_;
            try {
                s.audio = media::probe(e.absoluteFilePath()).hasAudio();
            } catch (...) {
                s.audio = false;
            }
        }
        still.insert(name, s);
        if (s.audio) out << name;
    }
    seen_ = std::move(still);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace sk::MediaLogic
