#include "document/Document.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "shell/App.h"
#include "document/RecentFiles.h"
#include "shell/SingleInstance.h"
#include "welcome/WelcomeWindow.h"
#include "shell/Windows.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "shell_support.h"
#include "small_disk.h"
#include "util/Error.h"
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QDomDocument>
#include <QTextStream>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace sk;

namespace {

struct ShellTest : ::testing::Test {
    QTemporaryDir dir;
    void TearDown() override
    {
        test::closeAllWindows();
        Settings::shared().remove(QStringLiteral("showWelcome"));
        RecentDocs::clear();
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(ShellTest, OpeningAnOpenProjectRaisesItsWindow)
{
    const QString path = test::writeProject(dir, QStringLiteral("Show"));
    EditorWindow* first = DocumentController::shared().open(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle().remove("[*]"), "Show");
    EXPECT_EQ(DocumentController::shared().open(dir.path() + QStringLiteral("/./Show.skeinly")), first);
    EXPECT_EQ(DocumentController::shared().windows().size(), 1);
    EXPECT_EQ(RecentDocs::all().value(0), QFileInfo(path).canonicalFilePath());
}

// File ▸ Open Recent lists the recent projects newest first, opens them and can be cleared.
TEST_F(ShellTest, OpenRecentMenu)
{
    QTemporaryDir other;
    const QString a = QFileInfo(test::writeProject(dir, QStringLiteral("Alpha"))).canonicalFilePath();
    const QString b = QFileInfo(test::writeProject(other, QStringLiteral("Beta"))).canonicalFilePath();
    RecentDocs::note(a);
    EditorWindow* w = DocumentController::shared().open(b);
    ASSERT_NE(w, nullptr);
    QMenu* recent = nullptr;
    for (QMenu* m : w->menuBar()->findChildren<QMenu*>())
        if (m->title() == QStringLiteral("Open &Recent")) recent = m;
    ASSERT_NE(recent, nullptr);
    emit recent->aboutToShow();
    const QList<QAction*> items = recent->actions();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Beta");
    EXPECT_EQ(items[1]->text(), "Alpha");
    items[1]->trigger();
    EXPECT_EQ(DocumentController::shared().windows().size(), 2);
    EXPECT_EQ(RecentDocs::all().value(0), a);
    items.back()->trigger();  // Clear Menu
    EXPECT_TRUE(RecentDocs::all().isEmpty());
}

// Another program (a file manager) put a project in the desktop's list of recent files. "Clear
// Menu" empties Open Recent and the welcome window's list all the same, and leaves that entry
// in the shared file as it was; a project used after the clear shows again.
TEST_F(ShellTest, ClearMenuEmptiesTheListsThoughAnotherProgramListedAProject)
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    QTemporaryDir home, other, third;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    Settings::shared().remove(QStringLiteral("recentClearedAt"));   // never cleared yet
    const QString xbel = RecentFiles::path();
    ASSERT_EQ(xbel, home.filePath("recently-used.xbel"));
    const QString listed = QFileInfo(test::writeProject(other, QStringLiteral("Listed"))).absoluteFilePath();
    const auto entry = [](const QString& file, const QDateTime& at) {
        const QByteArray stamp = at.toUTC().toString("yyyy-MM-dd'T'HH:mm:ss.zzz'123Z'").toUtf8();
        return "  <bookmark href=\"" + QUrl::fromLocalFile(file).toEncoded() + "\" added=\"" + stamp + "\" modified=\"" +
               stamp + "\" visited=\"" + stamp + "\">\n"
               "    <info>\n"
               "      <metadata owner=\"http://freedesktop.org\">\n"
               "        <mime:mime-type type=\"application/x-skeinly-project\"/>\n"
               "        <bookmark:applications>\n"
               "          <bookmark:application name=\"org.gnome.Nautilus\" exec=\"&apos;nautilus %u&apos;\" modified=\"" +
               stamp + "\" count=\"1\"/>\n"
               "        </bookmark:applications>\n"
               "      </metadata>\n"
               "    </info>\n"
               "  </bookmark>\n";
    };
    const auto writeList = [&](const QByteArray& bookmarks) {
        QFile f(xbel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
                bookmarks + "</xbel>\n");
    };
    const QByteArray theirs = entry(listed, QDateTime::currentDateTimeUtc().addSecs(-3600));
    writeList(theirs);

    const QString mine = QFileInfo(test::writeProject(dir, QStringLiteral("Mine"))).absoluteFilePath();
    EditorWindow* w = DocumentController::shared().open(mine);
    ASSERT_NE(w, nullptr);
    QMenu* recent = nullptr;
    for (QMenu* m : w->menuBar()->findChildren<QMenu*>())
        if (m->title() == QStringLiteral("Open &Recent")) recent = m;
    ASSERT_NE(recent, nullptr);
    const auto items = [&] {
        emit recent->aboutToShow();
        QStringList out;
        for (QAction* a : recent->actions())
            if (!a->isSeparator()) out << a->text() + (a->isEnabled() ? "" : " (off)");
        return out;
    };
    ASSERT_EQ(items(), (QStringList{"Mine", "Listed", "Clear Menu"}));
    // The other program's entry as a parsed element: what must come through unchanged in meaning.
    const auto theirEntry = [&] {
        QDomDocument doc;
        doc.setContent(readAll(xbel));
        for (QDomElement b = doc.documentElement().firstChildElement("bookmark"); !b.isNull(); b = b.nextSiblingElement("bookmark"))
            if (QUrl(b.attribute("href")).toLocalFile() == listed) {
                QString out;
                QTextStream ts(&out);
                b.save(ts, 0);
                return out.simplified();
            }
        return QString();
    };
    const QString before = theirEntry();
    ASSERT_TRUE(before.contains("org.gnome.Nautilus"));

    recent->actions().back()->trigger();   // Clear Menu
    EXPECT_EQ(items(), QStringList{"Clear Menu (off)"});
    EXPECT_EQ(recent->actions().size(), 1);   // no divider
    EXPECT_TRUE(RecentDocs::all().isEmpty());
    AppDelegate delegate;
    delegate.showWelcome();
    ASSERT_NE(delegate.welcomeWindow(), nullptr);
    EXPECT_EQ(delegate.welcomeWindow()->paneState(), "empty");
    EXPECT_TRUE(delegate.welcomeWindow()->cards().isEmpty());
    // The other program's entry is still in the shared file, as it was.
    EXPECT_EQ(theirEntry(), before);

    // Projects used after the clear show again: one another program lists now, one we open.
    QTest::qWait(5);
    const QString later = QFileInfo(test::writeProject(third, QStringLiteral("Later"))).absoluteFilePath();
    writeList(theirs + entry(later, QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(items(), (QStringList{"Later", "Clear Menu"}));
    RecentDocs::note(listed);
    EXPECT_EQ(items(), (QStringList{"Listed", "Later", "Clear Menu"}));
    qputenv("XDG_DATA_HOME", data);
}

TEST_F(ShellTest, RecentProjectsKeepTwentyNewestFirst)
{
    for (int i = 0; i < 25; ++i) RecentDocs::note(QStringLiteral("/p/%1.skeinly").arg(i));
    RecentDocs::note(QStringLiteral("/p/10.skeinly"));
    // The stored list (the menu shows only the projects that exist).
    const QStringList all = Settings::shared().recentProjects();
    EXPECT_EQ(all.size(), 20);
    EXPECT_EQ(all.front(), "/p/10.skeinly");
    EXPECT_EQ(all.count("/p/10.skeinly"), 1);
    EXPECT_EQ(all.at(1), "/p/24.skeinly");
}

TEST_F(ShellTest, AFileThatIsNotAProjectShowsAnAlertAndNoWindow)
{
    test::writeFile(dir.filePath(QStringLiteral("broken.skeinly")), R"({"app": "skeinly", "kind": "project"})");
    EXPECT_EQ(DocumentController::shared().open(dir.filePath(QStringLiteral("broken.skeinly"))), nullptr);
    EXPECT_EQ(DocumentController::shared().open(dir.filePath(QStringLiteral("missing.skeinly"))), nullptr);
    EXPECT_FALSE(DocumentController::shared().hasOpenDocuments());
    EXPECT_EQ(test::alertTexts().size(), 2);
}

// A save that cannot write leaves the file as it was, keeps the changes in memory and says why.
TEST_F(ShellTest, AFailedSaveKeepsTheOldFileAndShowsTheError)
{
    const QString folder = dir.filePath(QStringLiteral("project"));
    QDir().mkpath(folder);
    QTemporaryDir inner(folder + QStringLiteral("/XXXXXX"));
    const QString path = test::writeProject(inner, QStringLiteral("Show"), {{"doc", QJsonObject{{"a", 1}}}});
    const QByteArray before = readAll(path);
    EditorWindow* w = DocumentController::shared().open(path);
    ASSERT_NE(w, nullptr);
    w->show();
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("b"), 2); });

