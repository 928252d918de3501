/*
 * Checks how a folder of recordings becomes a project file. Most tests lay out empty videos with
 * JSON sidecars in a temporary folder, then build a SessionFolder over it and look at which files
 * count, how they group into takes and people, and what makeProject writes. The folder is filled
 * before the SessionFolder is built, and a new one is built after files are added. The tests of
 * single recording values and of file names need no folder at all.
 */
#include "fixtures.h"
#include "json_literal.h"
#include "project/ProjectDocument.h"
#include "project/SessionFolder.h"
#include "util/Error.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// A session folder built in a temporary directory: empty video files with their sidecars.
struct Folder {
    // Owns the files on disk: they are deleted together with the Folder, so it must outlive any
    // SessionFolder use that reads them.
    QTemporaryDir tmp;
    QString path() const { return tmp.path(); }
    // The sidecar text is written as given, so a test can pass broken JSON or values of the wrong
    // type.
    void recording(const QString& name, const char* sidecar)
    {
        test::writeFile(tmp.filePath(name), "");
        test::writeFile(tmp.filePath(name + ".json"), sidecar);
    }
    // A camera recording with the usual keys.
    void cam(const QString& name, const QString& id, std::optional<int> take, double startedAt,
             const QString& role = "guest", const QString& source = "camera")
    {
        // The participant's name is the id in capitals, which is why "cat" appears as "CAT" in the
        // projects checked below.
        QJsonObject meta{{"kind", "recording"}, {"source", source},
                         {"participant", QJsonObject{{"id", id}, {"name", id.toUpper()}, {"role", role}}},
                         {"timing", QJsonObject{{"startedAt", startedAt}}}};
        // Without a take the key is left out altogether, not written as null.
        if (take) meta["take"] = *take;
        test::writeFile(tmp.filePath(name), "");
        test::writeJson(tmp.filePath(name + ".json"), meta);
    }
};

QStringList names(const QList<SessionFolder::Recording>& list)
{
    QStringList out;
    for (const auto& r : list) out.push_back(r.fileName());
    return out;
}

QStringList firstNames(const QList<QList<SessionFolder::Recording>>& groups)
{
    QStringList out;
    // Each group must hold at least one recording, as front() has no meaning on an empty list.
    for (const auto& g : groups) out.push_back(g.front().fileName());
    return out;
}

} // namespace

TEST(SessionFolder, WhichFilesAreRecordings)
{
    Folder f;
    // Extensions match in any case, as with MTS below.
    f.recording("CLIP.MOV", R"({"kind": "recording"})");
    // A source that is not a string does not exclude the recording.
    f.recording("a.m4v", R"({"kind": "recording", "source": 5})");
    // What cameras write: AVI, MPEG program and transport streams.
    for (const char* camera : {"b.avi", "c.mpg", "00001.MTS", "00002.m2ts", "d.ts"}) f.recording(camera, R"({"kind": "recording"})");
    f.recording("backup.mp4", R"({"kind": "recording", "source": "backup"})");
    // The presence of joinedFrom is enough to leave a file out, even when its value is null.
    f.recording("joined.mp4", R"({"kind": "recording", "joinedFrom": null})");
    f.recording("other.mp4", R"({"kind": "note"})");
    f.recording("broken.mp4", R"({"kind": "recording")");
    f.recording("array.mp4", R"([{"kind": "recording"}])");
    f.recording("audio.wav", R"({"kind": "recording"})");
    test::writeFile(f.tmp.filePath("nosidecar.mp4"), "");
    test::writeFile(f.tmp.filePath("ghost.mp4.json"), R"({"kind": "recording"})"); // a sidecar without its video
    QDir().mkpath(f.tmp.filePath("sub"));
    test::writeFile(f.tmp.filePath("sub/deep.mp4"), "");
    test::writeFile(f.tmp.filePath("sub/deep.mp4.json"), R"({"kind": "recording"})");

    const SessionFolder s(f.path());
    // Names sort by character code: digits, then capitals, then small letters, so CLIP.MOV comes
    // before a.m4v. The files in the subfolder are absent because the search does not descend.
    EXPECT_EQ(names(s.recordings), QStringList({"00001.MTS", "00002.m2ts", "CLIP.MOV", "a.m4v", "b.avi", "c.mpg", "d.ts"}));
    EXPECT_FALSE(s.manifest.has_value());
    EXPECT_EQ(s.title(), QFileInfo(f.path()).fileName());
}

