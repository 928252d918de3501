// What must hold when more than one program is about: a second program (or another user's, or
// one on another computer) never edits an open project, the program's place is never taken
// twice, an ending program saves, a killed import leaves no clip behind that is only part of
// one, and Save Elsewhere keeps the project with its recordings.
#include "document/Document.h"
#include "editor/Editor.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "project/ProjectDocument.h"
#include "shell_support.h"
#include "util/Error.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// Programs started for a test: stand-ins for the program (see program_double.cpp).
struct Programs : test::StartedPrograms {
    QProcess* double_(const QStringList& args, const QStringList& wrap = {})
    {
        return start(QStringLiteral(SK_PROGRAM_DOUBLE), args, wrap, QProcess::ForwardedErrorChannel);
    }
};

QString refusedBy(QProcess* first)
{
    return QStringLiteral("Skeinly (process %1)").arg(first->processId());
}

// Whether the tests can be another user and another computer here (as root, with the tools).
bool canActAsOthers()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) == 0;
}

const QStringList nobody = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")};

} // namespace

// A project open in one program is refused by the next, whatever became of the lock file: it
// was deleted while the first holds the project, or the lock's name is a folder, a pipe or a
// link (to nothing, or to a file). The second says which program has it.
TEST(ProjectLock, NoSecondProgramSlipsPast)
{
    struct Case {
        const char* what;
        std::function<void(const QString& lock)> before, during;
    };
    const auto none = [](const QString&) {};
    const std::vector<Case> cases = {
        {"the lock file deleted", none, [](const QString& lock) { ASSERT_TRUE(QFile::remove(lock)); }},
        {"a folder", [](const QString& lock) { ASSERT_TRUE(QDir().mkdir(lock)); }, none},
        {"a pipe", [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); }, none},
        {"a link to nothing", [](const QString& lock) { ASSERT_TRUE(QFile::link(lock + QStringLiteral("-gone"), lock)); }, none},
        {"a link to a file",
         [](const QString& lock) {
             test::writeFile(lock + QStringLiteral("-real"), "");
             ASSERT_TRUE(QFile::link(lock + QStringLiteral("-real"), lock));
         },
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString project = test::writeProject(dir, QStringLiteral("Show"));
        const QString lock = Document::lockPathFor(QFileInfo(project).canonicalFilePath());
        c.before(lock);
        Programs programs;
        QProcess* first = programs.double_({QStringLiteral("open"), project, QStringLiteral("60000")});
        ASSERT_EQ(programs.lines(first).value(0), QStringLiteral("editing"));
        c.during(lock);
        QProcess* second = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")});
        const QString said = programs.lines(second).value(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("refused: ")) && said.contains(refusedBy(first))) << said.toStdString();
        // And in this program too.
        try {
            Document::open(project);
            ADD_FAILURE() << "opened while another program has it";
        } catch (const Error&) {
        }
    }
}

// On a folder that two users share through their group, the second user is refused while the
// first has the project, also from another computer (here another network, where only the lock
// file tells): the lock file is made for the group to write, and one the second user may only
// read (made by an older version, or by hand) still locks.
TEST(ProjectLock, ASecondUserOnASharedFolderIsRefused)
{
    if (!canActAsOthers()) GTEST_SKIP() << "needs root with setpriv and unshare to act as another user elsewhere";
    const std::vector<std::pair<const char*, bool>> cases = {{"a lock file made now", false},
                                                            {"a lock file only its owner may write", true}};
    for (const auto& [what, readOnly] : cases) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        // Shared with the group "nogroup", as a team's folder is (new files take its group).
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02775), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 0, 65534), 0);
        const QString project = test::writeProject(dir, QStringLiteral("Show"));
        ::chmod(QFile::encodeName(project).constData(), 0664);
        const QString lock = Document::lockPathFor(QFileInfo(project).canonicalFilePath());
        if (readOnly) {
            test::writeFile(lock, "");
            ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
        }
        Programs programs;
        QProcess* first = programs.double_({QStringLiteral("open"), project, QStringLiteral("60000")});
        ASSERT_EQ(programs.lines(first).value(0), QStringLiteral("editing"));
        // Another user on this computer.
        QProcess* here = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")}, nobody);
        const QString saidHere = programs.lines(here).value(0);
        EXPECT_TRUE(saidHere.startsWith(QStringLiteral("refused: ")) && saidHere.contains(refusedBy(first))) << saidHere.toStdString();
        // Another user on another computer: only the file is shared.
        QProcess* away = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")},
                                          QStringList{QStringLiteral("unshare"), QStringLiteral("--net")} + nobody);
        const QString saidAway = programs.lines(away).value(0);
        EXPECT_TRUE(saidAway.startsWith(QStringLiteral("refused: "))) << saidAway.toStdString();
        first->kill();
        first->waitForFinished(5000);
        // Once the first has gone, the second user opens it.
        QProcess* later = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")},
                                           QStringList{QStringLiteral("unshare"), QStringLiteral("--net")} + nobody);
        EXPECT_EQ(programs.lines(later).value(0), QStringLiteral("editing"));
    }
}