    // Make the folder unwritable. Root writes into read-only folders, so there the folder is
    // moved away and a plain file put in its place.
    const QString place = inner.path();
    QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = geteuid() == 0;
    const QString moved = path + QStringLiteral("-moved");
    if (root) {
        // A folder in the project file's place: nothing replaces it.
        ASSERT_TRUE(QFile::rename(path, moved));
        ASSERT_TRUE(QDir().mkdir(path));
    }
    EXPECT_FALSE(w->document()->save());
    EXPECT_TRUE(w->document()->isEdited());
    EXPECT_EQ(readAll(root ? moved : path), before);
    const QStringList alerts = test::alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains(QStringLiteral("couldn’t be saved"))) << alerts.front().toStdString();

    // Once the folder is back the next save writes the change.
    if (root) {
        ASSERT_TRUE(QDir().rmdir(path));
        ASSERT_TRUE(QFile::rename(moved, path));
    }
    QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(w->document()->save());
    EXPECT_EQ(ProjectDocument::open(path).json.value("doc").toObject().value("b").toInt(), 2);
}

// On a full disk a save says why ("No space left on device"), the document stays edited and
// the file keeps its old bytes.
TEST(DocumentSave, AFullDiskIsReportedAndTheFileKept)
{
    test::SmallDisk disk;
    const QString path = disk.filePath(QStringLiteral("Show.skeinly"));
    ProjectDocument first;
    first.json.insert(QStringLiteral("title"), QStringLiteral("Show"));
    first.save(path);
    const QByteArray before = readAll(path);
    Document doc(first, path);
    ProjectDocument changed = first;
    changed.json.insert(QStringLiteral("notes"), QString(12000, QLatin1Char('n')));
    doc.setValue(changed);
    QString announced;
    QObject::connect(&doc, &Document::saveFailed, [&](const QString& m) { announced = m; });
    disk.fill();
    EXPECT_FALSE(doc.save());
    EXPECT_TRUE(doc.isEdited());
    EXPECT_EQ(announced, doc.lastError());
    EXPECT_TRUE(doc.lastError().contains(disk.reason())) << doc.lastError().toStdString();
    EXPECT_TRUE(doc.lastError().contains(QStringLiteral("Show.skeinly")));
    EXPECT_EQ(readAll(path), before);
}

