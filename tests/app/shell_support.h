#pragma once
#include "fixtures.h"
#include "shell/App.h"
#include "shell/EditorWindow.h"
#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

namespace sk::test {

// Writes a project file into `dir` and returns its path.
QString writeProject(const QTemporaryDir& dir, const QString& name, const QJsonObject& extra = {});
// A session folder: a manifest and empty recordings with their sidecars, one per name.
QString writeSession(const QTemporaryDir& dir, const QString& title, const QStringList& people);
// Closes and deletes every editor window and top-level alert, so tests start clean.
void closeAllWindows();
// Closes every alert box.
void closeAlerts();
// The visible alert boxes' texts.
QStringList alertTexts();

// Programs a test starts, each killed at the end if still running (woken first, in case a test
// stopped it), and the lines each has printed.
struct StartedPrograms {
    std::vector<std::unique_ptr<QProcess>> procs;
    std::map<QProcess*, QByteArray> printed;
    StartedPrograms() = default;
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;
    ~StartedPrograms();
    // Starts `program`; `wrap` runs before it (another user, another network).
    QProcess* start(const QString& program, const QStringList& args, const QStringList& wrap = {},
                    QProcess::ProcessChannelMode mode = QProcess::SeparateChannels);
    // The lines a program has printed so far, waiting (with a generous cap) for `count` of them.
    QStringList lines(QProcess* p, int count = 1, int capMs = patient(30000));
};

// Runs the event loop until every precise timer of `ms` started before the call has fired: a
// timer of the same length started now fires after them, however late the machine is.
void waitPastTimers(int ms);

// Sends `sig` to a started program alone, as kill(2) does; -1 once it has ended. (Its id is
// 0 then, and a signal to 0 goes to the whole process group: the test and its runner.)
int signalProgram(const QProcess* p, int sig);

} // namespace sk::test
