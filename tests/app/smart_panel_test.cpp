// The Smart panel on a generated session with a long pause, a dropout and a frozen picture:
// the Audio tab's one-step edits, the glitch check, the language-model cards against a fake
// model server on 127.0.0.1 (and without one), the job runner and the audition; with pictures
// of the three tabs in both looks at two interface scales.
#include "document/Document.h"
#include "workspace/Workspace.h"
#include "../speech/fake_model_server.h"
#include "commands/CommandTable.h"
#include "workspace/EditStage.h"
#include "workspace/Rail.h"
#include "editor_support.h"
#include "shell_support.h"
#include "kit/Settings.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "analysis/Speakers.h"
#include "smart/Audition.h"
#include "smart/SmartActions.h"
#include "smart/SmartJobs.h"
#include "smart/SmartModel.h"
#include "smart/SmartPanel.h"
#include "util/Error.h"
#include <QAbstractButton>
#include <QThreadPool>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <atomic>
#include <thread>

using namespace sk;
using namespace sk::smart;

namespace {

struct SmartRoad : test::EditorTest {
    void TearDown() override
    {
        for (const char* k : {"uiScale", "appearance"}) Settings::shared().remove(QString::fromLatin1(k));
        qunsetenv("SKEINLY_LM_URL");
        test::EditorTest::TearDown();
    }
    SmartPanel* panel()
    {
        EditStage* st = Workspace::of(view)->editStage();
        return st ? qobject_cast<SmartPanel*>(st->panelHost()->panel()) : nullptr;
    }
    void openSmart(const QString& session, const QString& tab)
    {
        open(session);
        window->resize(1500, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        view->smart.tab = tab;
        view->rail = Rail::Smart;
        view->ui.left = true;
        emit view->stateChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel() != nullptr && panel()->isVisible(); }, test::patient(3000)));
    }
    void tab(const QString& t)
    {
        view->smart.tab = t;
        emit view->stateChanged();
        QTest::qWait(20);
    }
    template <class T = QAbstractButton> T* find(const QString& name)
    {
        // The cards are rebuilt in place: only the live content counts.
        for (T* w : panel()->findChildren<T*>(name))
            if (w->isVisibleTo(panel()) && !w->window()->isHidden()) return w;
        return nullptr;
    }
    void click(const QString& name)
    {
        Workspace::of(view)->refreshStage();
        QAbstractButton* b = find(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        b->click();
        Workspace::of(view)->refreshStage();
    }
    bool enabled(const QString& name)
    {
        Workspace::of(view)->refreshStage();
        QAbstractButton* b = find(name);
        return b && b->isEnabled();
    }
    QString pidOf(const QString& name)
    {
        for (const auto& p : view->document()->value().people())
            if (p.name == name) return p.id;
        return {};
    }
    bool waitVoices() { return QTest::qWaitFor([&] { return view->show()->voices().has_value(); }, test::patient(90000)); }
    // A small transcript: two people, four sentences.
    void setWords()
    {
        auto row = [](const QString& w, double t0, double t1) { return QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}}; };
        QJsonArray a, b;
        double t = 3;
        for (const QString& w : QStringLiteral("Welcome back to the show everyone.").split(' ')) { a.append(row(w, t, t + 0.3)); t += 0.35; }
        t = 7;
        for (const QString& w : QStringLiteral("Thanks for having me, it is great.").split(' ')) { b.append(row(w, t, t + 0.3)); t += 0.35; }
        t = 11;
        for (const QString& w : QStringLiteral("So what got you started?").split(' ')) { a.append(row(w, t, t + 0.3)); t += 0.35; }
        t = 20;
        for (const QString& w : QStringLiteral("It began as an experiment.").split(' ')) { b.append(row(w, t, t + 0.3)); t += 0.35; }
        ProjectDocument d = view->document()->value();
        d.json.insert("words", QJsonObject{{people()[0], a}, {people()[1], b}});
        view->document()->setValue(d);
        emit view->docChanged();
    }
    // The Text tab with the small transcript, the model served by `server` and found ready.
    void openText(const test::FakeModelServer& server)
    {
        qputenv("SKEINLY_LM_URL", server.url().toUtf8());
        openSmart("glitchy", "Text");
        setWords();
        // The fake server answers from this thread's event loop, which a busy machine may keep
        // from it past the probe's few seconds while the window opens: the model is then looked
        // for again, as the panel's "check again" does, until the probe gets its answer.
        SmartModel* model = SmartModel::of(view);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (model->state() == SmartModel::State::Unavailable) model->check();
            return model->state() == SmartModel::State::Ready;
        }, test::patient(10000)));
    }
    // The panel in every look and scale: light and dark, uiScale 1 and 1.3.
    void shootAll(const QString& name)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        everyLook([&](const QString& look, const QString& scale) {
            Workspace::of(view)->editStage()->panelHost()->grab().save(QStringLiteral("%1/smart-%2-%3-%4.png").arg(dir, name, look, scale));
        }, 80);
    }
};

} // namespace

