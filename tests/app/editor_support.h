#pragma once
// An editor window over a copy of a generated session, opened and ready, with its clock
// driven by hand; and small helpers to press keys and to set the edit.
#include "shell/Document.h"
#include "editor/EditorView.h"
#include "shell/EditorWindow.h"
#include <QKeyEvent>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace sk::test {

struct EditorTest : ::testing::Test {
    QTemporaryDir tmp;
    EditorWindow* window = nullptr;
    EditorView* view = nullptr;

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
};

} // namespace sk::test
