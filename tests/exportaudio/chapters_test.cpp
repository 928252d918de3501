/*
 * Checks that chapters survive the trip through the edit document and come out as a YouTube
 * chapter list. Chapters share the markers array with other rows, so reading has to pick them out
 * and writing must leave the rest alone. The text form maps source times through the kept pieces
 * to times in the finished movie, then adds the offset.
 */
#include "analysis/Chapters.h"
#include "project/Edit.h"
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace sk;

namespace {
// Each pair is the in and out time of a kept stretch of the source, in seconds.
QJsonObject pieces(std::initializer_list<std::pair<double, double>> list)
{
    QJsonArray a;
    for (auto [i, o] : list) a.append(QJsonObject{{"in", i}, {"out", o}});
    return QJsonObject{{"pieces", a}};
}
} // namespace

TEST(Chapters, ReadsChapterRowsWithDefaultsSortedAndKeepsOthers)
{
    QJsonObject doc;
    doc["markers"] = QJsonArray{
        QJsonObject{{"id", "a"}, {"s", 30}, {"label", "Later"}, {"kind", "chapter"}},
        QJsonObject{{"id", "m"}, {"s", 5}, {"kind", "mark"}},
        QJsonObject{{"id", "n"}, {"s", 6}},
        QJsonObject{{"id", "k"}, {"s", 7}, {"kind", 3}},
        QJsonObject{{"id", "b"}, {"s", 10}, {"kind", "chapter"}},
        QJsonObject{{"id", "c"}, {"s", "12"}, {"label", "Str"}, {"kind", "chapter"}},
        QJsonObject{{"id", "d"}, {"s", 10}, {"label", "Tie"}, {"kind", "chapter"}},
    };
    Edit e(doc);
    // The text "12" is not a number and reads as 0, which puts that row first. A missing label
    // becomes "Chapter", and the two rows at 10 keep their document order.
    const QList<Smart::Chapter> want{{0, "Str"}, {10, "Chapter"}, {10, "Tie"}, {30, "Later"}};
    EXPECT_EQ(e.chapters(), want);

    e.setChapters({{1, "One"}, {2, "Two"}});
    const QJsonArray rows = e.doc["markers"].toArray();
    // The three other rows stay in front in their old order, followed by the two new chapters.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].toObject()["id"].toString(), "m");
    EXPECT_EQ(rows[1].toObject()["id"].toString(), "n");
    EXPECT_EQ(rows[2].toObject()["id"].toString(), "k");
    const QJsonObject r = rows[3].toObject();
    EXPECT_EQ(r["label"].toString(), "One");
    EXPECT_EQ(r["kind"].toString(), "chapter");
    EXPECT_EQ(r["s"].toDouble(), 1);
    EXPECT_TRUE(QRegularExpression("^mk[0-9a-f]{6}$").match(r["id"].toString()).hasMatch()) << r["id"].toString().toStdString();
    EXPECT_EQ(e.chapters(), (QList<Smart::Chapter>{{1, "One"}, {2, "Two"}}));

    const QString firstId = r["id"].toString();
    e.setChapters({{1, "One"}, {2, "Two"}});
    // Writing equal chapters again still makes new ids, so an id can't be held across setChapters.
    EXPECT_NE(e.doc["markers"].toArray()[3].toObject()["id"].toString(), firstId);
    EXPECT_EQ(e.doc["markers"].toArray().size(), 5);

    e.setChapters({});
    EXPECT_EQ(e.doc["markers"].toArray().size(), 3);
    EXPECT_TRUE(e.chapters().isEmpty());
}

TEST(Chapters, UnreadableMarkers)
{
    // Covers a value that is no array, an array whose entries are no objects, and null.
    for (const QJsonValue v : {QJsonValue(3), QJsonValue(QJsonArray{1, 2}), QJsonValue()}) {
        Edit e(QJsonObject{{"markers", v}});
        EXPECT_TRUE(e.chapters().isEmpty());
        e.setChapters({});
        EXPECT_EQ(e.doc["markers"].toArray().size(), 0);
    }
}

TEST(Chapters, YoutubeText)
{
    struct Case {
        const char* name;
        QJsonObject doc;
        QList<Smart::Chapter> chapters;
        double offset;
        QString want;
    };
    // In the gap case, 15 lies between the pieces and moves to the cut at 10, while 25 is 5 into
    // the second piece and lands on 15. Times past the end stop at the total, 20. An offset above
    // 0.5 adds the Intro line, and seconds are cut off, not rounded: 0.6 prints as 0:00. Without
    // chapters the text stays empty, whatever the offset.
    const Case cases[] = {
        {"none", pieces({{0, 100}}), {}, 50, ""},
        {"plain", pieces({{0, 100}}), {{0, "Hello"}, {65, "Middle"}}, 0, "0:00 Hello\n1:05 Middle"},
        {"hour", pieces({{0, 5000}}), {{3725, "Late"}}, 0, "1:02:05 Late"},
        {"in cut gap", pieces({{0, 10}, {20, 30}}), {{15, "Gap"}, {25, "In"}}, 0, "0:10 Gap\n0:15 In"},
        {"after the end", pieces({{0, 10}, {20, 30}}), {{40, "End"}}, 0, "0:20 End"},
        {"offset 0.5", pieces({{0, 100}}), {{0, "A"}}, 0.5, "0:00 A"},
        {"offset 0.6", pieces({{0, 100}}), {{0, "A"}}, 0.6, "0:00 Intro\n0:00 A"},
        {"offset books", pieces({{0, 100}}), {{0, "A"}, {30, "B"}}, 11, "0:00 Intro\n0:11 A\n0:41 B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Smart::youtube(c.chapters, Edit(c.doc), c.offset), c.want) << c.name;
}
