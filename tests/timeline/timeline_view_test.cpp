// The timeline on a generated session, in a window of its own beside a real editor: drags and
// clicks with the mouse, the undo steps they make, the folds kept in the settings, and pictures
// of the timeline at three zoom levels in both appearances and at two interface scales.
#include "editor_support.h"
#include "document/Document.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "timeline/TimelineLanes.h"
#include "timeline/TimelineParts.h"
#include "timeline/TimelineView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <functional>
#include <memory>

namespace sk::test {

namespace {

void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press at `from`, moves in a few steps to `to`, and the release there.
void drag(QWidget* w, QPointF from, QPointF to, int steps = 6)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) mouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void click(QWidget* w, QPointF at) { drag(w, at, at, 0); }

QString shotDir()
{
    QString dir = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_SCREENSHOT_FALLBACK
    if (dir.isEmpty()) dir = QStringLiteral(SK_SCREENSHOT_FALLBACK);
#endif
    if (dir.isEmpty()) dir = QDir::tempPath() + "/skeinly-screenshots";
    dir += "/timeline";
    QDir().mkpath(dir);
    return dir;
}

} // namespace

struct TimelineViewTest : EditorTest {
    std::unique_ptr<QWidget> host;
    TimelineView* tl = nullptr;

    void SetUp() override
    {
        for (const char* key : {"tlGraphicsOpen", "tlVoicesOpen", "tlSnap", "tlFollow", "uiScale", "appearance"})
            Settings::shared().remove(key);
    }
    void TearDown() override
    {
        host.reset();
        EditorTest::TearDown();
    }
    // The editor on the duo session and the timeline in a window of its own, 1200 points wide.
    void openTimeline(double zoom = 50)
    {
        open();
        view->tlZoom = zoom;
        host = std::make_unique<QWidget>();
        host->setPalette(Theme::palette(true));
        host->setAutoFillBackground(true);
        tl = new TimelineView(*view, host.get());
        host->resize(1200, tl->preferredHeight());
        tl->resize(host->size());
        QObject::connect(tl, &TimelineView::heightChanged, host.get(), [this](int h) {
            host->resize(host->width(), h);
            tl->resize(host->size());
        });
        host->show();
        QCoreApplication::processEvents();
        emit view->stateChanged();
        QCoreApplication::processEvents();
    }
    TimelineLanes* lanes() const { return tl->lanes(); }
    // A point of the lanes at programme time t and height y.
    QPointF at(double t, double y) const { return QPointF(timeline::x(t, lanes()->pps()) - lanes()->scrollX(), y); }
    int steps() const { return window->undoStack()->count(); }
    double length() const { return view->show()->length(); }
};

TEST_F(TimelineViewTest, TrimDragMakesOneStepAndAClickNone)
{
    openTimeline();
    ASSERT_GT(length(), 8);
    setPieces({{0, 4}, {6, length()}});
    const int before = steps();
    const double y = 31 + 18;
    // A click on the handle at the cut (programme 4) changes nothing.
    click(lanes(), at(4, y));
    EXPECT_EQ(steps(), before);
    EXPECT_DOUBLE_EQ(view->edit().pieces()[0].b, 4);
    // A drag of 50 points at 50 points per second moves the out point by 1 s: one step "Trim".
    drag(lanes(), at(4, y), at(4, y) + QPointF(50, 0));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTexts().back(), "Trim");
    EXPECT_NEAR(view->edit().pieces()[0].b, 5, 1e-6);
    EXPECT_FALSE(view->gestureOpen());
    EXPECT_FALSE(lanes()->grabbed);
    // Past the next piece's in point it stops there.
    drag(lanes(), at(5, y), at(5, y) + QPointF(400, 0));
    EXPECT_NEAR(view->edit().pieces()[0].b, 6, 1e-6);
    EXPECT_EQ(steps(), before + 2);
}

