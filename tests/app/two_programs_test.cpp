// What must hold when more than one program is about: a second program (or another user's, or
// one on another computer) never edits an open project, the program's place is never taken
// twice, an ending program saves, a killed import leaves no clip behind that is only part of
// one, and Save Elsewhere keeps the project with its recordings.
#include "document/Document.h"
#include "editor/Editor.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "panels/Transcription.h"
#include "project/SessionFolder.h"
#include "project/ProjectDocument.h"
#include "shell/SingleInstance.h"
#include "shell_support.h"
#include "util/Error.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstdio>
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
        const QString socketPath = SingleInstance::socketPath(name);
        const QString lock = socketPath + QStringLiteral(".lock");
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

namespace {

// A copy of a generated session folder in `dir`, with its project; `welcomed` marks the project
// as past its first opening (no details sheet comes up).
QString sessionProject(const QTemporaryDir& dir, const QString& session, bool welcomed)
{
    const QString source = test::sessionDir(session);
    const QString folder = dir.filePath(session);
    QDirIterator it(source, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        QDir().mkpath(folder);
        EXPECT_TRUE(QFile::copy(file, QDir(folder).filePath(it.fileName())));
    }
    const QString project = SessionFolder(folder).makeProject();
    if (welcomed) {
        ProjectDocument doc = ProjectDocument::open(project);
        doc.json.insert(QStringLiteral("macWelcomed"), true);
        doc.save(project);
    }
    return project;
}

int savedN(const QString& project)
{
    return ProjectDocument::open(project).json.value("doc").toObject().value("n").toInt();
}

// Everything in a folder, hidden files too.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A home shared by the programs a test starts (their settings and the journal of their
// temporary files), as one user's programs share theirs.
struct SharedHome {
    QTemporaryDir home;
    SharedHome() { qputenv("SK_DOUBLE_HOME", QFile::encodeName(home.path())); }
    ~SharedHome() { qunsetenv("SK_DOUBLE_HOME"); }
};

} // namespace

