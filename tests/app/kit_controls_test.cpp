// The shared controls: their logic as tables (geometry, value mapping, rounding, fold state,
// preset matching, crop formula, colour text) and their gestures through real mouse events.
#include "editor/ControlEdits.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/FramingPad.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/MenuItem.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "document/Document.h"
#include "shell_support.h"
#include <QAbstractButton>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <cmath>

using namespace sk;

namespace {

// Stops at the first pixel with any alpha at all, so faint antialiased edges count as drawing. A
// null image has no rows to scan and gives false, the same answer as a fully transparent one.
bool drawsSomething(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

// A double-click as a mouse delivers it: press, release, double-click, release.
void doubleClick(QWidget* w, QPoint at)
{
    // Sends the first press and release as a complete gesture of its own, so a widget that acts on
    // press has already acted once before the double-click arrives.
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    // Built by hand with the left button both as the cause and as held, in local and global
    // positions, because a handler may read either.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    // Ends the double-click gesture. Without this release a widget that tracks dragging would be
    // left holding the button.
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// A field of width 200 so positions read as points.
struct Scrub : ::testing::Test {
    ScrubField field{QStringLiteral("speaker.wave.2"), QStringLiteral("Volume")};
    void SetUp() override
    {
        // With a width of 200 and a range of 0 to 1, x divided by 200 is the value: a press at x =
        // 20 means 0.1 and one at x = 150 means 0.75.
        field.resize(200, 26);
        field.setRange(0, 1);
        // The starting value differs from those the gestures produce, so a field that overwrote
        // its own value would be noticed.
        field.setValue(0.25, QStringLiteral("25 %"));
    }
};

} // namespace

// ---- Icons ----

TEST(Icons, EveryNameInTheTableDrawsAGlyph)
{
    // An assertion, not an expectation: without the font the loop below would only repeat the same
    // failure for each name.
    ASSERT_TRUE(icons::fontAvailable()) << "the Material Icons font is not installed";
    const QStringList names = icons::names();
    EXPECT_GE(names.size(), 150);
    for (const QString& name : names) {
        const QPixmap pm = icons::pixmap(name, Qt::black, 24);
        EXPECT_TRUE(drawsSomething(pm.toImage())) << name.toStdString();
    }
    // Names the controls themselves draw, and a name the table lacks, which draws nothing.
    for (const char* n : {"chevron.down", "wand.and.stars", "arrow.up.and.down.and.arrow.left.and.right", "crop", "star", "app",
                          "arrow.left.arrow.right.circle.fill"})
        EXPECT_TRUE(icons::has(QString::fromLatin1(n))) << n;
    EXPECT_FALSE(drawsSomething(icons::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 24).toImage()));
    // Zero is the answer for a name outside the table, so callers can test for it before drawing.
    EXPECT_EQ(icons::codePoint(QStringLiteral("no.such.symbol")), 0u);
}

TEST(Icons, MenuRowsKeepTheirColour)
{
    QMenu menu;
    const QColor red(220, 30, 30);
    bool ran = false;
    // The callback captures ran by reference and runs only on trigger, so the flag also shows that
    // adding the row does not run it.
    QAction* a = MenuItem::add(&menu, QStringLiteral("Delete"), QStringLiteral("trash"), [&] { ran = true; }, red,
                               MenuItem::Role::Destructive);
    EXPECT_EQ(a->text(), "Delete");
    EXPECT_EQ(a->property("role").toString(), "destructive");
    const QImage img = a->icon().pixmap(16).toImage();
    bool sawRed = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Glyph edges are antialiased, so only nearly opaque pixels are judged. The red (220,
            // 30, 30) passes both limits, while black or grey text colour fails one of them.
            if (c.alpha() > 200 && c.red() > 180 && c.green() < 80) sawRed = true;
        }
    EXPECT_TRUE(sawRed);
    // Fires the action directly. The menu is never opened, which would otherwise start a popup and
    // wait for input.
    a->trigger();
    EXPECT_TRUE(ran);
    // An unknown symbol: the row keeps its title with no icon.
    QAction* b = MenuItem::add(&menu, QStringLiteral("Plain"), QStringLiteral("no.such.symbol"), {});
    EXPECT_TRUE(b->icon().isNull());
    EXPECT_EQ(b->text(), "Plain");
    // The dot: a 12 × 12 oval inset by 1, transparent at the corners.
    const QImage dot = MenuIcon::dot(red).pixmap(12).toImage();
    EXPECT_EQ(dot.size(), QSize(12, 12));
    // The oval has a radius of 5 around (6, 6). The centre of the corner pixel is about 7.8 away
    // and stays clear, while pixel (6, 6) lies well inside and has the full colour.
    EXPECT_EQ(qAlpha(dot.pixel(0, 0)), 0);
    EXPECT_EQ(dot.pixelColor(6, 6).rgb(), red.rgb());
}

// ---- Inspector groups ----

TEST(InspectorGroup, FoldedListIsSortedAndIgnoresEmptyNames)
{
    // One row is the stored text, the group id, whether to fold or unfold it, and the text
    // expected afterwards.
    struct Case { const char* stored; const char* id; bool fold; const char* after; };
    const Case cases[] = {
        {"", "c", true, "c"},
        {"b,a", "c", true, "a,b,c"},
        {"a,b,c", "b", false, "a,c"},
        {",b,,a,", "d", true, "a,b,d"},
        {"a", "a", true, "a"},          // folding twice keeps one entry
        {"b,a", "", true, "a,b"},       // an empty id is never stored
        {"b,a", "x,y", true, "a,b"},    // nor one with a comma
        {"look", "looks", true, "look,looks"},
        {"c", "c", false, ""},
    };
    // The stored text is split at commas, empty names are dropped, the id is added or removed, and
    // the rest is sorted and joined. For example ",b,,a," with "d" folded goes through b, a, d to
    // "a,b,d". Names are compared whole, so "look" and "looks" stay separate.
    for (const Case& c : cases)
        EXPECT_EQ(FoldedGroups::toggled(QString::fromLatin1(c.stored), QString::fromLatin1(c.id), c.fold), QString::fromLatin1(c.after))
            << c.stored << " / " << c.id;
    // Only folded groups are listed, so with nothing stored each group is open.
    EXPECT_TRUE(FoldedGroups::open(QString(), QStringLiteral("a")));
    EXPECT_FALSE(FoldedGroups::open(QStringLiteral(",b,,a,"), QStringLiteral("a")));
    EXPECT_TRUE(FoldedGroups::open(QStringLiteral("looks"), QStringLiteral("look")));
    // Parsing drops the empty names but keeps the stored order; the sorting belongs to toggled.
    EXPECT_EQ(FoldedGroups::parse(QStringLiteral(",b,,a,")), (QStringList{"b", "a"}));
}

// Folding is kept in the shared setting by id, not in the widget, so a click on one header must
// reach each live group with that id and leave a similar id alone.
TEST(InspectorGroup, HeaderFoldsEveryGroupWithTheSameId)
{
    // Stored out of order on purpose, so the first click shows that the list is written back
    // sorted.
    Settings::shared().set(QStringLiteral("foldedGroups"), QStringLiteral("b,a"));
    InspectorGroup one(QStringLiteral("look"), QStringLiteral("Look"), QStringLiteral("paintpalette"), Qt::red, QStringLiteral("Classic"));
    InspectorGroup two(QStringLiteral("look"), QStringLiteral("Look"), QStringLiteral("paintpalette"), Qt::red);
    InspectorGroup other(QStringLiteral("looks"), QStringLiteral("Looks"), QStringLiteral("paintpalette"), Qt::red);
    auto* body = new QWidget;
    one.setContent(body);
    one.resize(260, 120);
    // A child widget reports itself visible only while its parents are shown, so the body checks
    // below depend on this call.
    one.show();
    EXPECT_TRUE(one.isOpen());
    EXPECT_TRUE(body->isVisible());
    // Watches the second group while the click lands on the first, so a signal here can only come
    // through the shared state.
    QSignalSpy changed(&two, &InspectorGroup::openChanged);
    QTest::mouseClick(one.header(), Qt::LeftButton);
    EXPECT_EQ(Settings::shared().foldedGroups(), "a,b,look");
    EXPECT_FALSE(one.isOpen());
    EXPECT_FALSE(body->isVisible());
    EXPECT_FALSE(two.isOpen());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(other.isOpen());
    QTest::mouseClick(one.header(), Qt::LeftButton);
    // Unfolding removes just "look". The list keeps its sorted order and does not go back to the
    // "b,a" it started from.
    EXPECT_EQ(Settings::shared().foldedGroups(), "a,b");
    EXPECT_TRUE(body->isVisible());
    // The chip takes the group's colour while the pointer is anywhere over the group.
    EXPECT_NE(one.chipTint(), QColor(Qt::red));
    // Sent by hand, since the real pointer is not moved. The point (5, 100) is near the bottom of
    // the 120-high group, which shows that hovering away from the top counts too.
    QEnterEvent enter(QPointF(5, 100), QPointF(5, 100), QPointF(5, 100));
    QApplication::sendEvent(&one, &enter);
    EXPECT_EQ(one.chipTint(), QColor(Qt::red));
    EXPECT_EQ(one.header()->toolTip(), "Classic");
    // The settings object is shared by the whole process, so the key is removed to keep later
    // tests from starting with folded groups.
    Settings::shared().remove(QStringLiteral("foldedGroups"));
}

// ---- Scrub field ----

TEST(ScrubFieldLogic, FillAndMarker)
{
    // The inputs are a value, its range and the field's width; the outputs are the left end and
    // width of the fill and the left end of the marker.
    struct Case { double value, lo, hi, width; double fillX, fillW, markerX; };
    const Case cases[] = {
        {0.25, 0, 1, 200, 0, 50, 49},         // fill from the left end, marker centred on 50
        {-0.5, -1, 1, 200, 50, 50, 49},       // signed: from 0.25 W to the zero at 0.5 W
        {0.5, -1, 1, 200, 100, 50, 149},
        {3, 0, 1, 200, 0, 200, 199},          // outside the range: shown clamped
        {-3, 0, 1, 200, 0, 0, -1},
        {5, 0, 10, 100, 0, 50, 49},
        {0, -2, 6, 80, 20, 0, 19},            // at zero: no fill
    };
    for (const Case& c : cases) {
        // The value's position is its share of the range times the width, and the fill spans from
        // there to the position of zero, or to the nearer end if zero is outside. For -0.5 in -1
        // to 1 over 200, the value is at 50 and zero at 100, so the fill is 50 wide from 50. The
        // marker starts one point before the value, at 49.
        const ScrubGeometry g = scrubGeometry(c.value, c.lo, c.hi, c.width);
        EXPECT_TRUE(g.usable);
        EXPECT_NEAR(g.fillX, c.fillX, 1e-9) << c.value << " in " << c.lo << "…" << c.hi;
        EXPECT_NEAR(g.fillW, c.fillW, 1e-9) << c.value << " in " << c.lo << "…" << c.hi;
        EXPECT_NEAR(g.markerX, c.markerX, 1e-9) << c.value << " in " << c.lo << "…" << c.hi;
    }
    // Empty, inverted or broken ranges are harmless: no fill, no value.
    for (auto [lo, hi] : {std::pair{1.0, 1.0}, std::pair{2.0, 1.0}, std::pair{0.0, double(NAN)}, std::pair{-double(INFINITY), 1.0}}) {
        const ScrubGeometry g = scrubGeometry(0.5, lo, hi, 200);
        // Callers must look at usable first: with an empty, inverted, NaN or infinite range there
        // is no position to show, and the pointer gives no value either.
        EXPECT_FALSE(g.usable);
        EXPECT_EQ(g.fillW, 0);
        EXPECT_FALSE(scrubValue(100, 200, lo, hi).has_value());
    }
    // A NaN value in a good range must still give a finite marker, because a NaN coordinate would
    // otherwise reach the painting.
    EXPECT_TRUE(std::isfinite(scrubGeometry(NAN, 0, 1, 200).markerX));
}

TEST(ScrubFieldLogic, ValueUnderThePointerAndRounding)
{
    struct Case { double x, width, lo, hi, value; };
    const Case cases[] = {
        {50, 200, 0, 1, 0.25}, {0, 200, -1, 1, -1}, {200, 200, -1, 1, 1},
        {-40, 200, 0.5, 30, 0.5}, {999, 200, 0.5, 30, 30},   // past either end: exactly L or U
        {100, 200, -12, 12, 0},
    };
    // The share x / width is limited to 0 to 1 and mapped onto the range: 50 of 200 in 0 to 1
    // gives 0.25. The result is dereferenced unchecked, so each row here needs a usable range and
    // a width above zero.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(*scrubValue(c.x, c.width, c.lo, c.hi), c.value) << c.x;
    // A zero width would mean dividing by zero, so there is no value at all.
    EXPECT_FALSE(scrubValue(10, 0, 0, 1).has_value());
    // Halves away from zero, at the steps the edit sites use.
    struct Round { double v, step, out; };
    // The value is divided by the step, rounded to a whole number and multiplied back: 0.125 /
    // 0.05 is 2.5, which rounds to 3 and gives 0.15. A step of 0 means no rounding, so 7 stays 7.
    const Round rounds[] = {
        {0.125, 0.05, 0.15}, {-0.125, 0.05, -0.15}, {0.124, 0.05, 0.1}, {0.25, 0.1, 0.3}, {-0.25, 0.1, -0.3},
        {2.5, 1, 3}, {-2.5, 1, -3}, {0.75, 0.5, 1}, {1.74, 0.5, 1.5}, {0.3, 0.1, 0.3}, {7, 0, 7},
    };
    // The comparison allows a few units in the last place, which it needs: 3 × 0.05 in doubles is
    // not exactly the literal 0.15.
    for (const Round& r : rounds) EXPECT_DOUBLE_EQ(roundStep(r.v, r.step), r.out) << r.v << " by " << r.step;
    EXPECT_EQ(scrubToolTip(QStringLiteral("Zoom"), false), "Zoom: drag to change");
    EXPECT_EQ(scrubToolTip(QStringLiteral("Zoom"), true), "Zoom: drag to change, double-click to reset");
}

// The press already sets a value, each move sets another, and the release only closes the gesture
// with one done.
TEST_F(Scrub, DragGivesLiveValuesAndOneDone)
{
    QSignalSpy set(&field, &ScrubField::set);
    QSignalSpy done(&field, &ScrubField::done);
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(20, 13));
    EXPECT_TRUE(field.dragging());
    for (int x : {60, 120, 260}) {
        // No button caused the move, but the left one is held; a drag is recognised by the held
        // buttons.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 13), field.mapToGlobal(QPointF(x, 13)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &move);
    }
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(260, 13));
    // One value from the press at 20 and three from the moves to 60, 120 and 260: 0.1, 0.3, 0.6
    // and, past the right end, 1.0. The count is asserted because the indexing below would
    // otherwise run past the list.
    ASSERT_EQ(set.count(), 4);
    EXPECT_DOUBLE_EQ(set[0][0].toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(set[1][0].toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(set[2][0].toDouble(), 0.6);
    EXPECT_DOUBLE_EQ(set[3][0].toDouble(), 1.0);
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(field.dragging());
    EXPECT_EQ(field.value(), 0.25);  // the field shows what the caller passes back
}

// The same four mouse events are sent twice, first without and then with a reset value, to show
// that only the meaning of the second press changes.
TEST_F(Scrub, DoubleClickResetsOnlyWithAResetValue)
{
    QSignalSpy set(&field, &ScrubField::set);
    QSignalSpy done(&field, &ScrubField::done);
    doubleClick(&field, QPoint(150, 13));
    // Without a reset value the second click sets the clicked position like the first.
    EXPECT_EQ(field.toolTip(), "Volume: drag to change");
    ASSERT_EQ(set.count(), 2);
    for (const auto& args : set) EXPECT_DOUBLE_EQ(args[0].toDouble(), 0.75);
    EXPECT_EQ(done.count(), 2);
    // The spies keep collecting, so they are emptied to let the second round be counted from zero.
    set.clear();
    done.clear();
    field.setReset(0.5);
    EXPECT_EQ(field.toolTip(), "Volume: drag to change, double-click to reset");
    doubleClick(&field, QPoint(150, 13));
    // The first click is a gesture of its own; the reset is the last value, closed by its done.
    ASSERT_EQ(set.count(), 2);
    EXPECT_DOUBLE_EQ(set[0][0].toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(set[1][0].toDouble(), 0.5);
    EXPECT_EQ(done.count(), 2);
    // The reset must not leave a drag open, or the next move would overwrite the reset value with
    // the pointer's position.
    EXPECT_FALSE(field.dragging());
}

// Covers a range of no length and then an inverted one. The pointer has no value in either, so the
// press must emit nothing instead of a NaN or a bound.
TEST_F(Scrub, AnEmptyRangeSetsNothing)
{
    field.setRange(1, 1);
    QSignalSpy set(&field, &ScrubField::set);
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(100, 13));
    EXPECT_EQ(set.count(), 0);
    field.setRange(3, -3);
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(100, 13));
    EXPECT_EQ(set.count(), 0);
}

