/*
 * Checks the look kit from its plain rule functions up to live widgets: which look is chosen, the
 * greys, how sheets are drawn, how buttons and panels answer the pointer, and the light behind the
 * room. Rule functions get plain values and are compared with tables, while widget tests grab
 * pixels or send Enter events and wait in settles() for an animated value. Settings::shared()
 * outlives a single test, so the test that stores a shade there removes it again before it ends.
 */
#include "kit/Backdrop.h"
#include "kit/ButtonStyle.h"
#include "kit/Panels.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "fixtures.h"
#include <QPainter>
#include <cmath>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace sk;

// A string property decides alone, even when it names no glass look; a missing or non-string one
// leaves the choice to the environment. The match is exact, so "Glass" is not glass. The rows with
// 7 and true matter because a QVariant can turn both into strings, yet the environment still wins.
TEST(Theme, LookComesFromThePropertyThenTheEnvironment)
{
    struct Case { QVariant property; std::optional<QString> env; bool glass; };
    const QList<Case> cases = {
        {{}, std::nullopt, false},
        {{}, QStringLiteral("glass"), true},
        {{}, QStringLiteral("Glass"), false},
        {QStringLiteral("glass"), std::nullopt, true},
        {QStringLiteral("Glass"), QStringLiteral("glass"), false},
        {QStringLiteral("classic"), QStringLiteral("glass"), false},
        {7, QStringLiteral("glass"), true},
        {true, QStringLiteral("glass"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::lookFrom(c.property, c.env), c.glass) << c.property.toString().toStdString();
}

TEST(Theme, ControlSizeFromInterfaceScale)
{
    using CS = Theme::ControlSize;
    // Both ends of the middle band, 0.95 and 1.05, still count as Regular. 0 is a special case
    // that gives Regular although it lies below the band, whereas -1 gives Small like other low
    // values.
    const QList<std::pair<double, CS>> cases = {{0, CS::Regular}, {0.9, CS::Small}, {0.95, CS::Regular},
                                                {1.05, CS::Regular}, {1.1, CS::Large}, {-1, CS::Small}};
    for (auto [scale, size] : cases) EXPECT_EQ(Theme::controlSizeFor(scale), size) << scale;
}

TEST(Theme, GreysByShadeAndAppearance)
{
    EXPECT_EQ(Theme::panelAt(2).dark, QColor::fromRgbF(35 / 255.f, 35 / 255.f, 35 / 255.f));
    EXPECT_EQ(Theme::panelAt(2).light, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    EXPECT_EQ(Theme::roomAt(4).dark, QColor::fromRgbF(9 / 255.f, 9 / 255.f, 9 / 255.f));
    // A panel has to stay lighter than the room behind it in each of the five shades, in both
    // appearances. Dark rooms also get strictly darker with the shade; that check reads shade s -
    // 1, so s = 0 is left out.
    for (int s = 0; s < 5; ++s) {
        EXPECT_GT(Theme::panelAt(s).dark.lightnessF(), Theme::roomAt(s).dark.lightnessF());
        EXPECT_GT(Theme::panelAt(s).light.lightnessF(), Theme::roomAt(s).light.lightnessF());
        if (s) { EXPECT_LT(Theme::roomAt(s).dark.lightnessF(), Theme::roomAt(s - 1).dark.lightnessF()); }
    }
    // The shade is read from the settings at every use.
    Settings::shared().set(QStringLiteral("shade"), 9);
    // The stored 9 is beyond the last shade and is held to 4. Once the key is removed, the shade
    // falls back to 2.
    EXPECT_EQ(Theme::panel().dark, Theme::panelAt(4).dark);
    Settings::shared().remove(QStringLiteral("shade"));
    EXPECT_EQ(Theme::panel().dark, Theme::panelAt(2).dark);
}

TEST(Panels, SheetLooks)
{
    const Theme::Dynamic colour = Theme::panelAt(2);
    // Glass look: the glass surface at each sheet's radius, no border, no shadow.
    for (auto [kind, radius] : {std::pair{SheetKind::Rail, 22.0}, {SheetKind::Dock, 16.0}, {SheetKind::Floating, 18.0}}) {
        // The radius passed in is 30 each time, yet 22, 16 and 18 are expected: under the glass
        // look the kind sets the radius, not the caller.
        const SheetLook l = sheetLook(kind, true, true, 2, colour, 30, true);
        EXPECT_EQ(l.radius, radius);
        EXPECT_TRUE(l.material);
        EXPECT_EQ(l.shadowAlpha, 0);
        EXPECT_FALSE(l.topHighlight);
    }
    // Classic with see-through panels: the colour over the material at the shade's opacity.
    for (auto [shade, opacity] : {std::pair{0, 0.55}, {4, 0.86}}) {
        const SheetLook l = sheetLook(SheetKind::Floating, false, true, shade, colour, 18, true);
        EXPECT_TRUE(l.material);
        EXPECT_NEAR(l.fill.alphaF(), opacity, 0.005);
        EXPECT_EQ(l.radius, 14);
        EXPECT_TRUE(l.clips && l.topHighlight);
        EXPECT_EQ(l.shadowAlpha, 0.25);
    }
    // Classic with the setting off: solid cards.
    const SheetLook solid = sheetLook(SheetKind::Rail, false, false, 3, colour, 22, false);
    EXPECT_FALSE(solid.material);
    EXPECT_EQ(solid.fill, colour.light);
    // The classic dock: untinted material, a flat edge, a deeper shadow, no clipping.
    const SheetLook dock = sheetLook(SheetKind::Dock, false, false, 2, colour, 16, true);
    EXPECT_TRUE(dock.material && dock.stroke.isValid() && !dock.fill.isValid() && !dock.clips);
    EXPECT_EQ(dock.shadowAlpha, 0.4);
    EXPECT_EQ(dock.shadowDy, 8);
    // A glass sheet never looks at the look.
    EXPECT_EQ(sheetLook(SheetKind::GlassSheet, false, false, 2, colour, 30, true).radius, 30);
}

TEST(Panels, ClassicCardCutsItsContentAtTheCorners)
{
    QWidget top;
    top.resize(200, 120);
    auto* panel = new FloatingPanel(SheetKind::ClassicFloating, &top);
    panel->setGeometry(0, 0, 200, 120);
    auto* child = new QWidget(panel);
    // The child covers the whole panel in red, so the pixel at (1, 1) can differ from red only if
    // the panel's rounded corner also cuts its children, not just its own background.
    child->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::red);
    child->setPalette(pal);
    child->setGeometry(panel->rect());
    top.show();
    QApplication::processEvents();
    const QImage img = top.grab().toImage();
    EXPECT_NE(img.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(100, 60), QColor(Qt::red));
}

TEST(ButtonStyle, FeelByState)
{
    using F = SYButtonStyle::Feel;
    struct Case { bool enabled, hovered, pressed; F feel; };
    // The feel's first number is the brightness and its last the opacity. Pressing darkens only
    // together with hover: without it the brightness stays 0, while the middle number still drops
    // to 0.97. Being disabled overrides hover.
    const QList<Case> cases = {
        {true, false, false, {0, 1, 1}},
        {true, true, false, {0.08, 1, 1}},
        {true, true, true, {-0.04, 0.97, 1}},
        {true, false, true, {0, 0.97, 1}},
        {false, true, false, {0, 1, 0.4}},
    };
    for (const Case& c : cases) EXPECT_EQ(SYButtonStyle::feel(c.enabled, c.hovered, c.pressed), c.feel);
}

namespace {
// Waits until an animated value reaches `to`; on a busy machine the animation takes its time.
template <class F> bool settles(F value, double to)
{
    // qWaitFor runs the event loop between polls, which lets the animations advance, and returns
    // false when the time is up. Values are compared with a tolerance because they are floating
    // point.
    return QTest::qWaitFor([&] { return std::abs(value() - to) < 1e-6; }, test::patient(1000));
}
} // namespace

TEST(ButtonStyle, HoverBrightensAndSettles)
{
    QPushButton button(QStringLiteral("Go"));
    SYButtonStyle* style = SYButtonStyle::apply(&button);
    EXPECT_EQ(SYButtonStyle::apply(&button), style);
    button.show();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    // The animations run on the wall clock: each is waited for until it settles.
    EXPECT_TRUE(settles([&] { return style->effect()->brightness(); }, 0.08));
    // No Leave event is sent first, so the button is disabled while still hovered and has to fade
    // to 0.4 all the same.
    button.setEnabled(false);
    EXPECT_TRUE(settles([&] { return style->effect()->opacity(); }, 0.4));
}

TEST(ButtonStyle, CalmPanelsWakeUnderThePointer)
{
    QWidget panel;
    CalmUntilHover* calm = CalmUntilHover::apply(&panel);
    // The cast is unchecked: it relies on apply() having installed a FeelEffect on the panel. The
    // calm values below are read without waiting, so they must be in place as soon as apply()
    // returns.
    auto* effect = static_cast<FeelEffect*>(panel.graphicsEffect());
    EXPECT_EQ(effect->saturation(), 0.35);
    EXPECT_EQ(effect->opacity(), 0.92);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&panel, &enter);
    EXPECT_TRUE(calm->hovered());
    EXPECT_TRUE(settles([&] { return effect->saturation(); }, 1.0));
    EXPECT_TRUE(settles([&] { return effect->opacity(); }, 1.0));

    QWidget block;
    HoverGlow::apply(&block);
    QApplication::sendEvent(&block, &enter);
    EXPECT_TRUE(settles([&] { return static_cast<FeelEffect*>(block.graphicsEffect())->brightness(); }, 0.09));
}

TEST(ButtonStyle, BrightnessAndSaturation)
{
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setPixel(0, 0, qRgba(100, 50, 0, 255));
    // Brightness is added, not multiplied: 0.08 of 255 is about 20, so red goes from 100 to 120
    // and blue from 0 to 20. A factor would have left blue at 0.
    const QRgb up = FeelEffect::adjusted(img, 0.08, 1).pixel(0, 0);
    EXPECT_EQ(qRed(up), 120);
    EXPECT_EQ(qBlue(up), 20);
    const QRgb grey = FeelEffect::adjusted(img, 0, 0).pixel(0, 0);
    EXPECT_EQ(qRed(grey), qGreen(grey));
}

TEST(Backdrop, LightStrengthAndPlacement)
{
    EXPECT_EQ(ambientStrength(0), 0.34);
    EXPECT_EQ(ambientStrength(4), 0.09);
    EXPECT_NEAR(roomOpacity(0), 0.83, 1e-9);
    EXPECT_NEAR(roomOpacity(2), 0.90, 1e-9);
    // The light reaches a tenth of the size past each edge: 800 wide gives 80 on either side, so x
    // is -80 and the width 960.
    EXPECT_EQ(ambientRect(QSizeF(800, 450)), QRectF(-80, -45, 960, 540));
    EXPECT_EQ(ambientImage(QImage(1920, 1080, QImage::Format_RGB32)).size(), QSize(96, 54));
}

// The room takes on the camera's colour where the light shines, and loses it without a frame.
TEST(Backdrop, RoomCarriesTheLight)
{
    GlassRoom room;
    room.setPalette(Theme::palette(true));
    room.resize(400, 225);
    QImage frame(160, 90, QImage::Format_RGB32);
    frame.fill(QColor(255, 40, 40));
    // The unlit room is the baseline. Comparing how far red exceeds blue, rather than red alone,
    // keeps a mere change in brightness from passing as colour.
    const QColor plain = room.grab().toImage().pixelColor(200, 112);
    room.setAmbientFrame(frame);
    ASSERT_TRUE(room.hasLight());
    const QColor lit = room.grab().toImage().pixelColor(200, 112);
    EXPECT_GT(lit.red() - lit.blue(), plain.red() - plain.blue() + 10);
    room.setAmbientFrame(QImage());
    EXPECT_FALSE(room.hasLight());
}
