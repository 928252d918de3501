// The editor's keyboard map: which key does what in which stage, the text-field and palette
// rules, the shuttle speeds, the timeline zoom and the wheel.
#include "canvas/EditorCanvas.h"
#include "workspace/KeyMonitor.h"
#include "canvas/Preview.h"
#include "editor_support.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "setup/PreviewStage.h"
#include <QLineEdit>
#include <QPointer>
#include "shell_support.h"
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

using namespace sk;
using Keys = test::EditorTest;

// Through the real monitor: a focused text field keeps every key but Ctrl+K; the palette keeps
// every key but Escape (and Ctrl+K).
TEST_F(Keys, TextFieldsAndThePaletteKeepTheirKeys)
{
    open();
    view->hasPalette = true;
    window->show();
    ASSERT_TRUE(view->keyMonitor()->running());
    QSignalSpy exports(view, &EditorView::exportRequested);

    auto* field = new QLineEdit(view);
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_K);
    EXPECT_EQ(field->text(), "k");
    QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exports.count(), 0);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(view->palette);
    delete field;

    // The palette shown: playback keys are left to it; Escape hides it.
    for (int k : {int(Qt::Key_J), int(Qt::Key_Space), int(Qt::Key_Left)}) EXPECT_FALSE(press(k)) << k;
    EXPECT_FALSE(view->show()->playing());
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(view->palette);
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_FALSE(view->palette);

    // Ctrl+E asks for an export once something is loaded, and not while one runs.
    EXPECT_TRUE(press(Qt::Key_E, Qt::ControlModifier));
    EXPECT_EQ(exports.count(), 1);
    view->exporting = 0.3;
    EXPECT_TRUE(press(Qt::Key_E, Qt::ControlModifier));
    EXPECT_EQ(exports.count(), 1);

    // Hidden, the window leaves the application's keys alone.
    window->hide();
    EXPECT_FALSE(view->keyMonitor()->running());
}

