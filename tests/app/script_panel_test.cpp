// The Script panel and the transcription run: the script lines and their order, cutting lines,
// the run on a generated three-person session (Transcribe fills the rows, captions switch on,
// one undo removes the words, Cancel ends the run at once), the filler clean-up, and pictures
// of the panel in both appearances and at two interface scales.
#include "workspace/EditStage.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "playback/TrackPlayer.h"
#include "workspace/Workspace.h"
#include "workspace/Rail.h"
#include "editor_support.h"
#include "analysis/Speakers.h"
#include "kit/Settings.h"
#include "editor/ShotLogic.h"
#include "panels/AutoSwitch.h"
#include "panels/ScriptPanel.h"
#include "panels/Transcription.h"
#include "playback/ShowPlayer.h"
#include "playback/ShowTranscript.h"
#include "timeline/TimelineLanes.h"
#include "render/Captions.h"
#include <QDir>
#include <QScrollArea>
#include <QWindow>
#include <cstdio>
#include <dlfcn.h>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QUndoStack>
#include <map>

using namespace sk;

namespace {

QJsonArray rows(std::initializer_list<std::tuple<const char*, double, double>> words)
{
    QJsonArray out;
    for (const auto& [w, t0, t1] : words)
        out.append(QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}});
    return out;
}

} // namespace

TEST(ScriptLines, SameStartsFollowThePeopleOrderAndCountWhatIsCut)
{
    // Three people, two of them starting a line at the same moment; one id not among the people.
    const QJsonObject words{
        {"p-z", rows({{"zed", 1.0, 1.4}})},
        {"p-b", rows({{"hello", 1.0, 1.5}, {"there.", 1.5, 2.0}, {"later", 9.0, 9.5}})},
        {"p-a", rows({{"hi", 1.0, 1.3}, {"ok", 5.0, 5.2}})},
        {"p-x", QJsonValue("not a list")},
    };
    const QStringList order{"p-b", "p-a"};
    for (int run = 0; run < 3; ++run) {
        const QList<Script::Line> l = Script::lines(words, order);
        ASSERT_EQ(l.size(), 5);
        EXPECT_EQ(l[0].pid, "p-b");
        EXPECT_EQ(l[0].text, "hello there.");
        EXPECT_EQ(l[1].pid, "p-a");
        EXPECT_EQ(l[2].pid, "p-z");   // not among the people: after them
        EXPECT_EQ(l[3].t0, 5.0);
        EXPECT_EQ(l[4].text, "later");
        // One selected start takes every line starting there; the step names the lines cut.
        const QList<Script::Line> sel = Script::selected(l, {1.0});
        EXPECT_EQ(sel.size(), 3);
        EXPECT_EQ(Script::cutName(int(sel.size())), "Cut 3 lines");
    }
    EXPECT_EQ(Script::cutName(1), "Cut line");
    EXPECT_TRUE(Script::lines({}, order).isEmpty());

    // The current line: from its start up to, not including, its end.
    const QList<Script::Line> l = Script::lines(words, order);
    const struct { double t; int row; } now[] = {{0.5, -1}, {1.0, 2}, {1.45, 0}, {2.0, -1}, {5.1, 3}, {9.5, -1}};
    for (const auto& c : now) EXPECT_EQ(Script::current(l, c.t), c.row) << c.t;
}

TEST(ScriptLines, ALineIsCutOnlyWhenNothingBeforeItsEndPlays)
{
    Edit e(QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "a"}, {"in", 0.0}, {"out", 4.0}},
                                             QJsonObject{{"id", "b"}, {"in", 6.0}, {"out", 20.0}}}}});
    const struct { double t0, t1; bool cut; } cases[] = {
        {1.0, 2.0, false},   // kept
        {4.2, 5.8, true},    // wholly inside the cut
        {4.5, 7.0, false},   // starts in the cut, ends in a kept piece
        {5.0, 6.0, true},    // ends exactly where playback resumes
        {25.0, 26.0, true},  // after the end
    };
    for (const auto& c : cases) EXPECT_EQ(Script::isCut(e, {"p", c.t0, c.t1, "x"}), c.cut) << c.t0;
}

// Where the lines stand, all at once, agrees with asking the edit line by line: pieces in
// order (looked up by halving) and out of order.
TEST(ScriptLines, PlacesAgreeWithTheEditLineByLine)
{
    const auto piece = [](const char* id, double a, double b) { return QJsonObject{{"id", id}, {"in", a}, {"out", b}}; };
    const QJsonArray edits[] = {
        {piece("a", 0, 4), piece("b", 6, 20)},
        {piece("a", 6, 20), piece("b", 0, 4)},            // out of order
        {piece("a", 0, 10), piece("b", 5, 12)},           // overlapping
        {piece("a", 2, 2.005), piece("b", 3, 8)},         // a piece shorter than 10 ms
        {},
    };
    QList<Script::Line> lines;
    for (double t0 : {-1.0, 0.0, 1.0, 2.0, 3.99, 4.0, 4.2, 4.5, 5.0, 5.995, 6.0, 7.5, 11.0, 19.995, 20.0, 25.0})
        for (double len : {0.0, 0.5, 1.0, 2.5}) lines << Script::Line{"p", t0, t0 + len, "x"};
    for (const QJsonArray& pieces : edits) {
        const Edit e(QJsonObject{{"pieces", pieces}});
        const QList<Script::Place> at = Script::places(e, lines);
        ASSERT_EQ(at.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(at[i].cut, Script::isCut(e, lines[i])) << pieces.size() << " " << lines[i].t0 << "+" << lines[i].t1;
            EXPECT_DOUBLE_EQ(at[i].program, e.toProgram(lines[i].t0)) << lines[i].t0;
        }
    }
}

