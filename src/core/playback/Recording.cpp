/*
 * Builds recordings from part files and reads them on their own timeline. measureParts probes each
 * file for length, sync start and drift, and joinParts turns those measures into places.
 * withPicture then swaps a render into a finished recording, and analyzeRecording lays the
 * loudness of the parts on the same timeline. A file that can't be probed counts as zero seconds
 * long, and the lookups and the analysis pass over such parts.
 */
#include "playback/Recording.h"
#include "media/Probe.h"
#include "util/Error.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
// Media times are kept at a timescale of 600, as the platform players do.
double onTimescale(double s) { return std::round(s * 600.0) / 600.0; }

double probeDuration(const QString& path, QSize* natural = nullptr)
{
    try {
        const media::MediaInfo info = media::probe(path);
        if (natural && info.firstVideo()) *natural = info.firstVideo()->size;
        double d = info.duration;
        if (!(d > 0)) {
            // Without a stated length the latest stream end counts: a stream starting at 0.5 s and
            // lasting 10 s gives 10.5 s.
            for (const auto& s : info.streams) d = std::max(d, s.start + s.duration);
        }
        return std::isfinite(d) && d > 0 ? d : 0;
    } catch (const Error&) {
        return 0;
    }
}
} // namespace

// The end is exclusive, so where two parts touch, the time of the border belongs to the later one.
const Recording::Part* Recording::partAt(double t) const
{
    for (const Part& p : parts)
        if (p.duration > 0 && t >= p.place && t < p.end()) return &p;
    return nullptr;
}

const Recording::Part* Recording::partAfter(double t) const
{
    for (const Part& p : parts)
        if (p.duration > 0 && p.place > t) return &p;
    return nullptr;
}

RecordingPtr Recording::file(const QString& path)
{
    auto r = std::make_shared<Recording>();
    const double d = probeDuration(path, &r->natural);
    r->parts.push_back({path, 0, d, 1, std::nullopt});
    r->duration = d;
    r->plain = true;
    return r;
}

// Works on a copy, because `base` is immutable and may be in use on other threads. A swapped part
// keeps its place, duration and rate, so the timeline stays as it was; only the first part with
// that path is swapped.
RecordingPtr withPicture(const RecordingPtr& base, const QString& file, const QString& video, const QString& sound,
                         double duration)
{
    auto rec = std::make_shared<Recording>();
    if (base) *rec = *base;
    rec->plain = false;
    auto part = std::find_if(rec->parts.begin(), rec->parts.end(), [&](const Recording::Part& p) { return p.path == file; });
    if (!base || part == rec->parts.end()) {
        rec->parts.clear();
        const double d = std::isfinite(duration) && duration > 0 ? duration : 0;
        rec->parts.push_back({video, 0, d, 1, sound});
        rec->duration = d;
        if (!base) {
            QSize natural;
            probeDuration(video, &natural);
            rec->natural = natural;
        }
        return rec;
    }
    part->path = video;
    part->sound = sound;
    return rec;
}

std::vector<PartMeasure> measureParts(const QStringList& paths)
{
    std::vector<PartMeasure> out;
    for (const QString& p : paths) {
        PartMeasure m;
        m.path = p;
        m.duration = probeDuration(p, &m.natural);
        // A file cut short or with streams that do not decode plays only what really reads,
        // and is named as damaged, rather than playing blank or silent as if it were whole.
        if (m.duration > 0) {
            const media::Readable readable = media::checkReadable(p);
            if (readable.damaged) {
                m.damaged = true;
                m.duration = std::min(m.duration, readable.readable);
            }
        }
        m.start = Sync::start(p);
        m.rate = m.start ? Sync::driftRate(p, *m.start, m.duration) : 1.0;
        // joinParts multiplies by the rate and analyzeRecording divides by it, so it must be
        // finite and above zero.
        if (!std::isfinite(m.rate) || m.rate <= 0) m.rate = 1;
        out.push_back(std::move(m));
    }
    return out;
}

