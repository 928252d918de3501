#include "kit/Settings.h"
#include "document/Document.h"
#include "fixtures.h"
#include "small_disk.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using sk::Settings;
using sk::test::readFile;

namespace {

struct SettingsTest : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("settings.json")); }
};

// One stored value (absent when invalid) and what a reader must make of it.
struct ReadCase {
    const char* key;
    QVariant stored;
    std::function<QVariant(const Settings&)> read;
    QVariant expected;
};

} // namespace

TEST_F(SettingsTest, ReadersApplyTheirDefaultsAndRules)
{
    auto appearance = [](const Settings& s) { return QVariant(s.appearance()); };
    auto scheme = [](const Settings& s) { return QVariant(int(s.scheme())); };
    auto uiRaw = [](const Settings& s) { return QVariant(s.uiScaleRaw()); };
    auto ui = [](const Settings& s) { return QVariant(s.uiScale()); };
    auto glass = [](const Settings& s) { return QVariant(s.glass()); };
    auto shade = [](const Settings& s) { return QVariant(s.shade()); };
    auto versions = [](const Settings& s) { return QVariant(s.versionEvery()); };
    auto welcome = [](const Settings& s) { return QVariant(s.showWelcome()); };
    auto stage = [](const Settings& s) { return QVariant(s.stage()); };
    auto rail = [](const Settings& s) { return QVariant(s.rail()); };
    auto format = [](const Settings& s) { return QVariant(s.exportFormat()); };
    auto recent = [](const Settings& s) { return QVariant(s.recentProjects()); };
    auto autoplay = [](const Settings& s) { return QVariant(s.autoplay()); };

    const QList<ReadCase> cases = {
        {"appearance", {}, appearance, "dark"},
        {"appearance", "light", scheme, int(Settings::Scheme::Light)},
        {"appearance", "system", scheme, int(Settings::Scheme::System)},
        {"appearance", "sepia", scheme, int(Settings::Scheme::Dark)},
        {"appearance", 3, scheme, int(Settings::Scheme::Dark)},
        {"uiScale", {}, uiRaw, 0.0},
        {"uiScale", {}, ui, 1.0},
        {"uiScale", 0, ui, 1.0},
        {"uiScale", 1.15, ui, 1.15},
        {"uiScale", "big", ui, 1.0},
        {"glass", {}, glass, true},
        {"glass", "no", glass, true},
        {"glass", false, glass, false},
        {"shade", {}, shade, 2},
        {"shade", "3", shade, 2},
        {"shade", -3, shade, 0},
        {"shade", 9, shade, 4},
        {"shade", 2.5, shade, 2},
        {"shade", true, shade, 2},
        {"versionEvery", {}, versions, 10.0},
        {"versionEvery", 0, versions, 10.0},
        {"versionEvery", -5, versions, 10.0},
        {"versionEvery", 20, versions, 20.0},
        {"showWelcome", {}, welcome, true},
        {"showWelcome", "false", welcome, true},
        {"showWelcome", false, welcome, false},
        {"SYStage", {}, stage, "Edit"},
        {"SYStage", "Preview", stage, "Preview"},
        {"SYStage", "preview", stage, "Edit"},
        {"SYRail", "Voices", rail, "Voices"},
        {"SYRail", "Nope", rail, "Media"},
        {"exportFormat", {}, format, "1080p"},
        {"recentProjects", {}, recent, QStringList()},
        {"recentProjects", QVariantList{QStringLiteral("/a.skeinly"), 5, QStringLiteral("/b.skeinly")}, recent,
         QStringList{QStringLiteral("/a.skeinly"), QStringLiteral("/b.skeinly")}},
        {"SYAutoplay", {}, autoplay, false},
    };
    for (const ReadCase& c : cases) {
        QFile::remove(file());
        Settings s(file());
        if (c.stored.isValid()) s.set(QString::fromLatin1(c.key), c.stored);
        EXPECT_EQ(c.read(s), c.expected) << c.key << " stored " << c.stored.toString().toStdString();
    }
}

