/*
 * Checks how project documents are read, edited in memory, saved and kept as versions. The reading
 * tests feed JSON text to ProjectDocument::read, or a path to open, and compare what the accessors
 * return. The saving tests work in temporary folders of their own, so no files carry over between
 * tests. Refusals are told apart by code: ParseError for text that is not valid JSON, CorruptFile
 * for valid JSON that is not a project. The last test damages a good file thousands of times and
 * accepts either a readable document or one of those two codes.
 */
#include "fixtures.h"
#include "json_literal.h"
#include "project/ProjectDocument.h"
#include "util/Error.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace sk;

namespace {
// Turns the exception from read into a value that a table of cases can compare. If nothing is
// thrown, the failure is recorded here and Unknown comes back, which no case expects, so the
// caller's check fails too.
Error::Code readError(const QByteArray& bytes)
{
    try {
        ProjectDocument::read(bytes);
    } catch (const Error& e) {
        return e.code();
    }
    ADD_FAILURE() << "read accepted " << bytes.toStdString();
    return Error::Code::Unknown;
}

// Bytes that do not parse give an empty object here, not an error.
QJsonObject reparse(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }
} // namespace

TEST(ProjectDocument, MinimalFileOpens)
{
    const auto d = ProjectDocument::read(R"({"app": "Skeinly", "kind": "project"})");
    // The title falls back to a fixed word when the key is missing.
    EXPECT_EQ(d.title(), "Untitled");
    EXPECT_TRUE(d.people().isEmpty());
    EXPECT_TRUE(d.edit().doc.isEmpty());
    EXPECT_FALSE(d.welcomed());
    // The presence of the key counts, not its value: even false makes the document welcomed, while
    // the file above without the key is not.
    EXPECT_TRUE(ProjectDocument::read(R"({"app": "Skeinly", "kind": "project", "macWelcomed": false})").welcomed());
    // A version number above the 3 that new documents carry is no reason to refuse a file.
    EXPECT_NO_THROW(ProjectDocument::read(R"({"app": "Skeinly", "kind": "project", "version": 99})"));
}

TEST(ProjectDocument, RefusesWhatIsNotAProject)
{
    // Both markers must be strings and match in case. A project wrapped in an array is valid JSON,
    // so it is CorruptFile; empty input and the object without its closing brace fail earlier, as
    // ParseError.
    const struct { const char* bytes; Error::Code code; } cases[] = {
        {R"({"app": "skeinly", "kind": "project"})", Error::Code::CorruptFile},
        {R"({"app": "Skeinly", "kind": "Project"})", Error::Code::CorruptFile},
        {R"({"kind": "project"})", Error::Code::CorruptFile},
        {R"({"app": "Skeinly", "kind": 1})", Error::Code::CorruptFile},
        {R"([{"app": "Skeinly", "kind": "project"}])", Error::Code::CorruptFile},
        {"", Error::Code::ParseError},
        {R"({"app": "Skeinly", "kind": "project")", Error::Code::ParseError},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.bytes), c.code) << c.bytes;
}

TEST(ProjectDocument, OpenReportsFileErrors)
{
    QTemporaryDir dir;
    // Cancelled stands for "nothing was thrown". Neither check below expects it, so an open that
    // wrongly succeeds shows up as a mismatch.
    const auto code = [](const QString& path) {
        try { ProjectDocument::open(path); } catch (const Error& e) { return e.code(); }
        return Error::Code::Cancelled;
    };
    EXPECT_EQ(code(dir.filePath("none.skeinly")), Error::Code::NoSuchFile);
    EXPECT_EQ(code(dir.path()), Error::Code::CorruptFile); // a folder has no regular contents
}