// The lanes kept from step to step show what a timeline built afresh shows for the same edit:
// after trims, cuts, a split, chapters, a rename and their undo and redo.
TEST_F(TimelineViewTest, LanesAfterEditsUndoAndRedoMatchAFreshTimeline)
{
    openTimeline();
    ASSERT_GT(length(), 8);
    const QStringList ids = people();
    ASSERT_GE(ids.size(), 2);
    setPieces({{0, 3}, {4, 6}, {7, length()}});
    setShots({{0, 2, {ids[0]}}, {2, 5, ids}, {5, 5.5, {ids[1]}}, {5.5, length(), {ids[0]}}});
    struct Step { const char* name; std::function<void()> run; };
    const std::vector<Step> steps{
        {"chapters", [&] { view->change("Add chapters", [](Edit& e) { e.setChapters({{0.5, "Hello"}, {5, "The middle part"}}); }); }},
        {"trim", [&] { view->change("Trim", [](Edit& e) { e.trim(0, false, 2.5, 100); }); }},
        {"live trim", [&] { view->live([](Edit& e) { e.trim(1, true, 5.2, 100); }, "Trim"); }},
        {"live trim further", [&] { view->live([](Edit& e) { e.trim(1, true, 5.7, 100); }, "Trim"); }},
        {"commit", [&] { view->commit("Trim"); }},
        {"undo", [&] { view->undo(); }},
        {"redo", [&] { view->redo(); }},
        {"cut", [&] { view->change("Cut", [](Edit& e) { e.cut(1, 4); }); }},
        {"split", [&] { view->change("Split shot", [](Edit& e) { e.split(1.5); }); }},
        {"undo split", [&] { view->undo(); }},
        {"rename", [&] {
             renamePerson(0, "Someone Else");
             emit view->docChanged();
         }},
        {"undo cut", [&] { view->undo(); }},
        {"undo trim", [&] { view->undo(); }},
        {"other chapters", [&] { view->change("Add chapters", [](Edit& e) { e.setChapters({{1, "A longer title than before"}, {6, "End"}}); }); }},
    };
    for (const Step& step : steps) {
        step.run();
        QCoreApplication::processEvents();
        const TimelineScene& kept = lanes()->scene();
        TimelineView fresh(*view);
        fresh.resize(tl->size());
        const TimelineScene& made = fresh.lanes()->scene();
        ASSERT_EQ(kept.blocks.size(), made.blocks.size()) << step.name;
        EXPECT_EQ(kept.blocksInOrder, made.blocksInOrder) << step.name;
        for (size_t i = 0; i < made.blocks.size(); ++i) {
            const timeline::ShotBlock &k = kept.blocks[i], &m = made.blocks[i];
            EXPECT_EQ(k.shot.toStdString(), m.shot.toStdString()) << step.name << " block " << i;
            EXPECT_DOUBLE_EQ(k.a, m.a) << step.name << " block " << i;
            EXPECT_DOUBLE_EQ(k.b, m.b) << step.name << " block " << i;
            EXPECT_EQ(k.label.toStdString(), m.label.toStdString()) << step.name << " block " << i;
            EXPECT_EQ(k.color, m.color) << step.name << " block " << i;
        }
        EXPECT_EQ(kept.chapterAt, made.chapterAt) << step.name;
        EXPECT_EQ(kept.chapterW, made.chapterW) << step.name;
        ASSERT_EQ(kept.chapterText.size(), made.chapterText.size()) << step.name;
        for (size_t i = 0; i < made.chapterText.size(); ++i)
            EXPECT_EQ(kept.chapterText[i].text().toStdString(), made.chapterText[i].text().toStdString()) << step.name;
        ASSERT_EQ(kept.handles.size(), made.handles.size()) << step.name;
        for (size_t i = 0; i < made.handles.size(); ++i) EXPECT_DOUBLE_EQ(kept.handles[i].at, made.handles[i].at) << step.name;
        ASSERT_EQ(kept.items.size(), made.items.size()) << step.name;
        for (size_t i = 0; i < made.items.size(); ++i) {
            EXPECT_EQ(kept.items[i].id, made.items[i].id) << step.name;
            EXPECT_DOUBLE_EQ(kept.items[i].a, made.items[i].a) << step.name;
            EXPECT_DOUBLE_EQ(kept.items[i].b, made.items[i].b) << step.name;
            EXPECT_EQ(kept.items[i].row, made.items[i].row) << step.name;
        }
    }
    EXPECT_TRUE(lanes()->scene().blocks.front().label.contains("Someone Else") ||
                lanes()->scene().blocks.back().label.contains("Someone Else"));
}

TEST_F(TimelineViewTest, TrimHandlesWaitForTheLength)
{
    openTimeline();
    setPieces({{0, 4}, {6, 9}});
    // As before the recordings have loaded: the show's length is still 0.
    TimelineSources src = lanes()->sources();
    src.length = [] { return 0.0; };
    lanes()->setSources(src);
    const int before = steps();
    // The last end handle (programme 7) does not take the drag; the lane's background does.
    drag(lanes(), at(7, 49), at(7, 49) + QPointF(-100, 0));
    EXPECT_EQ(steps(), before);
    EXPECT_NEAR(view->edit().pieces()[1].b, 9, 1e-9);
}