TEST_F(SmartRoad, AudioTabTightensMatchesAndCleansUpInOneStepEach)
{
    openSmart("glitchy", "Audio");
    ASSERT_TRUE(waitVoices());
    QTest::qWait(50);
    const auto plan = smart::pausePlan(view);
    ASSERT_FALSE(plan.empty());
    double longest = 0, total = 0;
    for (const auto& [a, b] : plan) {
        longest = std::max(longest, b - a);
        total += b - a;
    }
    EXPECT_GT(longest, 2.5) << "the four-second pause is in the plan";
    const double before = view->edit().length();
    const int steps = view->undoStack()->count();
    click("tighten");
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->undoText(), "Tighten pauses");
    EXPECT_NEAR(view->edit().length(), before - total, 0.05);
    Workspace::of(view)->refreshStage();
    EXPECT_EQ(find<QLabel>("pauseSummary")->text(), "No pauses that long.");
    EXPECT_FALSE(enabled("tighten"));
    view->undo();
    EXPECT_NEAR(view->edit().length(), before, 1e-6);

    // Pressed as a user does: nothing but the button's own click.
    Workspace::of(view)->refreshStage();
    ASSERT_NE(find("matchLevels"), nullptr);
    find("matchLevels")->click();
    EXPECT_EQ(view->undoStack()->undoText(), "Level voices");
    const QJsonObject audio = view->edit().doc.value("audio").toObject();
    for (const QString& pid : people()) EXPECT_TRUE(audio.value(pid).toObject().contains("vol")) << pid.toStdString();
    const double v0 = view->edit().mix(people()[0]).vol, v1 = view->edit().mix(people()[1]).vol;
    EXPECT_NEAR(v0, -v1, 0.51) << "the two volumes meet in the middle";
    EXPECT_NE(v0, 0) << "the generated voices differ in level";
    // The card shows the new volumes at once, with no change of tab.
    for (const QString& pid : people()) {
        const QString want = QString::asprintf("%+.1f dB", view->edit().mix(pid).vol);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto* l = find<QLabel>("vol:" + pid);
            return l && l->isVisible() && l->text() == want;
        }, test::patient(5000))) << pid.toStdString() << " shows " << want.toStdString();
    }

    click("preset:Standard");
    EXPECT_EQ(view->undoStack()->undoText(), "Clean up: Standard");
    EXPECT_DOUBLE_EQ(view->edit().doc.value("audio").toObject().value(people()[1]).toObject().value("nr").toDouble(), 0.5);
    EXPECT_TRUE(view->edit().doc.value("audio").toObject().value(people()[1]).toObject().value("xt").toBool());

    click("fold:" + people()[1]);
    QTest::qWait(20);
    Workspace::of(view)->refreshStage();
    ASSERT_NE(find("clean:hp:" + people()[1]), nullptr);
    find("clean:hp:" + people()[1])->click();
    EXPECT_EQ(view->undoStack()->undoText(), "Cut low rumble (below 80 Hz)");
    // A drag of "Background noise" to 0.43 stores 0.45 and is one step.
    Workspace::of(view)->refreshStage();
    auto* noise = find<QSlider>("clean:nr:" + people()[1]);
    ASSERT_NE(noise, nullptr);
    const int stepsBefore = view->undoStack()->count();
    noise->setSliderDown(true);
    noise->setValue(20);
    noise->setValue(43);
    noise->setSliderDown(false);
    EXPECT_EQ(view->undoStack()->count(), stepsBefore + 1);
    EXPECT_EQ(view->undoStack()->undoText(), "Background noise");
    EXPECT_NEAR(view->edit().doc.value("audio").toObject().value(people()[1]).toObject().value("nr").toDouble(), 0.45, 1e-9);
    view->undo();
    EXPECT_DOUBLE_EQ(view->edit().doc.value("audio").toObject().value(people()[1]).toObject().value("nr").toDouble(), 0.5);

    // Ums and uhs: two fillers in the long pause (where nobody else speaks), counted and cut.
    double mid = 0;
    for (const auto& [a, b] : plan)
        if (b - a == longest) mid = (a + b) / 2;
    auto word = [](const QString& w, double t0) { return QJsonObject{{"w", w}, {"t0", t0}, {"t1", t0 + 0.3}}; };
    ProjectDocument d = view->document()->value();
    d.json.insert("words", QJsonObject{{people()[0], QJsonArray{word("well", mid - 1.2), word("um", mid - 0.6)}},
                                       {people()[1], QJsonArray{word("uh", mid + 0.2)}}});
    view->document()->setValue(d);
    emit view->docChanged();
    Workspace::of(view)->refreshStage();
    ASSERT_NE(find<QLabel>("fillerSummary"), nullptr);
    EXPECT_EQ(find<QLabel>("fillerSummary")->text(), "2 found · 0.8 s");
    shootAll("audio");
    click("removeFillers");
    EXPECT_EQ(view->undoStack()->undoText(), "Remove filler words");
    Workspace::of(view)->refreshStage();
    EXPECT_EQ(find<QLabel>("fillerSummary")->text(), "None left.");
    EXPECT_FALSE(enabled("removeFillers"));
}