TEST(ProjectDocument, PeopleAndEdit)
{
    // Five people are given and four are kept, with ids taken from their positions. The second has
    // no name and becomes "Camera 2", the third has no role and becomes a guest, and the text in
    // p2's nudge reads as 0.
    const auto d = ProjectDocument::read(R"({"app": "Skeinly", "kind": "project",
        "people": [{"name": "Ann", "role": "host", "file": "a.mp4"}, {"role": "guest"}, {"name": "B"},
                   {"name": "Screen", "role": "screen"}, {"name": "Fifth"}],
        "doc": {"audio": {"p0": {"nudge": 3}, "p2": {"nudge": "x"}}, "pieces": []}})");
    const auto people = d.people();
    // An assertion that ends the test, because the lines below index up to people[3].
    ASSERT_EQ(people.size(), 4);
    EXPECT_EQ(people[0].id, "p0");
    EXPECT_EQ(people[0].file, "a.mp4");
    EXPECT_EQ(people[1].name, "Camera 2");
    EXPECT_EQ(people[2].role, "guest");
    EXPECT_EQ(people[3].id, "p3");
    EXPECT_EQ(people[0].nudgeFrames, 3);
    EXPECT_EQ(people[2].nudgeFrames, 0);

    const Edit e = d.edit();
    EXPECT_EQ(e.people, QStringList({"p0", "p1", "p2", "p3"}));
    // The screen set follows from the role: the fourth person has "screen", so p3 is in it and
    // also stays in the list of people.
    EXPECT_EQ(e.screens, QSet<QString>({"p3"}));
    EXPECT_TRUE(e.doc.contains("pieces"));

    // One mix row that is not a dictionary disables every nudge; no edit means no nudge.
    auto bad = d;
    bad.json["doc"] = J(R"({"audio": {"p0": {"nudge": 3}, "p1": 5}})");
    EXPECT_EQ(bad.people()[0].nudgeFrames, 0);
    bad.json.remove("doc");
    EXPECT_EQ(bad.people()[0].nudgeFrames, 0);

    // People that are not all dictionaries give none.
    EXPECT_TRUE(ProjectDocument::read(R"({"app": "Skeinly", "kind": "project", "people": [{"name": "A"}, "B"]})").people().isEmpty());
}

TEST(ProjectDocument, FeatureList)
{
    // Features known to the code are worked out from the edit, and unknown ones are carried along.
    // In the first case the zoom of 2 adds camera-reframe beside zz-future; in the second the
    // framing is empty, so the listed camera-reframe is dropped. In the last, the number 3 among
    // the features costs the whole list, "b" included, and a macKind that is a number adds
    // nothing.
    const struct { const char* json; QStringList features; } cases[] = {
        {R"({"features": ["zz-future"], "doc": {"framing": {"p0": {"z": 2}}}})", {"camera-reframe", "zz-future"}},
        {R"({"features": ["zz-future", "camera-reframe"], "doc": {"framing": {}}})", {"zz-future"}},
        {R"({"features": ["animated-lower-thirds"], "doc": {"lt": {"accent": "#ff0000"}}})", {}},
        {R"({"doc": {"lt": {"macStyle": "slide"}}})", {"animated-lower-thirds"}},
        {R"({"doc": {"overlays": [{"macStyle": 1}, {"macKind": "quote"}]}})", {"animated-lower-thirds", "rich-graphics"}},
        {R"({"features": ["b", 3], "doc": {"overlays": [{"macKind": 1}, 2]}})", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProjectDocument::features(J(c.json)), c.features) << c.json;
}

TEST(ProjectDocument, SaveKeepsUnknownKeysAndStamps)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("show.skeinly");
    const QByteArray original = R"({"app": "Skeinly", "kind": "project", "version": 3, "at": 1, "savedAt": 1,
        "features": ["zz-future"], "title": "Ep 1", "futureKey": {"deep": [1, 2.5, null, "x"]}, "macWelcomed": true,
        "people": [{"name": "A", "extra": 7}], "doc": {"pieces": [{"in": 0, "out": 5, "tag": "keep"}], "unknown": "yes"}})";
    test::writeFile(path, original);

    // The clock is read on both sides of the save, so the stamp can be checked as a range without
    // knowing its exact value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto d = ProjectDocument::open(path);
    d.save(path);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QJsonObject saved = test::readJson(path);
    // Milliseconds since 1970 do not fit an int, so the stamp is read as a double, which holds
    // them exactly.
    const double at = saved["at"].toDouble();
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    EXPECT_EQ(saved["savedAt"], saved["at"]);
    EXPECT_EQ(saved["features"].toArray(), JA(R"(["zz-future"])"));
    EXPECT_EQ(d.json["at"].toInt(), 1) << "the document in memory keeps its stamps";

    // Saving may rewrite these three keys and nothing else. With them removed from both sides, the
    // rest must be equal, including the nested null, the unknown keys and the extra fields inside
    // people and pieces.
    QJsonObject expected = reparse(original);
    for (const char* k : {"at", "savedAt", "features"}) {
        saved.remove(k);
        expected.remove(k);
    }
    EXPECT_EQ(saved, expected);

    // Pretty-printed with sorted keys.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The line break and four spaces before the key show the indented form; compact JSON would
    // have neither.
    EXPECT_TRUE(text.contains("\n    \"app\""));
    EXPECT_LT(text.indexOf("\"app\""), text.indexOf("\"doc\""));
    EXPECT_LT(text.indexOf("\"doc\""), text.indexOf("\"features\""));
}