// The save after a change is written aside: a change made meanwhile stays to be saved, and a
// save asked for meanwhile (closing, Ctrl+S) waits for it and writes the newest value.
TEST(DocumentSave, TheSaveAfterAChangeKeepsWhatChangedWhileItWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Show.skeinly"));
    ProjectDocument first;
    first.save(path);
    Document doc(first, path);
    const auto valued = [&](int n) {
        ProjectDocument v = doc.value();
        v.json.insert(QStringLiteral("n"), n);
        return v;
    };
    const auto onDisk = [&] { return ProjectDocument::open(path).json.value(QStringLiteral("n")).toInt(); };
    int failures = 0;
    QObject::connect(&doc, &Document::saveFailed, [&] { ++failures; });

    doc.setAutosaveDelay(1);
    doc.setValue(valued(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc.savingAside(); }, test::patient(5000)));
    doc.setAutosaveDelay(60000);
    doc.setValue(valued(2));   // while 1 is written
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.savingAside(); }, test::patient(5000)));
    EXPECT_EQ(onDisk(), 1);
    EXPECT_TRUE(doc.isEdited());
    EXPECT_TRUE(doc.autosavePending());
    EXPECT_TRUE(doc.save());
    EXPECT_EQ(onDisk(), 2);
    EXPECT_FALSE(doc.isEdited());

    doc.setAutosaveDelay(1);
    doc.setValue(valued(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc.savingAside(); }, test::patient(5000)));
    doc.setValue(valued(4));
    EXPECT_TRUE(doc.save());   // as when the window closes
    EXPECT_FALSE(doc.savingAside());
    EXPECT_EQ(onDisk(), 4);
    QTest::qWait(50);          // the result of the save aside, come late, changes nothing
    EXPECT_FALSE(doc.isEdited());
    EXPECT_FALSE(doc.autosavePending());
    EXPECT_EQ(failures, 0);
}

