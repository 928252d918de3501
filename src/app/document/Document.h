#pragma once
#include "project/ProjectDocument.h"
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace sk {

class OwnerLock;
class Settings;

// One open project file: the document value the editor window reads and writes whole, and
// its saving. Saves are atomic (a failed save leaves the file on disk as it was) and happen on
// their own: shortly after a change, and when the window closes. The save after a change is
// written by a thread of its own (a long show's transcript takes tens of milliseconds to
// write out, which the window would feel); every other save waits for it and writes at once.
//
// The project's folder is known by what it is, not by its name: when it is renamed or moved
// while open, saves follow it; when it is gone, saves refuse (a folder of the same name made
// meanwhile is another folder, away from the recordings) and the project can be saved elsewhere.
// So is the file itself: renamed in its folder, saves follow it to its new name, and whatever
// name or link leads to it, it is this project (is()).
class Document : public QObject {
    Q_OBJECT
public:
    // How long after the first unsaved change the document saves itself.
    static constexpr int autosaveDelayMs = 5000;

    Document(ProjectDocument value, QString path, QObject* parent = nullptr);
    ~Document() override;
    // Reads a project file and takes its lock file, so no other program edits it meanwhile.
    // Throws sk::Error when it cannot be read, is not a project, or is open in another program.
    static std::unique_ptr<Document> open(const QString& path);
    // The lock file beside a project (".~lock.<name>#", as other editors name theirs).
    static QString lockPathFor(const QString& path);

    // Where the project file is now: follows its folder when it was renamed or moved. False,
    // with the reason in lastError(), when the folder opened is gone.
    bool locate();
    // Whether `path` leads to this project's file, by whatever name or link.
    bool is(const QString& path) const;
    // Saves the project at `path` and goes on there (Save Elsewhere…). Its own file, however
    // named, is saved in place.
    bool saveAs(const QString& path);
    // The recordings (and imported media) the project finds beside it now that a project at
    // `path` would not find beside it: they stay where they are, and a project saved there
    // shows them as missing, or, where another file has the same name there (`others`), takes
    // that file for its own. Empty when saved beside them (or beside copies of them).
    QStringList leftBehindAt(const QString& path, QStringList* others = nullptr) const;

    const QString& path() const { return path_; }
    const ProjectDocument& value() const { return value_; }
    // The one write of the document: replaces the value, marks it edited and plans a save.
    void setValue(ProjectDocument value);

    bool isEdited() const { return edited_; }
    // Saves now when edited (or always with `force`). On failure the document stays edited,
    // the error is kept in lastError() and announced through saveFailed. A save after a change
    // still being written is waited for first.
    bool save(bool force = false);
    // Whether the save after a change is being written now.
    bool savingAside() const { return aside_.joinable(); }
    const QString& lastError() const { return lastError_; }
    void setAutosaveDelay(int ms);
    bool autosavePending() const { return autosave_.isActive(); }

signals:
    void changed();
    void saved();
    void saveFailed(const QString& message);
    // The project file is now at `path` (its folder was renamed, or it was saved elsewhere).
    void moved(const QString& path);

private:
    void knowFolder();
    // Notes what the file at `path` is now (after opening or saving it). Also from the saver's thread.
    void knowFile(const QString& path);
    // Follows the file to its new name in its folder when its name is gone; true when it moved.
    bool followFile();
    bool fail(const QString& message);
    // The save after a change: the value as it is now, written on the saver thread; the result
    // comes back to this thread (asideDone).
    void saveAside();
    void asideDone(quint64 serial, quint64 version, const QString& error);
    // Waits for the save being written aside, whose result then counts for nothing.
    void waitAside();

    ProjectDocument value_;
    QString path_;
    bool edited_ = false;
    quint64 version_ = 0;     // counts the values set
    quint64 asideSerial_ = 0; // the newest save aside; older results are stale
    std::thread aside_;
    QString lastError_;
    QTimer autosave_;
    // The folder as opened: a handle on it and its device and inode.
    int folderFd_ = -1;
    quint64 folderDev_ = 0, folderIno_ = 0;
    // The file as last opened or saved: its device and inode.
    std::atomic<quint64> fileDev_ {0}, fileIno_ {0};
    std::unique_ptr<OwnerLock> lock_;
};

// The recent projects, newest first: ours in the settings ("recentProjects", at most 20), and the desktop's list.
namespace RecentDocs {
constexpr int limit = 20;
// Our list, then the desktop's projects, without those that no longer exist, each file once.
QStringList all();
void note(const QString& path);
// The same into another settings store (a second program's, in the tests).
void note(const QString& path, Settings& store);
void clear();
} // namespace RecentDocs

} // namespace sk
