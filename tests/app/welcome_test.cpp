// The welcome window, the recent shows, the project details sheet and the settings window:
// their rules as tables, their gestures on real widgets (offscreen), the faults they mend, and
// pictures of each in both appearances at two interface scales, written into the build tree.
#include "welcome/DetailsLogic.h"
#include "workspace/Workspace.h"
#include "welcome/DetailsSheet.h"
#include "welcome/SettingsWindow.h"
#include "welcome/WelcomeLogic.h"
#include "welcome/WelcomeWindow.h"
#include "welcome/Logo.h"
#include "commands/CommandTable.h"
#include "menus/EditorCommands.h"
#include "editor/Editor.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "project/ProjectDocument.h"
#include "document/Document.h"
#include "shell_support.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QSvgRenderer>
#include <QTest>
#include <QUndoStack>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using welcome::RecentShow;

namespace {

QString write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

QJsonObject row(const QString& name, const QString& role, const QString& file = {})
{
    QJsonObject r{{"name", name}, {"role", role}};
    if (!file.isEmpty()) r.insert("file", file);
    return r;
}

struct WelcomeTest : ::testing::Test {
    QTemporaryDir dir;
    void TearDown() override
    {
        test::closeAllWindows();
        RecentDocs::clear();
        for (const char* k : {"showWelcome", "appearance", "uiScale", "shade", "versionEvery"}) Settings::shared().remove(QString::fromLatin1(k));
    }
    // Drops local paths on a widget, as a file manager would.
    static void drop(QWidget* w, const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &dropped);
        QTest::qWait(20);
    }
};

} // namespace