TEST_F(TimelineViewTest, GraphicMovesAndLeftEdgesSnapToThePlayheadOnly)
{
    openTimeline();
    setPieces({{0, length()}});
    setShots({{0, 8, {"p0"}}, {8, length(), {"p1"}}});
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{QJsonObject{{"id", "g1"}, {"type", "text"}, {"text", "Hello"}, {"s", 2}, {"dur", 3}}});
    });
    view->show()->seek(5);
    QCoreApplication::processEvents();
    const double y = lanes()->scene().bands.shotH + 3 + 10;
    const int before = steps();

    // A click selects the graphic and seeks into it; no step.
    click(lanes(), at(3, y));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(view->selOv, std::optional<QString>("g1"));
    EXPECT_NEAR(view->show()->time(), 2 + 1.5, 1e-6);

    // Dropped 0.04 s (2 points) before the playhead at 5: starts exactly at the playhead.
    view->show()->seek(5);
    drag(lanes(), at(3, y), at(3, y) + QPointF(148, 0));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTexts().back(), "Move graphic");
    EXPECT_DOUBLE_EQ(view->edit().overlays()[0].s(), 5);
    // Shot edges do not pull: dropped 2 points before the cut to the next shot at 8, it stays
    // where released.
    view->show()->seek(0);
    drag(lanes(), at(6, y), at(6, y) + QPointF(146, 0));   // start 5 + 2.92 = 7.92
    EXPECT_NEAR(view->edit().overlays()[0].s(), 7.92, 1e-6);

    // With "tlSnap" off it lands where released.
    Settings::shared().set("tlSnap", false);
    drag(lanes(), at(9, y), at(9, y) + QPointF(-144, 0));  // 7.92 − 2.88 = 5.04
    EXPECT_NEAR(view->edit().overlays()[0].s(), 5.04, 1e-6);
    EXPECT_EQ(steps(), before + 3);

    // The right edge changes the length only: one step "Graphic length".
    drag(lanes(), at(5.04 + 3, y) + QPointF(-3, 0), at(5.04 + 3, y) + QPointF(47, 0));
    EXPECT_EQ(undoTexts().back(), "Graphic length");
    EXPECT_NEAR(view->edit().overlays()[0].dur(), 4, 1e-6);
    EXPECT_NEAR(view->edit().overlays()[0].s(), 5.04, 1e-6);

    // The left edge, snapping again: 2 points short of the shot edge at 8 it stays where
    // released, its end kept.
    Settings::shared().set("tlSnap", true);
    emit view->stateChanged();
    drag(lanes(), at(5.04, y) + QPointF(2, 0), at(5.04, y) + QPointF(148, 0));   // 5.04 + 2.92 = 7.96
    EXPECT_EQ(undoTexts().back(), "Graphic start");
    EXPECT_NEAR(view->edit().overlays()[0].s(), 7.96, 1e-6);
    EXPECT_NEAR(view->edit().overlays()[0].s() + view->edit().overlays()[0].dur(), 9.04, 1e-6);
}

