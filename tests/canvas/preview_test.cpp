// The canvas widget: what it paints, how its layout changes look, and what its tiles report
// back to the editor for clicks, drags, pinches, drops and menu choices.
#include "canvas/Preview.h"
#include "kit/PersonDrag.h"
#include "canvas/Reframe.h"
#include "canvas/ReframeBar.h"
#include "render/Layer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <tuple>

using namespace sk;

namespace {

// Text that does not parse gives an empty object and no failure, so a typo in a literal shows up
// only as a look or overlay without its keys.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The default size is 16:9, the same shape as the 1920 × 1080 that inputs() assumes for a
// recording.
QImage solid(QColor c, QSize size = QSize(320, 180))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Red on the left half, blue on the right.
QImage halves(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so nothing is painting on the
    // image when it is returned.
    QPainter(&img).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return img;
}

std::string c_str(QColor c) { return c.name().toStdString(); }

// Compares channel by channel and ignores alpha. The limit is inclusive: with the default of 6, a
// red of 249 still passes for 255.
bool near(QRgb px, QColor c, int tolerance = 6)
{
    return std::abs(qRed(px) - c.red()) <= tolerance && std::abs(qGreen(px) - c.green()) <= tolerance &&
           std::abs(qBlue(px) - c.blue()) <= tolerance;
}

::testing::AssertionResult colourAt(const QImage& img, QPointF at, QColor want)
{
    const QRgb px = img.pixel(at.toPoint());
    if (near(px, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel at " << at.x() << "," << at.y() << " is " << qRed(px) << ","
                                         << qGreen(px) << "," << qBlue(px) << ", want " << c_str(want);
}

} // namespace

// A canvas in a widget of 976 × 556: its frame box is exactly 960 × 540 at (8, 8). The test
// plays the editor: it holds the selection and the framings, records every callback and builds
// new inputs after each change, as the editor does.
class CanvasView : public ::testing::Test {
protected:
    // The clock and the picture source are installed before the first show(), so the canvas never
    // sees inputs without them. The canvas reads `clock` through the lambda: a test moves time by
    // adding to the field, without waiting.
    void SetUp() override
    {
        view.resize(976, 556);
        view.setClock([this] { return clock; });
        view.setPictureSource([this](const ShowPlayer::Track& t) -> std::optional<QImage> {
            if (t.missing) return std::nullopt;
            // A person without an entry in `pictures` delivers a null image, which is not the same
            // answer as the nullopt of a missing recording.
            return pictures.value(t.id);
        });
        pictures = {{"p0", solid(Qt::red)}, {"p1", solid(Qt::green)}, {"p2", solid(Qt::yellow)}};
        people = {"p0", "p1"};
        shot = makeShot("split", {"p0", "p1"}, J(R"({"bg":"#0000ff"})"));
        show();
    }

    // Id and end are the same for each shot made here, so replacing one by another changes only
    // its layout, places and look.
    static Shot makeShot(const QString& lay, const QStringList& slotList, const QJsonObject& look = {})
    {
        Shot s;
        s.id = "sh1";
        s.s1 = 100;
        s.lay = lay;
        s.slotIds = slotList;
        s.look = look;
        return s;
    }

    // Takes a snapshot of the fixture's fields, so a changed field reaches the canvas only with
    // the next show(). Tracks come from `people`, not from the shot's places: somebody named in a
    // place but absent from `people` has no track.
    PreviewInputs inputs()
    {
        PreviewInputs in;
        for (const QString& id : people) {
            ShowPlayer::Track t;
            t.id = id;
            t.name = id;
            t.missing = missingIds.contains(id);
            t.natural = naturals.value(id, QSize(1920, 1080));
            in.tracks.push_back(t);
        }
        in.shot = shot;
        in.people = people;
        in.overlays = overlays;
        // Looked up in the fixture at each call. A person without an entry gets a default Framing,
        // which is the untouched picture.
        in.framing = [this](const QString& id) { return framings.value(id); };
        in.names = names;
        in.layout = hover;
        in.selected = selected;
        in.caption = caption;
        // Stores the selection and calls show(), so setInputs() runs again while the canvas is
        // still inside its own callback. Tests rely on this: once a click returns, the canvas
        // already knows the new selection.
        in.onSelect = [this](const std::optional<QString>& id) {
            selects.push_back(id);
            selected = id;
            show();
        };
        // Live framings are stored and fed back just like final ones. During a gesture the canvas
        // therefore receives its own last result as the current framing, and has to remember the
        // one it started from.
        in.onFrame = [this](const QString& id, const Framing& f, bool final) {
            frames.emplace_back(id, f, final);
            framings[id] = f;
            show();
        };
        // When `withSwap` is false the callback stays empty, which is how the tests take away
        // swapping by drop and by menu.
        if (withSwap)
            in.onSwap = [this](const QString& a, const QString& b, bool fromHere) { swaps.emplace_back(a, b, fromHere); };
        return in;
    }
    void show() { view.setInputs(inputs()); }

    QImage paint()
    {
        QImage img(view.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before painting. The inner braces
        // end the painter before the image is returned.
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            view.paintCanvas(p);
        }
        return img;
    }
    // A person without a tile gives the point (0, 0), which lies in the padding, so a colour check
    // there fails instead of the test crashing.
    QPointF centre(const QString& id) { return view.tileRect(id).value_or(QRectF()).center(); }

    // `held` is the set of buttons down after the event: a release passes none. sendEvent delivers
    // at once, so callbacks have run when this returns.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held)
    {
        QMouseEvent e(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // `value` matters for zoom events, where it is the change since the previous event and not the
    // total. Begin and end leave it at 0.
    void pinch(Qt::NativeGestureType type, QPointF at, double value = 0)
    {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view.mapToGlobal(at), value,
                              QPointF());
        QApplication::sendEvent(&view, &e);
    }
    // Sends a drag of person `text` from this window (or `mime` as it stands) to `at` and drops
    // it; returns whether the canvas accepted the drop.
    bool drop(const QString& text, QPointF at, const QMimeData* given = nullptr)
    {
        // With `given` set, `text` plays no part. The drop is sent whatever the canvas answered to
        // the enter event, and only the answer to the drop is returned.
        std::unique_ptr<QMimeData> own(PersonDrag::make(PersonDrag::windowKey(&view), text));
        const QMimeData* mime = given ? given : own.get();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        QDropEvent d(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &d);
        return d.isAccepted();
    }

    Preview view;
    // In the same unit as `trDur` in a look: with a `trDur` of 1, adding 0.5 is halfway through
    // the transition.
    double clock = 100;
    QHash<QString, QImage> pictures;
    QStringList people;
    QSet<QString> missingIds;
    // Size of the recording itself, 1920 × 1080 unless set. The picture delivered in `pictures`
    // may be smaller.
    QHash<QString, QSize> naturals;
    std::optional<Shot> shot;
    QList<Overlay> overlays;
    QHash<QString, Framing> framings;
    QHash<QString, QString> names;
    std::optional<QString> hover;
    std::optional<QString> selected;
    // A key and the function that builds the caption's layer, in coordinates of a frame 1920 wide.
    // The test frame is 960 wide, so layer positions are halved and moved by the padding of 8.
    std::optional<std::pair<QString, std::function<LayerPtr()>>> caption;
    bool withSwap = true;

    std::vector<std::optional<QString>> selects;
    // The flag is true for the framing that ends a change and false for the live steps before it.
    std::vector<std::tuple<QString, Framing, bool>> frames;
    // The person who moves, the person whose place is taken, and whether the swap holds from here
    // on (true) or in this shot only (false).
    std::vector<std::tuple<QString, QString, bool>> swaps;
};

TEST_F(CanvasView, PaintsCamerasInRoundedTilesOverTheBackgroundInsideThePaddedFrame)
{
    EXPECT_EQ(view.frameBox(), QRectF(8, 8, 960, 540));
    const QImage img = paint();
    EXPECT_TRUE(colourAt(img, {3, 3}, Qt::black));        // the padding
    EXPECT_TRUE(colourAt(img, {488, 550}, Qt::black));
    EXPECT_TRUE(colourAt(img, centre("p0"), Qt::red));
    EXPECT_TRUE(colourAt(img, centre("p1"), Qt::green));
    const QRectF a = *view.tileRect("p0"), b = *view.tileRect("p1");
    // The blue background differs from both cameras, so a blue pixel here means that neither tile
    // covers the gap.
    EXPECT_TRUE(colourAt(img, {(a.right() + b.left()) / 2, a.center().y()}, Qt::blue)); // the gap
    // Corners are rounded (radius 0.8 % of the width, 7.7 points): the background shows.
    EXPECT_TRUE(colourAt(img, a.topLeft() + QPointF(1, 1), Qt::blue));
    // Nine points along the edge is past the curve of 7.68 points, so the tile is already solid
    // one point below its top.
    EXPECT_TRUE(colourAt(img, a.topLeft() + QPointF(9, 1), Qt::red));
    for (QPointF corner : {a.topRight() + QPointF(-2, 1), a.bottomLeft() + QPointF(1, -2), a.bottomRight() + QPointF(-2, -2)})
        EXPECT_TRUE(colourAt(img, corner, Qt::blue));
    // These points lie just inside the curve. The arc's centre is 7.68 points in from both edges:
    // (3, 5) is about 5.4 from it and so inside, while (1, 1) above is about 9.4 from it and
    // outside.
    for (QPointF edge : {a.bottomLeft() + QPointF(3, -5), a.bottomLeft() + QPointF(5, -3), a.bottomRight() + QPointF(-5, -3),
                         a.topRight() + QPointF(-3, 5)})
        EXPECT_TRUE(colourAt(img, edge, Qt::red));
}

TEST_F(CanvasView, APersonWithoutARecordingShowsMissingAndOneWithoutATrackGetsNoTile)
{
    people = {"p0", "p1"};
    // A place in the shot is not enough for a tile: p2 is dropped from the cameras, while p1, who
    // has a track marked missing, keeps a tile.
    shot = makeShot("auto", {"p0", "p1", "p2"}, J(R"({"bg":"#0000ff"})")); // p2 has no track
    missingIds = {"p1"};
    show();
    EXPECT_EQ(view.derived().cameraIds, (QStringList{"p0", "p1"}));
    EXPECT_FALSE(view.tileRect("p2"));
    const QImage img = paint();
    const QRectF r = *view.tileRect("p1");
    EXPECT_TRUE(colourAt(img, r.topLeft() + QPointF(20, 20), QColor(31, 31, 31)));
    // Counts pixels brighter than grey 80 in a box of about 80 × 16 around the centre. The
    // placeholder is grey 31, so only the lettering counts, and asking for more than 20 pixels
    // avoids depending on the font.
    int bright = 0; // the word "Missing" in the middle
    for (int x = int(r.center().x()) - 40; x < r.center().x() + 40; ++x)
        for (int y = int(r.center().y()) - 8; y < r.center().y() + 8; ++y) bright += qGray(img.pixel(x, y)) > 80;
    EXPECT_GT(bright, 20);
}

TEST_F(CanvasView, FramingCropsThePictureWhateverSizeItIsDeliveredAt)
{
    people = {"p0"};
    shot = makeShot("solo", {"p0"}, J(R"({"bg":"#00ff00"})"));
    pictures["p0"] = halves(QSize(640, 360)); // a third of the natural 1920 × 1080
    Framing f;
    // Zoom 2 shows half the picture's width, and x = -1 puts that window at the left edge: natural
    // columns 0 to 960, all of them red. A crop measured in natural pixels but applied to the
    // 640-wide picture would miss this.
    f.z = 2;
    f.x = -1; // the left half of the picture
    framings["p0"] = f;
    show();
    clock += 1; // past the move from the two-camera layout of the set-up
    QImage img = paint();
    const QRectF r = *view.tileRect("p0");
    EXPECT_TRUE(colourAt(img, r.center(), Qt::red));
    EXPECT_TRUE(colourAt(img, QPointF(r.right() - 20, r.center().y()), Qt::red));
    // The window moves to the right half, so even the tile's left edge is blue. The clock does not
    // move here: a new framing shows in the very next paint, unlike a new layout.
    f.x = 1;
    framings["p0"] = f;
    show();
    img = paint();
    EXPECT_TRUE(colourAt(img, QPointF(r.left() + 20, r.center().y()), Qt::blue));

    // A portrait picture fitted into the wide tile leaves the background beside it.
    naturals["p0"] = QSize(1080, 1920);
    // A quarter of the natural size in the same portrait shape. Fitted to a height of 540 it is
    // about 304 wide, so 140 beside the centre is still picture, while 100 in from the tile's left
    // edge is background.
    pictures["p0"] = solid(Qt::red, QSize(270, 480));
    Framing fit;
    fit.fit = true;
    framings["p0"] = fit;
    show();
    img = paint();
    EXPECT_TRUE(colourAt(img, r.center(), Qt::red));
    EXPECT_TRUE(colourAt(img, QPointF(r.left() + 100, r.center().y()), Qt::green));
    EXPECT_TRUE(colourAt(img, QPointF(r.center().x() + 140, r.center().y()), Qt::red)); // 540 × 9/16 / 2 = 151
}

TEST_F(CanvasView, ReframeBarSitsNearTheTopOfTheSelectedTileOnlyWhenItIsShown)
{
    // A selection without a tile gives the bar nothing to sit on, so it stays hidden.
    selected = "p2"; // not on the canvas
    show();
    EXPECT_TRUE(view.reframeBar()->isHidden());

    selected = "p1";
    show();
    ReframeBar* bar = view.reframeBar();
    ASSERT_FALSE(bar->isHidden());
    const QRectF t = *view.tileRect("p1");
    EXPECT_NEAR(bar->geometry().center().x(), t.center().x(), 1.5);
    // The centre of the bar is 22 points below the top of the frame, which starts at y = 8.
    EXPECT_NEAR(bar->geometry().center().y(), 8 + 22, 1.5);
    EXPECT_EQ(bar->zoomLabel()->text(), "100 %");
    EXPECT_FALSE(bar->resetButton()->isEnabled());

    // The label changes by a round trip: the button reports a framing, the fixture stores it and
    // calls show(), and the bar reads it back. A button press is complete in itself, so it gives
    // one final framing and no live ones.
    bar->zoomInButton()->click();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<0>(frames[0]), "p1");
    EXPECT_DOUBLE_EQ(std::get<1>(frames[0]).z, 1.25);
    EXPECT_TRUE(std::get<2>(frames[0]));
    EXPECT_EQ(bar->zoomLabel()->text(), "125 %");
    EXPECT_TRUE(bar->resetButton()->isEnabled());
    bar->resetButton()->click();
    EXPECT_EQ(std::get<1>(frames.back()), Framing{});
    // Done only reports an empty selection. The bar disappears because the fixture passes that
    // selection back.
    bar->doneButton()->click();
    EXPECT_EQ(selects.back(), std::nullopt);
    EXPECT_TRUE(view.reframeBar()->isHidden());

    Framing cropped; // any change enables reset, a crop or the fit switch as well
    cropped.cl = 0.1;
    framings["p1"] = cropped;
    selected = "p1";
    show();
    EXPECT_TRUE(view.reframeBar()->resetButton()->isEnabled());
}

TEST_F(CanvasView, DipFlashesTheBackgroundOverTheTilesButUnderTheCaption)
{
    // The new look comes with the same places as before, so switching to "dip" does not flash by
    // itself.
    shot->look = J(R"({"bg":"#0000ff","tr":"dip","trDur":1})");
    caption = std::pair<QString, std::function<LayerPtr()>>{"line", [] {
        auto l = Layer::make(QRectF(0, 1000, 1920, 80));
        l->background = Qt::yellow;
        return l;
    }};
    show();
    EXPECT_DOUBLE_EQ(view.flash(), 0); // first appearance
    // The caption spans y 1000 to 1080 in layer units. Its middle, 1040, is halved to 520 and
    // moved down by the padding of 8.
    const QPointF captionAt(488, 8 + 1040 / 2.0);

    // Trading places is a layout change and starts the dip at full strength. With the clock
    // standing still the background hides the tiles completely, while the caption stays readable.
    shot->slotIds = {"p1", "p0"};
    show();
    EXPECT_DOUBLE_EQ(view.flash(), 1);
    QImage img = paint();
    EXPECT_TRUE(colourAt(img, centre("p1"), Qt::blue));
    EXPECT_TRUE(colourAt(img, captionAt, Qt::yellow));

    clock += 0.5;
    view.tick();
    EXPECT_NEAR(view.flash(), 1 - TileMotion::easeOut(0.5), 1e-9);
    // 1.1 in all since the change, past the duration of 1, so the flash is over and the cameras
    // appear in their new places.
    clock += 0.6;
    view.tick();
    EXPECT_DOUBLE_EQ(view.flash(), 0);
    img = paint();
    EXPECT_TRUE(colourAt(img, centre("p1"), Qt::green));
    EXPECT_TRUE(colourAt(img, centre("p0"), Qt::red));
}

TEST_F(CanvasView, CaptionIsRedrawnWhenItsKeyOrTheSizeChanges)
{
    // Returns a function that builds the layer, as the caption expects, with the colour bound in.
    // The layer runs from x 760 to 1160, so its middle is 960, or 488 on the canvas.
    auto line = [](QColor c) {
        return [c] {
            auto l = Layer::make(QRectF(760, 1000, 400, 60));
            l->background = c;
            return l;
        };
    };
    caption = std::pair<QString, std::function<LayerPtr()>>{"a", line(Qt::yellow)};
    show();
    EXPECT_TRUE(colourAt(paint(), {488, 8 + 1030 / 2.0}, Qt::yellow));
    // Only a new key tells the canvas that the drawing has changed, so the key changes along with
    // the colour.
    caption = std::pair<QString, std::function<LayerPtr()>>{"b", line(Qt::cyan)};
    show();
    EXPECT_TRUE(colourAt(paint(), {488, 8 + 1030 / 2.0}, Qt::cyan));
    caption.reset();
    show();
    EXPECT_FALSE(colourAt(paint(), {488, 8 + 1030 / 2.0}, Qt::cyan));
    // The frame is now a quarter of 1920 wide, so the caption of 400 is 100 wide and runs from x
    // 198 to 298. The key "b" was last drawn at the larger size; the probe 110 beside the centre
    // must find no caption.
    view.resize(496, 286); // a frame of 480 × 270
    caption = std::pair<QString, std::function<LayerPtr()>>{"b", line(Qt::cyan)};
    show();
    const QImage small = paint();
    EXPECT_TRUE(colourAt(small, {248, 8 + 1030 / 4.0}, Qt::cyan));
    EXPECT_FALSE(colourAt(small, {248 + 110, 8 + 1030 / 4.0}, Qt::cyan)); // 400 wide at half scale
}

TEST_F(CanvasView, CutSwapsInstantlyAndSmoothMovesTheTiles)
{
    shot->look = J(R"({"bg":"#0000ff","tr":"cut"})");
    show();
    const QRectF leftTile = *view.tileRect("p0");
    shot->slotIds = {"p1", "p0"};
    // The clock is not moved between this call and the paint, so the tiles must already have
    // traded places.
    show();
    EXPECT_DOUBLE_EQ(view.flash(), 0);
    QImage img = paint();
    EXPECT_TRUE(colourAt(img, leftTile.center(), Qt::green));

    shot->look = J(R"({"bg":"#0000ff","tr":"smooth","trDur":1})");
    show(); // same layout key: nothing moves
    // p0 loses its place and has to fade out while p1 grows from its half to the whole frame.
    shot->lay = "solo";
    shot->slotIds = {"p1"};
    show();
    clock += 0.5;
    // tileRect() and shownTiles() follow the clock directly, with no tick() in between. Halfway
    // through, the tile is wider than in the split and not yet the full 960.
    const QRectF mid = *view.tileRect("p1");
    EXPECT_GT(mid.width(), leftTile.width() + 100);
    EXPECT_LT(mid.width(), 950);
    auto shown = view.shownTiles();
    // The leaving tile is still listed, before the one that stays. Once 1.1 has passed it is gone
    // from the list.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].id, "p0");
    EXPECT_TRUE(shown[0].leaving);
    EXPECT_NEAR(shown[0].opacity, 0.5, 0.01);
    clock += 0.6;
    EXPECT_EQ(view.shownTiles().size(), 1);
    EXPECT_NEAR(view.tileRect("p1")->width(), 960, 0.5);
}

TEST_F(CanvasView, SwapDropsAreRefusedOnTheirOwnTileAndHighlightTheTileUnderTheDrag)
{
    EXPECT_FALSE(drop("p0", centre("p0")));
    EXPECT_FALSE(drop("", centre("p0")));
    EXPECT_TRUE(swaps.empty());
    // Text from another program and a person from another window are refused.
    QMimeData plain;
    // This has the text of a valid person but not the type PersonDrag writes; the next one has the
    // type but another window's key. Both must be refused, whatever name they carry.
    plain.setText("p1");
    EXPECT_FALSE(drop({}, centre("p0"), &plain));
    QWidget otherWindow;
    std::unique_ptr<QMimeData> foreign(PersonDrag::make(PersonDrag::windowKey(&otherWindow), "p1"));
    EXPECT_FALSE(drop({}, centre("p0"), foreign.get()));
    EXPECT_FALSE(drop("p7", centre("p0")));  // not a person of this project
    EXPECT_TRUE(swaps.empty());
    EXPECT_TRUE(drop("p1", centre("p0")));
    ASSERT_EQ(swaps.size(), 1u);
    // The dragged person comes first and the tile's person second. A drop swaps in this shot only,
    // hence the false.
    EXPECT_EQ(swaps[0], std::make_tuple(QString("p1"), QString("p0"), false));
    EXPECT_FALSE(view.dropOn());

    // Hovering highlights; leaving clears only the tile's own claim.
    std::unique_ptr<QMimeData> mime(PersonDrag::make(PersonDrag::windowKey(&view), "p0"));
    // An enter without a drop, so the highlight is still there to be painted.
    QDragEnterEvent enter(centre("p1").toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_EQ(view.dropOn(), "p1");
    const QImage img = paint();
    // The camera is pure green with no red or blue of its own, so both channels can only come from
    // the tint laid over it.
    const QRgb px = img.pixel(centre("p1").toPoint());
    EXPECT_GT(qRed(px), 30); // green tinted with the lime highlight
    EXPECT_GT(qBlue(px), 30);
    // A drag crossing between tiles can enter the new one before it leaves the old. The late exit
    // of p1 must not clear the highlight that p0 has taken over.
    view.dragEntered("p0");
    view.dragExited("p1");
    EXPECT_EQ(view.dropOn(), "p0");
    view.dragExited("p0");
    EXPECT_FALSE(view.dropOn());

    // The selected tile is no drop target; without onSwap no tile is.
    selected = "p0";
    show();
    EXPECT_FALSE(drop("p1", centre("p0")));
    withSwap = false;
    selected.reset();
    show();
    EXPECT_FALSE(drop("p1", centre("p0")));
    EXPECT_EQ(swaps.size(), 1u);
}

TEST_F(CanvasView, ClicksToggleReframingAndTheBackgroundEndsIt)
{
    // The second click deselects only because the fixture passed the first selection back to the
    // canvas.
    click(centre("p1"));
    EXPECT_EQ(selects.back(), "p1");
    click(centre("p1"));
    EXPECT_EQ(selects.back(), std::nullopt);
    selected = "p0";
    show();
    const QRectF a = *view.tileRect("p0"), b = *view.tileRect("p1");
    click({(a.right() + b.left()) / 2, a.center().y()});
    EXPECT_EQ(selects.back(), std::nullopt);
    // The gap belongs to the frame and ends reframing, but the padding reports nothing at all, so
    // the number of calls is compared and not just the last value.
    const size_t n = selects.size();
    click({3, 3}); // the padding outside the frame
    EXPECT_EQ(selects.size(), n);
}

TEST_F(CanvasView, PanAndPinchReportLiveFramingsThenOneFinal)
{
    selected = "p0";
    show();
    const QPointF at = centre("p0");
    const QSizeF box = view.tileRect("p0")->size();
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The press reports nothing by itself. The two moves give a live framing each and the release
    // gives the final one, three in all. from() is set only while the gesture lasts.
    mouse(QEvent::MouseMove, at + QPointF(10, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, at + QPointF(30, 0), Qt::LeftButton);
    EXPECT_TRUE(view.from());
    mouse(QEvent::MouseButtonRelease, at + QPointF(30, 0), Qt::NoButton);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(std::get<2>(frames[0]));
    EXPECT_FALSE(std::get<2>(frames[1]));
    EXPECT_TRUE(std::get<2>(frames[2]));
    // Every step applies its whole translation to the framing the gesture started from.
    const double x = Reframe::pan(Framing{}, QSizeF(1920, 1080), box, 30, 0).x;
    // Dragging right brings in the left side of the picture, and that side is negative x. The
    // expected value uses the whole 30 from the default framing; adding steps to the framing fed
    // back would move it too far.
    EXPECT_LT(x, 0);
    EXPECT_NEAR(std::get<1>(frames[1]).x, x, 1e-12);
    EXPECT_EQ(std::get<1>(frames[2]), std::get<1>(frames[1]));
    EXPECT_FALSE(view.from());

    frames.clear();
    pinch(Qt::BeginNativeGesture, at);
    pinch(Qt::ZoomNativeGesture, at, 0.005); // below the 0.01 threshold: not started yet
    EXPECT_TRUE(frames.empty());
    // The small change held back before is not lost: 1 × 1.005 × 1.5 = 1.5075, then × 1.2 = 1.809.
    // Each event multiplies the zoom reached so far, and the end repeats the last framing as
    // final.
    pinch(Qt::ZoomNativeGesture, at, 0.5);
    pinch(Qt::ZoomNativeGesture, at, 0.2);
    pinch(Qt::EndNativeGesture, at);
    ASSERT_EQ(frames.size(), 3u);
    const double first = 1.005 * 1.5;
    EXPECT_NEAR(std::get<1>(frames[0]).z, first, 1e-9);
    EXPECT_NEAR(std::get<1>(frames[1]).z, first * 1.2, 1e-9);
    EXPECT_FALSE(std::get<2>(frames[1]));
    EXPECT_TRUE(std::get<2>(frames[2]));
    EXPECT_NEAR(std::get<1>(frames[2]).z, first * 1.2, 1e-9);
}

TEST_F(CanvasView, TilesThatAreNotSelectedDoNotPanOrZoom)
{
    const QPointF at = centre("p1");
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // Moving by 5 is too little for a drag but enough that the release no longer counts as a
    // click, so the tile is not selected either.
    mouse(QEvent::MouseMove, at + QPointF(5, 0), Qt::LeftButton); // below the drag distance
    mouse(QEvent::MouseButtonRelease, at + QPointF(5, 0), Qt::NoButton);
    pinch(Qt::BeginNativeGesture, at);
    pinch(Qt::ZoomNativeGesture, at, 0.5);
    pinch(Qt::EndNativeGesture, at);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(selects.empty()); // a drag is not a click
}

TEST_F(CanvasView, ContextMenuOffersReframingAndPlaceSwaps)
{
    auto texts = [](const QMenu& m) {
        QStringList out;
        for (QAction* a : m.actions()) out << a->text();
        return out;
    };
    people = {"p0", "p1", "p2"};
    shot = makeShot("row3", {"p0", "p1", "p2"});
    // p2 has no name on purpose: the swap lists fall back to the id, and the last entry says
    // "them". The ampersand in "B&B" must be doubled in an action's text, where Qt takes a single
    // one as the mark of a shortcut letter.
    names = {{"p0", "Ada"}, {"p1", "B&B"}};
    show();

    QMenu menu;
    ASSERT_TRUE(view.fillMenu("p1", menu));
    EXPECT_EQ(texts(menu), (QStringList{"Reframe", "Swap places in this shot", "Swap places from here",
                                        "Make B&&B the big one from here"}));
    // Entries are reached by position: 0 reframes, 1 swaps in this shot, 2 swaps from here, 3
    // makes the person the big one. The submenus list everybody except the tile's own person.
    QMenu* fromHere = menu.actions()[2]->menu();
    ASSERT_TRUE(fromHere);
    EXPECT_EQ(texts(*fromHere), (QStringList{"Ada", "p2"}));
    fromHere->actions()[0]->trigger();
    EXPECT_EQ(swaps.back(), std::make_tuple(QString("p1"), QString("p0"), true));
    menu.actions()[1]->menu()->actions()[1]->trigger();
    EXPECT_EQ(swaps.back(), std::make_tuple(QString("p1"), QString("p2"), false));
    // Making somebody the big one is a swap with whoever holds the shot's first place, here p0,
    // from here on.
    menu.actions()[3]->trigger();
    EXPECT_EQ(swaps.back(), std::make_tuple(QString("p1"), QString("p0"), true));
    menu.actions()[0]->trigger();
    EXPECT_EQ(selects.back(), "p1");

    QMenu unnamed;
    view.fillMenu("p2", unnamed);
    EXPECT_EQ(unnamed.actions().last()->text(), "Make them the big one from here");
    QMenu first; // the shot's first place: nobody to make the big one
    view.fillMenu("p0", first);
    EXPECT_EQ(first.actions().size(), 3);
    // Without a shot there is no first place to take, but the tile can still be reframed and
    // swapped.
    shot.reset();
    show();
    QMenu noShot;
    view.fillMenu("p1", noShot);
    EXPECT_EQ(texts(noShot), (QStringList{"Reframe", "Swap places in this shot", "Swap places from here"}));

    withSwap = false;
    show();
    QMenu none;
    // With no swapping possible the menu is not filled at all, not even with reframing, and false
    // says there is nothing to show.
    EXPECT_FALSE(view.fillMenu("p1", none));
    EXPECT_TRUE(none.actions().isEmpty());
}

TEST_F(CanvasView, ToolTipsSayWhatATileDoes)
{
    selected = "p0";
    show();
    EXPECT_EQ(view.toolTip("p0"), "Drag to move · pinch to zoom · Esc when done");
    EXPECT_EQ(view.toolTip("p1"), "Click to reframe");
}

// Graphics are kept as pictures between paints; a pose or content that changes must show.
TEST_F(CanvasView, GraphicsKeptAsPicturesLookTheSameAsGraphicsDrawnAfresh)
{
    overlays = {
        Overlay(J(R"({"id":"n","type":"lt","pid":"p0","name":"Ada Lovelace","role":"Host","macStyle":"slide","s":0,"dur":6})")),
        Overlay(J(R"({"id":"t","type":"text","macKind":"title","text":"The Engine","s":0,"dur":6})")),
        Overlay(J(R"({"id":"c","type":"text","text":"A callout","s":0,"dur":6})")),
    };
    // Paints with a new Preview that has nothing kept from earlier paints, which gives the
    // reference for the long-lived `view`.
    auto fresh = [&](double now) {
        Preview other;
        other.resize(view.size());
        other.setPictureSource([this](const ShowPlayer::Track& t) -> std::optional<QImage> { return pictures.value(t.id); });
        PreviewInputs in = inputs();
        in.now = now;
        other.setInputs(in);
        QImage img(other.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        other.paintCanvas(p);
        return img;
    };
    // Returns the largest difference in any colour channel of any pixel, so a small stale graphic
    // cannot be averaged away. Both images must have the same size.
    auto differs = [](const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
                worst = std::max(worst, d);
            }
        return worst;
    };
    // Holding (the same pose twice, then kept), then back in the entrance (a new pose).
    for (double now : {3.0, 3.0, 3.0, 0.15, 0.15, 0.3}) {
        PreviewInputs in = inputs();
        in.now = now;
        view.setInputs(in);
        // A difference of 3 leaves room for rounding when a kept picture is drawn instead of the
        // graphic itself.
        EXPECT_LE(differs(paint(), fresh(now)), 3) << "at " << now;
    }
    // Shows that the comparison can fail: a holding picture wrongly reused in the entrance would
    // differ by more than 40, far above the 3 allowed.
    EXPECT_GT(differs(fresh(0.15), fresh(3.0)), 40); // the entrance does look different
    // Same id and same time as the last paint, only the text differs. A picture kept by id and
    // pose alone would still show the old words.
    overlays[2] = Overlay(J(R"({"id":"c","type":"text","text":"Another callout","s":0,"dur":6})"));
    PreviewInputs in = inputs();
    in.now = 0.3;
    view.setInputs(in);
    EXPECT_LE(differs(paint(), fresh(0.3)), 3) << "new text";
}

TEST_F(CanvasView, BackgroundPicturesGraphicTilesAndClipBoxes)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("media/brand");
    QDir(dir.path()).mkpath("media/images");
    solid(Qt::cyan, QSize(100, 50)).save(dir.filePath("media/brand/bg.png"));
    solid(Qt::magenta, QSize(160, 90)).save(dir.filePath("media/images/pic.png"));
    QTemporaryDir outside;
    solid(Qt::yellow, QSize(100, 50)).save(outside.filePath("bg.png"));

    auto inFolder = [&](const QString& bgImage) {
        PreviewInputs in = inputs();
        in.folder = dir.path();
        // Changes the copy inside `in`, so the fixture's own shot keeps its plain look.
        in.shot->look = QJsonObject{{"bg", "#0000ff"}, {"bgImage", bgImage}};
        return in;
    };
    view.setInputs(inFolder("media/brand/bg.png"));
    const QRectF a = *view.tileRect("p0"), b = *view.tileRect("p1");
    const QPointF gap((a.right() + b.left()) / 2, a.center().y());
    EXPECT_TRUE(colourAt(paint(), gap, Qt::cyan)); // the picture fills the frame (cropped)
    // A path out of the session folder, or no folder at all, leaves the colour.
    view.setInputs(inFolder(QDir(dir.path()).relativeFilePath(outside.filePath("bg.png"))));
    EXPECT_TRUE(colourAt(paint(), gap, Qt::blue));
    PreviewInputs noFolder = inFolder("media/brand/bg.png");
    noFolder.folder.reset();
    view.setInputs(noFolder);
    EXPECT_TRUE(colourAt(paint(), gap, Qt::blue));

    // A picture folded into the grid is drawn in its tile; a clip without a file gets a
    // placeholder box over the frame.
    PreviewInputs in = inFolder("");
    in.overlays = {
        Overlay(J(R"({"id":"pic","type":"image","mode":"tile","path":"media/images/pic.png"})")),
        Overlay(J(R"({"id":"clip","type":"video","pos":"BR","size":30})")),
    };
    // Stands in for the editor's grid: it puts the picture in the first of three places, under its
    // overlay id with the prefix "ov:", and the two cameras after it.
    in.grid = [](const QString&, const QStringList& cams) {
        return std::pair<QString, QStringList>{"row3", QStringList{"ov:pic"} + cams};
    };
    view.setInputs(in);
    ASSERT_EQ(view.derived().graphicTiles.size(), 1);
    clock += 1; // past the layout's move
    const QImage img = paint();
    const QRectF box = view.frameBox();
    const QRectF tile = view.derived().graphicTiles[0].rect;
    // Graphic tiles are given as fractions of the frame, so they are scaled by the frame box and
    // moved by its origin before a pixel is read.
    const QPointF tileCentre(box.x() + tile.center().x() * box.width(), box.y() + tile.center().y() * box.height());
    EXPECT_TRUE(colourAt(img, tileCentre, Qt::magenta));
    EXPECT_TRUE(colourAt(img, centre("p0"), Qt::red));
    const QRectF clip = in.overlays[1].frame(in.overlays[1].boxSize(), QRectF(0, 0, 1, 1), 4);
    // The clip's rectangle is also a fraction of the frame. The probe goes 2 % of the width and 4
    // % of the height inside its corner, about 19 and 22 points, clear of the edge.
    const QPointF clipAt(box.x() + (clip.left() + 0.02) * box.width(), box.y() + (clip.top() + 0.04) * box.height());
    EXPECT_TRUE(colourAt(img, clipAt, QColor(38, 38, 38)));
}

// A picture in its own box that takes the first place of a picture-in-picture layout fills the
// frame under the camera in the corner: the corner camera stays visible.
TEST_F(CanvasView, AGraphicInTheFirstPlaceOfAPipLiesUnderTheCornerCamera)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("media/images");
    solid(Qt::magenta, QSize(160, 90)).save(dir.filePath("media/images/pic.png"));
    PreviewInputs in = inputs();
    in.folder = dir.path();
    in.overlays = {Overlay(J(R"({"id":"pic","type":"image","mode":"tile","path":"media/images/pic.png"})"))};
    in.grid = [](const QString&, const QStringList& cams) {
        // Only the first camera is kept, so p0 takes the second place, the small corner one.
        return std::pair<QString, QStringList>{"pip", QStringList{"ov:pic"} + cams.mid(0, 1)};
    };
    view.setInputs(in);
    clock += 1; // past the layout's move
    const QImage img = paint();
    // The picture covers the whole frame, so this pixel would be magenta if graphics were painted
    // after the cameras here.
    EXPECT_TRUE(colourAt(img, centre("p0"), Qt::red)) << "the corner camera";
    const QRectF box = view.frameBox();
    EXPECT_TRUE(colourAt(img, box.topLeft() + QPointF(box.width() * 0.3, box.height() * 0.3), Qt::magenta));
}

TEST_F(CanvasView, CtrlWheelZoomsLikeAPinchEndingWhenTheWheelRests)
{
    selected = "p0";
    show();
    const QPointF at = centre("p0");
    auto wheel = [&](Qt::KeyboardModifiers mods) {
        // One notch of an ordinary mouse wheel, 120 units. Such a wheel sends no scroll phases, so
        // no event ever says that the gesture has ended.
        QWheelEvent e(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    wheel(Qt::NoModifier); // plain scrolling is left to the editor
    EXPECT_TRUE(frames.empty());
    wheel(Qt::ControlModifier);
    wheel(Qt::ControlModifier);
    ASSERT_EQ(frames.size(), 2u);
    // Each notch zooms by 1.2, so two make 1.2 × 1.2 = 1.44. Both are live framings.
    EXPECT_NEAR(std::get<1>(frames[1]).z, 1.44, 1e-9);
    EXPECT_FALSE(std::get<2>(frames[1]));
    // The wheel's rest ends the gesture: waited for, however long the machine takes to get there.
    (void)QTest::qWaitFor([&] { return frames.size() >= 3; }, 10000);
    // Exactly one final framing follows the two live ones, with the zoom unchanged.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(std::get<2>(frames[2]));
    EXPECT_NEAR(std::get<1>(frames[2]).z, 1.44, 1e-9);
}
