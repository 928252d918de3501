// The Edit stage's decisions as tables (which inspector shows, rail highlights, chip lights,
// the marks text, offered layout kinds, sizes at each scale), and the stage's widgets in an
// editor window without recordings: stage switching, rail panels, the toolbar's enabled
// states, the window's smallest size and saved versions after an undone change.
#include "canvas/EditorCanvas.h"
#include "workspace/Workspace.h"
#include "canvas/Preview.h"
#include "canvas/ReframeBar.h"
#include "workspace/ControlBar.h"
#include "workspace/EditStage.h"
#include "editor/Editor.h"
#include "kit/LayoutThumb.h"
#include "kit/Painted.h"
#include "workspace/Rail.h"
#include "editor/StageModel.h"
#include "workspace/Toolbar.h"
#include "workspace/ToolDock.h"
#include "kit/Icons.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "shell/App.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include "document/Toast.h"
#include "shell_support.h"
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

QJsonObject shotRow(const QString& id, double s0, double s1, const QStringList& ids, const QString& lay = "auto")
{
    return QJsonObject{{"id", id}, {"s0", s0}, {"s1", s1}, {"lay", lay}, {"slots", QJsonArray::fromStringList(ids)}};
}

Edit editWith(const QJsonArray& shots, const QJsonArray& overlays = {})
{
    QJsonObject doc{{"shots", shots}, {"overlays", overlays}};
    return Edit(doc, {"p0", "p1", "p2"});
}

// The first widget a mouse press is delivered to while it lives.
struct PressedWidget : QObject {
    QWidget* widget = nullptr;
    PressedWidget() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!widget && e->type() == QEvent::MouseButtonPress && o->isWidgetType()) widget = static_cast<QWidget*>(o);
        return false;
    }
};

} // namespace

TEST(StageTables, NamesSymbolsAndHelp)
{
    EXPECT_EQ(stageHelp(Stage::Setup), "Setup: Intro · title · outro");
    EXPECT_EQ(stageHelp(Stage::Edit), "Edit: Cameras · graphics · sound");
    EXPECT_EQ(stageHelp(Stage::Preview), "Preview: Watch and export");
    EXPECT_EQ(stageFrom("Preview"), Stage::Preview);
    EXPECT_EQ(stageFrom(""), std::nullopt);
    EXPECT_EQ(stageFrom("edit"), std::nullopt);
    EXPECT_EQ(railFrom("Voices"), Rail::Voices);
    EXPECT_EQ(railFrom("Nope"), std::nullopt);
    EXPECT_EQ(toolHelp(Tool::Text), "Callout (T) — Adds a callout at the playhead");
    EXPECT_EQ(toolHelp(Tool::Name), "Name title (N) — Adds a name title for whoever is on screen");
    EXPECT_EQ(toolFrom("Name title"), Tool::Name);
    EXPECT_EQ(toolFrom("Text"), std::nullopt);
    // Every symbol the stage draws has a glyph in the icon table.
    QStringList symbols{"arrow.uturn.backward", "arrow.uturn.forward", "square.and.arrow.up", "crop", "magnifyingglass",
                        "wand.and.stars", "play.fill", "pause.fill", "display", "person.3.fill", "arrow.left.and.right",
                        "xmark.circle.fill", "scissors", "photo", "xmark"};
    for (Stage s : kStages) symbols << stageIcon(s);
    for (Rail r : kRails) symbols << railIcon(r);
    for (Tool t : kTools) symbols << toolIcon(t);
    for (const RailButtonSpec& b : railButtons({}, Rail::Media, false)) symbols << b.symbol;
    for (const QString& s : symbols) EXPECT_TRUE(icons::has(s)) << s.toStdString();
}