TEST_F(ShellTest, TheWelcomeWindowAppearsAfterLaunchWhenIdle)
{
    // Switched off, the welcome window stays away while another window shows; with nothing on
    // screen at all the bare launch counts as a reopen and shows it.
    struct Case { QVariant showWelcome; bool openProject; bool otherWindow; bool shown; };
    const QList<Case> cases = {{{}, false, false, true}, {true, false, false, true}, {QStringLiteral("no"), false, false, true},
                               {false, false, true, false}, {false, false, false, true}, {{}, true, false, false}};
    for (const Case& c : cases) {
        QWidget other;
        other.setVisible(c.otherWindow);
        if (c.showWelcome.isValid()) Settings::shared().set(QStringLiteral("showWelcome"), c.showWelcome);
        else Settings::shared().remove(QStringLiteral("showWelcome"));
        if (c.openProject) DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Open")));
        AppDelegate delegate;
        QElapsedTimer launched;
        launched.start();
        delegate.applicationDidFinishLaunching();
        QTest::qWait(450);
        // Not before its delay (a machine that stalled past it checks nothing here).
        if (launched.elapsed() < AppDelegate::welcomeDelayMs) EXPECT_FALSE(delegate.welcomeWindow());
        const auto up = [&] { return delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible(); };
        if (c.shown) {
            EXPECT_TRUE(QTest::qWaitFor(up, test::patient(1000))) << c.showWelcome.toString().toStdString();
        } else {
            test::waitPastTimers(AppDelegate::welcomeDelayMs);
            EXPECT_FALSE(up()) << c.showWelcome.toString().toStdString() << " " << c.openProject;
        }
        if (c.shown) {
            EXPECT_EQ(delegate.welcomeWindow()->windowTitle(), "Welcome to Skeinly");
        }
        test::closeAllWindows();
    }
}

TEST_F(ShellTest, WelcomeAndSettingsWindowsAreKeptAndReshown)
{
    Settings::shared().set(QStringLiteral("showWelcome"), false);
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* welcome = delegate.welcomeWindow();
    ASSERT_TRUE(welcome && welcome->isVisible());
    EXPECT_FALSE(welcome->showAtLaunch()->isChecked());
    welcome->showAtLaunch()->setChecked(true);
    EXPECT_TRUE(Settings::shared().showWelcome());
    QCheckBox* oldBox = welcome->showAtLaunch();
    welcome->close();
    delegate.showWelcome();
    EXPECT_EQ(delegate.welcomeWindow(), welcome);
    EXPECT_NE(welcome->showAtLaunch(), oldBox);  // its content starts over
    delegate.showSettings();
    auto* settings = delegate.settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Skeinly Settings");
    settings->close();
    delegate.showSettings();
    EXPECT_EQ(delegate.settingsWindow(), settings);
}

