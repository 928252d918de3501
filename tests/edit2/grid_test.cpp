/*
 * Checks which layout and which order of tiles Edit::grid returns when graphics and cameras share
 * the picture. Each case gives a list of graphics, a requested layout, the cameras and a time; the
 * loop builds an Edit from it and compares both results. Graphics appear as "ov:" plus their id
 * and take their places before cameras are counted in. The layout then has to hold the total, so a
 * request such as split gives way to feat once three tiles are shown.
 */
#include "../project/json_literal.h"
#include "project/Edit.h"

using sk::Edit;

// Pictures, clips and quotes in tile mode take a place. A float picture or an lt row leaves the
// layout and the cameras as they were.
TEST(Grid, TileGraphicsTakePlacesInTheCameraGrid)
{
    struct Case {
        const char* what;
        const char* overlays;
        // Kept when it holds the total, as tri does with one graphic and two cameras. auto is
        // replaced even when no camera is given.
        QString lay;
        // Cameras fill what the graphics leave of four places: in the grid4 case one picture and
        // four cameras push p3 out.
        QStringList cams;
        // The start counts and the end does not: with s 5 and dur 2 a graphic is there at 5 and
        // gone at 7. A dur of "x" reads as 0.2, so that graphic is gone by 0.25.
        double at;
        QString wantLay;
        QStringList wantOrder;
    };
    const QStringList two{"p0", "p1"}, three{"p0", "p1", "p2"}, four{"p0", "p1", "p2", "p3"};
    // In the case with four graphics, a, b and c count and d is dropped. One place is left, for
    // p0, and b goes behind it because of its spot: ov:a, ov:c, p0, ov:b. With two gridLay texts
    // only the first is tried: row3 does not hold four tiles, so the result is feat although row4
    // would fit.
    const Case cases[] = {
        {"split plus a picture becomes feat", R"([{"id":"i","type":"image","mode":"tile","s":0}])", "split", two, 1,
         "feat", {"ov:i", "p0", "p1"}},
        {"its gridLay row3 holds 3", R"([{"id":"i","type":"image","mode":"tile","gridLay":"row3"}])", "split", two, 1,
         "row3", {"ov:i", "p0", "p1"}},
        {"its gridLay pip holds 3", R"([{"id":"i","type":"image","mode":"tile","gridLay":"pip"}])", "split", two, 1,
         "pip", {"ov:i", "p0", "p1"}},
        {"a gridLay that does not hold is ignored", R"([{"id":"i","type":"image","mode":"tile","gridLay":"grid4"}])",
         "split", two, 1, "feat", {"ov:i", "p0", "p1"}},
        {"an unknown gridLay is ignored", R"([{"id":"i","type":"image","mode":"tile","gridLay":"zz"}])", "split",
         two, 1, "feat", {"ov:i", "p0", "p1"}},
        {"solo plus a clip is split", R"([{"id":"v","type":"video","mode":"tile"}])", "solo", {"p0"}, 1, "split",
         {"ov:v", "p0"}},
        {"solo never holds", R"([{"id":"v","type":"video","mode":"tile","gridLay":"solo"}])", "solo", {"p0"}, 1,
         "split", {"ov:v", "p0"}},
        {"grid4 stays, picture last", R"([{"id":"i","type":"image","mode":"tile","spot":"last"}])", "grid4", four, 1,
         "grid4", {"p0", "p1", "p2", "ov:i"}},
        {"four graphics: three count, one camera",
         R"([{"id":"a","type":"image","mode":"tile"},{"id":"b","type":"video","mode":"tile","spot":"last"},
             {"id":"c","type":"text","macKind":"quote","mode":"tile"},{"id":"d","type":"image","mode":"tile"}])",
         "split", two, 1, "feat", {"ov:a", "ov:c", "p0", "ov:b"}},
        {"auto is not kept", R"([{"id":"i","type":"image","mode":"tile"}])", "auto", three, 1, "feat",
         {"ov:i", "p0", "p1", "p2"}},
        {"auto with a gridLay that holds 4", R"([{"id":"i","type":"image","mode":"tile","gridLay":"row4"}])", "auto",
         three, 1, "row4", {"ov:i", "p0", "p1", "p2"}},
        {"tri holds 3 and stays", R"([{"id":"i","type":"image","mode":"tile"}])", "tri", two, 1, "tri",
         {"ov:i", "p0", "p1"}},
        {"only the first gridLay is consulted",
         R"([{"id":"a","type":"image","mode":"tile","gridLay":"row3"},
             {"id":"b","type":"image","mode":"tile","gridLay":"row4"}])",
         "split", two, 1, "feat", {"ov:a", "ov:b", "p0", "p1"}},
        {"a non-string gridLay is skipped",
         R"([{"id":"a","type":"image","mode":"tile","gridLay":3},
             {"id":"b","type":"image","mode":"tile","gridLay":"row4"}])",
         "split", two, 1, "row4", {"ov:a", "ov:b", "p0", "p1"}},
        {"active at its start", R"([{"id":"i","type":"image","mode":"tile","s":5,"dur":2}])", "split", two, 5, "feat",
         {"ov:i", "p0", "p1"}},
        {"gone at start + length", R"([{"id":"i","type":"image","mode":"tile","s":5,"dur":2}])", "split", two, 7,
         "split", two},
        {"a float picture changes nothing", R"([{"id":"i","type":"image","mode":"float"}])", "split", two, 1, "split",
         two},
        {"a name title in tile mode changes nothing", R"([{"id":"n","type":"lt","mode":"tile"}])", "split", two, 1,
         "split", two},
        {"a non-number length reads 0.2", R"([{"id":"i","type":"image","mode":"tile","dur":"x"}])", "split", two,
         0.25, "split", two},
        {"no cameras", R"([{"id":"i","type":"image","mode":"tile"}])", "auto", {}, 1, "feat", {"ov:i"}},
    };
    for (const auto& c : cases) {
        // The case holds only the bare array, which is wrapped into a document here. The temporary
        // byte array lives until the end of the full expression, so the pointer stays valid while
        // J reads it.
        const Edit e(J(QString("{\"overlays\":%1}").arg(c.overlays).toUtf8().constData()), four);
        const auto [lay, order] = e.grid(c.lay, c.cams, c.at);
        EXPECT_EQ(lay, c.wantLay) << c.what;
        EXPECT_EQ(order, c.wantOrder) << c.what;
    }
}