// ---- Choice tiles and look presets ----

TEST(ChoiceTiles, CurrentTileAndClicks)
{
    const QList<Choice> options = {{"cut", "Cut", "scissors"}, {"smooth", "Smooth", "circle.lefthalf.filled"}, {"dip", "Dip", "moon.fill"}};
    // The current id matches no option. The row must accept this and show no tile as current,
    // without changing what a click picks.
    ChoiceTiles row(options, QStringLiteral("none-of-them"));
    row.resize(300, 46);
    row.show();
    QSignalSpy pick(&row, &ChoiceTiles::pick);
    QTest::mouseClick(row.tiles()[2], Qt::LeftButton);
    ASSERT_EQ(pick.count(), 1);
    // The signal carries the option's id, not its title "Dip" or its symbol.
    EXPECT_EQ(pick[0][0].toString(), "dip");
    // Three equal tiles sharing 300 with 6 between.
    const QList<QRectF> rects = rowTiles(3, 300, 46, 6);
    // Two gaps of 6 leave 288 of the 300, or 96 for each tile. The third starts after two tiles
    // and two gaps, at 2 × 102 = 204, and ends flush at 300.
    EXPECT_DOUBLE_EQ(rects[0].width(), 96);
    EXPECT_DOUBLE_EQ(rects[2].left(), 204);
    EXPECT_DOUBLE_EQ(rects[2].right(), 300);
    // No tiles gives an empty list, with no division by the count.
    EXPECT_TRUE(rowTiles(0, 300, 46, 6).isEmpty());
    EXPECT_EQ(row.tiles()[1]->toolTip(), "Smooth");
}

