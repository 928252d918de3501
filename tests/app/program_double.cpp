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
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "panels/MediaLogic.h"
#include "shell/App.h"
#include "document/Document.h"
#include "document/OwnerLock.h"
#include "shell/EditorWindow.h"
#include "shell/Quitting.h"
#include "util/Error.h"
#include <QApplication>
#include <QTemporaryDir>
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

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skeinly"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) return 2;
    // Never the user's settings nor their list of recent files.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/program-double-XXXXXX"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    sk::Settings::useFile(home.filePath(QStringLiteral("settings.json")));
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
    if (mode == QLatin1String("edit")) {
        sk::saveOnEveryQuit(app);
        sk::EditorWindow* w = sk::DocumentController::shared().open(args[2]);
        if (!w) return 4;
        w->editor()->change(QStringLiteral("Split shot"), [](sk::Edit& e) { e.doc.insert(QStringLiteral("n"), 7); });
        say(QStringLiteral("edited"));
        return app.exec();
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