TEST(StageTables, RailButtons)
{
    struct Case { Panels ui; Rail rail; bool keys; int lit; bool inspectorOn, timelineOn; };
    const QList<Case> cases = {
        {{true, true, true}, Rail::Media, false, 0, true, true},
        {{true, false, true}, Rail::Script, false, 3, false, true},
        {{false, true, false}, Rail::Script, false, -1, true, false},  // hidden panel: no highlight at all
        {{false, false, false}, Rail::Smart, true, -1, false, false},
    };
    for (const Case& c : cases) {
        const QList<RailButtonSpec> b = railButtons(c.ui, c.rail, c.keys);
        ASSERT_EQ(b.size(), 9);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i].highlighted(), i == c.lit) << i;
        // The switches show their state by brightness only.
        EXPECT_EQ(b[6].on, c.inspectorOn);
        EXPECT_EQ(b[7].on, c.timelineOn);
        EXPECT_FALSE(b[6].highlighted() || b[7].highlighted());
        EXPECT_EQ(b[8].highlighted(), c.keys);
    }
    const QList<RailButtonSpec> b = railButtons({}, Rail::Media, false);
    EXPECT_EQ(b[0].help, "Media (Ctrl+1)");
    EXPECT_EQ(b[5].help, "Smart (Ctrl+6)");
    EXPECT_EQ(b[6].help, "Inspector (Ctrl+I)");
    EXPECT_EQ(b[7].help, "Timeline (Shift+Tab hides all panels)");
    EXPECT_EQ(b[8].help, "Keyboard shortcuts (?)");
}

TEST(StageTables, WhichInspectorShows)
{
    const QJsonArray shots{shotRow("a", 0, 10, {"p0"}), shotRow("b", 10, 20, {"p1"})};
    const QJsonArray overlays{QJsonObject{{"id", "ov1"}, {"s", 2}}, QJsonObject{{"id", 7}}};
    const Edit edit = editWith(shots, overlays);
    using K = InspectorChoice::Kind;
    struct Case { std::optional<QString> sel; double t; K kind; QString id; };
    const QList<Case> cases = {
        {"ov1", 15, K::Graphic, "ov1"},     // the selected graphic wherever the playhead is
        {"gone", 15, K::Shot, "b"},         // a deleted graphic: the shot at the playhead
        {"7", 5, K::Shot, "a"},             // ids are compared as text, a number never matches
        {std::nullopt, 5, K::Shot, "a"},
        {std::nullopt, 99, K::Shot, "b"},   // past the last shot: the last shot
    };
    for (const Case& c : cases) {
        const InspectorChoice got = inspectorFor(edit, c.sel, c.t);
        EXPECT_EQ(got.kind, c.kind) << c.t;
        EXPECT_EQ(got.id, c.id) << c.t;
    }
    EXPECT_EQ(inspectorFor(editWith({}), std::nullopt, 3).kind, K::None);
}

