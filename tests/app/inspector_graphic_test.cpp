// The graphic inspector and the name-title look editor: their tables and rules as plain
// functions, and their edits against an editor on a generated session (one named step each,
// one step per gesture, typing never folded into another gesture).
#include "workspace/EditStage.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "editor_support.h"
#include "inspectors/GraphicInspector.h"
#include "editor/GraphicLogic.h"
#include "inspectors/LookEditor.h"
#include "kit/AppLook.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/InspectorGroup.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "render/NameTitles.h"
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <array>
#include <iostream>

using namespace sk;
using namespace sk::GraphicLogic;

namespace {

// Makes a JSON object from key and value pairs, so the tables below can nest rows. An empty list
// gives an empty object, which stands for a row with no type or for a document without a house
// style.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs) { return QJsonObject(pairs); }
Overlay ov(std::initializer_list<QPair<QString, QJsonValue>> pairs) { return Overlay(QJsonObject(pairs)); }

// Joins the group ids in the order the inspector lists them, so comparing the text checks the
// order as well as which groups are there.
QString ids(const QList<Group>& gs)
{
    QStringList out;
    for (const Group& g : gs) out << g.id;
    return out.join(',');
}

// The environment variable comes first, and a folder set at build time fills in when it is empty.
// An empty result means there is nowhere to write, and the screenshot test skips itself.
QString shotDir()
{
    QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_INSPECTOR_SHOTS
    if (out.isEmpty()) out = QStringLiteral(SK_INSPECTOR_SHOTS);
#endif
    return out;
}

} // namespace

// Each row pairs an overlay with its expected header and its groups in order. A graphic in its own
// box ("tile") loses the position group, and so do the quote and the image here, while the
// full-size video keeps it. An unknown type or kind falls back to the header "Graphic".
TEST(GraphicLogic, GroupsByTypeAndKind)
{
    struct Row { QJsonObject row; const char* header; const char* groups; };
    const Row rows[] = {
        {obj({{"type", "lt"}}), "Name title", "style,content,colours,position,timing"},
        {obj({{"type", "text"}, {"macKind", "title"}}), "Big title", "content,colours,position,timing"},
        {obj({{"type", "text"}, {"macKind", "quote"}}), "Quote", "content,colours,quote-look,display,position,timing"},
        {obj({{"type", "text"}, {"macKind", "quote"}, {"mode", "tile"}}), "Quote", "content,colours,quote-look,display,timing"},
        {obj({}), "Callout", "content,colours,position,timing"},                       // no type: a callout
        {obj({{"type", "text"}, {"macKind", "banner"}}), "Graphic", "content,colours,position,timing"},
        {obj({{"type", "image"}}), "Image", "display,position,timing"},
        {obj({{"type", "image"}, {"mode", "tile"}}), "Image", "display,timing"},
        {obj({{"type", "video"}, {"size", 100}}), "B-roll clip", "display,position,timing"},
        {obj({{"type", "sticker"}}), "Graphic", "position,timing"},
    };
    for (const Row& r : rows) {
        const Overlay o(r.row);
        EXPECT_EQ(kindLabel(o.kind()), QString::fromUtf8(r.header)) << r.groups;
        EXPECT_EQ(ids(groups(o)), QString::fromUtf8(r.groups)) << QString::fromUtf8(r.header).toStdString();
    }
    // Summaries: the display's own box, the position's name, the quote look's label.
    auto summary = [](const Overlay& o, const char* id) {
        for (const Group& g : groups(o))
            if (g.id == QLatin1String(id)) return g.summary;
        // A missing group gives this text and not an empty optional. The std::nullopt expectations
        // below therefore prove that the group exists and merely has no summary.
        return std::optional<QString>(QStringLiteral("(no group)"));
    };
    EXPECT_EQ(summary(ov({{"type", "image"}, {"mode", "tile"}}), "display"), QStringLiteral("Own box"));
    EXPECT_EQ(summary(ov({{"type", "image"}}), "display"), std::nullopt);
    EXPECT_EQ(summary(ov({{"type", "image"}, {"size", 100}, {"pos", "MC"}}), "position"), QStringLiteral("Middle"));
    // Without a stored position the default depends on the type: bottom left for a name title, top
    // right for an image. A stored position that is unknown, such as XX, does not fall back to
    // that default but leaves the summary out.
    EXPECT_EQ(summary(ov({{"type", "lt"}}), "position"), QStringLiteral("Bottom left"));
    EXPECT_EQ(summary(ov({{"type", "image"}}), "position"), QStringLiteral("Top right"));
    EXPECT_EQ(summary(ov({{"type", "lt"}, {"pos", "XX"}}), "position"), std::nullopt);
    EXPECT_EQ(summary(ov({{"type", "text"}, {"macKind", "quote"}}), "quote-look"), QStringLiteral("Card"));
    EXPECT_EQ(summary(ov({{"type", "text"}, {"macKind", "quote"}, {"quoteLook", "paper"}}), "quote-look"), QStringLiteral("Paper"));
    // An unknown look shows no summary, whereas a missing one reads as Card, the default. The two
    // cases must stay apart.
    EXPECT_EQ(summary(ov({{"type", "text"}, {"macKind", "quote"}, {"quoteLook", "neon"}}), "quote-look"), std::nullopt);
    // The position cells keep 8 from the edges of a 320 × 180 box.
    EXPECT_EQ(posCell("TL", 320, 180), QRectF(8, 8, 0.26 * 320, 0.22 * 180));
    // A cell is 0.26 of the width and 0.22 of the height, here 83.2 by 39.6. The last one ends at
    // 320 - 8 = 312 and 180 - 8 = 172. QRectF's right and bottom are the true edges, not one less
    // as with QRect.
    EXPECT_DOUBLE_EQ(posCell("BR", 320, 180).right(), 312);
    EXPECT_DOUBLE_EQ(posCell("BR", 320, 180).bottom(), 172);
}

