/*
 * Turns a programme and its edit into a list of sounds with volume ramps, and mixes them to
 * stereo. The inputs are built first, with ramps in file time. The mixer then walks the range in
 * blocks of 0.1 s: each input's feed fills a scratch block, the ramps scale it, the sum passes the
 * limiter and goes to the sink. A feed remembers its segment, open reader and unused samples from
 * block to block, so blocks must be asked for in rising order. The single-track mono reader runs
 * on the same feed code, without ramps or limiter.
 */
#include "exporting/ExportAudio.h"
#include "media/AudioReader.h"
#include "media/Probe.h"
#include "util/Error.h"
#include "util/Json.h"
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <deque>

namespace sk::Exporter {

// Needs the ramps sorted by t0, as the search is binary. A ramp {10, 10.25, 1, 0.2} gives 0.6 at t
// = 10.125, halfway down.
double MixInput::volumeAt(double t) const
{
    // The latest ramp begun at or before t decides.
    const auto it = std::upper_bound(volume.begin(), volume.end(), t,
                                     [](double x, const Ramp<double>& r) { return x < r.t0; });
    // Before the first ramp, or with no ramps at all, the sound plays at unit gain; cleaned voices
    // rely on this.
    if (it == volume.begin()) return 1;
    const Ramp<double>& r = *std::prev(it);
    // A finished ramp holds its end value until the next begins. A ramp of no length acts as a
    // step, and never reaches the division below.
    if (t >= r.t1 || r.t1 <= r.t0) return r.to;
    return r.from + (r.to - r.from) * (t - r.t0) / (r.t1 - r.t0);
}

// Decibels to an amplitude factor, capped at full scale: −20 gives 0.1, and +6 gives 1.
double musicGain(double db)
{
    // std::min would hand a NaN on, and it would then spoil the whole mix.
    if (std::isnan(db)) return 0;
    return std::min(std::pow(10.0, db / 20.0), 1.0);
}

// `start` counts from main0, the time edit.toSource takes, while the ramps come out in file time.
// With main0 = 3 and start = 0, speech first found in block 4 (t = 2) gives a ramp down from 5 to
// 5.25.
std::vector<Ramp<double>> musicVolume(const Edit& edit, const Speakers::Frames* frames, double start, double len,
                                      double main0, double vol, bool duck, double duckDb)
{
    // The duck is added before the cap: with vol = 6 and duckDb = −12, up is 1 and down about 0.5.
    const double up = musicGain(vol), down = musicGain(vol + duckDb);
    std::vector<Ramp<double>> out{{0, 0, up, up}};
    if (!duck || !frames) return out;
    // Ten probes 0.05 s apart cover the half-second block, so one speaking frame is enough to duck
    // it. The table holds 20 frames per source second: source time 3.12 falls in frame 62.
    const auto speaks = [&](double t) {
        for (int k = 0; k < 10; ++k) {
            const double src = edit.toSource(t + 0.05 * k) * 20;
            // Written as a negation so that NaN is skipped along with negative times, before the
            // cast to an index.
            if (!(src >= 0) || src >= double(frames->size())) continue;
            if ((*frames)[size_t(src)]) return true;
        }
        return false;
    };
    bool ducked = false;
    // Blocks are counted, not summed, so a long row gathers no rounding drift.
    for (long long i = 0;; ++i) {
        const double t = start + 0.5 * double(i);
        if (!(t < start + len)) break;
        const bool speech = speaks(t);
        const double at = std::max(main0 + t, 0.0);
        // A ramp is added only when the state changes, so a long speech gives one ramp down and
        // one up. At 0.25 s a ramp is over before the next block can start another.
        if (!ducked && speech) {
            out.push_back({at, at + 0.25, up, down});
            ducked = true;
        } else if (ducked && !speech) {
            out.push_back({at, at + 0.25, down, up});
            ducked = false;
        }
    }
    return out;
}

// The gain's points are in source time, the ramps in file time, so each piece is shifted by the
// length of those before it. With main0 = 2 and pieces 0–4 and 10–12, a point at 11 splits the
// second piece into ramps 6–7 and 7–8.
std::vector<Ramp<double>> voiceVolume(const Edit& edit, const QString& pid, double main0)
{
    std::vector<double> env;
    const QJsonObject row = objectOr(objectOr(edit.doc, QStringLiteral("audio")), pid);
    for (const QJsonObject& p : objects(row.value(QStringLiteral("env"))).value_or(QList<QJsonObject>{}))
        env.push_back(num(p.value(QStringLiteral("s"))));
    std::vector<Ramp<double>> out;
    double acc = 0;
    for (const Piece& piece : edit.pieces()) {
        // The piece's own ends are always included, so a piece without gain points still gets its
        // ramp.
        std::vector<double> times{piece.a, piece.b};
        for (double s : env)
            if (s > piece.a && s < piece.b) times.push_back(s);
        std::sort(times.begin(), times.end());
        for (size_t i = 0; i + 1 < times.size(); ++i) {
            const double u = times[i], v = times[i + 1];
            // Two points at the same time would make an empty ramp.
            if (!(v > u)) continue;
            const double g0 = std::min(edit.gain(pid, u), 1.0), g1 = std::min(edit.gain(pid, v), 1.0);
            out.push_back({std::max(main0 + acc + u - piece.a, 0.0), std::max(main0 + acc + v - piece.a, 0.0), g0, g1});
        }
        acc += piece.b - piece.a;
    }
    return out;
}

std::vector<MixInput> mixInputs(const Program& program, const Edit& edit, const QMap<QString, QString>& cleaned,
                                const Speakers::Frames* frames)
{
    std::vector<MixInput> out;
    for (const auto& [track, level] : program.fixedLevel) {
        // The sign is tested first, since a negative index cast to size_t would turn huge.
        if (track < 0 || size_t(track) >= program.tracks.size()) continue;
        out.push_back({program.tracks[size_t(track)], {{0, 0, double(level), double(level)}}});
    }
    for (const MusicPlacement& m : program.music) {
        Track t;
        t.kind = Track::Kind::Audio;
        t.path = m.path;
        t.owner = QStringLiteral("music:") + m.id;
        t.segments.push_back({m.at, m.len, 0, 1});
        // The level as written: music above 0 dB plays at full scale and ducks from its own level.
        out.push_back({t, musicVolume(edit, frames, m.at - program.main0, m.len, program.main0, m.vol, m.duck, edit.duck())});
    }
    for (auto it = program.voiceTrack.begin(); it != program.voiceTrack.end(); ++it) {
        if (it.value() < 0 || size_t(it.value()) >= program.tracks.size()) continue;
        MixInput in{program.tracks[size_t(it.value())], {}};
        // A cleaned voice carries the person's gain already and plays as it is.
        if (!cleaned.contains(it.key())) in.volume = voiceVolume(edit, it.key(), program.main0);
        out.push_back(std::move(in));
    }
    return out;
}

// The table runs one second past the end of the last piece, and is held between one second and 24
// hours.
Speakers::Frames speechFrames(const Edit& edit, const std::vector<Speakers::Voice>& voices)
{
    const auto pieces = edit.pieces();
    const double length = (pieces.isEmpty() ? 0 : pieces.back().b) + 1;
    return Speakers::frames(voices, std::clamp(length, 1.0, 24.0 * 3600));
}

namespace {

constexpr std::size_t kBlock = 4800; // 0.1 s

// One input being read: its segments in order, each opened when the mix reaches it.
struct Feed {
    // Not owned: the MixInput must outlive the feed and stay at its address.
    const MixInput* in = nullptr;
    int channels = 1;
    size_t seg = 0;
    long long segStart = 0, segEnd = 0; // output frames of the open segment
    std::unique_ptr<media::AudioReader> reader;
    std::vector<float> pending;
    size_t pos = 0;       // frames of `pending` used
    long long next = 0;   // output frame the next pending frame belongs to
    bool open = false;
    bool noSound = false;
};

// Segment ends are rounded from absolute times, not from rounded lengths, so two segments that
// meet at one time share one frame number, with no gap or overlap.
long long frameAt(double t) { return std::llround(t * kMixRate); }

// Adds the input's sound for output frames [b0, b1) into `mix` (stereo) at unit gain into `tmp`.
void pull(Feed& f, long long b0, long long b1, std::vector<float>& tmp)
{
    // Whatever is not written below stays silent: gaps between segments, and the rest of a file
    // that ends early.
    std::fill(tmp.begin(), tmp.end(), 0.f);
    if (f.noSound) return;
    const auto& segs = f.in->track.segments;
    while (f.seg < segs.size()) {
        const Segment& s = segs[f.seg];
        const long long sa = frameAt(s.at), se = frameAt(s.at + s.len);
        if (se <= b0) { ++f.seg; f.open = false; f.reader.reset(); continue; }
        // Relies on segments in time order: the first one that starts after the block ends the
        // search.
        if (sa >= b1) return;
        if (!f.open) {
            // Later than the segment's start when the mix begins inside it. A segment at 10 s with
            // media 5 and rate 2, entered at 12 s, is read from media time 9.
            const long long first = std::max(sa, b0);
            const double rate = s.rate > 0 && std::isfinite(s.rate) ? s.rate : 1;
            // Reading at 48 kHz ÷ rate puts one media sample on every output frame.
            const int readRate = std::clamp(int(std::lround(kMixRate / rate)), 8000, 192000);
            const double media = s.media + double(first - sa) / kMixRate * rate;
            // The extra 0.05 s keeps rounding from cutting the last frames short.
            f.reader = media::AudioReader::open(f.in->track.fileOf(s), {readRate, f.channels}, media,
                                                double(se - first) / kMixRate * rate + 0.05);
            if (!f.reader) { f.noSound = true; return; }
            f.open = true;
            f.pending.clear();
            f.pos = 0;
            f.next = first;
            f.segEnd = se;
        }
        const long long lo = std::max(b0, f.next), hi = std::min(b1, se);
        for (long long o = lo; o < hi;) {
            if (f.pos * size_t(f.channels) >= f.pending.size()) {
                f.pending.clear();
                f.pos = 0;
                // A frame that cannot be decoded plays as silence for its length, and so does a
                // stretch that yields nothing at all; the damage journal has both for the
                // export's report.
                media::ReadStatus st;
                try {
                    st = f.reader->readOn(f.pending);
                } catch (const Error&) {
                    st = media::ReadStatus::End;
                }
                if (st == media::ReadStatus::End) { f.next = hi; break; } // the file ends early: silence
                continue;
            }
            const size_t avail = f.pending.size() / size_t(f.channels) - f.pos;
            const size_t n = size_t(std::min<long long>(hi - o, (long long)avail));
            float* dst = tmp.data() + size_t(o - b0) * 2;
            const float* src = f.pending.data() + f.pos * size_t(f.channels);
            if (f.channels == 1)
                for (size_t i = 0; i < n; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
            else
                for (size_t i = 0; i < n; ++i) { dst[2 * i] = src[2 * i]; dst[2 * i + 1] = src[2 * i + 1]; }
            f.pos += n;
            o += (long long)n;
            f.next = o;
        }
        // The segment goes on in the next block, so its reader and unused samples are kept.
        if (se > b1) return;
        ++f.seg;
        f.open = false;
        f.reader.reset();
    }
}

// A peak limiter with 5 ms of look-ahead: the gain reaches what a peak needs before the peak
// leaves the delay line, and recovers with a 100 ms time constant.
class Limiter {
public:
    // Output trails input by the look-ahead: a first block of 4800 frames gives 4560, and flush()
    // brings out the last 240.
    void process(std::vector<float>& buf, size_t frames, std::vector<float>& out)
    {
        out.clear();
        for (size_t i = 0; i < frames; ++i) push(buf[2 * i], buf[2 * i + 1], out);
    }
    void flush(std::vector<float>& out)
    {
        out.clear();
        for (size_t i = 0; i < kLook; ++i) push(0, 0, out, true);
    }

private:
    static constexpr size_t kLook = 240;
    static constexpr float kCeiling = 0.977f; // −0.2 dBFS
    std::deque<std::pair<float, float>> delay;
    std::deque<std::pair<size_t, float>> mins; // sliding minimum of the needed gain
    size_t n = 0;
    double g = 1;
    const double rel = 1 - std::exp(-1.0 / (0.1 * kMixRate));

    void push(float l, float r, std::vector<float>& out, bool tail = false)
    {
        // Both sides share one gain, so limiting does not shift the stereo image.
        const float peak = std::max(std::fabs(l), std::fabs(r));
        const float need = peak > kCeiling ? kCeiling / peak : 1.f;
        while (!mins.empty() && mins.back().second >= need) mins.pop_back();
        // Values in `mins` rise from front to back, so the front is the smallest gain needed by
        // any frame from the one about to leave to the newest.
        mins.push_back({n, need});
        while (mins.front().first + kLook < n) mins.pop_front();
        ++n;
        delay.push_back({l, r});
        const double target = mins.front().second;
        // The gain drops at once but climbs back by a small fraction per frame, and so never
        // exceeds what the leaving frame needs.
        g = target < g ? target : g + (target - g) * rel;
        if (delay.size() > kLook || tail) {
            auto [a, b] = delay.front();
            delay.pop_front();
            out.push_back(float(a * g));
            out.push_back(float(b * g));
        }
    }
};

} // namespace

// A single part at place 0 is given as a plain file with its stretch; anything else becomes a
// track with one segment per part.
SoundLine soundLine(const Source& source)
{
    SoundLine line;
    std::vector<Source::Part> parts;
    for (const Source::Part& p : source.parts())
        if (!p.sound.isEmpty()) parts.push_back(p);
    if (parts.size() == 1 && parts[0].place == 0) {
        line.file = parts[0].sound;
        line.stretch = parts[0].stretch;
        return line;
    }
    line.joined.kind = Track::Kind::Audio;
    line.joined.owner = source.id;
    for (const Source::Part& p : parts) {
        // A part without a usable file is left out, and its place in the track stays silent.
        if (!QFileInfo(p.sound).isFile() || !media::probe(p.sound).hasAudio()) continue;
        if (line.joined.path.isEmpty()) line.joined.path = p.sound;
        // A stretch of 2 makes a 10 s part last 20 s, read at rate 0.5.
        line.joined.segments.push_back({p.place, p.duration * p.stretch, 0, 1 / p.stretch, p.sound});
        line.length = std::max(line.length, p.place + p.duration * p.stretch);
    }
    return line;
}

struct TrackSound::Impl {
    MixInput in;
    Feed feed;
    long long at = 0, end = 0;
    std::vector<float> tmp = std::vector<float>(kBlock * 2);
};

TrackSound::TrackSound(Track track, double length) : d(std::make_unique<Impl>())
{
    d->in.track = std::move(track);
    d->feed.in = &d->in;
    d->feed.channels = 1;
    // A length that is not finite or is negative counts as zero, so the first read() returns
    // false.
    d->end = frameAt(std::isfinite(length) ? std::max(length, 0.0) : 0);
}

TrackSound::~TrackSound() = default;

// Gives the next block, the last one cut to the length: 0.25 s comes as 4800, 4800 and 2400
// frames.
bool TrackSound::read(std::vector<float>& mono)
{
    mono.clear();
    if (d->at >= d->end) return false;
    const long long b1 = std::min(d->end, d->at + (long long)kBlock);
    pull(d->feed, d->at, b1, d->tmp);
    mono.resize(size_t(b1 - d->at));
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = d->tmp[2 * i]; // read as mono: both sides alike
    d->at = b1;
    return true;
}

void renderMix(const std::vector<MixInput>& inputs, double t0, double t1, const MixSink& sink,
               const std::function<void(double)>& progress, std::stop_token stop)
{
    if (!std::isfinite(t0) || t0 < 0) t0 = 0;
    if (!std::isfinite(t1) || !(t1 > t0)) return;
    const long long f0 = frameAt(t0), f1 = frameAt(t1);
    std::vector<Feed> feeds;
    for (const MixInput& in : inputs) {
        if (in.track.segments.empty()) continue;
        Feed f;
        f.in = &in;
        const media::MediaInfo info = media::probe(in.track.fileOf(in.track.segments.front()));
        const auto* a = info.firstAudio();
        if (!a) continue;
        // Taken from the first segment's file and used for all of the input's segments.
        f.channels = a->channels >= 2 ? 2 : 1;
        feeds.push_back(std::move(f));
    }
    std::vector<float> mix(kBlock * 2), tmp(kBlock * 2), out;
    Limiter limiter;
    for (long long b0 = f0; b0 < f1; b0 += (long long)kBlock) {
        if (stop.stop_requested()) throw Error::cancelled();
        const long long b1 = std::min(f1, b0 + (long long)kBlock);
        const size_t n = size_t(b1 - b0);
        std::fill(mix.begin(), mix.end(), 0.f);
        for (Feed& f : feeds) {
            pull(f, b0, b1, tmp);
            for (size_t i = 0; i < n; ++i) {
                // Looked up for each frame at its absolute file time, so a mix begun at a later t0
                // meets the ramps at the same places.
                const float v = float(f.in->volumeAt(double(b0 + (long long)i) / kMixRate));
                if (v == 0.f) continue;
                mix[2 * i] += tmp[2 * i] * v;
                mix[2 * i + 1] += tmp[2 * i + 1] * v;
            }
        }
        limiter.process(mix, n, out);
        // A range shorter than the look-ahead yields nothing until the flush.
        if (!out.empty()) sink(out.data(), out.size() / 2);
        if (progress) progress(double(b1 - f0) / double(f1 - f0));
    }
    limiter.flush(out);
    if (!out.empty()) sink(out.data(), out.size() / 2);
}

} // namespace sk::Exporter