TEST(WelcomeLogic, GreetingBoundaries)
{
    const QList<std::pair<QTime, QString>> cases = {
        {QTime(0, 0), "Working late?"},      {QTime(4, 59), "Working late?"},  {QTime(5, 0), "Good morning"},
        {QTime(11, 59), "Good morning"},     {QTime(12, 0), "Good afternoon"}, {QTime(17, 59), "Good afternoon"},
        {QTime(18, 0), "Good evening"},      {QTime(23, 59), "Good evening"},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_EQ(welcome::greeting(QDateTime(QDate(2026, 5, 3), time)), expected) << time.toString().toStdString();
}

// What a card shows of one project file, and which files give no card.
TEST(WelcomeLogic, ReadingARecentProject)
{
    QTemporaryDir dir;
    struct Case {
        const char* file;
        QByteArray bytes;
        std::optional<QString> title;          // none: no card
        QStringList people = {};
        std::optional<QString> video = {};
    };
    const QList<Case> cases = {
        {"Pilot.skeinly", json({{"people", QJsonArray{}}}), QStringLiteral("Pilot")},
        {"Empty.skeinly", json({{"title", ""}}), QString()},
        {"Numbered.skeinly", json({{"title", 7}}), QStringLiteral("Numbered")},
        {"HostAndScreen.skeinly", json({{"title", "Talk"}, {"people", QJsonArray{row("Screen", "screen", "s.mp4"), row("Ana", "host", "ana.mp4")}}}),
         QStringLiteral("Talk"), {"Ana"}, QStringLiteral("ana.mp4")},
        {"Screens.skeinly", json({{"title", "S"}, {"people", QJsonArray{row("A", "screen", "a.mp4"), row("B", "screen", "b.mp4")}}}), QStringLiteral("S")},
        {"NoFile.skeinly", json({{"title", "N"}, {"people", QJsonArray{row("Ana", "host"), row("Ben", "guest", "ben.mp4")}}}),
         QStringLiteral("N"), {"Ana", "Ben"}},
        // A role that is not a string is no screen; a name that is not a string is left out.
        {"Odd.skeinly", json({{"title", "O"}, {"people", QJsonArray{QJsonObject{{"role", 3}, {"name", 4}, {"file", "x.mp4"}}, row("Cy", "guest")}}}),
         QStringLiteral("O"), {"Cy"}, QStringLiteral("x.mp4")},
        // A recording named outside the project's folder is not followed.
        {"Escape.skeinly", json({{"title", "E"}, {"people", QJsonArray{row("Ana", "host", "../../etc/passwd")}}}), QStringLiteral("E"), {"Ana"}},
        {"Broken.skeinly", QByteArray("{not json"), std::nullopt},
        {"List.skeinly", QByteArray("[1, 2]"), std::nullopt},
    };
    for (const Case& c : cases) {
        const QString path = write(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
        const std::optional<RecentShow> show = welcome::readShow(path);
        ASSERT_EQ(show.has_value(), c.title.has_value()) << c.file;
        if (!show) continue;
        EXPECT_EQ(show->title, *c.title) << c.file;
        EXPECT_EQ(show->people, c.people) << c.file;
        EXPECT_EQ(show->firstVideo.has_value(), c.video.has_value()) << c.file;
        if (c.video && show->firstVideo) {
            EXPECT_EQ(*show->firstVideo, dir.filePath(*c.video)) << c.file;
        }
        EXPECT_TRUE(show->opened.has_value());
    }
    EXPECT_FALSE(welcome::readShow(dir.filePath("missing.skeinly")).has_value());
}

// A saved version in "versions" reads apart from its project, and its recordings are those of
// the session folder above.
TEST(WelcomeLogic, ASavedVersionReadsApart)
{
    QTemporaryDir dir;
    const QByteArray bytes = json({{"title", "Pilot"}, {"people", QJsonArray{row("Ana", "host", "ana.mp4")}}});
    const std::optional<RecentShow> show = welcome::readShow(write(dir.filePath("versions/Pilot 2026-12-17 031502.skeinly"), bytes));
    ASSERT_TRUE(show);
    EXPECT_EQ(show->title, "Pilot — version of 17 Dec 2026, 03:15");
    EXPECT_EQ(show->firstVideo, dir.filePath("ana.mp4"));
    // A file only named like one, outside "versions", is a project of its own.
    EXPECT_EQ(welcome::readShow(write(dir.filePath("Pilot 2026-12-17 031502.skeinly"), bytes))->title, "Pilot");
}

// Twenty recent projects, three of the first twelve unreadable: nine cards, in order, and the
// later projects do not fill the gaps.
TEST(WelcomeLogic, TheRecentListReadsTwelveAndSkipsTheUnreadable)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString p = dir.filePath(QStringLiteral("show%1.skeinly").arg(i));
        write(p, i == 2 || i == 5 || i == 11 ? QByteArray("oops") : json({{"title", QStringLiteral("Show %1").arg(i)}}));
        paths << p;
    }
    const QList<RecentShow> shows = welcome::loadShows(paths);
    ASSERT_EQ(shows.size(), 9);
    EXPECT_EQ(shows.front().title, "Show 0");
    EXPECT_EQ(shows.back().title, "Show 10");
}

TEST(WelcomeLogic, SearchLooksInTitlePeopleAndFolder)
{
    const QList<RecentShow> shows = {
        {"/shows/monday/Monday.skeinly", "Monday Talk", {"Ana", "Ben"}, {}, {}},
        {"/shows/garden/Garden.skeinly", "Garden Hour", {"Cleo"}, {}, {}},
        {"/shows/x/Untitled.skeinly", "", {}, {}, {}},
    };
    const QList<std::pair<QString, QStringList>> cases = {
        {"", {"Monday Talk", "Garden Hour", ""}},
        {"ana", {"Monday Talk"}},          // any case
        {"GARDEN", {"Garden Hour"}},       // the title and the folder
        {"monday", {"Monday Talk"}},
        {"x", {""}},                       // the folder name alone
        {" ", {"Monday Talk", "Garden Hour", ""}},   // a blank is in every search text
        {"ana  ben", {}},                  // as typed: the two blanks are part of the query
        {"zebra", {}},
    };
    for (const auto& [query, titles] : cases) {
        QStringList got;
        for (const RecentShow& s : welcome::shown(shows, query)) got << s.title;
        EXPECT_EQ(got, titles) << query.toStdString();
    }
}

