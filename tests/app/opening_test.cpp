// Opening a project in its editor window: the recordings load into the window's player, the
// edit is completed without an undo step, the player follows every change of the edit, and
// dated versions are saved on a timer and when the window goes.
#include "shell/App.h"
#include "workspace/Workspace.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "shell/EditorWindow.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include "shell_support.h"
#include "project/Versions.h"
#include "welcome/WelcomeLogic.h"
#include "util/Workers.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

struct Opening : ::testing::Test {
    QTemporaryDir tmp;

    void SetUp() override
    {
        qputenv("SK_AUDIO", "silent");
        Settings::shared().remove(QStringLiteral("versionEvery"));
        Settings::shared().remove(QStringLiteral("SYAutoplay"));
    }
    void TearDown() override
    {
        test::closeAllWindows();
        Settings::shared().remove(QStringLiteral("versionEvery"));
    }

    // A copy of the generated duo session with its new project file, so the shared fixture
    // gains nothing.
    QString duoProject()
    {
        const QString source = test::sessionDir(QStringLiteral("duo"));
        const QString folder = tmp.filePath(QStringLiteral("duo"));
        QDir().mkpath(folder);
        for (const QFileInfo& info : QDir(source).entryInfoList(QDir::Files))
            EXPECT_TRUE(QFile::copy(info.filePath(), folder + '/' + info.fileName()));
        return SessionFolder(folder).makeProject();
    }
    static EditorWindow* openAndWait(const QString& path)
    {
        EditorWindow* w = DocumentController::shared().open(path);
        if (!w) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([w] { return w->editor()->opened(); }, test::patient(60000)));
        return w;
    }
    QStringList versions() const
    {
        return QDir(tmp.filePath(QStringLiteral("versions"))).entryList(QDir::Files);
    }
};

} // namespace

TEST_F(Opening, ANewProjectIsCompletedWithoutAnUndoStepAndThePlayerFollowsTheEdit)
{
    const QString path = duoProject();
    EditorWindow* w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    Editor* view = w->editor();
    ShowPlayer* show = view->show();
    ASSERT_EQ(show->tracks().size(), 2);
    const double len = show->length();
    ASSERT_GT(len, 2.0);

    // One piece and one shot over the whole length, and the three books; nothing to undo.
    const Edit e = view->edit();
    ASSERT_EQ(e.pieces().size(), 1);
    EXPECT_DOUBLE_EQ(e.pieces().front().a, 0.0);
    EXPECT_DOUBLE_EQ(e.pieces().front().b, len);
    EXPECT_EQ(e.shots().size(), 1);
    for (const char* book : {"intro", "title", "outro"}) EXPECT_TRUE(e.doc.contains(QLatin1String(book))) << book;
    EXPECT_EQ(w->undoStack()->count(), 0);
    EXPECT_FALSE(view->changedSinceVersion());
    EXPECT_TRUE(view->welcome());   // a new project with tracks asks for its details

    // A cut range: playback skips it. Undo: it plays again.
    const double mid = len / 2;
    EXPECT_EQ(show->next()(mid), mid);
    view->change(QStringLiteral("Cut"), [&](Edit& ed) { ed.cut(mid - 0.5, mid + 0.5); });
    const std::optional<double> after = show->next()(mid);
    ASSERT_TRUE(after);
    EXPECT_NEAR(*after, mid + 0.5, 1e-6);
    view->undo();
    EXPECT_EQ(show->next()(mid), mid);

    // A muted person's gain follows the edit through a running gesture too.
    const QString p0 = e.people.front();
    EXPECT_GT(show->gain()(p0, 1.0), 0.0);
    view->live([&](Edit& ed) { ed.setMix(p0, {{"mute", true}}); }, QStringLiteral("Mute"));
    EXPECT_EQ(show->gain()(p0, 1.0), 0.0);
    view->commit(QStringLiteral("Mute"));
    view->undo();
    EXPECT_GT(show->gain()(p0, 1.0), 0.0);

    // Reopened, a project that already has its pieces and books is left exactly as stored.
    view->change(QStringLiteral("Cut"), [&](Edit& ed) { ed.cut(1.0, 1.5); });
    const Editor::DocValue stored = view->readDoc();
    test::closeAllWindows();
    w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->editor()->readDoc(), stored);
    EXPECT_FALSE(w->document()->isEdited());
    EXPECT_EQ(w->undoStack()->count(), 0);
}