TEST_F(SettingsTest, EmptyStoreGivesEveryDefault)
{
    Settings s(file());
    EXPECT_EQ(s.scheme(), Settings::Scheme::Dark);
    EXPECT_TRUE(s.glass() && s.keyHints() && s.tlFollow() && s.tlSnap() && s.tlGraphicsOpen() && s.tlVoicesOpen());
    EXPECT_TRUE(s.checkUpdates() && s.showWelcome() && s.exportSRT() && s.exportChapters() && s.exportThumb());
    EXPECT_EQ(s.shade(), 2);
    EXPECT_EQ(s.versionEvery(), 10.0);
    EXPECT_TRUE(s.groupOpen(QStringLiteral("look")));
    EXPECT_EQ(s.stage(), "Edit");
    EXPECT_EQ(s.rail(), "Media");
    EXPECT_FALSE(s.autoplay());
    EXPECT_FALSE(s.skipDetails());
}

// Values keep their types on disk: a Boolean false and an integer shade survive a new launch.
TEST_F(SettingsTest, TypesSurviveTheFile)
{
    {
        Settings s(file());
        s.set(QStringLiteral("showWelcome"), false);
        s.set(QStringLiteral("shade"), 4);
        s.set(QStringLiteral("uiScale"), 0.9);
        s.set(QStringLiteral("recentProjects"), QStringList{QStringLiteral("/x/a.skeinly")});
    }
    Settings again(file());
    EXPECT_FALSE(again.showWelcome());
    EXPECT_EQ(again.shade(), 4);
    EXPECT_DOUBLE_EQ(again.uiScaleRaw(), 0.9);
    EXPECT_EQ(again.recentProjects(), QStringList{QStringLiteral("/x/a.skeinly")});
}

TEST_F(SettingsTest, BrokenFileReadsAsDefaults)
{
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    Settings s(file());
    EXPECT_EQ(s.shade(), 2);
    EXPECT_TRUE(s.showWelcome());
}