// A window without a palette or a keyboard reference: their keys do nothing, and every other
// key keeps working after them (an accidental Ctrl+F used to leave Space, S, the digits and
// the arrows dead until Escape).
TEST_F(Keys, PaletteKeysWithoutAPaletteLeaveTheOtherKeysAlive)
{
    open();
    window->show();
    // A window without a palette and a keyboard reference (the command layer sets both).
    view->hasPalette = false;
    view->hasKeyReference = false;
    for (auto [key, mods] : {std::pair{int(Qt::Key_F), Qt::ControlModifier}, std::pair{int(Qt::Key_K), Qt::ControlModifier},
                             std::pair{int(Qt::Key_Question), Qt::ShiftModifier}}) {
        press(key, mods);
        EXPECT_FALSE(view->palette) << key;
        EXPECT_FALSE(view->showKeys) << key;
    }
    const double t0 = view->show()->time();
    EXPECT_TRUE(press(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_GT(view->show()->time(), t0);
    const int steps = view->undoStack()->count();
    EXPECT_TRUE(press(Qt::Key_S));
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(view->show()->playing());
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(view->show()->playing());
}

TEST_F(Keys, StagesDecideWhichKeysActs)
{
    open();
    view->hasPalette = true;
    // Setup: plain keys go to the controls; the Ctrl and Alt keys still act.
    view->setStage(Stage::Setup);
    EXPECT_FALSE(press(Qt::Key_Space));
    EXPECT_FALSE(view->show()->playing());
    EXPECT_TRUE(press(Qt::Key_Equal, Qt::ControlModifier));
    EXPECT_TRUE(view->tlZoom.has_value());
    EXPECT_TRUE(press(Qt::Key_Left, Qt::AltModifier));
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_TRUE(view->palette);
    view->palette = false;

    // Preview: the inspector and rail keys are the Edit stage's only.
    view->setStage(Stage::Preview);
    const Panels before = view->ui;
    EXPECT_FALSE(press(Qt::Key_I, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(view->ui, before);
    EXPECT_FALSE(press(Qt::Key_F, Qt::NoModifier, "f"));
    EXPECT_FALSE(press(Qt::Key_Tab));

    // Edit: Ctrl+3 opens the graphics panel, again closes it; Ctrl+I toggles the inspector.
    view->setStage(Stage::Edit);
    EXPECT_TRUE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(view->rail, Rail::Graphics);
    EXPECT_TRUE(view->ui.left);
    EXPECT_TRUE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_FALSE(view->ui.left);
    EXPECT_TRUE(press(Qt::Key_I, Qt::ControlModifier));
    EXPECT_FALSE(view->ui.right);
    // Any other Ctrl key is the menus'.
    EXPECT_FALSE(press(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(window->undoStack()->count(), 0);
}

TEST_F(Keys, ShuttleSpeedsDoubleUpToEight)
{
    open();
    ShowPlayer* show = view->show();
    QList<double> speeds;
    for (int i = 0; i < 5; ++i) {
        press(Qt::Key_L, Qt::NoModifier, "l");
        speeds << show->speed();
    }
    EXPECT_EQ(speeds, (QList<double>{1, 2, 4, 8, 8}));
    press(Qt::Key_K, Qt::NoModifier, "k");
    press(Qt::Key_L, Qt::NoModifier, "l");
    press(Qt::Key_L, Qt::NoModifier, "l");
    press(Qt::Key_L, Qt::NoModifier, "l");
    ASSERT_EQ(show->speed(), 4);
    press(Qt::Key_J, Qt::NoModifier, "j");
    EXPECT_EQ(show->speed(), -1);
    press(Qt::Key_J, Qt::NoModifier, "j");
    EXPECT_EQ(show->speed(), -2);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(show->playing());
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(show->playing());
    EXPECT_EQ(show->speed(), 1);
}

TEST_F(Keys, DeleteCutsTheRangeOrTheSelectedGraphic)
{
    open();
    setEdit([](QJsonObject& d) { d.insert("overlays", QJsonArray{QJsonObject{{"id", "ov1"}, {"s", 2}}}); });
    // An inverted range and no graphic: nothing, but the key is used.
    view->inMark = 10;
    view->outMark = 5;
    const EditorView::DocValue before = view->readDoc();
    EXPECT_TRUE(press(Qt::Key_Backspace));
    EXPECT_EQ(view->readDoc(), before);
    EXPECT_EQ(window->undoStack()->count(), 0);

    view->selOv = QStringLiteral("ov1");
    EXPECT_TRUE(press(Qt::Key_Delete));
    EXPECT_TRUE(view->edit().overlays().isEmpty());
    EXPECT_FALSE(view->selOv.has_value());
    EXPECT_EQ(undoTexts(), QStringList{"Delete graphic"});
}

TEST_F(Keys, DigitsSwitchCamerasWithinTheNumberOfPeople)
{
    open();   // two people
    const QStringList ids = people();
    ASSERT_EQ(ids.size(), 2);
    view->show()->seek(10);
    EXPECT_FALSE(press(Qt::Key_3, Qt::NoModifier, "3"));
    EXPECT_TRUE(press(Qt::Key_2, Qt::NoModifier, "2"));
    EXPECT_EQ(view->edit().shot(10)->slotIds, QStringList{ids[1]});
    EXPECT_TRUE(press(Qt::Key_0, Qt::NoModifier, "0"));
    EXPECT_EQ(view->edit().shot(10)->slotIds.size(), 2);
    EXPECT_TRUE(press(Qt::Key_S, Qt::ShiftModifier, "S"));   // Shift leaves the letter as it is
    EXPECT_EQ(undoTexts(), (QStringList{"Switch camera", "Switch camera", "Split shot"}));
}

TEST_F(Keys, EscapeTabAndTools)
{
    open();
    view->selCam = QStringLiteral("p0");
    view->inMark = 1;
    view->outMark = 2;
    view->selOv = QStringLiteral("ov1");
    view->tool = Tool::Blade;
    press(Qt::Key_Escape);
    EXPECT_FALSE(view->selCam.has_value());
    EXPECT_TRUE(view->inMark && view->selOv);
    press(Qt::Key_Escape);
    EXPECT_FALSE(view->inMark || view->outMark || view->selOv);
    EXPECT_EQ(view->tool, Tool::Select);

    const struct { QString chars; Tool tool; } tools[] = {{"b", Tool::Blade}, {"r", Tool::Range}, {"v", Tool::Select}};
    for (const auto& t : tools) {
        press(t.chars.front().toUpper().unicode(), Qt::NoModifier, t.chars);
        EXPECT_EQ(view->tool, t.tool) << t.chars.toStdString();
    }

    // Tab with only the timeline shown shows both columns; Shift+Tab there hides all three.
    view->ui = {false, false, true};
    press(Qt::Key_Tab);
    EXPECT_EQ(view->ui, (Panels{true, true, true}));
    press(Qt::Key_Tab);
    EXPECT_EQ(view->ui, (Panels{false, false, true}));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->ui, (Panels{false, false, false}));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->ui, (Panels{true, true, true}));

    // The text and name tools add a graphic at the playhead and select it.
    view->show()->seek(4);
    press(Qt::Key_T, Qt::NoModifier, "t");
    press(Qt::Key_N, Qt::NoModifier, "n");
    const QList<Overlay> ovs = view->edit().overlays();
    ASSERT_EQ(ovs.size(), 2);
    EXPECT_EQ(ovs[0].type(), "text");
    EXPECT_EQ(ovs[1].type(), "lt");
    EXPECT_EQ(ovs[1].j.value("pid").toString(), view->edit().shot(4)->slotIds.front());
    EXPECT_EQ(view->selOv, ovs[1].id());
    EXPECT_EQ(undoTexts(), (QStringList{"Add graphic", "Add graphic"}));
    EXPECT_EQ(view->tool, Tool::Select);
}

TEST_F(Keys, TimelineZoomKeepsItsBounds)
{
    open();
    const struct { double len; QList<int> keys; std::optional<double> zoom; } cases[] = {
        {600, {Qt::Key_Z, Qt::Key_Minus}, 37.5},     // 600 × 37.5 ≥ 900: kept
        {20, {Qt::Key_Z, Qt::Key_Minus}, std::nullopt},  // back to fitting
        {0.5, {Qt::Key_Equal}, 240.0},               // from 1180, clamped
        {600, {Qt::Key_Equal}, 1180.0 / 600 * 1.6},  // from the fitted estimate
    };
    for (const auto& c : cases) {
        setPieces({{0, c.len}});
        view->tlZoom.reset();
        for (int k : c.keys) {
            if (k == Qt::Key_Z) press(k, Qt::NoModifier, "z");
            else press(k, Qt::ControlModifier);
        }
        EXPECT_EQ(view->tlZoom.has_value(), c.zoom.has_value()) << c.len;
        if (c.zoom && view->tlZoom) { EXPECT_NEAR(*view->tlZoom, *c.zoom, 1e-9) << c.len; }
    }
    press(Qt::Key_Z, Qt::ShiftModifier, "Z");
    EXPECT_FALSE(view->tlZoom.has_value());

    // Alt (or Ctrl) and the wheel zoom on the Edit stage; a sideways swipe or a plain wheel does not.
    setPieces({{0, 600}});
    view->tlZoom = 10;
    const auto wheel = [&](QPoint pixel, QPoint angle, Qt::KeyboardModifiers m) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), pixel, angle, Qt::NoButton, m, Qt::NoScrollPhase, false);
        return view->scroll(&e);
    };
    EXPECT_FALSE(wheel({30, 0}, {30, 0}, Qt::AltModifier));
    EXPECT_FALSE(wheel({}, {0, 120}, Qt::NoModifier));
    EXPECT_TRUE(wheel({}, {0, 120}, Qt::AltModifier));
    EXPECT_NEAR(*view->tlZoom, 10 * std::pow(1.012, 6), 1e-9);
    EXPECT_TRUE(wheel({0, 10}, {0, 10}, Qt::ControlModifier));
    EXPECT_NEAR(*view->tlZoom, 10 * std::pow(1.012, 16), 1e-9);
    view->setStage(Stage::Preview);
    EXPECT_FALSE(wheel({}, {0, 120}, Qt::AltModifier));
}

// In the Preview stage the marks come from the programme player: the books before the
// conversation map to 0, those after it to its length; a valid range picks the range scope.
TEST_F(Keys, PreviewMarksFollowTheReel)
{
    open();
    setPieces({{0, 20}});
    view->setStage(Stage::Preview);
    // The page's own load of the reel lands first; the parts below replace it.
    auto* page = view->findChild<PreviewStage*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, test::patient(10000)));
    Reel* reel = view->reel();
    reel->setAutoTick(false);
    const QList<Reel::Book> before{{"intro", 4, {}}}, after{{"outro", 5, {}}};
    reel->set(Reel::parts(before, 20, after), view->show(), [](double x) { return x; }, [](double x) { return x; });
    ASSERT_DOUBLE_EQ(reel->main0(), 4);

    view->inMark = 3;
    reel->seek(2);   // inside the intro
    EXPECT_TRUE(press(Qt::Key_O, Qt::NoModifier, "o"));
    EXPECT_EQ(view->outMark, 0.0);
    EXPECT_FALSE(view->inMark.has_value());
    reel->seek(26);  // inside the outro
    EXPECT_TRUE(press(Qt::Key_I, Qt::NoModifier, "i"));
    EXPECT_EQ(view->inMark, 20.0);
    EXPECT_FALSE(view->outMark.has_value());
    EXPECT_EQ(view->exportScope, "episode");

    reel->seek(9);
    press(Qt::Key_I, Qt::NoModifier, "i");
    reel->seek(14);
    press(Qt::Key_O, Qt::NoModifier, "o");
    EXPECT_EQ(view->exportScope, "range");
    // Delete is no Preview key: it cuts the range as on the Edit stage.
    EXPECT_TRUE(press(Qt::Key_Backspace));
    EXPECT_NEAR(view->edit().length(), 15, 1e-6);   // programme 5…10 removed
    EXPECT_EQ(undoTexts(), QStringList{"Cut"});

    // Space plays and pauses the reel.
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(reel->playing());
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(reel->playing());
}