TEST(WelcomeLogic, PosterTimeTargetsAndRelativeDates)
{
    EXPECT_DOUBLE_EQ(welcome::posterTime(100.0), 20);
    EXPECT_DOUBLE_EQ(welcome::posterTime(600.0), 30);
    EXPECT_DOUBLE_EQ(welcome::posterTime(std::nullopt), 0);
    EXPECT_DOUBLE_EQ(welcome::posterTime(std::nan("")), 30);

    QTemporaryDir dir;
    const QList<std::pair<QString, welcome::Target>> targets = {
        {dir.path(), welcome::Target::SessionFolder},
        {dir.filePath("gone.skeinly"), welcome::Target::Project},   // the controller reports it
        {dir.filePath("Show.SKEINLY"), welcome::Target::Ignore},
        {dir.filePath("movie.mp4"), welcome::Target::Ignore},
    };
    for (const auto& [path, t] : targets) EXPECT_EQ(welcome::target(path), t) << path.toStdString();

    const QDateTime now(QDate(2026, 5, 10), QTime(12, 0));
    EXPECT_EQ(welcome::relativeDate(now.addSecs(-20), now), "just now");
    EXPECT_EQ(welcome::relativeDate(now.addSecs(-3 * 3600), now), "3 hours ago");
    EXPECT_EQ(welcome::relativeDate(now.addDays(-1), now), "yesterday");
    EXPECT_EQ(welcome::relativeDate(now.addDays(-3), now), "3 days ago");
    EXPECT_EQ(welcome::relativeDate(now.addDays(-400), now), "last year");
}

// Apply patches the people's rows in place: a row it cannot read is kept as it was.
TEST(DetailsLogic, ApplyPatchesRowsInPlaceAndMarksTheProject)
{
    details::Values v;
    v.title = "Line one\nline two";
    v.people = {{"Ana", "host"}, {"Ben", "guest"}, {"Cy", "guest"}};
    const QJsonArray rows{QJsonObject{{"name", "a"}, {"role", "host"}, {"file", "a.mp4"}}, QStringLiteral("junk"), QJsonObject{{"name", "c"}}};
    const QJsonObject out = details::applied(QJsonObject{{"title", "Old"}, {"people", rows}}, v);
    EXPECT_TRUE(out.value("macWelcomed").toBool());
    const QJsonArray people = out.value("people").toArray();
    ASSERT_EQ(people.size(), 3);
    EXPECT_EQ(people[0].toObject(), (QJsonObject{{"name", "Ana"}, {"role", "host"}, {"file", "a.mp4"}}));
    EXPECT_EQ(people[1].toString(), "junk");
    EXPECT_EQ(people[2].toObject(), (QJsonObject{{"name", "Cy"}, {"role", "guest"}}));
    EXPECT_EQ(out.value("title").toString(), "Line one line two");
    EXPECT_EQ(details::bookPatch(v).value("title").toString(), "Line one\nline two");

    // An empty title keeps the project's; no "people" gives an empty list; one that is not a
    // list is left alone; Skip only marks.
    v.title.clear();
    EXPECT_EQ(details::applied(QJsonObject{{"title", "Old"}}, v).value("title").toString(), "Old");
    EXPECT_EQ(details::applied(QJsonObject{}, v).value("people").toArray(), QJsonArray());
    EXPECT_EQ(details::applied(QJsonObject{{"people", "odd"}}, v).value("people").toString(), "odd");
    EXPECT_EQ(details::marked(QJsonObject{{"title", "T"}}), (QJsonObject{{"title", "T"}, {"macWelcomed", true}}));
}