TEST(GraphicLogic, FieldsRoundingAndDisplayPatches)
{
    struct F { const char* kind; const char* keys; };
    // The expected text is key:label for each field in order, with a star where the field has a
    // line count, meaning a box of several lines. An unknown kind such as banner still gets a
    // single text field.
    const F fs[] = {{"lt", "name:Name,role:Role"}, {"title", "text:Headline*,sub:Line below"},
                    {"quote", "text:What was said*,by:Who said it"}, {"banner", "text:Text*"}};
    for (const F& f : fs) {
        QStringList got;
        for (const Field& x : fields(QString::fromUtf8(f.kind))) got << x.key + ':' + x.label + (x.lines ? "*" : "");
        EXPECT_EQ(got.join(','), QString::fromUtf8(f.keys));
    }
    // The undo step takes its name from the field's label with the first letter made small, so
    // changing a label changes the step's name too.
    EXPECT_EQ(fieldStep("Line below"), "Edit line below");
    // A stored value that is not text reads as empty; the number 3 is not turned into "3".
    EXPECT_EQ(fieldText(obj({{"name", 3}}), "name"), "");

    // Rounding: scale to 0.05, size to whole numbers (halves away), length to 0.5.
    EXPECT_DOUBLE_EQ(storeScale(1.23), 1.25);
    EXPECT_DOUBLE_EQ(storeSize(57.6), 58);
    // A half goes up to the next whole number, so 27.5 is stored as 28.
    EXPECT_DOUBLE_EQ(storeSize(27.5), 28);
    // Lengths snap to the nearest half second: 3.26 doubled is 6.52, which rounds to 7 and gives
    // 3.5, while 4.2 doubled is 8.4, which rounds to 8 and gives 4.0.
    EXPECT_DOUBLE_EQ(storeDur(3.26), 3.5);
    EXPECT_DOUBLE_EQ(storeDur(4.2), 4.0);
    // The shown percentage is cut, not rounded: 57.9 reads 57 %, although storing the same value
    // would give 58.
    EXPECT_EQ(sizeText(57.9), "57 %");
    EXPECT_EQ(scaleText(scale({})), "100 %");
    // A value of the wrong type counts as 0 and a missing one as the default, so a text under
    // "scale" does not read as 100 %. The size follows the same rule below, where "huge" gives 0
    // and not an image's 28.
    EXPECT_EQ(scale(obj({{"scale", "big"}})), 0);
    EXPECT_EQ(durText(Overlay().dur()), "5.0 s");
    // The default size depends on the type, 34 for a video and 28 for an image. Display patches
    // use these same numbers when a graphic goes back to floating.
    EXPECT_EQ(GraphicLogic::size(ov({{"type", "video"}})), 34);
    EXPECT_EQ(GraphicLogic::size(ov({{"type", "image"}})), 28);
    EXPECT_EQ(GraphicLogic::size(ov({{"type", "image"}, {"size", "huge"}})), 0);

    // Display: the current tile, the patch and its name.
    struct D { QJsonObject row; const char* current; const char* picked; const char* name; QJsonObject patch; };
    // A patch holds just the keys to merge into the row. Full frame also sets size 100, the middle
    // position and zero offsets. Floating from a box or from full frame restores the type's
    // default size, as 100 would still count as full frame. The quote at size 50 gets the mode
    // alone, so its size survives.
    const D ds[] = {
        {obj({{"type", "image"}}), "float", "full", "Full-frame graphic",
         obj({{"mode", "float"}, {"size", 100}, {"pos", "MC"}, {"x", 0}, {"y", 0}})},
        {obj({{"type", "image"}, {"mode", "tile"}}), "tile", "float", "Float graphic", obj({{"mode", "float"}, {"size", 28}})},
        {obj({{"type", "video"}, {"size", 100}}), "full", "float", "Float graphic", obj({{"mode", "float"}, {"size", 34}})},
        {obj({{"type", "text"}, {"macKind", "quote"}, {"size", 50}}), "float", "float", "Float graphic", obj({{"mode", "float"}})},
        {obj({{"type", "lt"}}), "float", "tile", "Put graphic in the grid", obj({{"mode", "tile"}})},
    };
    for (const D& d : ds) {
        const Overlay o(d.row);
        EXPECT_EQ(displayCurrent(o), QString::fromUtf8(d.current));
        const Patch p = displayPatch(o, QString::fromUtf8(d.picked));
        EXPECT_EQ(p.name, QString::fromUtf8(d.name));
        EXPECT_EQ(p.patch, d.patch) << d.name;
    }
    EXPECT_EQ(displayOptions(ov({{"type", "text"}, {"macKind", "quote"}})).size(), 2);
    EXPECT_EQ(displayOptions(ov({{"type", "image"}})).size(), 3);
    // Size 100 is what makes a floating image full frame, so the size field hides at exactly 100
    // and is back at 99. A quote never offers it here, whatever its display.
    EXPECT_FALSE(showsSize(ov({{"type", "image"}, {"size", 100}})));
    EXPECT_FALSE(showsSize(ov({{"type", "text"}, {"macKind", "quote"}})));
    EXPECT_TRUE(showsSize(ov({{"type", "image"}, {"size", 99}})));
    EXPECT_EQ(displayExplanation(ov({{"type", "image"}, {"size", 100}})), "Covers the picture; the conversation keeps playing underneath.");
    EXPECT_EQ(fit(obj({{"fit", "contain"}})), "contain");
    // A fit that is not text is treated like a missing one and fills the box.
    EXPECT_EQ(fit(obj({{"fit", 1}})), "cover");

    // Colours, backdrop, typeface and the name title's look with the house style.
    EXPECT_EQ(colourRows("title")[1].label, "Backdrop");
    EXPECT_EQ(colourRows("quote")[1].label, "Background");
    EXPECT_FALSE(colourRows("lt")[0].autoChoice);
    EXPECT_TRUE(scrim({}));
    // The backdrop goes off only for the boolean false. A missing value or a text such as "no"
    // leaves it on.
    EXPECT_TRUE(scrim(obj({{"scrim", "no"}})));
    EXPECT_FALSE(scrim(obj({{"scrim", false}})));
    // The house values here differ from the built-in ones, so each result below shows which source
    // it came from.
    const QJsonObject house = obj({{"macFont", "mono"}, {"macStyle", "neon"}, {"accent", "#a98bff"}});
    // A quote keeps its editorial typeface even though the house asks for mono, while a big title
    // follows the house. With neither, the typeface is modern.
    EXPECT_EQ(typeface(ov({{"type", "text"}, {"macKind", "quote"}}), house), "editorial");
    EXPECT_EQ(typeface(ov({{"type", "text"}, {"macKind", "title"}}), house), "mono");
    EXPECT_EQ(typeface(ov({{"type", "text"}}), {}), "modern");
    // Each part of the look is settled on its own: the style comes from the title, the accent and
    // the typeface from the house. One unusable value does not discard the others.
    const Look own = nameTitleLook(ov({{"type", "lt"}, {"macStyle", "glass"}, {"accent", 5}}), house);
    EXPECT_EQ(own.style, QStringLiteral("glass"));
    EXPECT_EQ(own.accent, "#a98bff");  // a non-text accent falls back to the house's
    EXPECT_EQ(own.font, "mono");
    const Look bare = nameTitleLook(ov({{"type", "lt"}}), {});
    // The style stays empty when neither the title nor the house names one, while the accent and
    // the typeface have built-in values. Callers must handle a look without a style.
    EXPECT_EQ(bare.style, std::nullopt);
    EXPECT_EQ(bare.accent, "#8652ff");
    EXPECT_EQ(bare.font, "modern");

    // The house style merges keys; a missing "lt" is created.
    Edit e;
    e.doc.insert("lt", obj({{"macStyle", "glass"}, {"accent", "#8652ff"}}));
    mergeHouse(e, obj({{"accent", "#a98bff"}}));
    EXPECT_EQ(e.doc.value("lt").toObject(), obj({{"macStyle", "glass"}, {"accent", "#a98bff"}}));
    Edit blank;
    // A value that is not an object counts as empty, so the merge replaces the 7 with a new object
    // holding just the patch.
    blank.doc.insert("lt", 7);
    mergeHouse(blank, obj({{"accent", "#a98bff"}}));
    EXPECT_EQ(blank.doc.value("lt").toObject(), obj({{"accent", "#a98bff"}}));
}