TEST(StageTables, ChipLights)
{
    const auto shot = [](QStringList ids) { return std::optional<Shot>(Shot{"s", 0, 10, "auto", ids, {}}); };
    struct Case { std::optional<Shot> shot; QString pid; bool screen; bool on; };
    const QList<Case> cases = {
        {shot({"p0"}), "p0", false, true},
        {shot({"p0", "p1"}), "p0", false, false},      // with others: not lit alone
        {shot({"p3", "p1"}), "p3", true, true},        // a screen leading the places is lit
        {shot({"p1", "p3"}), "p3", true, false},
        {shot({}), "p0", false, false},
        {std::nullopt, "p0", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(personChipOn(c.shot, c.pid, c.screen), c.on) << c.pid.toStdString();
    EXPECT_TRUE(everyoneChipOn(shot({"p0", "p1"})));
    EXPECT_FALSE(everyoneChipOn(shot({"p0"})));
    EXPECT_FALSE(everyoneChipOn(std::nullopt));
    EXPECT_EQ(personChipHelp("Ada Lovelace", 0, false), "Cut to Ada Lovelace from here (1)");
    EXPECT_EQ(personChipHelp("Screen", 3, true), "Show the screen from here, speaker in a corner (4)");
    EXPECT_EQ(screenChipLayout(1), "solo");
    EXPECT_EQ(screenChipLayout(2), "pip");
}

TEST(StageTables, MarksText)
{
    struct Case { std::optional<double> in, out; std::optional<QString> text; };
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {12.5, std::nullopt, QString("In 0:12")},
        {std::nullopt, 75, QString("Out 1:15")},
        {10, 75.9, QString("1:05")},
        {30, 30, QString("In 0:30")},   // out not after in: no cut, the in mark
        {30, 20, QString("In 0:30")},
    };
    for (const Case& c : cases) EXPECT_EQ(marksText(c.in, c.out), c.text);
}

TEST(StageTables, OfferedLayoutsAndPlaces)
{
    EXPECT_EQ(offeredLayouts(0), QStringList({"solo", "auto"}));
    EXPECT_EQ(offeredLayouts(1), QStringList({"solo", "auto"}));
    EXPECT_EQ(offeredLayouts(2), QStringList({"solo", "split", "pip", "feat", "featb", "auto"}));
    EXPECT_EQ(offeredLayouts(3), QStringList({"solo", "split", "pip", "row3", "tri", "feat", "featb", "auto"}));
    EXPECT_EQ(offeredLayouts(4).size(), 10);
    // A shot of three people: each kind draws its own number of places.
    const std::map<QString, int> three{{"solo", 1}, {"split", 2}, {"pip", 3}, {"row3", 3}, {"tri", 3},
                                       {"grid4", 4}, {"row4", 4}, {"feat", 3}, {"featb", 3}, {"auto", 3}};
    for (const auto& [kind, n] : three) EXPECT_EQ(stripPlaces(kind, 3), n) << kind.toStdString();
    EXPECT_EQ(stripCount(std::nullopt, 0), 1);
    EXPECT_EQ(stripCount(std::nullopt, 3), 3);
    EXPECT_EQ(stripCount(Shot{"s", 0, 1, "auto", {"a", "b"}, {}}, 4), 2);
    // Thumbnail fills: graphic first, then the screen, then person colours skipping both.
    EXPECT_EQ(thumbPlace(0, true, 0, true).fill, ThumbFill::Graphic);
    EXPECT_EQ(thumbPlace(0, true, std::nullopt, true).fill, ThumbFill::Screen);
    EXPECT_EQ(thumbPlace(2, true, 1, true).person, 0);
    EXPECT_EQ(thumbPlace(1, false, std::nullopt, true).person, 1);
    EXPECT_EQ(thumbPlace(1, false, std::nullopt, false).fill, ThumbFill::Plain);
}

TEST(StageTables, SizesFollowTheScale)
{
    struct Case { double raw; double rail, chip, band; };
    // One person, graphics lane folded (20), voices open (38 u per person).
    const QList<Case> cases = {
        {0, 36, 28, 106 + 20 + 38 + 10},
        {1, 36, 28, 106 + 20 + 38 + 10},
        {1.25, 45, 35, 38 * 1.25 + 68 + 20 + 38 * 1.25 + 10},
        {0.9, 32.4, 25.2, 38 * 0.9 + 68 + 20 + 38 * 0.9 + 10},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(railButtonSide(c.raw), c.rail) << c.raw;
        EXPECT_DOUBLE_EQ(personChipSide(c.raw), c.chip) << c.raw;
        EXPECT_DOUBLE_EQ(timelineBandHeight(c.raw, false, 1, true, 1), c.band) << c.raw;
    }
    // Four people, three graphics rows, both open, at 1.3.
    EXPECT_DOUBLE_EQ(timelineBandHeight(1.3, true, 3, true, 4), 38 * 1.3 + 68 + (24 * 1.3 * 3 + 6) + 38 * 1.3 * 4 + 10);
    // Folded voices: one lane of 50 u.
    EXPECT_DOUBLE_EQ(timelineBandHeight(1, true, 1, false, 4), 106 + 30 + 50 + 10);
    EXPECT_DOUBLE_EQ(railSymbolSize(0.9), 13.5);
}

// ---- The stage in a window without recordings ----

namespace {

struct StageWindow : ::testing::Test {
    QTemporaryDir dir;
    EditorWindow* window = nullptr;
    Editor* view = nullptr;

    void SetUp() override
    {
        Reveal::showMs() = Reveal::hideMs() = 0;
        for (const char* k : {"SYStage", "SYRail", "uiScale"}) Settings::shared().remove(QString::fromLatin1(k));
    }
    void TearDown() override
    {
        test::closeAllWindows();
        for (const char* k : {"SYStage", "SYRail", "uiScale"}) Settings::shared().remove(QString::fromLatin1(k));
        Reveal::showMs() = 320;
        Reveal::hideMs() = 140;
    }
    void open(const QJsonObject& extra = {})
    {
        QJsonObject e = extra;
        if (!e.contains("doc"))
            e.insert("doc", QJsonObject{{"shots", QJsonArray{shotRow("a", 0, 10, {"p0"})}}});
        window = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Show"), e));
        ASSERT_NE(window, nullptr);
        view = window->editor();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitFor([this] { return view->opened(); }, test::patient(10000)));
    }
};

} // namespace