TEST_F(Opening, ALoadEndingAfterTheWindowClosedDoesNothing)
{
    const QString path = duoProject();
    EditorWindow* w = DocumentController::shared().open(path);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->editor()->opened());
    QPointer<EditorWindow> guard(w);
    test::closeAllWindows();
    // The load runs on: wait until it (and every other job of the window) has ended and its
    // late result has come to this thread.
    EXPECT_TRUE(QTest::qWaitFor([] { return longJobs().activeThreadCount() == 0; }, test::patient(3000)));
    QTest::qWait(100);
    EXPECT_FALSE(guard);
    EXPECT_FALSE(ProjectDocument::open(path).json.value("doc").toObject().contains("pieces"));
}

// The interval is "versionEvery" minutes, 10 when unset or not above 0; a tick saves a version
// only once the interval has passed and only after a change.
TEST_F(Opening, TheVersionTimerHonoursTheIntervalAndTheChangeMark)
{
    const struct { QVariant every; double seconds; } cases[] = {
        {QVariant(), 600}, {QVariant(0), 600}, {QVariant(-3), 600}, {QVariant(5), 300}, {QVariant(0.5), 30},
    };
    const QString path = test::writeProject(tmp, QStringLiteral("Show"));
    EditorWindow* w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    Editor* view = w->editor();
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every.toString().toStdString());
        if (c.every.isValid()) Settings::shared().set(QStringLiteral("versionEvery"), c.every);
        else Settings::shared().remove(QStringLiteral("versionEvery"));
        const QDateTime now = QDateTime::currentDateTime();

        // Due, but nothing changed: no version.
        view->setVersionedAt(now.addSecs(-qint64(c.seconds) - 5));
        view->versionTick();
        EXPECT_EQ(versions().size(), expected);

        view->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("n", QJsonValue::fromVariant(QDateTime::currentMSecsSinceEpoch())); });
        view->setVersionedAt(now.addSecs(-qint64(c.seconds) + 5));
        view->versionTick();
        EXPECT_EQ(versions().size(), expected);
        EXPECT_TRUE(view->changedSinceVersion());

        view->setVersionedAt(now.addSecs(-qint64(c.seconds)));
        view->versionTick();
        view->waitForVersion();   // written aside
        EXPECT_EQ(versions().size(), ++expected);
        EXPECT_FALSE(view->changedSinceVersion());
        EXPECT_GE(view->versionedAt(), now);
        QTest::qWait(1100);   // version names carry the second
    }

    // The timer itself ticks: with a short period, the due version appears by itself.
    Settings::shared().set(QStringLiteral("versionEvery"), 5);
    constexpr int tick = 20;
    view->setVersionTickInterval(tick);
    view->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("t", 1); });
    view->setVersionedAt(QDateTime::currentDateTime().addSecs(-301));
    EXPECT_TRUE(QTest::qWaitFor([&] { return versions().size() == expected + 1; }, test::patient(3000)));
}

namespace {

// Counts the turns of an editor's version timer (its timer of `interval` ms).
struct Ticks : QObject {
    QObject* owner;
    int interval;
    int fired = 0;
    Ticks(QObject* o, int ms) : owner(o), interval(ms) { QCoreApplication::instance()->installEventFilter(this); }
    ~Ticks() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const auto* t = qobject_cast<QTimer*>(o);
        if (e->type() == QEvent::Timer && t && t->parent() == owner && t->interval() == interval) ++fired;
        return false;
    }
};

} // namespace

// An untouched window never wakes for versions: the version timer fires only from a change
// until that change's version is written.
TEST_F(Opening, TheVersionTimerSleepsUntilAChangeAndAgainOnceItsVersionIsSaved)
{
    const QString path = test::writeProject(tmp, QStringLiteral("Show"));
    EditorWindow* w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    Editor* view = w->editor();
    Settings::shared().set(QStringLiteral("versionEvery"), 5);
    constexpr int tick = 20;
    view->setVersionTickInterval(tick);
    {
        Ticks ticks(view, tick);
        QTest::qWait(300);
        EXPECT_EQ(ticks.fired, 0) << "an untouched window woke for versions";
    }
    view->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("t", 1); });
    {
        Ticks ticks(view, tick);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.fired >= 3; }, test::patient(3000))) << "a change waits for its version";
    }
    view->setVersionedAt(QDateTime::currentDateTime().addSecs(-301));
    EXPECT_TRUE(QTest::qWaitFor([&] { return versions().size() == 1; }, test::patient(3000)));
    view->waitForVersion();
    QTest::qWait(50);
    {
        Ticks ticks(view, tick);
        QTest::qWait(300);
        EXPECT_EQ(ticks.fired, 0) << "the version is saved, yet the timer still fires";
    }
}