// The program's place when its lock file cannot be used (its name taken by a folder) and a
// socket is left from a program that died: of two starts at the same moment one runs and the
// other hands its file over, every time.
TEST(SingleInstance, TwoStartsWithAnUnusableLockFileAndAStaleSocket)
{
    for (int trial = 0; trial < 5; ++trial) {
        const QString name = QStringLiteral("skeinly-stale-%1-%2").arg(QCoreApplication::applicationPid()).arg(trial);
        const QString lock = QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
        const QString socketPath = QDir(QDir::tempPath()).filePath(name);
        ASSERT_TRUE(QDir().mkdir(lock));
        // A socket file nobody listens on any more.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socketPath);
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);
        {
            Programs programs;
            QProcess* a = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/a.skeinly"), QStringLiteral("0"), QStringLiteral("4000")});
            QProcess* b = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/b.skeinly"), QStringLiteral("0"), QStringLiteral("4000")});
            const QString first = programs.lines(a).value(0), second = programs.lines(b).value(0);
            const int editing = int(first.startsWith(QStringLiteral("editing"))) + int(second.startsWith(QStringLiteral("editing")));
            EXPECT_EQ(editing, 1) << "trial " << trial << ": " << first.toStdString() << " / " << second.toStdString();
        }
        QDir().rmdir(lock);
        QFile::remove(socketPath);
    }
}

// A logout or a shutdown (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C: the change made just
// now, long before its autosave, is saved, and the program ends as after a quit.
TEST(QuitSignals, AnEndingProgramSavesFirst)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        const QString project = test::writeProject(dir, QStringLiteral("Show"));
        Programs programs;
        QProcess* p = programs.double_({QStringLiteral("edit"), project});
        ASSERT_EQ(programs.lines(p).value(0), QStringLiteral("edited"));
        ASSERT_EQ(ProjectDocument::open(project).json.value("doc").toObject().value("n").toInt(), 0);
        ASSERT_EQ(test::signalProgram(p, sig), 0);
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(ProjectDocument::open(project).json.value("doc").toObject().value("n").toInt(), 7);
    }
}