TEST(ScriptLines, ARunKeepsThePeopleItDidNotTranscribe)
{
    const QJsonObject earlier{{"a", rows({{"old", 0, 1}})}, {"b", rows({{"old", 0, 1}})}};
    const QJsonObject fresh{{"b", rows({{"new", 0, 1}})}};
    const QJsonObject m = Transcription::merged(earlier, fresh);
    EXPECT_EQ(m.value("a"), earlier.value("a"));
    EXPECT_EQ(m.value("b"), fresh.value("b"));
    EXPECT_EQ(Transcription::merged(QJsonValue("broken"), fresh), fresh);
}

namespace {

struct ScriptRoad : test::EditorTest {
    void TearDown() override
    {
        for (const char* k : {"uiScale", "appearance"}) Settings::shared().remove(QString::fromLatin1(k));
        test::EditorTest::TearDown();
    }
    ScriptPanel* panel()
    {
        // The panel the host shows (a replaced one may still wait for its deletion).
        EditStage* st = Workspace::of(view)->editStage();
        return st ? qobject_cast<ScriptPanel*>(st->panelHost()->panel()) : nullptr;
    }
    void openScript()
    {
        window->resize(1500, 950);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        view->openRail(Rail::Script);
        Workspace::of(view)->refreshStage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel() != nullptr && panel()->isVisible(); }, test::patient(3000)));
    }
    // The duo session with forty short lines, one line of text each, and the Script panel open.
    void openShortLines()
    {
        open(QStringLiteral("duo"));
        QJsonArray words;
        for (int i = 0; i < 40; ++i) {
            const double t = 0.5 + i * 0.8;
            words.append(QJsonObject{{"w", QStringLiteral("Line %1 of the script.").arg(i)}, {"t0", t}, {"t1", t + 0.5}});
        }
        ProjectDocument value = view->document()->value();
        value.json["words"] = QJsonObject{{people()[0], words}};
        view->document()->setValue(value);
        openScript();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->model()->rowCount() >= 10; }, test::patient(3000)));
    }
    // Waits until every row is as tall as its text needs at the list's width now, each right
    // under the one before.
    bool rowsFitTheirText()
    {
        const bool fit = QTest::qWaitFor([&] {
            ScriptPanel* p = panel();
            if (!p || !p->isVisible() || p->model()->rowCount() == 0) return false;
            QStyleOptionViewItem option;
            option.initFrom(p->list());
            option.widget = p->list();
            for (int i = 0; i < p->model()->rowCount(); ++i) {
                const QModelIndex row = p->model()->index(i);
                const QRect r = p->list()->visualRect(row);
                if (r.height() != p->list()->itemDelegate()->sizeHint(option, row).height()) return false;
                if (i > 0 && r.top() != p->list()->visualRect(p->model()->index(i - 1)).bottom() + 1) return false;
            }
            return true;
        }, test::patient(2000));
        if (!fit) {
            QStringList h;
            for (int i = 0; i < panel()->model()->rowCount(); ++i) {
                const QRect r = panel()->list()->visualRect(panel()->model()->index(i));
                h << QStringLiteral("%1+%2").arg(r.top()).arg(r.height());
            }
            std::printf("rows (top+height): %s\n", qPrintable(h.join(' ')));
        }
        return fit;
    }
    std::optional<std::pair<double, double>> span(int row)
    {
        const Script::Line& l = panel()->model()->row(row).line;
        return std::make_pair(l.t0, l.t1);
    }
    void shoot(const QString& name)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        EditStage* st = Workspace::of(view)->editStage();
        ASSERT_NE(st, nullptr);
        QTest::qWait(80);
        st->panelHost()->grab().save(dir + "/" + name + ".png");
    }
    // Moves the pointer to the middle of a widget and waits until the widget has it (under X the
    // move arrives later; a widget that moved meanwhile is pointed at again).
    bool pointTo(QWidget* w)
    {
        QTest::mouseMove(w, w->rect().center());
        return QTest::qWaitFor([&] {
            if (w->underMouse()) return true;
            if (QApplication::widgetAt(QCursor::pos()) != w && !w->isAncestorOf(QApplication::widgetAt(QCursor::pos())))
                QTest::mouseMove(w, w->rect().center());
            return false;
        }, test::patient(5000));
    }
    // The whole window, as the display shows it.
    void shootWindow(const QString& name)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        QTest::qWait(80);
        window->grab().save(dir + "/window-" + name + ".png");
    }
    // Every look and scale: light and dark, uiScale 1 and 1.3.
    void shootAll(const QString& name)
    {
        everyLook([&](const QString& look, const QString& scale) {
            shoot(QStringLiteral("panel-%1-%2-%3").arg(name, look, scale));
        });
    }
};

} // namespace

