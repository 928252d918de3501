/*
 * Rounds and labels slider volumes and evens out the loudness between speaking people.
 * levelVoices() collects the ids of the screen recordings and passes them with the player's voice
 * analysis to levels(), which filters through speaking() and turns each remaining level into a
 * volume. Only levelVoices() touches the editor.
 */
#include "editor/VoiceLogic.h"
#include "editor/Editor.h"
#include "playback/ShowPlayer.h"
#include "project/ProjectDocument.h"
#include "document/Document.h"
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace sk::Voices {

double storedVolume(double db)
{
    if (!std::isfinite(db)) return 0;
    // Doubling, rounding and halving gives half steps: 3.3 becomes 6.6, then 7, then 3.5.
    const double v = std::clamp(std::round(db * 2) * 0.5, kMinDb, kMaxDb);
    return v + 0.0;   // -0 becomes 0
}

QString dbText(double db)
{
    return QString::asprintf("%+.1f dB", db + 0.0);
}

QList<Speech> speaking(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens)
{
    std::vector<Speakers::Voice> people;
    for (const Speakers::Voice& v : voices)
        if (!screens.contains(v.id)) people.push_back(v);
    const std::vector<float> levels = Speakers::speechLevels(people);
    QList<Speech> out;
    // Levels are matched to people by index, so screens must be dropped before measuring.
    for (size_t i = 0; i < people.size(); ++i)
        if (levels[i] > -80) out.append(Speech{people[i].id, double(levels[i])});
    return out;
}

QList<Level> levels(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens)
{
    const QList<Speech> used = speaking(voices, screens);
    if (used.size() < 2) return {};
    double sum = 0;
    for (const Speech& u : used) sum += u.level;
    const double mean = sum / double(used.size());
    QList<Level> out;
    for (const Speech& u : used) {
        // Levels of -20 and -30 have the mean -25 and get -5 and +5 dB.
        const double vol = std::clamp(std::round((mean - u.level) * 2) / 2, -12.0, 12.0);
        out.append(Level{u.pid, vol + 0.0});
    }
    return out;
}

void levelVoices(Editor& ed)
{
    if (!ed.show() || !ed.document()) return;
    const auto& voices = ed.show()->voices();
    if (!voices) return;
    QSet<QString> screens;
    for (const ProjectDocument::Person& p : ed.document()->value().people())
        if (p.role == QLatin1String("screen")) screens.insert(p.id);
    const QList<Level> set = levels(*voices, screens);
    if (set.isEmpty()) return;
    ed.change(QStringLiteral("Level voices"), [set](Edit& e) {
        for (const Level& l : set) e.setMix(l.pid, QJsonObject{{"vol", l.vol}});
    });
}

} // namespace sk::Voices
