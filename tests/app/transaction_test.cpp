#include "document/Document.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "shell/EditorWindow.h"
#include "document/Toast.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "shell_support.h"
#include <QAction>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

struct TransactionTest : ::testing::Test {
    QTemporaryDir dir;
    EditorWindow* window = nullptr;
    Editor* view = nullptr;

    void open(const QJsonObject& extra = {{"doc", QJsonObject{{"a", 1}}}})
    {
        window = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Show"), extra));
        ASSERT_NE(window, nullptr);
        view = window->editor();
    }
    void TearDown() override { test::closeAllWindows(); }

    QAction* action(const char* name) const { return window->menuBar()->findChild<QAction*>(QString::fromLatin1(name)); }
    static Editor::Body set(const char* key, int v)
    {
        return [key, v](Edit& e) { e.doc.insert(QString::fromLatin1(key), v); };
    }
};

} // namespace

// Two steps undo back to the original "doc" — absent, not a dictionary, or a dictionary — and
// redo to the second state again; the Edit menu names the step.
TEST_F(TransactionTest, TwoChangesUndoToTheOriginalAndRedo)
{
    const QList<QJsonObject> starts = {{}, {{"doc", 5}}, {{"doc", QJsonObject{{"a", 1}, {"keep", QJsonArray{1, 2}}}}}};
    for (const QJsonObject& start : starts) {
        open(start);
        const Editor::DocValue original = view->readDoc();
        view->change(QStringLiteral("Split shot"), set("b", 2));
        view->change(QStringLiteral("Change layout"), set("c", 3));
        const Editor::DocValue second = view->readDoc();
        EXPECT_EQ(action("undoAction")->text(), "Undo Change layout");
        view->undo();
        EXPECT_EQ(action("undoAction")->text(), "Undo Split shot");
        EXPECT_EQ(action("redoAction")->text(), "Redo Change layout");
        view->undo();
        EXPECT_EQ(view->readDoc(), original);
        EXPECT_FALSE(action("undoAction")->isEnabled());
        action("redoAction")->trigger();
        action("redoAction")->trigger();
        EXPECT_EQ(view->readDoc(), second);
        // Undo and redo alternate any number of times.
        view->undo();
        view->redo();
        EXPECT_EQ(view->readDoc(), second);
        test::closeAllWindows();
    }
}

