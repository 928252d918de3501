#pragma once
#include "fixtures.h"
#include "shell/App.h"
#include "shell/EditorWindow.h"
#include <QApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

namespace sk::test {

// Writes a project file into `dir` and returns its path.
QString writeProject(const QTemporaryDir& dir, const QString& name, const QJsonObject& extra = {});
// A session folder: a manifest and empty recordings with their sidecars, one per name.
QString writeSession(const QTemporaryDir& dir, const QString& title, const QStringList& people);
// Closes and deletes every editor window and top-level alert, so tests start clean.
void closeAllWindows();
// Closes every alert box.
void closeAlerts();
// The visible alert boxes' texts.
QStringList alertTexts();

} // namespace sk::test
