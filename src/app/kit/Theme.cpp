/*
 * Supplies the program's colours, palettes and control font sizes. The greys come from tables of
 * five shades, paired into a dark and a light value, and a caller picks one side by a widget's
 * appearance, which is judged from that widget's palette. Applying an appearance sets that same
 * palette, so later tests on the window agree with it. Shade, glass and control size are read from
 * the settings at each request, while the look is settled at the first request and then kept.
 */
#include "kit/Theme.h"
#include "kit/Settings.h"
#include <QApplication>
#include <QFont>
#include <QWidget>
#include <array>

namespace sk {

const QColor& accent()
{
    static const QColor c(0x86, 0x52, 0xFF);
    return c;
}

QColor personColor(int index)
{
    static const std::array<QColor, 4> colours = {QColor(0x6B, 0xA4, 0xFF), QColor(0x3D, 0xD6, 0x8C),
                                                  QColor(0xF1, 0xA1, 0x0D), QColor(0xFF, 0x7A, 0xB6)};
    // The remainder of a negative number is negative or zero in C++, so 4 is added before a second
    // remainder: -1 stays -1, becomes 3 and picks the last colour, while 5 ends at 1.
    const int i = ((index % 4) + 4) % 4;
    return colours[static_cast<size_t>(i)];
}

namespace Theme {

namespace {
// Grey levels by shade: panel and room, dark (of 255) and light (fractions).
constexpr int kPanelDark[5] = {51, 43, 35, 27, 19};
constexpr double kPanelLight[5] = {1.00, 0.99, 0.97, 0.95, 0.92};
constexpr int kRoomDark[5] = {38, 30, 23, 16, 9};
constexpr double kRoomLight[5] = {0.98, 0.96, 0.93, 0.90, 0.86};

QColor white(double level) { return QColor::fromRgbF(float(level), float(level), float(level), 1.0f); }
int clampShade(int s) { return std::clamp(s, 0, 4); }
} // namespace

QColor Dynamic::on(const QWidget* w) const { return resolve(isDark(w)); }

Dynamic dynamic(const QColor& dark, const QColor& light) { return Dynamic{dark, light}; }

// A valid string property settles the answer alone: any text but "glass" means the classic look,
// even if the environment says "glass". A property of another type is passed over.
bool lookFrom(const QVariant& property, const std::optional<QString>& environment)
{
    if (property.isValid() && property.typeId() == QMetaType::QString)
        return property.toString() == QLatin1String("glass");
    if (environment) return *environment == QLatin1String("glass");
    return false;
}

bool liquid()
{
    // The lambda runs once, at the first call. The application and its property must be in place
    // by then, or they have no effect for the rest of the run.
    static const bool value = [] {
        const QVariant property = qApp ? qApp->property("SYLook") : QVariant();
        std::optional<QString> env;
        if (qEnvironmentVariableIsSet("SY_LOOK")) env = qEnvironmentVariable("SY_LOOK");
        return lookFrom(property, env);
    }();
    return value;
}

int shade() { return Settings::shared().shade(); }
bool glass() { return Settings::shared().glass(); }

Dynamic panelAt(int s)
{
    // Keeps the index inside the five entries: a shade of 7 becomes 4, which gives 19/255 for dark
    // and 0.92 for light.
    s = clampShade(s);
    return dynamic(white(kPanelDark[s] / 255.0), white(kPanelLight[s]));
}

Dynamic roomAt(int s)
{
    s = clampShade(s);
    return dynamic(white(kRoomDark[s] / 255.0), white(kRoomLight[s]));
}

Dynamic panel() { return panelAt(shade()); }
Dynamic room() { return roomAt(shade()); }

const Dynamic& limeInk()
{
    static const Dynamic ink = dynamic(QColor(180, 156, 255), QColor(90, 47, 208));
    return ink;
}

Dynamic label() { return dynamic(QColor(255, 255, 255, 217), QColor(0, 0, 0, 217)); }

Dynamic lineC()
{
    // The label's own alpha, 217 of 255, is replaced and not multiplied, so the line ends at
    // exactly the 0.1 set here.
    QColor d = label().dark, l = label().light;
    d.setAlphaF(0.1f);
    l.setAlphaF(0.1f);
    return dynamic(d, l);
}

ControlSize controlSizeFor(double s)
{
    // A raw scale of 0 counts as Regular and must not fall into the Small test. Both bounds are
    // strict, so 0.95 and 1.05 are still Regular.
    if (s != 0 && s < 0.95) return ControlSize::Small;
    if (s != 0 && s > 1.05) return ControlSize::Large;
    return ControlSize::Regular;
}

ControlSize controlSize() { return controlSizeFor(Settings::shared().uiScaleRaw()); }

double controlFontSize(ControlSize size)
{
    switch (size) {
    case ControlSize::Small: return 9.0;
    case ControlSize::Large: return 11.5;
    case ControlSize::Regular: break;
    }
    return 10.0;
}

bool isDark(const QWidget* w)
{
    const QPalette p = w ? w->palette() : QApplication::palette();
    return p.color(QPalette::Window).lightnessF() < 0.5;
}

QPalette palette(bool dark)
{
    QPalette p;
    // The window grey stays at the middle shade whatever the setting. Its values, about 0.14 and
    // 0.97, lie well on either side of the 0.5 that isDark tests.
    const QColor window = dark ? white(kPanelDark[2] / 255.0) : white(kPanelLight[2]);
    const QColor base = dark ? QColor(28, 28, 30) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(236, 236, 240) : QColor(24, 24, 28);
    const QColor muted = dark ? QColor(150, 150, 158) : QColor(110, 110, 118);
    const QColor button = dark ? QColor(58, 58, 62) : QColor(236, 236, 240);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(36, 36, 40) : QColor(245, 245, 247));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, limeInk().resolve(dark));
    p.setColor(QPalette::Mid, dark ? QColor(70, 70, 76) : QColor(200, 200, 206));
    p.setColor(QPalette::Dark, dark ? QColor(20, 20, 22) : QColor(160, 160, 166));
    p.setColor(QPalette::Light, dark ? QColor(90, 90, 96) : QColor(255, 255, 255));
    // Setting a role without a group writes it for every group, so the disabled colours must come
    // after the general ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

void applyAppearance(QWidget* window, const Settings& settings)
{
    switch (settings.scheme()) {
    case Settings::Scheme::Dark: window->setPalette(palette(true)); break;
    case Settings::Scheme::Light: window->setPalette(palette(false)); break;
    case Settings::Scheme::System: window->setPalette(QApplication::palette()); break;
    }
    QFont f = window->font();
    f.setPointSizeF(controlFontSize(controlSizeFor(settings.uiScaleRaw())));
    window->setFont(f);
}

} // namespace Theme
} // namespace sk
