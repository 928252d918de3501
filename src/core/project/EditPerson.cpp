/*
 * Stores the mix, framing and camera effects of one person, each in its own container keyed by
 * pid. Every setter ignores a pid that is not in people, changes a copy of the container and then
 * writes it back. Framing and effects at their defaults are removed instead of stored, and a
 * container left empty goes too, while a mix row always stays.
 */
#include "project/Edit.h"
#include <QJsonArray>
#include <cmath>

namespace sk {

namespace {

// Two decimals, halves away from zero. A value that is not finite cannot be stored in JSON,
// so it is stored as the field's default instead.
double round2(double v, double fallback)
{
    if (!std::isfinite(v)) return fallback;
    // For example 1.237 becomes 1.24 and -0.125 becomes -0.13.
    const double r = std::round(v * 100.0) / 100.0;
    return std::isfinite(r) ? r : v; // v * 100 overflowed: v is already far beyond two decimals
}

// Stores `container` under `key`, or removes the entry when it is empty.
void storeOrDrop(QJsonObject& doc, const QString& key, const QJsonObject& container)
{
    if (container.isEmpty())
        doc.remove(key);
    else
        doc.insert(key, container);
}

} // namespace

Framing Edit::defaultFraming(const QString& pid) const
{
    Framing f;
    // The default differs by person: a screen starts with fit on, anybody else with it off.
    // Turning fit off for a screen is thus a change that has to be stored.
    f.fit = screens.contains(pid);
    return f;
}

void Edit::setMix(const QString& pid, const QJsonObject& patch)
{
    if (!people.contains(pid)) return;
    QJsonObject audio = objectOr(doc, QStringLiteral("audio"));
    // The defaults apply only when the person has no row yet. An existing row is patched as it
    // stands, and keys it lacks are not filled in.
    QJsonObject row = object(audio.value(pid))
                          .value_or(QJsonObject{{"vol", 0},
                                                {"mute", false},
                                                {"solo", false},
                                                {"env", QJsonArray{}},
                                                {"hp", true},
                                                {"comp", true},
                                                {"nudge", 0}});
    merge(row, patch);
    audio.insert(pid, row);
    doc.insert(QStringLiteral("audio"), audio);
}

void Edit::setFraming(const QString& pid, const Framing& f)
{
    if (!people.contains(pid)) return;
    QJsonObject framing = objectOr(doc, QStringLiteral("framing"));
    // A missing entry stands for the default, so going back to the default deletes the entry.
    if (f == defaultFraming(pid)) {
        framing.remove(pid);
    } else {
        // A value that is not finite is stored as 1 for z and as 0 for the other numbers.
        framing.insert(pid, QJsonObject{{"z", round2(f.z, 1)},
                                        {"x", round2(f.x, 0)},
                                        {"y", round2(f.y, 0)},
                                        {"fit", f.fit},
                                        {"cl", round2(f.cl, 0)},
                                        {"cr", round2(f.cr, 0)},
                                        {"ct", round2(f.ct, 0)},
                                        {"cb", round2(f.cb, 0)}});
    }
    storeOrDrop(doc, QStringLiteral("framing"), framing);
}

void Edit::setFX(const QString& pid, const CameraFX::Settings& s)
{
    if (!people.contains(pid)) return;
    QJsonObject fx = objectOr(doc, QStringLiteral("fx"));
    // Exposure and warmth count in both directions, so their size is compared; light and smooth
    // count only above the threshold. An exposure of -0.2 is stored, but -0.005 on its own counts
    // as no change and removes the entry.
    const bool changes = s.bg != QLatin1String("none") || s.image.has_value() || s.light > 0.01 ||
                         std::abs(s.exposure) > 0.01 || std::abs(s.warmth) > 0.01 || s.smooth > 0.01;
    if (changes)
        fx.insert(pid, s.json());
    else
        fx.remove(pid);
    storeOrDrop(doc, QStringLiteral("fx"), fx);
}

} // namespace sk