TEST(SessionFolder, LinksLeadingOutAreLeftOut)
{
    QTemporaryDir outside;
    test::writeFile(outside.filePath("secret.mp4"), "");
    test::writeFile(outside.filePath("meta.json"), R"({"kind": "recording"})");
    Folder f;
    // Four kinds of link lead out: a video, a sidecar, the manifest and a project file. A linked
    // sidecar is enough to drop in.mp4, though the video itself is an ordinary file in the folder.
    QFile::link(outside.filePath("secret.mp4"), f.tmp.filePath("out.mp4"));
    test::writeFile(f.tmp.filePath("out.mp4.json"), R"({"kind": "recording"})");
    test::writeFile(f.tmp.filePath("in.mp4"), "");
    QFile::link(outside.filePath("meta.json"), f.tmp.filePath("in.mp4.json"));
    QFile::link(outside.filePath("meta.json"), f.tmp.filePath("session.json"));
    QFile::link(outside.filePath("meta.json"), f.tmp.filePath("elsewhere.skeinly"));
    f.recording("ok.mp4", R"({"kind": "recording"})");

    const SessionFolder s(f.path());
    EXPECT_EQ(names(s.recordings), QStringList({"ok.mp4"}));
    EXPECT_FALSE(s.manifest.has_value());
    // Both temporary folders share a parent, so this relative path does reach an existing file,
    // and parts must still return nothing.
    EXPECT_TRUE(s.parts("../" + QFileInfo(outside.path()).fileName() + "/secret.mp4").isEmpty());
    EXPECT_EQ(QFileInfo(s.makeProject()).fileName(), QFileInfo(f.path()).fileName() + ".skeinly")
        << "a project file that leads out of the folder is not reused";
}

TEST(SessionFolder, RecordingValues)
{
    // The group key joins take, person and source. The person is the id, else the name, else the
    // file name; a missing take is "-" and a missing source is "cam". So take 2.9 is cut to 2,
    // while "2" as text and the numeric id 7 count as missing and give "-|x.mp4|cam". Takes beyond
    // the range of int are held at its ends.
    const struct { const char* meta; std::optional<int> take; const char* group; } cases[] = {
        {R"({"take": 2, "participant": {"id": "u1", "name": "Ann"}})", 2, "2|u1|cam"},
        {R"({"take": 2.9, "participant": {"name": "Ann"}, "source": "screen"})", 2, "2|Ann|screen"},
        {R"({"take": "2", "participant": {"id": 7}})", std::nullopt, "-|x.mp4|cam"},
        {R"({"take": 1e300})", 2147483647, "2147483647|x.mp4|cam"},
        {R"({"take": -1e300})", -2147483648LL, "-2147483648|x.mp4|cam"},
        {R"({"take": true})", std::nullopt, "-|x.mp4|cam"},
    };
    for (const auto& c : cases) {
        // No such file exists: these values come from the path and the metadata alone.
        const SessionFolder::Recording r{"/s/x.mp4", J(c.meta)};
        EXPECT_EQ(r.take(), c.take) << c.meta;
        EXPECT_EQ(r.group(), c.group) << c.meta;
    }
    // Qt's parser refuses NaN, so a non-finite take can only arrive from code; it counts as missing.
    QJsonObject nan{{"take", std::numeric_limits<double>::quiet_NaN()}, {"timing", QJsonObject{{"startedAt", std::numeric_limits<double>::infinity()}}}};
    const SessionFolder::Recording r{"/s/x.mp4", nan};
    EXPECT_FALSE(r.take().has_value());
    EXPECT_FALSE(r.clock().has_value());
}

