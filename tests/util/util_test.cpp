#include "fixtures.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Paths.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