// Each window's monitor acts on its own window's events only, and goes with its window.
TEST_F(Keys, EachWindowHearsOnlyItsOwnKeys)
{
    open();
    window->show();
    auto* other = DocumentController::shared().open(test::writeProject(tmp, QStringLiteral("Other")));
    ASSERT_NE(other, nullptr);
    other->show();
    QTest::keyClick(other, Qt::Key_L);
    EXPECT_FALSE(view->show()->playing());
    EXPECT_TRUE(other->view()->show()->playing() || other->view()->show()->length() == 0);
    QTest::keyClick(other, Qt::Key_B);
    EXPECT_EQ(other->view()->tool, Tool::Blade);
    EXPECT_EQ(view->tool, Tool::Select);
    QTest::keyClick(window, Qt::Key_L);
    EXPECT_TRUE(view->show()->playing());

    // Alt and the wheel over the window zoom its timeline and are used up.
    view->tlZoom = 10;
    QWheelEvent turn(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::AltModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &turn);
    EXPECT_GT(*view->tlZoom, 10);
    EXPECT_EQ(other->view()->tlZoom, std::nullopt);
    // Ctrl and the wheel over the canvas are the canvas's (they zoom a camera being reframed).
    const double zoom = *view->tlZoom;
    QWidget* canvas = view->canvas()->preview();
    const QPointF mid = canvas->mapToGlobal(canvas->rect().center()).toPointF();
    QWheelEvent overCanvas(QPointF(canvas->rect().center()), mid, QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::ControlModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(view->scroll(&overCanvas));
    QWheelEvent altOverCanvas(QPointF(canvas->rect().center()), mid, QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::AltModifier, Qt::NoScrollPhase, false);
    EXPECT_TRUE(view->scroll(&altOverCanvas));
    EXPECT_GT(*view->tlZoom, zoom);

    QPointer<KeyMonitor> gone(other->view()->keyMonitor());
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone);
    QTest::keyClick(window, Qt::Key_R);
    EXPECT_EQ(view->tool, Tool::Range);
}