// "New from Session Folder…" turns the chosen folder into a project and opens it titled with
// the session; a folder without recordings gives one alert and opens nothing.
TEST_F(ShellTest, NewFromSessionFolderOpensTheProject)
{
    AppDelegate delegate;
    delegate.showWelcome();
    auto& docs = DocumentController::shared();
    QString chosen = dir.filePath(QStringLiteral("empty"));
    QDir().mkpath(chosen);
    docs.chooseSessionFolder = [&](QWidget*) { return chosen; };
    delegate.welcomeWindow()->findChild<QAbstractButton*>(QStringLiteral("newFromFolder"))->click();
    EXPECT_FALSE(docs.hasOpenDocuments());
    ASSERT_EQ(test::alertTexts().size(), 1);
    EXPECT_EQ(test::alertTexts().front(), "No Skeinly recordings in this folder.");
    test::closeAllWindows();

    chosen = test::writeSession(dir, QStringLiteral("Morning Show"), {QStringLiteral("ana"), QStringLiteral("ben")});
    delegate.welcomeWindow()->findChild<QAbstractButton*>(QStringLiteral("newFromFolder"))->click();
    ASSERT_EQ(docs.windows().size(), 1);
    EditorWindow* w = docs.windows().front();
    EXPECT_EQ(w->windowTitle().remove("[*]"), "Morning Show");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->document()->value().people().size(), 2);

    // The same from an editor window's File menu reopens the same project: one window still.
    QAction* item = nullptr;
    for (QAction* a : w->menuBar()->findChildren<QAction*>())
        if (a->text() == QStringLiteral("New from Session Folder…")) item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    item->trigger();
    EXPECT_EQ(docs.windows().size(), 1);
    docs.chooseSessionFolder = {};
}