TEST(LookPresets, MatchingWithinTolerance)
{
    struct Case { double gap, pad, radius; const char* name; };
    const Case cases[] = {
        {0, 0, 0, "Edge"}, {1.02, 0.04, 0.79, "Classic"}, {1.05, 0, 0.8, "Custom"}, {2, 3, 1.6, "Cards"},
        {3.04, 6.96, 2.64, "Floating"}, {3, 7, 2.66, "Custom"}, {-0.04, 0.04, 0.049, "Edge"},
    };
    // All three numbers must be close to the same preset. A radius of 0.049 still counts as 0,
    // while a gap of 1.05 is already too far from 1, so one number out of reach makes the whole
    // look "Custom".
    for (const Case& c : cases) EXPECT_EQ(Looks::name(c.gap, c.pad, c.radius), QString::fromLatin1(c.name)) << c.gap;
    EXPECT_FALSE(Looks::matching(1.05, 0, 0.8).has_value());
    QStringList ids;
    for (const LookPreset& p : Looks::all()) ids << p.id;
    // The order matters as well as the content: the tiles follow it, and the tests below pick
    // presets by index.
    EXPECT_EQ(ids, (QStringList{"edge", "classic", "cards", "float"}));
}

TEST(LookPresets, MiniatureRadiusAndColours)
{
    const LookPreset floating = Looks::all()[3];
    const QList<Looks::MiniTile> one = Looks::miniature(QStringLiteral("grid"), 0, floating, 100, 56.25, true);
    ASSERT_EQ(one.size(), 1);  // a count below 2 previews one place
    EXPECT_NEAR(one[0].radius, 4.16, 1e-9);
    const QList<Looks::MiniTile> five = Looks::miniature(QStringLiteral("grid"), 5, floating, 100, 56.25, false);
    ASSERT_EQ(five.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // Colours repeat after four, so the fifth place has the first colour again. rgb() leaves
        // out the alpha, which is why the opacity is checked separately.
        EXPECT_EQ(five[i].color.rgb(), personColor(i % 4).rgb());
        EXPECT_NEAR(five[i].color.alphaF(), 0.55, 0.01);
    }
    // The last argument of miniature decides the opacity: 0.9 when true and 0.55 when false. The
    // tolerance allows for alpha being stored as a whole number.
    EXPECT_NEAR(one[0].color.alphaF(), 0.9, 0.01);
    // The places lie inside the miniature.
    for (const auto& t : five) EXPECT_TRUE(QRectF(0, 0, 100, 56.25).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(t.rect));

    // These numbers are only near a preset. The click below must still send the exact values of
    // the tile that was clicked: 2, 3 and 1.6.
    LookPresets row(QStringLiteral("grid"), 2, 1.02, 0.04, 0.79);
    row.resize(320, 70);
    row.show();
    QSignalSpy pick(&row, &LookPresets::pick);
    QTest::mouseClick(row.tiles()[2], Qt::LeftButton);
    ASSERT_EQ(pick.count(), 1);
    EXPECT_EQ(pick[0][0].toDouble(), 2);
    EXPECT_EQ(pick[0][1].toDouble(), 3);
    EXPECT_EQ(pick[0][2].toDouble(), 1.6);
}

