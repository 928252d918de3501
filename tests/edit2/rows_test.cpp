/*
 * Checks how an Edit turns source time into programme time, first for plain ranges and then for
 * overlay graphics stacked on rows. Each test builds its Edit from inline JSON and compares the
 * answer with a table or a few hand-worked values. Programme time is what remains once the cuts
 * between pieces are closed up, and the row results rest on that mapping.
 */
#include "../project/json_literal.h"
#include "project/Edit.h"

using sk::Edit;

namespace {
using Ranges = QList<std::pair<double, double>>;

void expectRanges(const Ranges& got, const Ranges& want, const std::string& what)
{
    // A fatal assertion leaves only this helper, so the loop never indexes past a shorter list and
    // the caller still goes on to its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-6) << what << " #" << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-6) << what << " #" << i;
    }
}
} // namespace

TEST(ProgramRanges, MapsSourceRangesThroughKeptPieces)
{
    // The second piece starts at programme 12, so a source time t inside it plays at t - 3. Source
    // 10 to 20 therefore gives 10-12 from the first piece and 12-17 from the second, left as two
    // ranges although they touch.
    const Edit e(J(R"({"pieces":[{"in":0,"out":12},{"in":15,"out":30}]})"));
    struct {
        double a, b;
        Ranges want;
    } cases[] = {
        {3, 3, {}},
        {10, 20, {{10, 12}, {12, 17}}},
        {12, 15, {}},                     // wholly in the cut
        {12, 15.5, {{12, 12.5}}},
        {-5, 100, {{0, 12}, {12, 27}}},
        {11.999, 12, {{11.999, 12}}},
        {20, 10, {}},                     // reversed
        {qQNaN(), 10, {}},
    };
    for (const auto& c : cases) expectRanges(e.programRanges(c.a, c.b), c.want, std::to_string(c.a));
    expectRanges(Edit().programRanges(0, 10), {}, "no pieces");
    // One entry that is not an object voids the whole list, including the valid piece before it.
    expectRanges(Edit(J(R"({"pieces":[{"in":0,"out":5},3]})")).programRanges(0, 10), {}, "unreadable pieces");
}

TEST(GraphicRows, StacksGraphicsWithoutOverlapInProgrammeTime)
{
    // Programme = source here (one piece from 0), except where a cut is added.
    const char* pieces = R"("pieces":[{"in":0,"out":100}])";
    // A graphic without "dur" lasts 5 seconds, as the first case shows: c starts at 5, just when a
    // ends, and takes row 0 again.
    struct Case {
        const char* what;
        QString overlays;
        int max;
        QMap<QString, int> rows;
        // Counts rows in use, not map entries, and is at least 1. With the duplicate id the map
        // holds only "a", yet the count is 2.
        int count;
    };
    const Case cases[] = {
        {"0-5, 3-8, 5-10", R"([{"id":"a","s":0},{"id":"b","s":3},{"id":"c","s":5}])", 5, {{"a", 0}, {"b", 1}, {"c", 0}}, 2},
        {"max 1 puts all on row 0", R"([{"id":"a","s":0},{"id":"b","s":3},{"id":"c","s":4}])", 1,
         {{"a", 0}, {"b", 0}, {"c", 0}}, 1},
        {"max 0 counts as 1", R"([{"id":"a","s":0},{"id":"b","s":1}])", 0, {{"a", 0}, {"b", 0}}, 1},
        {"overflow goes to the last allowed row", R"([{"id":"a","s":0},{"id":"b","s":1},{"id":"c","s":2}])", 2,
         {{"a", 0}, {"b", 1}, {"c", 1}}, 2},
        {"sorted by start, stable", R"([{"id":"late","s":6},{"id":"early","s":0},{"id":"also0","s":"x"}])", 5,
         {{"early", 0}, {"also0", 1}, {"late", 0}}, 2},
        {"a hair of overlap shares the row", R"([{"id":"a","s":0,"dur":5},{"id":"b","s":4.995}])", 5,
         {{"a", 0}, {"b", 0}}, 1},
        {"0.02 of overlap does not", R"([{"id":"a","s":0,"dur":5},{"id":"b","s":4.98}])", 5, {{"a", 0}, {"b", 1}}, 2},
        {"a later duplicate id wins", R"([{"id":"a","s":0},{"id":"a","s":1}])", 5, {{"a", 1}}, 2},
        {"missing ids share the empty key", R"([{"s":0},{"s":20}])", 5, {{"", 0}}, 1},
        {"no graphics", "[]", 5, {}, 1},
        {"unreadable list", R"([{"id":"a"},1])", 5, {}, 1},
    };
    for (const auto& c : cases) {
        // The two-argument arg() fills both places in one pass, so a percent sign inside the
        // overlays would not be taken for a placeholder. The UTF-8 temporary lives until the end
        // of this declaration.
        const Edit e(J(QString("{%1,\"overlays\":%2}").arg(pieces, c.overlays).toUtf8().constData()));
        const auto r = e.graphicRows(c.max);
        EXPECT_EQ(r.row, c.rows) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
    }
}

TEST(GraphicRows, UsesProgrammeTimeAcrossCuts)
{
    // Pieces 0-10 and 20-30: source 20 plays at programme 10.
    const Edit e(J(R"({"pieces":[{"in":0,"out":10},{"in":20,"out":30}],"overlays":[
        {"id":"inCut","s":12,"dur":5},
        {"id":"a","s":6,"dur":4},
        {"id":"b","s":20,"dur":3},
        {"id":"c","s":8,"dur":14}]})"));
    // inCut runs from source 12 to 17, wholly inside the cut 10-20, so it gets no entry at all.
    const auto r = e.graphicRows(5);
    // a: programme 6-10; b: 10-13 shares row 0; c: 8-12 (spans the cut) needs a new row.
    EXPECT_EQ(r.row, (QMap<QString, int>{{"a", 0}, {"c", 1}, {"b", 0}}));
    EXPECT_EQ(r.count, 2);

    // The graphic starts after the last piece has ended, so it is left out just like one inside a
    // cut.
    const Edit onlyCut(J(R"({"pieces":[{"in":0,"out":10}],"overlays":[{"id":"x","s":11}]})"));
    EXPECT_TRUE(onlyCut.graphicRows(5).row.isEmpty());
    EXPECT_EQ(onlyCut.graphicRows(5).count, 1);
}
