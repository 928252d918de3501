// A stand-in for the program, for the tests that need a second program or a real signal: it
// does one thing exactly as the program does it and prints what happened, line by line.
//
//   program_double open <project> <lifeMs>   opens the project as a document (taking its lock),
//                                            prints "editing" or "refused: <why>", then stays
//   program_double edit <project>            opens it in an editor window with the program's
//                                            quit handling, makes one change, prints "edited"
//                                            and runs until it is told to end
//   program_double import <session> <file>   copies a clip into the session as an import does,
//                                            slowly, printing "copying" once it has begun
//   program_double squat <lock> [<subject>]  holds the name a lock on this computer goes by, and
//                                            the lock file when it may, as a stranger could;
//                                            prints "squatting", then stays
//   program_double start                     starts as the program does, prints "started", ends
//
// Each of these opens the project in an editor window with the program's quit handling, brings
// about a state, makes one change once it stands, prints its word and runs until it is told to
// end:
//   program_double export <project> <target> [key|session]
//                                                     an export into <target>, writing: "exporting";
//                                                     then Ctrl+Q, or the session manager's quit
//   program_double alert <project> <elsewhere>        Save Elsewhere away from the recordings, its
//                                                     question waiting in its own loop: "alert"
//   program_double message <project>                  the alert of a failed save over the window: "alert"
//   program_double transcribe <project>               a transcription under way: "transcribing"
//   program_double details <project> <second>         the second project in its own window with its
//                                                     details sheet: "details"
//   program_double welcome <project>                  the first opening's details sheet: "welcome"
//
// With SK_DOUBLE_HOME set, its settings and the journal of its temporary files are kept there
// (so that a next start finds what a killed one left); otherwise in a folder of its own.
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "panels/MediaLogic.h"
#include "shell/App.h"
#include "document/Document.h"
#include "document/OwnerLock.h"
#include "shell/EditorWindow.h"
#include "shell/Quitting.h"
#include "sheets/ExportRunner.h"
#include "playback/ShowPlayer.h"
#include "panels/Transcription.h"
#include "welcome/DetailsSheet.h"
#include "document/Alerts.h"
#include "util/Error.h"
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <functional>
#include <utility>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Made just before a state's word is said: the change that the end must save (made then, so that
// no autosave has saved it already, however long the state took to come about).
std::function<void()> change;

// Says `word` (when there is one) once `stands` holds, looking a few times a second; then `then`.
void sayWhen(const QString& word, std::function<bool()> stands, std::function<void()> then = {})
{
    auto* look = new QTimer(qApp);
    QObject::connect(look, &QTimer::timeout, look, [look, word, stands, then] {
        if (!stands()) return;
        look->deleteLater();
        if (!word.isEmpty()) {
            if (change) std::exchange(change, {})();
            say(word);
        }
        if (then) then();
    });
    look->start(50);
}

// A visible dialog of this kind, if any.
template <class T>
T* showing()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Ctrl+Q typed into the window in front, as the user types it.
void typeQuit()
{
    QWidget* front = QApplication::activeWindow();
    if (!front) front = QApplication::focusWidget();
    if (!front) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) front = w;
    }
    if (QWidget* focus = front ? front->focusWidget() : nullptr) front = focus;
    if (front) QTest::keyClick(front, Qt::Key_Q, Qt::ControlModifier);
}

