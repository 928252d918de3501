// A panel built over the editor's state alone: no window, no workspace. The Script panel reads
// the transcript from the state and tells the state which line is under the pointer, once per
// change, so every view that draws the hovered line hears of it.
#include "editor/Editor.h"
#include "panels/ScriptPanel.h"
#include "document/Document.h"
#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

QJsonObject project()
{
    const auto word = [](const char* w, double t0, double t1) { return QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}}; };
    const QJsonArray people{QJsonObject{{"name", "Ada Lovelace"}, {"role", "host"}, {"file", "ada.mov"}},
                            QJsonObject{{"name", "Ben Okri"}, {"role", "guest"}, {"file", "ben.mov"}}};
    const QJsonObject words{{"p0", QJsonArray{word("Hello", 4.0, 4.4), word("there.", 4.4, 5.0)}},
                            {"p1", QJsonArray{word("Hi.", 7.0, 7.5)}}};
    const QJsonArray pieces{QJsonObject{{"id", "pc1"}, {"in", 0.0}, {"out", 60.0}}};
    return QJsonObject{{"people", people}, {"words", words}, {"doc", QJsonObject{{"pieces", pieces}}}, {"title", "Two"}};
}

} // namespace

TEST(PanelWithoutWindow, ScriptPanelAnnouncesTheHoveredLineToTheState)
{
    Document doc{ProjectDocument(project()), QString()};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    EXPECT_EQ(editor.host(), nullptr);
    EXPECT_EQ(editor.window(), nullptr);

    QWidget host;
    host.resize(300, 600);
    auto* panel = new ScriptPanel(&editor, &host);
    panel->resize(host.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->model()->rowCount() == 2 && panel->list()->isVisible(); }));

    QSignalSpy heard(&editor, &Editor::hoverLineChanged);
    QWidget* rowsArea = panel->list()->viewport();
    const QPoint second = panel->list()->visualRect(panel->model()->index(1)).center();
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, rowsArea->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(rowsArea, &move);
    };
    moveTo(second);
    EXPECT_EQ(editor.hoverLine(), std::make_optional(std::make_pair(7.0, 7.5)));
    EXPECT_EQ(heard.count(), 1);
    moveTo(second + QPoint(1, 0));  // the same line: nothing new to hear
    EXPECT_EQ(heard.count(), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rowsArea, &leave);
    EXPECT_FALSE(editor.hoverLine());
    EXPECT_EQ(heard.count(), 2);
    EXPECT_EQ(undo.count(), 0);  // looking is not an edit
}