TEST(SessionFolder, PeopleAndParts)
{
    Folder f;
    f.cam("a.mp4", "ann", 1, 5000);
    f.cam("b.mp4", "ann", 1, 2000);
    f.cam("c.mp4", "bob", 1, 1000);
    f.cam("d.mp4", "host", 1, 9000, "host");
    f.cam("e.mp4", "ann", 1, 3000, "guest", "screen");
    f.cam("f.mp4", "zed", 2, 0, "host");
    const SessionFolder s(f.path());

    EXPECT_EQ(s.takes(), QList<int>({1, 2}));
    const auto groups = s.people(1);
    // The host leads despite starting at 9000; the others follow by earliest start: c at 1000, b
    // at 2000, e at 3000. Ann's screen recording is a group of its own because its source differs
    // from her camera's.
    EXPECT_EQ(firstNames(groups), QStringList({"d.mp4", "c.mp4", "b.mp4", "e.mp4"}));
    EXPECT_EQ(names(groups[2]), QStringList({"b.mp4", "a.mp4"}));
    // Without a take the groups of all takes are returned: four from take 1 and zed's from take 2.
    EXPECT_EQ(s.people(std::nullopt).size(), 5);
    // Asking by a later part still gives the whole group, in order of start.
    EXPECT_EQ(names(s.parts("a.mp4")), QStringList({"b.mp4", "a.mp4"}));
    EXPECT_TRUE(s.parts("A.mp4").isEmpty());
}

TEST(SessionFolder, MakeProjectFromFirstTake)
{
    Folder f;
    test::writeJson(f.tmp.filePath("session.json"), J(R"({"title": "Talk: Part 1/2", "id": "S1", "show": "Pod"})"));
    // This host belongs to take 2 and must not appear, although the file sorts first and starts
    // earliest. The lowest take number is used, and the recording without a take is left out as
    // well.
    f.cam("a.mp4", "ann", 2, 0, "host");
    f.cam("b.mp4", "bob", 1, 5000);
    f.cam("c.mp4", "cat", 1, 7000, "host");
    f.cam("n.mp4", "nobody", std::nullopt, 0);
    f.recording("p.mp4", R"({"kind": "recording", "take": 1, "timing": {"startedAt": 1}})");

    const QString file = SessionFolder(f.path()).makeProject();
    EXPECT_EQ(QFileInfo(file).fileName(), "Talk  Part 1 2.skeinly");
    const auto d = ProjectDocument::open(file);
    EXPECT_EQ(d.title(), "Talk: Part 1/2");
    EXPECT_EQ(d.json["take"], 1);
    // The key is built from the id in the manifest.
    EXPECT_EQ(d.json["key"], "proj:S1");
    EXPECT_EQ(d.json["version"], 3);
    EXPECT_EQ(d.json["at"], d.json["savedAt"]);
    EXPECT_TRUE(d.json["features"].toArray().isEmpty());
    EXPECT_TRUE(d.json["presets"].toArray().isEmpty());
    EXPECT_TRUE(d.json["words"].toObject().isEmpty());
    EXPECT_FALSE(d.json.contains("doc"));
    // CAT is the host and leads with a start of 7000; then p.mp4 at 1 and BOB at 5000. With no
    // participant in its sidecar, p.mp4 is named after its file and becomes a guest.
    EXPECT_EQ(d.json["people"].toArray(), JA(R"([{"name": "CAT", "role": "host", "file": "c.mp4"},
        {"name": "p.mp4", "role": "guest", "file": "p.mp4"}, {"name": "BOB", "role": "guest", "file": "b.mp4"}])"));

    // A second call reuses the file; so does any other project file, by name order.
    EXPECT_EQ(SessionFolder(f.path()).makeProject(), file);
    // Sorts before the project made above and is taken even though "{}" is not a valid project:
    // the name decides, not the contents.
    test::writeFile(f.tmp.filePath("B.skeinly"), "{}");
    EXPECT_EQ(QFileInfo(SessionFolder(f.path()).makeProject()).fileName(), "B.skeinly");
}