// A logout or a shutdown (SIGTERM), a closed terminal (SIGHUP), Ctrl+C or Ctrl+Q, whatever the
// program is doing: the change made just now, long before its autosave, is saved, what runs is
// stopped (an export leaves nothing in its folder) and the program ends as after a quit.
TEST(QuitSignals, AnEndingProgramSavesFirst)
{
    struct Case {
        const char* what;
        int sig;            // 0: told by the user's Ctrl+Q or by the session manager (see `by`)
        QString mode, said; // the double's mode and the word it says once the state stands
        bool recordings;    // a session with real recordings (else a bare project)
        bool welcomed = true;
        QString by = {};    // without a signal: "key" (the double types Ctrl+Q) or "session"
    };
    const std::vector<Case> cases = {
        {"SIGTERM while editing", SIGTERM, "edit", "edited", false},
        {"SIGHUP while editing", SIGHUP, "edit", "edited", false},
        {"SIGINT while editing", SIGINT, "edit", "edited", false},
        {"SIGTERM during an export", SIGTERM, "export", "exporting", true},
        {"SIGHUP during an export", SIGHUP, "export", "exporting", true},
        {"Ctrl+Q during an export", 0, "export", "exporting", true, true, "key"},
        {"the session manager's quit during an export", 0, "export", "exporting", true, true, "session"},
        {"SIGTERM with an alert waiting in its own loop", SIGTERM, "alert", "alert", true},
        {"SIGTERM with a failed save's alert over the window", SIGTERM, "message", "alert", false},
        {"SIGTERM during a transcription", SIGTERM, "transcribe", "transcribing", true},
        {"SIGTERM with a second window's details sheet", SIGTERM, "details", "details", false},
        {"SIGTERM with the first opening's welcome sheet", SIGTERM, "welcome", "welcome", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == QLatin1String("transcribe") && Transcription::unavailable()) {
            std::printf("skipped (%s): %s\n", c.what, qPrintable(*Transcription::unavailable()));
            continue;
        }
        QTemporaryDir dir;
        const QString project = c.recordings ? sessionProject(dir, QStringLiteral("duo"), c.welcomed)
                                             : test::writeProject(dir, QStringLiteral("Show"));
        const QString exports = QFileInfo(project).absolutePath() + QStringLiteral("/exports");
        QStringList args = {c.mode, project};
        if (c.mode == QLatin1String("export")) {
            QDir().mkpath(exports);
            args << exports + QStringLiteral("/Show.mp4");
            if (!c.sig) args << c.by;
        }
        if (c.mode == QLatin1String("alert")) args << dir.filePath(QStringLiteral("elsewhere/Show.skeinly"));
        if (c.mode == QLatin1String("details")) args << test::writeProject(dir, QStringLiteral("Second"));
        Programs programs;
        QProcess* p = programs.double_(args);
        ASSERT_EQ(programs.lines(p).value(0), c.said);
        ASSERT_EQ(savedN(project), 0);
        if (c.sig) ASSERT_EQ(test::signalProgram(p, c.sig), 0);
        if (!p->waitForFinished(test::patient(6000))) {
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(savedN(project), 7);
        if (c.mode == QLatin1String("export")) EXPECT_EQ(everything(exports), QStringList{});
    }
}

// A program killed during an export leaves its temporary files in the exports folder; the next
// start removes them, and nothing of the user's there, however its name looks.
TEST(QuitSignals, AnExportKilledLeavesNothingAfterTheNextStart)
{
    SharedHome home;
    QTemporaryDir dir;
    const QString project = sessionProject(dir, QStringLiteral("duo"), true);
    const QString exports = QFileInfo(project).absolutePath() + QStringLiteral("/exports");
    QDir().mkpath(exports);
    const QStringList users = {QStringLiteral(".Show.mp4-ab12cd.part"), QStringLiteral(".Show.mp4-x9y8z7.part.m4a"),
                               QStringLiteral("Earlier.mp4")};
    for (const QString& name : users) test::writeFile(exports + QLatin1Char('/') + name, "the user's");
    // The temporary folder the programs use (where the export keeps its cleaned voices).
    QTemporaryDir temp;
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restore = qScopeGuard([&] { tmpdir.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmpdir); });
    const auto voices = [&] { return QDir(temp.path()).entryList({QStringLiteral("*.m4a")}, QDir::Files | QDir::Hidden); };
    Programs programs;
    QProcess* p = programs.double_({QStringLiteral("export"), project, exports + QStringLiteral("/Show.mp4")});
    ASSERT_EQ(programs.lines(p).value(0), QStringLiteral("exporting"));
    ASSERT_EQ(test::signalProgram(p, SIGKILL), 0);
    p->waitForFinished(5000);
    ASSERT_GT(everything(exports).size(), users.size()) << "the export had written nothing yet";
    EXPECT_FALSE(voices().isEmpty());

    QProcess* next = programs.double_({QStringLiteral("start")});
    ASSERT_EQ(programs.lines(next).value(0), QStringLiteral("started"));
    next->waitForFinished(5000);
    QStringList left = everything(exports);
    left.sort();
    QStringList expected = users;
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(voices(), QStringList{});
}

