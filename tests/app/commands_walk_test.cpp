// The command table under a random walk: on a generated three-person session, commands drawn
// at random from the table, with playhead moves and marks between them, keep the edit sound;
// undoing everything gives back the original document and redoing everything the end state.
// Seeded, so that a failure replays.
#include "commands/CommandTable.h"
#include "menus/EditorCommands.h"
#include "editor_support.h"
#include "playback/ShowPlayer.h"
#include <QRandomGenerator>
#include <QSet>
#include <QUndoStack>

using namespace sk;

namespace {

struct CommandWalk : test::EditorTest {};

// The walk runs without an event loop; between two commands it deletes the widgets a rebuild let
// go, as the loop would. Without that they pile up (hundreds of inspectors and menus) and every
// later step pays for all of them. First it hands the widgets the polish and repaint requests
// posted to them, as the loop would too: a widget deleted with requests still queued has the
// whole queue searched for them, and over two thousand steps that search costs more than the
// walk itself.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What every edit must keep: kept pieces forward and apart, shots forward with known people,
// a finite programme length.
void checkEdit(const Edit& e, int step)
{
    const QList<Piece> pieces = e.pieces();
    for (const Piece& p : pieces) ASSERT_LE(p.a, p.b) << "step " << step;
    const double len = e.length();
    ASSERT_TRUE(std::isfinite(len) && len >= 0) << "step " << step;
    const QSet<QString> people(e.people.begin(), e.people.end());
    for (const Shot& s : e.shots()) {
        ASSERT_LE(s.s0, s.s1) << "step " << step;
        for (const QString& id : s.slotIds) ASSERT_TRUE(people.contains(id) || id.startsWith("ov:")) << "step " << step << " " << id.toStdString();
    }
}

TEST_F(CommandWalk, TwoThousandCommandsUndoAndRedoExactly)
{
    open(QStringLiteral("panel"));
    EditorCommands* cmds = EditorCommands::of(view);
    ASSERT_NE(cmds, nullptr);
    // Rows that leave the window (files, dialogs, the export, measuring voices in the
    // background, playback) are not drawn.
    const QSet<QString> skip{"Play / pause", "Add an image", "Add a b-roll clip", "Export the episode", "Show the session folder in Files",
                             "Project details: title, names, guests", "Level everyone's voices", "Auto switch to whoever is speaking",
                             "Camera effects: background and light", "Go to Setup: intro, title, outro", "Go to Preview"};
    const Editor::DocValue original = view->readDoc();
    const quint32 seed = 20261216;
    QRandomGenerator rng(seed);
    const double length = view->show()->length();
    int changes = 0;
    for (int step = 0; step < 2000; ++step) {
        switch (rng.bounded(4)) {
        case 0: view->show()->seek(rng.generateDouble() * length); break;
        case 1: view->inMark = view->program(); break;
        case 2: view->outMark = view->program(); break;
        default: break;
        }
        QList<Cmd> rows;
        for (const Cmd& c : cmds->table())
            if (!skip.contains(c.name) && !c.name.startsWith("Remove ")) rows << c;
        ASSERT_FALSE(rows.isEmpty());
        const Cmd& c = rows[int(rng.bounded(quint32(rows.size())))];
        const int before = view->undoStack()->index();
        c.run();
        changes += view->undoStack()->index() - before;
        settle();
        ASSERT_FALSE(view->gestureOpen()) << "step " << step << " " << c.name.toStdString();
        checkEdit(view->edit(), step);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "seed " << seed << " step " << step << " after " << c.name.toStdString();
            return;
        }
    }
    ASSERT_GT(changes, 100);
    const Editor::DocValue end = view->readDoc();
    while (view->undoStack()->canUndo()) {
        view->undo();
        settle();
    }
    EXPECT_EQ(view->readDoc(), original);
    while (view->undoStack()->canRedo()) {
        view->redo();
        settle();
    }
    EXPECT_EQ(view->readDoc(), end);
}

} // namespace
