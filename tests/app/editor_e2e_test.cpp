// The editor's main road, end to end: a three-person session with a screen recording opens in
// its window, plays from the keyboard, is split, switched, marked and cut, and every step
// undoes by name. Pictures of the window go into the build tree.
#include "canvas/EditorCanvas.h"
#include "workspace/Workspace.h"
#include "canvas/Preview.h"
#include "editor_support.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QUndoStack>

using namespace sk;
using MainRoad = test::EditorTest;

namespace {

QString screenshotDir()
{
    QString dir = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_SCREENSHOT_FALLBACK
    if (dir.isEmpty()) dir = QStringLiteral(SK_SCREENSHOT_FALLBACK);
#endif
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST_F(MainRoad, OpenPlaySplitSwitchMarkCutAndUndo)
{
    open(QStringLiteral("trio-late-host"));
    window->resize(1600, 1000);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));   // the Edit menu takes Ctrl+Z
    ShowPlayer* show = view->show();
    const QStringList ids = people();
    ASSERT_EQ(ids.size(), 4);   // three people and a screen recording
    const Editor::DocValue opened = view->readDoc();
    const double length = view->edit().length();
    ASSERT_GT(length, 10);

    // The first shot shows every camera.
    PreviewInputs in = Workspace::of(view)->canvas()->preview()->inputs();
    ASSERT_TRUE(in.shot.has_value());
    EXPECT_EQ(in.shot->slotIds, ids);
    EXPECT_EQ(in.people, ids);
    EXPECT_EQ(in.tracks.size(), 4);
    EXPECT_FALSE(Workspace::of(view)->canvas()->loading()->isVisible());
    // Every loaded camera delivers its first picture to the canvas.
    const auto pictured = [&] {
        for (const ShowPlayer::Track& t : show->tracks())
            if (t.player && t.player->frame().isNull()) return false;
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(pictured, test::patient(5000)));
    const QString shots = screenshotDir();
    if (!shots.isEmpty()) { EXPECT_TRUE(window->grab().save(shots + "/editor-opened.png")); }

    // A click on a camera chooses it for reframing; Escape lets it go.
    Preview* canvas = Workspace::of(view)->canvas()->preview();
    QTest::qWait(100);   // the layout settles
    const std::optional<QRectF> tile = canvas->tileRect(ids[1]);
    ASSERT_TRUE(tile.has_value());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, tile->center().toPoint());
    EXPECT_EQ(view->selCam, ids[1]);
    EXPECT_EQ(canvas->inputs().selected, ids[1]);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(view->selCam.has_value());
    EXPECT_FALSE(canvas->inputs().selected.has_value());

    // Space plays: the clock moves on; Space again pauses.
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(show->playing());
    QTest::qWait(300);
    show->followClock();
    EXPECT_GT(show->time(), 0.1);
    EXPECT_TRUE(Workspace::of(view)->canvas()->preview()->inputs().playing);
    EXPECT_NEAR(Workspace::of(view)->canvas()->preview()->inputs().now, show->time(), 1e-9);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(show->playing());

    // S splits the shot at the playhead.
    show->seek(8);
    QTest::keyClick(window, Qt::Key_S);
    EXPECT_EQ(view->edit().shots().size(), 2);

    // 1, 2, 3 switch to each person alone from the playhead on.
    show->seek(12);
    for (int n : {1, 2, 3}) {
        QTest::keyClick(window, Qt::Key(Qt::Key_0 + n));
        EXPECT_EQ(view->edit().shot(12)->slotIds, QStringList{ids[n - 1]}) << n;
        EXPECT_EQ(Workspace::of(view)->canvas()->preview()->inputs().shot->slotIds, QStringList{ids[n - 1]}) << n;
    }

    // I and O mark 2…5 s of the programme; Backspace cuts it and the playhead lands on the join.
    show->seek(view->edit().toSource(2));
    QTest::keyClick(window, Qt::Key_I);
    show->seek(view->edit().toSource(5));
    QTest::keyClick(window, Qt::Key_O);
    ASSERT_TRUE(view->canCut());
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_NEAR(view->edit().length(), length - 3, 1e-3);
    EXPECT_NEAR(view->program(), 2, 1e-3);
    EXPECT_FALSE(view->inMark || view->outMark);
    QTest::qWait(200);
    if (!shots.isEmpty()) { EXPECT_TRUE(window->grab().save(shots + "/editor-cut.png")); }

    // Tab hides the side columns around the canvas and brings them back.
    QWidget* left = Workspace::of(view)->findChild<QWidget*>("leftPanel");
    QWidget* inspector = Workspace::of(view)->findChild<QWidget*>("inspector");
    ASSERT_TRUE(left && inspector);
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left->isVisible() && !inspector->isVisible(); }, test::patient(2000)));
    QTest::qWait(50);
    if (!shots.isEmpty()) { EXPECT_TRUE(window->grab().save(shots + "/editor-tab.png")); }
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(left->isVisible() && inspector->isVisible());

    // Ctrl+Z (the Edit menu) undoes each step by its name, back to the project as opened.
    const QStringList steps{"Split shot", "Switch camera", "Switch camera", "Switch camera", "Cut"};
    EXPECT_EQ(undoTexts(), steps);
    QUndoStack* stack = window->undoStack();
    for (qsizetype i = steps.size() - 1; i >= 0; --i) {
        EXPECT_EQ(stack->undoText(), steps[i]);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(stack->index(), i);
    }
    EXPECT_EQ(view->readDoc(), opened);
    if (!shots.isEmpty()) { EXPECT_TRUE(window->grab().save(shots + "/editor-undone.png")); }
}