// An import killed midway leaves no file under the clip's name (nor any name a person sees), and
// the part it was writing is gone after the next start; one that runs to the end leaves the whole
// clip under its name. Hidden files of the user's in the folder stay, whatever their names and
// age, and so does the part of a copy under way.
TEST(ImportKilled, LeavesNoPartOfAClipUnderItsName)
{
    SharedHome home;
    QTemporaryDir dir;
    const QString session = dir.filePath(QStringLiteral("session"));
    QDir().mkpath(session);
    const QString clip = dir.filePath(QStringLiteral("Clip.mov"));
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(24 << 20));  // 24 chunks: seconds of copying here
    }
    const QString footage = session + QStringLiteral("/media/footage");
    QDir().mkpath(footage);
    const QStringList users = {QStringLiteral(".take2-draft1.part"), QStringLiteral(".cache-a1b2c3.part")};
    for (const QString& name : users) {
        test::writeFile(footage + QLatin1Char('/') + name, "the user's");
        QFile f(footage + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    }
    Programs programs;
    QProcess* p = programs.double_({QStringLiteral("import"), session, clip});
    ASSERT_EQ(programs.lines(p).value(0), QStringLiteral("copying"));
    ASSERT_EQ(test::signalProgram(p, SIGKILL), 0);
    p->waitForFinished(5000);
    EXPECT_EQ(QDir(footage).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
    const auto parts = [&] {
        QStringList out = QDir(footage).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
        for (const QString& u : users) out.removeAll(u);
        return out;
    };
    ASSERT_EQ(parts().size(), 1);

    // The next start clears what the killed one left, and only that.
    QProcess* next = programs.double_({QStringLiteral("start")});
    ASSERT_EQ(programs.lines(next).value(0), QStringLiteral("started"));
    next->waitForFinished(5000);
    EXPECT_EQ(parts(), QStringList{});
    for (const QString& u : users) EXPECT_TRUE(QFileInfo::exists(footage + QLatin1Char('/') + u)) << u.toStdString();

    // An import beside a copy under way leaves that copy's part, and the user's files.
    QProcess* running = programs.double_({QStringLiteral("import"), session, clip});
    ASSERT_EQ(programs.lines(running).value(0), QStringLiteral("copying"));
    // Held midway, however fast the machine copies, until the test ends it.
    ASSERT_EQ(test::signalProgram(running, SIGSTOP), 0);
    const QStringList underWay = parts();
    ASSERT_EQ(underWay.size(), 1);
    for (const QString& part : underWay) {
        QFile f(footage + QLatin1Char('/') + part);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
    }
    QFile::copy(clip, dir.filePath(QStringLiteral("Small.mov")));
    QFile::resize(dir.filePath(QStringLiteral("Small.mov")), 2 << 20);
    QProcess* whole = programs.double_({QStringLiteral("import"), session, dir.filePath(QStringLiteral("Small.mov"))});
    EXPECT_EQ(programs.lines(whole, 2).value(1), QStringLiteral("placed media/footage/Small.mov"));
    EXPECT_EQ(QFileInfo(footage + QStringLiteral("/Small.mov")).size(), 2 << 20);
    EXPECT_EQ(parts(), underWay);
    for (const QString& u : users) EXPECT_TRUE(QFileInfo::exists(footage + QLatin1Char('/') + u)) << u.toStdString();
    test::signalProgram(running, SIGKILL);
}

namespace {

struct SaveElsewhereTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder, project;
    void TearDown() override { test::closeAllWindows(); }
    // The project "Morning" in its folder beside its one recording, cam1.mp4 (`take`), open in
    // its window.
    EditorWindow* openMorning(const QByteArray& take)
    {
        folder = dir.filePath(QStringLiteral("Morning"));
        QDir().mkpath(folder);
        test::writeFile(folder + QStringLiteral("/cam1.mp4"), take);
        ProjectDocument start;
        start.json.insert(QStringLiteral("people"), QJsonArray{QJsonObject{{"name", "Ana"}, {"file", "cam1.mp4"}}});
        project = folder + QStringLiteral("/Morning.skeinly");
        start.save(project);
        return DocumentController::shared().open(project);
    }
};

} // namespace

// Save Elsewhere proposes the project's own folder. Saving away from the recordings is said
// before anything is written (and nothing is written when the user keeps it where it is);
// choosing the project's own file saves it there.
TEST_F(SaveElsewhereTest, KeepsTheProjectWithItsRecordings)
{
    EditorWindow* w = openMorning("");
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

// ---- One project file is one project, whatever leads to it; the program's place and its
// locks belong to those who may use them ----

namespace {

struct OneFileTest : ::testing::Test {
    QTemporaryDir dir;
    void TearDown() override { test::closeAllWindows(); }
};

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// Renamed while open (as a file manager does), or reached through a hard link made meanwhile:
// it is the project another program has, and the second program is refused.
TEST(ProjectLock, ARenamedOrLinkedProjectIsStillHeld)
{
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renamed" : "hard link");
        QTemporaryDir dir;
        const QString project = test::writeProject(dir, QStringLiteral("Show"));
        Programs programs;
        QProcess* first = programs.double_({QStringLiteral("open"), project, QStringLiteral("60000")});
        ASSERT_EQ(programs.lines(first).value(0), QStringLiteral("editing"));
        const QString other = dir.filePath(QStringLiteral("Show final.skeinly"));
        if (rename) ASSERT_TRUE(renameFile(project, other));
        else ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(other).constData()), 0);
        QProcess* second = programs.double_({QStringLiteral("open"), other, QStringLiteral("0")});
        const QString said = programs.lines(second).value(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("refused: ")) && said.contains(refusedBy(first))) << said.toStdString();
    }
}