// Three people with long names and two-digit filler counts: every chip stays within the rail,
// each name shortened with an ellipsis and its count whole, and the volumes, Match, Remove and
// Tighten stay whole beside them, at both interface scales.
TEST_F(SmartRoad, FillerChipsKeepTheAudioTabWithinTheRail)
{
    openSmart("trio-late-host", "Audio");
    ASSERT_TRUE(waitVoices());
    const QStringList ids = people();
    ASSERT_GE(ids.size(), 3);
    const QStringList names{"Maximiliana Featherstonehaugh-Worthington", "Bartholomew Quincy Abernathy",
                            "Anastasia Konstantinopoulou-Vanderbilt"};
    for (int i = 0; i < 3; ++i) renamePerson(i, names[i]);
    // Fillers where nobody else speaks, so each of them counts: 11, 1 and 4.
    const std::vector<Speakers::Voice>& voices = *view->show()->voices();
    QList<double> quiet;
    for (double t = 0.5; t + 1 < view->show()->length() && quiet.size() < 16; t += 0.4) {
        const double frame = std::floor((t + 0.15) * Speakers::kFramesPerSecond) / Speakers::kFramesPerSecond;
        if (Speakers::talkersAt(voices, frame).isEmpty()) quiet << t;
    }
    ASSERT_EQ(quiet.size(), 16);
    const int counts[] = {11, 1, 4};
    QJsonObject words;
    int next = 0;
    for (int i = 0; i < 3; ++i) {
        QJsonArray list;
        for (int k = 0; k < counts[i]; ++k, ++next) list.append(QJsonObject{{"w", "um"}, {"t0", quiet[next]}, {"t1", quiet[next] + 0.3}});
        words.insert(ids[i], list);
    }
    ProjectDocument d = view->document()->value();
    d.json.insert("words", words);
    view->document()->setValue(d);
    emit view->docChanged();

    for (double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        Settings::shared().set("uiScale", scale);
        QTest::qWait(60);
        Workspace::of(view)->refreshStage();
        QTest::qWait(60);
        Workspace::of(view)->refreshStage();
        QWidget* viewport = Workspace::of(view)->editStage()->panelHost()->parentWidget();
        ASSERT_NE(viewport, nullptr);
        // Whole and inside the rail: nothing reaches past the panel's right edge.
        const auto inside = [&](QWidget* w, const char* what) {
            ASSERT_NE(w, nullptr) << what;
            const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << what;
            EXPECT_LE(r.right(), viewport->width() - 1) << what << " ends at " << r.right() << " of " << viewport->width();
        };
        for (int i = 0; i < 3; ++i) {
            QWidget* chip = find<QWidget>("fillerChip:" + ids[i]);
            inside(chip, "chip");
            if (!chip) continue;
            EXPECT_EQ(chip->toolTip(), names[i] + " " + QString::number(counts[i]));
            const QString shown = chip->property("shownText").toString();
            EXPECT_TRUE(shown.endsWith(" " + QString::number(counts[i]))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        }
        for (const QString& pid : ids.mid(0, 3)) {
            auto* vol = find<QLabel>("vol:" + pid);
            inside(vol, "volume");
            if (vol) { EXPECT_LE(vol->fontMetrics().horizontalAdvance(vol->text()), vol->contentsRect().width()) << vol->text().toStdString(); }
        }
        for (const char* name : {"matchLevels", "removeFillers", "tighten"}) {
            QAbstractButton* b = find(QString::fromLatin1(name));
            inside(b, name);
            if (b) { EXPECT_GE(b->width(), b->sizeHint().width()) << name; }
        }
    }
    shootAll("audio-long-names");
}

TEST_F(SmartRoad, GlitchCheckFindsTheDropoutAndTheFrozenPicture)
{
    openSmart("glitchy", "Audio");
    // The command toggles the panel as the rail button does: shown on the Smart rail it closes,
    // and a second use opens it again on its tab.
    const auto checkRow = [&] {
        for (const Cmd& c : commands::table(*view))
            if (c.name == "Check recordings for glitches (Smart › Video)") c.run();
    };
    checkRow();
    EXPECT_FALSE(view->ui.left);
    checkRow();
    EXPECT_EQ(view->smart.tab, "Video");
    EXPECT_EQ(view->rail, Rail::Smart);
    EXPECT_TRUE(view->ui.left);
    Workspace::of(view)->refreshStage();
    const QString hob = pidOf("Hob Lane");
    double offset = 0;
    for (const auto& t : view->show()->tracks())
        if (t.id == hob) offset = t.offset;
    click("checkGlitches");
    EXPECT_TRUE(view->smart.busy.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->smart.glitches.has_value(); }, test::patient(120000)));
    EXPECT_FALSE(view->smart.busy.has_value());
    EXPECT_TRUE(view->smart.glitchSound);
    bool dropout = false, frozen = false;
    for (const Smart::Glitch& g : *view->smart.glitches) {
        if (g.pid == hob && g.kind == "dropout" && std::abs(g.s0 - (offset + 9)) < 0.2 && std::abs(g.s1 - (offset + 10)) < 0.2)
            dropout = true;
        if (g.pid == hob && g.kind == "frozen" && g.s0 > offset + 12 && g.s0 < offset + 13.6 && g.s1 > offset + 15.5)
            frozen = true;
        EXPECT_FALSE(g.pid != hob && g.kind == "frozen") << "nobody else's picture froze";
    }
    EXPECT_TRUE(dropout);
    EXPECT_TRUE(frozen);
    if (!dropout || !frozen)
        for (const Smart::Glitch& g : *view->smart.glitches)
            ADD_FAILURE() << g.pid.toStdString() << " " << g.kind.toStdString() << " " << g.s0 - offset << "–" << g.s1 - offset;
    Workspace::of(view)->refreshStage();
    ASSERT_NE(find<QWidget>("glitch_dropout"), nullptr);
    ASSERT_NE(find<QWidget>("glitch_frozen"), nullptr);
    shootAll("video");

    // "Cut it" hides the row through the cut; undo brings it back without a new check.
    const qsizetype rows = panel()->findChildren<QWidget*>("glitch_dropout").size();
    EXPECT_GE(rows, 1);
    QAbstractButton* cut = nullptr;
    for (QWidget* box : panel()->findChildren<QWidget*>("glitch_dropout"))
        if (box->isVisibleTo(panel())) cut = box->findChild<QAbstractButton*>("cutGlitch");
    ASSERT_NE(cut, nullptr);
    cut->click();
    EXPECT_EQ(view->undoStack()->undoText(), "Cut glitch");
    Workspace::of(view)->refreshStage();
    EXPECT_EQ(find<QWidget>("glitch_dropout"), nullptr);
    view->undo();
    Workspace::of(view)->refreshStage();
    EXPECT_NE(find<QWidget>("glitch_dropout"), nullptr);
}