TEST_F(SettingsTest, WritesAnnounceTheirKey)
{
    Settings s(file());
    QSignalSpy spy(&s, &Settings::changed);
    s.set(QStringLiteral("shade"), 3);
    s.remove(QStringLiteral("shade"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "shade");
    EXPECT_EQ(s.shade(), 2);
}

TEST_F(SettingsTest, FoldedGroupsAreWrittenSorted)
{
    Settings s(file());
    s.set(QStringLiteral("foldedGroups"), QStringLiteral("look,,framing"));
    EXPECT_FALSE(s.groupOpen(QStringLiteral("look")));
    EXPECT_TRUE(s.groupOpen(QStringLiteral("")));
    s.setGroupFolded(QStringLiteral("colour"), true);
    EXPECT_EQ(s.foldedGroups(), "colour,framing,look");
    s.setGroupFolded(QStringLiteral("look"), false);
    EXPECT_EQ(s.foldedGroups(), "colour,framing");
    EXPECT_TRUE(s.groupOpen(QStringLiteral("look")));
}

// A settings file with a typing mistake (edited by hand) is not wiped: it is kept beside the new
// one as a dated copy, said once, and every setting that still reads is kept, the recent list too.
TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndWhatReadsIsKept)
{
    const QByteArray damaged = "{\n  \"recentProjects\": [\"/x/a.skeinly\", \"/x/b.skeinly\"],\n"
                               "  \"modelServer\": \"http://127.0.0.1:8080\"\n  \"shade\": 3,\n  \"glass\": fals,\n"
                               "  \"uiScale\": 1.3\n}\n";
    sk::test::writeFile(file(), damaged);
    {
        Settings s(file());
        EXPECT_EQ(s.recentProjects(), (QStringList{QStringLiteral("/x/a.skeinly"), QStringLiteral("/x/b.skeinly")}));
        EXPECT_EQ(s.value(QStringLiteral("modelServer")).toString(), "http://127.0.0.1:8080");
        EXPECT_EQ(s.shade(), 3);
        EXPECT_DOUBLE_EQ(s.uiScale(), 1.3);
        EXPECT_TRUE(s.glass());  // the one value that does not read takes its default
        s.set(QStringLiteral("showWelcome"), false);
        const QStringList notices = s.takeNotices();
        ASSERT_EQ(notices.size(), 1);
        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("settings.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readFile(dir.filePath(kept.front())), damaged);
        EXPECT_TRUE(notices.front().contains(kept.front())) << notices.front().toStdString();
    }
    Settings again(file());
    EXPECT_TRUE(again.takeNotices().isEmpty());
    EXPECT_EQ(again.recentProjects().size(), 2);
    EXPECT_FALSE(again.showWelcome());
}

// Only a regular file is read: a pipe in the settings file's place must not hang the start-up,
// and is not written over either.
TEST_F(SettingsTest, APipeInPlaceOfTheFileNeitherHangsNorIsReplaced)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    std::atomic<bool> done = false;
    std::unique_ptr<Settings> s;
    std::thread start([&] {
        s = std::make_unique<Settings>(file());
        done = true;
    });
    const bool returned = QTest::qWaitFor([&] { return done.load(); }, 20000);
    if (!returned) {
        // Frees a reader stuck on the pipe, so the failure is reported instead of hanging.
        const int fd = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    start.join();
    ASSERT_TRUE(returned);
    s->set(QStringLiteral("shade"), 3);
    s->set(QStringLiteral("shade"), 4);
    EXPECT_EQ(s->shade(), 4);
    EXPECT_TRUE(QFileInfo(file()).exists() && !QFileInfo(file()).isFile());
    EXPECT_EQ(s->takeNotices().size(), 1);
}

// Settings that cannot be written (the settings folder is a file, or the disk is full) are said
// once, stay in use until the program ends, and leave the old file whole.
TEST_F(SettingsTest, SettingsThatCannotBeWrittenAreSaidOnce)
{
    {
        sk::test::writeFile(dir.filePath(QStringLiteral("Skeinly")), "a file, not a folder");
        Settings s(dir.filePath(QStringLiteral("Skeinly/settings.json")));
        s.set(QStringLiteral("shade"), 3);
        s.set(QStringLiteral("shade"), 1);
        EXPECT_EQ(s.shade(), 1);
        EXPECT_EQ(s.takeNotices().size(), 1);
    }
    sk::test::SmallDisk disk;
    const QString path = disk.filePath(QStringLiteral("settings.json"));
    {
        Settings s(path);
        s.set(QStringLiteral("recentProjects"), QStringList{QStringLiteral("/x/a.skeinly")});
    }
    const QByteArray before = readFile(path);
    Settings s(path);
    disk.fill(0);
    s.set(QStringLiteral("notes"), QString(64000, QLatin1Char('n')));
    s.set(QStringLiteral("notes"), QString(64001, QLatin1Char('n')));
    EXPECT_EQ(s.takeNotices().size(), 1);
    EXPECT_EQ(readFile(path), before);
}

namespace {

QJsonObject jsonOf(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

// The model server's address and model, edited by hand in the file while the program runs (as
// the Smart panel tells users to do), are kept by the program's next write and read from then
// on; so is what another Skeinly wrote into the same file. Only the keys changed here are
// written over what the file holds.
TEST_F(SettingsTest, WhatAnotherHandWroteSinceIsKept)
{
    Settings s(file());
    s.set(QStringLiteral("lmURL"), QStringLiteral("http://127.0.0.1:8080"));
    s.set(QStringLiteral("lmModel"), QStringLiteral("small"));
    // By hand: the address changed, the model taken out, a key added.
    QJsonObject hand = jsonOf(file());
    hand.insert(QStringLiteral("lmURL"), QStringLiteral("http://127.0.0.1:9090"));
    hand.remove(QStringLiteral("lmModel"));
    hand.insert(QStringLiteral("keyHints"), false);
    sk::test::writeFile(file(), QJsonDocument(hand).toJson());
    s.set(QStringLiteral("shade"), 3);
    QJsonObject now = jsonOf(file());
    EXPECT_EQ(now.value(QStringLiteral("lmURL")).toString(), QStringLiteral("http://127.0.0.1:9090"));
    EXPECT_FALSE(now.contains(QStringLiteral("lmModel")));
    EXPECT_EQ(now.value(QStringLiteral("keyHints")), QJsonValue(false));
    EXPECT_EQ(now.value(QStringLiteral("shade")).toInt(), 3);
    EXPECT_EQ(s.value(QStringLiteral("lmURL")).toString(), QStringLiteral("http://127.0.0.1:9090"));
    EXPECT_FALSE(s.keyHints());

    // Another program on the same file, each writing its own keys.
    Settings other(file());
    other.set(QStringLiteral("appearance"), QStringLiteral("light"));
    s.remove(QStringLiteral("shade"));
    other.set(QStringLiteral("uiScale"), 1.15);
    now = jsonOf(file());
    EXPECT_EQ(now.value(QStringLiteral("appearance")).toString(), QStringLiteral("light"));
    EXPECT_FALSE(now.contains(QStringLiteral("shade")));
    EXPECT_DOUBLE_EQ(now.value(QStringLiteral("uiScale")).toDouble(), 1.15);
    EXPECT_EQ(now.value(QStringLiteral("lmURL")).toString(), QStringLiteral("http://127.0.0.1:9090"));

    // Taken in without a write of its own, announcing what changed.
    hand = jsonOf(file());
    hand.insert(QStringLiteral("lmModel"), QStringLiteral("big"));
    sk::test::writeFile(file(), QJsonDocument(hand).toJson());
    QSignalSpy spy(&s, &Settings::changed);
    s.refresh();
    EXPECT_EQ(s.value(QStringLiteral("lmModel")).toString(), QStringLiteral("big"));
    QStringList keys;
    for (const auto& args : spy) keys << args.at(0).toString();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("lmModel"), QStringLiteral("uiScale")}));
}