TEST_F(TransactionTest, AGestureIsOneUndoStep)
{
    open();
    view->commit(QStringLiteral("Nothing open"));
    EXPECT_EQ(window->undoStack()->count(), 0);
    EXPECT_FALSE(view->toastText());

    for (int i = 1; i <= 20; ++i) view->live(set("a", 100 + i));
    EXPECT_FALSE(view->changedSinceVersion());
    EXPECT_EQ(window->undoStack()->count(), 0);
    EXPECT_EQ(view->readDoc()->toObject().value("a").toInt(), 120);
    view->commit(QStringLiteral("Trim"));
    EXPECT_TRUE(view->changedSinceVersion());
    EXPECT_EQ(window->undoStack()->count(), 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Trim");
    EXPECT_EQ(view->toastText(), "Trim");
    view->undo();
    EXPECT_EQ(view->readDoc()->toObject().value("a").toInt(), 1);
    view->redo();
    EXPECT_EQ(view->readDoc()->toObject().value("a").toInt(), 120);
}

// A gesture nobody committed is closed under its own name before the next change, so undoing
// the change leaves the gesture, and undoing again reverts only the gesture.
TEST_F(TransactionTest, AnOpenGestureIsClosedBeforeTheNextChange)
{
    open();
    view->live(set("vol", -3), QStringLiteral("Volume"));
    view->live(set("vol", -6));
    view->change(QStringLiteral("Split shot"), set("b", 2));
    EXPECT_FALSE(view->gestureOpen());
    ASSERT_EQ(window->undoStack()->count(), 2);
    EXPECT_EQ(window->undoStack()->text(0), "Volume");
    view->undo();
    EXPECT_EQ(view->readDoc(), QJsonValue(QJsonObject{{"a", 1}, {"vol", -6}}));
    view->undo();
    EXPECT_EQ(view->readDoc(), QJsonValue(QJsonObject{{"a", 1}}));
    // A later commit has nothing left to close.
    view->commit(QStringLiteral("Volume"));
    EXPECT_EQ(window->undoStack()->count(), 2);
}

TEST_F(TransactionTest, ChangesReachTheDocumentAndItsFile)
{
    open();
    Document* doc = window->document();
    const QString path = doc->path();
    doc->setAutosaveDelay(100);
    view->change(QStringLiteral("Split shot"), set("b", 2));
    EXPECT_TRUE(doc->isEdited());
    EXPECT_TRUE(doc->autosavePending());
    // Saved on its own shortly after the change.
    EXPECT_TRUE(QTest::qWaitFor([doc] { return !doc->isEdited(); }, test::patient(5000))) << doc->lastError().toStdString();
    EXPECT_EQ(ProjectDocument::open(path).json.value("doc").toObject().value("b").toInt(), 2);
    view->change(QStringLiteral("Split shot"), set("b", 3));
    doc->setAutosaveDelay(60000);
    view->change(QStringLiteral("Split shot"), set("b", 4));
    window->close();  // saves on the way out
    const QJsonObject saved = ProjectDocument::open(path).json;
    // The opening adds the books to the edit; the changes sit beside them.
    const QJsonObject savedDoc = saved.value("doc").toObject();
    EXPECT_EQ(savedDoc.value("a"), 1);
    EXPECT_EQ(savedDoc.value("b"), 4);
    EXPECT_TRUE(saved.contains("savedAt"));
}

// A settings change reaches an open window at once.
TEST_F(TransactionTest, WindowsFollowTheAppearanceSetting)
{
    open();
    EXPECT_TRUE(Theme::isDark(Workspace::of(view)));
    Settings::shared().set(QStringLiteral("appearance"), QStringLiteral("light"));
    EXPECT_FALSE(Theme::isDark(Workspace::of(view)));
    EXPECT_FALSE(Theme::isDark(window));
    Settings::shared().set(QStringLiteral("appearance"), QStringLiteral("sepia"));
    EXPECT_TRUE(Theme::isDark(Workspace::of(view)));
    Settings::shared().remove(QStringLiteral("appearance"));
}

TEST_F(TransactionTest, ToastHidesAfterItsTime)
{
    open();
    window->show();
    view->say(QStringLiteral("First"));
    QTest::qWait(1000);
    // Started before the toast's own timer, so a machine that stalls in between cannot make the
    // toast look early.
    QElapsedTimer since;
    since.start();
    view->say(QStringLiteral("Second"));
    EXPECT_EQ(Workspace::of(view)->toastWidget()->text(), "Second");
    QTest::qWait(1200);  // 2.2 s after the first: the first one's timer must not hide the second
    // A machine that stalled past the second's own time checks nothing here.
    if (since.elapsed() < Editor::toastMs - 100) EXPECT_EQ(view->toastText(), "Second");
    EXPECT_TRUE(QTest::qWaitFor([this] { return !view->toastText(); }, test::patient(3000)));
    EXPECT_GE(since.elapsed(), Editor::toastMs);
    QTest::qWaitFor([this] { return !Workspace::of(view)->toastWidget()->isVisible(); }, 2000);
    EXPECT_FALSE(Workspace::of(view)->toastWidget()->isVisible());
}

TEST_F(TransactionTest, TheToastsUndoButtonUndoes)
{
    open();
    view->change(QStringLiteral("Split shot"), set("b", 2));
    Workspace::of(view)->toastWidget()->undoButton()->click();
    EXPECT_EQ(view->readDoc(), QJsonValue(QJsonObject{{"a", 1}}));
}

// Ctrl+Z typed in one window undoes that window's project only.
TEST_F(TransactionTest, KeysActOnlyOnTheirWindow)
{
    QTemporaryDir other;
    open();
    EditorWindow* second = DocumentController::shared().open(test::writeProject(other, QStringLiteral("Other"), {{"doc", QJsonObject{{"a", 1}}}}));
    ASSERT_NE(second, nullptr);
    view->change(QStringLiteral("One"), set("b", 2));
    second->editor()->change(QStringLiteral("Two"), set("b", 3));
    for (EditorWindow* target : {window, second}) {
        target->activateWindow();
        QApplication::setActiveWindow(target);
        ASSERT_TRUE(QTest::qWaitForWindowActive(target));
    }
    QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(second->undoStack()->index(), 0);
    EXPECT_EQ(window->undoStack()->index(), 1);
}

TEST(AmbientLight, WhichCameraLightsTheRoom)
{
    const Edit edit(QJsonObject{{"shots", QJsonArray{QJsonObject{{"id", "sh1"}, {"s0", 0}, {"s1", 10}, {"lay", "solo"}, {"slots", QJsonArray{"p1"}}},
                                                     QJsonObject{{"id", "sh2"}, {"s0", 10}, {"s1", 20}, {"lay", "solo"}, {"slots", QJsonArray{"p2"}}}}}},
                    {"p0", "p1", "p2"});
    using T = Editor::TrackRef;
    const QList<T> all = {{"p0", true}, {"p1", true}, {"p2", true}};
    EXPECT_EQ(Editor::ambientTrack(edit, 5, all), 1);
    EXPECT_EQ(Editor::ambientTrack(edit, 99, all), 2);             // past every shot: the last decides
    EXPECT_EQ(Editor::ambientTrack(edit, 5, {{"p0", true}, {"p1", false}}), std::nullopt); // missing: no light
    EXPECT_EQ(Editor::ambientTrack(edit, 5, {{"p0", true}}), 0);    // no track for the slot: the first
    EXPECT_EQ(Editor::ambientTrack(Edit(), 5, all), 0);             // no shots: the first track
    EXPECT_EQ(Editor::ambientTrack(Edit(), 5, {}), std::nullopt);
}

// A document without a file (never saved anywhere) has nowhere to autosave to: a change plans no
// save and writes nothing (a save would land beside the file system's root and fail).
TEST(DocumentWithoutFile, AChangePlansNoSaveAndWritesNothing)
{
    Document doc{ProjectDocument(QJsonObject{{"title", "Loose"}}), QString()};
    doc.setAutosaveDelay(20);
    QStringList failures;
    QObject::connect(&doc, &Document::saveFailed, [&](const QString& m) { failures << m; });
    doc.setValue(ProjectDocument(QJsonObject{{"title", "Changed"}}));
    EXPECT_FALSE(doc.autosavePending());
    QTest::qWait(300);
    EXPECT_FALSE(doc.savingAside());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}