TEST_F(SmartRoad, LanguageModelSuggestionsApplyInOneClickAndUndoInOneStep)
{
    test::FakeModelServer server;
    ASSERT_NO_FATAL_FAILURE(openText(server));
    Workspace::of(view)->refreshStage();
    EXPECT_EQ(find<QLabel>("transcriptCount")->text(), "4 lines · 23 words");

    // Chapters: one request per block; the first names a chapter, the rest continue it.
    const qsizetype blocks = smart::blocks(view).size();
    ASSERT_GE(blocks, 1);
    QStringList replies{"Opening Talk"};
    while (replies.size() < blocks) replies << "SAME";
    server.say(replies);
    click("findChapters");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->smart.chapters.has_value(); }, test::patient(20000))) << view->smart.error.value_or("").toStdString();
    ASSERT_EQ(view->smart.chapters->size(), 1);
    const int steps = view->undoStack()->count();
    click("addChapters");
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->undoText(), "Add chapters");
    ASSERT_EQ(view->edit().chapters().size(), 1);
    EXPECT_EQ(view->edit().chapters()[0].title, "Opening Talk");
    EXPECT_FALSE(view->smart.chapters.has_value());

    // Title and description.
    server.say({"TITLE: Glitchy Line\nDESCRIPTION: Two people talk about an experiment."});
    click("suggestTitle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->smart.title == "Glitchy Line"; }, test::patient(20000)));
    EXPECT_EQ(view->smart.description, "Two people talk about an experiment.");
    const QJsonValue oldTitle = view->edit().doc.value("title").toObject().value("title");
    click("useTitle");
    EXPECT_EQ(view->undoStack()->undoText(), "Episode title");
    EXPECT_EQ(view->edit().doc.value("title").toObject().value("title").toString(), "Glitchy Line");
    EXPECT_EQ(titleCopy(view), "Glitchy Line\n\nTwo people talk about an experiment.\n\n0:00 Opening Talk");
    shootAll("text");
    view->undo();
    EXPECT_EQ(view->edit().doc.value("title").toObject().value("title"), oldTitle);
    view->undo();
    EXPECT_TRUE(view->edit().chapters().isEmpty());

    // Highlights: one click marks the passage and moves the playhead there.
    tab("Video");
    server.say({"1 | a warm opening"});
    click("findHighlights");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->smart.highlights.has_value(); }, test::patient(20000)));
    ASSERT_EQ(view->smart.highlights->size(), 1);
    const Smart::Highlight h = view->smart.highlights->front();
    EXPECT_EQ(h.why, "a warm opening");
    click("highlight:0");
    ASSERT_TRUE(view->inMark && view->outMark);
    EXPECT_DOUBLE_EQ(*view->inMark, view->edit().toProgram(h.t0));
    EXPECT_DOUBLE_EQ(*view->outMark, view->edit().toProgram(h.t1));
    EXPECT_NEAR(view->show()->time(), h.t0, 0.05);
    shootAll("video-highlights");

    // A failing request shows its reason and keeps the earlier suggestions.
    server.fallback = {500, R"({"error":{"message":"model crashed"}})"};
    click("findHighlights");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->smart.busy; }, test::patient(20000)));
    ASSERT_TRUE(view->smart.error.has_value());
    EXPECT_TRUE(view->smart.error->startsWith("Couldn't finish: "));
    EXPECT_EQ(view->smart.highlights->size(), 1);
}