TEST_F(ScriptRoad, TranscribeFillsTheScriptAndOneUndoRemovesIt)
{
    if (Transcription::unavailable()) GTEST_SKIP() << "no speech model here";
    open(QStringLiteral("duo"));
    openScript();
    ScriptPanel* p = panel();
    auto* button = p->findChild<QPushButton*>("transcribe");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << view->ui.left << int(view->rail) << p->isVisible() << p->isVisibleTo(window);
    shootAll("script-empty");
    p = panel();   // a change of look may rebuild the stage
    button = p->findChild<QPushButton*>("transcribe");
    EXPECT_FALSE(view->edit().doc.contains("captions"));
    const int before = window->undoStack()->count();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->transcribing.has_value());
    Workspace::of(view)->refreshStage();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_NE(window->findChild<TranscribeSheet*>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->transcribing; }, test::patient(240000)));
    const QJsonObject words = view->document()->value().json.value("words").toObject();
    ASSERT_EQ(words.size(), people().size());
    for (const QString& id : people()) EXPECT_FALSE(words.value(id).toArray().isEmpty()) << id.toStdString();
    // One "Transcribe" step; captions switched on without a step of their own.
    EXPECT_EQ(window->undoStack()->count(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Transcribe");
    EXPECT_TRUE(view->edit().doc.value("captions").toObject().value("on").toBool());
    Workspace::of(view)->refreshStage();
    QTest::qWait(50);
    EXPECT_GT(p->model()->rowCount(), 5);
    EXPECT_TRUE(p->list()->isVisible());
    // The captions show on the canvas where somebody speaks.
    const Script::Line first = p->model()->row(0).line;
    view->show()->seek((first.t0 + first.t1) / 2);
    EXPECT_TRUE(Workspace::of(view)->captionNow().has_value());

    // Shift-click two lines of different starts: "Cut 2 lines" cuts both as one step.
    p->clickRow(1, true);
    p->clickRow(3, true);
    auto* cut = p->findChild<QPushButton*>("cutSelection");
    ASSERT_TRUE(cut->isVisible());
    EXPECT_EQ(cut->text(), "Cut 2 lines");
    shootAll("script");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->isVisible(); }, test::patient(2000)));
    p = panel();
    cut = p->findChild<QPushButton*>("cutSelection");
    const Script::Line l1 = p->model()->row(1).line, l3 = p->model()->row(3).line;
    QTest::mouseClick(cut, Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Cut 2 lines");
    EXPECT_TRUE(view->scriptSel.isEmpty());
    EXPECT_TRUE(Script::isCut(view->edit(), l1));
    EXPECT_TRUE(Script::isCut(view->edit(), l3));
    view->undo();

    // The fillers the transcript holds ("um", "uh"…) go as one "Remove filler words" step.
    const int fillers = p->fillerCount();
    if (fillers > 0) {
        auto* remove = p->findChild<QPushButton*>("removeFillers");
        ASSERT_TRUE(remove->isVisible());
        EXPECT_EQ(remove->text(), QStringLiteral("Remove %1 fillers").arg(fillers));
        const double length = view->edit().length();
        QTest::mouseClick(remove, Qt::LeftButton);
        // The removal waits for the voice measurement (the cross-talk test needs it).
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->undoStack()->undoText() == "Remove filler words"; }, test::patient(60000)));
        // The count leaves out the cross-talk test; the removal cuts the fillers nobody else
        // talks over.
        const QJsonObject said = view->document()->value().json.value("words").toObject();
        const auto taken = Edit::fillers(said, &*view->show()->voices());
        if (!taken.isEmpty()) {
            EXPECT_LT(view->edit().length(), length);
        } else {
            EXPECT_EQ(view->edit().length(), length);
        }
        view->undo();
    }

    // Undo takes the words away and offers no redo; captions stay as they are.
    ASSERT_EQ(window->undoStack()->undoText(), "Transcribe");
    view->undo();
    EXPECT_EQ(view->document()->value().json.value("words"), QJsonObject());   // the new project's empty one
    EXPECT_NE(window->undoStack()->redoText(), "Transcribe");
    EXPECT_TRUE(view->edit().doc.value("captions").toObject().value("on").toBool());
    Workspace::of(view)->refreshStage();
    EXPECT_TRUE(p->findChild<QPushButton*>("transcribe")->isVisible());
}

// Transcribe pressed right after opening, while the voices are still being measured: the run
// waits for them, so each person keeps only their own words, not the other voice heard on
// their microphone.
TEST_F(ScriptRoad, ARunAskedForBeforeTheVoicesAreInWaitsForThem)
{
    if (Transcription::unavailable()) GTEST_SKIP() << "no speech model here";
    open(QStringLiteral("duo"));
    if (view->show()->voices()) GTEST_SKIP() << "the voices were measured before the click";
    Transcription::start(view);
    // On request, the sheet shown while the voices are measured, in both looks at two scales.
    if (const QString shots = shotsDir(); !shots.isEmpty()) {
        everyLook([&](const QString& look, const QString& scale) {
            TranscribeSheet sheet(view);
            sheet.adjustSize();
            sheet.grab().save(QDir(shots).filePath("transcribe-sheet-" + look + "-" + scale + ".png"));
        }, 50);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->transcribing; }, test::patient(240000)));
    ASSERT_TRUE(view->show()->voices().has_value());
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(*view->show()->voices(), view->show()->length());
    const QJsonObject words = view->document()->value().json.value("words").toObject();
    ASSERT_EQ(words.size(), people().size());
    for (const QString& id : people()) {
        const QJsonArray said = words.value(id).toArray();
        EXPECT_FALSE(said.isEmpty()) << id.toStdString();
        EXPECT_EQ(ShowTranscript::ownWords(said, id, talkers).size(), said.size()) << id.toStdString();
    }
}