TEST(DetailsLogic, StartingValuesAndSummary)
{
    ProjectDocument doc;
    doc.json.insert("title", "Project title");
    doc.json.insert("people", QJsonArray{row("Ana", "host"), QJsonObject{{"file", "x.mp4"}}, row("Sc", "screen"), row("Dee", "producer"), row("Eve", "guest")});
    doc.json.insert("doc", QJsonObject{{"title", QJsonObject{{"show", "From the book"}, {"code", "EP 3"}}}});
    details::Values v = details::initial(doc, QJsonObject{{"show", "From the manifest"}});
    EXPECT_EQ(v.title, "Project title");
    EXPECT_EQ(v.show, "From the book");
    EXPECT_EQ(v.code, "EP 3");
    EXPECT_TRUE(v.transcribe);
    const QList<details::PersonValue> people{{"Ana", "host"}, {"Camera 2", "guest"}, {"Sc", "screen"}, {"Dee", "guest"}};
    EXPECT_EQ(v.people, people);   // at most four; any other role is a guest
    doc.json.insert("doc", QJsonObject{});
    doc.json.insert("words", QJsonObject{{"p0", QJsonArray{}}});
    v = details::initial(doc, QJsonObject{{"show", "From the manifest"}});
    EXPECT_EQ(v.show, "From the manifest");
    EXPECT_FALSE(v.transcribe);

    EXPECT_EQ(details::summary(2, 1000, QString()), "2 cameras · 16:40");
    EXPECT_EQ(details::summary(1, 5, "3 May 2026"), "1 camera · 0:05 · recorded 3 May 2026");
    EXPECT_EQ(details::summary(0, 0, QString()), "0 cameras · 0:00");
    EXPECT_TRUE(details::recordedText(std::nullopt).isEmpty());
    EXPECT_TRUE(details::recordedText(QJsonObject{{"createdAt", "yesterday"}}).isEmpty());
    EXPECT_FALSE(details::recordedText(QJsonObject{{"createdAt", 1.7e12}}).isEmpty());
}

// The pane: cards for the recent projects, the search with its no-match line, and
// "Clear the list" bringing up the empty state at once.
TEST_F(WelcomeTest, RecentShowsSearchAndClear)
{
    QTemporaryDir a, b;
    RecentDocs::note(test::writeProject(a, "Alpha", {{"people", QJsonArray{row("Ana", "host")}}}));
    RecentDocs::note(test::writeProject(b, "Beta"));
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    ASSERT_EQ(w->paneState(), "list");
    ASSERT_EQ(w->cards().size(), 2);
    EXPECT_EQ(w->cards()[0]->show().title, "Beta");   // newest first
    w->search()->setText("ana");
    ASSERT_EQ(w->cards().size(), 1);
    EXPECT_EQ(w->cards()[0]->show().title, "Alpha");
    w->search()->setText("zebra");
    EXPECT_EQ(w->paneState(), "nomatch");
    EXPECT_TRUE(w->findChild<QLabel*>() != nullptr);
    bool lineShown = false;
    for (QLabel* l : w->findChildren<QLabel*>()) lineShown |= l->isVisible() && l->text() == QStringLiteral("No show matches “zebra”.");
    EXPECT_TRUE(lineShown);
    EXPECT_TRUE(w->search()->isVisible());
    w->clearList();
    EXPECT_EQ(w->paneState(), "empty");
    EXPECT_FALSE(w->search()->isVisible());
    EXPECT_TRUE(RecentDocs::all().isEmpty());
}