TEST_F(SmartRoad, WithoutAModelServerTheReasonShowsAndTheButtonsAreDisabled)
{
    qputenv("SKEINLY_LM_URL", "http://127.0.0.1:9");
    openSmart("glitchy", "Text");
    setWords();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SmartModel::of(view)->state() == SmartModel::State::Unavailable; }, test::patient(10000)));
    Workspace::of(view)->refreshStage();
    QLabel* reason = find<QLabel>("modelReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), LanguageModel::reasonText(LanguageModel::Unavailable::NotRunning));
    EXPECT_FALSE(enabled("findChapters"));
    EXPECT_FALSE(enabled("suggestTitle"));
    EXPECT_TRUE(enabled("checkModel"));
    const QString why = reason->text();
    shootAll("text-nomodel");
    tab("Video");
    EXPECT_FALSE(enabled("findHighlights"));
    EXPECT_EQ(find<QLabel>("highlightStatus")->text(), why);
}

TEST_F(SmartRoad, JobsReportFailuresAndCancelDropsTheResult)
{
    openSmart("glitchy", "Audio");
    SmartJobs* jobs = SmartJobs::of(view);
    jobs->run("Failing", [](JobContext&) -> Apply { throw Error(Error::Code::Unknown, "boom"); });
    EXPECT_EQ(view->smart.busy.value_or(""), "Failing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->smart.busy; }, test::patient(5000)));
    EXPECT_EQ(view->smart.error.value_or(""), "Couldn't finish: boom");

    auto applied = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    jobs->run("Slow", [applied, release](JobContext& job) -> Apply {
        job.progress(0.4);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return [applied](const Finish& finish) { if (finish()) applied->store(true); };
    });
    EXPECT_FALSE(view->smart.error.has_value()) << "a new job clears the error line";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->smart.progress > 0.3; }, test::patient(5000)));
    Workspace::of(view)->refreshStage();
    shootAll("busy");
    click("cancelJob");
    EXPECT_FALSE(view->smart.busy.has_value());
    release->store(true);
    QTest::qWait(200);
    EXPECT_FALSE(applied->load()) << "a cancelled job's result never lands";
}