TEST(GraphicLogic, GridOptions)
{
    // Joins the labels in order. "Side by side" is offered for one camera only and "In a row" for
    // two only, while "Grid" closes each list and is the one choice left with no camera.
    auto labels = [](int cameras) {
        QStringList out;
        for (const GridOption& o : gridOptions(cameras)) out << o.label;
        return out.join(',');
    };
    EXPECT_EQ(labels(0), "Grid");
    EXPECT_EQ(labels(1), "Big + beside,Big + strip,Side by side,Corner,Grid");
    EXPECT_EQ(labels(2), "Big + beside,Big + strip,Corner,In a row,Grid");
    EXPECT_EQ(labels(3), "Big + beside,Big + strip,Corner,Grid");

    Edit e;
    // The shots meet at second 10 and hold four people and one, so the start time of an overlay
    // decides which count is used.
    e.doc.insert("shots", QJsonArray{obj({{"id", "a"}, {"s0", 0}, {"s1", 10}, {"slots", QJsonArray{"p0", "p1", "p2", "p3"}}}),
                                     obj({{"id", "b"}, {"s0", 10}, {"s1", 20}, {"slots", QJsonArray{"p0"}}})});
    EXPECT_EQ(gridCameras(e, ov({{"s", 2}}), 2), 3);   // four people count three cameras
    // Second 12 falls in shot b, which has one person. The last argument, 2, plays no part while a
    // shot is found.
    EXPECT_EQ(gridCameras(e, ov({{"s", 12}}), 2), 1);
    EXPECT_EQ(gridCameras(Edit{}, ov({{"s", 12}}), 2), 2);  // without shots: the people

    // The middle argument is the layout being asked about, the last one the layout that holds when
    // none is stored. Once pip is stored, feat is not marked even though it is the fallback.
    EXPECT_TRUE(gridSelected(obj({{"gridLay", "pip"}}), "pip", "feat"));
    EXPECT_FALSE(gridSelected(obj({{"gridLay", "pip"}}), "feat", "feat"));
    EXPECT_TRUE(gridSelected({}, "feat", "feat"));
    EXPECT_FALSE(gridSelected(obj({{"gridLay", 3}}), "feat", "feat"));  // not text: nothing
    EXPECT_EQ(spot(obj({{"spot", "last"}})), "last");
    // An unknown place counts as "first", like a default.
    EXPECT_EQ(spot(obj({{"spot", "middle"}})), "first");
}

