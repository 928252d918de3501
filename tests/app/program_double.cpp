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
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "panels/MediaLogic.h"
#include "shell/App.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include "shell/Quitting.h"
#include "util/Error.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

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
    return 2;
}
