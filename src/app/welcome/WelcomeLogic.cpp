/*
 * Works out what the welcome window shows from project files and plain values, with no widgets
 * involved. loadShows() cuts the list of paths and passes each to readShow(), which checks the
 * file, parses its JSON and fills a RecentShow. shown() then filters such a list by the text
 * searchText() builds. The remaining functions keep no state: they turn an hour, a duration, a
 * pair of dates or a path into a greeting, a poster time, a phrase or a Target.
 */
#include "welcome/WelcomeLogic.h"
#include "project/Versions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace sk::welcome {

QString greeting(int hour)
{
    if (hour < 5) return QStringLiteral("Working late?");
    if (hour < 12) return QStringLiteral("Good morning");
    if (hour < 18) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

// An invalid time has the hour −1, which lands in the first case, "Working late?".
QString greeting(const QDateTime& now) { return greeting(now.time().hour()); }

// absoluteDir() resolves a relative path first, so a bare file name still yields a real folder
// name and not ".".
QString RecentShow::folderName() const { return QFileInfo(path).absoluteDir().dirName(); }

namespace {
bool isScreen(const QJsonObject& row)
{
    // A missing role is not a string, so a row without one counts as a person.
    const QJsonValue role = row.value(QStringLiteral("role"));
    return role.isString() && role.toString() == QLatin1String("screen");
}
} // namespace

std::optional<RecentShow> readShow(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Only a project's own size is read; anything larger is no project of ours.
    if (f.size() > (64LL << 20)) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject json = doc.object();

    RecentShow show;
    show.path = path;
    const QFileInfo info(path);
    const QJsonValue title = json.value(QStringLiteral("title"));
    show.title = title.isString() ? title.toString() : info.completeBaseName();
    // A saved version reads apart from its project.
    if (const QDateTime saved = Versions::savedAt(path); saved.isValid())
        show.title += QStringLiteral(" — version of ") + saved.toString(QStringLiteral("d MMM yyyy, HH:mm"));

    // The people's rows; anything in the list that is not a row is passed over.
    QList<QJsonObject> rows;
    for (const QJsonValue& v : json.value(QStringLiteral("people")).toArray())
        if (v.isObject()) rows << v.toObject();
    // The first non-screen row alone may supply the video: if its file is unusable, firstVideo
    // stays empty and later rows are not tried.
    bool firstSeen = false;
    for (const QJsonObject& row : rows) {
        if (isScreen(row)) continue;
        if (!firstSeen) {
            firstSeen = true;
            const QJsonValue file = row.value(QStringLiteral("file"));
            // A name that climbs out of the project's folder is no recording of this show.
            if (file.isString() && !file.toString().isEmpty()) {
                const QString name = file.toString();
                const QString folder = QDir::cleanPath(Versions::sessionFolder(path));
                const QString candidate = QDir::cleanPath(QDir(folder).filePath(name));
                // The cleaned candidate must sit directly in the session folder: "a.mp4" passes,
                // while "../a.mp4", "sub/a.mp4" and an absolute path elsewhere all have another
                // parent.
                if (QFileInfo(candidate).absolutePath() == folder) show.firstVideo = candidate;
            }
        }
        const QJsonValue name = row.value(QStringLiteral("name"));
        if (name.isString()) show.people << name.toString();
    }
    const QDateTime at = info.fileTime(QFileDevice::FileAccessTime);
    if (at.isValid()) show.opened = at;
    return show;
}

QList<RecentShow> loadShows(const QStringList& recentPaths)
{
    QList<RecentShow> out;
    for (const QString& path : recentPaths.mid(0, maxShows))
        if (std::optional<RecentShow> s = readShow(path)) out << *s;
    return out;
}

QString searchText(const RecentShow& show)
{
    return show.title + QLatin1Char(' ') + show.people.join(QLatin1Char(' ')) + QLatin1Char(' ') + show.folderName();
}

QList<RecentShow> shown(const QList<RecentShow>& shows, const QString& query)
{
    if (query.isEmpty()) return shows;
    QList<RecentShow> out;
    for (const RecentShow& s : shows)
        if (searchText(s).contains(query, Qt::CaseInsensitive)) out << s;
    return out;
}

double posterTime(std::optional<double> duration)
{
    if (!duration) return 0;
    // Tested apart because std::min would hand the NaN back.
    if (std::isnan(*duration)) return 30;
    // 100 s gives 20 s; 600 s would give 120 s and is held at 30 s.
    return std::min(0.2 * *duration, 30.0);
}

QString relativeDate(const QDateTime& when, const QDateTime& now)
{
    // A date in the future gives a negative count and reads "just now".
    const qint64 secs = when.secsTo(now);
    if (secs < 60) return QStringLiteral("just now");
    if (secs < 3600) {
        const qint64 m = secs / 60;
        return m == 1 ? QStringLiteral("1 minute ago") : QStringLiteral("%1 minutes ago").arg(m);
    }
    // Calendar days, not spans of 24 hours: 23:00 seen at 01:00 is two hours old but reads
    // "yesterday".
    const qint64 days = when.date().daysTo(now.date());
    if (days == 0) {
        const qint64 h = secs / 3600;
        return h == 1 ? QStringLiteral("1 hour ago") : QStringLiteral("%1 hours ago").arg(h);
    }
    if (days == 1) return QStringLiteral("yesterday");
    if (days < 7) return QStringLiteral("%1 days ago").arg(days);
    if (days < 31) {
        const qint64 w = days / 7;
        return w == 1 ? QStringLiteral("last week") : QStringLiteral("%1 weeks ago").arg(w);
    }
    // Counts month numbers and ignores the day: 31 January to 3 March gives 2.
    const int months = (now.date().year() - when.date().year()) * 12 + now.date().month() - when.date().month();
    if (months < 12) return months <= 1 ? QStringLiteral("last month") : QStringLiteral("%1 months ago").arg(months);
    const int years = months / 12;
    return years == 1 ? QStringLiteral("last year") : QStringLiteral("%1 years ago").arg(years);
}

Target target(const QString& path)
{
    const QFileInfo info(path);
    // Asked before the suffix, so a folder named "x.skeinly" is still a session folder.
    if (info.isDir()) return Target::SessionFolder;
    if (info.suffix() == QLatin1String("skeinly")) return Target::Project;
    return Target::Ignore;
}

} // namespace sk::welcome
