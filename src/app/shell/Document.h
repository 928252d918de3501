#pragma once
#include "project/ProjectDocument.h"
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace sk {

// One open project file: the document value the editor window reads and writes whole, and
// its saving. Saves are atomic (a failed save leaves the file on disk as it was) and happen on
// their own: shortly after a change, and when the window closes.
class Document : public QObject {
    Q_OBJECT
public:
    // How long after the first unsaved change the document saves itself.
    static constexpr int autosaveDelayMs = 5000;

    Document(ProjectDocument value, QString path, QObject* parent = nullptr);
    // Reads a project file. Throws sk::Error when it cannot be read or is not a project.
    static std::unique_ptr<Document> open(const QString& path);

    const QString& path() const { return path_; }
    const ProjectDocument& value() const { return value_; }
    // The one write of the document: replaces the value, marks it edited and plans a save.
    void setValue(ProjectDocument value);

    bool isEdited() const { return edited_; }
    // Saves now when edited (or always with `force`). On failure the document stays edited,
    // the error is kept in lastError() and announced through saveFailed.
    bool save(bool force = false);
    const QString& lastError() const { return lastError_; }
    void setAutosaveDelay(int ms);
    bool autosavePending() const { return autosave_.isActive(); }

signals:
    void changed();
    void saved();
    void saveFailed(const QString& message);

private:
    ProjectDocument value_;
    QString path_;
    bool edited_ = false;
    QString lastError_;
    QTimer autosave_;
};

// The recent projects, newest first: ours in the settings ("recentProjects", at most 20), and the desktop's list.
namespace RecentDocs {
constexpr int limit = 20;
// Our list, then the desktop's projects, without those that no longer exist, each file once.
QStringList all();
void note(const QString& path);
void clear();
} // namespace RecentDocs

} // namespace sk