TEST(LookEditorLogic, SwatchesHexAndTheLoop)
{
    // Colours are compared without regard to the case of the hex digits, so a stored value in
    // capitals still marks its swatch.
    EXPECT_TRUE(LookEditor::accentSelected("#8652FF", "#8652ff"));
    EXPECT_FALSE(LookEditor::accentSelected("#123456", "#8652ff"));
    LookEditor editor;
    editor.setValues(std::nullopt, "#8652ff", "modern");
    EXPECT_EQ(editor.hex(QColor(255, 0, 0)), "#ff0000");
    // Half of 255 is 127.5, which is cut to 127 or 7f; rounding would give 128 or 80.
    EXPECT_EQ(editor.hex(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), "#7f7f7f");  // truncated, not rounded
    EXPECT_EQ(styleHint("type"), "The name types itself out");

    // Posing at a new time keeps the tree; a new typeface builds it again.
    LTLayerView layers;
    layers.set("slide", "#8652ff", "modern");
    QImage img(260, 89, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and painting blends onto what is there, so it is
    // cleared first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The second time is earlier than the first, as when a loop starts over, and even that must
    // not build the layers again.
    layers.paint(p, 260, 3.59, 3.2);
    layers.paint(p, 260, 0.01, 3.2);
    EXPECT_EQ(layers.builds(), 1);
    layers.set("slide", "#8652ff", "mono");
    layers.paint(p, 260, 1.0, 3.2);
    EXPECT_EQ(layers.builds(), 2);
    // The key is the style, accent and typeface joined. A change in one of them gives another key,
    // which is when the layers have to be rebuilt.
    EXPECT_EQ(LTLayerView::key("slide", "#8652ff", "modern"), "slide#8652ffmodern");
}

// ---- Against an editor ----

struct GraphicInspectorTest : test::EditorTest {
    // Sets up one shot with two people and five graphics. Tests rely on the details: n1 and n3
    // have no style of their own while n2 has, i1 sits in its own box, and the order matters
    // because i1 is reached as the fourth row.
    void addGraphics()
    {
        setShots({{0, 1000, {"p0", "p1"}}});
        setEdit([](QJsonObject& d) {
            d.insert("overlays", QJsonArray{
                obj({{"id", "n1"}, {"type", "lt"}, {"name", "Ada"}, {"role", "Host"}, {"s", 2}, {"dur", 5}}),
                obj({{"id", "n2"}, {"type", "lt"}, {"name", "Ben"}, {"role", "Guest"}, {"s", 9}, {"macStyle", "pop"}}),
                obj({{"id", "n3"}, {"type", "lt"}, {"name", "Cy"}, {"role", "Guest"}, {"s", 20}}),
                obj({{"id", "i1"}, {"type", "image"}, {"path", "media/images/x.png"}, {"s", 4}, {"mode", "tile"}}),
                obj({{"id", "q1"}, {"type", "text"}, {"macKind", "quote"}, {"text", "Words"}, {"by", "Ada"}, {"s", 30}})});
        });
    }
    // Looks the overlay up in the current document on each call, so call it again after an edit.
    // An unknown id gives an empty overlay whose id is "", which is how the delete test sees that
    // a row is gone.
    Overlay row(const QString& id)
    {
        for (const Overlay& o : view->edit().overlays())
            if (o.id() == id) return o;
        return {};
    }
    // An undo does not lower this number, since the stack also counts steps that can be redone.
    // Tests take it before acting, and stepName with that number is then the first step added
    // since.
    int steps() const { return view->undoStack()->count(); }
    QString stepName(int i) const { return view->undoStack()->text(i); }
};

// Follows one typed change all the way: the document changes with each key while the gesture stays
// open, Return closes it into one named step, and one undo brings the old name back.
TEST_F(GraphicInspectorTest, TypingANameAndReturnIsOneStep)
{
    open();
    addGraphics();
    GraphicInspector inspector(view, "n1");
    inspector.resize(320, 1400);
    inspector.show();
    // Keyboard focus goes to a field only in the active window, and the typing gestures depend on
    // focus coming and going.
    QApplication::setActiveWindow(&inspector);
    // Runs the events already waiting, so that updates put off to the event loop are done before
    // the next check. The same short wait follows the clicks and edits below.
    QTest::qWait(0);
    const int before = steps();
    auto* name = qobject_cast<QLineEdit*>(inspector.field("name")->editor());
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // The typed text has to replace "Ada"; without the selection it would be added to it.
    name->selectAll();
    QTest::keyClicks(name, "Ada Lovelace");
    QTest::qWait(0);
    EXPECT_EQ(row("n1").j.value("name").toString(), "Ada Lovelace");  // live, no step yet
    EXPECT_EQ(steps(), before);
    // The same editor object must survive the document changes that typing causes. A new one would
    // lose the cursor, the selection and the focus in the middle of a word.
    EXPECT_EQ(inspector.field("name")->editor(), name);  // never rebuilt under the cursor
    QTest::keyClick(name, Qt::Key_Return);
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "Edit name");
    view->undo();
    EXPECT_EQ(row("n1").j.value("name").toString(), "Ada");

    // A document change from elsewhere updates the field without an edit.
    QTest::qWait(0);
    EXPECT_EQ(inspector.field("name")->text(), "Ada");
    // Filling the field from the document must not look like typing, or each undo would open a new
    // gesture.
    EXPECT_FALSE(view->gestureOpen());
}

