#include "shell/App.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include "shell/Quitting.h"
#include "shell/SingleInstance.h"
#include "kit/AppLook.h"
#include "welcome/Logo.h"
#include "util/Workers.h"
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

int main(int argc, char** argv)
{
    sk::boundMemoryPools();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skeinly"));
    QApplication::setOrganizationName(QStringLiteral("Skeinly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Skeinly"));
#ifdef SKEINLY_VERSION
    QApplication::setApplicationVersion(QStringLiteral(SKEINLY_VERSION));
#endif
    // The desktop entry the windows belong to (its icon and name in the task switcher).
    QGuiApplication::setDesktopFileName(QStringLiteral("skeinly"));
    QApplication::setWindowIcon(sk::logoIcon());
#ifdef SKEINLY_LOOK
    // The look a packaged build was made with; the environment's SY_LOOK counts only without it.
    app.setProperty("SYLook", QStringLiteral(SKEINLY_LOOK));
#endif
    // Qt's own controls, menus and dialogs in the program's palette, following "appearance".
    sk::AppLook::install();
    // Files named on the command line open as from the file manager: project files directly,
    // session folders through the session import. A program already running takes them over.
    QStringList files;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (!arg.startsWith(QLatin1Char('-'))) files << QFileInfo(arg).absoluteFilePath();
    sk::SingleInstance instance;
    switch (instance.start(files)) {
    case sk::SingleInstance::Role::Forwarded:
        return 0;
    case sk::SingleInstance::Role::Busy: {
        // Never a second program on the same projects: this start ends and says who has them.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Skeinly"),
                        QObject::tr("%1 is already running but isn’t answering.").arg(instance.other()), QMessageBox::Ok);
        box.setInformativeText(QObject::tr("It has your projects open, so this start ends here. Wait until it answers "
                                           "again, or quit it, then try again."));
        box.exec();
        return 1;
    }
    case sk::SingleInstance::Role::Primary:
        break;
    }

    // What runs of the program that were killed left behind goes now.
    sk::clearLeftoversOfEarlierRuns();
    sk::AppDelegate delegate;
    auto openAll = [](const QStringList& paths) {
        for (const QString& path : paths) {
            if (QFileInfo(path).isDir()) sk::openSessionFolderAt(path);
            else sk::DocumentController::shared().open(path);
        }
    };
    QObject::connect(&instance, &sk::SingleInstance::received, &delegate, [&delegate, openAll](const QStringList& paths) {
        // Started again: open what it was given, or act as a reopen.
        if (paths.isEmpty()) delegate.applicationShouldHandleReopen(sk::AppDelegate::anyWindowVisible());
        else openAll(paths);
    });
    openAll(files);
    // Every quit saves first: the session ending, a logout's SIGTERM, a closed terminal.
    sk::saveOnEveryQuit(app);
    delegate.applicationDidFinishLaunching();
    return sk::runUntilQuit(app);
}
