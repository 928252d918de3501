#pragma once
#include "project/Edit.h"
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace sk {

// The project file held whole as one JSON dictionary. Entries no part of the program knows
// are kept as they are and written back on every save.
class ProjectDocument {
public:
    struct Person {
        QString id;   // "p0" … "p3"
        QString name; // "Camera N" when missing
        QString role; // "guest" when missing
        QString file; // the earliest part of the person's recording
        double nudgeFrames = 0;
    };

    // The features every save records (none for this build).
    static const QStringList& macFeatures();
    static constexpr const char* contentType = "com.larkmoor.skeinly.project";
    static constexpr const char* fileExtension = "skeinly";
    static constexpr int maxVersions = 30;
    // Larger files are refused unread: a project with hours of transcript is a few megabytes.
    static constexpr qint64 maxFileBytes = 64LL << 20;

    QJsonObject json;

    // A new, empty project.
    ProjectDocument();
    explicit ProjectDocument(QJsonObject json) : json(std::move(json)) {}

    // Reads a project file's bytes. Throws sk::Error: ParseError for unreadable JSON,
    // CorruptFile for anything that is not a Skeinly project.
    static ProjectDocument read(const QByteArray& bytes);
    // Reads a file from disk (the file's own errors become sk::Error too).
    static ProjectDocument open(const QString& path);

    // The bytes a save writes: stamps and feature list set in a copy, pretty with sorted
    // keys. The document in memory is not changed.
    QByteArray fileData() const;
    // Writes fileData() atomically to `path`.
    void save(const QString& path) const;
    // Copies the project into "versions" beside `file` and keeps the newest 30 copies.
    static void saveVersion(const QString& file, const QJsonObject& json);
    // Whether the newest saved version of `file` holds `json` (its save stamps aside); false
    // without a readable version.
    static bool matchesNewestVersion(const QString& file, const QJsonObject& json);

    // The sorted feature list a save stores for this dictionary.
    static QStringList features(const QJsonObject& json);

    Edit edit() const;
    QList<Person> people() const;
    QString title() const;

    // Whether the project details sheet has been shown ("macWelcomed" present).
    bool welcomed() const { return json.contains(QStringLiteral("macWelcomed")); }
};

} // namespace sk