// Typing left without Return is its own step and never joins a later gesture (a click on a
// tile, a scrub drag, another graphic, the window): under the field's name when a gesture that
// takes no focus closed it, "Edit text" when the focus left the field.
TEST_F(GraphicInspectorTest, TypingLeftWithoutReturnIsItsOwnStep)
{
    open();
    addGraphics();
    GraphicInspector inspector(view, "n1");
    inspector.resize(320, 1400);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    QTest::qWait(0);
    // The number is taken again after each part, so every part counts only its own steps.
    int before = steps();

    // Typing, then dragging the Size field (which takes no focus): two steps.
    auto* role = qobject_cast<QLineEdit*>(inspector.field("role")->editor());
    role->setFocus();
    QTest::keyClicks(role, " and producer");
    ScrubField* size = inspector.findChild<ScrubField*>("scale");
    ASSERT_NE(size, nullptr);
    // A fixed width makes the pointer position translate to a known value.
    size->resize(200, size->height());
    QTest::mousePress(size, Qt::LeftButton, {}, QPoint(50, 5));
    // This is a move with the left button held. For a move no button caused the event, so that
    // argument is empty and the held button goes in the next one.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 5), size->mapToGlobal(QPointF(120, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(size, &move);
    QTest::mouseRelease(size, Qt::LeftButton, {}, QPoint(120, 5));
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 2);
    // The order counts: the open typing is closed before the drag opens its own gesture, so undo
    // takes back the size first and then the role.
    EXPECT_EQ(stepName(before), "Edit role");
    EXPECT_EQ(stepName(before + 1), "Graphic size");
    EXPECT_EQ(row("n1").j.value("role").toString(), "Host and producer");
    // The value follows the pointer's place in the field, not the distance dragged: the press at
    // 50 stands for 0.875 and the release at 120 for 1.4. The passing values make no steps.
    EXPECT_DOUBLE_EQ(row("n1").j.value("scale").toDouble(), 1.4);  // 0.5 + 1.5 × 120 / 200
    before = steps();

    // Typing, then a tile elsewhere: the typing first, under its own name.
    QTest::qWait(0);
    // The field is looked up again, so the test does not depend on the old editor outliving the
    // edits above.
    role = qobject_cast<QLineEdit*>(inspector.field("role")->editor());
    role->setFocus();
    QTest::keyClicks(role, "!");
    QAbstractButton* cell = inspector.findChild<QAbstractButton*>("TR");
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton);
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 2);
    EXPECT_EQ(stepName(before), "Edit role");
    EXPECT_EQ(stepName(before + 1), "Move graphic");
    before = steps();

    // Typing, then the inspector goes (another graphic, the window closing): committed as it goes.
    role = qobject_cast<QLineEdit*>(inspector.field("role")->editor());
    role->setFocus();
    QTest::keyClicks(role, "?");
    inspector.hide();
    // No events run between hiding and this check, so the commit has to happen within the hide
    // itself and not in a later turn of the event loop.
    EXPECT_FALSE(view->gestureOpen());
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "Edit text");
}

// Typing in a big title's Headline box, then focusing "Line below": one step, "Edit text".
TEST_F(GraphicInspectorTest, TypingClosedByAChangeOfFocusIsEditText)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{obj({{"id", "t1"}, {"type", "text"}, {"macKind", "title"}, {"text", "Big"},
                                             {"sub", "Small"}, {"s", 2}})});
    });
    GraphicInspector inspector(view, "t1");
    inspector.resize(320, 1400);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    QTest::qWait(0);
    const int before = steps();
    ASSERT_NE(inspector.field("text"), nullptr);
    ASSERT_NE(inspector.field("sub"), nullptr);
    // The headline is a box of several lines, unlike the single-line name and role, hence the
    // other editor class.
    auto* headline = qobject_cast<QPlainTextEdit*>(inspector.field("text")->editor());
    ASSERT_NE(headline, nullptr);
    headline->setFocus();
    // The cursor of a plain text box starts at the beginning, so without this the result would be
    // " newsBig".
    headline->moveCursor(QTextCursor::End);
    QTest::keyClicks(headline, " news");
    QTest::qWait(0);
    EXPECT_EQ(row("t1").j.value("text").toString(), "Big news");
    EXPECT_EQ(steps(), before);

    // Only the focus moves here, with no key and no click. That alone must close the typing, and
    // it does so under the general name and not under the headline's.
    inspector.field("sub")->editor()->setFocus();
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "Edit text");
    EXPECT_FALSE(view->gestureOpen());
    view->undo();
    EXPECT_EQ(row("t1").j.value("text").toString(), "Big");
}

// Walks one image through its displays: own box, full frame, moved, floating. After each change it
// checks the stored keys, the steps and which groups and fields the inspector shows.
TEST_F(GraphicInspectorTest, DisplayPositionAndLayoutAreOneStepEach)
{
    open();
    addGraphics();
    GraphicInspector inspector(view, "i1");
    inspector.resize(320, 1400);
    inspector.show();
    QTest::qWait(0);
    int before = steps();
    EXPECT_EQ(inspector.group("position"), nullptr);  // in its own box
    // The layout picker: another layout, then "Let Skeinly choose".
    QAbstractButton* pip = inspector.findChild<QAbstractButton*>("pip");
    ASSERT_NE(pip, nullptr);
    QTest::mouseClick(pip, Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(row("i1").j.value("gridLay").toString(), "pip");
    QAbstractButton* choose = inspector.findChild<QAbstractButton*>("letChoose");
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    QTest::qWait(0);
    // Handing the choice back removes the key and stores no special value; a missing key is what
    // means automatic. The button then disappears, as there is nothing left to hand back.
    EXPECT_FALSE(row("i1").j.contains("gridLay"));
    EXPECT_EQ(inspector.findChild<QAbstractButton*>("letChoose"), nullptr);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(stepName(before), "Graphic layout");
    EXPECT_EQ(stepName(before + 1), "Graphic layout");
    before = steps();

    // "Full frame" from a tile: one step, and the Position group comes back on the middle.
    auto* display = inspector.findChild<ChoiceTiles*>("display");
    ASSERT_NE(display, nullptr);
    // The tiles are in the order float, own box, full frame, so index 2 is full frame and index 0,
    // used at the end, is float.
    QTest::mouseClick(display->tiles()[2], Qt::LeftButton);
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "Full-frame graphic");
    const QJsonObject j = row("i1").j;
    EXPECT_EQ(j.value("mode").toString(), "float");
    EXPECT_EQ(j.value("size").toDouble(), 100);
    EXPECT_EQ(j.value("pos").toString(), "MC");
    ASSERT_NE(inspector.group("position"), nullptr);
    EXPECT_EQ(inspector.group("position")->summary(), QStringLiteral("Middle"));
    EXPECT_EQ(inspector.findChild<ScrubField*>("size"), nullptr);

    // Another cell of the 3 × 3 grid: one step, offsets cleared; the same cell again is a step too.
    setEdit([](QJsonObject& d) {
        // JSON arrays and objects are copied on reading, so the changed row goes back into the
        // array and the array back into the document. Index 3 is i1 in the order addGraphics
        // gives.
        QJsonArray rows = d.value("overlays").toArray();
        QJsonObject r = rows[3].toObject();
        r.insert("x", 4);
        rows[3] = r;
        d.insert("overlays", rows);
    });
    QTest::qWait(0);
    // Taken after the prepared offset, so that only the two clicks are counted.
    before = steps();
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("BR"), Qt::LeftButton);
    QTest::qWait(0);
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("BR"), Qt::LeftButton);
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 2);
    EXPECT_EQ(stepName(before), "Move graphic");
    EXPECT_EQ(row("i1").j.value("pos").toString(), "BR");
    // The offset of 4 set above is relative to the old place, so choosing a cell clears it.
    EXPECT_EQ(row("i1").j.value("x").toDouble(), 0);
    EXPECT_EQ(inspector.group("position")->summary(), QStringLiteral("Bottom right"));

    // Floating brings the size field back at 28.
    QTest::mouseClick(inspector.findChild<ChoiceTiles*>("display")->tiles()[0], Qt::LeftButton);
    QTest::qWait(0);
    ASSERT_NE(inspector.findChild<ScrubField*>("size"), nullptr);
    EXPECT_EQ(inspector.findChild<ScrubField*>("size")->text(), "28 %");
}