TEST(SessionFolder, MakeProjectWithoutTakes)
{
    Folder f;
    // Start times fall from 100 to 96. The two sidecars rewritten below move cam0 to 1 and leave
    // cam4 at 96, so the order is cam4 as host, then cam0, cam3 and cam2, with cam1 beyond the
    // limit of four.
    for (int i = 0; i < 5; ++i) f.cam(QStringLiteral("cam%1.mp4").arg(i), QStringLiteral("u%1").arg(i), std::nullopt, 100 - i, i == 4 ? "host" : "guest");
    test::writeFile(f.tmp.filePath("cam0.mp4.json"),
                    R"({"kind": "recording", "participant": {"id": "u0"}, "session": {"id": "other"}, "timing": {"startedAt": 1}})");
    test::writeFile(f.tmp.filePath("cam4.mp4.json"),
                    R"({"kind": "recording", "participant": {"id": "u4", "role": "host"}, "session": {"id": "rec-9"}, "timing": {"startedAt": 96}})");
    const SessionFolder s(f.path());
    EXPECT_TRUE(s.people(std::nullopt).front().front().group().startsWith("-|"));
    const auto d = ProjectDocument::open(s.makeProject());
    // The key is present and holds null; a missing key would fail this check.
    EXPECT_TRUE(d.json["take"].isNull());
    const auto people = d.people();
    ASSERT_EQ(people.size(), 4);
    EXPECT_EQ(people[0].file, "cam4.mp4") << "the host comes first although they started last";
    EXPECT_EQ(people[1].name, "cam0.mp4") << "no participant name: the file name";
    EXPECT_EQ(d.json["key"], "proj:rec-9") << "the session id of the first group's first recording";
}

TEST(SessionFolder, NoRecordingsIsAnError)
{
    Folder f;
    // The folder does hold a video with a sidecar, but a backup does not count as a recording.
    f.recording("b.mp4", R"({"kind": "recording", "source": "backup"})");
    try {
        SessionFolder(f.path()).makeProject();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::NoSuchFile);
        EXPECT_EQ(e.message(), "No Skeinly recordings in this folder.");
    }
    EXPECT_THROW(SessionFolder(f.tmp.filePath("missing")).makeProject(), Error);
    // The refusal comes before anything is written, so no empty project is left behind.
    EXPECT_TRUE(QDir(f.path()).entryList({"*.skeinly"}).isEmpty());
}

TEST(SessionFolder, FileNameFromTitle)
{
    // Exactly the longest stem kept, so one character more must be cut.
    const QString sixty(60, 'x');
    // A run of forbidden characters becomes one space, so "a<>|\"*b" gives "a b"; the space
    // already after a colon stays, hence two in "Talk  Part". Leading dots and spaces go, and an
    // empty result becomes "Untitled". The cut comes before the final trim: 58 letters and two
    // spaces fill the 60, and the spaces then drop off. A letter with its combining marks counts
    // as one, so the last title keeps both accents and loses the z.
    const struct { QString title; QString file; } cases[] = {
        {"Talk: Part 1/2", "Talk  Part 1 2.skeinly"},
        {"???", "Untitled.skeinly"},
        {"", "Untitled.skeinly"},
        {" \tShow\t ", "Show.skeinly"},
        {QString(58, 'a') + "  b" + "tail", QString(58, 'a') + ".skeinly"},
        {sixty + "more", sixty + ".skeinly"},
        {"a<>|\"*b", "a b.skeinly"},
        {QStringLiteral("line\nbreak\x01x"), "line break x.skeinly"},
        {"..hidden", "hidden.skeinly"},
        {". x", "x.skeinly"},
        {"..", "Untitled.skeinly"},
        {"../../etc/passwd", "etc passwd.skeinly"},
        {QString(59, 'e') + QStringLiteral("e\u0301\u0301z"), QString(59, 'e') + QStringLiteral("e\u0301\u0301.skeinly")},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionFolder::fileNameFor(c.title), c.file) << c.title.toStdString();
}
