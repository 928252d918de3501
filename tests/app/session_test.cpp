// The program's first road on a generated recorder session: launch, the welcome window, and
// "New from Session Folder…" opening the new project in its editor window.
#include "document/Document.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "shell/Windows.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "shell_support.h"
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

TEST(GeneratedSession, NewFromSessionFolderOpensAnEditorWindow)
{
    // A copy of the session, so the shared fixture gains no project file.
    const QString source = test::sessionDir(QStringLiteral("duo"));
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("duo"));
    QDir().mkpath(folder);
    for (const QFileInfo& info : QDir(source).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(info.filePath(), folder + '/' + info.fileName()));
    const QString title = test::sessionTruth(QStringLiteral("duo")).value("project").toObject().value("title").toString();
    ASSERT_FALSE(title.isEmpty());

    Settings::shared().remove(QStringLiteral("showWelcome"));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible(); }, test::patient(3000)));

    DocumentController::shared().chooseSessionFolder = [&](QWidget*) { return folder; };
    delegate.welcomeWindow()->findChild<QAbstractButton*>(QStringLiteral("newFromFolder"))->click();
    DocumentController::shared().chooseSessionFolder = {};
    ASSERT_EQ(DocumentController::shared().windows().size(), 1) << test::alertTexts().join(' ').toStdString();
    EditorWindow* w = DocumentController::shared().windows().front();
    EXPECT_EQ(w->windowTitle().remove("[*]"), title);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QFileInfo(w->document()->path()).absolutePath() == QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(w->undoStack()->count(), 0);

    // One change, undone from the window's own undo: the project is back as it was.
    const auto before = w->editor()->readDoc();
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.split(1.0); });
    w->editor()->undo();
    EXPECT_EQ(w->editor()->readDoc(), before);
    test::closeAllWindows();
}