// A second start hands its files to the running program; with nobody listening it runs itself.
TEST(SingleInstance, ASecondStartHandsOverItsFiles)
{
    const QString name = QStringLiteral("skeinly-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    EXPECT_FALSE(first.forward({QStringLiteral("/x")}, 200));
    ASSERT_TRUE(first.listen());
    QStringList got;
    bool done = false;
    QObject::connect(&first, &SingleInstance::received, [&](const QStringList& a) { got = a; done = true; });
    // The second start runs in its own thread here, as it would in its own process.
    QStringList sent = {QStringLiteral("/p/Show.skeinly"), QStringLiteral("/p/session")};
    std::atomic<bool> taken = false;
    std::thread second([&] { taken = SingleInstance(name).forward(sent, 3000); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, test::patient(3000)));
    second.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(got, sent);
}

namespace {

// Started stand-ins for the program (see instance_double.cpp), each saying what it became.
struct Starts : test::StartedPrograms {
    QString name = QStringLiteral("skeinly-double-%1-%2").arg(QCoreApplication::applicationPid()).arg(std::rand());
    QProcess* start(const QString& file, int busyMs, int lifeMs, int answerMs = -1)
    {
        QStringList args = {name, file, QString::number(busyMs), QString::number(lifeMs)};
        if (answerMs >= 0) args << QString::number(answerMs);
        return StartedPrograms::start(QStringLiteral(SK_INSTANCE_DOUBLE), args);
    }
    QStringList lines(QProcess* p, int count = 1) { return StartedPrograms::lines(p, count, 20000); }
};

} // namespace

// Two starts at the same moment: exactly one program edits, the other hands its file over.
TEST(SingleInstance, TwoStartsTogetherLeaveOneProgramEditing)
{
    for (int trial = 0; trial < 5; ++trial) {
        Starts starts;
        // Each lives on until the test ends it: on a busy machine the second may start seconds
        // after the first, which must still be there.
        QProcess* a = starts.start(QStringLiteral("/p/a.skeinly"), 0, test::patient(60000));
        QProcess* b = starts.start(QStringLiteral("/p/b.skeinly"), 0, test::patient(60000));
        const QString first = starts.lines(a).value(0), second = starts.lines(b).value(0);
        const int editing = int(first.startsWith(QStringLiteral("editing"))) + int(second.startsWith(QStringLiteral("editing")));
        ASSERT_EQ(editing, 1) << "trial " << trial << ": " << first.toStdString() << " / " << second.toStdString();
        QProcess* one = first.startsWith(QStringLiteral("editing")) ? a : b;
        EXPECT_EQ((one == a ? second : first), QStringLiteral("forwarded"));
        EXPECT_EQ(starts.lines(one, 2).value(1),
                  QStringLiteral("received ") + (one == a ? QStringLiteral("/p/b.skeinly") : QStringLiteral("/p/a.skeinly")));
    }
}

// A running program that answers late (busy, or stopped) is never taken over: a later start
// waits for it, or gives up naming it. A start that gave up told its user it ends there, so
// its files are not opened once the stopped program runs again; the next start's are.
TEST(SingleInstance, AProgramThatAnswersLateIsNotTakenOver)
{
    Starts starts;
    QProcess* first = starts.start(QStringLiteral("/p/show.skeinly"), 2500, 60000);
    ASSERT_EQ(starts.lines(first).value(0), QStringLiteral("editing /p/show.skeinly"));
    // Busy for a moment: the later start waits for its answer.
    QProcess* second = starts.start(QStringLiteral("/p/other.skeinly"), 0, 1000);
    EXPECT_EQ(starts.lines(second).value(0), QStringLiteral("forwarded"));
    EXPECT_EQ(starts.lines(first, 2).value(1), QStringLiteral("received /p/other.skeinly"));

    // Stopped: a start that will not wait long gives up and says who holds the projects.
    ASSERT_EQ(test::signalProgram(first, SIGSTOP), 0);
    QProcess* third = starts.start(QStringLiteral("/p/third.skeinly"), 0, 1000, 300);
    EXPECT_EQ(starts.lines(third).value(0), QStringLiteral("busy: Skeinly (process %1)").arg(first->processId()));
    if (third->state() != QProcess::NotRunning) third->waitForFinished(5000);
    ASSERT_EQ(third->state(), QProcess::NotRunning);
    test::signalProgram(first, SIGCONT);
    QProcess* fourth = starts.start(QStringLiteral("/p/fourth.skeinly"), 0, 1000);
    EXPECT_EQ(starts.lines(fourth).value(0), QStringLiteral("forwarded"));
    EXPECT_EQ(starts.lines(first, 3).value(2), QStringLiteral("received /p/fourth.skeinly"));
}

// A project open in one program is not opened for writing by another: the lock file beside it
// names the program that has it. Closing lets go, and the project opens again.
TEST_F(ShellTest, AProjectOpenElsewhereIsRefusedNamingTheProgram)
{
    const QString path = QFileInfo(test::writeProject(dir, QStringLiteral("Show"))).canonicalFilePath();
    std::unique_ptr<Document> first = Document::open(path);
    EXPECT_TRUE(QFileInfo(Document::lockPathFor(path)).isFile());
    // Another program (its own open file, as a second process has).
    try {
        Document::open(path);
        ADD_FAILURE() << "opened twice";
    } catch (const Error& e) {
        const QString program = QStringLiteral("%1 (process %2)").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid());
        EXPECT_TRUE(e.message().contains(program))
            << e.message().toStdString();
    }
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(Document::lockPathFor(path)));
    EXPECT_TRUE(Document::open(path) != nullptr);
}