// An import killed midway leaves no file under the clip's name (nor any name a person sees);
// one that runs to the end leaves the whole clip under its name.
TEST(ImportKilled, LeavesNoPartOfAClipUnderItsName)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(QStringLiteral("session"));
    QDir().mkpath(session);
    const QString clip = dir.filePath(QStringLiteral("Clip.mov"));
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(24 << 20));  // 24 chunks: seconds of copying here
    }
    Programs programs;
    QProcess* p = programs.double_({QStringLiteral("import"), session, clip});
    ASSERT_EQ(programs.lines(p).value(0), QStringLiteral("copying"));
    ASSERT_EQ(test::signalProgram(p, SIGKILL), 0);
    p->waitForFinished(5000);
    const QString footage = session + QStringLiteral("/media/footage");
    EXPECT_EQ(QDir(footage).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
    const auto parts = [&] { return QDir(footage).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden); };
    const auto ageParts = [&] {
        for (const QString& part : parts()) {
            QFile f(footage + QLatin1Char('/') + part);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
        }
    };
    const QStringList killed = parts();
    ASSERT_EQ(killed.size(), 1);
    ageParts();

    // The next import clears what the killed one left, but not the part of a copy under way,
    // however long ago it was last written.
    QProcess* running = programs.double_({QStringLiteral("import"), session, clip});
    ASSERT_EQ(programs.lines(running).value(0), QStringLiteral("copying"));
    // Held midway, however fast the machine copies, until the test ends it.
    ASSERT_EQ(test::signalProgram(running, SIGSTOP), 0);
    const QStringList underWay = parts();
    ASSERT_EQ(underWay.size(), 1);
    EXPECT_NE(underWay, killed);
    ageParts();
    QFile::copy(clip, dir.filePath(QStringLiteral("Small.mov")));
    QFile::resize(dir.filePath(QStringLiteral("Small.mov")), 2 << 20);
    QProcess* whole = programs.double_({QStringLiteral("import"), session, dir.filePath(QStringLiteral("Small.mov"))});
    EXPECT_EQ(programs.lines(whole, 2).value(1), QStringLiteral("placed media/footage/Small.mov"));
    EXPECT_EQ(QFileInfo(footage + QStringLiteral("/Small.mov")).size(), 2 << 20);
    EXPECT_EQ(parts(), underWay);
    test::signalProgram(running, SIGKILL);
}

namespace {

struct SaveElsewhereTest : ::testing::Test {
    QTemporaryDir dir;
    void TearDown() override { test::closeAllWindows(); }
};

} // namespace

// Save Elsewhere proposes the project's own folder. Saving away from the recordings is said
// before anything is written (and nothing is written when the user keeps it where it is);
// choosing the project's own file saves it there.
TEST_F(SaveElsewhereTest, KeepsTheProjectWithItsRecordings)
{
    const QString folder = dir.filePath(QStringLiteral("Morning"));
    QDir().mkpath(folder);
    test::writeFile(folder + QStringLiteral("/cam1.mp4"), "");
    ProjectDocument start;
    start.json.insert(QStringLiteral("people"), QJsonArray{QJsonObject{{"name", "Ana"}, {"file", "cam1.mp4"}}});
    const QString project = folder + QStringLiteral("/Morning.skeinly");
    start.save(project);
    EditorWindow* w = DocumentController::shared().open(project);
    ASSERT_NE(w, nullptr);
    const auto savedN = [](const QString& path) { return ProjectDocument::open(path).json.value("doc").toObject().value("n").toInt(); };
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), 1); });

    // Its own file, also spelled another way: saved in place.
    w->chooseElsewhere = [&](EditorWindow*) { return folder + QStringLiteral("/../Morning/Morning.skeinly"); };
    EXPECT_TRUE(w->saveElsewhere());
    EXPECT_TRUE(test::alertTexts().isEmpty()) << test::alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(savedN(project), 1);
    EXPECT_FALSE(w->document()->isEdited());

    // Away from the recordings: asked first; kept where it is, nothing is written.
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), 2); });
    const QString home = dir.filePath(QStringLiteral("Morning.skeinly"));
    w->chooseElsewhere = [&](EditorWindow*) { return home; };
    QString asked;
    w->confirmLeavingRecordings = [&](EditorWindow*, const QString& message) {
        asked = message;
        return false;
    };
    EXPECT_FALSE(w->saveElsewhere());
    EXPECT_TRUE(asked.contains(QStringLiteral("cam1.mp4")) && asked.contains(QStringLiteral("won’t find them"))) << asked.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home));
    EXPECT_EQ(w->document()->path(), QFileInfo(project).canonicalFilePath());

    // Beside the recordings under another name: nothing to ask.
    asked.clear();
    const QString beside = folder + QStringLiteral("/Morning copy.skeinly");
    w->chooseElsewhere = [&](EditorWindow*) { return beside; };
    EXPECT_TRUE(w->saveElsewhere());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(savedN(beside), 2);
}