// Dropping: a folder without recordings alerts over the window, which stays; a project in
// capitals is ignored; two projects dropped together both open and the window steps aside.
TEST_F(WelcomeTest, DroppingFoldersAndProjects)
{
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    const QString empty = dir.filePath("empty");
    QDir().mkpath(empty);
    drop(w, {empty});
    ASSERT_EQ(test::alertTexts(), QStringList{"No Skeinly recordings in this folder."});
    EXPECT_EQ(w->findChild<QMessageBox*>()->parentWidget(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(DocumentController::shared().hasOpenDocuments());
    delete w->findChild<QMessageBox*>();

    const QString caps = write(dir.filePath("Loud.SKEINLY"), json({{"title", "Loud"}}));
    drop(w, {caps, dir.filePath("movie.mp4")});
    EXPECT_FALSE(DocumentController::shared().hasOpenDocuments());
    EXPECT_TRUE(test::alertTexts().isEmpty());

    QTemporaryDir other;
    drop(w, {test::writeProject(dir, "One"), test::writeProject(other, "Two")});
    EXPECT_EQ(DocumentController::shared().windows().size(), 2);
    EXPECT_FALSE(w->isVisible());
}

// "Start a new show" and "Open a project" close the welcome window once the project opens, so
// it never keeps the program running behind the editors; a cancelled picker leaves it up.
TEST_F(WelcomeTest, OpeningAProjectClosesTheWelcomeWindow)
{
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    auto& docs = DocumentController::shared();
    docs.chooseSessionFolder = [](QWidget*) { return QString(); };
    w->findChild<QAbstractButton*>("newFromFolder")->click();
    EXPECT_TRUE(w->isVisible());

    docs.chooseSessionFolder = [&](QWidget*) { return test::writeSession(dir, "Morning Show", {"ana", "ben"}); };
    w->findChild<QAbstractButton*>("newFromFolder")->click();
    ASSERT_EQ(docs.windows().size(), 1);
    EXPECT_FALSE(w->isVisible());
    test::closeAllWindows();
    EXPECT_FALSE(AppDelegate::anyWindowVisible());   // nothing left to keep the program running

    QTemporaryDir other;
    const QString project = test::writeProject(other, "Opened");
    docs.chooseProject = [&](QWidget*) { return project; };
    delegate.showWelcome();
    w->findChild<QAbstractButton*>("open")->click();
    ASSERT_EQ(docs.windows().size(), 1);
    EXPECT_FALSE(w->isVisible());
    docs.chooseSessionFolder = {};
    docs.chooseProject = {};
}

// The two windows outside every project reach the program through the frame that made them:
// the welcome window's gear opens the settings, and both take the program's window shortcuts
// (Ctrl+W puts each away).
TEST_F(WelcomeTest, TheWindowsOutsideAProjectReachTheProgram)
{
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    ASSERT_EQ(delegate.settingsWindow(), nullptr);
    w->findChild<QAbstractButton*>("settingsButton")->click();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    for (QWidget* window : {static_cast<QWidget*>(w), static_cast<QWidget*>(delegate.settingsWindow())}) {
        QShortcut* close = nullptr;
        for (QShortcut* s : window->findChildren<QShortcut*>())
            if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_W)) close = s;
        ASSERT_NE(close, nullptr) << window->objectName().toStdString();
        emit close->activated();
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
    }
}

// A project named at start-up that cannot be opened: its alert is parented to the welcome
// window, which comes up for it, and stays on top when the launch's welcome timer fires.
TEST_F(WelcomeTest, AStartUpErrorStaysOnTopOfTheWelcomeWindow)
{
    AppDelegate delegate;
    EXPECT_EQ(DocumentController::shared().open(dir.filePath("gone.skeinly")), nullptr);
    ASSERT_EQ(test::alertTexts().size(), 1);
    WelcomeWindow* w = delegate.welcomeWindow();
    ASSERT_TRUE(w && w->isVisible());
    auto* box = w->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    const QWidget* content = w->greetingLabel();
    delegate.applicationDidFinishLaunching();
    test::waitPastTimers(AppDelegate::welcomeDelayMs);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(w->greetingLabel(), content);   // the window was not built over the alert
}

