#include "shell/Quitting.h"
#include "shell/App.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sk {

namespace {

// The signal handler only writes the signal's number here; the program reads it in its event loop.
int wakeFds[2] = {-1, -1};

extern "C" void onQuitSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig);
    const ssize_t n = ::write(wakeFds[1], &byte, 1);
    (void)n;  // the pipe full: a signal is already on its way
    errno = saved;
}

} // namespace

void saveAllProjects()
{
    for (EditorWindow* w : DocumentController::shared().windows()) w->document()->save();
}

void saveOnEveryQuit(QApplication& app)
{
    // A quit that skips the windows' closing (the session ending) still saves every project.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { saveAllProjects(); });
#ifndef QT_NO_SESSIONMANAGER
    // The session manager asks before it ends the session: saved now, whatever comes after.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) { saveAllProjects(); });
#endif
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {}
        // Saved first: a dialog open now, or a quit that stalls, must not cost the changes.
        saveAllProjects();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

} // namespace sk
