#include "analysis/Recognizer.h"
#include "util/Workers.h"
#include "analysis/VoiceFX.h"
#include "util/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>

namespace sk {

// ---- sentence punctuation ------------------------------------------------------------------

QString SentencePunctuator::capitalised(const QString& w)
{
    if (w.isEmpty()) return w;
    QString out = w;
    out[0] = out[0].toUpper();
    return out;
}

static bool endsSentence(const QString& w)
{
    return !w.isEmpty() && (w.endsWith(u'.') || w.endsWith(u'?') || w.endsWith(u'!'));
}

QList<SentencePunctuator::Word> SentencePunctuator::add(Word word)
{
    // The pronoun is always upper case, wherever it stands.
    if (word.text == u"i" || word.text.startsWith(u"i'")) word.text[0] = u'I';
    QList<Word> settled;
    if (held_) {
        Word prev = *held_;
        if (!endsSentence(prev.text) && word.start - prev.end >= pause_) prev.text += u'.';
        sentenceStart_ = endsSentence(prev.text);
        settled.append(prev);
    }
    if (sentenceStart_) word.text = capitalised(word.text);
    held_ = word;
    sentenceStart_ = false;
    return settled;
}

QList<SentencePunctuator::Word> SentencePunctuator::finish()
{
    QList<Word> settled;
    if (held_) {
        Word last = *held_;
        if (!endsSentence(last.text)) last.text += u'.';
        settled.append(last);
        held_.reset();
    }
    sentenceStart_ = true;
    return settled;
}

// ---- pocketsphinx --------------------------------------------------------------------------

namespace Pocketsphinx {

namespace {

const char* kPackage = "pocketsphinx-en-us";

struct ModelFiles {
    QString hmm, lm, dict;
};

ModelFiles filesIn(const QString& folder)
{
    return {folder + QStringLiteral("/en-us"), folder + QStringLiteral("/en-us.lm.bin"),
            folder + QStringLiteral("/cmudict-en-us.dict")};
}

bool installed(const ModelFiles& f)
{
    static const char* acoustic[] = {"mdef", "means", "variances", "transition_matrices",
                                     "sendump", "noisedict", "feat.params"};
    for (const char* name : acoustic)
        if (!QFileInfo(f.hmm + u'/' + QLatin1String(name)).isFile()) return false;
    return QFileInfo(f.lm).isFile() && QFileInfo(f.dict).isFile();
}

// Silence, breath and noise marks of the model; "<s>" and "</s>" are the utterance edges.
bool isNonSpeech(const QString& w)
{
    return w.isEmpty() || w.startsWith(u'<') || w.startsWith(u'[') || w.startsWith(u"++");
}

// "word(2)" names the second pronunciation of "word".
QString plainWord(const char* raw)
{
    static const QRegularExpression alt(QStringLiteral("\\(\\d+\\)$"));
    QString w = QString::fromUtf8(raw);
    w.remove(alt);
    return w;
}

constexpr int kFrameRate = 100;          // pocketsphinx's frames per second
constexpr int kFrame = Recognizer::sampleRate / kFrameRate;
// The model's frame f reads the 25.6 ms of sound from f / 100 s, so its middle lies 12.8 ms
// later; where it puts a word's first frame, the word begins halfway between the middles of
// that frame and the one before: 7.8 ms after f / 100 s. Our own frames (the loudness of the
// 10 ms from f / 100 s) need no such shift.
constexpr double kBoundary = (410.0 - kFrame) / 2 / Recognizer::sampleRate;
// Audio is decoded one utterance at a time: a stretch of speech up to a pause of 0.3 s, cut
// in the pause. Without a pause an utterance is cut after 20 s at the quietest moment of its
// second half, so a long recording never becomes one huge search.
constexpr size_t kPauseFrames = 30;
constexpr size_t kLeadFrames = 20;       // silence kept before the first speech of an utterance
constexpr double kLeadBelowNoise = 6.0;  // dB: quieter lead frames are not the utterance's room
constexpr size_t kMaxUtterance = 20 * Recognizer::sampleRate;
constexpr size_t kMinUtterance = 10 * Recognizer::sampleRate;
// The search runs this many frames at a time, and looks for a cancel in between.
constexpr int32 kSearchStep = 25;
// A frame is speech when it stands this far above the floor of the second after it (see
// analyse()).
constexpr double kSpeechAboveFloor = 12.0;   // dB
constexpr size_t kFloorLook = 100;           // frames after a frame that give its floor
// A filler lasts from 0.12 s to 0.5 s; its stretch is decoded again with 0.2 s around it, so
// a soft start the model gave to the silence before is heard too.
constexpr int kFillerMin = 12;
constexpr int kFillerMax = 50;
constexpr int kFillerPad = 20;
// The longest pause between a filler and the word it holds up: in "um, I think" the comma is
// a short breath, while a phrase's last word is followed by a longer pause or the next voice.
constexpr int kFillerHold = 40;
// The phrase a filler opens is decoded again after it for about this long (frames): the model's
// words further on no longer hang on what it heard in the filler's place.
constexpr int kFillerPhrase = 100;
// A frame of a word is quiet below the louder of: 10 dB over the lowest frame of the word and
// the half second before it, and 30 dB under the word's loudest frame.
constexpr double kQuietAboveFloor = 10.0;
constexpr double kQuietBelowPeak = 30.0;
constexpr long long kQuietLook = 50;
// A pause inside a word's start: at least 0.1 s, beginning in the word's first 0.2 s and
// ending before 70 % of it, of frames 25 dB under the word's loudest (or near the floor, as
// above) that are not a fricative. A fricative ("th", "s", "f") is as quiet as that but hisses:
// more than 80 of the 160 samples of a frame change sign. Near the floor a frame is a pause
// however it hisses (a noise floor can).
constexpr double kPauseBelowPeak = 25.0;
constexpr long long kPauseInWord = 10;
constexpr long long kPauseWithin = 20;
constexpr int kFricativeCrossings = 80;
// A filler stands apart from the words around it: a pause of at least 0.1 s (frames 20 dB under
// the filler's loudest) starts or ends within 0.05 s of it (which side, see findFillers). A short word inside a phrase ("more
// than I", "would you tell") runs into its neighbours on both sides, however much it sounds like
// "uh". The pause is measured against the filler itself, so another voice heard faintly in it
// (20 dB down on this microphone) still leaves a pause.
constexpr double kFillerPauseBelow = 20.0;   // dB
constexpr int kFillerPause = 10;
constexpr int kFillerPauseNear = 5;
// A room that rings: where an utterance's speech (its loud frames, the 95th percentile) stands
// less than kClearRange above its own floor (its quiet frames, as for the noise estimate), the
// tails of its words and the room's noise fill the pauses between them, and the late
// reverberation predicted from the sound just before is taken out before the features are
// made; the more so the lower the speech stands, by 1 for every kRingingPerStrength dB, up to
// kRingingMax. Clear speech stands 29 dB or more above its floor and is left as it is: the
// clean-up costs a clear voice a word here and there.
constexpr double kClearRange = 25.0;         // dB
constexpr double kRingingPerStrength = 10.0; // dB
constexpr float kRingingMax = 0.5f;
// A noisy voice: where an utterance's speech stands less than kNoisyRange above its floor
// (measured as for kClearRange), the front end subtracts the noise it hears in the utterance's
// quiet. A clearer voice is heard as it is: on speech that stands well clear of its floor the
// subtraction only finds the faint tone of the room, and what it takes out then changes with
// that tone, so the same sentence would come out as different words over a silent studio and a
// quiet room.
constexpr double kNoisyRange = 28.0;         // dB
// The clean-up's history is primed with at least this much of the utterance's quiet, so it
// does not start blind at the utterance's first word.
constexpr size_t kRingingPrime = 4096;       // samples

// The loudness of frame `f` of the audio in dB (0 outside it).
double frameLevel(const int16_t* audio, size_t count, long long f)
{
    if (f < 0 || size_t(f + 1) * kFrame > count) return 0.0;
    double e = 0;
    for (int i = 0; i < kFrame; ++i) {
        const double v = audio[size_t(f) * kFrame + size_t(i)];
        e += v * v;
    }
    return 10.0 * std::log10(e / kFrame + 1.0);
}

// How many times the samples of frame `f` change sign.
int crossings(const int16_t* audio, size_t count, long long f)
{
    if (f < 0 || size_t(f + 1) * kFrame > count) return 0;
    const int16_t* x = audio + size_t(f) * kFrame;
    int n = 0;
    for (int i = 1; i < kFrame; ++i) n += (x[i] >= 0) != (x[i - 1] >= 0);
    return n;
}

} // namespace

// A word's start moves to where its sound starts. The model often gives a word the quiet
// before it (the gap before "but" in "did, but"; the breath after a filler), which puts the word
// early on the clock and in the captions. A frame is quiet when it is well below the word's
// loudest and near the floor of the stretch around it; a start in quiet frames moves to the
// first frame that is not, when that lies in the word's first half (a word quiet for longer is
// another voice heard faintly, and keeps the model's times). Where the model misheard the word
// before, it can also hand this word that word's last sound and the pause after it ("water,
// and" heard as "want and"): a pause in the word's first frames, with sound again after it, is
// where the word really starts.
int WordSound::start(const int16_t* audio, size_t count, int sf, int ef)
{
    const long long frames = static_cast<long long>(count / size_t(kFrame));
    const long long n = std::min<long long>(ef, frames - 1) + 1 - sf;
    if (n < 2 || sf < 0) return sf;
    std::vector<double> e(static_cast<size_t>(n));
    double peak = -1, low = 1e9;
    for (long long k = 0; k < n; ++k) {
        e[size_t(k)] = frameLevel(audio, count, sf + k);
        peak = std::max(peak, e[size_t(k)]);
        low = std::min(low, e[size_t(k)]);
    }
    for (long long f = std::max(0LL, sf - kQuietLook); f < sf; ++f) low = std::min(low, frameLevel(audio, count, f));
    const double quiet = std::max(low + kQuietAboveFloor, peak - kQuietBelowPeak);
    long long k = 0;
    while (k < n / 2 && e[size_t(k)] < quiet) ++k;
    if (k < n / 2) {
        sf += int(k);
        e.erase(e.begin(), e.begin() + qsizetype(k));
    }
    const long long left = static_cast<long long>(e.size());
    const double hush = std::max(low + kQuietAboveFloor, peak - kPauseBelowPeak);
    const auto paused = [&](long long j) {
        return e[size_t(j)] < hush
            && (e[size_t(j)] < low + kQuietAboveFloor || crossings(audio, count, sf + j) < kFricativeCrossings);
    };
    for (long long j = 0; j < std::min(left, kPauseWithin);) {
        if (!paused(j)) {
            ++j;
            continue;
        }
        long long m = j;
        while (m < left && paused(m)) ++m;
        if (m - j >= kPauseInWord && m * 10 < left * 7) return sf + int(m);
        j = m;
    }
    return sf;
}

// Whether the filler in frames [sf, ef] has a pause right before it and right after it (see
// kFillerPause).
WordSound::Pauses WordSound::pausesAround(const int16_t* audio, size_t count, int sf, int ef)
{
    double peak = 0;
    for (int f = sf; f <= ef; ++f) peak = std::max(peak, frameLevel(audio, count, f));
    const double quiet = peak - kFillerPauseBelow;
    const long long frames = static_cast<long long>(count / size_t(kFrame));
    // The longest run of quiet frames starting `near` frames or fewer from `from`, going `step`.
    const auto pause = [&](long long from, int step) {
        int best = 0;
        for (int near = 0; near <= kFillerPauseNear && best < kFillerPause; ++near) {
            int run = 0;
            // Beyond the audio's ends counts as quiet: an utterance is cut in a pause.
            for (long long f = from + step * near; run < kFillerPause; f += step, ++run) {
                if (f >= 0 && f < frames && frameLevel(audio, count, f) >= quiet) break;
            }
            best = std::max(best, run);
        }
        return best;
    };
    return {pause(sf - 1, -1) >= kFillerPause, pause(ef + 1, 1) >= kFillerPause};
}

namespace {

// A loaded decoder: the model takes half a second of processor time to load (most of it the
// language model), so a recogniser that is done hands its decoder back for the next one (the
// next person's track of the same transcription) instead of freeing it. One idle decoder is
// kept, about 90 MB, until the transcription ends; two recognisers at work at once load one each.
struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    QByteArray search;   // the language-model search
    fe_t* clearFe = nullptr;   // a front end like the model's own, without noise subtraction