TEST(ProjectDocument, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro");
    QDir().mkpath(folder);
    const QString path = folder + "/show.skeinly";
    test::writeFile(path, "old");
    // Creating, renaming or replacing a file needs write permission on its folder, so taking that
    // away makes the save fail whatever the file's own permissions are.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(folder).isWritable()) GTEST_SKIP() << "running with rights that ignore permissions";
    EXPECT_THROW(ProjectDocument().save(path), Error);
    // Write permission comes back before the temporary folder is cleaned up, since its contents
    // could not be deleted otherwise.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

TEST(ProjectDocument, NewDocument)
{
    const ProjectDocument d;
    EXPECT_EQ(d.json, J(R"({"app": "Skeinly", "kind": "project", "version": 3, "people": []})"));
    // A new document already carries both markers, so its own output is accepted by read.
    EXPECT_NO_THROW(ProjectDocument::read(d.fileData()));
}

TEST(ProjectDocument, VersionsArePrunedToThirty)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("My Show.skeinly");
    const QString versions = dir.filePath("versions");
    QDir().mkpath(versions);
    // Thirty older versions of this project and some files that are not.
    for (int i = 0; i < 30; ++i)
        test::writeFile(versions + QStringLiteral("/My Show 2001-01-%1 120000.skeinly").arg(i + 1, 2, 10, QChar('0')), "{}");
    // Near misses of the version name: another title, a time of four digits, another extension,
    // and a name with no stamp. Three are dated 2000, before the real versions, so pruning by date
    // alone would take them first.
    const QStringList foreign = {"Other 2000-01-01 120000.skeinly", "My Show 2000-01-01 1200.skeinly",
                                 "My Show 2000-01-01 120000.json", "notes.txt"};
    for (const auto& n : foreign) test::writeFile(versions + "/" + n, "x");

    const auto json = J(R"({"app": "Skeinly", "kind": "project", "features": ["kept-as-is"]})");
    // This makes 31 versions, one over the limit, so exactly one has to go.
    ProjectDocument::saveVersion(file, json);

    const QDir d(versions);
    EXPECT_FALSE(d.exists("My Show 2001-01-01 120000.skeinly")) << "the oldest goes";
    EXPECT_TRUE(d.exists("My Show 2001-01-02 120000.skeinly"));
    for (const auto& n : foreign) EXPECT_TRUE(d.exists(n)) << n.toStdString();
    // The stamp runs from year to second with padded digits, so name order is time order and the
    // last entry is the newest.
    const auto mine = d.entryList({"My Show 20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9][0-9][0-9][0-9][0-9].skeinly"});
    EXPECT_EQ(mine.size(), 30);
    const QJsonObject newest = test::readJson(d.filePath(mine.last()));
    EXPECT_EQ(newest["features"].toArray(), JA(R"(["kept-as-is"])")) << "features are copied, not recomputed";
    EXPECT_TRUE(newest.contains("at"));
}