// In one program: opened again by its new name or through a hard link, the project raises its
// window; its saves (at once, or on their own a moment after a change) go to its name now and
// never make the old one again; and after them (each writes a new file) another program is
// still refused by either name.
TEST_F(OneFileTest, ARenamedProjectIsFollowedByItsWindow)
{
    const QString project = test::writeProject(dir, QStringLiteral("Show"));
    EditorWindow* w = DocumentController::shared().open(project);
    ASSERT_NE(w, nullptr);
    const QString renamed = dir.filePath(QStringLiteral("Show final.skeinly"));
    ASSERT_TRUE(renameFile(project, renamed));
    EXPECT_EQ(DocumentController::shared().open(renamed), w);
    EXPECT_EQ(DocumentController::shared().windows().size(), 1);

    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), 1); });
    w->saveNow();
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_EQ(savedN(renamed), 1);
    EXPECT_EQ(w->document()->path(), QFileInfo(renamed).canonicalFilePath());

    // The save on its own, with the file renamed again before it.
    w->document()->setAutosaveDelay(50);
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), 2); });
    const QString third = dir.filePath(QStringLiteral("Show 2.skeinly"));
    ASSERT_TRUE(renameFile(renamed, third));
    QTRY_VERIFY_WITH_TIMEOUT(!w->document()->isEdited(), 20000);
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_EQ(savedN(third), 2);

    const QString link = dir.filePath(QStringLiteral("Show link.skeinly"));
    ASSERT_EQ(::link(QFile::encodeName(third).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(DocumentController::shared().open(link), w);
    // Saved again, the link leads to the file as it was: still this project's, while it is open.
    ASSERT_TRUE(w->document()->save(true));
    EXPECT_EQ(DocumentController::shared().open(link), w);

    Programs programs;
    for (const QString& path : {third, link}) {
        QProcess* other = programs.double_({QStringLiteral("open"), path, QStringLiteral("0")});
        const QString said = programs.lines(other).value(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("refused: "))) << qPrintable(path) << ": " << said.toStdString();
    }
}

// The lock belongs to a user who may write the project. One who may only read it opens it first
// and the owner still opens it after (while the owner has it, the reader is refused); another
// user who holds the lock's name on this computer keeps nobody out, and the owner's lock then
// still refuses the owner's second program.
TEST(ProjectLock, AReaderOrAStrangerKeepsNoOwnerOut)
{
    if (!canActAsOthers()) GTEST_SKIP() << "needs root with setpriv to act as another user";
    for (const bool squat : {false, true}) {
        SCOPED_TRACE(squat ? "a stranger holds its name" : "a reader opens it first");
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString project = test::writeProject(dir, QStringLiteral("Show"));
        ::chmod(QFile::encodeName(project).constData(), 0644);
        const QString lock = Document::lockPathFor(QFileInfo(project).canonicalFilePath());
        Programs programs;
        QProcess* first = squat ? programs.double_({QStringLiteral("squat"), lock, QFileInfo(project).canonicalFilePath()}, nobody)
                                : programs.double_({QStringLiteral("open"), project, QStringLiteral("60000")}, nobody);
        ASSERT_EQ(programs.lines(first).value(0), squat ? QStringLiteral("squatting") : QStringLiteral("editing"));
        QProcess* owner = programs.double_({QStringLiteral("open"), project, QStringLiteral("60000")});
        ASSERT_EQ(programs.lines(owner).value(0), QStringLiteral("editing"));
        QProcess* again = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")});
        const QString said = programs.lines(again).value(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("refused: ")) && said.contains(refusedBy(owner))) << said.toStdString();
        QProcess* reader = programs.double_({QStringLiteral("open"), project, QStringLiteral("0")}, nobody);
        EXPECT_TRUE(programs.lines(reader).value(0).startsWith(QStringLiteral("refused: ")));
    }
}

// The running program's socket removed from under it (as temporary-folder cleaners do), in the
// temporary folder or in the user's runtime folder: a later start still hands its file over.
TEST(SingleInstance, ReachedAfterItsSocketIsRemoved)
{
    QTemporaryDir runtime;  // made for this user alone, as a runtime folder is
    for (const bool inRuntime : {false, true}) {
        SCOPED_TRACE(inRuntime ? "runtime folder" : "temporary folder");
        const QStringList env = inRuntime ? QStringList{QStringLiteral("env"), QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}
                                          : QStringList{QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("XDG_RUNTIME_DIR")};
        const QString name = QStringLiteral("skeinly-gone-%1-%2").arg(QCoreApplication::applicationPid()).arg(int(inRuntime));
        const QString socket = inRuntime ? QDir(runtime.path()).filePath(name) : SingleInstance::socketPath(name);
        Programs programs;
        QProcess* a = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/a.skeinly"), QStringLiteral("0"), QStringLiteral("60000")}, env);
        ASSERT_EQ(programs.lines(a).value(0), QStringLiteral("editing /p/a.skeinly"));
        ASSERT_TRUE(QFile::remove(socket));
        QProcess* b = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/b.skeinly"), QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("5000")}, env);
        EXPECT_EQ(programs.lines(b).value(0), QStringLiteral("forwarded"));
        EXPECT_EQ(programs.lines(a, 2).value(1), QStringLiteral("received /p/b.skeinly"));
        // Made again, where the next start looks for it.
        EXPECT_TRUE(QFileInfo(socket).exists());
        a->kill();
        a->waitForFinished(5000);
        QFile::remove(socket);
        QFile::remove(socket + QStringLiteral(".lock"));
    }
}