// Checks both directions: the house style reaches titles that have none of their own, and a style
// chosen in one title's inspector reaches neither the house nor another title.
TEST_F(GraphicInspectorTest, HouseStyleRestylesTitlesWithoutTheirOwn)
{
    open();
    addGraphics();
    const int before = steps();
    setHouse(view, obj({{"macStyle", "glass"}}));
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "House style");
    const QJsonObject house = GraphicLogic::house(view->edit());
    EXPECT_EQ(LTStyle::of(row("n1"), house)->rawValue(), "glass");
    EXPECT_EQ(LTStyle::of(row("n3"), house)->rawValue(), "glass");
    EXPECT_EQ(LTStyle::of(row("n2"), house)->rawValue(), "pop");  // its own style stays

    // The Style group writes only to its own title.
    GraphicInspector inspector(view, "n1");
    inspector.resize(320, 1400);
    inspector.show();
    QTest::qWait(0);
    auto* editor = inspector.findChild<LookEditor*>();
    ASSERT_NE(editor, nullptr);
    auto* gallery = editor->openGallery();
    ASSERT_NE(gallery, nullptr);
    QList<QAbstractButton*> tiles;
    // The gallery may hold other buttons, so only those whose object name is a known style are
    // counted.
    for (auto* b : gallery->findChildren<QAbstractButton*>())
        if (LTStyle::fromRawValue(b->objectName())) tiles << b;
    EXPECT_EQ(tiles.size(), 12);
    // The pointer turns null if closing deletes the gallery, so the check after the click can
    // accept either a deleted or a hidden one without touching freed memory.
    QPointer<QWidget> open = gallery;
    QTest::mouseClick(gallery->findChild<QAbstractButton*>("neon"), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_TRUE(!open || !open->isVisible());
    EXPECT_EQ(stepName(steps() - 1), "Title style");
    EXPECT_EQ(row("n1").j.value("macStyle").toString(), "neon");
    EXPECT_FALSE(row("n3").j.contains("macStyle"));
    EXPECT_EQ(GraphicLogic::house(view->edit()).value("macStyle").toString(), "glass");
    // The editor is found anew, since the inspector may have been refreshed after the style
    // changed.
    QTest::mouseClick(static_cast<QAbstractButton*>(inspector.findChild<LookEditor*>()->accentButtons()[2]), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(stepName(steps() - 1), "Title colour");
    EXPECT_EQ(row("n1").j.value("accent").toString(), "#ff6369");
}

TEST_F(GraphicInspectorTest, TheStageShowsTheSelectedGraphicAndDeleteGoesBack)
{
    open();
    addGraphics();
    // Selecting is a state change plus its signal. The stage is then refreshed directly, so the
    // inspector for this graphic is there when it is looked up.
    view->selOv = QStringLiteral("q1");
    emit view->stateChanged();
    Workspace::of(view)->refreshStage();
    QTest::qWait(0);
    ASSERT_NE(Workspace::of(view)->editStage(), nullptr);
    auto* inspector = Workspace::of(view)->editStage()->findChild<GraphicInspector*>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->findChild<QLabel*>("graphicKind")->text(), "Quote");
    EXPECT_NE(inspector->group("quote-look"), nullptr);
    const int before = steps();
    QTest::mouseClick(inspector->findChild<QAbstractButton*>("deleteGraphic"), Qt::LeftButton);
    QTest::qWait(0);
    Workspace::of(view)->refreshStage();
    QTest::qWait(0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(stepName(before), "Delete graphic");
    // Deleting has to clear the selection too, or the stage would go on asking for a graphic that
    // no longer exists.
    EXPECT_FALSE(view->selOv.has_value());
    EXPECT_EQ(row("q1").id(), "");
}

TEST(LookEditor, GalleryGoesWhereTheScreenHasRoom)
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize gallery(660, 520);
    struct Case { QRect anchor; QPoint at; const char* why; };
    // With a gap of 8, the first anchor ends at 340 and the gallery starts at 348. The second
    // would start at 1578 and pass 1600, so it goes to 1330 - 8 - 660 = 662. In the third, 700 +
    // 520 passes 1000, so the top is 1000 - 520 = 480. The last fits on neither side and ends at
    // the screen's edge, 1600 - 660 = 940, over its anchor.
    const Case cases[] = {
        {QRect(100, 200, 240, 82), QPoint(348, 200), "room on the trailing side"},
        {QRect(1330, 200, 240, 82), QPoint(662, 200), "none there: the leading side"},
        {QRect(1330, 700, 240, 82), QPoint(662, 480), "near the bottom: moved up into the screen"},
        {QRect(300, 200, 1000, 82), QPoint(940, 200), "room on neither side: kept on the screen"},
    };
    for (const Case& c : cases) {
        const QRect r = LookEditor::placeBeside(c.anchor, gallery, screen, 8);
        EXPECT_EQ(r.topLeft(), c.at) << c.why;
        EXPECT_TRUE(screen.contains(r)) << c.why;
    }
}

