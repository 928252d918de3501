/*
 * Loads, saves and versions a project kept as one JSON object, and derives typed values from it on
 * request. Opening checks the file on disk, then hands its bytes to the parser, which accepts only
 * an object carrying the right app and kind markers. Saving goes through a stamped copy that is
 * written atomically. Versions use the same stamping but keep the stored feature list, and old
 * copies are pruned after each write. The getters recompute from the JSON on each call, so edits
 * to it show up at once.
 */
#include "project/ProjectDocument.h"
#include "project/Versions.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace sk {

namespace {
// Both strings are part of the file format: read() compares them exactly, so changing either makes
// existing projects unreadable.
const QString kApp = QStringLiteral("Skeinly");
const QString kKind = QStringLiteral("project");

Error tooLarge()
{
    // The shift turns bytes into whole megabytes: 64 << 20 bytes is shown as 64.
    return Error::corruptFile(QStringLiteral("The file is too large to be a Skeinly project (over %1 MB).")
                                  .arg(ProjectDocument::maxFileBytes >> 20));
}

QString versionStamp(const QDateTime& local)
{
    // The C locale keeps the digits ASCII in every user locale, which the \d pattern in
    // versionNames() relies on.
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HHmmss"));
}
} // namespace

const QStringList& ProjectDocument::macFeatures()
{
    static const QStringList list;
    return list;
}

ProjectDocument::ProjectDocument()
    : json{{QStringLiteral("app"), kApp},
           {QStringLiteral("kind"), kKind},
           {QStringLiteral("version"), 3},
           {QStringLiteral("people"), QJsonArray{}}}
{
}

// ---- Reading ----

ProjectDocument ProjectDocument::read(const QByteArray& bytes)
{
    // Checked here as well as in open(), because callers can pass bytes directly and a file can
    // grow after its size was taken.
    if (bytes.size() > maxFileBytes) throw tooLarge();
    QJsonParseError err{};
    const QJsonDocument d = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw Error(Error::Code::ParseError,
                    QStringLiteral("The project file isn’t valid JSON (%1 at offset %2).")
                        .arg(err.errorString()).arg(err.offset));
    if (!d.isObject()) throw Error::corruptFile();
    const QJsonObject o = d.object();
    // A missing or non-string marker compares unequal too, so it ends in the same error as a wrong
    // one.
    if (str(o.value(QStringLiteral("app"))) != kApp || str(o.value(QStringLiteral("kind"))) != kKind)
        throw Error::corruptFile();
    return ProjectDocument(o);
}

ProjectDocument ProjectDocument::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) throw Error::noSuchFile();
    if (!info.isFile()) throw Error::corruptFile(); // a folder or device has no regular contents
    // A file far larger than any project is refused before it is read into memory.
    if (info.size() > maxFileBytes) throw tooLarge();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error::unknown(f.errorString());
    return read(f.readAll());
}

// ---- Writing ----

QStringList ProjectDocument::features(const QJsonObject& json)
{
    // The two iterators come from separate calls, which works only because macFeatures() returns
    // the same static list each time.
    QSet<QString> set(macFeatures().begin(), macFeatures().end());
    // Names already stored are carried over, so a feature not toggled below survives the save.
    for (const auto& s : strings(json.value(QStringLiteral("features"))).value_or(QStringList{})) set.insert(s);

    const QJsonObject edit = objectOr(json, QStringLiteral("doc"));
    const auto overlays = objects(edit.value(QStringLiteral("overlays"))).value_or(QList<QJsonObject>{});
    // Only the key's presence counts; a null value under it still turns the feature on.
    const auto anyOverlayHas = [&](const QString& key) {
        return std::any_of(overlays.begin(), overlays.end(), [&](const QJsonObject& r) { return r.contains(key); });
    };
    // Removes as well as adds, so a stored name disappears once the edit no longer uses the
    // feature. The void casts give both branches one type.
    const auto toggle = [&](const QString& name, bool on) { on ? void(set.insert(name)) : void(set.remove(name)); };

    const auto lt = object(edit.value(QStringLiteral("lt")));
    toggle(QStringLiteral("animated-lower-thirds"),
           (lt && lt->contains(QStringLiteral("macStyle"))) || anyOverlayHas(QStringLiteral("macStyle")));
    toggle(QStringLiteral("rich-graphics"), anyOverlayHas(QStringLiteral("macKind")));
    const auto framing = object(edit.value(QStringLiteral("framing")));
    // An empty "framing" object counts as no reframing.
    toggle(QStringLiteral("camera-reframe"), framing && !framing->isEmpty());

    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
// The versions of a project are "<base> yyyy-MM-dd HHmmss.skeinly"; newest first.
QStringList versionNames(const QDir& dir, const QString& base)
{
    // The base is escaped and the pattern anchored, so for base "Show" the file "Show B 2024-05-01
    // 101500.skeinly" is left out and can't be pruned as one of its versions.
    const QRegularExpression pattern(QStringLiteral("^%1 \\d{4}-\\d{2}-\\d{2} \\d{6}\\.skeinly$")
                                         .arg(QRegularExpression::escape(base)));
    QStringList versions;
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (pattern.match(n).hasMatch()) versions.push_back(n);
    // With a shared base and a fixed-width stamp, descending text order is newest first:
    // "2024-05-02 090000" comes before "2024-05-01 235959".
    std::sort(versions.begin(), versions.end(), std::greater<QString>());
    return versions;
}

// Takes the dictionary by value, so the stamps never reach the caller's copy.
QByteArray stamped(QJsonObject copy, bool recomputeFeatures)
{
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    copy.insert(QStringLiteral("at"), stamp);
    copy.insert(QStringLiteral("savedAt"), stamp);
    if (recomputeFeatures)
        copy.insert(QStringLiteral("features"), QJsonArray::fromStringList(ProjectDocument::features(copy)));
    return toPrettyJson(copy);
}
} // namespace