TEST_F(SmartRoad, AuditionsNeverOverlapAndEachCleanedClipHasItsOwnFile)
{
    openSmart("glitchy", "Audio");
    Audition* a = Audition::of(view);
    QSignalSpy started(a, &Audition::started);
    const QString hob = pidOf("Hob Lane");
    view->show()->seek(5);
    // "Before" superseded at once by "After": only "After" ever plays.
    a->listen(hob, false);
    a->listen(hob, true);
    EXPECT_EQ(view->smart.listening.value_or(""), hob + " after");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() >= 1; }, test::patient(20000)));
    QTest::qWait(300);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toString(), hob + " after");
    EXPECT_GE(view->show()->mixer()->gain("audition"), 0);
    const QString first = a->file();
    ASSERT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(QFileInfo(a->folder()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::WriteOther | QFile::ExeOther), QFile::Permissions());
    // A second "After" gets a file of its own; the first goes with its own audition.
    a->listen(hob, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() >= 2; }, test::patient(20000)));
    EXPECT_NE(a->file(), first);
    EXPECT_FALSE(QFileInfo::exists(first));
    // Stopping: nothing plays, the file goes, the button is idle; a stopped one never starts.
    const QString second = a->file();
    a->stop();
    EXPECT_LT(view->show()->mixer()->gain("audition"), 0);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(view->smart.listening.has_value());
    a->listen(hob, true);
    a->stop();
    QTest::qWait(1500);
    EXPECT_EQ(started.size(), 2);
    EXPECT_LT(view->show()->mixer()->gain("audition"), 0);
    EXPECT_FALSE(view->show()->playing()) << "the show player stays paused";
    // Closing the window while an audition plays takes it away cleanly.
    a->listen(hob, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() >= 3; }, test::patient(20000)));
    const QString last = a->file();
    const QString folder = a->folder();
    test::closeAllWindows();
    window = nullptr;
    view = nullptr;
    EXPECT_FALSE(QFileInfo::exists(last));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the private folder goes with the window";
}

