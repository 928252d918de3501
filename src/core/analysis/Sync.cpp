/*
 * Finds known tone sequences in a recording and compares where they sound with the wall-clock
 * times noted in its JSON sidecar. start looks near the expected place of the first few sequences
 * and works back to the wall-clock time of media time 0. driftRate then needs the beepAt and
 * posSec that start found: it looks for a much later sequence and divides wall time by media time
 * between the two. Both read short windows through Windows and search them with findBeep. When a
 * step fails, start falls back to the noted start time and driftRate to 1.
 */
#include "analysis/Sync.h"
#include "media/AudioReader.h"
#include "util/Error.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <memory>

namespace sk::Sync {

namespace {

constexpr double kRate = 48000;
// Longest tone a sidecar may name; anything longer is taken for a damaged value.
constexpr double kMaxToneMs = 1000;

// A missing, oversized (over 16 MiB) or malformed sidecar gives the same absent result, so callers
// need one test.
std::optional<QJsonObject> readSidecar(const QString& video)
{
    QFile f(video + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024) return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// An array counts only when every element is a number.
std::optional<std::vector<double>> numbers(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    std::vector<double> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isDouble()) return std::nullopt;
        out.push_back(e.toDouble());
    }
    return out;
}

std::optional<double> number(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// Tones and tone length of a sequence, with the defaults for missing values. An empty tone
// list or a length that is not positive (or absurdly long) counts as missing: either would
// match anywhere or read past the window.
void toneSpec(const QJsonObject& o, std::vector<double> defaults, std::vector<double>& tones, double& ms)
{
    tones = std::move(defaults);
    // One bad element makes numbers absent, so the whole default list stays rather than a partial
    // sequence.
    if (auto t = numbers(o.value(QStringLiteral("toneHz"))); t && !t->empty()) tones = *t;
    ms = 60;
    if (auto m = number(o, QStringLiteral("toneMs")); m && *m > 0 && *m <= kMaxToneMs) ms = *m;
}

long long roundHalfAway(double v) { return std::llround(v); }

// Reads windows of one recording, opening the file once for all of them.
class Windows {
public:
    explicit Windows(QString path) : path_(std::move(path)) {}

    // Absent when the file has no sound or the window cannot be read.
    std::optional<Window> read(double start, double dur)
    {
        // An exception derived from std::exception becomes an absent window, which lets start and
        // driftRate use their fallback values.
        try {
            if (!opened_) {
                // Set before opening, so an open that fails or finds no sound is not tried again;
                // later calls see the null reader and return nothing.
                opened_ = true;
                reader_ = media::AudioReader::open(path_, {int(kRate), 1}, start, dur);
            } else if (reader_) {
                reader_->seek(start, dur);
            }
            if (!reader_) return std::nullopt;
            Window w;
            std::vector<float> chunk;
            for (;;) {
                const media::ReadStatus s = reader_->read(chunk);
                if (s == media::ReadStatus::End) break;
                // A window with an error in it is dropped whole, including the samples already
                // read.
                if (s == media::ReadStatus::Error) return std::nullopt;
                w.samples.insert(w.samples.end(), chunk.begin(), chunk.end());
            }
            return w;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    QString path_;
    bool opened_ = false;
    std::unique_ptr<media::AudioReader> reader_;
};

} // namespace

// Unlike Windows::read, this lets errors from the media layer through to the caller.
std::optional<Window> audioWindow(const QString& url, double start, double dur)
{
    auto samples = media::readAudio(url, start, dur, {int(kRate), 1});
    if (!samples) return std::nullopt;
    return Window{std::move(*samples), kRate};
}

// Slides the sequence over the samples and measures with a Goertzel filter how much of each tone
// slot's energy lies at its expected frequency. A start scores as well as its worst tone, so all
// tones must be there in the right order.
std::optional<Match> findBeep(const std::vector<float>& x, double rate, const std::vector<double>& tones, double ms)
{
    if (!(rate > 0) || !std::isfinite(ms)) return std::nullopt;
    const double nd = ms * rate / 1000;
    // Bounds the length before it is rounded to an integer and multiplied by the number of tones.
    if (nd > 1e9) return std::nullopt;
    const long long N = roundHalfAway(nd);
    if (N <= 0 && !tones.empty()) return std::nullopt;
    // Starts are tried every half millisecond: 24 samples at 48 kHz. This also limits how exactly
    // a position can be found.
    const long long hop = std::max<long long>(1, roundHalfAway(rate / 2000));
    const long long n = (long long)tones.size();
    // At 48 kHz, 60 ms is N = 2880 samples, so three tones need L = 8640.
    const long long L = N * n;
    const long long count = (long long)x.size();
    if (count < L + 1) return std::nullopt;

    std::vector<double> coef(tones.size());
    for (size_t i = 0; i < tones.size(); ++i) coef[i] = 2 * std::cos(2 * M_PI * tones[i] / rate);
    // Running sum of squares: P[j + N] - P[j] is the energy of a slot without adding up its
    // samples at each start.
    std::vector<double> P(x.size() + 1, 0.0);
    for (size_t k = 0; k < x.size(); ++k) P[k + 1] = P[k] + double(x[k]) * double(x[k]);

    std::optional<Match> best;
    for (long long t = 0; t + L < count; t += hop) {
        double score = 1;
        bool rejected = false;
        for (long long i = 0; i < n; ++i) {
            const long long j = t + i * N;
            const double E = P[j + N] - P[j];
            // A nearly silent slot rejects this start, which also keeps the division below away
            // from zero.
            if (E < 1e-7) {
                rejected = true;
                break;
            }
            const double c = coef[i];
            double s1 = 0, s2 = 0;
            for (long long k = j; k < j + N; ++k) {
                const double s = double(x[k]) + c * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
            // A pure tone of amplitude A has power (A * N / 2)² and energy A² * N / 2, so the
            // ratio is about 1 at any volume. Other sound in the slot raises E and lowers the
            // score.
            score = std::min(score, power / (E * double(N) * 0.5));
            // The score can only fall from here, so it cannot reach 0.45 any more and the
            // remaining tones are not worth computing.
            if (score < 0.25) break;
        }
        if (rejected || !(score > 0.45)) continue;
        // Strictly greater, so the earliest of equal scores stays.
        if (!best || score > best->score) best = Match{t, score};
    }
    return best;
}

std::vector<float> highPass(const std::vector<float>& x, double rate, double fc)
{
    std::vector<float> y(x.size());
    if (x.empty()) return y;
    // Standard biquad with Q = 1/√2, its coefficients divided by a0. b0 + b1 + b2 is zero, so a
    // constant level fades out. fc must lie between 0 and rate / 2.
    const double w = 2 * M_PI * fc / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    const double b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, b2 = b0;
    const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    // The history is kept in double, so the rounding to float in y does not feed back into the
    // filter.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double xk = x[k];
        const double yk = b0 * xk + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y[k] = float(yk);
        x2 = x1;
        x1 = xk;
        y2 = y1;
        y1 = yk;
    }
    return y;
}

std::optional<Start> start(const QString& video)
{
    const auto side = readSidecar(video);
    if (!side) return std::nullopt;
    const QJsonValue timing = side->value(QStringLiteral("timing"));
    if (!timing.isObject()) return std::nullopt;
    const auto startedAt = number(timing.toObject(), QStringLiteral("startedAt"));
    if (!startedAt) return std::nullopt;
    // From here on every failure returns this noted start, without beepAt and posSec, which makes
    // driftRate return 1.
    const Start plain{*startedAt, std::nullopt, std::nullopt};

    const QJsonValue syncV = side->value(QStringLiteral("sync"));
    if (!syncV.isObject()) return plain;
    const QJsonObject sync = syncV.toObject();
    const auto beeps = numbers(sync.value(QStringLiteral("beeps")));
    if (!beeps) return plain;
    std::vector<double> tones;
    double ms;
    toneSpec(sync, {1800, 2400, 3000}, tones, ms);

    std::vector<double> candidates;
    for (double b : *beeps)
        if ((b - *startedAt) / 1000 > -1) candidates.push_back(b);
    std::sort(candidates.begin(), candidates.end());
    if (candidates.size() > 3) candidates.resize(3);

    Windows windows(video);
    for (double b : candidates) {
        // The window opens 1.5 s before the expected place and lasts 3.5 s, leaving 2 s after it
        // unless it was cut at 0.
        const double w = std::max((b - *startedAt) / 1000 - 1.5, 0.0);
        const std::optional<Window> win = windows.read(w, 3.5);
        if (!win) return plain;
        if (auto m = findBeep(win->samples, win->rate, tones, ms)) {
            // With startedAt 1000000 and b 1002000, w is 0.5. A match at sample 72480 is 1.51 s
            // into the window, so posSec is 2.01 and media time 0 falls at 999990.
            const double posSec = double(m->index) / kRate + w;
            return Start{double(roundHalfAway(b - 1000 * posSec)), b, posSec};
        }
    }
    return plain;
}

double driftRate(const QString& video, const Start& st, double duration)
{
    if (!st.beepAt || !st.posSec) return 1;
    const auto side = readSidecar(video);
    if (!side) return 1;
    const QJsonValue syncV = side->value(QStringLiteral("sync"));
    const QJsonValue timing = side->value(QStringLiteral("timing"));
    if (!syncV.isObject() || !timing.isObject()) return 1;
    const QJsonValue driftV = syncV.toObject().value(QStringLiteral("drift"));
    if (!driftV.isObject()) return 1;
    const QJsonObject drift = driftV.toObject();
    const auto beeps = numbers(drift.value(QStringLiteral("beeps")));
    const auto startedAt = number(timing.toObject(), QStringLiteral("startedAt"));
    if (!beeps || !startedAt) return 1;
    std::vector<double> tones;
    double ms;
    toneSpec(drift, {14000, 15000, 16000}, tones, ms);

    std::vector<double> candidates;
    for (double b : *beeps)
        if (b - *st.beepAt > 120000 && (b - *startedAt) / 1000 < duration - 1) candidates.push_back(b);
    const double lowest = tones.empty() ? 14000 : *std::min_element(tones.begin(), tones.end());
    Windows windows(video);
    int tried = 0;
    // Starts from the end of the list, where ascending times give the longest distance, and tries
    // two at most.
    for (auto it = candidates.rbegin(); it != candidates.rend() && tried < 2; ++it, ++tried) {
        const double b = *it;
        const double w = std::max((b - *startedAt) / 1000 - 2, 0.0);
        const std::optional<Window> win = windows.read(w, 4);
        if (!win) return 1;
        // findBeep divides by all the energy in a slot, so loud speech would hide a faint high
        // tone. Two passes at 0.8 of the lowest tone, 11200 Hz for the default 14000, remove most
        // of it.
        auto x = highPass(highPass(win->samples, win->rate, 0.8 * lowest), win->rate, 0.8 * lowest);
        if (auto m = findBeep(x, win->rate, tones, ms)) {
            const double p = double(m->index) / kRate + w;
            // With 600 s on the wall clock and 599.94 s in the media, the rate is about 1.0001.
            // One that is 0.002 or more away from 1 is taken for a false match, and the next
            // candidate is tried.
            const double rate = ((b - *st.beepAt) / 1000) / (p - *st.posSec);
            if (std::abs(rate - 1) < 0.002) return rate;
        }
    }
    return 1;
}

} // namespace sk::Sync
