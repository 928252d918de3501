#include "playback/ShowTranscript.h"
#include "analysis/Recognizer.h"
#include "media/AudioReader.h"
#include "util/Error.h"
#include "util/Workers.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <map>

namespace sk {

namespace {
constexpr int kRate = Recognizer::sampleRate;
} // namespace

RecordingSound::RecordingSound(RecordingPtr rec) : rec_(std::move(rec))
{
    if (rec_ && rec_->duration > 0 && std::isfinite(rec_->duration))
        total_ = static_cast<long long>(std::ceil(rec_->duration * kRate));
}

RecordingSound::~RecordingSound() = default;

double RecordingSound::duration() const { return rec_ ? rec_->duration : 0; }

qsizetype RecordingSound::read(float* out, qsizetype max)
{
    qsizetype n = 0;
    while (n < max && next_ < total_) {
        const double t = double(next_) / kRate;
        const Recording::Part* p = rec_->partAt(t);
        out[n++] = p ? sample(*p, (t - p->place) / p->rate) : 0.0f;
        ++next_;
    }
    return n;
}

// The part's sound at a media time, read in order from its file at 16 kHz and interpolated
// between neighbouring samples: a drifting part is read at its own pace, one local sample being
// a little more or less than one media sample.
float RecordingSound::sample(const Recording::Part& part, double media)
{
    if (&part != part_) {
        part_ = &part;
        reader_.reset();
        buf_.clear();
        base_ = 0;
        eof_ = false;
        const QString sound = part.soundPath();
        if (!sound.isEmpty()) reader_ = media::AudioReader::open(sound, {kRate, 1}, 0);
    }
    if (!reader_) return 0;
    const double x = media * kRate;
    const long long i = static_cast<long long>(std::floor(x));
    while (!eof_ && i + 1 >= base_ + static_cast<long long>(buf_.size())) {
        // Damage is skipped as silence; only a sound that yields nothing fails.
        if (reader_->readOn(block_) == media::ReadStatus::Ok) buf_.insert(buf_.end(), block_.begin(), block_.end());
        else eof_ = true;
    }
    // Keep about a second behind the read position.
    if (i - base_ > 2 * kRate) {
        buf_.erase(buf_.begin(), buf_.begin() + kRate);
        base_ += kRate;
    }
    if (i < base_ || i >= base_ + static_cast<long long>(buf_.size())) return 0;
    const size_t k = size_t(i - base_);
    const float a = buf_[k];
    const float b = k + 1 < buf_.size() ? buf_[k + 1] : a;
    return a + (b - a) * float(x - double(i));
}

namespace ShowTranscript {

QJsonArray words(const Track& track, const Transcriber::Progress& progress, const std::atomic<bool>* cancel,
                 const Talkers* talkers)
{
    // What the recogniser and the sound it was fed took goes back once the person is done.
    const GiveBackMemory giveBack;
    if (!track.recording) throw Error::unsupported();
    auto recognizer = Pocketsphinx::make();
    // The recogniser's times are the recording's own; the frames are on the show clock.
    if (talkers) {
        recognizer->setSpeaksIn([talkers, id = track.id, offset = track.offset](double start, double end) {
            return speaksIn(id, *talkers, start + offset, end + offset, kTurnEdge);
        });
    }
    RecordingSound sound(track.recording);
    return Transcriber::words(sound, track.offset, *recognizer, progress, cancel);
}

Talkers talkers(const std::vector<Speakers::Voice>& voices, double length)
{
    const Speakers::Frames frames = Speakers::frames(voices, length);
    Talkers out(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i]) continue;
        if (*frames[i] != QLatin1String("*")) out[i] << *frames[i];
        else out[i] = Speakers::talkersAt(voices, double(i) / Speakers::kFramesPerSecond);
    }
    const std::vector<float> speech = Speakers::speechLevels(voices);
    for (size_t v = 0; v < voices.size(); ++v) {
        const Speakers::Voice& voice = voices[v];
        Talkers::Sound& sound = out.sound[voice.id];
        sound.speech = speech[v];
        sound.level.assign(frames.size(), -90.0f);
        std::vector<float> mine;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double k = Speakers::envelopeFrame(voice, double(i) / Speakers::kFramesPerSecond);
            if (!(k >= 0 && k < double(voice.loud.env.size()))) continue;
            sound.level[i] = voice.loud.env[size_t(k)];
            if (out[i].contains(voice.id)) mine.push_back(sound.level[i]);
        }
        // The floor of their turns: the quietest twentieth of the frames that name them (the
        // pauses between their words), else of their whole recording.
        std::vector<float>& from = mine.size() >= 20 ? mine : sound.level;
        if (!from.empty()) {
            const auto at = from.begin() + qsizetype(double(from.size() - 1) * 0.05);
            std::nth_element(from.begin(), at, from.end());
            sound.floor = *at;
        }
    }
    return out;
}

