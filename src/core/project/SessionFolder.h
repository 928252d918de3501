#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace sk {

// A recorder's session folder: the manifest "session.json", the recorded files and their
// sidecars ("<file>.json"). Reading never fails; what cannot be read is left out.
class SessionFolder {
public:
    struct Recording {
        QString url;      // absolute path of the recorded file, inside the folder
        QJsonObject meta; // its parsed sidecar

        QString fileName() const;
        QJsonObject participant() const;
        std::optional<int> take() const;    // "take", fraction dropped; none when not a number
        std::optional<double> clock() const; // "timing"/"startedAt", ms since 1970
        // One camera of one take: "<take or ->|<participant id, name or file>|<screen or cam>".
        QString group() const;
    };

    QString url;
    std::optional<QJsonObject> manifest;
    QList<Recording> recordings; // ascending file name

    explicit SessionFolder(const QString& folder);

    QString title() const;     // the manifest's "title", else the folder's name
    QList<int> takes() const;  // distinct takes, ascending
    // One group of part files per camera of the take (all recordings without a take):
    // hosts first, then by who started recording first.
    QList<QList<Recording>> people(std::optional<int> take) const;
    // Every part file of the camera that recorded `fileName`, by start clock.
    QList<Recording> parts(const QString& fileName) const;
    // The folder's project file: an existing ".skeinly" file, or a new one made from the
    // first take. Throws sk::Error (NoSuchFile: "No Skeinly recordings in this folder.").
    QString makeProject() const;

    // The project file name a title gives ("<title>.skeinly"), safe for any title.
    static QString fileNameFor(const QString& title);
};

} // namespace sk
