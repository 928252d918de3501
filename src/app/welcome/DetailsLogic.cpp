/*
 * Turns project JSON and an optional session manifest into the starting values of the details
 * form, and turns edited values back into JSON. Reading goes through initial(), which picks the
 * first source holding a string for each field. Writing is split in two: applied() returns a
 * changed copy of the whole project, while bookPatch() returns only the title book entries, for
 * the caller to merge. No state is kept between calls.
 */
#include "welcome/DetailsLogic.h"
#include "project/ProjectDocument.h"
#include "util/Clock.h"
#include <QJsonArray>
#include <QLocale>

namespace sk::details {

QString recordedText(const std::optional<QJsonObject>& manifest)
{
    if (!manifest) return {};
    const QJsonValue at = manifest->value(QStringLiteral("createdAt"));
    if (!at.isDouble()) return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(at.toDouble()));
    return QLocale().toString(when.toLocalTime().date(), QLocale::ShortFormat);
}

bool hasTranscript(const QJsonObject& project)
{
    const QJsonValue words = project.value(QStringLiteral("words"));
    return words.isObject() && !words.toObject().isEmpty();
}

QString summary(int tracks, double length, const QString& recorded)
{
    QString s = QString::number(tracks) + QStringLiteral(" camera") + (tracks == 1 ? QString() : QStringLiteral("s"));
    s += QStringLiteral(" · ") + clock(length);
    if (!recorded.isEmpty()) s += QStringLiteral(" · recorded ") + recorded;
    return s;
}

namespace {
std::optional<QString> str(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isString()) return v.toString();
    return std::nullopt;
}
} // namespace

// A string in the title book wins even when it is empty, because str() only gives way when the
// value is missing or not a string. A show name cleared earlier therefore stays cleared instead of
// coming back from the manifest.
Values initial(const ProjectDocument& doc, const std::optional<QJsonObject>& manifest)
{
    const QJsonObject edit = doc.json.value(QStringLiteral("doc")).toObject();
    const QJsonObject book = edit.value(QStringLiteral("title")).toObject();
    Values v;
    v.title = str(book, QStringLiteral("title")).value_or(doc.title());
    if (auto s = str(book, QStringLiteral("topLine"))) v.show = *s;
    else if (auto s2 = str(book, QStringLiteral("show"))) v.show = *s2;
    else if (manifest) v.show = str(*manifest, QStringLiteral("show")).value_or(QString());
    v.code = str(book, QStringLiteral("code")).value_or(QString());
    v.guests = str(book, QStringLiteral("guests")).value_or(QString());
    v.date = str(book, QStringLiteral("date")).value_or(QString());
    for (const ProjectDocument::Person& p : doc.people()) {
        // Any role other than "screen" or "host" becomes "guest", so later code has just three
        // roles to handle.
        const QString role = p.role == QLatin1String("screen") || p.role == QLatin1String("host") ? p.role : QStringLiteral("guest");
        v.people << PersonValue{p.name, role};
    }
    v.transcribe = !hasTranscript(doc.json);
    return v;
}

QJsonObject marked(QJsonObject project)
{
    project.insert(QStringLiteral("macWelcomed"), true);
    return project;
}

QJsonObject applied(QJsonObject project, const Values& v)
{
    project = marked(std::move(project));
    const QString key = QStringLiteral("people");
    if (!project.contains(key)) {
        project.insert(key, QJsonArray());
    } else if (project.value(key).isArray()) {
        QJsonArray rows = project.value(key).toArray();
        // The shorter list sets the limit: with three rows and two edited people, the third row is
        // left alone and no row is added.
        for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), v.people.size()); ++i) {
            if (!rows[i].isObject()) continue;   // patched in place: a row we cannot read stays
            QJsonObject row = rows[i].toObject();
            row.insert(QStringLiteral("name"), v.people[i].name);
            row.insert(QStringLiteral("role"), v.people[i].role);
            rows[i] = row;
        }
        project.insert(key, rows);
    }
    if (!v.title.isEmpty()) {
        QString title = v.title;
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        project.insert(QStringLiteral("title"), title);
    }
    return project;
}

// The show name goes under both keys because initial() reads "topLine" before "show"; writing one
// alone could leave an old name in the other. The title keeps its line feeds here, unlike in
// applied().
QJsonObject bookPatch(const Values& v)
{
    return QJsonObject{{QStringLiteral("title"), v.title}, {QStringLiteral("topLine"), v.show}, {QStringLiteral("show"), v.show},
                       {QStringLiteral("code"), v.code},   {QStringLiteral("guests"), v.guests}, {QStringLiteral("date"), v.date}};
}

} // namespace sk::details