TEST_F(StageWindow, StagesSwitchInPlaceAndEditIsAlwaysReachable)
{
    Settings::shared().set("SYStage", "Preview");
    open();
    EXPECT_EQ(view->stage, Stage::Preview);
    EXPECT_EQ(Workspace::of(view)->editStage(), nullptr);
    EXPECT_NE(Workspace::of(view)->canvas(), nullptr);   // the Preview stage shows the programme on its own canvas
    QWidget* toolbar = Workspace::of(view)->toolbar();
    ASSERT_NE(toolbar, nullptr);
    // The Edit tab is there on every stage.
    Workspace::of(view)->toolbar()->tab(int(Stage::Edit))->click();
    EXPECT_EQ(view->stage, Stage::Edit);
    ASSERT_NE(Workspace::of(view)->editStage(), nullptr);
    EXPECT_NE(Workspace::of(view)->canvas(), nullptr);
    EXPECT_EQ(Workspace::of(view)->toolbar(), toolbar);   // rebuilt in place: the toolbar stays
    Workspace::of(view)->toolbar()->tab(int(Stage::Setup))->click();
    EXPECT_EQ(view->stage, Stage::Setup);
    EXPECT_NE(Workspace::of(view)->findChild<QWidget*>("setupStage"), nullptr);
    // Clicking the current tab changes nothing.
    QWidget* page = Workspace::of(view)->stagePage();
    Workspace::of(view)->toolbar()->tab(int(Stage::Setup))->click();
    EXPECT_EQ(Workspace::of(view)->stagePage(), page);
    EXPECT_EQ(Workspace::of(view)->toolbar()->tab(0)->toolTip(), "Setup: Intro · title · outro");
}

TEST_F(StageWindow, RailButtonsOpenCloseAndSwitch)
{
    Settings::shared().set("SYRail", "Voices");
    open();
    EditStage* st = Workspace::of(view)->editStage();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(view->rail, Rail::Voices);
    EXPECT_EQ(st->panelHost()->title()->text(), "Voices");
    const QList<PaintedButton*>& b = st->rail()->buttons();
    ASSERT_EQ(b.size(), 9);
    EXPECT_EQ(b[3]->toolTip(), "Script (Ctrl+4)");
    b[3]->click();   // another rail: switches, stays open
    EXPECT_EQ(view->rail, Rail::Script);
    EXPECT_TRUE(st->leftPanel()->isVisible());
    EXPECT_EQ(st->panelHost()->title()->text(), "Script");
    b[3]->click();   // the same rail: closes, the rail stays
    EXPECT_FALSE(st->leftPanel()->isVisible());
    EXPECT_EQ(view->rail, Rail::Script);
    b[3]->click();
    EXPECT_TRUE(st->leftPanel()->isVisible());
    st->panelHost()->closeButton()->click();
    EXPECT_FALSE(view->ui.left);
    EXPECT_FALSE(st->leftPanel()->isVisible());

    b[6]->click();   // inspector switch
    EXPECT_FALSE(view->ui.right);
    EXPECT_FALSE(st->inspectorPanel()->isVisible());
    b[7]->click();   // timeline switch: the bar's slider stands in for the timeline
    EXPECT_FALSE(st->timelineBand()->isVisible());
    EXPECT_TRUE(st->controlBar()->scrub()->isVisible());
    b[7]->click();
    EXPECT_TRUE(st->timelineBand()->isVisible());
    EXPECT_FALSE(st->controlBar()->scrub()->isVisible());
    b[8]->click();
    b[8]->click();   // the keyboard button opens the reference; it does not toggle
    EXPECT_TRUE(view->showKeys);
    // Ctrl+4 opens and closes the same way.
    QKeyEvent ctrl4(QEvent::KeyPress, Qt::Key_4, Qt::ControlModifier);
    Workspace::of(view)->key(&ctrl4);
    EXPECT_TRUE(st->leftPanel()->isVisible());
}

