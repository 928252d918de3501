#pragma once
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace sk::test {

// The cap on a wait for something the program does in the background (a load, a measurement, a
// transcription): ten times what it takes on a quiet machine, at most twenty minutes. A wait ends
// as soon as its condition holds, so only a failing test pays for the margin, and a loaded
// two-core machine never fails a test by being slow.
constexpr int patient(int ms)
{
    const long long scaled = static_cast<long long>(ms) * 10;
    return scaled > 20LL * 60 * 1000 ? 20 * 60 * 1000 : static_cast<int>(scaled);
}

// Folder holding the generated session folders (see tests/fixtures/make_sessions.py).
QString fixturesDir();
// One generated session folder by name, e.g. "duo"; fails the test when it is missing.
QString sessionDir(const QString& name);
// The manifest the generator wrote for a session: who speaks when, beeps, drift.
QJsonObject sessionTruth(const QString& name);

// Small helpers for building folders in tests.
void writeFile(const QString& path, const QByteArray& bytes);
// A file's bytes, empty when it cannot be read.
QByteArray readFile(const QString& path);
void writeJson(const QString& path, const QJsonObject& o);
QJsonObject readJson(const QString& path);

// The calling thread's own processor time in milliseconds: what the code on this thread costs,
// whatever else the machine runs meanwhile.
double threadCpuMs();

} // namespace sk::test
