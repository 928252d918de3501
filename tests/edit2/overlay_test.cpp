/*
 * Covers reading one graphic through Overlay and changing the list of graphics through Edit. The
 * first part feeds single JSON rows to Overlay and shows that absent or wrongly typed keys give a
 * set value instead of an error. The second part starts from a whole document, applies one mutator
 * and compares the complete stored list. Rows stay plain JSON throughout, so keys that Overlay
 * does not know survive.
 */
#include "project/Overlay.h"
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

using sk::Overlay;

namespace {
Overlay ov(const QJsonObject& o) { return Overlay(o); }
} // namespace

TEST(Overlay, BareRowReadsDefaults)
{
    // Only the id is set. An absent type reads as text, and position TL and the callout label
    // follow from that.
    const Overlay o = ov({{"id", "ov1"}});
    EXPECT_EQ(o.id(), "ov1");
    EXPECT_EQ(o.type(), "text");
    EXPECT_EQ(o.kind(), "text");
    EXPECT_EQ(o.s(), 0);
    EXPECT_EQ(o.dur(), 5);
    EXPECT_EQ(o.pos(), "TL");
    EXPECT_EQ(o.label(), Overlay::kCalloutPrefix);
    EXPECT_FALSE(o.inGrid());
    EXPECT_FALSE(o.ink().has_value());
    EXPECT_FALSE(o.fill().has_value());
    EXPECT_EQ(ov({}).id(), "");
    // A number is not converted to text, so this id reads as empty, just like an absent one.
    EXPECT_EQ(ov({{"id", 7}}).id(), "");
}

TEST(Overlay, LengthKindAndPosition)
{
    // Lengths are held at 0.2 or more. A wrong type such as "3" or an array also reads as 0.2; the
    // default of 5 is for an absent key.
    struct {
        QJsonValue dur;
        double want;
    } durs[] = {{0.1, 0.2}, {"3", 0.2}, {12, 12}, {-4, 0.2}, {0.2, 0.2}, {0.21, 0.21}, {QJsonArray{}, 0.2},
                {QJsonValue(QJsonValue::Undefined), 5}};
    for (const auto& c : durs) {
        QJsonObject o{{"id", "a"}};
        // The undefined case stands for an absent key, so nothing is inserted for it.
        if (!c.dur.isUndefined()) o["dur"] = c.dur;
        EXPECT_DOUBLE_EQ(ov(o).dur(), c.want) << QJsonValue(c.dur).toVariant().toString().toStdString();
    }
    EXPECT_EQ(ov({{"s", "5"}}).s(), 0);
    EXPECT_EQ(ov({{"s", 7.5}}).s(), 7.5);

    // macKind refines text rows only, so an image with "quote" stays an image. Without a usable
    // pos the corner follows the type: BL for lt, TL for text, TR for image and video. A type that
    // is not a string reads as text.
    struct {
        QJsonObject row;
        const char* kind;
        const char* pos;
    } kinds[] = {
        {{{"type", "lt"}}, "lt", "BL"},
        {{{"type", "text"}, {"macKind", "title"}}, "title", "TL"},
        {{{"type", "text"}, {"macKind", "quote"}}, "quote", "TL"},
        {{{"type", "text"}, {"macKind", 3}}, "text", "TL"},
        {{{"type", "image"}, {"macKind", "quote"}}, "image", "TR"},
        {{{"type", "video"}}, "video", "TR"},
        {{{"type", "quiz"}, {"pos", "MC"}}, "quiz", "MC"},
        {{{"type", 4}, {"pos", 4}}, "text", "TL"},
    };
    for (const auto& c : kinds) {
        EXPECT_EQ(ov(c.row).kind(), c.kind) << c.kind;
        EXPECT_EQ(ov(c.row).pos(), c.pos) << c.kind;
    }
}