TEST_F(StageWindow, InspectorFollowsTheSelectionAndTheBandItsHeight)
{
    open({{"doc", QJsonObject{{"shots", QJsonArray{shotRow("a", 0, 10, {"p0"})}},
                              {"overlays", QJsonArray{QJsonObject{{"id", "ov1"}, {"s", 0}}}}}}});
    EditStage* st = Workspace::of(view)->editStage();
    EXPECT_EQ(st->inspector()->showing(), "shot:a");
    view->selOv = "ov1";
    emit view->stateChanged();
    EXPECT_EQ(st->inspector()->showing(), "graphic:ov1");
    view->change("Delete graphic", [](Edit& e) { e.removeOverlay("ov1"); });
    EXPECT_EQ(st->inspector()->showing(), "shot:a");
    // No people: one voice lane; graphics lane open with one row.
    EXPECT_EQ(st->timelineBand()->height(), int(std::ceil(timelineBandHeight(0, true, 1, true, 0))) + (Theme::liquid() ? 10 : 0));
}

TEST_F(StageWindow, UndoRedoAndExportEnabledStates)
{
    open();
    WindowToolbar* bar = Workspace::of(view)->toolbar();
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    EXPECT_FALSE(bar->exportButton()->isEnabled());   // nothing loaded
    EXPECT_EQ(bar->exportButton()->toolTip(), "Export the episode (Ctrl+E)");
    EXPECT_EQ(bar->redoButton()->toolTip(), "Redo (Ctrl+Shift+Z)");
    view->change("Split shot", [](Edit& e) { e.doc.insert("x", 1); });
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    bar->undoButton()->click();
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_TRUE(bar->redoButton()->isEnabled());
    bar->redoButton()->click();
    EXPECT_TRUE(bar->undoButton()->isEnabled());
}

// At the smallest size the window allows, at either scale, the whole workspace shows: the
// timeline band ends inside the window and the canvas keeps a picture.
TEST_F(StageWindow, TheSmallestWindowShowsTheWholeWorkspace)
{
    for (double scale : {0.0, 1.3}) {
        if (scale) Settings::shared().set("uiScale", scale);
        QJsonObject people;
        open({{"people", QJsonArray{QJsonObject{{"name", "A"}, {"file", "a.mp4"}}, QJsonObject{{"name", "B"}, {"file", "b.mp4"}},
                                    QJsonObject{{"name", "C"}, {"file", "c.mp4"}}, QJsonObject{{"name", "D"}, {"file", "d.mp4"}}}}});
        window->resize(window->minimumSize());
        QTest::qWait(50);
        window->resize(1, 1);   // the window refuses to go below its minimum
        QTest::qWait(50);
        EXPECT_GE(window->width(), 1180);
        EXPECT_GE(window->height(), 720);
        EditStage* st = Workspace::of(view)->editStage();
        const QRect band(st->timelineBand()->mapTo(window, QPoint(0, 0)), st->timelineBand()->size());
        EXPECT_LE(band.bottom(), window->height() - 1) << scale;
        EXPECT_GT(band.height(), 250) << scale;
        EXPECT_GE(st->canvas()->height(), 100) << scale;
        const QRect rail(st->rail()->mapTo(window, QPoint(0, 0)), st->rail()->size());
        const QWidget* lastButton = st->rail()->buttons().back();
        EXPECT_LE(lastButton->mapTo(window, QPoint(0, lastButton->height())).y(), band.top()) << scale;
        (void)rail;
        test::closeAllWindows();
    }
}