// The details sheet from the command table: Skip only marks the project; Apply renames the
// people, titles the project and writes the title book as one "Project details" step.
TEST_F(WelcomeTest, DetailsSheetSkipAndApply)
{
    const QString session = test::writeSession(dir, "Morning Show", {"ana", "ben"});
    EditorWindow* w = openSessionFolderAt(session);
    ASSERT_NE(w, nullptr);
    Editor* view = w->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->opened(); }, test::patient(10000)));
    // A new project with tracks (one per person, readable or not) is asked once, at opening.
    EXPECT_TRUE(view->welcome());
    ASSERT_NE(DetailsSheet::of(view), nullptr);
    DetailsSheet::of(view)->skip();
    EXPECT_FALSE(view->welcome());
    EXPECT_EQ(DetailsSheet::of(view), nullptr);

    auto runCommand = [&](const QString& name) {
        for (const Cmd& c : EditorCommands::of(view)->table())
            if (c.name == name) c.run();
    };
    runCommand("Project details: title, names, guests");
    DetailsSheet* sheet = DetailsSheet::of(view);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field("show")->text(), "Skeinly Talks");   // from the manifest
    const int steps = w->undoStack()->count();
    sheet->skip();
    EXPECT_TRUE(w->document()->value().welcomed());
    EXPECT_EQ(w->undoStack()->count(), steps);

    runCommand("Project details: title, names, guests");
    sheet = DetailsSheet::of(view);
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->setPlainText("Big\nNews");
    sheet->field("code")->setText("EP 07");
    ASSERT_TRUE(sheet->field("name1"));
    sheet->field("name1")->setText("Benedict");
    sheet->findChild<QPushButton*>("role1:host")->click();
    sheet->findChild<QPushButton*>("startEditing")->click();
    EXPECT_EQ(DetailsSheet::of(view), nullptr);
    EXPECT_EQ(w->undoStack()->count(), steps + 1);
    EXPECT_EQ(w->undoStack()->undoText(), "Project details");
    const ProjectDocument& doc = w->document()->value();
    EXPECT_EQ(doc.title(), "Big News");
    EXPECT_EQ(doc.people()[1].name, "Benedict");
    EXPECT_EQ(doc.people()[1].role, "host");
    const QJsonObject book = view->edit().doc.value("title").toObject();
    EXPECT_EQ(book.value("title").toString(), "Big\nNews");
    EXPECT_EQ(book.value("code").toString(), "EP 07");
    EXPECT_EQ(book.value("topLine").toString(), "Skeinly Talks");
}

// A project without a file reads no session manifest, so its sheet names no recording date.
TEST_F(WelcomeTest, AProjectWithoutAFileReadsNoManifest)
{
    ProjectDocument value;
    value.json.insert("title", "Loose");
    auto* w = new EditorWindow(std::make_unique<Document>(value, QString()));
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->editor()->opened(); }, test::patient(10000)));
    EXPECT_FALSE(sessionManifest(w->editor()).has_value());
    DetailsSheet* sheet = DetailsSheet::present(w->editor());
    EXPECT_EQ(sheet->summaryText(), "0 cameras · 0:00");
    sheet->skip();
    w->confirmCloseUnsaved = [](EditorWindow*, const QString&) { return true; };
    w->close();
}

TEST(SettingsPage, ShadeNamesStepsAndOptions)
{
    const QList<std::pair<int, QString>> names = {{-3, "Lightest"}, {0, "Lightest"}, {2, "Balanced"}, {4, "Darkest"}, {9, "Darkest"}};
    for (const auto& [shade, name] : names) EXPECT_TRUE(settingsPage::shadeCaption(shade).startsWith(name + " · ")) << shade;
    EXPECT_EQ(settingsPage::shadeStep(2.5), 3);
    EXPECT_EQ(settingsPage::shadeStep(1.49), 1);
    EXPECT_EQ(settingsPage::optionIndex({0.9, 1.0, 1.15}, 1.15), 2);
    EXPECT_EQ(settingsPage::optionIndex({0.9, 1.0, 1.15}, 0), -1);   // "uiScale" never set: no segment
}