Joined joinParts(const std::vector<PartMeasure>& parts)
{
    Joined j;
    for (const PartMeasure& p : parts)
        if (p.damaged) j.damaged << QFileInfo(p.path).fileName();
    auto rec = std::make_shared<Recording>();
    if (parts.size() == 1 && parts[0].rate == 1.0) {
        const PartMeasure& p = parts[0];
        rec->parts.push_back({p.path, 0, p.duration, 1, std::nullopt});
        rec->duration = p.duration;
        rec->plain = true;
        rec->natural = p.natural;
        j.recording = rec;
        if (p.start) j.start = p.start->at;
        j.duration = p.duration;
        return j;
    }
    std::optional<double> base;
    for (const PartMeasure& p : parts)
        if (p.start) base = base ? std::min(*base, p.start->at) : p.start->at;
    const double b = base.value_or(0);
    double cursor = 0;
    for (const PartMeasure& p : parts) {
        // Starts are in milliseconds. With parts starting at 10000 and 15000, the second wants 5
        // s: if the first lasts 6 s it goes to 6, and if the first lasts 3 s it goes to 5, leaving
        // a gap. A part without a start wants 0, so the cursor decides.
        const double wanted = ((p.start ? p.start->at : b) - b) / 1000.0;
        const double place = onTimescale(std::max(cursor, wanted));
        rec->parts.push_back({p.path, place, p.duration, p.rate, std::nullopt});
        if (rec->natural.isEmpty() && p.duration > 0) rec->natural = p.natural;
        cursor = place + p.duration * p.rate;
    }
    rec->duration = cursor;
    j.recording = rec;
    j.start = base;
    j.duration = cursor;
    return j;
}

std::optional<Speakers::Loudness> analyzeRecording(const Recording& rec)
{
    constexpr int fps = Speakers::kFramesPerSecond;
    std::vector<float> env;
    std::vector<bool> voiced;
    bool any = false;
    for (const Recording::Part& p : rec.parts) {
        if (p.duration <= 0) continue;
        const QString sound = p.soundPath();
        if (sound.isEmpty()) continue;
        const std::optional<Speakers::Loudness> l = Speakers::analyze(sound);
        if (!l) continue;
        any = true;
        // A plain recording has one part at place 0 and rate 1, so its envelope needs no
        // resampling.
        if (rec.plain) return l;
        // Local frame k covers [k, k + 1) / fps. It takes the part's media frame under its
        // middle, so a stretched part lands on the right frames whatever its place and rate
        // (reading media frame ⌊k / rate⌋ would run a frame late for a rate above 1).
        const double end = p.place + double(l->env.size()) / fps * p.rate;
        const long long first = std::max(0LL, static_cast<long long>(std::floor(p.place * fps)));
        const long long last = static_cast<long long>(std::ceil(end * fps));
        if (!(last > first)) continue;
        // New frames start at the floor and unvoiced, which is what gaps between parts keep.
        if (env.size() < size_t(last)) {
            env.resize(size_t(last), -90.f);
            voiced.resize(size_t(last), false);
        }
        for (long long k = first; k < last; ++k) {
            const double mid = (double(k) + 0.5) / fps;
            // A frame belongs to the part that covers its middle, so neighbours sharing a border
            // frame don't overwrite each other. At 10 frames a second, for a part at 2.0 s with
            // rate 1.25, frame 25 has its middle at 2.55 and reads media frame floor(0.55 / 1.25 *
            // 10) = 4.
            if (mid < p.place || mid >= end) continue;
            const double src = std::floor((mid - p.place) / p.rate * fps);
            if (src >= 0 && src < double(l->env.size())) {
                env[size_t(k)] = l->env[size_t(src)];
                voiced[size_t(k)] = size_t(src) < l->voiced.size() && l->voiced[size_t(src)];
            }
        }
    }
    if (!any) return std::nullopt;
    // The loudness is worked out anew from the joined envelope, but the voiced flags are those
    // found in each part's own analysis.
    Speakers::Loudness out = Speakers::loudness(std::move(env));
    out.voiced = std::move(voiced);
    return out;
}

} // namespace sk
