#include "json_literal.h"
#include "project/Edit.h"
#include <gtest/gtest.h>
#include <tuple>

using namespace sk;

namespace {
using Spans = std::vector<std::pair<double, double>>;

Spans spans(const Edit& e)
{
    Spans out;
    for (const auto& p : e.pieces()) out.push_back({p.a, p.b});
    return out;
}

Edit pieces(const char* rows) { return Edit(J((std::string(R"({"pieces": )") + rows + "}").c_str()), {"p0", "p1"}); }
} // namespace

TEST(Cut, ProgrammeRanges)
{
    const struct { const char* rows; double a, b; Spans want; } cases[] = {
        {R"([{"id": "pc1", "in": 0, "out": 60}])", 10, 20, {{0, 10}, {20, 60}}},
        {R"([{"id": "pc1", "in": 0, "out": 60}])", 10, 10.01, {{0, 60}}},
        {R"([{"id": "pc1", "in": 0, "out": 60}])", 10, 59.99, {{0, 10}}},
        {R"([{"id": "pc1", "in": 0, "out": 60}])", 0.01, 30, {{30, 60}}},
        {R"([{"id": "pc1", "in": 0, "out": 10}, {"id": "pc2", "in": 20, "out": 30}])", 5, 15, {{0, 5}, {25, 30}}},
        {R"([{"id": "pc1", "in": 0, "out": 10}, {"id": "pc2", "in": 20, "out": 30}])", 0, 20, {{0, 10}, {20, 30}}},
        {R"([{"id": "pc1", "in": 0, "out": 10}, {"id": "pc2", "in": 20, "out": 30}])", 10, 20, {{0, 10}}},
        {R"([{"id": "pc1", "in": 0, "out": 10}])", 20, 30, {{0, 10}}},
        {R"([{"id": "pc1", "in": 0, "out": 10}])", 5, std::nan(""), {{0, 10}}},
    };
    for (const auto& c : cases) {
        Edit e = pieces(c.rows);
        e.cut(c.a, c.b);
        EXPECT_EQ(spans(e), c.want) << c.rows << " cut " << c.a << "…" << c.b;
        if (c.want.front().first == 0) {
            EXPECT_EQ(e.pieces()[0].id, "pc1") << "the left rest keeps its id";
        }
    }
}

TEST(Cut, RestsGetNewIdsAndKeepOtherKeys)
{
    Edit e = pieces(R"([{"id": "pc1", "in": 0, "out": 60, "tag": "x"}])");
    e.cut(10, 20);
    const auto rows = e.doc["pieces"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["id"], "pc1");
    const QString id = rows[1].toObject()["id"].toString();
    EXPECT_TRUE(id.startsWith("pc") && id.size() == 8 && id != "pc1") << id.toStdString();
    EXPECT_EQ(rows[1].toObject()["tag"], "x");
}

TEST(Cut, NeverEmptiesTheProgramme)
{
    Edit e = pieces(R"([{"id": "pc1", "in": 0, "out": 10}, {"id": "pc2", "in": 20, "out": 30}])");
    const QJsonObject before = e.doc;
    e.cut(0, e.length());
    EXPECT_EQ(e.doc, before);
    e.cutSource({{-5, 100}});
    EXPECT_EQ(e.doc, before);
    e.cutSource({{0, 10}, {20, 30}});
    EXPECT_EQ(e.doc, before);

    // Missing or malformed pieces: nothing to cut, nothing written.
    Edit bad(J(R"({"pieces": [{"in": 0, "out": 10}, 7]})"));
    const QJsonObject badBefore = bad.doc;
    bad.cut(1, 5);
    bad.trim(0, true, 3, 100);
    EXPECT_EQ(bad.doc, badBefore);
}

TEST(Cut, SourceRanges)
{
    Edit e = pieces(R"([{"id": "pc1", "in": 0, "out": 60}])");
    e.cutSource({{30, 30}});
    EXPECT_EQ(spans(e), (Spans{{0, 30}, {30, 60}})) << "a zero-length range splits";
    e.cutSource({{0.01, 0.01}});
    EXPECT_EQ(spans(e), (Spans{{0.01, 30}, {30, 60}})) << "the left rest of 0.01 s is dropped";
    // Later ranges act on what earlier ones left.
    Edit f = pieces(R"([{"id": "pc1", "in": 0, "out": 60}])");
    f.cutSource({{10, 20}, {15, 40}, {50, 55}});
    EXPECT_EQ(spans(f), (Spans{{0, 10}, {40, 50}, {55, 60}}));
}