// The sheet is a window of its own: all its type follows the interface scale, the heading too.
TEST_F(ScriptRoad, TheTranscribeSheetFollowsTheInterfaceScale)
{
    open(QStringLiteral("duo"));
    const auto sizes = [&] {
        TranscribeSheet sheet(view);
        std::map<QString, int> px;
        for (QLabel* l : sheet.findChildren<QLabel*>()) px[l->text()] = QFontInfo(l->font()).pixelSize();
        return px;
    };
    Settings::shared().set("uiScale", 1.0);
    const auto small = sizes();
    Settings::shared().set("uiScale", 1.3);
    const auto large = sizes();
    Settings::shared().remove("uiScale");
    ASSERT_EQ(small.size(), large.size());
    ASSERT_TRUE(small.count("Transcribing on this computer"));
    for (const auto& [text, px] : small) EXPECT_GT(large.at(text), px) << text.toStdString();
}

TEST_F(ScriptRoad, CancelEndsTheRunAtOnceAndStoresNothing)
{
    if (Transcription::unavailable()) GTEST_SKIP() << "no speech model here";
    open(QStringLiteral("panel"));
    openScript();
    const int before = window->undoStack()->count();
    const QJsonValue words = view->document()->value().json.value("words");
    Transcription::start(view);
    ASSERT_TRUE(view->transcribing.has_value());
    QTest::qWait(300);
    auto* cancel = window->findChild<QPushButton*>("transcribeCancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(view->transcribing.has_value());   // the run is over when the click returns
    QTest::qWait(1500);   // a late result of the worker is dropped
    EXPECT_EQ(view->document()->value().json.value("words"), words);
    EXPECT_EQ(window->undoStack()->count(), before);
    EXPECT_EQ(window->findChild<TranscribeSheet*>(), nullptr);
    EXPECT_FALSE(view->edit().doc.contains("captions"));
}

// A long transcript is read on a worker: the panel answers at once, the rows follow, and when
// the transcript changes again before the reading ends only the newest one is shown.
TEST_F(ScriptRoad, ALongTranscriptIsReadAsideAndTheNewestWins)
{
    open(QStringLiteral("duo"));
    openScript();
    ScriptPanel* p = panel();
    ASSERT_NE(p, nullptr);
    const auto transcript = [&](int sentences, const char* last) {
        QJsonArray a;
        double t = 0;
        for (int i = 0; i < sentences; ++i) {
            for (int k = 0; k < 9; ++k, t += 0.3) a.append(QJsonObject{{"w", k == 0 ? "um" : "word"}, {"t0", t}, {"t1", t + 0.25}});
            a.append(QJsonObject{{"w", QString::fromLatin1(last)}, {"t0", t}, {"t1", t + 0.25}});
            t += 1.5;
        }
        return QJsonObject{{people()[0], a}};
    };
    const auto put = [&](const QJsonObject& words) {
        ProjectDocument value = view->document()->value();
        value.json["words"] = words;
        view->document()->setValue(value);
        p->refresh();
    };
    put(transcript(600, "first."));      // 6,000 words
    EXPECT_TRUE(p->reading());
    const QJsonObject second = transcript(700, "second.");
    put(second);                         // overtakes the first reading
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->reading(); }, test::patient(10000)));
    QTest::qWait(200);                   // the overtaken reading has landed too, and was dropped
    ASSERT_EQ(p->model()->rowCount(), 700);
    EXPECT_TRUE(p->model()->row(699).line.text.endsWith("second.")) << p->model()->row(699).line.text.toStdString();
    // The worker counts as the removal cuts: the fillers still played, with the cross-talk
    // test once the voices are measured.
    p->refresh();
    const auto& voices = view->show()->voices();
    EXPECT_EQ(p->fillerCount(), view->edit().fillersLeft(second, voices ? &*voices : nullptr).size());
    // Only those inside the programme count: most of this transcript lies past the show's end.
    EXPECT_GT(p->fillerCount(), 0);
    EXPECT_TRUE(p->list()->isVisible());
}

