/*
 * Works out how loud a person plays at a given time and which filler words can be cut. gain joins
 * the stored volume, mute and solo flags and envelope into one linear factor. fillers finds the
 * words by pattern and pads them, stillPlayed keeps those the current pieces still play, and
 * fillersLeft runs one after the other.
 */
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
QJsonObject mixRow(const QJsonObject& doc, const QString& pid)
{
    return objectOr(objectOr(doc, QStringLiteral("audio")), pid);
}
} // namespace

Edit::Mix Edit::mix(const QString& pid) const
{
    const QJsonObject row = mixRow(doc, pid);
    return Mix{num(row.value(QStringLiteral("vol"))), boolean(row.value(QStringLiteral("mute"))).value_or(false),
               boolean(row.value(QStringLiteral("solo"))).value_or(false)};
}

// Interpolates linearly between the points and holds the first and last value outside them. The
// points must already be in order of time, as nothing sorts them here.
double Edit::envAt(const QList<QJsonObject>& points, double t)
{
    if (points.isEmpty()) return 0;
    const auto s = [&](qsizetype i) { return num(points[i].value(QStringLiteral("s"))); };
    const auto db = [&](qsizetype i) { return num(points[i].value(QStringLiteral("db"))); };
    if (t <= s(0)) return db(0);
    const qsizetype last = points.size() - 1;
    if (t >= s(last)) return db(last);
    for (qsizetype i = 0; i < last; ++i) {
        if (s(i + 1) >= t) {
            const double s0 = s(i), s1 = s(i + 1);
            // With 0 dB at 0 s and -6 dB at 10 s, t = 5 gives 0 + 5 / 10 * -6 = -3 dB. The lower
            // bound on the divisor prevents a division by zero.
            return db(i) + (t - s0) / std::max(s1 - s0, 0.000001) * (db(i + 1) - db(i));
        }
    }
    return 0;
}

double Edit::gain(const QString& pid, double t) const
{
    const QJsonObject audio = objectOr(doc, QStringLiteral("audio"));
    const Mix m = mix(pid);
    bool someoneSolo = false;
    // Only listed people are asked, so a solo flag left behind by somebody no longer in the list
    // silences nobody.
    for (const QString& p : people) {
        if (boolean(objectOr(audio, p).value(QStringLiteral("solo"))).value_or(false)) {
            someoneSolo = true;
            break;
        }
    }
    if (someoneSolo) {
        // Mute wins over solo: a person with both set stays silent.
        if (m.mute || !m.solo) return 0;
    } else if (m.mute) {
        return 0;
    }
    const QList<QJsonObject> points = objects(objectOr(audio, pid).value(QStringLiteral("env"))).value_or(QList<QJsonObject>{});
    // Volume and envelope are both in decibels, so they add up before the conversion.
    const double x = m.vol + envAt(points, t);
    // 0 dB gives 1, and the cap at 12 dB gives at most about 3.98. Below -80 dB the result stays
    // at 0.0001, which is exactly -80 dB, so the curve has no jump there; only mute and solo give
    // a true 0.
    if (x >= -80) return std::pow(10.0, std::min(x, 12.0) / 20);
    return 0.0001;
}

namespace {
// What the removal cuts before and after each filler word, in seconds.
constexpr double kFillerPad = 0.04;
} // namespace

QList<Edit::FillerRange> Edit::fillers(const QJsonObject& words, const std::vector<Speakers::Voice>* voices)
{
    // Anchored at both ends, so "Um," and "uhhh" match but "umbrella" does not.
    const QRegularExpression filler(QStringLiteral("^(um+|umm+|uh+|uhm+|erm+|er|ah+|hmm+|mm+|mhm)[,.!?…]*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<FillerRange> out;
    for (auto it = words.begin(); it != words.end(); ++it) {
        const QString pid = it.key();
        const QList<QJsonObject> rows = objects(it.value()).value_or(QList<QJsonObject>{});
        for (const QJsonObject& r : rows) {
            const QString w = str(r.value(QStringLiteral("w"))).value_or(QString());
            if (w.isEmpty() || !filler.match(w).hasMatch()) continue;
            const double t0 = num(r.value(QStringLiteral("t0")));
            const double s0 = t0 - kFillerPad;
            // A word without an end time is taken to last 0.3 s: t0 = 10 gives a range from 9.96
            // to 10.34.
            const double s1 = (r.contains(QStringLiteral("t1")) ? num(r.value(QStringLiteral("t1"))) : t0 + 0.3) + kFillerPad;
            if (voices) {
                // The frame under the filler's middle: left out when it names somebody else.
                const double frame = std::floor((s0 + s1) / 2 * Speakers::kFramesPerSecond) / Speakers::kFramesPerSecond;
                const QStringList talking = Speakers::talkersAt(*voices, frame);
                // One other name is enough to drop the filler, even if pid talks too. A frame that
                // names nobody keeps it.
                if (std::any_of(talking.begin(), talking.end(), [&pid](const QString& id) { return id != pid; })) continue;
            }
            out.push_back(FillerRange{pid, s0, s1});
        }
    }
    // The words come grouped by person, so this sort is what puts the ranges in time order.
    std::stable_sort(out.begin(), out.end(), [](const FillerRange& a, const FillerRange& b) { return a.s0 < b.s0; });
    return out;
}

QList<Edit::FillerRange> Edit::stillPlayed(const QList<FillerRange>& fillers) const
{
    // The word itself counts, not the pad cut with it: a line cut around a filler leaves the
    // pad before it playing, yet the filler is gone.
    QList<FillerRange> out;
    for (const FillerRange& f : fillers) {
        // Takes the pad off again: 9.96 to 10.34 becomes 10 to 10.3. The max covers a stored end
        // that lies before the start.
        const double w0 = f.s0 + kFillerPad, w1 = std::max(w0, f.s1 - kFillerPad);
        const std::optional<double> p = playable(w0);
        // The equality lets a word of no length count, since w1 equals w0 there and *p < w1 could
        // not hold.
        if (p && (*p == w0 || *p < w1)) out.append(f);
    }
    return out;
}

QList<Edit::FillerRange> Edit::fillersLeft(const QJsonObject& words, const std::vector<Speakers::Voice>* voices) const
{
    return stillPlayed(fillers(words, voices));
}

} // namespace sk