// A project not yet saved to a file has nowhere to keep versions: its change waits, asleep,
// until the project has a file, and from then on its version is due as after any change.
TEST_F(Opening, AProjectWithoutAFileWaitsForOneBeforeItsVersionTimerRuns)
{
    Document doc{ProjectDocument(QJsonObject{{"title", "Loose"}}), QString()};
    QUndoStack undo;
    Editor view(&doc, &undo);
    constexpr int tick = 23;
    view.setVersionTickInterval(tick);
    Ticks ticks(&view, tick);
    view.change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("t", 1); });
    QTest::qWait(300);
    EXPECT_EQ(ticks.fired, 0) << "a project without a file woke for a version it cannot keep";
    ASSERT_TRUE(doc.saveAs(tmp.filePath(QStringLiteral("Loose.skeinly")))) << doc.lastError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.fired >= 3; }, test::patient(3000))) << "the saved project waits for its version";
}

TEST_F(Opening, ClosingSavesAVersionOnlyAfterAChange)
{
    const QString path = test::writeProject(tmp, QStringLiteral("Show"));
    openAndWait(path);
    test::closeAllWindows();
    EXPECT_TRUE(versions().isEmpty());

    EditorWindow* w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("a", 1); });
    test::closeAllWindows();
    ASSERT_EQ(versions().size(), 1);
    const QJsonObject saved = test::readJson(QDir(tmp.filePath("versions")).filePath(versions().front()));
    EXPECT_EQ(saved.value("doc").toObject().value("a"), 1);
}

// A version that cannot be written is skipped quietly; the mark is cleared all the same.
TEST_F(Opening, AVersionThatCannotBeWrittenIsSkipped)
{
    const QString path = test::writeProject(tmp, QStringLiteral("Show"));
    test::writeFile(tmp.filePath(QStringLiteral("versions")), "not a folder");
    EditorWindow* w = openAndWait(path);
    ASSERT_NE(w, nullptr);
    w->editor()->change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert("a", 1); });
    w->editor()->snapshot();
    EXPECT_FALSE(w->editor()->changedSinceVersion());
    EXPECT_TRUE(QFileInfo(tmp.filePath(QStringLiteral("versions"))).isFile());
}

// Any edit without a kept piece opens seeded with the whole show: no "pieces", an empty list, a
// value that is not a list, or a list without a piece. Seeding is no undo step, no change and no
// toast; an empty programme would otherwise be one that nothing in the program can bring back.
TEST_F(Opening, AnEditWithoutAKeptPieceIsSeededQuietly)
{
    const QString path = duoProject();
    const QJsonObject stored = test::readJson(path);
    const struct { const char* name; std::optional<QJsonValue> pieces; } cases[] = {
        {"absent", std::nullopt},
        {"empty list", QJsonArray{}},
        {"not a list", QJsonValue(QStringLiteral("x"))},
        {"no piece in the list", QJsonArray{5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = stored;
        QJsonObject doc = json.value("doc").toObject();
        if (c.pieces) doc.insert("pieces", *c.pieces);
        else doc.remove("pieces");
        json.insert("doc", doc);
        test::writeJson(path, json);

        EditorWindow* w = openAndWait(path);
        ASSERT_NE(w, nullptr);
        Editor* view = w->editor();
        const double len = view->show()->length();
        ASSERT_GT(len, 2.0);
        const Edit e = view->edit();
        ASSERT_EQ(e.pieces().size(), 1);
        EXPECT_DOUBLE_EQ(e.pieces().front().a, 0.0);
        EXPECT_DOUBLE_EQ(e.pieces().front().b, len);
        EXPECT_EQ(e.shots().size(), 1);
        EXPECT_DOUBLE_EQ(e.length(), len);
        EXPECT_EQ(w->undoStack()->count(), 0);
        EXPECT_FALSE(view->changedSinceVersion());
        EXPECT_FALSE(view->toastText());
        // The player plays the seeded programme.
        EXPECT_EQ(view->show()->next()(1.0), 1.0);
        test::closeAllWindows();
    }
}

// A document never saved has no session folder: the player says so, the books name the
// program as the show, nothing is remembered among the recent projects and no version is kept.
TEST_F(Opening, ADocumentWithoutAFileReadsNoSessionFolder)
{
    RecentDocs::clear();
    ProjectDocument value;
    value.json.insert("title", "Loose");
    value.json.insert("people", QJsonArray{QJsonObject{{"id", "p0"}, {"name", "Ada"}, {"role", "host"}},
                                           QJsonObject{{"id", "p1"}, {"name", "Ben"}, {"role", "guest"}}});
    auto* w = new EditorWindow(std::make_unique<Document>(value, QString()));
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->editor()->opened(); }, test::patient(10000)));
    Editor* view = w->editor();
    EXPECT_FALSE(view->projectFolder().has_value());
    EXPECT_TRUE(view->show()->tracks().isEmpty());
    EXPECT_EQ(view->show()->status(), "Save the project inside its session folder first.");
    const Edit e = view->edit();
    EXPECT_EQ(e.doc.value("title").toObject().value("show").toString(), "Skeinly");
    EXPECT_EQ(e.doc.value("title").toObject().value("guests").toString(), "with Ben");
    EXPECT_TRUE(RecentDocs::all().isEmpty());
    view->change(QStringLiteral("Split shot"), [](Edit& ed) { ed.doc.insert("a", 1); });
    view->snapshot();
    EXPECT_TRUE(view->changedSinceVersion());   // nowhere to keep a version
    w->confirmCloseUnsaved = [](EditorWindow*, const QString&) { return true; };
    w->close();
}