// An old version opened and changed keeps its versions among its siblings, under the project's
// name, and is never pruned from under its window.
TEST(ProjectDocument, AnOpenedVersionSavesItsVersionsBesideIt)
{
    QTemporaryDir dir;
    const QString versions = dir.filePath("versions");
    QDir().mkpath(versions);
    for (int i = 0; i < 30; ++i)
        test::writeFile(versions + QStringLiteral("/My Show 2001-01-%1 120000.skeinly").arg(i + 1, 2, 10, QChar('0')), "{}");
    const QString opened = versions + "/My Show 2001-01-01 120000.skeinly";

    const auto json = J(R"({"app": "Skeinly", "kind": "project", "title": "changed"})");
    // The path already lies in a versions folder, so the new version is written next to it. That
    // makes 31; the opened file is the oldest but is exempt, so the version of 2 January is
    // removed and 30 remain.
    ProjectDocument::saveVersion(opened, json);

    EXPECT_FALSE(QFileInfo::exists(versions + "/versions"));
    const QDir d(versions);
    EXPECT_TRUE(d.exists("My Show 2001-01-01 120000.skeinly")) << "the open one stays";
    EXPECT_FALSE(d.exists("My Show 2001-01-02 120000.skeinly")) << "the oldest of the others goes";
    const QStringList mine = d.entryList({"My Show 2*.skeinly"}, QDir::Files, QDir::Name);
    ASSERT_EQ(mine.size(), 30);
    EXPECT_EQ(test::readJson(d.filePath(mine.last()))["title"].toString(), "changed");
    EXPECT_TRUE(ProjectDocument::matchesNewestVersion(opened, json));
    // The main project file does not exist here. Its path still leads to the same folder and the
    // same title, so both questions compare against the same newest version.
    EXPECT_TRUE(ProjectDocument::matchesNewestVersion(dir.filePath("My Show.skeinly"), json));
}

TEST(ProjectDocument, VersionsInOneSecondLeaveOneFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.skeinly");
    const auto json = ProjectDocument().json;
    // Version names are exact to the second, so two saves within one second share a name and the
    // later replaces the earlier. A pair that crosses into the next second proves nothing and is
    // tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Files left by an attempt that crossed a second would be counted in the next one.
        QDir(dir.filePath("versions")).removeRecursively();
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        ProjectDocument::saveVersion(file, json);
        ProjectDocument::saveVersion(file, json);
        if (QDateTime::currentSecsSinceEpoch() != second) continue; // straddled a second; try again
        EXPECT_EQ(QDir(dir.filePath("versions")).entryList(QDir::Files).size(), 1);
        return;
    }
}

TEST(ProjectDocument, DamagedFilesAreRefusedOrReadLeniently)
{
    const QByteArray good = ProjectDocument::read(R"({"app": "Skeinly", "kind": "project", "title": "T",
        "people": [{"name": "A", "role": "screen"}, {"name": "B"}], "features": ["x"],
        "doc": {"audio": {"p0": {"nudge": 2}}, "framing": {"p1": {"z": 2}}, "lt": {"macStyle": "pop"},
                "overlays": [{"macKind": "quote"}], "pieces": [{"in": 0, "out": 9}]}})").fileData();
    // A fixed seed repeats the same sequence of damage on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    int opened = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = good;
        for (int k = std::uniform_int_distribution<int>(1, 4)(rng); k > 0; --k) {
            // The position is drawn from the current size, as earlier edits may have shortened the
            // text. Four removals of 40 bytes take at most 160, less than the file holds, so the
            // range is never empty.
            const int at = std::uniform_int_distribution<int>(0, int(bytes.size()) - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: bytes[at] = char(std::uniform_int_distribution<int>(0, 255)(rng)); break;
            // A count that reaches past the end just cuts the text off at that position.
            case 1: bytes.remove(at, std::uniform_int_distribution<int>(1, 40)(rng)); break;
            // The index picks one character of the string, such as a brace, quote or digit, and
            // that single character is inserted.
            default: bytes.insert(at, "{\"people\": 1e999, \"doc\": [], \"x\": -1e300}"[std::uniform_int_distribution<int>(0, 38)(rng)]);
            }
        }
        try {
            const auto d = ProjectDocument::read(bytes);
            ++opened;
            // Whatever survived reads leniently and saves to a file that opens again.
            (void)d.title();
            EXPECT_LE(d.people().size(), 4);
            const Edit e = d.edit();
            (void)e.length();
            (void)e.shots();
            // The macro catches what the second read throws, so a file that cannot be reopened is
            // a failure and is not mistaken for a refusal by the handler below.
            EXPECT_NO_THROW(ProjectDocument::read(d.fileData()));
        } catch (const Error& e) {
            EXPECT_TRUE(e.code() == Error::Code::ParseError || e.code() == Error::Code::CorruptFile);
        }
    }
    // Without this, the test would pass even if each damaged text were refused and the checks on
    // opened documents never ran.
    EXPECT_GT(opened, 0);
}