TEST(Overlay, ShowingWindowAndGrid)
{
    // The window is half open: it includes 10 and excludes 10 + 2 = 12, so a graphic that starts
    // at 12 does not overlap this one.
    const Overlay o = ov({{"s", 10}, {"dur", 2}});
    EXPECT_FALSE(o.showsAt(9.999));
    EXPECT_TRUE(o.showsAt(10));
    EXPECT_TRUE(o.showsAt(11.999));
    EXPECT_FALSE(o.showsAt(12));

    // Two conditions must both hold: mode is the text "tile", and the row is an image, a video or
    // a quote. An absent mode or the value true does not count as tile.
    struct {
        QJsonObject row;
        bool in;
    } grid[] = {
        {{{"type", "text"}, {"macKind", "quote"}, {"mode", "tile"}}, true},
        {{{"type", "text"}, {"macKind", "quote"}, {"mode", "float"}}, false},
        {{{"type", "lt"}, {"mode", "tile"}}, false},
        {{{"type", "text"}, {"macKind", "title"}, {"mode", "tile"}}, false},
        {{{"type", "image"}, {"mode", "tile"}}, true},
        {{{"type", "video"}, {"mode", "tile"}}, true},
        {{{"type", "video"}}, false},
        {{{"type", "video"}, {"mode", true}}, false},
    };
    for (const auto& c : grid) EXPECT_EQ(ov(c.row).inGrid(), c.in) << QJsonDocument(c.row).toJson().toStdString();
}