// Closing after a change that was undone writes no version identical to the newest one.
TEST_F(StageWindow, AnUndoneChangeWritesNoDuplicateVersion)
{
    open();
    const QString versions = dir.filePath("versions");
    view->change("Split shot", [](Edit& e) { e.doc.insert("x", 1); });
    view->snapshot();
    ASSERT_EQ(QDir(versions).entryList(QDir::Files).size(), 1);
    // A second version a second later, of a different document, is written.
    QTest::qWait(1100);
    view->change("Split shot", [](Edit& e) { e.doc.insert("x", 2); });
    view->undo();   // back to what the newest version holds
    view->snapshot();
    EXPECT_EQ(QDir(versions).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(view->changedSinceVersion());
    view->change("Split shot", [](Edit& e) { e.doc.insert("x", 3); });
    view->snapshot();
    EXPECT_EQ(QDir(versions).entryList(QDir::Files).size(), 2);
}

TEST_F(StageWindow, BlocksDrawTheirRoles)
{
    open();
    bool hit = false;
    PaintedButton* t = iconToggle("crop", true, "Crop", [&] { hit = true; });
    t->click();
    EXPECT_TRUE(hit);
    EXPECT_EQ(t->size(), QSize(30, 26));
    EXPECT_EQ(t->toolTip(), "Crop");
    EXPECT_EQ(t->focusPolicy(), Qt::NoFocus);
    PaintedButton* a = iconAction("trash", "Delete", ButtonRole::Destructive, {});
    PaintedButton* c = iconAction("trash", "Delete", ButtonRole::Cancel, {});
    EXPECT_TRUE(a->property("destructive").toBool());
    EXPECT_FALSE(c->property("destructive").toBool());
    EXPECT_EQ(a->size(), QSize(34, 30));
    Card card("Look");
    EXPECT_EQ(card.findChild<QLabel*>("cardIcon"), nullptr);
    Card withIcon("Look", "crop");
    EXPECT_NE(withIcon.findChild<QLabel*>("cardIcon"), nullptr);
    delete t;
    delete a;
    delete c;
}

// The canvas shows every change of what it shows, whatever made it: a hovered layout kind, a
// camera chosen from the dock, an undo.
TEST_F(StageWindow, TheCanvasFollowsEveryChange)
{
    open({{"people", QJsonArray{QJsonObject{{"name", "Ada"}, {"file", "a.mp4"}}, QJsonObject{{"name", "Ben"}, {"file", "b.mp4"}}}},
          {"doc", QJsonObject{{"shots", QJsonArray{shotRow("a", 0, 10, {"p0", "p1"})}}}}});
    Preview* canvas = Workspace::of(view)->canvas()->preview();
    view->hoverLay = "split";
    emit view->stateChanged();
    EXPECT_EQ(canvas->inputs().layout, "split");
    Workspace::of(view)->editStage()->dock()->reframeButton()->click();
    EXPECT_EQ(view->selCam, "p0");
    EXPECT_EQ(canvas->inputs().selected, "p0");
    Workspace::of(view)->editStage()->controlBar()->personChips()[1]->click();
    EXPECT_EQ(canvas->inputs().shot->slotIds, QStringList{"p1"});
    view->undo();
    EXPECT_EQ(canvas->inputs().shot->slotIds, QStringList({"p0", "p1"}));
    // The chips of two people: Ben lit alone after the switch, none after the undo.
    EXPECT_FALSE(Workspace::of(view)->editStage()->controlBar()->personChips()[1]->property("on").toBool());
    EXPECT_TRUE(Workspace::of(view)->editStage()->controlBar()->everyoneChip()->property("on").toBool());
}

// The canvas card is cut at its rounded corners; the reframe bar hides what lies under it.
TEST_F(StageWindow, TheCardIsRoundedAndTheReframeBarOpaque)
{
    open();
    StageCard* card = Workspace::of(view)->editStage()->card();
    const QRegion mask = card->mask();
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(card->width() - 2, card->height() - 2)));
    EXPECT_TRUE(mask.contains(QPoint(card->width() / 2, card->height() / 2)));
    EXPECT_TRUE(mask.contains(QPoint(card->width() / 2, 0)));

    // A bar over white text stripes on black: inside the bar, away from its controls, no
    // stripe shows through.
    for (const char* appearance : {"dark", "light"}) {
        Settings::shared().set("appearance", QString::fromLatin1(appearance));
        struct Stripes : QWidget {
            void paintEvent(QPaintEvent*) override
            {
                QPainter p(this);
                p.fillRect(rect(), Qt::black);
                for (int x = 0; x < width(); x += 4) p.fillRect(x, 0, 2, height(), Qt::white);
            }
        } under;
        under.setPalette(window->palette());
        under.resize(300, 80);
        ReframeBar* bar = new ReframeBar(&under);
        bar->set("p0", Framing{}, {}, {});
        bar->adjustSize();
        bar->move(10, 10);
        const QImage img = under.grab().toImage();
        if (qEnvironmentVariableIsSet("SK_DUMP")) img.save(QStringLiteral("/tmp/bar-%1.png").arg(appearance));
        const int y = 10 + bar->height() / 2;
        const int x = 10 + 4;   // inside the rounded end, left of the first button
        QList<int> seen;
        for (int dx = -1; dx <= 2; ++dx) seen << qGray(img.pixel(x + dx, y));
        EXPECT_LE(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 12)
            << appearance;
    }
    Settings::shared().remove("appearance");
}