// A settings file that is a link (kept with the user's other configuration files) stays a link:
// writes go through to the file it leads to.
TEST_F(SettingsTest, ALinkedFileIsWrittenThrough)
{
    const QString real = dir.filePath(QStringLiteral("dotfiles/skeinly.json"));
    QDir().mkpath(QFileInfo(real).path());
    sk::test::writeFile(real, "{\"shade\": 1}\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("dotfiles/skeinly.json"), file()));
    {
        Settings s(file());
        EXPECT_EQ(s.shade(), 1);
        s.set(QStringLiteral("shade"), 4);
    }
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(jsonOf(real).value(QStringLiteral("shade")).toInt(), 4);
    EXPECT_EQ(Settings(file()).shade(), 4);
}

// Two programs on one settings file each put the project they open in front of the recent list
// as the file holds it then, as every other key is merged: neither takes out what the other put
// in, and a project the user took out of the file by hand stays out.
TEST_F(SettingsTest, RecentProjectsAreMergedBetweenTwoPrograms)
{
    const QString duo1 = QStringLiteral("/p/duo1.skeinly"), duo2 = QStringLiteral("/p/duo2.skeinly"),
                  duo3 = QStringLiteral("/p/duo3.skeinly");
    Settings a(file()), b(file());
    sk::RecentDocs::note(duo1, a);
    sk::RecentDocs::note(duo2, b);
    sk::RecentDocs::note(duo3, a);
    EXPECT_EQ(Settings(file()).recentProjects(), (QStringList{duo3, duo2, duo1}));
    QJsonObject hand = jsonOf(file());
    hand.insert(QStringLiteral("recentProjects"), QJsonArray{duo3, duo2});
    sk::test::writeFile(file(), QJsonDocument(hand).toJson());
    sk::RecentDocs::note(duo2, b);
    sk::RecentDocs::note(duo3, a);
    EXPECT_EQ(Settings(file()).recentProjects(), (QStringList{duo3, duo2}));
    EXPECT_EQ(a.recentProjects(), (QStringList{duo3, duo2}));
}
