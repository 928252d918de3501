/*
 * Turns recordings into loudness per 50 ms, loudness into who speaks when, and that into a list of
 * camera shots. analyze builds the envelope, and loudness derives a speech threshold for each
 * recording from it. frames compares voices by their margin over their own threshold, so a quiet
 * microphone can compete with a loud one. segments votes those frames into turns, and plan and
 * withScreen lay shots over the turns. speechLevels runs the frames and segments steps itself to
 * find each person's turns. No state is kept between calls.
 */
#include "analysis/Speakers.h"
#include "media/AudioReader.h"
#include "util/Error.h"
#include "util/Json.h"
#include <algorithm>
#include <cmath>
#include <map>

namespace sk::Speakers {

namespace {
constexpr int kFrameSamples = kAnalysisRate / kFramesPerSecond;

float percentile(const std::vector<float>& sorted, double p)
{
    if (sorted.empty()) return -90;
    const double q = std::clamp(p, 0.0, 1.0);
    return sorted[size_t(double(sorted.size() - 1) * q)];
}

// Frames in a show of `length` seconds; a nonsense length gives none, a huge one is capped
// at a day.
long long frameCount(double length)
{
    // A started frame counts in full: 1.01 s gives ceil(20.2) = 21 frames. The finite test keeps
    // NaN and infinity out of the integer conversion.
    if (!std::isfinite(length) || length <= 0) return 0;
    return clampToInt(std::ceil(length * kFramesPerSecond), 0, 24LL * 3600 * kFramesPerSecond);
}
} // namespace

std::optional<Loudness> analyze(const QString& path)
{
    auto reader = media::AudioReader::open(path, {kAnalysisRate, 1});
    if (!reader) return std::nullopt;
    std::vector<float> env;
    std::vector<bool> voiced;
    std::vector<float> chunk;
    std::vector<float> frame(kFrameSamples);
    double sum = 0;
    int n = 0;
    for (;;) {
        // Damage is skipped as silence (and noted); only a sound that yields nothing fails.
        const media::ReadStatus s = reader->readOn(chunk);
        if (s == media::ReadStatus::End) break;
        // sum and n carry over from one chunk to the next, so chunks may end in the middle of a
        // frame. A last stretch shorter than 800 samples adds no envelope value.
        for (float v : chunk) {
            sum += double(v) * double(v);
            frame[size_t(n)] = v;
            if (++n == kFrameSamples) {
                const double rms = std::sqrt(sum / kFrameSamples);
                // The bound of 1e-6 keeps log10 away from zero on digital silence. It gives -120
                // dB, which is then raised to -90; an rms of 0.1 gives -20 dB.
                const double level = 20 * std::log10(std::max(rms, 1e-6));
                env.push_back(level < -90 ? -90.0f : float(level));
                // Silence needs no look for a pitch.
                voiced.push_back(level > -70 && voicedFrame(frame.data()));
                sum = 0;
                n = 0;
            }
        }
    }
    // env and voiced got one entry each per full frame, so they share indices. loudness leaves
    // voiced empty, which is why it is set afterwards.
    Loudness out = loudness(std::move(env));
    out.voiced = std::move(voiced);
    return out;
}

bool voicedFrame(const float* x)
{
    constexpr int kDecimate = 4, kN = kFrameSamples / kDecimate;
    constexpr int kMinLag = 10, kMaxLag = 100;   // at 4 kHz: 400 Hz … 40 Hz
    float y[kN];
    // Starting from the first sample makes the first difference zero instead of a false jump.
    float prev = x[0];
    // The four differences telescope, so past the first value y[i] is x[4i + 3] - x[4i - 1]: 800
    // samples become 200.
    for (int i = 0; i < kN; ++i) {
        float acc = 0;
        for (int k = 0; k < kDecimate; ++k) {
            const float v = x[i * kDecimate + k];
            acc += v - prev;
            prev = v;
        }
        y[i] = acc;
    }
    double best = 0;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        // Both energies cover the same pairs as xy, so the ratio stays comparable between lags
        // although the overlap shrinks from 190 pairs at lag 10 to 100 pairs at lag 100.
        for (int i = 0; i + lag < kN; ++i) {
            xy += double(y[i]) * y[i + lag];
            xx += double(y[i]) * y[i];
            yy += double(y[i + lag]) * y[i + lag];
        }
        // A frame with no energy left after differencing skips the division and ends as unvoiced.
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best >= 0.5;
}

Loudness loudness(std::vector<float> env)
{
    std::vector<float> sorted = env;
    std::sort(sorted.begin(), sorted.end());
    // The low and high percentiles stand in for minimum and maximum, so a few odd frames do not
    // move the threshold.
    const float floor = percentile(sorted, 0.15);
    const float peak = percentile(sorted, 0.985);
    // The threshold sits 35 % of the way from floor to peak, but 6 to 14 dB over the floor and not
    // below -62. Floor -60 and peak -30 give 10.5 dB, so -49.5; floor -80 and peak -70 give -74,
    // raised to -62.
    float thr = floor + std::clamp(0.35f * (peak - floor), 6.0f, 14.0f);
    thr = std::max(thr, -62.0f);
    // upper_bound skips every frame equal to the floor, so long digital silence at -90 does not
    // pull the median down. A constant or empty envelope leaves m at 0.
    const auto above = std::upper_bound(sorted.begin(), sorted.end(), floor);
    const size_t m = size_t(sorted.end() - above);
    const float med = m == 0 ? -90.0f : *(above + long(m / 2));
    return Loudness{std::move(env), thr, med};
}

// The result stays a double, negative before the recording starts, so callers must check its range
// before using it as an index. With offset 0.03 and t = 1.0 it is floor(0.995 * 20) = 19: that
// frame spans 0.98 to 1.03 and shares 30 ms with the show frame, while frame 20 shares 20 ms.
double envelopeFrame(const Voice& v, double t)
{
    // The middle of the show frame: with an offset off the 50 ms grid, the envelope frame under
    // it is the one that overlaps the show frame most.
    return std::floor((t + 0.5 / kFramesPerSecond - v.offset) * kFramesPerSecond);
}

Frames frames(const std::vector<Voice>& voices, double length)
{
    const long long n = frameCount(length);
    Frames out(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) {
        const double t = double(i) / kFramesPerSecond;
        int count = 0;
        double best = -1e9, second = -1e9;
        const Voice* winner = nullptr;
        for (const Voice& v : voices) {
            const double kd = envelopeFrame(v, t);
            // Written as a negation so that NaN is rejected too. A voice whose recording does not
            // cover this moment takes no part.
            if (!(kd >= 0) || kd >= double(v.loud.env.size())) continue;
            const double d = double(v.loud.env[size_t(kd)]) - double(v.loud.thr);
            if (!(d > 0)) continue;
            ++count;
            // second must take over the old best before best changes, as the cross-talk test below
            // needs the two largest margins.
            if (d > best) {
                second = best;
                best = d;
                winner = &v;
            } else if (d > second) {
                second = d;
            }
        }
        if (count == 0) continue;
        // Margins of 12 and 9 dB are cross-talk, 12 and 7 go to the louder voice. Equal margins
        // differ by 0 and so are cross-talk, whatever the order of voices.
        if (count > 1 && best - second < 4) out[size_t(i)] = QStringLiteral("*");
        else out[size_t(i)] = winner->id;
    }
    return out;
}

std::vector<float> speechLevels(const std::vector<Voice>& voices)
{
    constexpr double kAboveFloor = 8;   // dB over the person's own floor
    double length = 0;
    for (const Voice& v : voices) length = std::max(length, v.offset + double(v.loud.env.size()) / kFramesPerSecond);
    const Frames who = frames(voices, length);
    // Turns in half seconds, nothing held or joined.
    const std::vector<Segment> turns = segments(who, 0, 0);
    std::vector<float> out;
    for (const Voice& v : voices) {
        std::vector<float> sorted = v.loud.env;
        std::sort(sorted.begin(), sorted.end());
        const float floor = percentile(sorted, 0.15);
        // The frames of their own turns, without another voice's frames.
        std::vector<size_t> mine;
        // Turn bounds are show times, so they are turned back into show frames first and then
        // mapped through envelopeFrame to this recording's own frames.
        for (const Segment& turn : turns) {
            if (turn.who != v.id) continue;
            const auto last = std::min<long long>(std::llround(turn.s1 * kFramesPerSecond), (long long)who.size());
            for (long long i = std::llround(turn.s0 * kFramesPerSecond); i < last; ++i) {
                // Frames in which nobody passed a threshold stay in: they are the pauses inside
                // the turn, from which the person's own floor is read below.
                if (who[size_t(i)] && *who[size_t(i)] != v.id) continue;
                const double k = envelopeFrame(v, double(i) / kFramesPerSecond);
                if (k >= 0 && k < double(v.loud.env.size())) mine.push_back(size_t(k));
            }
        }
        std::vector<float> levels;
        for (size_t k : mine) levels.push_back(v.loud.env[k]);
        std::sort(levels.begin(), levels.end());
        // Their own floor is read on their turns alone: the rest of their recording carries the
        // others' voices, which would lift it.
        const float own = percentile(levels, 0.05);
        std::vector<float> speech, above;
        for (size_t k : mine) {
            const float level = v.loud.env[k];
            if (level <= floor) continue;
            above.push_back(level);
            // The index check covers a voiced list shorter than the envelope; frames past its end
            // count as unvoiced.
            const bool voiced = v.loud.voiced.empty() || (k < v.loud.voiced.size() && v.loud.voiced[k]);
            if (voiced && level >= own + kAboveFloor) speech.push_back(level);
        }
        std::vector<float>& used = speech.empty() ? above : speech;
        if (used.empty()) {
            out.push_back(-90);
            continue;
        }
        // nth_element is enough to place the middle value; with an even count this is the upper of
        // the two middle ones.
        const auto mid = used.begin() + long(used.size() / 2);
        std::nth_element(used.begin(), mid, used.end());
        out.push_back(*mid);
    }
    return out;
}

QStringList talkersAt(const std::vector<Voice>& voices, double t)
{
    // Margins are collected first because the 4 dB test needs the loudest one. The pointers refer
    // to ids inside voices, which outlives them. Margins of 10, 7 and 5 dB name the first two, in
    // the order of voices.
    std::vector<std::pair<double, const QString*>> margins;
    double best = -1e9;
    for (const Voice& v : voices) {
        const double k = envelopeFrame(v, t);
        if (!(k >= 0) || k >= double(v.loud.env.size())) continue;
        const double d = double(v.loud.env[size_t(k)]) - double(v.loud.thr);
        if (!(d > 0)) continue;
        margins.emplace_back(d, &v.id);
        best = std::max(best, d);
    }
    QStringList out;
    for (const auto& [d, id] : margins)
        if (best - d < 4 && !out.contains(*id)) out << *id;
    return out;
}

std::vector<Segment> merge(const std::vector<Segment>& segs)
{
    std::vector<Segment> out;
    for (const Segment& s : segs) {
        // Just the end is moved, without looking for a gap, so the input must be in time order and
        // gap-free.
        if (!out.empty() && out.back().who == s.who) out.back().s1 = s.s1;
        else out.push_back(s);
    }
    return out;
}

std::vector<Segment> segments(const Frames& fr, double minLen, double hold)
{
    const size_t F = fr.size();
    if (F == 0) return {};
    const double end = double(F) / kFramesPerSecond;
    const QString silence = QStringLiteral("_");

    std::vector<Segment> segs;
    for (size_t j = 0; j * 10 < F; ++j) {
        std::map<QString, int> counts;   // ordered by character codes: ties go to the first
        // Each block of ten frames casts one vote, and "*" competes like a person. The last block
        // may be shorter: 23 frames give blocks of 10, 10 and 3.
        for (size_t i = j * 10; i < std::min(F, j * 10 + 10); ++i)
            if (fr[i] && *fr[i] != silence) ++counts[*fr[i]];
        QString winner = silence;
        int most = 0;
        for (const auto& [label, c] : counts)
            if (c > most) {
                most = c;
                winner = label;
            }
        // A label needs at least three frames, even in a short last block; with fewer the block is
        // silence.
        if (most <= 2) winner = silence;
        segs.push_back({winner, double(j) * 0.5, std::min(double(j) * 0.5 + 0.5, end)});
    }
    segs = merge(segs);

    if (segs.size() >= 2) {
        // Starting at 1 leaves silence at the very beginning alone, since it has no speaker to
        // hold. With hold = 0 nothing changes.
        for (size_t i = 1; i < segs.size(); ++i)
            if (segs[i].who == silence && segs[i].s1 - segs[i].s0 < hold) segs[i].who = segs[i - 1].who;
        segs = merge(segs);
    }

    for (int pass = 0; pass < 40 && segs.size() >= 2; ++pass) {
        bool joined = false;
        std::vector<Segment> out;
        for (size_t i = 0; i < segs.size(); ++i) {
            const Segment& s = segs[i];
            if (s.s1 - s.s0 >= minLen) {
                out.push_back(s);
                continue;
            }
            const bool last = i + 1 == segs.size();
            // A short segment goes to the longer neighbour, the earlier one on a tie. With minLen
            // 4 and lengths 5, 1 and 3, the middle one extends the first to 6, then the last
            // extends it to 9.
            if (!out.empty() && (last || out.back().s1 - out.back().s0 >= segs[i + 1].s1 - segs[i + 1].s0)) {
                out.back().s1 = s.s1;
                joined = true;
            } else if (!last) {
                // Growing the next segment in place means it is measured with the added time when
                // its turn comes in this same pass.
                segs[i + 1].s0 = s.s0;
                joined = true;
            } else {
                // Reached when all earlier segments were pushed forward into this one and it is
                // still short. Dropping it would lose the whole time range.
                out.push_back(s);
            }
        }
        segs = merge(out);
        if (!joined) break;
    }
    return segs;
}

namespace {
// Joins neighbouring shots with the same layout and tiles that meet.
std::vector<PlannedShot> join(const std::vector<PlannedShot>& shots)
{
    std::vector<PlannedShot> out;
    for (const PlannedShot& s : shots) {
        // The 0.01 s tolerance absorbs rounding, while a real gap keeps two equal shots apart.
        if (!out.empty() && out.back().lay == s.lay && out.back().slotIds == s.slotIds && std::abs(out.back().s1 - s.s0) < 0.01)
            out.back().s1 = s.s1;
        else
            out.push_back(s);
    }
    return out;
}
} // namespace

std::vector<PlannedShot> plan(const std::vector<Segment>& segs, const QStringList& people, double a, double b,
                              const Options& o)
{
    const QString wide = people.size() < 2 ? QStringLiteral("solo") : QStringLiteral("auto");
    std::optional<QString> last;
    std::vector<PlannedShot> shots;
    for (const Segment& seg : segs) {
        // Segments outside the range are skipped before last is set, so a speaker from before a is
        // not carried into the plan.
        if (!(seg.s1 > a && seg.s0 < b)) continue;
        const double s0 = std::max(seg.s0, a), s1 = std::min(seg.s1, b);
        std::optional<QString> speaker;
        if (seg.who == QLatin1String("*") || seg.who == QLatin1String("_")) {
            // Until somebody has spoken within the range there is nobody to stay on, and the shot
            // is wide.
            if (o.keepOnCrosstalk && last) speaker = last;
        } else {
            speaker = seg.who;
            last = seg.who;
        }
        if (!speaker) {
            shots.push_back({s0, s1, wide, people});
            continue;
        }
        if (o.single == QLatin1String("solo")) {
            shots.push_back({s0, s1, QStringLiteral("solo"), {*speaker}});
            continue;
        }
        // The speaker takes the first tile and the others follow in the order of people, cut to
        // two tiles for "pip" and four otherwise.
        QStringList ids{*speaker};
        for (const QString& p : people)
            if (p != *speaker) ids << p;
        ids = ids.mid(0, o.single == QLatin1String("pip") ? 2 : 4);
        shots.push_back({s0, s1, o.single, ids});
    }
    if (people.size() >= 2 && o.opening > 0 && a == 0) {
        std::vector<PlannedShot> kept{{0, std::min(b, o.opening), QStringLiteral("auto"), people}};
        // Shots inside the opening go, and one that crosses its end is trimmed: with an opening of
        // 4 s, a shot from 0 to 6 becomes 4 to 6.
        for (PlannedShot s : shots) {
            if (s.s1 <= o.opening) continue;
            if (s.s0 < o.opening) s.s0 = o.opening;
            kept.push_back(s);
        }
        shots = std::move(kept);
    }
    // Clipping to the range or the opening can leave slivers of 0.04 s or less, which are removed
    // before joining.
    std::erase_if(shots, [](const PlannedShot& s) { return !(s.s1 - s.s0 > 0.04); });
    return join(shots);
}

std::vector<PlannedShot> withScreen(const std::vector<PlannedShot>& shots, const QString& screen, const QString& lay)
{
    const int beside = lay == QLatin1String("pip") || lay == QLatin1String("split") ? 1 : 3;
    std::vector<PlannedShot> out;
    for (PlannedShot s : shots) {
        QStringList others;
        for (const QString& p : s.slotIds)
            if (p != screen) others << p;
        // The screen is filtered out of the people first, so it cannot fill two tiles.
        s.slotIds = QStringList{screen} + others.mid(0, beside);
        s.lay = lay;
        out.push_back(s);
    }
    // Shots that differed in layout or in tiles now cut off may have become equal, so they are
    // joined again.
    return join(out);
}

} // namespace sk::Speakers
