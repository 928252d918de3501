/*
 * Renders the editor, the welcome window and the failed-save alert to PNG files, comparing none of
 * them with a reference picture. Each test skips itself unless an output folder is given, then
 * opens a project through the shared controller, makes an edit, lets the event loop run for a
 * moment and grabs what it needs. File names carry the look, and where a test loops over them the
 * appearance and scale too, so runs can share one folder. Appearance and scale live in settings
 * shared by the whole process, so each test removes the keys it has set before it ends.
 */
#include "document/Document.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "shell/Windows.h"
#include "kit/Backdrop.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "shell_support.h"
#include <QDir>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QRadialGradient>
#include <QTest>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// A stand-in camera frame: a warm room with a figure, enough to colour the ambient light.
QImage cameraFrame()
{
    // A new QImage holds uninitialised pixels; the opaque wall fill below covers all of them
    // before the figure is blended on top.
    QImage img(640, 360, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient wall(0, 0, 640, 360);
    wall.setColorAt(0, QColor(214, 120, 60));
    wall.setColorAt(1, QColor(40, 70, 140));
    p.fillRect(img.rect(), wall);
    QRadialGradient person(QPointF(320, 220), 150);
    person.setColorAt(0, QColor(240, 200, 170));
    // The same colour at alpha 0, so the figure fades without darkening at its rim. Beyond the 150
    // pixel radius the last stop goes on, which leaves the wall as it was.
    person.setColorAt(1, QColor(240, 200, 170, 0));
    p.fillRect(img.rect(), person);
    return img;
}

} // namespace

// Writes pictures of the editor and the welcome window in this launch's look into the build
// tree (the folder in SK_SCREENSHOT_DIR); CTest runs it once per look.
TEST(Screenshots, EditorAndWelcome)
{
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "SK_SCREENSHOT_DIR not set";
    // An existing folder counts as success, so the run for the second look can write beside the
    // first.
    QDir().mkpath(out);
    const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");

    QTemporaryDir dir;
    EditorWindow* w = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Morning Show"), {{"doc", QJsonObject{}}}));
    ASSERT_NE(w, nullptr);
    w->resize(1600, 1000);
    w->show();
    // The frame is handed over before the wait below, so the grabbed picture already has its
    // ambient colour.
    Workspace::of(w->editor())->room()->setAmbientFrame(cameraFrame());
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("x"), 1); });
    QTest::qWait(1000);  // the toast has slid in
    const QImage editor = w->grab().toImage();
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor.save(out + QStringLiteral("/editor-%1.png").arg(look)));
    // The same window follows a switch to the light appearance at once.
    Settings::shared().set(QStringLiteral("appearance"), QStringLiteral("light"));
    QTest::qWait(100);
    EXPECT_TRUE(w->grab().toImage().save(out + QStringLiteral("/editor-%1-light.png").arg(look)));
    // Removes the key instead of writing another value, so the welcome window below is drawn
    // without the light override.
    Settings::shared().remove(QStringLiteral("appearance"));

    AppDelegate delegate;
    delegate.showWelcome();
    QTest::qWait(100);
    EXPECT_TRUE(delegate.welcomeWindow()->grab().toImage().save(out + QStringLiteral("/welcome-%1.png").arg(look)));
    test::closeAllWindows();
}

// The editor right after an edit, the toast resting below the toolbar, in both appearances and
// at two interface scales.
TEST(Screenshots, ToastAfterAnEdit)
{
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "SK_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");
    QTemporaryDir dir;
    const QString project = test::writeProject(dir, QStringLiteral("Morning Show"), {{"doc", QJsonObject{}}});
    for (const char* appearance : {"dark", "light"})
        for (const double scale : {1.0, 1.3}) {
            // Both settings are in place before the window is opened, so it is built with them and
            // no switch happens in the picture.
            Settings::shared().set(QStringLiteral("appearance"), QString::fromLatin1(appearance));
            Settings::shared().set(QStringLiteral("uiScale"), scale);
            EditorWindow* w = DocumentController::shared().open(project);
            ASSERT_NE(w, nullptr);
            w->resize(1400, 860);
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            Workspace::of(w->editor())->room()->setAmbientFrame(cameraFrame());
            w->editor()->change(QStringLiteral("Start editing"), [](Edit& e) { e.doc.insert(QStringLiteral("x"), 1); });
            QTest::qWait(500);   // slid in, resting
            // The first arg call fills %1 and %2 together and the second fills %3. The scale
            // prints in its shortest form: 1.0 gives "toast-editor-glass-dark-1.png", 1.3 gives
            // "toast-editor-glass-dark-1.3.png".
            EXPECT_TRUE(w->grab().toImage().save(out + QStringLiteral("/toast-editor-%1-%2-%3.png").arg(look, QString::fromLatin1(appearance)).arg(scale)));
            // The same project file serves all four passes, so its window must be gone before the
            // next pass opens it.
            test::closeAllWindows();
        }
    Settings::shared().remove(QStringLiteral("appearance"));
    Settings::shared().remove(QStringLiteral("uiScale"));
}

// The alert of a save that failed, with its way out (Save Elsewhere…), in both appearances and
// at two interface scales.
TEST(Screenshots, SaveTrouble)
{
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "SK_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Morning Show"));
    QDir().mkpath(folder);
    // Kept in memory for the whole test, because every pass deletes the file written from it.
    ProjectDocument start;
    start.json.insert(QStringLiteral("title"), QStringLiteral("Morning Show"));
    start.save(folder + QStringLiteral("/Morning Show.skeinly"));
    for (const char* appearance : {"dark", "light"})
        for (const double scale : {1.0, 1.3}) {
            Settings::shared().set(QStringLiteral("appearance"), QString::fromLatin1(appearance));
            Settings::shared().set(QStringLiteral("uiScale"), scale);
            EditorWindow* w = DocumentController::shared().open(folder + QStringLiteral("/Morning Show.skeinly"));
            ASSERT_NE(w, nullptr);
            w->show();
            w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("x"), 1); });
            const QString away = dir.filePath(QStringLiteral("away"));
            // The rename needs the name "away" to be free; deleting that folder straight
            // afterwards also frees it for the next pass.
            ASSERT_TRUE(QDir().rename(folder, away));
            ASSERT_TRUE(QDir(away).removeRecursively());
            // The old path exists again, but as a new, empty folder without the project file. This
            // is the state in which the save below has to fail.
            QDir().mkpath(folder);
            EXPECT_FALSE(w->document()->save());
            // Looked up with no wait in between: the alert must already be a child of the window
            // when the failed save returns.
            QMessageBox* box = w->findChild<QMessageBox*>(QStringLiteral("alert"));
            ASSERT_NE(box, nullptr);
            QTest::qWait(100);
            EXPECT_TRUE(box->grab().save(out + QStringLiteral("/save-trouble-%1-%2-%3.png").arg(look, QString::fromLatin1(appearance)).arg(scale)));
            test::closeAllWindows();
            // Writes the untouched project into the folder recreated above, so the next pass opens
            // it without this pass's edit.
            start.save(folder + QStringLiteral("/Morning Show.skeinly"));
        }
    Settings::shared().remove(QStringLiteral("appearance"));
    Settings::shared().remove(QStringLiteral("uiScale"));
}
