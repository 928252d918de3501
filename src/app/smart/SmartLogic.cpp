/*
 * Works out what the panel shows and what its buttons write, from voices, an edit and plain
 * numbers passed in as arguments. Measured voices go through levelList into levelVolumes, silences
 * go through pausePlan, and dropouts yields glitches that shownGlitches narrows to those still in
 * the cut. Loudness and gate frames run at 20 to the second. Apart from the table of presets
 * nothing is kept between calls.
 */
#include "smart/SmartLogic.h"
#include "editor/VoiceLogic.h"
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace sk::smart {

const QList<Preset>& cleanPresets()
{
    static const QList<Preset> presets = {
        {QStringLiteral("Off"), {{"hp", false}, {"comp", false}, {"nr", 0}, {"dr", 0}}},
        {QStringLiteral("Light"), {{"hp", true}, {"comp", true}, {"nr", 0.3}, {"dr", 0.2}}},
        {QStringLiteral("Standard"), {{"hp", true}, {"comp", true}, {"nr", 0.5}, {"dr", 0.35}}},
        {QStringLiteral("Strong"), {{"hp", true}, {"comp", true}, {"nr", 1}, {"dr", 0.8}}},
    };
    return presets;
}

QJsonObject presetPatch(const Preset& preset, int peopleCount)
{
    QJsonObject patch = preset.keys;
    // Written as false too, so that going from Standard back to Off clears an earlier true. The
    // count includes screen recordings: one speaker and one screen recording make 2, which turns
    // it on.
    patch.insert(QStringLiteral("xt"), preset.name != QLatin1String("Off") && peopleCount > 1);
    return patch;
}

void applyPreset(Edit& edit, const Preset& preset)
{
    const QJsonObject patch = presetPatch(preset, int(edit.people.size()));
    for (const QString& pid : edit.people)
        if (!edit.screens.contains(pid)) edit.setMix(pid, patch);
}

QString percentText(double value)
{
    if (value == 0) return QStringLiteral("off");
    // The tiny addend makes up for binary fractions before truncation: 0.29 * 100 comes out just
    // under 29 and would read "28 %".
    return QString::number(int(std::trunc(value * 100 + 1e-9))) + QStringLiteral(" %");
}

double roundStep(double value, double step)
{
    if (!std::isfinite(value) || step <= 0) return 0;
    return std::round(value / step) * step;   // std::round takes halves away from zero
}

QList<Level> levelList(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens)
{
    QList<Level> out;
    for (const Voices::Speech& v : Voices::speaking(voices, screens)) out.append({v.pid, v.level});
    return out;
}

QMap<QString, double> levelVolumes(const QList<Level>& list)
{
    QMap<QString, double> out;
    if (list.size() < 2) return out;
    double sum = 0;
    for (const Level& l : list) sum += l.med;
    const double mean = sum / double(list.size());
    // Levels of -20 and -26 dB have a mean of -23, so the two voices get -3 and +3 dB and meet
    // there.
    for (const Level& l : list) out.insert(l.pid, std::clamp(roundStep(mean - l.med, 0.5), -12.0, 12.0));
    return out;
}

double levelFill(double med, double vol)
{
    return std::clamp((med + vol + 50) / 40, 0.0, 1.0);
}

std::vector<Smart::Pause> pausePlan(const std::vector<Speakers::Voice>* voices, double length, double minGap,
                                    double keep, const Edit& edit)
{
    std::vector<Smart::Pause> plan;
    if (!voices) return plan;
    for (const auto& [a, b] : Smart::silences(*voices, length, minGap)) {
        // A silence from 10 to 13 s with keep 0.6 becomes a cut from 10.3 to 12.7, with 0.3 s of
        // air left on either side.
        const double s = a + keep / 2, e = b - keep / 2;
        if (e - s <= 0.1 + 1e-9) continue;
        const std::optional<double> p = edit.playable(s);
        // When the first playable moment from s on lies at or past e, an earlier cut already took
        // the span, so it is not planned again.
        if (p && *p < e) plan.emplace_back(s, e);
    }
    return plan;
}

std::vector<Smart::Glitch> dropouts(const std::vector<Speakers::Voice>& voices, const QSet<QString>& screens)
{
    std::vector<Smart::Glitch> out;
    for (const Speakers::Voice& v : voices) {
        if (screens.contains(v.id)) continue;
        const std::vector<float>& env = v.loud.env;
        const long long m = (long long)env.size();
        long long a = -1;
        for (long long i = 0; i <= m; ++i) {
            const bool quiet = i < m && env[size_t(i)] <= -89.5f;
            if (quiet) {
                if (a < 0) a = i;
                continue;
            }
            // Eight quiet frames make 0.4 s. Frames 100 to 110 in a recording with offset 2 give a
            // dropout from 7.0 to 7.5 s on the show clock.
            if (a >= 0 && double(i - a) / 20 >= 0.4 - 1e-9 && a > 20 && i < m - 20)
                out.push_back({v.id, v.offset + double(a) / 20, v.offset + double(i) / 20, QStringLiteral("dropout")});
            a = -1;
        }
    }
    return out;
}

void sortGlitches(std::vector<Smart::Glitch>& glitches)
{
    std::stable_sort(glitches.begin(), glitches.end(),
                     [](const Smart::Glitch& a, const Smart::Glitch& b) { return a.s0 < b.s0; });
}

std::vector<Smart::Glitch> shownGlitches(const std::vector<Smart::Glitch>& glitches, const Edit& edit)
{
    std::vector<Smart::Glitch> out;
    for (const Smart::Glitch& g : glitches) {
        const std::optional<double> p = edit.playable(g.s0);
        if (p && *p < g.s1) out.push_back(g);
    }
    return out;
}

double glitchJump(const Smart::Glitch& glitch, const Edit& edit)
{
    const std::optional<double> p = edit.playable(glitch.s0);
    return p ? std::max(glitch.s0, *p) : glitch.s0;
}

QString clearText(bool soundChecked)
{
    return soundChecked ? QStringLiteral("All clear in the cut.")
                        : QStringLiteral("No picture faults in the cut. The sound was not checked: its levels "
                                         "could not be measured.");
}

double blockTarget(double length)
{
    double x = length / 10;
    // Negated so that a length that is not a number also ends at 300. A programme of 3600 s gives
    // 360 and is held to 300; one of 100 s gives 10 and is raised to 20.
    if (!(x < 300)) x = 300;
    return x > 20 ? x : 20;
}

int wordCount(const QJsonValue& words)
{
    if (!words.isObject()) return 0;
    int n = 0;
    const QJsonObject o = words.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isArray()) n += int(it.value().toArray().size());
    return n;
}

QString copyText(const QString& title, const QString& description, const QString& chapters)
{
    return title + QStringLiteral("\n\n") + description + QStringLiteral("\n\n") + chapters;
}

QString auditionKey(const QString& pid, bool cleaned)
{
    return pid + (cleaned ? QStringLiteral(" after") : QStringLiteral(" before"));
}

Clip auditionClip(double showTime, double offset, double duration)
{
    Clip c;
    c.start = std::max(0.0, showTime - offset);
    // Past the recording's end this goes negative, and plays() then says no.
    c.length = std::min(duration - c.start, 8.0);
    if (!std::isfinite(c.length)) c.length = 0;
    return c;
}

std::vector<bool> clipGate(const std::vector<bool>& mask, double start)
{
    // Clamped before the cast, so a clip that starts beyond the mask gets an empty gate. A start
    // of 1.26 s drops 25 frames.
    const size_t drop = size_t(std::clamp(std::floor(start * 20), 0.0, double(mask.size())));
    return std::vector<bool>(mask.begin() + long(drop), mask.end());
}

} // namespace sk::smart