    ~Decoder()
    {
        if (clearFe) fe_free(clearFe);
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

class DecoderPool {
public:
    static DecoderPool& shared()
    {
        static DecoderPool pool;
        return pool;
    }

    std::unique_ptr<Decoder> take(const ModelFiles& files)
    {
        const std::lock_guard lock(mutex_);
        if (idle_ && idleFiles_ == files.hmm + files.lm + files.dict) return std::move(idle_);
        return nullptr;
    }

    void give(std::unique_ptr<Decoder> d, const ModelFiles& files)
    {
        std::unique_ptr<Decoder> dropped;
        const std::lock_guard lock(mutex_);
        dropped = std::move(idle_);
        idle_ = std::move(d);
        idleFiles_ = files.hmm + files.lm + files.dict;
    }

    bool kept()
    {
        const std::lock_guard lock(mutex_);
        return idle_ != nullptr;
    }

    void release()
    {
        std::unique_ptr<Decoder> dropped;
        const std::lock_guard lock(mutex_);
        dropped = std::move(idle_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Decoder> idle_;
    QString idleFiles_;
};

class PocketsphinxRecognizer final : public Recognizer {
public:
    explicit PocketsphinxRecognizer(const ModelFiles& files) : files_(files)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        decoder_ = DecoderPool::shared().take(files_);
    }

    ~PocketsphinxRecognizer() override
    {
        // A decoder left in the middle of a search (a cancel, an error) is not handed on.
        if (decoder_ && clean_) DecoderPool::shared().give(std::move(decoder_), files_);
    }

    QList<RecognizedResult> feed(const float* samples, qsizetype count) override
    {
        ready();
        QList<RecognizedResult> out;
        pending_.reserve(pending_.size() + size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            float s = samples[i];
            if (!std::isfinite(s)) s = 0;
            pending_.push_back(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
        }
        while (levels_.size() < pending_.size() / kFrame)
            levels_.push_back(frameLevel(pending_.data(), pending_.size(), (long long)levels_.size()));
        analyse(false, out);
        return out;
    }

    void setSpeaksIn(SpeaksIn speaks) override { speaksIn_ = std::move(speaks); }
    void setCancel(const std::atomic<bool>* cancel) override { cancel_ = cancel; }

    QList<RecognizedResult> finish() override
    {
        ready();
        QList<RecognizedResult> out;
        analyse(true, out);
        if (!pending_.empty()) decode(pending_.size(), out);
        deliver(punctuator_.finish(), out);
        return out;
    }

private:
    void stopIfCancelled() const
    {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw Error::cancelled();
    }

    // Loads the model on first use, unless an idle decoder was handed over: the acoustic model
    // with the dictionary, then the language model, looking for a cancel in between, so a
    // cancel while loading costs at most the one step under way.
    void ready()
    {
        if (!decoder_) {
            stopIfCancelled();
            auto d = std::make_unique<Decoder>();
            const QByteArray hmm = files_.hmm.toLocal8Bit(), lm = files_.lm.toLocal8Bit(),
                             dict = files_.dict.toLocal8Bit();
            // Silence is kept in the features so frame numbers stay times in the audio. The
            // model's front end subtracts noise, with an estimate that starts afresh for every
            // utterance from the quiet of that utterance (see decode() and search()), so a turn
            // is never heard through what an earlier one sounded like; a second front end, the
            // same but for that, hears the clear ones (see kNoisyRange).
            d->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                    "-remove_silence", "no", "-remove_noise", "yes", nullptr);
            if (d->config) d->ps = ps_init(d->config);
            stopIfCancelled();
            if (d->ps && ps_set_lm_file(d->ps, "lm", lm.constData()) >= 0 && ps_set_search(d->ps, "lm") >= 0)
                d->search = "lm";
            else if (d->ps) {
                ps_free(d->ps);
                d->ps = nullptr;
            }
            // The second front end reads its settings when it is made: the model's own, noise
            // subtraction off for the while.
            if (d->ps) {
                cmd_ln_t* settings = ps_get_config(d->ps);
                cmd_ln_set_boolean_r(settings, "-remove_noise", FALSE);
                d->clearFe = fe_init_auto_r(settings);
                cmd_ln_set_boolean_r(settings, "-remove_noise", TRUE);
            }
            if (!d->ps || !d->clearFe)
                throw Error::unsupported(
                    QStringLiteral("The English speech model couldn’t be loaded. Reinstall the package %1.")
                        .arg(QLatin1String(kPackage)));
            // The features' mean is taken out per utterance here (see search()), the way the
            // model was trained, so that the search can run in small steps.
            if (feat_t* feat = ps_get_feat(d->ps)) feat->cmn = CMN_NONE;
            decoder_ = std::move(d);
        }
        ps_ = decoder_->ps;
        search_ = decoder_->search;
        clearFe_ = decoder_->clearFe;
    }

    // Sorts the frames that can be told apart into speech and quiet. A frame is speech when it
    // stands well above the floor of the second that follows it (its quietest frame): the
    // floor of a stretch is read from the stretch itself, never from what came before it, so
    // a quiet lead-in or another room earlier on the track does not change where the person's
    // utterances begin and end. At the end of the sound the last frames are sorted with the
    // frames there are.
    void analyse(bool atEnd, QList<RecognizedResult>& out)
    {
        while (analysed_ < levels_.size() && (atEnd || analysed_ + kFloorLook < levels_.size())) {
            const size_t f = analysed_++;
            const bool speech = isSpeech(f) && ownFrame(f);
            speech_.push_back(speech);
            if (speech) {
                quietRun_ = 0;
                if (!firstSpeech_) firstSpeech_ = f;
            } else if (++quietRun_ == kPauseFrames && firstSpeech_) {
                decode((f + 1 - kPauseFrames / 2) * kFrame, out);
                continue;
            }
            if (pending_.size() >= kMaxUtterance && analysed_ * kFrame >= kMaxUtterance)
                decode(cutPoint(), out);
        }
    }

    // Whether frame `f` of the pending audio may hold the speaker's own voice. Where another
    // person speaks, it counts as a pause: an utterance ends there and the next begins with the
    // speaker's own next turn, so a long stretch of someone else's voice heard on this
    // microphone is never decoded with the speaker's words, nor pulls their normalisation.
    bool ownFrame(size_t f) const
    {
        if (!speaksIn_) return true;
        const double t = double(consumed_ + f * kFrame) / sampleRate;
        return speaksIn_(t, t + 1.0 / kFrameRate);
    }

    // The `count` samples of `audio` with the late reverberation of a ringing room taken out
    // (strength ringing_, see kClearRange). The clean-up's history starts from the utterance's
    // own quiet frames.
    std::vector<int16_t> withoutRinging(const int16_t* audio, size_t count) const
    {
        VoiceFX fx{float(sampleRate), 0.0f, ringing_};
        std::vector<float> x;
        x.reserve(kRingingPrime + count + VoiceFX::kDelay);
        while (!noise_.empty() && x.size() < kRingingPrime)
            for (int16_t v : noise_) x.push_back(float(v));
        const size_t lead = x.size();
        for (size_t i = 0; i < count; ++i) x.push_back(float(audio[i]));
        x.resize(x.size() + VoiceFX::kDelay, 0.0f);
        fx.process(x, x.size());
        std::vector<int16_t> out(count);
        for (size_t i = 0; i < count; ++i)
            out[i] = int16_t(std::lround(std::clamp(x[lead + VoiceFX::kDelay + i], -32768.0f, 32767.0f)));
        return out;
    }

    // Searches `count` samples as one utterance with the active search. In a ringing room the
    // late reverberation is taken out first (see kClearRange). The features come from the
    // front end that subtracts noise, or for a clear voice from the one that does not (see
    // kNoisyRange). Each cepstral coefficient's mean over the utterance (frames of some energy)
    // is taken out, as the model's own batch normalisation does, so the channel is estimated
    // from this stretch of sound alone; then the frames are searched a quarter second at a
    // time, so a cancel stops the work soon. Throws Cancelled.
    bool search(const int16_t* audio, size_t count)
    {
        std::vector<int16_t> cleaned;
        if (ringing_ > 0) {
            cleaned = withoutRinging(audio, count);
            audio = cleaned.data();
        }
        fe_t* fe = noisy_ ? ps_get_fe(ps_) : clearFe_;
        const int width = fe_get_output_size(fe);
        // The noise estimate starts afresh, from the quiet of the utterance being searched.
        fe_start_stream(fe);
        if (noisy_ && !noise_.empty() && width > 0) {
            size_t n = noise_.size();
            int32 frames = 0;
            if (fe_process_frames(fe, nullptr, &n, nullptr, &frames, nullptr) >= 0 && frames > 0) {
                std::vector<mfcc_t> scratch(size_t(frames + 1) * size_t(width));
                std::vector<mfcc_t*> rows(size_t(frames + 1));
                for (size_t i = 0; i < rows.size(); ++i) rows[i] = scratch.data() + i * size_t(width);
                fe_start_utt(fe);
                const int16* in = noise_.data();
                n = noise_.size();
                fe_process_frames(fe, &in, &n, rows.data(), &frames, nullptr);
                int32 tail = 0;
                fe_end_utt(fe, rows[size_t(frames)], &tail);
            }
        }
        size_t left = count;
        int32 frames = 0;
        if (width <= 0 || fe_process_frames(fe, nullptr, &left, nullptr, &frames, nullptr) < 0) return false;
        std::vector<mfcc_t> cep(size_t(frames + 1) * size_t(width));
        std::vector<mfcc_t*> rows(size_t(frames + 1));
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = cep.data() + i * size_t(width);
        fe_start_utt(fe);
        const int16* in = audio;
        left = count;
        if (fe_process_frames(fe, &in, &left, rows.data(), &frames, nullptr) < 0) return false;
        int32 tail = 0;
        fe_end_utt(fe, rows[size_t(frames)], &tail);
        frames += tail;
        std::vector<mfcc_t> mean(size_t(width), 0);
        int32 used = 0;
        for (int32 f = 0; f < frames; ++f) {
            if (rows[size_t(f)][0] < 0) continue;   // no energy at all
            for (int i = 0; i < width; ++i) mean[size_t(i)] += rows[size_t(f)][i];
            ++used;
        }
        if (used > 0)
            for (auto& m : mean) m /= mfcc_t(used);
        for (int32 f = 0; f < frames; ++f)
            for (int i = 0; i < width; ++i) rows[size_t(f)][i] -= mean[size_t(i)];
        stopIfCancelled();
        if (ps_start_utt(ps_) < 0) return false;
        clean_ = false;   // until the utterance ends
        for (int32 f = 0; f < frames; f += kSearchStep) {
            stopIfCancelled();
            if (ps_process_cep(ps_, rows.data() + f, std::min(kSearchStep, frames - f), FALSE, FALSE) < 0) break;
        }
        ps_end_utt(ps_);
        clean_ = true;
        return true;
    }

    bool isSpeech(size_t f) const
    {
        const size_t last = std::min(levels_.size(), f + 1 + kFloorLook);
        double floor = levels_[f];
        for (size_t k = f + 1; k < last; ++k) floor = std::min(floor, levels_[k]);
        return levels_[f] > floor + kSpeechAboveFloor;
    }

    // The quietest 0.2 s of the second half of the pending utterance, on a frame boundary.
    size_t cutPoint() const
    {
        const size_t frames = kMaxUtterance / kFrame;
        std::vector<double> energy(frames);
        for (size_t f = 0; f < frames; ++f) {
            double e = 0;
            for (int i = 0; i < kFrame; ++i) {
                const double v = pending_[f * kFrame + i];
                e += v * v;
            }
            energy[f] = e;
        }
        constexpr size_t win = 20;
        size_t best = frames;
        double bestSum = 0;
        double sum = 0;
        for (size_t f = 0; f < frames; ++f) {
            sum += energy[f];
            if (f >= win) sum -= energy[f - win];
            if (f + 1 >= win && (f + 1 - win / 2) * kFrame >= kMinUtterance
                && (best == frames || sum < bestSum)) {
                best = f + 1 - win / 2;
                bestSum = sum;
            }
        }
        return best * kFrame;
    }

    struct Seg {
        QString word;
        int sf = 0, ef = 0;   // first and last frame, inclusive
        bool heard = false;   // sf is where our own reading of the sound put the start
    };

    // Filler words. The language model never picks "um" or "uh": it hears "Um, I" as "I'm I"
    // and "so uh, where" as "some are where", or leaves the filler as spoken noise. A filler is
    // a short sound standing on its own: spoken noise, or a short word with a pause before or
    // after it ("a" sounds exactly like "uh" and is left alone).
    // Each such stretch is decoded again with a grammar of just the fillers and the words the
    // model heard there, so the sound itself decides; where a filler wins it replaces them.
    // The words after a filler were found by the language model in the wrong context ("I'm"
    // rather than "um" before them), which misplaces and splits the first of them ("um, what"
    // as "I'm with what", the word starting late); so what follows a filler is decoded again as
    // an utterance of its own, from the filler's end.
    //
    // A candidate where the speaker is not speaking (another voice heard on this microphone) is
    // left as heard: its words are dropped as bleed anyway, and decoding it again is most of
    // the cost of finding fillers. `base` is the time of the utterance's frame 0 in the audio.
    void findFillers(const int16_t* audio, size_t count, double base, std::vector<Seg>& segs)
    {
        const auto isPause = [](const Seg& s) {
            return s.word == u"<sil>" || s.word == u"</s>" || s.word.startsWith(u'[');
        };
        const auto frames = [](const Seg& s) { return s.ef + 1 - s.sf; };
        std::vector<Seg> out;
        bool afterFiller = false;
        for (size_t i = 0; i < segs.size();) {
            // Spoken noise, and a short word right after it; or a short word with a pause before
            // or after it.
            size_t j = i;
            while (j < segs.size() && segs[j].word == u"[SPEECH]") ++j;
            const bool noise = j > i;
            size_t end = j;
            const auto shortWord = [&](size_t k) {
                return k < segs.size() && !isNonSpeech(segs[k].word) && segs[k].word != u"a"
                    && frames(segs[k]) >= kFillerMin && frames(segs[k]) <= kFillerMax;
            };
            const auto pauseBefore = [&](size_t k) { return k == 0 || isPause(segs[k - 1]) || segs[k - 1].word == u"<s>"; };
            const auto pauseAfter = [&](size_t k) { return k + 1 == segs.size() || isPause(segs[k + 1]); };
            if (shortWord(j) && (noise || pauseBefore(j) || pauseAfter(j))) end = j + 1;
            const int span = end > i ? segs[end - 1].ef + 1 - segs[i].sf : 0;
            // A filler holds up what its speaker says next: a sound that ends a phrase, with
            // nothing of the speaker's own right after it, is the phrase's last word ("to the
            // panel", heard as "to the uh"). Its next sound is looked for in the utterance; one
            // where the speaker is not speaking is another voice on this microphone.
            bool holdsUp = false;
            for (size_t k = end; k < segs.size() && end > i; ++k) {
                if (!isNonSpeech(segs[k].word) || segs[k].word == u"[SPEECH]") {
                    holdsUp = segs[k].sf - (segs[end - 1].ef + 1) <= kFillerHold
                        && (!speaksIn_ || speaksIn_(base + double(segs[k].sf) / kFrameRate, base + double(segs[k].ef + 1) / kFrameRate));
                    break;
                }
            }
            // Two fillers in a row are one hesitation: the sound right after a filler is the
            // word it holds up, not another filler.
            const auto speaks = [&] {
                return !speaksIn_ || speaksIn_(base + double(segs[i].sf) / kFrameRate,
                                               base + double(segs[end - 1].ef + 1) / kFrameRate);
            };
            if (end == i || span < kFillerMin || afterFiller || !holdsUp || !speaks()) {
                if (!isNonSpeech(segs[i].word)) afterFiller = false;
                out.push_back(segs[i]);
                ++i;
                continue;
            }
            QStringList heard;
            for (size_t k = noise ? j : i; k < end; ++k) heard << segs[k].word;
            // A filler mostly opens what follows ("um, I think"): after a pause the fillers are
            // favoured, elsewhere the sound alone decides.
            const bool opening = noise || pauseBefore(i);
            const std::optional<Seg> filler = fillerIn(audio, count, segs[i].sf, segs[end - 1].ef, heard, opening);
            if (!filler) {
                out.insert(out.end(), segs.begin() + qsizetype(i), segs.begin() + qsizetype(end));
                i = end;
                continue;
            }
            // The filler ends where the grammar put its end, but never later than the words
            // it replaces: the next word's onset is not the filler's.
            Seg f = *filler;
            f.sf = std::max(f.sf, segs[i].sf);
            f.ef = std::min(f.ef, segs[end - 1].ef);
            if (f.ef < f.sf) f = {filler->word, segs[i].sf, segs[end - 1].ef};
            // Where the model heard a word, only a pause after it makes it a hesitation: "how",
            // "hello", "today" after a pause sound enough like "uh" to the filler search. Where it
            // heard no word at all (spoken noise), a pause on either side will do.
            const WordSound::Pauses pauses = WordSound::pausesAround(audio, count, f.sf, f.ef);
            if (!(pauses.after || (noise && pauses.before))) {
                out.insert(out.end(), segs.begin() + qsizetype(i), segs.begin() + qsizetype(end));
                i = end;
                continue;
            }
            out.push_back(f);
            afterFiller = true;
            // Only the start of the phrase after the filler is decoded again: up to the first
            // pause the model heard a second or more after it, or to the end of the first word
            // it heard ending a second or more after it, so the rest of an utterance is not
            // decoded twice over.
            size_t stop = end;
            bool wordsAfter = false;
            while (stop < segs.size() && !(isPause(segs[stop]) && segs[stop].sf > f.ef + kFillerPhrase)) {
                wordsAfter = wordsAfter || !isNonSpeech(segs[stop].word);
                if (wordsAfter && segs[stop].ef > f.ef + kFillerPhrase) break;
                ++stop;
            }
            const size_t last = stop < segs.size() ? size_t(segs[stop].ef + 1) * kFrame : count;
            std::vector<Seg> rest;
            if (wordsAfter && redecode(audio, std::min(count, last), f.ef + 1, rest)) {
                segs.erase(segs.begin() + qsizetype(end), segs.begin() + qsizetype(std::min(stop + 1, segs.size())));
                segs.insert(segs.begin() + qsizetype(end), rest.begin(), rest.end());
            }
            i = end;
        }
        segs = std::move(out);
    }

    // Decodes the audio from frame `from` up to sample `count` with the language model as an
    // utterance of its own; the segments' frames count from the utterance's start.
    bool redecode(const int16_t* audio, size_t count, int from, std::vector<Seg>& segs)
    {
        const size_t first = size_t(std::max(0, from)) * kFrame;
        if (first + size_t(kFillerMin) * kFrame >= count || !search(audio + first, count - first)) return false;
        for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            segs.push_back({plainWord(ps_seg_word(seg)), sf + from, ef + from});
        }
        return true;
    }

    // The filler the frames [sf, ef] of the utterance hold, with the frames the grammar gave it,
    // when a filler sounds more like them than the words heard there (`favoured`: even when it
    // sounds only about as much like them).
    std::optional<Seg> fillerIn(const int16_t* audio, size_t count, int sf, int ef, const QStringList& heard,
                                bool favoured)
    {
        // Favoured, the fillers weigh twice as much as a word.
        const QString weight = favoured ? QStringLiteral("/2/ ") : QStringLiteral("/1/ ");
        QStringList choices{weight + QStringLiteral("um"), weight + QStringLiteral("uh")};
        for (const QString& w : heard) {
            if (w == u"um" || w == u"uh") continue;
            // The pronunciation comes back as a string of ours to free.
            char* phones = ps_lookup_word(ps_, w.toUtf8().constData());
            if (!phones) continue;
            ckd_free(phones);
            choices << QStringLiteral("/1/ ") + w;
        }
        choices.removeDuplicates();
        const QString grammar = QStringLiteral("#JSGF V1.0;\ngrammar filler;\npublic <filler> = %1;\n")
                                    .arg(choices.join(QStringLiteral(" | ")));
        const int first = std::max(0, sf - kFillerPad);
        const size_t from = size_t(first) * kFrame;
        const size_t to = std::min(count, size_t(ef + 1 + kFillerPad) * kFrame);
        if (to <= from || !setGrammar("filler", grammar)) return std::nullopt;
        std::optional<Seg> found;
        struct Back {
            PocketsphinxRecognizer* r;
            ~Back() { ps_set_search(r->ps_, r->search_.constData()); }
        };
        if (ps_set_search(ps_, "filler") >= 0) {
            const Back back{this};
            if (!search(audio + from, to - from)) return std::nullopt;
            for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                const QString w = plainWord(ps_seg_word(seg));
                if (isNonSpeech(w)) continue;
                if (w == u"um" || w == u"uh") {
                    int a = 0, b = 0;
                    ps_seg_frames(seg, &a, &b);
                    found = Seg{w, a + first, b + first};
                }
                // Leaving the walk early: the iterator is ours to free.
                ps_seg_free(seg);
                break;
            }
        }
        return found;
    }

    // Makes the JSGF grammar `text` the search `name`. The grammar is parsed and freed here:
    // the library's own ps_set_jsgf_string keeps every grammar it parses, about 7 KB a filler
    // candidate.
    bool setGrammar(const char* name, const QString& text)
    {
        jsgf_t* jsgf = jsgf_parse_string(text.toUtf8().constData(), nullptr);
        if (!jsgf) return false;
        bool ok = false;
        if (jsgf_rule_t* rule = jsgf_get_public_rule(jsgf)) {
            const float lw = float(cmd_ln_float32_r(ps_get_config(ps_), "-lw"));
            if (fsg_model_t* fsg = jsgf_build_fsg(jsgf, rule, ps_get_logmath(ps_), lw)) {
                ok = ps_set_fsg(ps_, name, fsg) >= 0;
                fsg_model_free(fsg);
            }
        }
        jsgf_grammar_free(jsgf);
        return ok;
    }

    static void startAtSound(const int16_t* audio, size_t count, std::vector<Seg>& segs)
    {
        for (Seg& sg : segs)
            if (!isNonSpeech(sg.word)) {
                const int sf = WordSound::start(audio, count, sg.sf, sg.ef);
                sg.heard = sf != sg.sf;
                sg.sf = sf;
            }
    }

    // Decodes the first `count` pending samples as one utterance, unless they hold no speech.
    void decode(size_t count, QList<RecognizedResult>& out)
    {
        QList<SentencePunctuator::Word> words;
        if (firstSpeech_) {
            const size_t first = *firstSpeech_, end = count / kFrame;
            // The utterance's noise: its quietest frames from its first speech on (the short
            // pauses between its words), a tenth of them, 10 to 30. The quiet before it is left
            // out: that may be another room (a lead-in, the end of another take).
            std::vector<std::pair<double, size_t>> quiet;
            for (size_t f = first; f < end && f < levels_.size(); ++f) quiet.emplace_back(levels_[f], f);
            const size_t keep = std::min(quiet.size(), std::clamp<size_t>(quiet.size() / 10, 10, 30));
            std::partial_sort(quiet.begin(), quiet.begin() + qsizetype(keep), quiet.end());
            quiet.resize(keep);
            const double noiseLevel = keep ? quiet[keep / 2].first : 0;
            // How far the utterance's speech stands above that: a room that rings, below
            // kClearRange.
            const size_t last = std::min(end, levels_.size());
            std::vector<double> loud(levels_.begin() + qsizetype(std::min(first, last)), levels_.begin() + qsizetype(last));
            ringing_ = 0;
            noisy_ = true;
            if (!loud.empty()) {
                const auto at = loud.begin() + qsizetype(double(loud.size() - 1) * 0.95);
                std::nth_element(loud.begin(), at, loud.end());
                ringing_ = float(std::clamp((kClearRange - (*at - noiseLevel)) / kRingingPerStrength, 0.0,
                                            double(kRingingMax)));
                noisy_ = *at - noiseLevel < kNoisyRange;
            }
            std::sort(quiet.begin(), quiet.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
            noise_.clear();
            for (const auto& q : quiet)
                noise_.insert(noise_.end(), pending_.begin() + qsizetype(q.second * kFrame),
                              pending_.begin() + qsizetype((q.second + 1) * kFrame));
            // The quiet kept before the first speech, without frames far under the utterance's
            // own noise: those are not this stretch's room, and would pull the estimate down.
            size_t lf = first > kLeadFrames ? first - kLeadFrames : 0;
            while (lf < first && levels_[lf] < noiseLevel - kLeadBelowNoise) ++lf;
            const size_t from = std::min(lf * kFrame, count);
            const double base = double(consumed_ + from) / sampleRate;
            if (count > from && search(pending_.data() + from, count - from)) {
                std::vector<Seg> segs;
                for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                    int sf = 0, ef = 0;
                    ps_seg_frames(seg, &sf, &ef);
                    segs.push_back({plainWord(ps_seg_word(seg)), sf, ef});
                }
                findFillers(pending_.data() + from, count - from, base, segs);
                startAtSound(pending_.data() + from, count - from, segs);
                for (const Seg& sg : segs) {
                    if (isNonSpeech(sg.word)) continue;
                    const double start = double(sg.sf) / kFrameRate + (sg.heard ? 0.0 : kBoundary);
                    words.append({sg.word, base + start, base + double(sg.ef + 1) / kFrameRate + kBoundary});
                }
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
        consumed_ += count;
        // What is left is analysed again as the start of the next utterance.
        const size_t cutFrames = count / kFrame;
        speech_.erase(speech_.begin(), speech_.begin() + qsizetype(std::min(cutFrames, speech_.size())));
        levels_.erase(levels_.begin(), levels_.begin() + qsizetype(std::min(cutFrames, levels_.size())));
        analysed_ = speech_.size();
        firstSpeech_.reset();
        quietRun_ = 0;
        for (size_t f = 0; f < speech_.size(); ++f) {
            if (speech_[f]) {
                quietRun_ = 0;
                if (!firstSpeech_) firstSpeech_ = f;
            } else {
                ++quietRun_;
            }
        }
        for (auto& w : words) deliver(punctuator_.add(std::move(w)), out);
    }

    static void deliver(const QList<SentencePunctuator::Word>& words, QList<RecognizedResult>& out)
    {
        if (words.isEmpty()) return;
        RecognizedResult result;
        for (const auto& w : words) result.append({w.text, w.start, w.end - w.start});
        out.append(result);
    }

    ModelFiles files_;
    std::unique_ptr<Decoder> decoder_;
    bool clean_ = true;                    // no search left half done
    ps_decoder_t* ps_ = nullptr;           // decoder_'s
    QByteArray search_;                    // the language-model search
    std::vector<double> levels_;           // per frame of pending_, dB (frameLevel)
    std::vector<int16_t> noise_;           // the quiet frames of the utterance being decoded
    float ringing_ = 0;                    // the utterance's late-reverberation clean-up, 0 none
    bool noisy_ = true;                    // the utterance's noise is subtracted (kNoisyRange)
    fe_t* clearFe_ = nullptr;              // decoder_'s
    std::vector<int16_t> pending_;         // samples not decoded yet
    size_t consumed_ = 0;                  // samples decoded (or skipped) before them
    std::vector<bool> speech_;             // per analysed frame of pending_
    size_t analysed_ = 0;
    std::optional<size_t> firstSpeech_;    // first speech frame of pending_
    size_t quietRun_ = 0;
    SentencePunctuator punctuator_;
    SpeaksIn speaksIn_;
    const std::atomic<bool>* cancel_ = nullptr;
};

} // namespace

QString modelFolder()
{
    const QString env = qEnvironmentVariable("SKEINLY_SPEECH_MODEL");
    return env.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : env;
}

std::optional<QString> unavailableReason()
{
    if (installed(filesIn(modelFolder()))) return std::nullopt;
    return QStringLiteral("Transcription needs the English speech model. Install the package %1.")
        .arg(QLatin1String(kPackage));
}

std::optional<QString> unavailableShort()
{
    if (installed(filesIn(modelFolder()))) return std::nullopt;
    return QStringLiteral("Needs the speech model (%1).").arg(QLatin1String(kPackage));
}

std::unique_ptr<Recognizer> make()
{
    if (auto reason = unavailableReason()) throw Error::unsupported(*reason);
    return std::make_unique<PocketsphinxRecognizer>(filesIn(modelFolder()));
}

bool decoderKept()
{
    return DecoderPool::shared().kept();
}

void releaseKeptDecoder()
{
    DecoderPool::shared().release();
}

KeptDecoderScope::~KeptDecoderScope()
{
    releaseKeptDecoder();
    giveBackMemory();
}

} // namespace Pocketsphinx

} // namespace sk