// Another user, on a temporary folder shared by all, who made the folder the program's place
// would be in and holds the name of its lock on this computer, keeps this user's program from
// nothing: it starts, and a later start hands its file to it.
TEST(SingleInstance, AStrangersFolderOrNameDoesNotStopIt)
{
    if (!canActAsOthers()) GTEST_SKIP() << "needs root with setpriv to act as another user";
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QStringList env = {QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("XDG_RUNTIME_DIR"),
                             QStringLiteral("TMPDIR=") + shared.path()};
    const QString name = QStringLiteral("skeinly-squat-%1").arg(QCoreApplication::applicationPid());
    Programs programs;
    const QString theirs = shared.filePath(QStringLiteral("skeinly-run-%1").arg(::getuid()));
    QProcess* made = programs.start(QStringLiteral("mkdir"), {QStringLiteral("-m"), QStringLiteral("700"), theirs}, nobody);
    ASSERT_TRUE(made->waitForFinished(10000));
    ASSERT_EQ(made->exitCode(), 0);
    // Where this user's programs keep their place now.
    const QByteArray tmp = qgetenv("TMPDIR"), runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString socket = SingleInstance::socketPath(name);
    if (tmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", tmp);
    if (!runtime.isNull()) qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_NE(QFileInfo(socket).absolutePath(), theirs);
    QProcess* stranger = programs.double_({QStringLiteral("squat"), socket + QStringLiteral(".lock")}, env + nobody);
    ASSERT_EQ(programs.lines(stranger).value(0), QStringLiteral("squatting"));
    QProcess* a = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/a.skeinly"), QStringLiteral("0"), QStringLiteral("60000"), QStringLiteral("5000")}, env);
    EXPECT_EQ(programs.lines(a).value(0), QStringLiteral("editing /p/a.skeinly"));
    QProcess* b = programs.start(QStringLiteral(SK_INSTANCE_DOUBLE), {name, QStringLiteral("/p/b.skeinly"), QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("5000")}, env);
    EXPECT_EQ(programs.lines(b).value(0), QStringLiteral("forwarded"));
}

// Save Elsewhere into a folder that holds files under the recordings' names: only the same
// recording (the file itself, or a copy of it) counts as found there; other recordings of the
// same names are named before anything is written, and nothing is when the user keeps it.
TEST_F(SaveElsewhereTest, OtherRecordingsOfTheSameNamesAreNotTakenForItsOwn)
{
    QByteArray take(3 << 20, '\0');
    for (qsizetype i = 0; i < take.size(); ++i) take[i] = char((i * 7919) >> 5);
    EditorWindow* w = openMorning(take);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* what;
        std::function<void(const QString& there)> make;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"another take of the same size", [&](const QString& there) {
             QByteArray other = take;
             other[0] = char(other[0] + 1);
             test::writeFile(there, other);
         }, true},
        {"another take of another size", [&](const QString& there) { test::writeFile(there, take.left(take.size() / 2)); }, true},
        {"a copy", [&](const QString& there) { test::writeFile(there, take); }, false},
        {"a hard link", [&](const QString& there) {
             ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/cam1.mp4")).constData(), QFile::encodeName(there).constData()), 0);
         }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString other = dir.filePath(QStringLiteral("Other%1").arg(++n));
        QDir().mkpath(other);
        c.make(other + QStringLiteral("/cam1.mp4"));
        const QString target = other + QStringLiteral("/Morning.skeinly");
        w->chooseElsewhere = [&](EditorWindow*) { return target; };
        QString asked;
        w->confirmLeavingRecordings = [&](EditorWindow*, const QString& message) {
            asked = message;
            return false;
        };
        EXPECT_EQ(w->saveElsewhere(), !c.asked);
        EXPECT_EQ(!asked.isEmpty(), c.asked) << asked.toStdString();
        if (c.asked) {
            EXPECT_TRUE(asked.contains(QStringLiteral("other recordings")) && asked.contains(QStringLiteral("cam1.mp4"))) << asked.toStdString();
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(w->document()->path(), QFileInfo(target).canonicalFilePath());
            // Back beside its own recordings for the next row.
            w->chooseElsewhere = [&](EditorWindow*) { return project; };
            ASSERT_TRUE(w->saveElsewhere());
        }
    }
}