// Hovering a row draws its band on the timeline; leaving the list takes the band away.
TEST_F(ScriptRoad, TheHoveredLineShowsOnTheTimelineUntilThePointerLeaves)
{
    open(QStringLiteral("duo"));
    {
        ProjectDocument value = view->document()->value();
        value.json["words"] = QJsonObject{{people()[0], rows({{"Hello", 4.0, 4.4}, {"there.", 4.4, 5.0}})},
                                          {people()[1], rows({{"Hi.", 7.0, 7.5}})}};
        view->document()->setValue(value);
    }
    openScript();
    ScriptPanel* p = panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->model()->rowCount() == 2 && p->list()->isVisible(); }, test::patient(3000)));
    auto* lanes = window->findChild<TimelineLanes*>();
    ASSERT_NE(lanes, nullptr);
    EXPECT_TRUE(lanes->scene().hoverRanges.isEmpty());

    QWidget* rowsArea = p->list()->viewport();
    const QPoint second = p->list()->visualRect(p->model()->index(1)).center();
    QMouseEvent move(QEvent::MouseMove, second, rowsArea->mapToGlobal(second), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rowsArea, &move);
    ASSERT_EQ(view->hoverLine(), std::make_optional(std::make_pair(7.0, 7.5)));
    const auto band = lanes->scene().hoverRanges;
    ASSERT_EQ(band.size(), 1);
    EXPECT_NEAR(band[0].first, view->edit().toProgram(7.0), 1e-9);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rowsArea, &leave);
    EXPECT_FALSE(view->hoverLine());
    EXPECT_TRUE(lanes->scene().hoverRanges.isEmpty());
}

// The band goes with the rows under the pointer: when the panel is switched away (Ctrl+1, Tab)
// and when the rows scroll under a pointer that stays put. The hover cut button has its help.
TEST_F(ScriptRoad, TheBandGoesWhenThePanelGoesOrTheRowsScrollUnderThePointer)
{
    openShortLines();
    auto* lanes = window->findChild<TimelineLanes*>();
    ASSERT_NE(lanes, nullptr);
    // Points at a row and waits until the panel has the move: under X it arrives later, and a
    // row that moved meanwhile (the rows are laid out in batches) is pointed at again.
    const auto hoverRow = [&](int row) {
        ScriptPanel* p = panel();
        QWidget* rowsArea = p->list()->viewport();
        const auto centre = [&] { return p->list()->visualRect(p->model()->index(row)).center(); };
        QTest::mouseMove(rowsArea, centre());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            if (view->hoverLine() == span(row)) return true;
            if (p->list()->indexAt(rowsArea->mapFromGlobal(QCursor::pos())).row() != row) QTest::mouseMove(rowsArea, centre());
            return false;
        }, test::patient(5000))) << "row " << row;
        return p->list()->visualRect(p->model()->index(row));
    };
    const int lines = panel()->model()->rowCount();

    // Ctrl+1: the Media panel takes the place of the rows under the pointer.
    hoverRow(1);
    ASSERT_EQ(view->hoverLine(), span(1));
    ASSERT_FALSE(lanes->scene().hoverRanges.isEmpty());
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(view->rail, Rail::Media);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->hoverLine(); }, test::patient(2000)));
    EXPECT_TRUE(lanes->scene().hoverRanges.isEmpty());

    // Tab hides the panel under the pointer.
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->isVisible() && panel()->model()->rowCount() == lines; },
                                test::patient(3000)));
    hoverRow(2);
    ASSERT_EQ(view->hoverLine(), span(2));
    QWidget* left = window->findChild<QWidget*>("leftPanel");
    ASSERT_NE(left, nullptr);
    const int full = left->width();
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->ui.left && !panel()->isVisible(); }, test::patient(2000)));
    EXPECT_FALSE(view->hoverLine());
    EXPECT_TRUE(lanes->scene().hoverRanges.isEmpty());
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->isVisible() && left->width() == full; }, test::patient(2000)));

    // The wheel scrolls the rows under a still pointer: the row now under it is the hovered one.
    ScriptPanel* p = panel();
    const QRect first = hoverRow(0);
    ASSERT_EQ(view->hoverLine(), span(0));
    QWidget* rowsArea = p->list()->viewport();
    const QPoint at = first.center();
    QWheelEvent wheel(at, rowsArea->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(rowsArea, &wheel);
    ASSERT_GT(p->list()->verticalScrollBar()->value(), 0);
    const int under = p->list()->indexAt(at).row();
    ASSERT_GT(under, 0);
    EXPECT_EQ(view->hoverLine(), span(under));
    ASSERT_EQ(lanes->scene().hoverRanges.size(), 1);
    EXPECT_NEAR(lanes->scene().hoverRanges[0].first, view->edit().toProgram(span(under)->first), 1e-9);

    // The hover cut button's help.
    const QRect row = hoverRow(under).adjusted(0, 2, 0, -2);
    const QPoint button = ScriptDelegate::cutButton(row).center();
    QHelpEvent help(QEvent::ToolTip, button, rowsArea->mapToGlobal(button));
    QApplication::sendEvent(rowsArea, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, test::patient(2000)));
    EXPECT_EQ(QToolTip::text(), "Cut this line from the episode");
    QToolTip::hideText();
}

