#include "project/SessionFolder.h"
#include "media/Probe.h"
#include "util/Error.h"
#include "util/Json.h"
#include "util/Paths.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <cmath>

namespace sk {

namespace {

constexpr qint64 kMaxJsonBytes = 64LL << 20;
// The longest project name in bytes before ".skeinly": 240 with it, which leaves room for a
// numbered alternative (" 99") and the temporary name of the write within 255.
constexpr qsizetype kMaxNameBytes = 240 - 8;

// Reads a small JSON object from a file inside the folder; none for anything else.
std::optional<QJsonObject> readObject(const QString& folder, const QString& name)
{
    const auto path = resolveInside(folder, name);
    // Sidecars and manifests are small; a huge or special file is not one of them.
    if (!path || !QFileInfo(*path).isFile() || QFileInfo(*path).size() > kMaxJsonBytes) return std::nullopt;
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError err{};
    const auto d = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !d.isObject()) return std::nullopt;
    return d.object();
}

QStringList listNames(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) return {};
    return dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

bool isRecordingName(const QString& name)
{
    return name.contains(u'.') && media::isMovieName(name);
}

double clockOrZero(const SessionFolder::Recording& r) { return r.clock().value_or(0); }

void sortByClock(QList<SessionFolder::Recording>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return clockOrZero(x) < clockOrZero(y); });
}

} // namespace

// ---- Recording ----

QString SessionFolder::Recording::fileName() const { return QFileInfo(url).fileName(); }

QJsonObject SessionFolder::Recording::participant() const { return objectOr(meta, QStringLiteral("participant")); }

std::optional<int> SessionFolder::Recording::take() const
{
    const QJsonValue v = meta.value(QStringLiteral("take"));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return static_cast<int>(clampToInt(v.toDouble(), INT_MIN, INT_MAX));
}

std::optional<double> SessionFolder::Recording::clock() const
{
    const QJsonValue v = objectOr(meta, QStringLiteral("timing")).value(QStringLiteral("startedAt"));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

QString SessionFolder::Recording::group() const
{
    const auto t = take();
    const QJsonObject p = participant();
    const QString who = str(p.value(QStringLiteral("id")))
                            .value_or(str(p.value(QStringLiteral("name"))).value_or(fileName()));
    const bool screen = str(meta.value(QStringLiteral("source"))) == QStringLiteral("screen");
    return (t ? QString::number(*t) : QStringLiteral("-")) + '|' + who + '|'
        + (screen ? QStringLiteral("screen") : QStringLiteral("cam"));
}

// ---- Folder ----

SessionFolder::SessionFolder(const QString& folder)
    : url(QFileInfo(folder).absoluteFilePath())
{
    manifest = readObject(url, QStringLiteral("session.json"));

    QStringList names;
    for (const auto& n : listNames(url))
        if (isRecordingName(n)) names.push_back(n);
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        // A file (or a link) that leads out of the folder is not a recording of this session.
        const auto path = resolveInside(url, name);
        if (!path) continue;
        const auto meta = readObject(url, name + QStringLiteral(".json"));
        if (!meta) continue;
        if (str(meta->value(QStringLiteral("kind"))) != QStringLiteral("recording")) continue;
        if (str(meta->value(QStringLiteral("source"))) == QStringLiteral("backup")) continue;
        if (meta->contains(QStringLiteral("joinedFrom"))) continue;
        recordings.push_back(Recording{*path, *meta});
    }
}

QString SessionFolder::title() const
{
    if (manifest)
        if (const auto t = str(manifest->value(QStringLiteral("title")))) return *t;
    return QFileInfo(url).fileName();
}

QList<int> SessionFolder::takes() const
{
    QList<int> out;
    for (const auto& r : recordings)
        if (const auto t = r.take(); t && !out.contains(*t)) out.push_back(*t);
    std::sort(out.begin(), out.end());
    return out;
}

QList<QList<SessionFolder::Recording>> SessionFolder::people(std::optional<int> take) const
{
    QList<QString> order; // groups in order of first appearance, so ties stay stable
    QMap<QString, QList<Recording>> groups;
    for (const auto& r : recordings) {
        if (take && r.take() != take) continue;
        const QString g = r.group();
        if (!groups.contains(g)) order.push_back(g);
        groups[g].push_back(r);
    }
    QList<QList<Recording>> out;
    for (const auto& g : order) {
        auto list = groups.value(g);
        sortByClock(list);
        out.push_back(list);
    }
    const auto isHost = [](const QList<Recording>& g) {
        return str(g.front().participant().value(QStringLiteral("role"))) == QStringLiteral("host");
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& x, const auto& y) {
        if (isHost(x) != isHost(y)) return isHost(x);
        return clockOrZero(x.front()) < clockOrZero(y.front());
    });
    return out;
}