// The effect sync runs again when the number of tracks or any person's effect settings change,
// never for other edits such as a shot's layout.
TEST(EffectsKey, FollowsTracksAndEffectSettingsOnly)
{
    Edit e;
    e.doc = QJsonObject{{"shots", QJsonArray{QJsonObject{{"id", "a"}, {"s0", 0}, {"s1", 5}, {"lay", "auto"}}}}};
    const QString base = Editor::effectsKey(2, e);
    EXPECT_EQ(base, QStringLiteral("2|"));
    EXPECT_NE(Editor::effectsKey(3, e), base);

    Edit layout = e;
    layout.doc[QStringLiteral("shots")] = QJsonArray{QJsonObject{{"id", "a"}, {"s0", 0}, {"s1", 5}, {"lay", "split"}}};
    EXPECT_EQ(Editor::effectsKey(2, layout), base);

    Edit blurred = e;
    blurred.doc[QStringLiteral("fx")] = QJsonObject{{"p1", QJsonObject{{"bg", "blur"}}}};
    const QString withFx = Editor::effectsKey(2, blurred);
    EXPECT_NE(withFx, base);
    Edit coloured = e;
    coloured.doc[QStringLiteral("fx")] = QJsonObject{{"p1", QJsonObject{{"bg", "color"}}}};
    EXPECT_NE(Editor::effectsKey(2, coloured), withFx);
}

// A saved version opened from "versions" belongs to the session folder above it: its
// recordings are found there, its exports go there, and its recent entry reads apart from the
// project's.
TEST_F(Opening, ASavedVersionFindsItsSessionFolder)
{
    const QString path = duoProject();
    ProjectDocument::saveVersion(path, ProjectDocument::open(path).json);
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList saved = QDir(folder + QStringLiteral("/versions")).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    const QString version = folder + QStringLiteral("/versions/") + saved.front();
    EXPECT_TRUE(Versions::savedAt(version).isValid());
    EXPECT_FALSE(Versions::savedAt(path).isValid());
    EXPECT_EQ(Versions::sessionFolder(version), folder);
    EXPECT_EQ(Versions::sessionFolder(path), folder);

    EditorWindow* w = openAndWait(version);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->editor()->projectFolder(), folder);
    ASSERT_EQ(w->editor()->show()->tracks().size(), 2);
    for (const ShowPlayer::Track& t : w->editor()->show()->tracks()) {
        EXPECT_FALSE(t.missing) << t.name.toStdString();
        EXPECT_NE(t.player, nullptr) << t.name.toStdString();
    }
    const std::optional<welcome::RecentShow> project = welcome::readShow(path), copy = welcome::readShow(version);
    ASSERT_TRUE(project && copy);
    EXPECT_NE(copy->title, project->title);
    EXPECT_TRUE(copy->title.startsWith(project->title + QStringLiteral(" — version of "))) << copy->title.toStdString();
    EXPECT_EQ(copy->firstVideo, project->firstVideo);
}