TEST_F(TimelineViewTest, BladeSplitsAtTheClickAndRangeSetsTheMarks)
{
    openTimeline();
    setPieces({{0, length()}});
    setShots({{0, length(), {"p0"}}});
    view->tool = Tool::Blade;
    const int before = steps();
    click(lanes(), at(3, 50));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTexts().back(), "Split shot");
    const QList<Shot> shots = view->edit().shots();
    ASSERT_EQ(shots.size(), 2);
    EXPECT_NEAR(shots[1].s0, 3, 0.021);

    view->tool = Tool::Range;
    drag(lanes(), at(6, 120), at(2, 120));
    ASSERT_TRUE(view->inMark && view->outMark);
    EXPECT_NEAR(*view->inMark, 2, 0.021);
    EXPECT_NEAR(*view->outMark, 6, 0.021);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_FALSE(lanes()->rangeFrom);
    // The cut button of the strip is enabled now.
    EXPECT_TRUE(tl->strip()->cutButton()->isEnabled());

    // The select tool only scrubs.
    view->tool = Tool::Select;
    drag(lanes(), at(1, 50), at(4, 50));
    EXPECT_NEAR(view->program(), 4, 0.021);
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(TimelineViewTest, MuteTwiceAndFoldsKeptInTheSettings)
{
    openTimeline();
    const int before = steps();
    QTest::mouseClick(tl->labels()->muteButton(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->edit().mix(people()[0]).mute);
    QTest::mouseClick(tl->labels()->muteButton(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->edit().mix(people()[0]).mute);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(undoTexts().mid(before), QStringList({"Mute", "Mute"}));

    const int open = tl->preferredHeight();
    QTest::mouseClick(tl->labels()->graphicsFold(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(Settings::shared().value("tlGraphicsOpen"), QVariant(false));
    QTest::mouseClick(tl->labels()->collapse(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(Settings::shared().value("tlVoicesOpen"), QVariant(false));
    EXPECT_LT(tl->preferredHeight(), open);
    ASSERT_NE(tl->labels()->voicesFold(), nullptr);
    QTest::mouseClick(tl->labels()->voicesFold(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(Settings::shared().value("tlVoicesOpen"), QVariant(true));
    EXPECT_EQ(steps(), before + 2);   // folding is no edit
}

TEST_F(TimelineViewTest, ZoomCentresThePlayheadAndTheStripFollows)
{
    openTimeline();
    setPieces({{0, length()}});
    view->show()->seek(length() / 2);
    QTest::mouseClick(tl->strip()->closeUpButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->tlZoom, std::optional<double>(60));
    const double px = timeline::x(view->program(), 60) - lanes()->scrollX();
    EXPECT_NEAR(px, lanes()->width() / 2.0, 1.0);
    QTest::mouseClick(tl->strip()->fitButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->tlZoom);
    EXPECT_EQ(tl->strip()->slider()->value(), tl->strip()->slider()->minimum());
    EXPECT_DOUBLE_EQ(lanes()->scrollX(), 0);
}

TEST_F(TimelineViewTest, WheelScrollsSliderAndPinchZoom)
{
    openTimeline(240);
    setPieces({{0, length()}});
    view->show()->seek(0);
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(lanes()->scrollX(), 0);
    // A plain wheel notch scrolls sideways 48 points; a trackpad by its pixels.
    {
        QWheelEvent notch(QPointF(200, 100), lanes()->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes(), &notch);
        EXPECT_DOUBLE_EQ(lanes()->scrollX(), 48);
        QWheelEvent swipe(QPointF(200, 100), lanes()->mapToGlobal(QPointF(200, 100)), QPoint(-30, 0), QPoint(-60, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(lanes(), &swipe);
        EXPECT_DOUBLE_EQ(lanes()->scrollX(), 78);
    }
    // Ctrl with the wheel zooms out.
    {
        QWheelEvent zoom(QPointF(200, 100), lanes()->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes(), &zoom);
        ASSERT_TRUE(view->tlZoom);
        EXPECT_LT(*view->tlZoom, 240);
    }
    // The slider's left end is the fit zoom itself, not "fit".
    QSlider* slider = tl->strip()->slider();
    slider->setValue(slider->minimum());
    ASSERT_TRUE(view->tlZoom);
    EXPECT_DOUBLE_EQ(*view->tlZoom, timeline::fitPPS(view->edit().length(), lanes()->fitWidth()));
    // A pinch zooms from where it began and stops at 240.
    view->tlZoom = 20;
    emit view->stateChanged();
    auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent g(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(300, 100), QPointF(300, 100),
                              lanes()->mapToGlobal(QPointF(300, 100)), value, QPointF());
        QApplication::sendEvent(lanes(), &g);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.5);
    EXPECT_NEAR(*view->tlZoom, 30, 1e-9);
    pinch(Qt::ZoomNativeGesture, 1.0);
    EXPECT_NEAR(*view->tlZoom, 60, 1e-9);
    for (int i = 0; i < 5; ++i) pinch(Qt::ZoomNativeGesture, 1.0);
    EXPECT_DOUBLE_EQ(*view->tlZoom, 240);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(lanes()->pinchFrom);
}

TEST_F(TimelineViewTest, FollowKeepsThePlayheadInView)
{
    openTimeline(240);
    ASSERT_GT(length(), 25);
    setPieces({{0, length()}});
    const double w = lanes()->width();
    auto playheadX = [&] { return timeline::x(view->program(), 240) - lanes()->scrollX(); };
    // A seek out of view while paused centres the playhead.
    view->show()->seek(10);
    QCoreApplication::processEvents();
    EXPECT_NEAR(playheadX(), w / 2, 1.0);
    // While playing the view pages forward, leaving the playhead near its left edge.
    view->show()->shuttle(1);
    view->show()->seek(20);
    QCoreApplication::processEvents();
    EXPECT_NEAR(playheadX(), 0.08 * w, 1.0);
    // A move within the view does not scroll.
    const double before = lanes()->scrollX();
    view->show()->seek(21);
    EXPECT_DOUBLE_EQ(lanes()->scrollX(), before);
    view->show()->pause();
    // With "tlFollow" off the view never scrolls on its own, but a zoom still centres.
    Settings::shared().set("tlFollow", false);
    QCoreApplication::processEvents();
    view->show()->seek(2);
    EXPECT_DOUBLE_EQ(lanes()->scrollX(), before);
    view->show()->seek(20);
    EXPECT_DOUBLE_EQ(lanes()->scrollX(), before);
    view->zoomTimeline(0.625);
    QCoreApplication::processEvents();
    EXPECT_NEAR(timeline::x(view->program(), *view->tlZoom) - lanes()->scrollX(), w / 2, 1.0);
}

TEST_F(TimelineViewTest, ContextMenuHooksNameWhatIsUnderThePointer)
{
    openTimeline();
    setPieces({{0, length()}});
    setShots({{0, 4, {"p0"}}, {4, length(), {"p1"}}});
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{QJsonObject{{"id", "g1"}, {"type", "text"}, {"s", 1}, {"dur", 2}}});
    });
    QStringList calls;
    tl->menus().shot = [&](const QString& id, const QPoint&) { calls << "shot " + id; };
    tl->menus().graphic = [&](const QString& id, const QPoint&) { calls << "graphic " + id; };
    tl->menus().voice = [&](const QString& pid, const QString&, const QPoint&) { calls << "voice " + pid; };
    tl->menus().ruler = [&](const QPoint&) { calls << "ruler"; };
    const timeline::Bands& b = lanes()->scene().bands;
    auto menuAt = [&](QWidget* w, QPointF pos) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos.toPoint(), w->mapToGlobal(pos.toPoint()));
        QApplication::sendEvent(w, &e);
    };
    menuAt(lanes(), at(6, 50));
    menuAt(lanes(), at(2, b.shotH + 13));
    menuAt(lanes(), at(2, b.shotH + b.gfxH + 38 + 19));
    menuAt(lanes(), at(2, 10));
    menuAt(tl->labels(), QPointF(40, b.shotH + b.gfxH + 19));
    EXPECT_EQ(calls, QStringList({"shot sh2", "graphic g1", "voice " + people()[1], "ruler", "voice " + people()[0]}));
}

// Pictures at the fit zoom, 12 and 240 points per second, dark and light, at scale 1 and 1.3.
// The ruler's labels follow the look chosen while the editor is open: dark ink on the light
// look, light ink on the dark one, at both interface scales.
TEST_F(TimelineViewTest, RulerLabelsFollowALookChosenWithTheEditorOpen)
{
    open();
    window->resize(1500, 950);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString dir = shotDir();
    // The lightness of the ruler's darkest and lightest pixels, where the labels are.
    const auto inks = [&] {
        // A new look may build the stage again: the lanes are found anew.
        auto* lanes = window->findChild<TimelineLanes*>();
        if (!lanes) return std::pair{-1.0, -1.0};
        // What the screen shows (not a fresh painting of the widget): a part not painted again
        // after the change keeps its old ink there.
        const QPoint at = lanes->mapTo(window, QPoint(0, 0));
        const QImage img = window->screen()->grabWindow(window->winId(), at.x(), at.y(), lanes->width(), lanes->height()).toImage();
        double lo = 1, hi = 0;
        for (int y = 2; y < int(timeline::kRulerH) - 2; ++y)
            for (int x = 0; x < std::min(img.width(), 600); ++x) {
                const double l = QColor(img.pixel(x, y)).lightnessF();
                lo = std::min(lo, l);
                hi = std::max(hi, l);
            }
        return std::pair{lo, hi};
    };
    for (const double scale : {1.0, 1.3})
        for (const char* look : {"dark", "light", "dark"}) {
            SCOPED_TRACE(std::string(look) + " " + std::to_string(scale));
            Settings::shared().set("uiScale", scale);
            Settings::shared().set("appearance", QString::fromLatin1(look));
            // The window repaints in its own time: waited for, the ink read each turn.
            const bool light = QLatin1String(look) == QLatin1String("light");
            std::pair<double, double> ink;
            QTest::qWaitFor([&] {
                ink = inks();
                return light ? ink.first < 0.5 : ink.second > 0.5;
            }, test::patient(1000));
            window->screen()->grabWindow(window->winId()).save(QString("%1/editor-ruler-%2-x%3.png").arg(dir, look, QString::number(scale)));
            if (light) EXPECT_LT(ink.first, 0.5) << "dark labels on the light ruler";
            else EXPECT_GT(ink.second, 0.5) << "light labels on the dark ruler";
        }
}

// The zoom label ("2 min") takes the ink of a look chosen live, light to dark and back, at the
// same interface scale: the window is not built again then, so the label must follow itself.
TEST_F(TimelineViewTest, ZoomLabelFollowsALookChosenWithTheEditorOpen)
{
    Settings::shared().set("appearance", QStringLiteral("light"));
    open();
    window->resize(1500, 950);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString dir = shotDir();
    // The lightness of the label's text against its background, as the screen shows it.
    const auto contrast = [&] {
        auto* strip = window->findChild<TimelineToolStrip*>();
        if (!strip || !strip->spanLabel()->isVisible()) return -1.0;
        QLabel* label = strip->spanLabel();
        const QPoint at = label->mapTo(window, QPoint(0, 0));
        const QImage img = window->screen()->grabWindow(window->winId(), at.x(), at.y(), label->width(), label->height()).toImage();
        const double ground = QColor(img.pixel(0, 0)).lightnessF();
        double far = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) far = std::max(far, std::abs(QColor(img.pixel(x, y)).lightnessF() - ground));
        return far;
    };
    for (const char* look : {"light", "dark", "light", "dark"}) {
        SCOPED_TRACE(look);
        Settings::shared().set("appearance", QString::fromLatin1(look));
        QTest::qWait(100);
        window->screen()->grabWindow(window->winId()).save(QString("%1/editor-zoom-label-%2.png").arg(dir, look));
        EXPECT_GT(contrast(), 0.25) << "the zoom label reads against the strip";
    }
}

// The lanes paint what lies under them themselves: a repaint of the lanes reaches no widget
// below them, and what they show under their drawing follows what lies there.
TEST_F(TimelineViewTest, TheLanesPaintAloneAndShowWhatLiesUnderThem)
{
    openTimeline();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    QCoreApplication::processEvents();
    struct Paints : QObject {
        QHash<QObject*, int> seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++seen[o];
            return false;
        }
    } paints;
    for (QWidget* w : {host.get(), static_cast<QWidget*>(tl), static_cast<QWidget*>(lanes())}) w->installEventFilter(&paints);
    lanes()->update();
    QTRY_VERIFY(paints.seen.value(lanes()) > 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.seen.value(host.get()), 0);
    EXPECT_EQ(paints.seen.value(tl), 0);

    // The bottom row of the lanes, under the scroll bar: the lanes draw nothing of their own there.
    const QPoint spot = lanes()->mapTo(host.get(), QPoint(lanes()->width() / 3, lanes()->height() - 1));
    const auto shown = [&] { return host->grab().toImage().pixelColor(spot); };
    EXPECT_EQ(shown(), host->palette().color(QPalette::Window));
    // Another colour under them, in the same appearance.
    QPalette other = host->palette();
    other.setColor(QPalette::Window, QColor(70, 10, 20));
    host->setPalette(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QColor(70, 10, 20));
    // The lanes in another place of the window.
    host->resize(host->width(), host->height() + 40);
    tl->move(0, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(host->grab().toImage().pixelColor(lanes()->mapTo(host.get(), QPoint(lanes()->width() / 3, lanes()->height() - 1))),
              QColor(70, 10, 20));
}

TEST_F(TimelineViewTest, Screenshots)
{
    openTimeline();
    setPieces({{0, 6}, {7, length()}});
    setShots({{0, 4, {"p0"}}, {4, 9, {"p0", "p1"}}, {9, length(), {"p1"}}});
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{
            QJsonObject{{"id", "g1"}, {"type", "lt"}, {"name", "Ada"}, {"s", 1}, {"dur", 4}},
            QJsonObject{{"id", "g2"}, {"type", "text"}, {"text", "Chapter two"}, {"s", 3}, {"dur", 5}},
            QJsonObject{{"id", "g3"}, {"type", "text"}, {"macKind", "title"}, {"text", "Big idea"}, {"s", 10}, {"dur", 3}}});
        d.insert("markers", QJsonArray{QJsonObject{{"id", "m1"}, {"kind", "chapter"}, {"s", 2}, {"label", "Hello"}}});
    });
    view->selOv = "g2";
    view->setHoverLine(std::make_pair(11.0, 12.5));   // a script line under the pointer
    view->inMark = 8;
    view->outMark = 10;
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->show()->voices().has_value(); }, test::patient(60000)));
    view->show()->seek(5);
    const QString dir = shotDir();
    for (const double scale : {1.0, 1.3})
        for (const bool dark : {true, false}) {
            Settings::shared().set("uiScale", scale);
            host->setPalette(Theme::palette(dark));
            for (const auto& [name, zoom] : std::vector<std::pair<QString, std::optional<double>>>{
                     {"fit", std::nullopt}, {"12", 12.0}, {"240", 240.0}}) {
                view->tlZoom = zoom;
                emit view->stateChanged();
                QCoreApplication::processEvents();
                host->resize(1200, tl->preferredHeight());
                tl->resize(host->size());
                QCoreApplication::processEvents();
                const QString file = QString("%1/timeline-%2-%3-x%4.png").arg(dir, dark ? "dark" : "light", name,
                                                                               QString::number(scale));
                EXPECT_TRUE(host->grab().save(file)) << file.toStdString();
            }
        }
    // Both lanes folded, the second voice muted.
    Settings::shared().set("tlGraphicsOpen", false);
    Settings::shared().set("tlVoicesOpen", false);
    const QString second = people()[1];
    view->change("Mute", [second](Edit& e) { e.setMix(second, {{"mute", true}}); });
    view->tlZoom = 12.0;
    for (const bool dark : {true, false}) {
        host->setPalette(Theme::palette(dark));
        emit view->stateChanged();
        QCoreApplication::processEvents();
        host->resize(1200, tl->preferredHeight());
        tl->resize(host->size());
        QCoreApplication::processEvents();
        const QString file = QString("%1/timeline-%2-folded-x1.3.png").arg(dir, dark ? "dark" : "light");
        EXPECT_TRUE(host->grab().save(file)) << file.toStdString();
    }
}

