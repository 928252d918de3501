// The Edit stage on a generated three-person session (with a screen recording), used as a
// person would: the stage tabs, the rail, the layout strip, the person chips, the tool dock and
// the play button with its clock. Pictures of the stage in both appearances and at two
// interface scales go into the build tree.
#include "canvas/EditorCanvas.h"
#include "workspace/Workspace.h"
#include "canvas/Preview.h"
#include "workspace/ControlBar.h"
#include "workspace/EditStage.h"
#include "kit/Painted.h"
#include "workspace/Rail.h"
#include "workspace/Toolbar.h"
#include "workspace/ToolDock.h"
#include "editor_support.h"
#include "kit/Settings.h"
#include "kit/Backdrop.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QUndoStack>

using namespace sk;

namespace {

struct StageRoad : test::EditorTest {
    void TearDown() override
    {
        for (const char* k : {"uiScale", "appearance"}) Settings::shared().remove(QString::fromLatin1(k));
        test::EditorTest::TearDown();
    }
    void click(QAbstractButton* b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
};

} // namespace

TEST_F(StageRoad, TabsRailStripChipsDockAndPlay)
{
    open(QStringLiteral("trio-late-host"));
    window->resize(1600, 1000);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ShowPlayer* show = view->show();
    const QStringList ids = people();
    ASSERT_EQ(ids.size(), 4);

    // The stage tabs switch Setup, Preview and back to Edit; the page is rebuilt in place.
    WindowToolbar* bar = Workspace::of(view)->toolbar();
    click(bar->tab(int(Stage::Setup)));
    EXPECT_EQ(view->stage, Stage::Setup);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Workspace::of(view)->editStage() == nullptr && Workspace::of(view)->findChild<QWidget*>("setupStage"); }));
    click(bar->tab(int(Stage::Preview)));
    EXPECT_EQ(view->stage, Stage::Preview);
    click(bar->tab(int(Stage::Edit)));
    EXPECT_EQ(view->stage, Stage::Edit);
    EditStage* st = Workspace::of(view)->editStage();
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->exportButton()->isEnabled(); }, test::patient(3000)));   // the recordings are loaded
    // The room takes its light from the camera on screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Workspace::of(view)->room()->hasLight(); }, test::patient(3000)));

    // The rail: Layouts opens its panel, a second press closes it, Media opens again.
    const QList<PaintedButton*>& rail = st->rail()->buttons();
    click(rail[1]);
    EXPECT_EQ(view->rail, Rail::Layouts);
    EXPECT_TRUE(st->leftPanel()->isVisible());
    EXPECT_EQ(st->panelHost()->title()->text(), "Layouts");
    click(rail[1]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !st->leftPanel()->isVisible(); }, test::patient(2000)));
    click(rail[0]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return st->leftPanel()->width() == 264 + 6; }, test::patient(2000)));
    EXPECT_EQ(st->panelHost()->title()->text(), "Media");

    // The layout strip gives the shot under the playhead its kind as one "Change layout" step.
    show->seek(6);
    QTest::qWait(50);
    ControlBar* cb = st->controlBar();
    PaintedButton* split = nullptr;
    for (PaintedButton* b : cb->layoutButtons())
        if (b->objectName() == "layout:split") split = b;
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(cb->layoutButtons().size(), 10);   // four people: every kind
    const int before = window->undoStack()->count();
    QTest::mouseMove(split, split->rect().center());
    click(split);
    EXPECT_EQ(view->edit().shot(6)->lay, "split");
    EXPECT_EQ(window->undoStack()->count(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Change layout");
    EXPECT_FALSE(view->hoverLay.has_value());   // no preview left behind
    EXPECT_TRUE(split->property("current").toBool());

    // The person chips switch cameras from the playhead on and light up.
    const QList<ProjectDocument::Person> persons = view->document()->value().people();
    int person = -1;
    for (int i = 0; i < persons.size(); ++i)
        if (persons[i].role != "screen") { person = i; break; }
    ASSERT_GE(person, 0);
    show->seek(9);
    click(cb->personChips()[person]);
    EXPECT_EQ(view->edit().shot(9)->slotIds, QStringList{ids[person]});
    EXPECT_EQ(window->undoStack()->undoText(), "Switch camera");
    EXPECT_TRUE(cb->personChips()[person]->property("on").toBool());
    EXPECT_FALSE(cb->everyoneChip()->property("on").toBool());
    EXPECT_EQ(Workspace::of(view)->canvas()->preview()->inputs().shot->slotIds, QStringList{ids[person]});   // the canvas follows
    click(cb->everyoneChip());
    EXPECT_EQ(view->edit().shot(9)->slotIds.size(), 4);
    EXPECT_TRUE(cb->everyoneChip()->property("on").toBool());

    // The dock's Callout and Name title add graphics at the playhead, one step each.
    ToolDock* dock = st->dock();
    view->useTool(Tool::Blade);
    show->seek(12);
    const int overlays = view->edit().overlays().size();
    click(dock->toolButton(0));
    ASSERT_EQ(view->edit().overlays().size(), overlays + 1);
    EXPECT_EQ(view->edit().overlays().back().j.value("type"), "text");
    EXPECT_NEAR(view->edit().overlays().back().j.value("s").toDouble(), 12, 1e-6);
    EXPECT_EQ(view->tool, Tool::Blade);   // the active tool stays
    EXPECT_EQ(st->inspector()->showing(), "graphic:" + view->edit().overlays().back().id());
    show->seek(12);
    click(dock->toolButton(1));
    ASSERT_EQ(view->edit().overlays().size(), overlays + 2);
    EXPECT_EQ(view->edit().overlays().back().j.value("type"), "lt");
    EXPECT_EQ(window->undoStack()->undoText(), "Add graphic");
    click(dock->searchButton());
    EXPECT_TRUE(view->palette);
    click(dock->searchButton());
    EXPECT_FALSE(view->palette);

    // The play button and the clock follow Space.
    show->seek(view->edit().toSource(3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cb->clockLabel()->text().contains("0:03"); }, test::patient(1000))) << cb->clockLabel()->text().toStdString();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(show->playing());
    EXPECT_LT(dock->targetOpacity(), 1.0);   // the dock fades while playing
    EXPECT_TRUE(QTest::qWaitFor([&] {
        show->followClock();
        return !cb->clockLabel()->text().contains("0:03");
    }, test::patient(1500))) << cb->clockLabel()->text().toStdString();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(show->playing());
    EXPECT_EQ(dock->targetOpacity(), 1.0);
    click(cb->playButton());
    EXPECT_TRUE(show->playing());
    click(cb->playButton());
    EXPECT_FALSE(show->playing());

    // Pictures of the stage: dark and light, at scale 1 and 1.3.
    const QString out = shotsDir();
    if (out.isEmpty()) return;
    const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");
    show->seek(6);
    view->selOv.reset();
    view->inMark = 2;
    view->outMark = 9;
    emit view->stateChanged();
    for (double scale : {1.0, 1.3}) {
        Settings::shared().set("uiScale", scale);
        for (const char* appearance : {"dark", "light"}) {
            Settings::shared().set("appearance", QString::fromLatin1(appearance));
            QTest::qWait(400);
            EXPECT_TRUE(window->grab().save(out + QStringLiteral("/stage-%1-%2-%3.png").arg(look, appearance).arg(scale)));
        }
    }
    // And at the smallest size the window allows.
    Settings::shared().set("appearance", "dark");
    window->resize(window->minimumSize());
    QTest::qWait(400);
    EXPECT_TRUE(window->grab().save(out + QStringLiteral("/stage-%1-smallest-1.3.png").arg(look)));
}