// The session manager ends the session ("die"): Qt hands the program a Quit event.
void sessionEnds()
{
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skeinly"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) return 2;
    // Never the user's settings nor their list of recent files.
    QTemporaryDir ownHome(QDir::tempPath() + QStringLiteral("/program-double-XXXXXX"));
    const QString home = qEnvironmentVariableIsSet("SK_DOUBLE_HOME") ? qEnvironmentVariable("SK_DOUBLE_HOME") : ownHome.path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    sk::Settings::useFile(QDir(home).filePath(QStringLiteral("settings.json")));
    // As the program starts.
    sk::clearLeftoversOfEarlierRuns();
    const QString mode = args[1];

    if (mode == QLatin1String("open") && args.size() >= 4) {
        std::unique_ptr<sk::Document> doc;
        try {
            doc = sk::Document::open(args[2]);
        } catch (const sk::Error& e) {
            say(QStringLiteral("refused: ") + e.message());
            return 0;
        }
        say(QStringLiteral("editing"));
        QTimer::singleShot(args[3].toInt(), &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (mode == QLatin1String("start")) {
        say(QStringLiteral("started"));
        return 0;
    }
    const QStringList states = {"edit", "export", "alert", "message", "transcribe", "details", "welcome"};
    if (states.contains(mode) && args.size() >= 3) {
        sk::saveOnEveryQuit(app);
        sk::EditorWindow* w = sk::DocumentController::shared().open(args[2]);
        if (!w) return 4;
        sk::Editor* ed = w->editor();
        change = [ed] { ed->change(QStringLiteral("Split shot"), [](sk::Edit& e) { e.doc.insert(QStringLiteral("n"), 7); }); };
        if (mode == QLatin1String("edit")) {
            std::exchange(change, {})();
            say(QStringLiteral("edited"));
        } else if (mode == QLatin1String("export") && args.size() >= 4) {
            const QString by = args.value(4);
            // Once the recordings are loaded, as when the user exports.
            sayWhen({}, [ed] { return !ed->show()->tracks().isEmpty(); },
                    [ed, target = args[3]] { ed->exportRunner()->begin(target); });
            sayWhen(QStringLiteral("exporting"), [ed] { return ed->exporting && *ed->exporting > 0.45; },
                    [by] {
                        if (by == QLatin1String("key")) QTimer::singleShot(100, [] { typeQuit(); });
                        if (by == QLatin1String("session")) QTimer::singleShot(100, [] { sessionEnds(); });
                    });
        } else if (mode == QLatin1String("alert") && args.size() >= 4) {
            w->chooseElsewhere = [elsewhere = args[3]](sk::EditorWindow*) { return elsewhere; };
            QTimer::singleShot(0, w, [w] { w->saveElsewhere(); });
            sayWhen(QStringLiteral("alert"), [] { return showing<QMessageBox>() != nullptr; });
        } else if (mode == QLatin1String("message")) {
            // The alert of an autosave that failed (a disk full): Ok and Save Elsewhere…
            emit w->document()->saveFailed(QStringLiteral("No space left on device"));
            sayWhen(QStringLiteral("alert"), [] { return showing<QMessageBox>() != nullptr; });
        } else if (mode == QLatin1String("transcribe")) {
            sayWhen({}, [ed] { return !ed->show()->tracks().isEmpty(); },
                    [ed] { sk::Transcription::start(ed); });
            sayWhen(QStringLiteral("transcribing"), [ed] {
                if (!ed->transcribing) return false;
                for (double f : *ed->transcribing)
                    if (f > 0) return true;
                return false;
            });
        } else if (mode == QLatin1String("details") && args.size() >= 4) {
            sk::EditorWindow* second = sk::DocumentController::shared().open(args[3]);
            if (!second) return 4;
            sk::DetailsSheet::present(second->editor());
            sayWhen(QStringLiteral("details"), [] { return showing<sk::DetailsSheet>() != nullptr; });
        } else if (mode == QLatin1String("welcome")) {
            sayWhen(QStringLiteral("welcome"), [] { return showing<sk::DetailsSheet>() != nullptr; });
        } else {
            return 2;
        }
        return sk::runUntilQuit(app);
    }
    if (mode == QLatin1String("import") && args.size() >= 4) {
        bool told = false;
        sk::MediaLogic::CopyWatch watch;
        watch.progress = [&told](qint64, qint64) {
            if (!told) say(QStringLiteral("copying"));
            told = true;
            QThread::msleep(100);
        };
        const sk::MediaLogic::Placed placed = sk::MediaLogic::place(args[2], true, args[3], watch);
        say(placed.path ? QStringLiteral("placed ") + *placed.path : QStringLiteral("failed: ") + placed.error);
        return 0;
    }
    if (mode == QLatin1String("squat")) {
        const QByteArray name = sk::OwnerLock::localName(args[2], args.value(3));
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.constData(), std::min(size_t(name.size()), sizeof addr.sun_path - 1));
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::min(size_t(name.size()), sizeof addr.sun_path - 1));
        if (name.isEmpty() || ::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(s, 4) != 0) return 5;
        const int fd = ::open(QFile::encodeName(args[2]).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
        say(QStringLiteral("squatting"));
        return app.exec();
    }
    return 2;
}
