/*
 * Builds project and session files on disk for the shell tests, clears windows and alerts between
 * them, and runs helper processes. The window helpers work on application-wide state, so what one
 * test leaves open is visible to the next until it is closed. A started process stays owned by its
 * StartedPrograms, which also gathers its output across calls and ends it on destruction.
 */
#include "shell_support.h"
#include <csignal>
#include "fixtures.h"
#include "project/ProjectDocument.h"
#include <QDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <QMessageBox>

namespace sk::test {

QString writeProject(const QTemporaryDir& dir, const QString& name, const QJsonObject& extra)
{
    ProjectDocument doc;
    doc.json.insert(QStringLiteral("title"), name);
    // Runs after the title is set, so a "title" in `extra` replaces `name` inside the file but not
    // in its file name.
    for (auto it = extra.begin(); it != extra.end(); ++it) doc.json.insert(it.key(), it.value());
    const QString path = dir.filePath(name + QStringLiteral(".skeinly"));
    doc.save(path);
    return path;
}

QString writeSession(const QTemporaryDir& dir, const QString& title, const QStringList& people)
{
    // The folder name is fixed: a second call with the same `dir` rewrites the manifest and keeps
    // earlier recordings.
    const QString folder = dir.filePath(QStringLiteral("session"));
    QDir().mkpath(folder);
    writeJson(folder + QStringLiteral("/session.json"), QJsonObject{{"title", title}, {"show", "Skeinly Talks"}});
    int i = 0;
    for (const QString& p : people) {
        const QString file = folder + '/' + p + QStringLiteral(".mp4");
        writeFile(file, "");
        writeJson(file + QStringLiteral(".json"),
                  QJsonObject{{"kind", "recording"}, {"source", "camera"},
                              {"participant", QJsonObject{{"id", p}, {"name", p}, {"role", i == 0 ? "host" : "guest"}}},
                              {"timing", QJsonObject{{"startedAt", 1.7e12 + i}}}});
        ++i;
    }
    return folder;
}

void closeAllWindows()
{
    for (EditorWindow* w : DocumentController::shared().windows()) {
        // Answering true lets the close go ahead when a save fails; false would cancel it and keep
        // the window.
        w->confirmCloseUnsaved = [](EditorWindow*, const QString&) { return true; };
        w->close();
    }
    closeAlerts();
    // Objects handed to deleteLater() are destroyed here, before the caller goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void closeAlerts()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) delete w;
    QApplication::processEvents();
}

QStringList alertTexts()
{
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            out << box->text() + (box->informativeText().isEmpty() ? QString() : ' ' + box->informativeText());
    return out;
}

StartedPrograms::~StartedPrograms()
{
    for (auto& p : procs) {
        if (p->state() == QProcess::NotRunning) continue;
        signalProgram(p.get(), SIGCONT);
        p->kill();
        p->waitForFinished(5000);
    }
}

QProcess* StartedPrograms::start(const QString& program, const QStringList& args, const QStringList& wrap,
                                 QProcess::ProcessChannelMode mode)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(mode);
    if (wrap.isEmpty()) p->start(program, args);
    else p->start(wrap.front(), wrap.mid(1) + QStringList{program} + args);
    procs.push_back(std::move(p));
    return procs.back().get();
}

QStringList StartedPrograms::lines(QProcess* p, int count, int capMs)
{
    // Output adds up over calls, so `count` is a total since the start: after lines(p, 1),
    // lines(p, 2) waits for one more.
    QByteArray& seen = printed[p];
    const auto split = [&] { return QString::fromUtf8(seen).split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    (void)QTest::qWaitFor([&] {
        p->waitForReadyRead(50);
        seen += p->readAllStandardOutput();
        return split().size() >= count || p->state() == QProcess::NotRunning;
    }, capMs);
    // Catches what was printed between the last read and the program's end.
    seen += p->readAllStandardOutput();
    return split();
}

void waitPastTimers(int ms)
{
    bool past = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, [&past] { past = true; });
    EXPECT_TRUE(QTest::qWaitFor([&past] { return past; }, patient(ms + 1000)));
    QCoreApplication::processEvents();
}

int signalProgram(const QProcess* p, int sig)
{
    const qint64 pid = p->processId();
    return pid > 0 ? ::kill(pid_t(pid), sig) : -1;
}

} // namespace sk::test
