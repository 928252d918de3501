#pragma once
// The project details asked once after a new project: the values the sheet starts from, its
// summary line, and what Apply and Skip write into the project. Plain functions over the
// project's JSON, tested without a display.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace sk {
class ProjectDocument;
}

namespace sk::details {

struct PersonValue {
    QString name;
    QString role;   // "host", "guest" or "screen"
    bool operator==(const PersonValue&) const = default;
};

struct Values {
    QString title, show, code, guests, date;
    QList<PersonValue> people;   // one per person of the project, at most four
    bool transcribe = false;
    bool operator==(const Values&) const = default;
};

// The recording date from a session manifest's "createdAt" (milliseconds since 1970), in the
// locale's short date form; empty without a manifest or a numeric "createdAt".
QString recordedText(const std::optional<QJsonObject>& manifest);
// Whether the project's top-level "words" is a dictionary with at least one entry.
bool hasTranscript(const QJsonObject& project);
// "2 cameras · 16:40 · recorded 3 May 2026".
QString summary(int tracks, double length, const QString& recorded);

// The values the sheet starts from: the title book, else the project and the manifest.
Values initial(const ProjectDocument& doc, const std::optional<QJsonObject>& manifest);

// Skip and Apply both mark the project ("macWelcomed" = true). Apply also patches the people's
// rows in place by position — a row that is not a dictionary is left exactly as it was, so no
// row is ever lost — and sets the project's title (line feeds as spaces) when the title is not
// empty. A project without "people" gets an empty list; a "people" that is not a list is kept.
QJsonObject marked(QJsonObject project);
QJsonObject applied(QJsonObject project, const Values& v);
// What Apply merges into the title book as one "Project details" step.
QJsonObject bookPatch(const Values& v);

} // namespace sk::details
