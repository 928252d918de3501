#include "fixtures.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Leftovers.h"
#include "util/Paths.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace sk;

TEST(Clock, FormatsMinutesAndHours)
{
    const struct { double in; const char* out; } cases[] = {
        {0, "0:00"}, {59.99, "0:59"}, {61, "1:01"}, {3599.9, "59:59"}, {3600, "1:00:00"},
        {3725, "1:02:05"}, {36000, "10:00:00"}, {-5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(clock(c.in).toStdString(), c.out) << c.in;
}

TEST(Json, NumIsLenient)
{
    EXPECT_EQ(num(QJsonValue(2.5)), 2.5);
    EXPECT_EQ(num(QJsonValue(true)), 1.0);
    EXPECT_EQ(num(QJsonValue(false)), 0.0);
    EXPECT_EQ(num(QJsonValue(QStringLiteral("9"))), 0.0);
    EXPECT_EQ(num(QJsonValue()), 0.0);
    QJsonObject o{{"gap", "x"}};
    EXPECT_EQ(numOr(o, "gap", 1), 0.0);
    EXPECT_EQ(numOr(o, "pad", 1), 1.0);
}

TEST(Json, ClampBeforeIntegerConversion)
{
    EXPECT_EQ(clampToInt(1e300, 0, 1000), 1000);
    EXPECT_EQ(clampToInt(-1e300, -5, 5), -5);
    EXPECT_EQ(clampToInt(std::nan(""), 0, 10, 7), 7);
    EXPECT_EQ(clampToInt(2.9, 0, 10), 2);
    EXPECT_EQ(clampToInt(-2.9, -10, 10), -2);
}

TEST(Json, ArraysCountOnlyWhenEveryElementFits)
{
    EXPECT_FALSE(objects(QJsonArray{QJsonObject{}, "x"}).has_value());
    EXPECT_EQ(objects(QJsonArray{QJsonObject{}, QJsonObject{}})->size(), 2);
    EXPECT_FALSE(strings(QJsonArray{"a", 1}).has_value());
}

TEST(Json, RowIdsHavePrefixAndSixHexDigits)
{
    const QString id = newRowId("pc");
    EXPECT_TRUE(QRegularExpression("^pc[0-9a-f]{6}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, newRowId("pc"));
}

TEST(Paths, RelativePathsStayInsideTheSessionFolder)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/session";
    QDir().mkpath(root + "/media/images");
    QDir().mkpath(tmp.path() + "/outside");
    test::writeFile(root + "/media/images/a.png", "x");
    QFile::link(tmp.path() + "/outside", root + "/media/out");
    QFile::link(root + "/media/images", root + "/media/in");

    const struct { const char* rel; bool ok; } cases[] = {
        {"media/images/a.png", true}, {"media/images/new.png", true}, {"./media/images/a.png", true},
        {"media/../media/images/a.png", true}, {"media/in/a.png", true},
        {"../x", false}, {"media/../../x", false}, {"/etc/passwd", false}, {"", false},
        {"media/out/secret", false}, {"media/out", false}, {"~/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveInside(root, c.rel).has_value(), c.ok) << c.rel;
}

TEST(Paths, AtomicWriteReplacesWholeOrNothing)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/p.skeinly";
    writeAtomically(path, "one");
    writeAtomically(path, "two");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("two"));
    EXPECT_THROW(writeAtomically(tmp.path() + "/missing-dir/x", "x"), std::exception);
}

namespace {

// Another program that keeps its journal of temporary files in `journals` and makes one beside
// `folder` per suffix (a process of its own). It stays until end(), then goes without removing
// anything, as a killed program does.
struct OtherProgram {
    pid_t pid = -1;
    int told = -1;
    QStringList made;

    OtherProgram(const QString& journals, const QString& folder, const QStringList& suffixes)
    {
        int out[2], hold[2];
        if (::pipe(out) != 0 || ::pipe(hold) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            ::close(hold[1]);
            leftovers::keepJournalIn(journals);
            QStringList made;
            for (const QString& suffix : suffixes) made << createTempBeside(folder + "/Show.mp4", suffix);
            // A writer finishes its part into the name made for it, the next after it.
            if (made.size() > 3) replaceFile(made[3], made[2]);
            QByteArray said;
            for (const QString& m : made) said += QFile::encodeName(m) + '\n';
            (void)!::write(out[1], said.constData(), size_t(said.size()));
            ::close(out[1]);
            char c;
            (void)!::read(hold[0], &c, 1); // until end()
            ::_exit(0);
        }
        ::close(out[1]);
        ::close(hold[0]);
        told = hold[1];
        QByteArray read;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) read.append(buf, n);
        ::close(out[0]);
        made = QString::fromLocal8Bit(read).split('\n', Qt::SkipEmptyParts);
    }
    void end()
    {
        if (told < 0) return;
        ::close(told);
        told = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ~OtherProgram() { end(); }
};

} // namespace

// What a program that ended without cleaning up (killed) left goes, and only what was its own:
// a file it made under a name it made (also one of its files finished into another of its
// names), never a file the user put under one of those names since, a link there, nor a file of
// the same shape it did not make. A running program's files stay until it ends; this program's
// own go when it finishes.
TEST(Leftovers, OnlyAnEndedProgramsOwnFilesGo)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath("journals"), folder = dir.filePath("exports"), away = dir.filePath("away");
    QDir().mkpath(folder);
    QDir().mkpath(away);
    OtherProgram killed(journals, folder, {".part", ".part", ".sound.m4a", ".part", ".part"});
    ASSERT_EQ(killed.made.size(), 5);
    killed.end();
    const QString kept = killed.made[0], replaced = killed.made[1], finishedInto = killed.made[2], linked = killed.made[4];
    // The user put a file of theirs under one name and a link to one of theirs under another.
    const QString users = folder + "/.Show.mp4-user01.part";
    test::writeFile(users, "the user's");
    test::writeFile(dir.filePath("theirs"), "the user's");
    ASSERT_TRUE(QFile::remove(replaced));
    ASSERT_TRUE(QFile::rename(dir.filePath("theirs"), replaced));
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(users, linked));

    OtherProgram running(journals, away, {".part"});
    ASSERT_EQ(running.made.size(), 1);
    leftovers::keepJournalIn(journals);
    const QString mine = createTempBeside(away + "/Mine.mp4", ".part");

    EXPECT_EQ(leftovers::clear(), 2);
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(finishedInto));
    EXPECT_EQ(test::readFile(replaced), "the user's");
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(test::readFile(users), "the user's");
    EXPECT_TRUE(QFileInfo::exists(running.made[0]));
    EXPECT_TRUE(QFileInfo::exists(mine));

    running.end();
    EXPECT_EQ(leftovers::clear(), 1);
    EXPECT_FALSE(QFileInfo::exists(running.made[0]));
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_EQ(QDir(journals).entryList({"*.journal"}, QDir::Files), QStringList{QFileInfo(leftovers::journal()).fileName()});

    // A long run (every save makes a temporary file) keeps a short journal that still holds
    // what is there.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(QFile::remove(createTempBeside(away + "/Show.skeinly", ".tmp")));
    QFile journal(leftovers::journal());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray noted = journal.readAll();
    EXPECT_LT(noted.count('\n'), 100);
    EXPECT_TRUE(noted.contains(QFile::encodeName(mine).toPercentEncoding("/")));

    leftovers::finish();
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_EQ(QDir(journals).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(test::readFile(users), "the user's");
}