namespace {

// A three-hour show of `count` shots over one kept piece: solo shots of each of three people in
// turn, and now and then a shot of all three.
QJsonObject manyShots(int count)
{
    const double length = 3 * 3600;
    QJsonArray shots;
    for (int i = 0; i < count; ++i) {
        const QJsonArray ids = i % 7 == 6 ? QJsonArray{"p0", "p1", "p2"} : QJsonArray{QString("p%1").arg(i % 3)};
        shots.append(QJsonObject{{"id", QString("sh%1").arg(i)}, {"s0", i * length / count}, {"s1", (i + 1) * length / count},
                                 {"lay", ids.size() == 1 ? "solo" : "auto"}, {"slots", ids}});
    }
    const QJsonArray pieces{QJsonObject{{"id", "pc0"}, {"in", 0.0}, {"out", length}}};
    const QJsonArray people{QJsonObject{{"id", "p0"}, {"name", "Ada Lovelace"}, {"role", "host"}, {"file", "ada.mov"}},
                            QJsonObject{{"id", "p1"}, {"name", "Ben Okri"}, {"role", "guest"}, {"file", "ben.mov"}},
                            QJsonObject{{"id", "p2"}, {"name", "Cy Twombly"}, {"role", "guest"}, {"file", "cy.mov"}}};
    return QJsonObject{{"people", people}, {"doc", QJsonObject{{"pieces", pieces}, {"shots", shots}}}, {"title", "Many"}};
}

} // namespace

