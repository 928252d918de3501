// Cutting the marked range, jumping between edges, reframing the shot's cameras in turn.
#include "editor_support.h"
#include "playback/ShowPlayer.h"
#include <QJsonArray>
#include <QUndoStack>

using namespace sk;
using Marks = test::EditorTest;

TEST_F(Marks, CutRemovesTheRangeAsOneStepAndLandsOnTheJoin)
{
    open();
    setPieces({{0, 30}});
    const struct { std::optional<double> in, out; bool can; } cases[] = {
        {5, 5, false}, {5, std::nullopt, false}, {std::nullopt, 5, false}, {6, 5, false}, {5, 6, true},
    };
    for (const auto& c : cases) {
        view->inMark = c.in;
        view->outMark = c.out;
        EXPECT_EQ(view->canCut(), c.can);
    }
    view->inMark = 5;
    view->outMark = 5;
    view->cutRange();
    EXPECT_EQ(window->undoStack()->count(), 0);

    view->inMark = 10;
    view->outMark = 20;
    view->cutRange();
    EXPECT_NEAR(view->edit().length(), 20, 1e-6);
    EXPECT_FALSE(view->inMark || view->outMark);
    EXPECT_NEAR(view->program(), 10, 1e-6);
    EXPECT_EQ(undoTexts(), QStringList{"Cut"});

    // Undo brings the pieces back, not the marks.
    view->undo();
    EXPECT_NEAR(view->edit().length(), 30, 1e-6);
    EXPECT_FALSE(view->inMark || view->outMark);
}

TEST_F(Marks, JumpsGoToShotChangesGraphicStartsAndChapters)
{
    open();
    const QStringList ids = people();
    // Source 10…15 is cut: programme 0…10 is source 0…10, programme 10…25 is source 15…30.
    setPieces({{0, 10}, {15, 30}});
    setShots({{0, 5, {ids[0]}}, {5, 20, {ids[1]}}, {20, 30, ids}});
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{QJsonObject{{"id", "a"}, {"s", 12}, {"dur", 5}},   // starts in the cut
                                        QJsonObject{{"id", "b"}, {"s", 2}, {"dur", 1}},
                                        QJsonObject{{"id", "c"}, {"s", 2}, {"dur", 3}},    // the same start
                                        QJsonObject{{"id", "d"}, {"s", 11}, {"dur", 2}}}); // wholly cut
        d.insert("markers", QJsonArray{QJsonObject{{"id", "m"}, {"s", 24}, {"kind", "chapter"}, {"title", "Two"}}});
    });
    // Edges in programme time: 0, 2 (b, c), 5 (shot), 10 (join: a and the next span), 15 (shot), 19 (chapter).
    const auto jumps = [&](double from, bool forward, int n) {
        view->show()->seek(view->edit().toSource(from));
        QList<double> out;
        for (int i = 0; i < n; ++i) {
            view->jumpToMark(forward);
            out << std::round(view->program() * 1000) / 1000;
        }
        return out;
    };
    EXPECT_EQ(jumps(0, true, 7), (QList<double>{2, 5, 10, 15, 19, 19, 19}));
    EXPECT_EQ(jumps(5.03, false, 3), (QList<double>{2, 0, 0}));
    EXPECT_EQ(jumps(4.96, true, 1), QList<double>{10});
}

TEST_F(Marks, ReframeNextCyclesThroughTheShotsCameras)
{
    open();
    const QStringList ids = people();
    setShots({{0, 10, {ids[1], ids[0]}}, {10, 34, {ids[1]}}});
    view->ui.right = false;
    QStringList picked;
    for (int i = 0; i < 3; ++i) {
        view->reframeNext();
        picked << view->selCam.value_or("");
    }
    EXPECT_EQ(picked, (QStringList{ids[1], ids[0], ids[1]}));
    EXPECT_TRUE(view->ui.right);
    // A chosen camera that is not in the shot starts again at its first place.
    view->selCam = ids[0];
    view->show()->seek(12);
    view->reframeNext();
    EXPECT_EQ(view->selCam, ids[1]);
    // Without shots every person takes a turn.
    setEdit([](QJsonObject& d) { d.remove("shots"); });
    view->selCam.reset();
    picked.clear();
    for (int i = 0; i < 3; ++i) {
        view->reframeNext();
        picked << view->selCam.value_or("");
    }
    EXPECT_EQ(picked, (QStringList{ids[0], ids[1], ids[0]}));
}