namespace {

// A real wheel. Under X the virtual server's test extension turns it, as a mouse does: the
// server sends the notches to whatever window lies under the pointer. Elsewhere each notch
// reaches the window as the platform hands it over, to go to the widget under the pointer and
// up its parents until one takes it.
class Wheel : public QObject {
public:
    explicit Wheel(QWidget* window) : window_(window)
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            x11_ = dlopen("libX11.so.6", RTLD_NOW);
            xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
            if (x11_ && xtst_) {
                openDisplay_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
                closeDisplay_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
                flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
                button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeButtonEvent"));
                if (openDisplay_ && closeDisplay_ && flush_ && button_) display_ = openDisplay_(nullptr);
            }
        }
        window_->windowHandle()->installEventFilter(this);
    }
    ~Wheel() override
    {
        if (display_) closeDisplay_(display_);
        if (xtst_) dlclose(xtst_);
        if (x11_) dlclose(x11_);
    }
    // Whether the notches come from the X server.
    bool real() const { return display_ != nullptr; }
    // Turns the wheel by `notches` over the pointer (positive: down, the content moving up) and
    // waits until the window has had them all.
    bool turn(int notches)
    {
        const int want = received_ + 120 * std::abs(notches);
        for (int i = 0; i < std::abs(notches); ++i) {
            if (display_) {
                const unsigned b = notches > 0 ? 5 : 4;
                button_(display_, b, 1, 0);
                button_(display_, b, 0, 0);
                flush_(display_);
            } else {
                const QPoint global = QCursor::pos();
                QWindow* w = window_->windowHandle();
                QWheelEvent e(w->mapFromGlobal(global), global, QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                // As from the platform (sendEvent would take that away): it goes up to the parents.
                QSpontaneKeyEvent::setSpontaneous(&e);
                qApp->notify(w, &e);
            }
        }
        return QTest::qWaitFor([&] { return received_ >= want; }, test::patient(5000));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Wheel) received_ += std::abs(static_cast<QWheelEvent*>(e)->angleDelta().y());
        return false;
    }

private:
    QWidget* window_;
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* display_ = nullptr;
    void* (*openDisplay_)(const char*) = nullptr;
    int (*closeDisplay_)(void*) = nullptr;
    int (*flush_)(void*) = nullptr;
    int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
    int received_ = 0;
};

} // namespace

// The wheel over the panel moves the rows under the pointer and away again, the panel's own
// scroll as much as the rows': at every notch the band on the timeline is the line of the row
// under the pointer, and none when no row is there, also once the pointer has gone to the canvas.
TEST_F(ScriptRoad, ARealWheelOverThePanelLeavesTheBandOnlyWhereARowIsUnderThePointer)
{
    openShortLines();
    ScriptPanel* p = panel();
    auto* lanes = window->findChild<TimelineLanes*>();
    ASSERT_NE(lanes, nullptr);
    auto* outer = qobject_cast<QScrollArea*>(p->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(outer, nullptr);
    QWidget* size = p->findChild<QWidget*>("captionSize");
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(size->isVisible());

    // The row under the pointer as the user sees it: the rows' area must be what shows there.
    const auto rowUnderPointer = [&]() -> std::optional<std::pair<double, double>> {
        const QPoint global = QCursor::pos();
        QWidget* rows = p->list()->viewport();
        if (QApplication::widgetAt(global) != rows) return std::nullopt;
        const QModelIndex i = p->list()->indexAt(rows->mapFromGlobal(global));
        if (!i.isValid()) return std::nullopt;
        return span(i.row());
    };
    const auto bandFollowsThePointer = [&] {
        return QTest::qWaitFor([&] {
            const auto under = rowUnderPointer();
            return view->hoverLine() == under && lanes->scene().hoverRanges.size() == (under ? 1 : 0);
        }, test::patient(2000));
    };

    // The pointer rests on "Caption size" (moved again while the panel still settles); under X
    // the move reaches the window later.
    ASSERT_TRUE(pointTo(size));
    ASSERT_FALSE(view->hoverLine());

    Wheel wheel(window);
    std::printf("wheel: %s\n", wheel.real() ? "X test extension" : "events to the window");
    bool rowsCame = false;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(wheel.turn(1));
        EXPECT_TRUE(bandFollowsThePointer()) << "notch " << i + 1 << " down";
        rowsCame = rowsCame || rowUnderPointer();
    }
    EXPECT_GT(outer->verticalScrollBar()->value(), 0) << "the wheel scrolled the panel";
    EXPECT_TRUE(rowsCame) << "the rows came under the pointer";
    shootWindow(QStringLiteral("wheel-down"));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(wheel.turn(-1));
        EXPECT_TRUE(bandFollowsThePointer()) << "notch " << i + 1 << " up";
    }
    EXPECT_FALSE(rowUnderPointer());
    EXPECT_FALSE(view->hoverLine());
    EXPECT_EQ(static_cast<ScriptDelegate*>(p->list()->itemDelegate())->hover, -1);
    shootWindow(QStringLiteral("wheel-up"));

    // The pointer goes to the canvas: no band, no row drawn hovered.
    QWidget* canvas = Workspace::of(view)->editStage()->canvas();
    ASSERT_TRUE(pointTo(canvas));
    EXPECT_TRUE(bandFollowsThePointer());
    EXPECT_FALSE(view->hoverLine());
    EXPECT_TRUE(lanes->scene().hoverRanges.isEmpty());
    EXPECT_EQ(static_cast<ScriptDelegate*>(p->list()->itemDelegate())->hover, -1);
    shootWindow(QStringLiteral("wheel-canvas"));
}

