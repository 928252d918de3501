#pragma once
#include "analysis/Glitches.h"
#include "analysis/Smart.h"
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace sk {

// The Smart panel's view state, one per editor window. Never saved: a newly opened window starts
// from these values.
struct SmartState {
    double minGap = 1.2;                    // shortest silence "Tighten pauses" shortens (s)
    double keep = 0.6;                      // air left in each shortened pause (s)
    std::optional<QString> busy;            // label of the running job
    double progress = 0;                    // fraction done of the running job
    std::optional<QList<Smart::Chapter>> chapters;
    QString title;
    QString description;
    std::optional<QList<Smart::Highlight>> highlights;
    std::optional<QString> error;           // text of the last failed job
    QString tab = QStringLiteral("Audio");  // "Audio", "Video" or "Text"
    std::optional<std::vector<Smart::Glitch>> glitches;
    bool glitchSound = true;                // whether the last glitch check examined the sound
    std::optional<QString> listening;       // running audition: "<pid> before" / "<pid> after"
};

} // namespace sk
