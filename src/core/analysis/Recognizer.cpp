#include "analysis/Recognizer.h"
#include "util/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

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
// Audio is decoded one utterance at a time: a stretch of speech up to a pause of 0.3 s, cut
// in the pause. Without a pause an utterance is cut after 20 s at the quietest moment of its
// second half, so a long recording never becomes one huge search.
constexpr size_t kPauseFrames = 30;
constexpr size_t kLeadFrames = 20;       // silence kept before the first speech of an utterance
constexpr size_t kMaxUtterance = 20 * Recognizer::sampleRate;
constexpr size_t kMinUtterance = 10 * Recognizer::sampleRate;
// A frame is speech when it stands this far above the noise floor, which follows quiet frames
// down at once and creeps up slowly.
constexpr double kSpeechAboveFloor = 12.0;   // dB
constexpr double kFloorRise = 0.02;          // dB per frame

class PocketsphinxRecognizer final : public Recognizer {
public:
    explicit PocketsphinxRecognizer(const ModelFiles& files)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        const QByteArray hmm = files.hmm.toLocal8Bit(), lm = files.lm.toLocal8Bit(),
                         dict = files.dict.toLocal8Bit();
        // Silence is kept in the features so frame numbers stay times in the audio.
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                              lm.constData(), "-dict", dict.constData(), "-remove_silence", "no",
                              nullptr);
        if (config_) ps_ = ps_init(config_);
        if (!ps_) {
            if (config_) cmd_ln_free_r(config_);
            throw Error::unsupported(
                QStringLiteral("The English speech model couldn’t be loaded. Reinstall the package %1.")
                    .arg(QLatin1String(kPackage)));
        }
    }

    ~PocketsphinxRecognizer() override
    {
        ps_free(ps_);
        cmd_ln_free_r(config_);
    }

    QList<RecognizedResult> feed(const float* samples, qsizetype count) override
    {
        QList<RecognizedResult> out;
        pending_.reserve(pending_.size() + size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            float s = samples[i];
            if (!std::isfinite(s)) s = 0;
            pending_.push_back(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
        }
        while (analysed_ + 1 <= pending_.size() / kFrame) {
            const size_t f = analysed_++;
            const bool speech = isSpeech(&pending_[f * kFrame]);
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
        return out;
    }

    QList<RecognizedResult> finish() override
    {
        QList<RecognizedResult> out;
        if (!pending_.empty()) decode(pending_.size(), out);
        deliver(punctuator_.finish(), out);
        return out;
    }

private:
    bool isSpeech(const int16_t* frame)
    {
        double e = 0;
        for (size_t i = 0; i < size_t(kFrame); ++i) e += double(frame[i]) * frame[i];
        const double db = 10.0 * std::log10(e / kFrame + 1.0);
        floor_ = std::min(db, floor_ + kFloorRise);
        return db > floor_ + kSpeechAboveFloor;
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

    // Decodes the first `count` pending samples as one utterance, unless they hold no speech.
    void decode(size_t count, QList<RecognizedResult>& out)
    {
        QList<SentencePunctuator::Word> words;
        if (firstSpeech_) {
            const size_t lead = *firstSpeech_ > kLeadFrames ? (*firstSpeech_ - kLeadFrames) * kFrame : 0;
            const size_t from = std::min(lead, count);
            const double base = double(consumed_ + from) / sampleRate;
            if (count > from && ps_start_utt(ps_) >= 0) {
                ps_process_raw(ps_, pending_.data() + from, count - from, FALSE, TRUE);
                ps_end_utt(ps_);
                for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                    const QString w = plainWord(ps_seg_word(seg));
                    if (isNonSpeech(w)) continue;
                    int sf = 0, ef = 0;
                    ps_seg_frames(seg, &sf, &ef);
                    words.append({w, base + double(sf) / kFrameRate, base + double(ef + 1) / kFrameRate});
                }
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
        consumed_ += count;
        // What is left is analysed again as the start of the next utterance.
        const size_t cutFrames = count / kFrame;
        speech_.erase(speech_.begin(), speech_.begin() + qsizetype(std::min(cutFrames, speech_.size())));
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

    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* ps_ = nullptr;
    std::vector<int16_t> pending_;         // samples not decoded yet
    size_t consumed_ = 0;                  // samples decoded (or skipped) before them
    std::vector<bool> speech_;             // per analysed frame of pending_
    size_t analysed_ = 0;
    std::optional<size_t> firstSpeech_;    // first speech frame of pending_
    size_t quietRun_ = 0;
    double floor_ = 1e9;
    SentencePunctuator punctuator_;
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

} // namespace Pocketsphinx

} // namespace sk