TEST(Trim, MovesOneEdge)
{
    const char* two = R"([{"id": "a", "in": 10, "out": 20}, {"id": "b", "in": 30, "out": 40}])";
    const struct { int index; bool start; double to; Spans want; } cases[] = {
        {0, true, -5, {{0, 20}, {30, 40}}},
        {0, true, 12, {{12, 20}, {30, 40}}},
        {0, true, 25, {{19.9, 20}, {30, 40}}},
        {1, true, 15, {{10, 20}, {20, 40}}},
        {1, false, 100, {{10, 20}, {30, 50}}},
        {1, false, 5, {{10, 20}, {30, 30.1}}},
        {0, false, 35, {{10, 30}, {30, 40}}},
        {2, true, 0, {{10, 20}, {30, 40}}},
        {-1, true, 0, {{10, 20}, {30, 40}}},
        {0, true, std::nan(""), {{10, 20}, {30, 40}}},
    };
    for (const auto& c : cases) {
        Edit e = pieces(two);
        e.trim(c.index, c.start, c.to, 50);
        const auto got = spans(e);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-9) << c.index << c.start << c.to;
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-9) << c.index << c.start << c.to;
        }
    }
    // The minimum length wins over the neighbour: a piece squeezed against it still keeps 0.1 s.
    Edit tight = pieces(R"([{"in": 0, "out": 10}, {"in": 10.05, "out": 10.08}])");
    tight.trim(1, true, 0, 50);
    EXPECT_NEAR(spans(tight)[1].first, 9.98, 1e-9);
    EXPECT_EQ(spans(tight)[0], (std::pair<double, double>{0, 10})) << "the neighbour never moves";
}

// Cutting a spoken line: a shot the cut leaves on screen for under a second goes to its
// neighbour; shots it leaves longer, shots it did not touch and shots it removes stay as rows.
TEST(Cut, SpeechLeavesNoSliverOfAShotBetweenTwoOthers)
{
    using Bounds = std::vector<std::tuple<QString, double, double>>;
    const auto bounds = [](const Edit& e) {
        Bounds out;
        for (const Shot& s : e.shots()) out.emplace_back(s.id, s.s0, s.s1);
        return out;
    };
    const char* doc = R"({"pieces": [{"id": "pc1", "in": 0, "out": 60}],
        "shots": [{"id": "a", "s0": 0, "s1": 20.5, "slots": ["p1"]}, {"id": "b", "s0": 20.5, "s1": 23, "slots": ["p0"]},
                  {"id": "c", "s0": 23, "s1": 23.6, "slots": ["p1"]}, {"id": "d", "s0": 23.6, "s1": 60, "slots": ["p0"]}]})";
    const struct { const char* what; QList<SourceRange> cut; Bounds want; } cases[] = {
        // b keeps 22.56…23 (0.44 s): the shot before it takes it.
        {"tail of b", {{20.48, 22.56}}, {{"a", 0, 23}, {"c", 23, 23.6}, {"d", 23.6, 60}}},
        // The first shot has no shot before it: the one after it takes its sliver.
        {"tail of a", {{0, 20}}, {{"b", 0, 23}, {"c", 23, 23.6}, {"d", 23.6, 60}}},
        // b keeps 1.5 s: a shot, not a sliver. c is short but the cut never touched it.
        {"head of b", {{20.5, 21.5}}, {{"a", 0, 20.5}, {"b", 20.5, 23}, {"c", 23, 23.6}, {"d", 23.6, 60}}},
        // b wholly cut: its row stays, and plays nothing.
        {"all of b", {{20.5, 23}}, {{"a", 0, 20.5}, {"b", 20.5, 23}, {"c", 23, 23.6}, {"d", 23.6, 60}}},
    };
    for (const auto& c : cases) {
        Edit e(J(doc), {"p0", "p1"});
        e.cutSpeech(c.cut);
        EXPECT_EQ(bounds(e), c.want) << c.what;
        Edit plain(J(doc), {"p0", "p1"});
        plain.cutSource(c.cut);
        EXPECT_EQ(e.pieces().size(), plain.pieces().size()) << c.what << ": the same pieces as cutSource";
    }
}
