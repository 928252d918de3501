// The generated recorder sessions (tests/fixtures/make_sessions.py) become the project files
// their truth files describe.
#include "fixtures.h"
#include "json_literal.h"
#include "project/ProjectDocument.h"
#include "project/SessionFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;

namespace {
// A copy of a session folder's names and sidecars: the import reads no media, and the shared
// fixture must not gain a project file.
void copyNames(const QString& from, const QString& to)
{
    // Hidden files are included so that the copy offers the import the same names; subfolders are
    // not copied.
    for (const auto& info : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString target = to + "/" + info.fileName();
        if (info.suffix() == "json")
            QFile::copy(info.filePath(), target);
        else
            test::writeFile(target, "");
    }
}
} // namespace

TEST(SessionFixtures, ProjectsMatchTheTruth)
{
    const QStringList truths = QDir(test::fixturesDir()).entryList({"*.truth.json"}, QDir::Files);
    // Without generated sessions the loop would check nothing, so the test reports a skip instead
    // of a pass.
    if (truths.isEmpty()) GTEST_SKIP() << "no generated sessions in " << test::fixturesDir().toStdString();

    for (const auto& truthName : truths) {
        const QString name = truthName.chopped(QStringLiteral(".truth.json").size());
        SCOPED_TRACE(name.toStdString());
        const QJsonObject want = test::sessionTruth(name).value("project").toObject();
        // Guards against a truth file without a project part, whose missing values would otherwise
        // be compared as if they were expected.
        ASSERT_FALSE(want.isEmpty());

        QTemporaryDir tmp;
        // The copy keeps the folder's own name, because a session without a manifest takes its
        // title from it.
        const QString folder = tmp.filePath(QFileInfo(test::sessionDir(name)).fileName());
        QDir().mkpath(folder);
        copyNames(test::sessionDir(name), folder);

        const SessionFolder session(folder);
        const QString file = session.makeProject();
        EXPECT_EQ(QFileInfo(file).fileName(), want.value("fileName").toString());
        const auto d = ProjectDocument::open(file);
        EXPECT_EQ(d.title(), want.value("title").toString());
        // A missing key and a null one compare as different, so the truth must say null where the
        // project stores null.
        EXPECT_EQ(d.json.value("take"), want.value("take"));
        EXPECT_EQ(d.json.value("key"), want.value("key"));

        const QJsonArray people = want.value("people").toArray();
        const auto got = d.people();
        // Ends the test on a mismatch, since the loop indexes both lists with one counter.
        ASSERT_EQ(got.size(), people.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            const QJsonObject p = people[i].toObject();
            EXPECT_EQ(got[i].name, p.value("name").toString()) << i;
            EXPECT_EQ(got[i].role, p.value("role").toString()) << i;
            EXPECT_EQ(got[i].file, p.value("file").toString()) << i;
            QStringList parts;
            // A person's file names one recording; parts returns the whole group it belongs to,
            // and the order is compared too.
            for (const auto& r : session.parts(got[i].file)) parts.push_back(r.fileName());
            EXPECT_EQ(QJsonArray::fromStringList(parts), p.value("parts").toArray()) << i;
        }
    }
}