// A runaway model reply (10 MB on one line) never freezes the window and never becomes a title
// longer than the requests ask for: the chapter title, the episode title and the description
// are cut on a character boundary, the rest dropped.
TEST_F(SmartRoad, ARunawayReplyIsCutToItsBoundsAndTheWindowKeepsAnswering)
{
    test::FakeModelServer server;
    ASSERT_NO_FATAL_FAILURE(openText(server));
    // Words, each ending in an accented letter made of two code points, without a line break.
    QString runaway;
    const QString word = QStringLiteral("Topice\u0301 ");
    runaway.reserve(10 * 1024 * 1024);
    while (runaway.size() < 10 * 1024 * 1024 / 2) runaway += word;
    // The interface thread's own processor time in its longest turn of the event loop while the
    // job runs: a reply read or cut on this thread shows here however busy the machine is, and a
    // machine that merely keeps the thread waiting adds nothing.
    double last = 0, longest = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = test::threadCpuMs();
        longest = std::max(longest, now - last);
        last = now;
    });
    const auto watch = [&](const std::function<bool()>& done) {
        last = test::threadCpuMs();
        beat.start();
        const bool ok = QTest::qWaitFor(done, test::patient(60000));
        beat.stop();
        return ok;
    };

    for (qsizetype i = smart::blocks(view).size(); i > 0; --i) server.chats << test::FakeModelServer::chat(runaway);
    click("findChapters");
    ASSERT_TRUE(watch([&] { return !view->smart.busy; }));
    ASSERT_TRUE(view->smart.chapters.has_value()) << view->smart.error.value_or("").toStdString();
    ASSERT_EQ(view->smart.chapters->size(), 1);
    // Six words: as many as a chapter title may have.
    const QString six = QStringList(6, word.trimmed()).join(u' ');
    EXPECT_EQ(view->smart.chapters->front().title, six);
    Workspace::of(view)->refreshStage();
    click("addChapters");
    EXPECT_EQ(view->edit().chapters().front().title, six);

    server.chats << test::FakeModelServer::chat("TITLE: " + runaway + "\nDESCRIPTION: " + runaway);
    click("suggestTitle");
    ASSERT_TRUE(watch([&] { return !view->smart.busy; }));
    ASSERT_FALSE(view->smart.error.has_value()) << view->smart.error->toStdString();
    // At most so many characters as a reader counts them, and never half of one.
    const auto within = [](const QString& text, qsizetype n) { return Smart::leftCharacters(text, n) == text; };
    EXPECT_TRUE(within(view->smart.title, Smart::kEpisodeTitleCharacters)) << view->smart.title.size();
    EXPECT_GT(view->smart.title.size(), 60);
    EXPECT_TRUE(view->smart.title.endsWith(u"e\u0301")) << "cut between characters";
    EXPECT_TRUE(within(view->smart.description, Smart::kDescriptionCharacters)) << view->smart.description.size();
    EXPECT_GT(view->smart.description.size(), 400);
    Workspace::of(view)->refreshStage();
    click("useTitle");
    EXPECT_EQ(view->edit().doc.value("title").toObject().value("title").toString(), view->smart.title);
    RecordProperty("longest_turn_cpu_ms", QString::number(longest, 'f', 1).toStdString());
    EXPECT_LE(longest, 250) << "the interface thread spent " << longest << " ms of processor time in one turn";
}

// Cancel closes the request to a server that never answers: nine of them in a row leave no
// thread blocked, so the shared pool (transcription, pictures, Qt's painting) starts work at once.
// Closing the window ends a request under way the same way.
TEST_F(SmartRoad, CancelledHungRequestsHoldNoThreads)
{
    test::FakeModelServer server;
    server.fallback = {200, {}, true};
    ASSERT_NO_FATAL_FAILURE(openText(server));
    for (int i = 0; i < 9; ++i) {
        const qsizetype asked = server.requests.size();
        click(i % 2 ? "suggestTitle" : "findChapters");
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() >= asked + 2 && server.connections() > 0; }, test::patient(20000)));
        click("cancelJob");
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() == 0; }, test::patient(20000))) << "request " << i << " still open";
    }
    // A transcription's work on the shared pool starts at once.
    std::atomic<bool> ran{false};
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, test::patient(5000)));

    click("findChapters");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() > 0 && server.requests.last().path.endsWith("/chat/completions"); }, test::patient(20000)));
    test::closeAllWindows();
    window = nullptr;
    view = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connections() == 0; }, test::patient(20000))) << "the closed window's request is over";
}
