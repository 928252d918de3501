/*
 * Holds the camera-effects sheet's rules as free functions over plain values, with no state of
 * their own. FXSheet::refresh() puts the settings and job facts through footerState() and the
 * answer through footerText(), while firstFrame() picks the time of the first still. Ids and
 * preset names are matched as strings, so both sides of each match must change together.
 */
#include "sheets/FXPlan.h"
#include "effects/CameraFX.h"
#include <algorithm>
#include <cmath>

namespace sk::FXPlan {

// The sheet builds its tiles in this order and later compares tile i with entry i. The id is what
// ends up in the settings' bg.
const Background kBackgrounds[5] = {
    {"none", "As recorded", "person.crop.rectangle"},
    {"blur", "Blur", "aqi.medium"},
    {"mono", "Grey", "circle.lefthalf.filled"},
    {"color", "Colour", "paintpalette"},
    {"image", "Picture", "photo"},
};

QString percentText(double v)
{
    // Truncated as the number stands: 0.29 × 100 is just under 29, so it shows 28 %.
    const double x = std::isfinite(v) ? std::trunc(v * 100) : 0;
    return QString::number(static_cast<long long>(x)) + QStringLiteral(" %");
}

QString signedText(double v)
{
    // Rounds where percentText() truncates: 0.29 gives +29 here and 28 % there. Zero gives +0.
    return QString::asprintf("%+.0f", std::isfinite(v) ? v * 100 : 0.0);
}

QStringList presetNames()
{
    return {QStringLiteral("Soft focus background"), QStringLiteral("Studio: dark grey"),
            QStringLiteral("Brand colour backdrop"), QStringLiteral("Just better light")};
}

// Fields a preset doesn't name keep their values: the dark grey studio followed by the soft focus
// leaves warmth at 0.1. An unknown name returns s unchanged.
CameraFX::Settings applyPreset(CameraFX::Settings s, const QString& name)
{
    if (name == QLatin1String("Soft focus background")) {
        s.bg = QStringLiteral("blur");
        s.blur = 0.55;
        s.light = 0.25;
    } else if (name == QLatin1String("Studio: dark grey")) {
        s.bg = QStringLiteral("mono");
        s.blur = 0.6;
        s.light = 0.35;
        s.warmth = 0.1;
    } else if (name == QLatin1String("Brand colour backdrop")) {
        s.bg = QStringLiteral("color");
        s.color = QStringLiteral("#17142a");
        s.light = 0.3;
    } else if (name == QLatin1String("Just better light")) {
        s.light = 0.4;
        s.exposure = 0.12;
        s.warmth = 0.12;
        s.smooth = 0.25;
    }
    return s;
}

double firstFrame(double startAt, double length)
{
    // A playhead before the recording gives a negative start: −2 becomes 0. With a length of 40, a
    // start of 50 becomes 40.
    return std::min(std::max(length, 0.0), std::max(0.0, std::isfinite(startAt) ? startAt : 0.0));
}

Footer footerState(const CameraFX::Settings& s, bool haveFolder, bool rendering, bool cacheExists)
{
    // Tested before rendering, so a job still running for someone whose effects were just cleared
    // shows as NoEffects.
    if (!CameraFX::hasEffects(s) || !haveFolder) return Footer::NoEffects;
    if (rendering) return Footer::Rendering;
    return cacheExists ? Footer::Applied : Footer::NotApplied;
}

QString footerText(Footer f, const QString& name, double progress)
{
    switch (f) {
    case Footer::Rendering:
        // The small addition makes up for binary fractions: 0.29 × 100 falls just under 29 and
        // would otherwise floor to 28.
        return QStringLiteral("Applying the effects to ") + name + QStringLiteral("'s recording… ")
            + QString::number(static_cast<long long>(std::floor(std::clamp(progress, 0.0, 1.0) * 100 + 1e-9)))
            + QStringLiteral(" %");
    case Footer::Applied:
        return QStringLiteral("Applied: the preview and export use ") + name + QStringLiteral(" with these effects.");
    case Footer::NotApplied:
        return QStringLiteral("Not applied yet. Until then the preview shows ") + name
            + QStringLiteral(" as recorded; an export applies it first.");
    case Footer::NoEffects:
        return QStringLiteral("No effects: ") + name + QStringLiteral("'s recording plays as it is.");
    }
    return {};
}

QString applyLabel(const QString& name) { return QStringLiteral("Apply to ") + name + QStringLiteral("'s whole recording"); }

QList<ProjectDocument::Person> offered(const QList<ProjectDocument::Person>& people,
                                       const std::function<bool(const QString&)>& loaded)
{
    QList<ProjectDocument::Person> out;
    for (const auto& p : people)
        if (p.role != QLatin1String("screen") && loaded(p.id)) out << p;
    return out;
}

} // namespace sk::FXPlan
