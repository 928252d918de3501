/*
 * Finds stretches of a recording with no sound or no usable picture. Sound is judged from the
 * voices' loudness envelopes in silences(). For the picture, pictureGlitches() reads the file,
 * reduces about two frames a second to a small brightness grid, and hands the resulting samples to
 * pictureRuns(), which turns them into timed glitches. It then adds the gaps at both ends of the
 * file, which samples alone cannot show. Picture times are shifted by the caller's offset.
 */
#include "analysis/Glitches.h"
#include "media/VideoReader.h"
#include "util/Error.h"
#include "util/Json.h"
#include <algorithm>
#include <cmath>

namespace sk::Smart {

namespace {
constexpr double kMissingGap = 1.5;   // seconds without a picture that count as missing
constexpr double kFrozenDiff = 0.15;  // mean change (grey levels) below which a picture stands still
}

QString Glitch::label() const
{
    if (kind == QLatin1String("frozen")) return QStringLiteral("Frozen picture");
    if (kind == QLatin1String("black")) return QStringLiteral("Black picture");
    if (kind == QLatin1String("missing")) return QStringLiteral("Picture missing");
    if (kind == QLatin1String("dropout")) return QStringLiteral("Sound drops out");
    return kind;
}

QString Glitch::icon() const
{
    if (kind == QLatin1String("frozen")) return QStringLiteral("snowflake");
    if (kind == QLatin1String("black")) return QStringLiteral("moon.fill");
    if (kind == QLatin1String("missing")) return QStringLiteral("video.slash");
    if (kind == QLatin1String("dropout")) return QStringLiteral("speaker.slash");
    return QStringLiteral("exclamationmark.triangle");
}

std::vector<Pause> silences(const std::vector<Speakers::Voice>& voices, double length, double minGap)
{
    if (!std::isfinite(length) || length <= 0) return {};
    // Time is cut into slots of 1/20 s, rounded up and capped at 24 hours, which bounds the memory
    // used.
    const long long n = clampToInt(std::ceil(length * 20), 0, 24LL * 3600 * 20);
    std::vector<char> active(size_t(n), 0);
    for (long long j = 0; j < n; ++j) {
        const double t = double(j) / 20;
        for (const auto& v : voices) {
            const double k = Speakers::envelopeFrame(v, t);
            // Written as !(k >= 0) so that NaN is skipped too; a voice without data at this time
            // counts as quiet.
            if (!(k >= 0) || k >= double(v.loud.env.size())) continue;
            if (v.loud.env[size_t(k)] > v.loud.thr) {
                active[size_t(j)] = 1;
                break;
            }
        }
    }
    std::vector<Pause> out;
    long long a = -1;
    // The extra step at j == n acts as sound and closes a silence that lasts to the end. Quiet
    // slots 10 to 49 give a = 10 and j = 50, so 0.5 s to 2.5 s.
    for (long long j = 0; j <= n; ++j) {
        const bool on = j == n || active[size_t(j)];
        if (!on) {
            if (a < 0) a = j;
        } else if (a >= 0) {
            if (double(j - a) / 20 >= minGap) out.emplace_back(double(a) / 20, double(j) / 20);
            a = -1;
        }
    }
    return out;
}

std::vector<Glitch> pictureRuns(const std::vector<PictureSample>& s, const QString& pid, double offset)
{
    std::vector<Glitch> out;
    const size_t n = s.size();
    auto add = [&](double a, double b, const char* kind) {
        out.push_back(Glitch{pid, a + offset, b + offset, QString::fromLatin1(kind)});
    };
    // Calls onRun with the first and last index, both inclusive, of each unbroken stretch of
    // matching samples.
    auto runs = [&](auto isIn, auto onRun) {
        for (size_t i = 0; i < n;) {
            if (!isIn(s[i])) {
                ++i;
                continue;
            }
            size_t e = i;
            while (e + 1 < n && isIn(s[e + 1])) ++e;
            onRun(i, e);
            i = e + 1;
        }
    };
    // A still picture in a lossy file still changes a little from sample to sample (each key
    // frame is coded afresh), so "frozen" allows a mean change of up to 0.15 grey levels; a moving picture changes more.
    runs([](const PictureSample& p) { return p.diff < kFrozenDiff && p.luma >= 20; }, [&](size_t a, size_t e) {
        // A small diff says the sample equals the one before it, so the stillness began one sample
        // earlier. With still samples from 1.0 s to 2.5 s, taken every 0.5 s, the run starts at
        // 0.5 s and just reaches 2 s.
        const double start = s[a > 0 ? a - 1 : 0].t, end = s[e].t;
        if (end - start >= 2) add(start, end, "frozen");
    });
    runs([](const PictureSample& p) { return p.luma < 20; }, [&](size_t a, size_t e) {
        if (s[e].t - s[a].t >= 1) add(s[a].t, s[e].t, "black");
    });
    for (size_t i = 0; i + 1 < n; ++i)
        if (s[i + 1].t - s[i].t > kMissingGap) add(s[i].t, s[i + 1].t, "missing");
    std::stable_sort(out.begin(), out.end(), [](const Glitch& a, const Glitch& b) { return a.s0 < b.s0; });
    return out;
}

std::vector<Glitch> pictureGlitches(const QString& path, const QString& pid, double offset,
                                    const std::function<void(double)>& progress, std::stop_token stop, int threads)
{
    // The luma plane as stored, unscaled and unturned: the grid lies on the coded picture. At
    // most two frames a second are looked at, so frames nothing refers to need no decoding.
    auto reader = media::VideoReader::open(path, {QSize(), media::PixelFormat::Luma, false, threads, true});
    if (!reader) return {};
    const double duration = reader->duration();
    std::vector<PictureSample> samples;
    std::vector<uint8_t> prev, grid(18 * 32);
    double next = -1;
    double firstFrame = std::nan(""), lastEnd = 0;
    for (;;) {
        if (stop.stop_requested()) throw Error::cancelled();
        const media::ReadStatus st = reader->next();
        if (st == media::ReadStatus::End) break;
        if (st == media::ReadStatus::Error) throw Error(Error::Code::Media, reader->error());
        const double t = reader->time();
        if (std::isnan(firstFrame)) firstFrame = t;
        // Must come before the skip below, so that frames which are not sampled still move the end
        // of the picture.
        lastEnd = std::max(lastEnd, t + reader->frameDuration());
        if (t < next) continue;
        // Counted from the frame actually taken: at 25 frames a second, 0 is followed by 0.52,
        // then 1.04.
        next = t + 0.5;
        const QImage img = reader->image();
        if (img.isNull()) continue;
        const int W = img.width(), H = img.height();
        const uint8_t* base = img.constBits();
        const qsizetype R = img.bytesPerLine();
        double sum = 0;
        for (int r = 0; r < 18; ++r) {
            // Samples the middle of each cell: with H = 1080 the rows run from 30 to 1050, always
            // inside the picture.
            const int y = r * H / 18 + H / 36;
            for (int i = 0; i < 32; ++i) {
                const int x = i * W / 32 + W / 64;
                const uint8_t v = base[qsizetype(y) * R + x];
                grid[size_t(r * 32 + i)] = v;
                sum += v;
            }
        }
        const double luma = sum / double(grid.size());
        // The first sample has nothing to compare with; 99 keeps it from counting as still.
        double diff = 99;
        if (!prev.empty()) {
            double d = 0;
            const size_t m = std::min(prev.size(), grid.size());
            for (size_t j = 0; j < m; ++j) d += std::abs(int(prev[j]) - int(grid[j]));
            diff = d / double(grid.size());
        }
        samples.push_back({t, luma, diff});
        if (progress) progress(std::min(t / std::max(duration, 0.1), 1.0));
        prev = grid;
    }
    std::vector<Glitch> out = pictureRuns(samples, pid, offset);
    // Picture missing before the first frame or after the last one, where the file goes on.
    if (std::isnan(firstFrame)) {
        // No frame was read at all, so the whole duration is missing.
        if (duration > kMissingGap) out.push_back(Glitch{pid, offset, offset + duration, QStringLiteral("missing")});
    } else {
        if (firstFrame > kMissingGap) out.push_back(Glitch{pid, offset, offset + firstFrame, QStringLiteral("missing")});
        if (duration - lastEnd > kMissingGap)
            out.push_back(Glitch{pid, offset + lastEnd, offset + duration, QStringLiteral("missing")});
    }
    // The end gaps were appended after the sorted runs, so the order by start is restored here.
    std::stable_sort(out.begin(), out.end(), [](const Glitch& a, const Glitch& b) { return a.s0 < b.s0; });
    return out;
}

} // namespace sk::Smart
