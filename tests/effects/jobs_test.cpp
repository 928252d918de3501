/*
 * Runs effects renders end to end on small ffmpeg clips and checks what FXJobs leaves behind:
 * files in media/fx, progress and failure entries, and calls to a fake player. Project holds the
 * temporary folder, the people, the edit and that player; a test changes the edit, then calls
 * render, sync or ensureAll. Jobs finish while the Qt event loop runs, so the tests pump it
 * through waitFor. State checked without pumping in between is state the call itself must have
 * set.
 */
#include "clips.h"
#include "effects/FXJobs.h"
#include "fixtures.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using CameraFX::Settings;
using Person = FXJobs::Person;

namespace {
struct FakePlayer : FXPlayer {
    // A person without an entry counts as not loaded; tests remove or redirect entries to bring
    // about skipped and failing renders.
    QMap<QString, QString> originals;
    // Calls in order of arrival. An empty second value means the player goes back to the plain
    // recording.
    QList<QPair<QString, std::optional<CameraFX::Combined>>> calls;
    std::optional<QString> original(const QString& pid) const override
    {
        if (!originals.contains(pid)) return std::nullopt;
        return originals.value(pid);
    }
    void useFX(const QString& pid, const std::optional<CameraFX::Combined>& fx) override { calls.append({pid, fx}); }
};

// Keeps processing events until the condition holds or the time is up. A condition that already
// holds returns at once, without handling any event.
template <class F> bool waitFor(F done, int ms = 60000)
{
    QDeadlineTimer t(ms);
    while (!done() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last round of events still counts after the
    // deadline.
    return done();
}

Settings light(double v) { Settings s; s.light = v; return s; }

// dir must stay declared before folder, which is initialised from it. The tests create FXJobs
// after their Project, so the jobs are destroyed before the temporary folder is removed.
struct Project {
    QTemporaryDir dir;
    QString folder = dir.path();
    QList<Person> people;
    Edit edit;
    FakePlayer show;
    // Clips run at 15 frames a second: the default 10 frames last about 0.7 seconds, while 150
    // last 10 and leave time to interrupt a render.
    explicit Project(int n, int frames = 10)
    {
        QStringList ids;
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("p%1").arg(i), file = QStringLiteral("cam%1.mp4").arg(i);
            people.append(Person{id, id, "guest", file, 0});
            ids << id;
            // Only the first clip is encoded and the others are copies of it, so person 0 has to
            // come first.
            if (i == 0) test::makeClip(dir.filePath(file), frames, 15, true, 160, 120);
            else QFile::copy(dir.filePath("cam0.mp4"), dir.filePath(file));
            show.originals.insert(id, dir.filePath(file));
        }
        edit = Edit(QJsonObject{}, ids);
    }
    QString cache(int i) const
    {
        // The path follows the settings the edit holds at the moment of the call. A test that
        // needs the path of earlier settings must store it before calling setFX.
        return CameraFX::cacheURL(folder, people[i].id, people[i].file, edit.fx(people[i].id));
    }
    QStringList fxFiles() const { return QDir(dir.filePath("media/fx")).entryList(QDir::Files); }
};
} // namespace

TEST(FXJobs, RenderSwitchesThePlayerAndClearsOldRenders)
{
    Project p(1);
    FXJobs jobs;
    QDir().mkpath(p.dir.filePath("media/fx"));
    for (const char* name : {"p0-000000000000.mov", "p0-111111111111.tag.part.mov", "p10-000000000000.mov"})
        test::writeFile(p.dir.filePath(QStringLiteral("media/fx/") + name), "old");

    // Not loaded, or no folder: nothing happens.
    FakePlayer empty;
    jobs.render(p.people[0], p.edit, p.people, p.folder, &empty);
    jobs.render(p.people[0], p.edit, p.people, QString(), &p.show);
    EXPECT_TRUE(jobs.progress().isEmpty());

    p.edit.setFX("p0", light(0.5));
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    // The default of -1 tells a missing entry from a job that has just started at 0.
    EXPECT_EQ(jobs.progress().value("p0", -1), 0.0);
    ASSERT_TRUE(waitFor([&] { return !jobs.running("p0"); }));
    EXPECT_TRUE(jobs.progress().isEmpty());
    EXPECT_TRUE(jobs.failed().isEmpty());
    const QString target = p.cache(0);
    EXPECT_TRUE(QFile::exists(target));
    // One call in all: the player is switched when the render ends, not when it starts.
    ASSERT_EQ(p.show.calls.size(), 1);
    EXPECT_EQ(p.show.calls[0].first, "p0");
    ASSERT_TRUE(p.show.calls[0].second.has_value());
    EXPECT_EQ(p.show.calls[0].second->video, target);
    EXPECT_EQ(jobs.using_("p0"), target);
    // p0's other files went, p10's stayed.
    EXPECT_EQ(p.fxFiles(), (QStringList{QFileInfo(target).fileName(), "p10-000000000000.mov"}));

    // Back to no effects: the recording plays again, even though a render for those settings exists.
    const Edit before = p.edit;
    p.edit.setFX("p0", Settings());
    // cache(0) reads the edit just changed, so the file is planted at the path for the reset
    // settings. Its mere presence must not make sync choose it.
    test::writeFile(p.cache(0), "render of no effects");
    jobs.sync(p.edit, p.people, p.folder, &p.show);
    ASSERT_EQ(p.show.calls.size(), 2);
    EXPECT_FALSE(p.show.calls[1].second.has_value());
    EXPECT_FALSE(jobs.using_("p0").has_value());
    jobs.sync(p.edit, p.people, p.folder, &p.show);   // nothing changed: nothing happens
    EXPECT_EQ(p.show.calls.size(), 2);
    // Settings changed back to ones rendered earlier: playback switches without a render.
    jobs.sync(before, p.people, p.folder, &p.show);
    ASSERT_EQ(p.show.calls.size(), 3);
    EXPECT_EQ(jobs.using_("p0"), target);
    EXPECT_TRUE(jobs.progress().isEmpty());
}

