#pragma once
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace sk::test {

// Folder holding the generated session folders (see tests/fixtures/make_sessions.py).
QString fixturesDir();
// One generated session folder by name, e.g. "duo"; fails the test when it is missing.
QString sessionDir(const QString& name);
// The manifest the generator wrote for a session: who speaks when, beeps, drift.
QJsonObject sessionTruth(const QString& name);

// Small helpers for building folders in tests.
void writeFile(const QString& path, const QByteArray& bytes);
void writeJson(const QString& path, const QJsonObject& o);
QJsonObject readJson(const QString& path);

} // namespace sk::test