TEST(Overlay, BoxSize)
{
    // size is a percentage of the picture width, so 50 gives 0.5. The height is a fraction of the
    // picture height, so a ratio is corrected by 16 / 9: for 4/3 it is 0.5 / 1.3333 * 16 / 9 =
    // 0.6667. Without a usable ratio the height takes the same fraction as the width.
    struct {
        QJsonObject row;
        // A ratio needs exactly two parts after empty ones are skipped, so "4//3" works like "4/3"
        // while "1/2/3" is ignored. A size given as text yields an empty box, not the default of
        // 0.28.
        double w, h;
    } cases[] = {
        {{{"type", "video"}}, 0.34, 0.34},
        {{{"type", "image"}}, 0.28, 0.28},
        {{{"type", "image"}, {"size", 50}, {"ar", "4/3"}}, 0.5, 0.5 / (4.0 / 3.0) * 16 / 9},
        {{{"type", "image"}, {"size", 50}, {"ar", "4//3"}}, 0.5, 0.5 / (4.0 / 3.0) * 16 / 9},
        {{{"type", "image"}, {"size", 50}, {"ar", "16/0"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", "abc"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", "1/2/3"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", ""}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", 1.5}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", "abc/1920/1080"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", "1080/1920"}}, 0.5, 0.5 * 1920 / 1080 * 16 / 9},
        // a zero or negative ratio would make the height infinite or negative
        {{{"type", "image"}, {"size", 50}, {"ar", "0/9"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", 50}, {"ar", "-4/3"}}, 0.5, 0.5},
        {{{"type", "image"}, {"size", "50"}}, 0, 0},
    };
    for (const auto& c : cases) {
        const QSizeF s = ov(c.row).boxSize();
        EXPECT_NEAR(s.width(), c.w, 1e-6) << c.row.value("ar").toString().toStdString();
        EXPECT_NEAR(s.height(), c.h, 1e-6) << c.row.value("ar").toString().toStdString();
    }
}

TEST(Overlay, FramePlacement)
{
    // The box is fixed here, so placement is tested apart from boxSize.
    const QSizeF box(0.28, 0.28);
    const QRectF whole(0, 0, 1, 1);
    // The inset is a percentage of the width. Multiplying by 16 / 9 gives the same visible
    // distance downwards on a 16:9 picture: 0.04 across becomes 0.0711 down.
    const double v = 0.04 * 16 / 9;
    // In a tile the inset shrinks with the tile, but x and y stay percentages of the whole
    // picture. For the tile at 0.25 with width 0.5 the left edge is 0.25 + 0.02 + 0.1 = 0.37. Its
    // top is 0.0356 - 0.05 = -0.0144, so the result is not clamped to the tile.
    struct {
        QJsonObject row;
        QRectF in;
        // Centred axes ignore the inset: MC gives (1 - 0.28) / 2 = 0.36 for both 4 and 17. The
        // unknown position "XY" lands bottom left.
        double inset, left, top;
    } cases[] = {
        {{{"pos", "TR"}}, whole, 4, 1 - 0.04 - 0.28, v},
        {{{"pos", "MC"}}, whole, 4, 0.36, 0.36},
        {{{"pos", "MC"}}, whole, 17, 0.36, 0.36},
        {{{"pos", "XY"}}, whole, 4, 0.04, 1 - v - 0.28},
        {{{"pos", "TL"}}, whole, 4, 0.04, v},
        {{{"pos", "BR"}}, whole, 0, 0.72, 0.72},
        {{{"pos", "TC"}}, whole, 4, 0.36, v},
        {{{"pos", "ML"}}, whole, 4, 0.04, 0.36},
        {{{"pos", "TL"}, {"x", 10}}, whole, 4, 0.14, v},
        {{{"pos", "TL"}, {"x", 10}, {"y", -5}}, QRectF(0.25, 0, 0.5, 0.5), 4, 0.25 + 0.02 + 0.1, 0.02 * 16 / 9 - 0.05},
        {{{"type", "lt"}}, QRectF(0.25, 0, 0.5, 0.5), 4, 0.27, 0.5 - 0.02 * 16 / 9 - 0.28},
        {{{"pos", "TL"}, {"x", "10"}}, whole, 4, 0.04, v},
    };
    for (const auto& c : cases) {
        const QRectF r = ov(c.row).frame(box, c.in, c.inset);
        const std::string what = c.row.value("pos").toString().toStdString();
        EXPECT_NEAR(r.x(), c.left, 1e-6) << what;
        EXPECT_NEAR(r.y(), c.top, 1e-6) << what;
        EXPECT_NEAR(r.width(), 0.28, 1e-9);
        EXPECT_NEAR(r.height(), 0.28, 1e-9);
    }
    EXPECT_EQ(Overlay::anchors().size(), 9);
}

TEST(Overlay, ColoursAndLabels)
{
    // A text that is no colour still counts as ink and gives the fallback 11, 11, 13. A value that
    // is not text gives no colour at all.
    const auto ink12 = ov({{"ink", "#12"}}).ink();
    ASSERT_TRUE(ink12);
    EXPECT_NEAR(ink12->r, 11 / 255.0, 1e-9);
    EXPECT_NEAR(ink12->b, 13 / 255.0, 1e-9);
    EXPECT_FALSE(ov({{"ink", 5}}).ink());
    const auto fill = ov({{"fill", "#ff0000"}}).fill();
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->r, 1.0);
    EXPECT_FALSE(ov({{"fill", QJsonValue::Null}}).fill());

    // Without a usable name the prefix stands alone, and an lt row does not take its text instead.
    // An unknown macKind is labelled as a callout.
    struct {
        QJsonObject row;
        QString label;
    } labels[] = {
        {{{"type", "lt"}, {"name", "Ada"}}, "Name: Ada"},
        {{{"type", "lt"}, {"text", "x"}}, "Name: "},
        {{{"type", "text"}, {"macKind", "title"}, {"text", "Hi"}}, QString(Overlay::kTitlePrefix) + "Hi"},
        {{{"type", "text"}, {"macKind", "quote"}, {"text", "Hi"}}, QString(Overlay::kQuotePrefix) + "Hi"},
        {{{"type", "text"}, {"macKind", "other"}, {"text", "Hi"}}, QString(Overlay::kCalloutPrefix) + "Hi"},
        {{{"type", "image"}, {"name", "a.png"}}, "Image: a.png"},
        {{{"type", "video"}, {"name", "b.mov"}}, "Video: b.mov"},
        {{{"type", "quiz"}, {"name", 3}}, "Video: "},
    };
    for (const auto& c : labels) EXPECT_EQ(ov(c.row).label(), c.label);
}

// ---- Edit's graphics list and its mutators ----

#include "../project/json_literal.h"
#include "project/Edit.h"

using sk::Edit;

namespace {
// toArray also gives an empty array for an absent or broken value, so this alone cannot tell
// whether a list was stored.
QJsonArray listOf(const Edit& e) { return e.doc.value("overlays").toArray(); }
} // namespace

TEST(EditOverlays, ListIsReadOnlyWhenEveryRowIsADictionary)
{
    EXPECT_TRUE(Edit().overlays().isEmpty());
    EXPECT_TRUE(Edit(J(R"({"overlays":"x"})")).overlays().isEmpty());
    // One element that is not an object makes the whole list read as empty; the good row beside it
    // is not returned.
    EXPECT_TRUE(Edit(J(R"({"overlays":[{"id":"a"},"b"]})")).overlays().isEmpty());
    const auto list = Edit(J(R"({"overlays":[{"id":"b"},{"id":"a","zz":1}]})")).overlays();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id(), "b");
    EXPECT_EQ(list[1].j, J(R"({"id":"a","zz":1})")) << "unknown keys are kept";
}