TEST(FXJobs, CancelAndFailure)
{
    Project p(1, 150);
    FXJobs jobs;
    p.edit.setFX("p0", light(0.4));
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    // Waits for real progress so that the cancel meets a render under way. A missing entry reads
    // as 0, so a job that ended early would time out here instead of passing.
    ASSERT_TRUE(waitFor([&] { return jobs.progress().value("p0") > 0; }));
    jobs.cancel("p0");
    EXPECT_FALSE(jobs.progress().contains("p0"));   // at once
    EXPECT_FALSE(jobs.running("p0"));
    QString ended;
    // No events are processed between the cancel and this connection, so an end delivered by the
    // loop is still caught.
    QObject::connect(&jobs, &FXJobs::jobEnded, [&](const QString& pid) { ended = pid; });
    ASSERT_TRUE(waitFor([&] { return ended == "p0"; }));
    // A cancelled job is neither a failure nor a result: no text, no player call and no file under
    // the final name.
    EXPECT_TRUE(jobs.failed().isEmpty());
    EXPECT_TRUE(p.show.calls.isEmpty());
    EXPECT_FALSE(QFile::exists(p.cache(0)));

    // A recording that can't be rendered: the failure text stays until the next render starts.
    p.show.originals["p0"] = p.dir.filePath("missing.mp4");
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    ASSERT_TRUE(waitFor([&] { return !jobs.running("p0"); }));
    EXPECT_FALSE(jobs.failed().value("p0").isEmpty());
    EXPECT_TRUE(jobs.progress().isEmpty());
    p.show.originals["p0"] = p.dir.filePath("cam0.mp4");
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    // Checked before any event is processed, so render itself must clear the old text. The test
    // then ends with the job still listed, which means FXJobs is also destroyed with work pending.
    EXPECT_FALSE(jobs.failed().contains("p0"));
    EXPECT_TRUE(jobs.progress().contains("p0"));
}

TEST(FXJobs, ARestartedJobKeepsItsEntriesAndAFinishedJobDecidesOnTheCurrentEdit)
{
    Project p(1, 60);
    FXJobs jobs;
    p.edit.setFX("p0", light(0.3));
    // A copy that keeps light 0.3 while p.edit moves on to 0.6.
    const Edit first = p.edit;
    jobs.render(p.people[0], first, p.people, p.folder, &p.show);
    // Restarted with other settings: the first job's end must not clear the second job's entries.
    p.edit.setFX("p0", light(0.6));
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    std::vector<QString> ended;
    QObject::connect(&jobs, &FXJobs::jobEnded, [&](const QString& pid) { ended.push_back(pid); });
    ASSERT_TRUE(waitFor([&] { return !ended.empty(); }));
    // Both ends may arrive in the same round of events, and then the state between them can no
    // longer be observed.
    if (ended.size() == 1) { EXPECT_TRUE(jobs.running("p0") && jobs.progress().contains("p0")); }
    // The replaced job reports its end too, so two renders give two signals.
    ASSERT_TRUE(waitFor([&] { return ended.size() == 2; }));
    EXPECT_TRUE(jobs.progress().isEmpty());
    EXPECT_EQ(jobs.using_("p0"), p.cache(0));

    // A job whose settings are no longer current: it finishes, but the player stays on the
    // current settings' render, and that render is not deleted.
    const QString current = p.cache(0);
    jobs.render(p.people[0], first, p.people, p.folder, &p.show);
    // Hands over the 0.6 edit while the 0.3 job is still pending. When that job ends, the choice
    // of render has to follow this edit and not the one it was started with.
    jobs.sync(p.edit, p.people, p.folder, &p.show);   // the user went back to the current settings
    ASSERT_TRUE(waitFor([&] { return ended.size() == 3; }));
    EXPECT_TRUE(QFile::exists(current));
    EXPECT_EQ(jobs.using_("p0"), current);
}