// ---- Framing pad ----

TEST(FramingPadLogic, GeometryAndMove)
{
    const QSizeF natural(1920, 1080);
    Framing f;
    // The picture's own proportions: the box covers the pad, nothing to move.
    PadGeometry g = padGeometry(natural, QSizeF(16, 9), f, QSizeF(384, 216));
    // k is pad points per picture pixel: 384 / 1920 = 0.2. It turns a pointer movement back into
    // picture pixels.
    EXPECT_NEAR(g.k, 0.2, 1e-12);
    EXPECT_NEAR(g.box.width(), 384, 1e-9);
    EXPECT_NEAR(g.box.height(), 216, 1e-9);
    // The box fills the pad, so the room is zero on both axes. Dividing the movement by it must be
    // avoided, and the framing stays at 0.
    const Framing still = movedFraming(f, natural, QSizeF(16, 9), g.k, QPointF(50, 30));
    EXPECT_EQ(still.x, 0);
    EXPECT_EQ(still.y, 0);

    // A square tile: 1080 × 1080 crop, roomX 420; 42 points right from x = 0 gives 0.5.
    g = padGeometry(natural, QSizeF(1, 1), f, QSizeF(384, 216));
    EXPECT_NEAR(g.box.width(), 216, 1e-9);
    struct Move { double tx; double x; };
    const Move moves[] = {{42, 0.5}, {-42, -0.5}, {84, 1}, {500, 1}, {-500, -1}, {0, 0}};
    for (const Move& m : moves) {
        // The movement is divided by k and then by the room on that side: 42 / 0.2 = 210 pixels,
        // and 210 / 420 = 0.5. The result is limited to -1 to 1, so 500 points stop at 1. The
        // vertical room is zero, so y does not change.
        const Framing out = movedFraming(f, natural, QSizeF(1, 1), g.k, QPointF(m.tx, 0));
        EXPECT_NEAR(out.x, m.x, 1e-12) << m.tx;
        EXPECT_EQ(out.y, 0);
        EXPECT_EQ(out.z, f.z);
    }
    // Side crops shape the kept region and the room.
    Framing cropped;
    cropped.cl = 0.1;
    cropped.cr = 0.2;
    g = padGeometry(natural, QSizeF(1, 1), cropped, QSizeF(384, 216));
    // Crops are fractions of the whole picture: 0.1 of 384 is 38.4 from the left, and 1 - 0.1 -
    // 0.2 leaves 0.7 of the width.
    EXPECT_NEAR(g.kept.left(), 38.4, 1e-9);
    EXPECT_NEAR(g.kept.width(), 384 * 0.7, 1e-9);
    EXPECT_NEAR(padHeightFor(natural, 384), 216, 1e-9);
    EXPECT_NEAR(padHeightFor(QSizeF(0, 0), 100), 100, 1e-9);  // no picture size yet: square, no NaN
}