// A filler at the start or the end of a line that is cut leaves the count: the pad the removal
// would cut around it still plays, the word does not.
TEST_F(ScriptRoad, CuttingALineTakesItsFillersOutOfTheCount)
{
    open(QStringLiteral("duo"));
    view->show()->analyzeVoices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->show()->voices().has_value(); }, test::patient(60000)));
    // Two moments where the other person is not talking, so the cross-talk test keeps the fillers.
    const std::vector<Speakers::Voice>& voices = *view->show()->voices();
    const QString me = people()[0];
    const auto othersQuiet = [&](double t0, double t1) {
        const double mid = (t0 - 0.04 + t1 + 0.04) / 2;
        const QStringList talking = Speakers::talkersAt(voices, std::floor(mid * 20) / 20);
        return std::none_of(talking.begin(), talking.end(), [&](const QString& id) { return id != me; });
    };
    QList<double> at;
    for (double t = 3; t < view->show()->length() - 2 && at.size() < 2; t += 0.1)
        if (othersQuiet(t, t + 0.3) && (at.isEmpty() || t > at.back() + 2.5)) at << t;
    ASSERT_EQ(at.size(), 2);
    const double a = at[0], b = at[1];
    {
        ProjectDocument value = view->document()->value();
        QJsonArray words;
        for (const auto& [w, t0, t1] : {std::tuple{"Um,", a, a + 0.3}, {"hello.", a + 0.3, a + 0.8},
                                        {"Well", b - 0.4, b}, {"um.", b, b + 0.3}})
            words.append(QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}});
        value.json["words"] = QJsonObject{{me, words}};
        view->document()->setValue(value);
    }
    openScript();
    ScriptPanel* p = panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->model()->rowCount() == 2; }, test::patient(3000)));
    auto* remove = p->findChild<QPushButton*>("removeFillers");
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(p->fillerCount(), 2);
    EXPECT_EQ(remove->text(), "Remove 2 fillers");
    const auto cutRow = [&](int row) {
        QWidget* rowsArea = p->list()->viewport();
        const QRect r = p->list()->visualRect(p->model()->index(row));
        QTest::mouseMove(rowsArea, r.center());
        QTest::mouseClick(rowsArea, Qt::LeftButton, {}, ScriptDelegate::cutButton(r.adjusted(0, 2, 0, -2)).center());
    };

    // The line that starts with "Um," (the pad before it still plays).
    cutRow(0);
    ASSERT_EQ(window->undoStack()->undoText(), "Cut line");
    ASSERT_TRUE(p->model()->row(0).cut);
    EXPECT_EQ(p->fillerCount(), 1);
    EXPECT_EQ(remove->text(), "Remove 1 fillers");
    // The line that ends with "um." (the pad after it).
    cutRow(1);
    ASSERT_TRUE(p->model()->row(1).cut);
    EXPECT_EQ(p->fillerCount(), 0);
    EXPECT_FALSE(remove->isVisible());
}

namespace {

// Seconds of the programme that show a source range.
double onScreen(const Edit& e, double s0, double s1)
{
    double sum = 0;
    for (const auto& [a, b] : e.programRanges(s0, s1)) sum += b - a;
    return sum;
}

} // namespace

// After automatic switching, cutting a line leaves no flash of the cut speaker's shot between
// two others: the neighbouring shot takes what is left of it, and the coming-up list shows
// each shot once, in programme order.
TEST_F(ScriptRoad, CuttingALineAfterAutoSwitchingLeavesNoSliverOfItsShot)
{
    open(QStringLiteral("panel"));
    {
        ProjectDocument value = view->document()->value();
        value.json["words"] = spokenWords("panel");
        view->document()->setValue(value);
    }
    view->show()->analyzeVoices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->show()->voices().has_value(); }, test::patient(60000)));
    view->autoOptions.minLen = 2;   // shots that follow the talk closely
    AutoSwitch::applyAuto(*view);
    ASSERT_EQ(window->undoStack()->undoText(), "Auto switch");
    openScript();
    ScriptPanel* p = panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->model()->rowCount() > 10; }, test::patient(5000)));

    // A line whose plain cut would leave its shot on screen for less than a second.
    const Edit before = view->edit();
    std::optional<Script::Line> line;
    for (int i = 0; i < p->model()->rowCount() && !line; ++i) {
        const Script::Line l = p->model()->row(i).line;
        Edit plain = before;
        plain.cutSource({{l.t0, l.t1}});
        for (const Shot& s : before.shots()) {
            const double was = onScreen(before, s.s0, s.s1), now = onScreen(plain, s.s0, s.s1);
            if (now > 0 && now < Edit::kSliver && now < was) line = l;
        }
    }
    ASSERT_TRUE(line) << "the session has a line whose cut leaves a sliver";

    p->cutLines({*line});
    EXPECT_EQ(window->undoStack()->undoText(), "Cut line");
    const Edit after = view->edit();
    EXPECT_TRUE(Script::isCut(after, *line));
    for (const Shot& s : after.shots()) {
        const double was = onScreen(before, s.s0, s.s1), now = onScreen(after, s.s0, s.s1);
        EXPECT_FALSE(now > 0 && now < Edit::kSliver && now < was) << s.id.toStdString() << " keeps " << now << " s";
    }
    for (const Shot& s : after.shots()) {
        const QList<Shot> listed = ShotLogic::comingUp(ShotLogic::shownShots(after, s.id), s.id);
        QStringList listedIds, quickIds;
        for (const Shot& l : listed) listedIds << l.id;
        for (const Shot& l : ShotLogic::comingUp(after, s.id)) quickIds << l.id;
        EXPECT_EQ(quickIds, listedIds) << s.id.toStdString();
        for (qsizetype i = 1; i < listed.size(); ++i)
            EXPECT_LT(after.toProgram(listed[i - 1].s0), after.toProgram(listed[i].s0)) << s.id.toStdString();
    }
}