// The dock's automatic-switching button opens its popover; closing the popover says so.
TEST_F(StageWindow, TheAutoSwitchPopoverOpensAndCloses)
{
    open();
    ToolDock* dock = Workspace::of(view)->editStage()->dock();
    dock->autoButton()->click();
    EXPECT_TRUE(view->autoOpen);
    ASSERT_NE(dock->popover(), nullptr);
    dock->popover()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->autoOpen; }, test::patient(2000)));
    EXPECT_EQ(dock->popover(), nullptr);
    EXPECT_EQ(dock->toolButton(0)->toolTip(), "Callout (T) — Adds a callout at the playhead");
    EXPECT_EQ(dock->reframeButton()->toolTip(), "Reframe a camera (F): drag to move, pinch to zoom");
    EXPECT_EQ(dock->searchButton()->toolTip(), "Search every action (Ctrl+K)");
    EXPECT_DOUBLE_EQ(ToolDock::opacityFor(true, false), 0.25);
    EXPECT_DOUBLE_EQ(ToolDock::opacityFor(true, true), 1);
    EXPECT_DOUBLE_EQ(ToolDock::opacityFor(false, false), 1);
}

// Typing into an inspector field is a run of live writes; moving the focus closes it as one
// "Edit text" step, and a focus change without typing records nothing.
TEST_F(StageWindow, AFocusChangeClosesTypingAsOneStep)
{
    open();
    QUndoStack* stack = window->undoStack();
    view->setBookFocus(QString("ov1title"));
    EXPECT_EQ(stack->count(), 0);
    view->live([](Edit& e) { e.doc.insert("t", "H"); });
    view->live([](Edit& e) { e.doc.insert("t", "Hi"); });
    view->setBookFocus(QString("ov1sub"));
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), "Edit text");
    view->setBookFocus(std::nullopt);
    EXPECT_EQ(stack->count(), 1);
}