// The sidebar shows one current page, kept across closing; the theme tiles and the shade reach
// an open editor window at once.
TEST_F(WelcomeTest, SettingsWindowPagesAndLiveLook)
{
    QTemporaryDir other;
    EditorWindow* editor = DocumentController::shared().open(test::writeProject(other, "Look"));
    ASSERT_NE(editor, nullptr);
    AppDelegate delegate;
    delegate.showSettings();
    SettingsWindow* s = delegate.settingsWindow();
    auto checked = [&] {
        QStringList on;
        for (QAbstractButton* b : s->tabButtons())
            if (b->isChecked()) on << b->text();
        return on;
    };
    EXPECT_EQ(checked(), QStringList{"Appearance"});
    s->tabButtons()[2]->click();
    QTest::qWait(10);
    EXPECT_EQ(checked(), QStringList{"Keyboard"});
    s->close();
    delegate.showSettings();
    EXPECT_EQ(s->tab(), "keys");
    EXPECT_EQ(checked(), QStringList{"Keyboard"});

    s->setTab("look");
    s->findChild<QAbstractButton*>("theme:light")->click();
    EXPECT_EQ(Settings::shared().appearance(), "light");
    EXPECT_FALSE(Theme::isDark(editor));
    QTest::qWait(10);
    EXPECT_FALSE(Theme::isDark(s));
    s->findChild<QSlider*>("shade")->setValue(4);
    EXPECT_EQ(Settings::shared().shade(), 4);
    EXPECT_TRUE(s->findChild<QLabel*>("shadeCaption")->text().startsWith("Darkest"));
    s->findChild<QAbstractButton*>("size:Large")->click();
    EXPECT_DOUBLE_EQ(Settings::shared().uiScaleRaw(), 1.15);
    s->setTab("edit");
    auto* every = s->findChild<QComboBox*>("versionEvery");
    EXPECT_EQ(every->currentText(), "10 minutes");
    Settings::shared().set("versionEvery", 7);
    s->setTab("edit");
    EXPECT_EQ(s->findChild<QComboBox*>("versionEvery")->currentIndex(), -1);
}

// Esc puts away the welcome window (a search being typed is cleared first) and the settings
// window, as their close buttons do.
TEST_F(WelcomeTest, EscapeClosesTheWelcomeAndSettingsWindows)
{
    QTemporaryDir a;
    RecentDocs::note(test::writeProject(a, "Alpha"));
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->search()->setFocus();
    QTest::keyClicks(w->search(), "zeb");
    QTest::keyClick(w->search(), Qt::Key_Escape);
    EXPECT_TRUE(w->search()->text().isEmpty());
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w->search(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());

    delegate.showSettings();
    SettingsWindow* s = delegate.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_FALSE(s->isVisible());
}

// Pictures of the welcome window (empty and with recent shows), the details sheet and the four
// settings pages, dark and light, at interface scale 1 and 1.3.
TEST_F(WelcomeTest, Pictures)
{
#ifdef SK_WELCOME_SHOTS
    const QString out = QStringLiteral(SK_WELCOME_SHOTS);
#else
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#endif
    if (out.isEmpty()) GTEST_SKIP();
    QDir().mkpath(out);
    QTemporaryDir a, b, c;
    const QString session = test::writeSession(dir, "Morning Show", {"ana", "ben", "cleo"});
    EditorWindow* editor = openSessionFolderAt(session);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->editor()->opened(); }, test::patient(10000)));
    // Each show in a folder named as a recorder names them.
    auto show = [](const QTemporaryDir& d, const QString& folder, const QString& title, const QJsonArray& people) {
        ProjectDocument doc;
        doc.json.insert("title", title);
        doc.json.insert("people", people);
        const QString path = d.filePath(folder + "/" + title + ".skeinly");
        QDir().mkpath(QFileInfo(path).absolutePath());
        doc.save(path);
        RecentDocs::note(path);
    };
    show(a, "garden-2026-04-28", "Garden Hour", {row("Cleo", "host"), row("Dan", "guest")});
    show(b, "late-night-ep-31", "Late Night Radio with a very long title that does not fit", {row("Eve", "host")});
    show(c, "monday-2026-05-04", "Monday Talk", {row("Ana", "host"), row("Ben", "guest"), row("Cy", "guest")});
    AppDelegate delegate;
    for (double scale : {1.0, 1.3}) {
        Settings::shared().set("uiScale", scale);
        for (const char* appearance : {"dark", "light"}) {
            Settings::shared().set("appearance", QString::fromLatin1(appearance));
            const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(appearance)).arg(scale);
            delegate.showWelcome();
            QTest::qWait(50);
            EXPECT_TRUE(delegate.welcomeWindow()->grab().save(out + "/welcome-" + tag + ".png"));
            DetailsSheet* sheet = DetailsSheet::present(editor->editor());
            QTest::qWait(50);
            EXPECT_TRUE(sheet->grab().save(out + "/details-" + tag + ".png"));
            sheet->skip();
            delegate.showSettings();
            for (const char* tab : {"look", "edit", "keys", "updates"}) {
                delegate.settingsWindow()->setTab(QString::fromLatin1(tab));
                QTest::qWait(30);
                EXPECT_TRUE(delegate.settingsWindow()->grab().save(out + "/settings-" + QString::fromLatin1(tab) + "-" + tag + ".png"));
            }
        }
    }
    RecentDocs::clear();
    Settings::shared().set("uiScale", 1.0);
    Settings::shared().set("appearance", "dark");
    delegate.showWelcome();
    QTest::qWait(50);
    EXPECT_TRUE(delegate.welcomeWindow()->grab().save(out + "/welcome-empty-dark-1.png"));
    // A folder dragged over the window: the drop highlight.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(delegate.welcomeWindow(), &enter);
    EXPECT_TRUE(delegate.welcomeWindow()->dropping());
    EXPECT_TRUE(delegate.welcomeWindow()->grab().save(out + "/welcome-dropping-dark-1.png"));
}