// A session folder renamed while its project is open: saves follow the folder, never into a
// new folder that has its old name; once the folder is gone, saves refuse and Save Elsewhere…
// keeps the changes.
TEST_F(ShellTest, ARenamedSessionFolderIsFollowedNeverItsNamesake)
{
    const QString folder = dir.filePath(QStringLiteral("Morning"));
    QDir().mkpath(folder);
    ProjectDocument start;
    start.json.insert(QStringLiteral("title"), QStringLiteral("Morning"));
    start.save(folder + QStringLiteral("/Morning.skeinly"));
    EditorWindow* w = DocumentController::shared().open(folder + QStringLiteral("/Morning.skeinly"));
    ASSERT_NE(w, nullptr);
    const auto edit = [w](int n) { w->editor()->change(QStringLiteral("Split shot"), [n](Edit& e) { e.doc.insert(QStringLiteral("n"), n); }); };
    const auto savedN = [](const QString& path) { return ProjectDocument::open(path).json.value("doc").toObject().value("n").toInt(); };

    const QString renamed = dir.filePath(QStringLiteral("Morning (renamed)"));
    ASSERT_TRUE(QDir().rename(folder, renamed));
    QDir().mkpath(folder);  // a recorder makes the old name again
    edit(1);
    EXPECT_TRUE(w->document()->save());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(savedN(renamed + QStringLiteral("/Morning.skeinly")), 1);
    EXPECT_EQ(w->document()->path(), QFileInfo(renamed + QStringLiteral("/Morning.skeinly")).canonicalFilePath());

    ASSERT_TRUE(QDir(renamed).removeRecursively());
    ASSERT_TRUE(QDir().rename(folder, renamed));  // and a new folder takes the name it had
    edit(2);
    EXPECT_FALSE(w->document()->save());
    EXPECT_TRUE(QDir(renamed).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    const QStringList alerts = test::alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains(QStringLiteral("Save Elsewhere"))) << alerts.front().toStdString();
    test::closeAlerts();

    const QString elsewhere = dir.filePath(QStringLiteral("Kept.skeinly"));
    w->chooseElsewhere = [&](EditorWindow*) { return elsewhere; };
    EXPECT_TRUE(w->saveElsewhere());
    EXPECT_EQ(savedN(elsewhere), 2);
    EXPECT_FALSE(w->document()->isEdited());
    edit(3);
    EXPECT_TRUE(w->document()->save());
    EXPECT_EQ(savedN(elsewhere), 3);
}

// A save that fails on Close shows one dialog, and nothing stays once it is answered.
TEST_F(ShellTest, AFailedSaveOnCloseAsksOnce)
{
    const QString folder = dir.filePath(QStringLiteral("Show"));
    QDir().mkpath(folder);
    ProjectDocument start;
    start.save(folder + QStringLiteral("/Show.skeinly"));
    EditorWindow* w = DocumentController::shared().open(folder + QStringLiteral("/Show.skeinly"));
    ASSERT_NE(w, nullptr);
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), 1); });
    ASSERT_TRUE(QDir(folder).removeRecursively());
    int asked = 0;
    w->confirmCloseUnsaved = [&](EditorWindow*, const QString& error) {
        ++asked;
        EXPECT_TRUE(error.contains(QStringLiteral("Save Elsewhere"))) << error.toStdString();
        EXPECT_TRUE(test::alertTexts().isEmpty());
        return false;  // Cancel
    };
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, 1);
    QApplication::processEvents();
    EXPECT_TRUE(test::alertTexts().isEmpty());
    EXPECT_TRUE(w->isVisible());
}

// A window on its way out has left the list before anyone is told: what follows windowsChanged
// never meets a window that is half taken apart.
TEST_F(ShellTest, AClosedWindowLeavesTheListBeforeAnyoneIsTold)
{
    EditorWindow* w = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Show")));
    ASSERT_NE(w, nullptr);
    QList<qsizetype> seen;
    const auto c = QObject::connect(&DocumentController::shared(), &DocumentController::windowsChanged,
                                    [&] { seen << DocumentController::shared().windows().size(); });
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QObject::disconnect(c);
    EXPECT_EQ(seen, QList<qsizetype>{0});
}
