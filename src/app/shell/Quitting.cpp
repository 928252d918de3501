#include "shell/Quitting.h"
#include "shell/App.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include "util/Leftovers.h"
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sk {

namespace {

// The signal handler only writes the signal's number here; the program reads it in its event loop.
int wakeFds[2] = {-1, -1};

// Set once the program is on its way out: every event loop has been told to return.
bool ending = false;

extern "C" void onQuitSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig);
    const ssize_t n = ::write(wakeFds[1], &byte, 1);
    (void)n;  // the pipe full: a signal is already on its way
    errno = saved;
}

// Ends the program now. Every event loop returns, the nested ones of a dialog's exec() too, and
// none starts again; what the windows hold is closed once the main loop has returned (see
// runUntilQuit), never from inside a dialog that is still on the stack.
void endProgram()
{
    ending = true;
    QCoreApplication::exit(0);
}

// The quit of the platform (the session manager's "die", a window system's own quit) and the
// program's Quit: a Quit event, which Qt would refuse as soon as one window does not close (a
// running export's sheet, the transcription's sheet, the project details sheet), and Ctrl+Q
// typed where no menu takes it (an alert, a sheet).
class QuitRoute : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Quit && watched == qApp) {
            quitProgram();
            return true;
        }
        if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier && !key->isAutoRepeat()) {
                quitProgram();
                return true;
            }
        }
        return false;
    }
};

} // namespace

void saveAllProjects()
{
    for (EditorWindow* w : DocumentController::shared().windows()) w->document()->save();
}

void quitProgram()
{
    if (ending) return endProgram();
    // Saved first: a project that saves has nothing to ask, whatever is up over its window.
    QList<QPointer<EditorWindow>> failed;
    for (EditorWindow* w : DocumentController::shared().windows())
        if (w->document()->isEdited() && !w->document()->save()) failed << w;
    // One that could not be saved asks, as closing its window does; kept open, the program stays.
    for (const QPointer<EditorWindow>& w : failed)
        if (w && !ending && !w->close()) return;
    endProgram();
}

void saveOnEveryQuit(QApplication& app)
{
    // A quit that skips the windows' closing (the session ending) still saves every project.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { saveAllProjects(); });
#ifndef QT_NO_SESSIONMANAGER
    // The session manager asks before it ends the session: saved now, whatever comes after.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) { saveAllProjects(); });
#endif
    app.installEventFilter(new QuitRoute(&app));
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {}
        // Saved first: the program ends even where a save fails, since nobody may be there to ask.
        saveAllProjects();
        endProgram();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

int runUntilQuit(QApplication& app)
{
    const int code = app.exec();
    ending = true;
    // Each window goes as when it is closed: its last version kept, and the work under way in it
    // stopped and waited for (an export removes its partial files as it stops). Its sheets and
    // alerts go with it.
    const QList<EditorWindow*> windows = DocumentController::shared().windows();
    for (EditorWindow* w : windows) w->document()->save();
    for (EditorWindow* w : windows) delete w;
    // What is still unfinished of the program's own (an import's copy on its way) goes too.
    leftovers::finish();
    return code;
}

void clearLeftoversOfEarlierRuns()
{
    leftovers::keepJournalIn(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("Skeinly/unfinished")));
    leftovers::clear();
}

} // namespace sk
