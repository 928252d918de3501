/*
 * Turns a stored row into a Settings value and back. The constructor and json() share the same key
 * names, so a key renamed in one must be renamed in the other.
 */
#include "effects/CameraFXSettings.h"
#include "util/Json.h"

namespace sk::CameraFX {

namespace {
// A number key: its default when absent, 0 when present but not a number.
double number(const QJsonObject& o, const char* key, double missing)
{
    return numOr(o, QLatin1String(key), missing);
}
} // namespace

Settings::Settings(const std::optional<QJsonObject>& row)
{
    if (!row) return;
    const QJsonObject& o = *row;
    // The member defaults are already set here, so passing a field as its own fallback keeps them:
    // a row without "blur" stays at 0.5.
    bg = strOr(o, QStringLiteral("bg"), bg);
    blur = number(o, "blur", blur);
    color = strOr(o, QStringLiteral("color"), color);
    // An empty string leaves the picture unset, so json() writes no "image" key for it.
    if (const auto s = str(o.value(QStringLiteral("image"))); s && !s->isEmpty()) image = *s;
    light = number(o, "light", light);
    exposure = number(o, "exposure", exposure);
    warmth = number(o, "warmth", warmth);
    smooth = number(o, "smooth", smooth);
    edge = number(o, "edge", edge);
    best = boolean(o.value(QStringLiteral("best"))).value_or(false);
}

QJsonObject Settings::json() const
{
    QJsonObject o{
        {QStringLiteral("bg"), bg},
        {QStringLiteral("blur"), blur},
        {QStringLiteral("color"), color},
        {QStringLiteral("light"), light},
        {QStringLiteral("exposure"), exposure},
        {QStringLiteral("warmth"), warmth},
        {QStringLiteral("smooth"), smooth},
        {QStringLiteral("edge"), edge},
        {QStringLiteral("best"), best},
    };
    if (image) o.insert(QStringLiteral("image"), *image);
    return o;
}

} // namespace sk::CameraFX