// The look editor of a name title, opened from the inspector at the right of the screen: the
// gallery opens on the screen, and the chip of a title without a style reads whole.
TEST_F(GraphicInspectorTest, LookEditorStaysOnScreen)
{
    open();
    addGraphics();
    for (double scale : {1.0, 1.3}) {
        // The scale is set before the widgets are made, so they are built at that size. The host
        // lives for one pass and takes its inspector with it.
        Settings::shared().set(QStringLiteral("uiScale"), scale);
        QWidget host;
        auto* inspector = new GraphicInspector(view, "n1", &host);
        const int width = int(256 * scale);
        inspector->setGeometry(0, 0, width, int(1200 * scale));
        const QRect avail = host.screen()->availableGeometry();
        host.resize(width, int(1200 * scale));
        // Standing 12 from the right edge leaves no room for the gallery on that side, so this is
        // the case where it has to be placed elsewhere.
        host.move(avail.right() - width - 12, avail.top());
        host.show();
        QTest::qWait(0);
        auto* editor = inspector->findChild<LookEditor*>();
        ASSERT_NE(editor, nullptr);
        QWidget* button = editor->styleButton();
        QWidget* chip = button->findChild<QWidget*>("styleChip");
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(QRect(QPoint(0, 0), button->size()).contains(chip->geometry())) << "scale " << scale;
        // Lying inside the button is not enough, as a layout could squeeze the chip. Being at
        // least as wide as its size hint means its text is not cut.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << "scale " << scale;
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* gallery = editor->gallery();
        ASSERT_NE(gallery, nullptr);
        // Both rectangles are in screen coordinates, and the frame geometry includes the window's
        // own border.
        EXPECT_TRUE(avail.contains(gallery->frameGeometry())) << "scale " << scale;
        gallery->close();
    }
    // The settings are shared by the whole process, so a scale left behind would change the tests
    // that run later.
    Settings::shared().remove(QStringLiteral("uiScale"));
}

// The graphic inspector in the column's width: the current fit is marked, and no colour chip
// of a row with the style's own choice lies under the colour picker.
TEST_F(GraphicInspectorTest, FitAndColourRowsReadInTheColumn)
{
    open();
    addGraphics();
    setEdit([](QJsonObject& d) {
        QJsonArray rows = d.value("overlays").toArray();
        rows.append(obj({{"id", "c1"}, {"type", "text"}, {"text", "Hello"}, {"s", 40}}));
        d.insert("overlays", rows);
    });
    AppLook::install();
    for (double scale : {1.0, 1.3}) {
        Settings::shared().set(QStringLiteral("uiScale"), scale);
        for (const char* id : {"c1", "i1"}) {
            QWidget host;
            auto* inspector = new GraphicInspector(view, QString::fromLatin1(id), &host);
            inspector->setGeometry(0, 0, int(256 * scale), int(1400 * scale));
            host.resize(inspector->size());
            host.show();
            QTest::qWait(0);
            for (ColourField* f : inspector->findChildren<ColourField*>()) {
                const QRect picker = f->pickerButton()->geometry();
                QList<QAbstractButton*> chips = f->chips();
                // The chip for the style's own choice exists only in some rows; where there is
                // one, it must keep clear of the picker like the others.
                if (f->autoChip()) chips.prepend(f->autoChip());
                for (QAbstractButton* c : chips) {
                    EXPECT_FALSE(c->geometry().intersects(picker)) << f->label().toStdString() << " " << c->objectName().toStdString() << " scale " << scale;
                    // A QRect's right is its last pixel, so with the picker at 100 a chip may end
                    // at 96 at most, which leaves three free pixels between them.
                    EXPECT_LE(c->geometry().right(), picker.left() - 4) << f->label().toStdString() << " scale " << scale;
                }
            }
            // Only the image has a fit to choose, so the callout's pass ends after its colour
            // rows.
            if (QString::fromLatin1(id) != "i1") continue;
            // Fill the box is current (no "fit" stored): it looks different from Show it all.
            auto* cover = inspector->findChild<QAbstractButton*>("fit:cover");
            auto* contain = inspector->findChild<QAbstractButton*>("fit:contain");
            ASSERT_NE(cover, nullptr);
            ASSERT_NE(contain, nullptr);
            EXPECT_TRUE(cover->isChecked());
            // Reads one pixel an eighth of the way in and halfway down, to sample the tile's
            // ground.
            auto ground = [](QWidget* w) {
                const QImage img = w->grab().toImage();
                const QColor c = img.pixelColor(img.width() / 8, img.height() / 2);
                return std::array<int, 3>{c.red(), c.green(), c.blue()};
            };
            const auto on = ground(cover), off = ground(contain);
            const int contrast = std::abs(on[0] - off[0]) + std::abs(on[1] - off[1]) + std::abs(on[2] - off[2]);
            // The three channel differences are added up: 31 in each gives 93 and passes, 30 in
            // each gives 90 and fails. Being checked is not enough, the tile must also look
            // different.
            EXPECT_GT(contrast, 90) << "scale " << scale;
        }
    }
    Settings::shared().remove(QStringLiteral("uiScale"));
}