namespace {

// Whether the loudest frame of `pid`'s microphone from t0 to t1 is loud enough to be their own
// speech, `below` dB under their speech level at most; true when their sound is not known.
bool loudEnough(const QString& pid, const Talkers& talkers, double t0, double t1, double below)
{
    const auto it = talkers.sound.find(pid);
    if (it == talkers.sound.end() || it->second.level.empty()) return true;
    const Talkers::Sound& s = it->second;
    const double fps = Speakers::kFramesPerSecond;
    const long long count = static_cast<long long>(s.level.size());
    const long long a = std::clamp(static_cast<long long>(std::floor(t0 * fps)), 0LL, count);
    const long long b = std::clamp(static_cast<long long>(std::ceil(std::max(t0, t1) * fps)), a, count);
    float loudest = -90;
    for (long long i = a; i < b; ++i) loudest = std::max(loudest, s.level[size_t(i)]);
    return loudest >= s.speech - below && loudest >= s.floor + kOwnAboveFloor;
}

// Whether ownWords keeps the word (see there).
bool keeps(const QString& pid, const Talkers& talkers, double t0, double t1, double edge)
{
    const double fps = Speakers::kFramesPerSecond;
    const long long count = static_cast<long long>(talkers.size());
    t1 = std::max(t0, t1);
    const long long a = std::max(0LL, static_cast<long long>(std::floor((t0 - edge) * fps)));
    const long long b = std::min(count, static_cast<long long>(std::ceil((t1 + edge) * fps)));
    bool anybody = false;
    for (long long i = a; i < b && !anybody; ++i) anybody = !talkers[size_t(i)].isEmpty();
    if (!anybody) {
        // Room tone, or beyond the frames.
        const auto it = talkers.sound.find(pid);
        if (it == talkers.sound.end()) return true;
        return loudEnough(pid, talkers, t0, t1, kOwnBelowSpeechInQuiet);
    }
    if (speaksIn(pid, talkers, t0, t1, edge)) return true;
    return talkers.sound.count(pid) && loudEnough(pid, talkers, t0, t1, kOwnBelowSpeechOverOthers);
}

} // namespace

bool speaksIn(const QString& pid, const Talkers& talkers, double t0, double t1, double edge)
{
    const double fps = Speakers::kFramesPerSecond;
    const long long count = static_cast<long long>(talkers.size());
    t1 = std::max(t0, t1);
    // Frames overlapping [t0 − edge, t1 + edge).
    const long long a = std::max(0LL, static_cast<long long>(std::floor((t0 - edge) * fps)));
    const long long b = std::min(count, static_cast<long long>(std::ceil((t1 + edge) * fps)));
    int own = 0, named = 0;
    std::map<QString, int> others;
    for (long long i = a; i < b; ++i) {
        const QStringList& who = talkers[size_t(i)];
        if (who.isEmpty()) continue;
        ++named;
        for (const QString& id : who) {
            if (id == pid) ++own;
            else ++others[id];
        }
    }
    int most = 0;
    for (const auto& [id, n] : others) most = std::max(most, n);
    return named == 0 || (own > 0 && own >= most);
}

QJsonArray ownWords(const QJsonArray& rows, const QString& pid, const Talkers& talkers, double edge)
{
    const auto endsSentence = [](const QString& w) {
        return w.endsWith(u'.') || w.endsWith(u'?') || w.endsWith(u'!');
    };
    const QString w = QStringLiteral("w");
    QJsonArray out;
    for (const auto& v : rows) {
        const QJsonObject r = v.toObject();
        const double t0 = r.value(QStringLiteral("t0")).toDouble();
        if (keeps(pid, talkers, t0, r.value(QStringLiteral("t1")).toDouble(t0), edge)) {
            out.append(r);
            continue;
        }
        // The sentence end the recogniser put on a dropped word (another voice right after the
        // speaker's last word) ends the speaker's sentence.
        if (out.isEmpty() || !endsSentence(r.value(w).toString())) continue;
        QJsonObject last = out.last().toObject();
        const QString lw = last.value(w).toString();
        if (lw.isEmpty() || endsSentence(lw)) continue;
        last.insert(w, lw.endsWith(u',') ? lw.chopped(1) + u'.' : lw + u'.');
        out.replace(out.size() - 1, last);
    }
    return out;
}

QJsonObject transcribe(const std::vector<Track>& tracks, const Talkers* talkers,
                       const Transcriber::Progress& progress, const std::atomic<bool>* cancel)
{
    // The decoder handed from one person's track to the next goes when the last is done.
    const Pocketsphinx::KeptDecoderScope transcription;
    QJsonObject out;
    double total = 0;
    for (const Track& t : tracks) total += t.recording ? std::max(t.recording->duration, 0.0) : 0;
    double done = 0;
    for (const Track& t : tracks) {
        const double share = t.recording ? std::max(t.recording->duration, 0.0) : 0;
        const auto step = [&](double p) {
            if (progress && total > 0) progress(std::min((done + p * share) / total, 1.0));
        };
        const QJsonArray rows = words(t, step, cancel, talkers);
        out.insert(t.id, talkers ? ownWords(rows, t.id, *talkers) : rows);
        done += share;
    }
    if (progress) progress(1.0);
    return out;
}

} // namespace ShowTranscript

} // namespace sk
