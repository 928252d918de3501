#pragma once
// The camera-effects sheet's decisions, apart from its widgets: the background choices, the
// number texts, the presets, the tile action, the first frame time and the footer's state.
#include "effects/CameraFXSettings.h"
#include "project/ProjectDocument.h"
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace sk::FXPlan {

struct Background {
    const char* id;
    const char* label;
    const char* icon;
};
// "none" As recorded, "blur" Blur, "mono" Grey, "color" Colour, "image" Picture.
extern const Background kBackgrounds[5];

// 0.29 → "28 %" (truncated toward zero); −0.3 → "-30" / 0.12 → "+12".
QString percentText(double v);
QString signedText(double v);

// The presets by name, each changing only its own fields.
QStringList presetNames();
CameraFX::Settings applyPreset(CameraFX::Settings s, const QString& name);

// The frame a person's sheet opens on: the playhead inside the recording, within 0…length.
double firstFrame(double startAt, double length);

// What the footer says, chosen in this order.
enum class Footer { Rendering, Applied, NotApplied, NoEffects };
Footer footerState(const CameraFX::Settings& s, bool haveFolder, bool rendering, bool cacheExists);
// The footer's text for a state, a person's name ("them" without one) and the render progress.
QString footerText(Footer f, const QString& name, double progress = 0);
QString applyLabel(const QString& name);

// The people the sheet offers: not the screen recording, and only with a loaded recording.
QList<ProjectDocument::Person> offered(const QList<ProjectDocument::Person>& people,
                                       const std::function<bool(const QString&)>& loaded);

} // namespace sk::FXPlan