TEST(FXJobs, EnsureAllRendersWhatIsMissingInOrder)
{
    Project p(3);
    FXJobs jobs;
    for (const char* id : {"p0", "p1", "p2"}) p.edit.setFX(id, light(0.5));
    p.show.originals.remove("p1");   // the second recording is not loaded
    std::vector<double> seen;
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // error.
    std::optional<std::optional<Error>> result;
    jobs.ensureAll(p.edit, p.people, p.folder, &p.show, [&](double f) { seen.push_back(f); },
                   [&](std::optional<Error> e) { result = e; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(QFile::exists(p.cache(0)));
    // A recording that is not loaded is passed over without making the whole run fail.
    EXPECT_FALSE(QFile::exists(p.cache(1)));
    EXPECT_TRUE(QFile::exists(p.cache(2)));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), 1.0);
    // Each of the three people owns a third of the progress. p1 is skipped, so nothing may fall
    // between 1/3 and 2/3: a value of 0.5 would mean p1 had been worked on. The 1e-9 absorbs
    // rounding.
    for (double f : seen) EXPECT_TRUE(f <= 1.0 / 3 + 1e-9 || f >= 2.0 / 3 - 1e-9) << f;
    EXPECT_EQ(jobs.using_("p0"), p.cache(0));
    EXPECT_EQ(jobs.using_("p2"), p.cache(2));

    // Everything present: no render, only a sync.
    const auto t0 = QFileInfo(p.cache(0)).lastModified();
    result.reset();
    seen.clear();
    jobs.ensureAll(p.edit, p.people, p.folder, &p.show, [&](double f) { seen.push_back(f); },
                   [&](std::optional<Error> e) { result = e; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(QFileInfo(p.cache(0)).lastModified(), t0);

    // A failing render ends the pass with its error.
    p.edit.setFX("p0", light(0.9));
    p.show.originals["p0"] = p.dir.filePath("missing.mp4");
    result.reset();
    jobs.ensureAll(p.edit, p.people, p.folder, &p.show, {}, [&](std::optional<Error> e) { result = e; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value());
    // ensureAll hands its error to the callback alone, whereas a failed render() leaves its text
    // in failed().
    EXPECT_TRUE(jobs.failed().isEmpty());
}

// "media" planted as a link out of the session folder: no render is written there and no old
// render deleted there.
TEST(FXJobs, ALinkOutOfTheFolderIsNeverWrittenThrough)
{
    Project p(1, 10);
    QTemporaryDir outside;
    // With fx present behind the link, media/fx resolves to a real folder and a write that
    // followed the link would succeed. The planted file is named like an old render of p0, so a
    // cleanup would pick it.
    QDir(outside.path()).mkpath("fx");
    test::writeFile(outside.filePath("fx/p0-old.mov"), "someone else's file");
    ASSERT_TRUE(QFile::link(outside.path(), p.dir.filePath("media")));
    FXJobs jobs;
    p.edit.setFX("p0", light(0.4));
    jobs.render(p.people[0], p.edit, p.people, p.folder, &p.show);
    ASSERT_TRUE(waitFor([&] { return !jobs.running("p0"); }));
    EXPECT_TRUE(jobs.failed().value("p0").contains("leads outside")) << jobs.failed().value("p0").toStdString();
    std::optional<Error> result;
    // Needed beside result, because an empty result could mean either success or a callback that
    // has not run.
    bool ended = false;
    jobs.ensureAll(p.edit, p.people, p.folder, &p.show, {}, [&](std::optional<Error> e) { result = e; ended = true; });
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_TRUE(result.has_value());
    // The renders above were refused, so the cleanup is called directly to test it by itself.
    FXJobs::removeOld(p.folder, "p0", {});
    // Comparing the full list catches both a file added and the planted one removed.
    EXPECT_EQ(QDir(outside.filePath("fx")).entryList(QDir::Files), QStringList{"p0-old.mov"});
}
