#include "App.h"
#include "Document.h"
#include "EditorWindow.h"
#include <QApplication>
#include <QFileInfo>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skeinly"));
    QApplication::setOrganizationName(QStringLiteral("Skeinly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Skeinly"));
#ifdef SKEINLY_LOOK
    // The look a packaged build was made with; the environment's SY_LOOK counts only without it.
    app.setProperty("SYLook", QStringLiteral(SKEINLY_LOOK));
#endif
    sk::AppDelegate delegate;

    // Files named on the command line open as from the file manager: project files directly,
    // session folders through the session import.
    const QStringList args = QApplication::arguments().mid(1);
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1Char('-'))) continue;
        if (QFileInfo(arg).isDir()) sk::openSessionFolderAt(arg);
        else sk::DocumentController::shared().open(arg);
    }
    // A quit that skips the windows' closing (the session ending) still saves every project.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        for (sk::EditorWindow* w : sk::DocumentController::shared().windows()) w->document()->save();
    });
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