// The rows stand one under the other as tall as their text, whatever widths the panel passed
// through on its way in: after Ctrl+4 and after Tab, Tab, before the pointer comes near them.
TEST_F(ScriptRoad, TheRowsFitTheirTextAfterThePanelSlidesIn)
{
    open(QStringLiteral("panel"));
    {
        ProjectDocument value = view->document()->value();
        value.json["words"] = spokenWords(QStringLiteral("panel"));
        view->document()->setValue(value);
    }
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* left = window->findChild<QWidget*>("leftPanel");
    ASSERT_NE(left, nullptr);
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->isVisible() && panel()->model()->rowCount() > 10; },
                                test::patient(3000)));
    EXPECT_TRUE(rowsFitTheirText()) << "after Ctrl+4";
    const int full = left->width();
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !left->isVisible(); }, test::patient(2000)));
        QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return left->isVisible() && left->width() == full; }, test::patient(2000)));
        EXPECT_TRUE(rowsFitTheirText()) << "after Tab, Tab";
    }
    // In each look and at both scales (the type, and with it every row, changes size).
    everyLook([&](const QString& look, const QString& scale) {
        EXPECT_TRUE(rowsFitTheirText()) << look.toStdString() << " " << scale.toStdString();
        shootWindow(QStringLiteral("rows-%1-%2").arg(look, scale));
    });
}

// "Cut line" with the playhead inside the line: the canvas shows the programme's picture at the
// playhead (where it goes on after the cut, as the export shows it), not a frame of the stretch
// just cut, without the playhead being moved by hand.
TEST_F(ScriptRoad, CuttingTheLineUnderThePlayheadShowsTheProgrammesPictureThere)
{
    open(QStringLiteral("duo"));
    {
        ProjectDocument value = view->document()->value();
        value.json["words"] = QJsonObject{{people()[0], rows({{"Well,", 16.0, 16.6}, {"here", 20.5, 21.0},
                                                             {"it", 21.0, 21.6}, {"goes.", 21.6, 22.6}})}};
        view->document()->setValue(value);
    }
    openScript();
    ScriptPanel* p = panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->model()->rowCount() == 2; }, test::patient(3000)));
    ASSERT_EQ(p->model()->row(1).line.t0, 20.5);

    // The canvas as the editor draws it, once every camera shows its frame for the playhead.
    const auto canvas = [&] {
        waitForCameras(view->show()->time());
        Preview preview(view->show()->mixer());
        preview.resize(656, 376);
        preview.setInputs(Workspace::of(view)->player());
        QImage img(preview.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter painter(&img);
        preview.paintCanvas(painter);
        return img;
    };
    const double at = 21.1;
    view->show()->pause();
    view->show()->seek(at);
    const QImage before = canvas();

    // The row's own cut button, clicked.
    QWidget* rowsArea = p->list()->viewport();
    const QRect r = p->list()->visualRect(p->model()->index(1));
    QTest::mouseMove(rowsArea, r.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hoverLine().has_value(); }, test::patient(5000)));
    QTest::mouseClick(rowsArea, Qt::LeftButton, {}, ScriptDelegate::cutButton(r.adjusted(0, 2, 0, -2)).center());
    ASSERT_EQ(window->undoStack()->undoText(), "Cut line");
    const Edit e = view->edit();
    const double there = e.toSource(e.toProgram(at));   // where the programme goes on
    ASSERT_GT(there, 22.0) << "the cut takes the playhead's moment";

    const QImage after = canvas();
    view->show()->seek(there);
    const QImage programme = canvas();
    const auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); y += 2)
            for (int x = 0; x < a.width(); x += 2) {
                const QRgb c = a.pixel(x, y), d = b.pixel(x, y);
                n += std::max({std::abs(qRed(c) - qRed(d)), std::abs(qGreen(c) - qGreen(d)), std::abs(qBlue(c) - qBlue(d))}) > 40;
            }
        return n;
    };
    ASSERT_GT(differing(before, programme), 50) << "the pictures of the two moments differ";
    EXPECT_EQ(differing(after, programme), 0) << "after the cut the canvas shows the programme's picture";
    EXPECT_NEAR(view->edit().toProgram(view->show()->time()), e.toProgram(at), 1e-6) << "the playhead stays in the programme";
    if (const QString dir = shotsDir(); !dir.isEmpty()) {
        before.save(dir + "/cut-line-before.png");
        after.save(dir + "/cut-line-after.png");
    }
}