QList<SessionFolder::Recording> SessionFolder::parts(const QString& fileName) const
{
    const auto it = std::find_if(recordings.begin(), recordings.end(),
                                 [&](const Recording& r) { return r.fileName() == fileName; });
    if (it == recordings.end()) return {};
    const QString g = it->group();
    QList<Recording> out;
    for (const auto& r : recordings)
        if (r.group() == g) out.push_back(r);
    sortByClock(out);
    return out;
}

QString SessionFolder::fileNameFor(const QString& title)
{
    // Runs of characters no file name should hold (and control characters) become one space.
    QString cleaned;
    bool inRun = false;
    for (const QChar c : title) {
        const bool bad = QStringLiteral("\\/:*?\"<>|").contains(c) || c.category() == QChar::Other_Control;
        if (bad) {
            if (!inRun) cleaned += ' ';
            inRun = true;
        } else {
            cleaned += c;
            inRun = false;
        }
    }
    // The first 60 user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
    int count = 0;
    qsizetype end = cleaned.size();
    for (qsizetype pos = finder.toNextBoundary(); pos >= 0; pos = finder.toNextBoundary()) {
        if (++count == 60) {
            end = pos;
            break;
        }
    }
    QString name = cleaned.left(end);
    // A file name holds at most 255 bytes: keep whole characters within kMaxNameBytes, so the
    // name, a numbered alternative and the temporary name written beside it all fit.
    if (QFile::encodeName(name).size() > kMaxNameBytes) {
        QTextBoundaryFinder bytes(QTextBoundaryFinder::Grapheme, name);
        qsizetype fit = 0;
        for (qsizetype pos = bytes.toNextBoundary(); pos >= 0; pos = bytes.toNextBoundary()) {
            if (QFile::encodeName(name.left(pos)).size() > kMaxNameBytes) break;
            fit = pos;
        }
        name = name.left(fit);
    }
    // Trim spaces and tabs, then leading dots (a hidden file would vanish from the folder view).
    const auto trim = [&] {
        qsizetype a = 0, b = name.size();
        while (a < b && (name[a] == ' ' || name[a] == '\t')) ++a;
        while (b > a && (name[b - 1] == ' ' || name[b - 1] == '\t')) --b;
        name = name.mid(a, b - a);
    };
    trim();
    while (name.startsWith('.')) {
        while (name.startsWith('.')) name.remove(0, 1);
        trim();
    }
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    return name + QStringLiteral(".skeinly");
}

QString SessionFolder::makeProject() const
{
    QStringList existing;
    for (const auto& n : listNames(url))
        if (n.endsWith(QStringLiteral(".skeinly")) && resolveInside(url, n)) existing.push_back(n);
    std::sort(existing.begin(), existing.end());
    if (!existing.isEmpty()) return QDir(url).filePath(existing.front());

    const auto all = takes();
    const std::optional<int> take = all.isEmpty() ? std::nullopt : std::optional<int>(all.front());
    auto groups = people(take);
    if (groups.isEmpty()) throw Error::noSuchFile(QStringLiteral("No Skeinly recordings in this folder."));
    if (groups.size() > 4) groups.resize(4);

    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    std::optional<QString> sessionId;
    if (manifest) sessionId = str(manifest->value(QStringLiteral("id")));
    if (!sessionId) sessionId = str(objectOr(groups.front().front().meta, QStringLiteral("session")).value(QStringLiteral("id")));

    QJsonArray people;
    for (const auto& g : groups) {
        const Recording& r = g.front();
        const QJsonObject p = r.participant();
        people.append(QJsonObject{
            {QStringLiteral("name"), strOr(p, QStringLiteral("name"), r.fileName())},
            {QStringLiteral("role"), strOr(p, QStringLiteral("role"), QStringLiteral("guest"))},
            {QStringLiteral("file"), r.fileName()},
        });
    }

    const QJsonObject project{
        {QStringLiteral("app"), QStringLiteral("Skeinly")},
        {QStringLiteral("kind"), QStringLiteral("project")},
        {QStringLiteral("version"), 3},
        {QStringLiteral("key"), sessionId ? QJsonValue(QStringLiteral("proj:") + *sessionId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title"), title()},
        {QStringLiteral("take"), take ? QJsonValue(*take) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("at"), stamp},
        {QStringLiteral("savedAt"), stamp},
        {QStringLiteral("features"), QJsonArray{}},
        {QStringLiteral("presets"), QJsonArray{}},
        {QStringLiteral("words"), QJsonObject{}},
        {QStringLiteral("people"), people},
    };
    // The name may be taken by something that is not a project of this folder: a link (also a
    // dangling one, or one leading out of the folder), a folder or another special file. It is
    // left as it is and the project is written beside it under a numbered name, so nothing is
    // ever written through a link.
    const QString name = fileNameFor(title());
    const QString stem = name.chopped(8); // without ".skeinly"
    QString path = QDir(url).filePath(name);
    for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n) {
        if (n > 99) throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: the name is taken.").arg(name));
        path = QDir(url).filePath(QStringLiteral("%1 %2.skeinly").arg(stem).arg(n));
    }
    writeAtomically(path, toPrettyJson(project), FileMode::New);
    return path;
}

} // namespace sk