// With the whole of a three-hour show of 16,000 shots in view every shot block is narrower than
// a point. The lane shows what drawing every block one by one leaves: each a frame at least 2
// points wide with rounded ends, filled, and its colour bar clipped to the frame, so even the
// narrowest block shows its person's colour. At both interface scales, on screens of one and two
// pixels a point, in both appearances.
TEST(ShotLane, NarrowBlocksLeaveWhatDrawingEachOneByOneLeaves)
{
    Document doc{ProjectDocument(manyShots(16000)), QString()};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    double clock = 0;
    for (const double scale : {1.0, 1.3})
        for (const qreal dpr : {1.0, 2.0})
            for (const bool dark : {true, false}) {
                Settings::shared().set("uiScale", scale);
                QWidget host;
                host.setPalette(Theme::palette(dark));
                TimelineLanes lanes(editor, &host);
                TimelineSources sources;
                sources.time = [&clock] { return clock; };
                sources.playing = [] { return false; };
                sources.length = [] { return 3 * 3600.0; };
                sources.voices = [] { return static_cast<const std::vector<Speakers::Voice>*>(nullptr); };
                lanes.setSources(sources);
                lanes.resize(1600, 300);
                editor.tlZoom.reset();   // the widest zoom
                lanes.invalidate();
                const TimelineScene& scene = lanes.scene();
                ASSERT_EQ(scene.blocks.size(), 16000u);
                // Away from the playhead (at the start) and the trim handles (at both ends).
                lanes.setScrollX(scene.width / 2 - 800);
                const double from = lanes.scrollX();
                const QRectF band = timeline::shotBlockRect(scene.bands, 0, 0);
                const auto picture = [&] {
                    QImage img(int(1600 * dpr), int(std::ceil((band.bottom() + 4) * dpr)), QImage::Format_ARGB32_Premultiplied);
                    img.setDevicePixelRatio(dpr);
                    img.fill(Qt::transparent);
                    return img;
                };
                QImage painted = picture();
                {
                    QPainter p(&painted);
                    lanes.paintArea(p, QRect(0, 0, 1600, int(band.bottom() + 4)));
                }
                // Every block in view drawn one by one as the lane's blocks are described.
                QImage drawn = picture();
                int narrow = 0;
                {
                    QPainter p(&drawn);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.translate(-from, 0);
                    p.setPen(Qt::NoPen);
                    const bool darkLook = Theme::isDark(&lanes);
                    for (const timeline::ShotBlock& b : scene.blocks) {
                        const double xa = timeline::x(b.a, scene.pps), xb = timeline::x(b.b, scene.pps);
                        const QRectF r = timeline::shotBlockRect(scene.bands, xa, xb);
                        if (r.right() < from - 10 || r.left() > from + 1610) continue;
                        narrow += xb - xa < 1;
                        QPainterPath frame;
                        frame.addRoundedRect(r, 6, 6);
                        p.fillPath(frame, kit::primary(darkLook, 0.08));
                        QPainterPath strip;
                        strip.addRect(QRectF(r.left(), r.top(), 3, r.height()));
                        p.fillPath(frame.intersected(strip), kit::withAlpha(b.color, 0.6));
                    }
                }
                ASSERT_GT(narrow, 4000) << "blocks under a point in view";
                // The shot band's pixels, compared: apart from the rounding of each blend (thousands
                // of blocks over one another), alike.
                const QRect area(0, int(band.top() * dpr), painted.width(), int(std::ceil(band.height() * dpr)));
                long long off = 0;
                int worst = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const QRgb a = painted.pixel(x, y), c = drawn.pixel(x, y);
                        const int d = std::max({std::abs(qRed(a) - qRed(c)), std::abs(qGreen(a) - qGreen(c)),
                                                std::abs(qBlue(a) - qBlue(c)), std::abs(qAlpha(a) - qAlpha(c))});
                        worst = std::max(worst, d);
                        off += d > 8;
                    }
                const std::string what = "scale " + std::to_string(scale) + ", " + std::to_string(int(dpr)) + " pixels a point, " +
                                         (dark ? "dark" : "light");
                EXPECT_EQ(off, 0) << what << ": pixels off by up to " << worst;
                if (const QString dir = shotDir(); !dir.isEmpty() && dpr == 1) {
                    QImage both(painted.width(), painted.height() * 2, QImage::Format_ARGB32_Premultiplied);
                    both.fill(dark ? Qt::black : Qt::white);
                    QPainter p(&both);
                    painted.setDevicePixelRatio(1);
                    drawn.setDevicePixelRatio(1);
                    p.drawImage(0, 0, painted);
                    p.drawImage(0, painted.height(), drawn);
                    p.end();
                    both.save(QString("%1/shot-lane-16000-%2-x%3.png").arg(dir, dark ? "dark" : "light", QString::number(scale)));
                }
            }
    Settings::shared().remove("uiScale");
}

} // namespace sk::test