TEST(FramingPadLogic, EdgeCropsStayWithinBounds)
{
    const QSizeF pad(400, 225);
    struct Case { PadEdge edge; QPointF at; double cl, cr, ct, cb; };
    const Case cases[] = {
        {PadEdge::Right, {0, 100}, 0, 0.45, 0, 0},      // dragged to the left edge: 0.45, not 1
        {PadEdge::Left, {-50, 100}, 0, 0, 0, 0},        // left of the pad: 0
        {PadEdge::Left, {40, 100}, 0.1, 0, 0, 0},
        {PadEdge::Left, {390, 100}, 0.45, 0, 0, 0},
        {PadEdge::Top, {10, 45}, 0, 0, 0.2, 0},
        {PadEdge::Bottom, {10, 180}, 0, 0, 0, 0.2},
        {PadEdge::Bottom, {10, 400}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A crop is the pointer's distance from its own edge divided by the pad's size: 40 / 400 =
        // 0.1 from the left, (225 - 180) / 225 = 0.2 from the bottom. It is limited to 0 to 0.45,
        // so left and right together still leave a tenth of the picture. The other three sides
        // keep their values.
        const Framing out = croppedFraming(Framing{}, c.edge, c.at, pad);
        EXPECT_NEAR(out.cl, c.cl, 1e-12);
        EXPECT_NEAR(out.cr, c.cr, 1e-12);
        EXPECT_NEAR(out.ct, c.ct, 1e-12);
        EXPECT_NEAR(out.cb, c.cb, 1e-12);
    }
    const QRectF kept(40, 20, 300, 180);
    // A handle sits in the middle of its edge of the kept region, not of the pad: y = 20 + 180 / 2
    // = 110 on the left, and x = 40 + 300 / 2 = 190 at the bottom.
    EXPECT_EQ(handleCentre(PadEdge::Left, kept), QPointF(40, 110));
    EXPECT_EQ(handleCentre(PadEdge::Bottom, kept), QPointF(190, 200));
    // The area runs along its edge, so width and height swap between side and top handles. It is
    // larger than the capsule of 5 × 26, which makes a thin handle easier to hit.
    EXPECT_EQ(handleArea(PadEdge::Right, kept).size(), QSizeF(16, 40));
    EXPECT_EQ(handleArea(PadEdge::Top, kept).size(), QSizeF(40, 16));
    EXPECT_EQ(handleCapsule(PadEdge::Left), QSizeF(5, 26));
    EXPECT_EQ(handleCursor(PadEdge::Top), Qt::SizeVerCursor);
    EXPECT_EQ(handleCursor(PadEdge::Right), Qt::SizeHorCursor);
}

TEST(FramingPad, GesturesComputeFromTheirStart)
{
    // A scale left in the shared settings could change the sizes, and the positions below are
    // worked out for the default.
    Settings::shared().remove(QStringLiteral("uiScale"));
    FramingPad pad;
    pad.setNatural(QSizeF(1920, 1080));
    pad.setTile(QSizeF(1, 1));
    // The same sizes as in the geometry test, so k is 0.2 and the room 420 pixels: 21 points right
    // give 0.25 and 42 give 0.5.
    pad.resize(384, 216);
    pad.show();
    QSignalSpy set(&pad, &FramingPad::set);
    QSignalSpy done(&pad, &FramingPad::done);
    // The handles carry their cursors and tooltip.
    EXPECT_EQ(pad.handle(PadEdge::Top)->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(pad.handle(PadEdge::Left)->toolTip(), "Drag to crop this edge");
    // Moving the box: the caller's framing changes meanwhile, the gesture still computes from its start.
    QWidget* box = pad.box();
    const QPoint c = box->rect().center();
    // Taken before the gesture starts, because the box itself moves as the framing is passed back.
    // Only screen positions stay comparable from one move to the next.
    const QPointF global = box->mapToGlobal(QPointF(c));
    QTest::mousePress(box, Qt::LeftButton, {}, c);
    for (int dx : {21, 42}) {
        // The box follows the framing the caller passes back; the pointer is where it is on screen.
        const QPointF g = global + QPointF(dx, 0);
        QMouseEvent move(QEvent::MouseMove, box->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        // Plays the caller, who stores each framing and hands it back in mid-gesture. A pad that
        // added the whole offset to the current framing would reach 0.25 + 0.5 = 0.75 instead of
        // 0.5.
        if (!set.isEmpty()) pad.setFraming(set.last()[0].value<Framing>());
    }
    QTest::mouseRelease(box, Qt::LeftButton, {}, c + QPoint(42, 0));
    // Only the two moves give values. Unlike the scrub field, pressing the box sets nothing, since
    // it has not been moved yet.
    ASSERT_EQ(set.count(), 2);
    EXPECT_NEAR(set[0][0].value<Framing>().x, 0.25, 1e-9);
    EXPECT_NEAR(set[1][0].value<Framing>().x, 0.5, 1e-9);
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(pad.gestureOpen());
}

// ---- Colour field ----

TEST(ColourFieldLogic, ValueTextSelectionAndHex)
{
    using namespace ColourFieldLogic;
    const std::optional<QString> upper = QStringLiteral("#8652FF");
    EXPECT_EQ(valueText(upper, std::nullopt), "#8652FF");
    // The text is shown as it is stored, but swatches are compared without regard to case, so a
    // palette in lower case still finds its match.
    EXPECT_TRUE(swatchSelected(upper, QStringLiteral("#8652ff")));
    EXPECT_FALSE(swatchSelected(upper, QStringLiteral("#0b0b0d")));
    EXPECT_EQ(valueText(std::nullopt, QStringLiteral("Style's own")), "Style's own");
    EXPECT_EQ(valueText(std::nullopt, std::nullopt), "");
    // No colour and a bad colour are different cases: the first has no preview, the second falls
    // back to a fixed one.
    EXPECT_FALSE(preview(std::nullopt).has_value());
    // Text that is not a colour: the preview falls back, the picker opens on the accent.
    for (const char* bad : {"#12", "zzzzzz", "#12345g"}) {
        EXPECT_EQ(preview(QString::fromLatin1(bad))->name(), "#0b0b0d") << bad;
        EXPECT_EQ(pickerStart(QString::fromLatin1(bad)).name(), "#8652ff") << bad;
    }
    EXPECT_EQ(pickerStart(std::nullopt).name(), "#8652ff");
    EXPECT_EQ(pickerStart(QStringLiteral("#00FF00")).name(), "#00ff00");

    struct Hex { QColor in; const char* out; };
    const Hex hexes[] = {
        {QColor::fromRgbF(1.0, 0.5, 0.0), "#ff7f00"},   // 0.5 × 255 truncates to 127
        {QColor(0x86, 0x52, 0xff), "#8652ff"},
        {QColor::fromRgbF(0, 0, 0, 0.3), "#000000"},    // no alpha
        {QColor::fromHsvF(0.0, 1.0, 1.0), "#ff0000"},   // any colour model converts
        {QColor(Qt::white).toCmyk(), "#ffffff"},
    };
    // A failed conversion turns into the word "none" and shows up as a plain mismatch, where
    // dereferencing an empty optional would be undefined.
    for (const Hex& h : hexes) EXPECT_EQ(ColourField::hex(h.in).value_or(QStringLiteral("none")), QString::fromLatin1(h.out));
    EXPECT_FALSE(ColourField::hex(QColor()).has_value());
    // Wide-gamut components outside 0…1 stay two lower-case digits.
    EXPECT_EQ(*ColourField::hex(QColor::fromRgbF(1.2f, -0.1f, 0.5f)), "#ff007f");
}

TEST(ColourField, ChipsPickAndTheSelectionRingFollowsTheValue)
{
    ColourField field(QStringLiteral("Highlight"), QStringLiteral("sparkles"), QStringLiteral("#8652FF"),
                      {QStringLiteral("#8652ff"), QStringLiteral("#0B0B0D")}, QStringLiteral("Style's own"));
    field.resize(300, field.sizeHint().height());
    field.show();
    QSignalSpy pick(&field, &ColourField::pick);
    ASSERT_EQ(field.chips().size(), 2);
    EXPECT_EQ(field.chips()[0]->toolTip(), "#8652FF");
    EXPECT_EQ(field.chips()[1]->toolTip(), "#0B0B0D");
    EXPECT_EQ(field.autoChip()->toolTip(), "Style's own");
    EXPECT_EQ(field.pickerButton()->toolTip(), "Any colour");
    QTest::mouseClick(field.chips()[1], Qt::LeftButton);
    QTest::mouseClick(field.autoChip(), Qt::LeftButton);
    ASSERT_EQ(pick.count(), 2);
    EXPECT_EQ(pick[0][0].value<std::optional<QString>>(), QStringLiteral("#0B0B0D"));  // the entry unchanged
    // The automatic chip picks an empty optional, which tells the caller to drop its own colour,
    // not to store some default.
    EXPECT_FALSE(pick[1][0].value<std::optional<QString>>().has_value());
    // Without anyone taking live values, picker colours go to pick.
    field.pickerMoved(QColor(1, 2, 3));
    EXPECT_EQ(pick.last()[0].value<std::optional<QString>>(), QStringLiteral("#010203"));
    ColourField bare(QStringLiteral("Colour"), QStringLiteral("paintpalette"), std::nullopt, {});
    // Without a text for the automatic choice there is no such chip, so callers must expect a null
    // pointer here.
    EXPECT_EQ(bare.autoChip(), nullptr);
}

// The free picker against a real editor: however many colours it passes through, the gesture
// is one undo step, named after the field, and undo restores the colour before it.
TEST(ColourField, PickerGestureIsOneUndoStep)
{
    QTemporaryDir dir;
    EditorWindow* w = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Colours"), {}));
    ASSERT_NE(w, nullptr);
    Editor* view = w->editor();
    // Reads the document afresh on each call, so the checks see what the editor holds now and not
    // what the field shows.
    auto stored = [view] { return view->edit().doc.value(QStringLiteral("accentTest")).toString(); };
    view->change(QStringLiteral("Setup"), [](Edit& e) { e.doc.insert(QStringLiteral("accentTest"), QStringLiteral("#111111")); });
    // Counted after the setup change, so the later counts measure only what the field adds.
    const int before = view->undoStack()->count();

    ColourField field(QStringLiteral("Accent"), QStringLiteral("sparkle"), stored(), {QStringLiteral("#ff7ab6")});
    // Connects the field to the editor: the text names the undo step, and the function writes a
    // picked colour or removes the key when the choice is empty.
    ControlEdits::bind(view, &field, QStringLiteral("Accent colour"), [](Edit& e, const std::optional<QString>& c) {
        if (c) e.doc.insert(QStringLiteral("accentTest"), *c);
        else e.doc.remove(QStringLiteral("accentTest"));
    });
    field.show();
    QColorDialog* dialog = field.openPicker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->currentColor().name(), "#111111");
    // Forty different colours pass through. The last, for i = 39, is (234, 21, 128), and it is the
    // one the document must hold afterwards.
    for (int i = 0; i < 40; ++i) dialog->setCurrentColor(QColor(i * 6, 255 - i * 6, 128));
    EXPECT_EQ(stored(), QColor(39 * 6, 255 - 39 * 6, 128).name());  // live while it moves
    // The document already follows the picker, but the undo stack must not grow until the gesture
    // ends.
    EXPECT_EQ(view->undoStack()->count(), before);
    field.closePicker();
    QTest::qWait(0);
    // Objects given to deleteLater normally go when control returns to an event loop. The test
    // runs outside one, so their deletion is delivered here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->undoStack()->count(), before + 1);
    // Commands are numbered from 0, so the one added after the earlier ones has their count as its
    // index.
    EXPECT_EQ(view->undoStack()->text(before), "Accent colour");
    view->undo();
    // One undo goes back past all forty colours to the one before the picker opened, not to the
    // last but one.
    EXPECT_EQ(stored(), "#111111");
    // A swatch is one step of its own.
    QTest::mouseClick(field.chips()[0], Qt::LeftButton);
    EXPECT_EQ(stored(), "#ff7ab6");
    EXPECT_EQ(view->undoStack()->count(), before + 1);  // the undone step was replaced
    EXPECT_EQ(view->undoStack()->undoText(), "Accent colour");
    // The windows are closed before the function returns, since the temporary folder with the open
    // project is deleted at that point.
    test::closeAllWindows();
}
