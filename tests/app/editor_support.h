#pragma once
// An editor window over a copy of a generated session, opened and ready, with its clock
// driven by hand; and small helpers to press keys and to set the edit.
#include "fixtures.h"
#include "workspace/Workspace.h"
#include "document/Document.h"
#include "workspace/EditStage.h"
#include "editor/Editor.h"
#include "workspace/Rail.h"
#include "shell/EditorWindow.h"
#include <QKeyEvent>
#include <QTest>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace sk::test {

struct EditorTest : ::testing::Test {
    QTemporaryDir tmp;
    EditorWindow* window = nullptr;
    Editor* view = nullptr;

    void TearDown() override;
    // Copies the session into the temporary folder, makes its project and opens it.
    void open(const QString& session = QStringLiteral("duo"));
    // The project file of the copied session.
    QString copySession(const QString& session);

    // Offers one key press to the editor's dispatcher; true when it was used.
    bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {});
    // Replaces the edit's rows without an undo step.
    void setEdit(const std::function<void(QJsonObject&)>& body);
    // One kept piece per (in, out) pair, and the shots given as (s0, s1, ids).
    struct ShotRow { double s0, s1; QStringList ids; };
    void setPieces(const QList<std::pair<double, double>>& pieces);
    void setShots(const QList<ShotRow>& shots);
    QStringList undoTexts() const;
    QStringList people() const { return view->edit().people; }
    // Renames the person at `index` in the project, as the project details do (no undo step).
    void renamePerson(int index, const QString& name);
    // The words the generator spoke in the opened session (fillers and all), as a transcript
    // under the project's person ids.
    QJsonObject spokenWords(const QString& session) const;
    // Waits until every camera shows its frame for show time t (at the latest 10 s, patiently).
    void waitForCameras(double t);

    // Where pictures go: SK_SCREENSHOT_DIR, else the test's own folder; empty: none are taken.
    QString shotsDir() const;
    // Sets each appearance ("light", "dark") and interface scale (1, 1.3) in turn, lets the
    // window follow, and calls `shoot` with the two as they read in a file name; the two
    // settings are removed again afterwards.
    void everyLook(const std::function<void(const QString& look, const QString& scale)>& shoot, int settleMs = 60);

    // The panel the left panel host shows, when it is a P.
    template <class P> P* railPanel() const
    {
        EditStage* st = Workspace::of(view)->editStage();
        return st ? qobject_cast<P*>(st->panelHost()->panel()) : nullptr;
    }
    // Shows the window and opens the rail's panel in the left panel host.
    template <class P> P* openRail(Rail r, QSize size = QSize(1500, 1100))
    {
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        view->rail = r;
        view->ui.left = true;
        emit view->stateChanged();
        Workspace::of(view)->refreshStage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return railPanel<P>() != nullptr && railPanel<P>()->isVisible(); }, test::patient(3000)));
        QTest::qWait(30);   // laid out
        Workspace::of(view)->refreshStage();
        return railPanel<P>();
    }
};

} // namespace sk::test