TEST_F(GraphicInspectorTest, Screenshots)
{
    QString out = shotDir();
    if (out.isEmpty()) GTEST_SKIP() << "no folder for screenshots";
    out += QStringLiteral("/inspectors");
    QDir().mkpath(out);
    open();
    addGraphics();
    // Groups folded earlier would be missing from the pictures, so the stored folding is dropped
    // first.
    Settings::shared().remove(QStringLiteral("foldedGroups"));
    AppLook::install();
    // Holding the swatches at one moment of their loop keeps the pictures the same from run to
    // run. It has to be released at the end, or swatches made later would stand still.
    LTSwatch::fixedClock() = 0.9;
    for (const char* appearance : {"dark", "light"})
    for (double scale : {1.0, 1.3})
    for (const char* id : {"n1", "i1", "q1"}) {
        Settings::shared().set(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        Settings::shared().set(QStringLiteral("uiScale"), scale);
        QWidget host;
        Theme::applyAppearance(&host, Settings::shared());
        host.setAutoFillBackground(true);
        QPalette p = host.palette();
        p.setColor(QPalette::Window, Theme::panel().resolve(QString::fromLatin1(appearance) == QLatin1String("dark")));
        host.setPalette(p);
        auto* inspector = new GraphicInspector(view, QString::fromLatin1(id), &host);
        host.resize(int(256 * scale) + 24, int(1250 * scale));
        inspector->setGeometry(12, 12, host.width() - 24, host.height() - 24);
        host.show();
        QTest::qWait(50);
        EXPECT_TRUE(host.grab().toImage().save(out + QStringLiteral("/graphic-%1-%2-%3-%4.png")
                                                          .arg(QString::fromLatin1(id), QString::fromLatin1(appearance), Theme::liquid() ? "glass" : "classic")
                                                          .arg(int(std::lround(scale * 100)))));
    }
    // The gallery of the twelve styles, at two moments of the loop.
    Settings::shared().set(QStringLiteral("appearance"), QStringLiteral("dark"));
    Settings::shared().set(QStringLiteral("uiScale"), 1.0);
    LookEditor editor;
    Theme::applyAppearance(&editor, Settings::shared());
    editor.setValues(QStringLiteral("glass"), "#8652ff", "modern");
    editor.resize(260, 200);
    editor.show();
    QWidget* gallery = editor.openGallery();
    for (double t : {0.9, 2.2}) {
        LTSwatch::fixedClock() = t;
        gallery->repaint();
        QTest::qWait(50);
        EXPECT_TRUE(gallery->grab().toImage().save(out + QStringLiteral("/look-gallery-%1.png").arg(int(t * 10))));
    }
    LTSwatch::fixedClock().reset();
    Settings::shared().remove(QStringLiteral("appearance"));
    Settings::shared().remove(QStringLiteral("uiScale"));
}

// A style chosen from the gallery plays in the inspector's style tile: over one loop, what the
// screen shows there carries the style's picture (its white name), not the bare tile.
TEST_F(GraphicInspectorTest, AChosenStylePlaysInTheStyleTile)
{
    open();
    addGraphics();
    window->resize(1500, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view->selOv = "n1";
    emit view->stateChanged();
    // Finds the editor that is visible now, or none. Choosing a style may replace the inspector,
    // so the test asks again each time and keeps no pointer. The cast gives both returns the same
    // type, as a lambda needs.
    const auto editor = [&] {
        for (LookEditor* e : window->findChildren<LookEditor*>())
            if (e->isVisible()) return e;
        return static_cast<LookEditor*>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, test::patient(3000)));
    QTest::mouseClick(editor()->styleButton(), Qt::LeftButton);
    QWidget* gallery = editor()->gallery();
    ASSERT_NE(gallery, nullptr);
    auto* tile = gallery->findChild<QAbstractButton*>("broadcast");
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_EQ(row("n1").j.value("macStyle").toString(), "broadcast");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, test::patient(3000)));
    // The lower leading part of the tile, where a name title at the bottom left stands.
    int shown = 0, frames = 0;
    // The clock is not valid until the first pass starts it, so the loop runs at least once and
    // then for about four seconds. The wait between pictures also runs the event loop, without
    // which the animation would not move. A pass without an editor still waits.
    for (QElapsedTimer clock; !clock.isValid() || clock.elapsed() < 4000; QTest::qWait(150)) {
        if (!clock.isValid()) clock.start();
        LookEditor* e = editor();
        if (!e) continue;
        QWidget* b = e->styleButton();
        const QPoint at = b->mapTo(window, QPoint(0, 0));
        // Takes the picture from the screen and not with the widget's grab, which would paint the
        // tile afresh and hide a tile that never repaints. The position is relative to the window,
        // hence the mapping above.
        const QImage img = window->screen()->grabWindow(window->winId(), at.x(), at.y(), b->width(), b->height()).toImage();
        bool text = false;
        // Stops at the first nearly white pixel. The scan leaves out 4 pixels at the left and
        // bottom edges, so a bright border there is not taken for the name.
        for (int y = img.height() * 2 / 5; y < img.height() - 4 && !text; ++y)
            for (int x = 4; x < img.width() * 3 / 5 && !text; ++x) text = QColor(img.pixel(x, y)).lightnessF() > 0.85;
        ++frames;
        shown += text;
    }
    // A third of the pictures is enough, because the title comes and goes within the loop. With 26
    // pictures at least 9 must show it, as 8 × 3 = 24 falls short.
    EXPECT_GE(shown * 3, frames) << shown << " of " << frames << " pictures show the title";
}