TEST(EditOverlays, MutatorsMatchEveryRowWithTheIdAndAlwaysStoreTheList)
{
    // Holds two rows with the same id, one without an id and one with a number as id, so each
    // mutator meets duplicates and near misses.
    const QJsonObject three = J(R"({"overlays":[{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1}]})");
    struct Case {
        const char* what;
        QJsonObject start;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*op)(Edit&);
        const char* list;
    };
    // On a broken list a mutator starts from an empty one, so adding to [1] leaves just the new
    // row. An update overwrites s and adds pos in both ov1 rows, while the other rows and their
    // order stay the same.
    const Case cases[] = {
        {"add to nothing", {}, [](Edit& e) { e.addOverlay(J(R"({"id":"n"})")); }, R"([{"id":"n"}])"},
        {"add to a broken list", J(R"({"overlays":[1]})"), [](Edit& e) { e.addOverlay(J(R"({"x":1})")); }, R"([{"x":1}])"},
        {"add keeps the row as given", three, [](Edit& e) { e.addOverlay({}); },
         R"([{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1},{}])"},
        {"remove both rows with the id", three, [](Edit& e) { e.removeOverlay("ov1"); }, R"([{"s":2},{"id":1}])"},
        {"remove is exact", three, [](Edit& e) { e.removeOverlay("ov"); },
         R"([{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1}])"},
        {"remove does not match a number id", three, [](Edit& e) { e.removeOverlay("1"); },
         R"([{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1}])"},
        {"update patches every match", three, [](Edit& e) { e.updateOverlay("ov1", J(R"({"s":9,"pos":"MC"})")); },
         R"([{"id":"ov1","s":9,"pos":"MC"},{"s":2},{"id":"ov1","s":9,"pos":"MC"},{"id":1}])"},
        {"update of an unknown id", three, [](Edit& e) { e.updateOverlay("zz", J(R"({"s":9})")); },
         R"([{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1}])"},
        {"update of a broken list", J(R"({"overlays":"x"})"), [](Edit& e) { e.updateOverlay("a", {}); }, "[]"},
        {"clear removes the key", three, [](Edit& e) { e.clearOverlay("ov1", "s"); },
         R"([{"id":"ov1"},{"s":2},{"id":"ov1"},{"id":1}])"},
        {"clear of a missing key", three, [](Edit& e) { e.clearOverlay("ov1", "gridLay"); },
         R"([{"id":"ov1","s":1},{"s":2},{"id":"ov1","s":3},{"id":1}])"},
        {"remove from nothing", {}, [](Edit& e) { e.removeOverlay("a"); }, "[]"},
    };
    for (const auto& c : cases) {
        Edit e(c.start);
        c.op(e);
        EXPECT_EQ(listOf(e), JA(c.list)) << c.what;
        // The list is written even if nothing matched, so an empty document ends up with one key.
        // The other starts have one key already and must not gain a second.
        EXPECT_EQ(e.doc.size(), std::max<qsizetype>(c.start.size(), 1)) << c.what;
    }
}

TEST(EditOverlays, NameTitleRow)
{
    // pos and name are in the style to show that they lose: the row keeps BL and Ada, and only
    // macStyle and accent are taken over.
    const QJsonObject style = J(R"({"macStyle":"glass","accent":"#ff0000","pos":"TR","name":"House"})");
    const QJsonObject host = Edit::nameTitle("p1", "Ada", true, 12.5, style);
    QJsonObject rest = host;
    // The id differs between calls, so it is taken out and checked by its form: "ov" and six more
    // characters. What remains can be compared as a whole.
    const QString id = rest.take("id").toString();
    EXPECT_TRUE(id.startsWith("ov"));
    EXPECT_EQ(id.size(), 8);
    EXPECT_EQ(rest, J(R"({"type":"lt","s":12.5,"dur":5,"pid":"p1","name":"Ada","role":"Host","attach":true,
        "pos":"BL","x":0,"y":0,"macStyle":"glass","accent":"#ff0000"})"));
    const QJsonObject guest = Edit::nameTitle("p0", "Ben", false, 0, {});
    EXPECT_EQ(guest.value("role"), QJsonValue("Guest"));
    EXPECT_NE(guest.value("id"), host.value("id"));
    EXPECT_EQ(sk::Overlay(guest).label(), "Name: Ben");
}