// The desktop icon is a valid SVG and draws the same mark as the program's own logo; both are
// written beside the other pictures to compare.
TEST(DesktopIcon, TheSvgDrawsTheLogo)
{
    QSvgRenderer svg(QStringLiteral(SK_DESKTOP_ICON));
    ASSERT_TRUE(svg.isValid());
    QImage fromSvg(128, 128, QImage::Format_ARGB32_Premultiplied);
    fromSvg.fill(Qt::transparent);
    {
        QPainter p(&fromSvg);
        svg.render(&p);
    }
    QImage fromCode(128, 128, QImage::Format_ARGB32_Premultiplied);
    fromCode.fill(Qt::transparent);
    {
        QPainter p(&fromCode);
        paintLogo(p, QRectF(0, 0, 128, 128));
    }
    // The two renderers smooth the thin strands differently: compare the pictures coarsely.
    const QImage a = fromSvg.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = fromCode.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int off = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) + std::abs(ca.blue() - cb.blue()) + std::abs(ca.alpha() - cb.alpha()) > 60) ++off;
        }
    EXPECT_LT(off, 4);
#ifdef SK_WELCOME_SHOTS
    QDir().mkpath(QStringLiteral(SK_WELCOME_SHOTS));
    fromSvg.save(QStringLiteral(SK_WELCOME_SHOTS "/icon-svg.png"));
    fromCode.save(QStringLiteral(SK_WELCOME_SHOTS "/icon-code.png"));
#endif
}

// Many items that cannot be opened, dropped together, give one alert that lists each of them.
TEST_F(WelcomeTest, ADropOfManyBadItemsGivesOneAlert)
{
    AppDelegate delegate;
    delegate.showWelcome();
    WelcomeWindow* w = delegate.welcomeWindow();
    QStringList items;
    for (const char* name : {"empty one", "empty two"}) {
        items << dir.filePath(name);
        QDir().mkpath(items.back());
    }
    items << write(dir.filePath("broken.skeinly"), "{ not a project");
    drop(w, items);
    ASSERT_TRUE(QTest::qWaitFor([] { return !test::alertTexts().isEmpty(); }, test::patient(5000)));
    const QStringList alerts = test::alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    for (const char* name : {"“empty one”", "“empty two”", "“broken.skeinly”"})
        EXPECT_TRUE(alerts.front().contains(QString::fromUtf8(name))) << alerts.front().toStdString();
    EXPECT_TRUE(w->isVisible());
}