// Right after an edit the toast shows at the top centre; a click on a stage tab, while the toast
// slides in or rests, switches the stage and never reaches the toast's Undo. Real clicks go to
// the window at the tab's place, so whatever lies on top there takes them.
TEST_F(StageWindow, ATabClickedRightAfterAnEditNeverUndoes)
{
    struct Case { double scale; QSize size; };
    for (const Case& c : {Case{1.3, QSize(1180, 720)}, Case{1.0, QSize(1600, 1000)}}) {
        SCOPED_TRACE(c.scale);
        Settings::shared().set("uiScale", c.scale);
        open();
        window->resize(c.size);
        QTest::qWait(50);
        int steps = 0;
        // At once, 150 ms in while the toast slides in, and once it rests in its place.
        for (int waitMs : {0, 150, -1}) {
            for (Stage s : {Stage::Preview, Stage::Setup, Stage::Edit}) {
                SCOPED_TRACE(stageTitle(s).toStdString() + (waitMs < 0 ? std::string(" at rest") : " after " + std::to_string(waitMs) + " ms"));
                view->change("Start editing", [steps](Edit& e) { e.doc.insert("n", steps + 1); });
                ++steps;
                if (waitMs >= 0) {
                    QTest::qWait(waitMs);
                } else {
                    Toast* toast = Workspace::of(view)->toastWidget();
                    ASSERT_TRUE(QTest::qWaitFor([&] {
                        return toast->isVisible() && toast->place() == toast->restingPos(Workspace::of(view)->width());
                    }, test::patient(3000)));
                }
                PaintedButton* tab = Workspace::of(view)->toolbar()->tab(int(s));
                const QPoint at = tab->mapTo(window, tab->rect().center());
                QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
                QCoreApplication::processEvents();
                EXPECT_EQ(view->stage, s);
                EXPECT_EQ(window->undoStack()->index(), window->undoStack()->count());
                EXPECT_EQ(view->edit().doc.value("n").toInt(), steps);
            }
        }
        // The toast shows below the toolbar, clear of its controls.
        view->change("Start editing", [](Edit& e) { e.doc.insert("n", 0); });
        Toast* toast = Workspace::of(view)->toastWidget();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isVisible() && toast->place() == toast->restingPos(Workspace::of(view)->width()); },
                                    test::patient(3000)));
        WindowToolbar* bar = Workspace::of(view)->toolbar();
        const QRect capsule = toast->capsuleGeometry();
        EXPECT_GE(capsule.top(), bar->mapTo(Workspace::of(view), QPoint(0, bar->height())).y());
        EXPECT_LE(std::abs(capsule.center().x() - Workspace::of(view)->width() / 2), 1);
        // Only the capsule takes clicks: one in its shadow reaches what lies under the toast.
        for (const QPoint beside : {QPoint(capsule.left() - Toast::shadowMargin / 2, capsule.center().y()),
                                    QPoint(capsule.center().x(), capsule.bottom() + Toast::shadowMargin / 2)}) {
            const QPoint at = Workspace::of(view)->mapTo(window, beside);
            PressedWidget pressed;
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
            ASSERT_NE(pressed.widget, nullptr);
            EXPECT_FALSE(pressed.widget == toast || toast->isAncestorOf(pressed.widget)
                         || (pressed.widget->parentWidget() == toast->parentWidget() && pressed.widget->geometry() == toast->geometry()))
                << pressed.widget->metaObject()->className();
        }
        EXPECT_EQ(window->undoStack()->index(), window->undoStack()->count());
        test::closeAllWindows();
        window = nullptr;
    }
}

// The toast comes and goes under the toolbar's edge without repainting the toolbar: no part of
// it lies above the floor, so its slide never touches the tabs and buttons there.
TEST_F(StageWindow, TheToastSlidesWithoutRepaintingTheToolbar)
{
    open();
    window->resize(1400, 900);
    QTest::qWait(50);
    Workspace* space = Workspace::of(view);
    Toast* toast = space->toastWidget();
    struct Paints : QObject {
        QWidget* bar = nullptr;
        int count = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType()
                && (o == bar || bar->isAncestorOf(static_cast<QWidget*>(o))))
                ++count;
            return false;
        }
    } paints;
    paints.bar = space->toolbar();
    QCoreApplication::instance()->installEventFilter(&paints);
    // Coming in: the change also enables the toolbar's Undo, which repaints a few times; a slide
    // would repaint the tabs on every frame.
    view->change("Start editing", [](Edit& e) { e.doc.insert("n", 1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isVisible() && toast->place() == toast->restingPos(space->width()); },
                                test::patient(3000)));
    EXPECT_LE(paints.count, 8);
    QTest::qWait(100);
    // Going away: nothing of the toolbar changes.
    paints.count = 0;
    toast->dismiss();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, test::patient(2000)));
    QCoreApplication::instance()->removeEventFilter(&paints);
    EXPECT_EQ(paints.count, 0);
}