QByteArray ProjectDocument::fileData() const
{
    return stamped(json, true);
}

void ProjectDocument::save(const QString& path) const
{
    writeAtomically(path, fileData());
}

void ProjectDocument::saveVersion(const QString& file, const QJsonObject& json)
{
    // The link test must come before mkpath(), which succeeds on a link to an existing folder.
    const auto [folder, base] = Versions::placeFor(file);
    // Versions are written and pruned only in a real folder beside the project: a link named
    // "versions" could lead anywhere, and nothing is ever written or deleted through it.
    if (QFileInfo(folder).isSymLink())
        throw Error(Error::Code::WriteFailed,
                    QStringLiteral("Versions aren’t saved: “versions” beside the project is a link, not a folder."));
    if (!QDir().mkpath(folder))
        throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t create the folder “versions”."));

    const QString name = base + ' ' + versionStamp(QDateTime::currentDateTime()) + QStringLiteral(".skeinly");
    // The feature list stays as given: a recomputed one could differ from `json` and make
    // matchesNewestVersion() report a change. Writing before pruning lets the new copy count among
    // those kept.
    writeAtomically(QDir(folder).filePath(name), stamped(json, false));

    // Prune: keep the newest.
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        throw Error::unknown(QStringLiteral("Couldn’t list the folder “versions”."));
    QStringList versions = versionNames(dir, base);
    // An old version open for editing is not pulled from under its window: it counts among the
    // kept ones, and the oldest of the others goes in its place.
    const QFileInfo self(file);
    // removeAll() runs only when `file` itself lies in the versions folder, and takes it out of
    // the pruning candidates.
    const bool openHere = self.absolutePath() == dir.absolutePath() && versions.removeAll(self.fileName()) > 0;
    // With 31 versions and one of them open, 30 candidates remain and the loop starts at index 29,
    // so one is deleted and 29 plus the open one stay. A failed removal is ignored; the file is
    // listed again at the next prune.
    for (qsizetype i = openHere ? maxVersions - 1 : maxVersions; i < versions.size(); ++i) QFile::remove(dir.filePath(versions[i]));
}

bool ProjectDocument::matchesNewestVersion(const QString& file, const QJsonObject& json)
{
    const Versions::Place place = Versions::placeFor(file);
    const QDir dir(place.folder);
    if (!dir.exists()) return false;
    const QStringList versions = versionNames(dir, place.base);
    if (versions.isEmpty()) return false;
    QFile f(dir.filePath(versions.front()));
    if (!f.open(QIODevice::ReadOnly) || f.size() > 256 * 1024 * 1024) return false;
    QJsonParseError err{};
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !d.isObject()) return false;
    // The stamps are dropped from both sides because stamped() sets them to the current time on
    // every write. Everything else must match, the feature list included.
    QJsonObject newest = d.object(), now = json;
    for (const char* key : {"at", "savedAt"}) {
        newest.remove(QLatin1String(key));
        now.remove(QLatin1String(key));
    }
    return newest == now;
}

// ---- Typed getters ----

QString ProjectDocument::title() const
{
    return strOr(json, QStringLiteral("title"), QStringLiteral("Untitled"));
}

QList<ProjectDocument::Person> ProjectDocument::people() const
{
    const auto rows = objects(json.value(QStringLiteral("people"))).value_or(QList<QJsonObject>{});

    // The nudge lives in the edit's mix rows; one malformed row disables all of them.
    const QJsonObject audio = objectOr(objectOr(json, QStringLiteral("doc")), QStringLiteral("audio"));
    // With {"p0": {"nudge": 2}, "p1": 5} even p0 keeps a nudge of 0. An empty or missing "audio"
    // passes the test.
    const bool audioOk = std::all_of(audio.begin(), audio.end(), [](const QJsonValue& v) { return v.isObject(); });

    QList<Person> out;
    // Ids come from the position in the list, not from the file: the first row is "p0" and
    // defaults to "Camera 1". Reordering rows therefore pairs people with different mix rows. Rows
    // past the fourth are ignored here but stay in the JSON.
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), 4); ++i) {
        const QJsonObject& r = rows[i];
        Person p;
        p.id = QStringLiteral("p%1").arg(i);
        p.name = strOr(r, QStringLiteral("name"), QStringLiteral("Camera %1").arg(i + 1));
        p.role = strOr(r, QStringLiteral("role"), QStringLiteral("guest"));
        p.file = strOr(r, QStringLiteral("file"), QString());
        if (audioOk) p.nudgeFrames = num(audio.value(p.id).toObject().value(QStringLiteral("nudge")));
        out.push_back(std::move(p));
    }
    return out;
}

Edit ProjectDocument::edit() const
{
    // `ids` follows the order of people(), and `screens` is the subset whose role is exactly
    // "screen".
    QStringList ids;
    QSet<QString> screens;
    for (const auto& p : people()) {
        ids.push_back(p.id);
        if (p.role == QLatin1String("screen")) screens.insert(p.id);
    }
    return Edit(objectOr(json, QStringLiteral("doc")), ids, screens);
}

} // namespace sk
