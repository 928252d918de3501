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
// Audio is decoded in utterances of at most this length, cut at the quietest moment of its
// second half, so a long recording never becomes one huge search.
constexpr int kMaxUtterance = 20 * Recognizer::sampleRate;
constexpr int kMinUtterance = 10 * Recognizer::sampleRate;

class PocketsphinxRecognizer final : public Recognizer {
public:
    explicit PocketsphinxRecognizer(const ModelFiles& files)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        const QByteArray hmm = files.hmm.toLocal8Bit(), lm = files.lm.toLocal8Bit(),
                         dict = files.dict.toLocal8Bit();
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
        while (pending_.size() >= size_t(kMaxUtterance)) decode(cutPoint(), out);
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
    // The quietest 0.2 s of the second half of the pending utterance, on a frame boundary.
    size_t cutPoint() const
    {
        const size_t frames = size_t(kMaxUtterance / kFrame);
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
            if (f + 1 >= win && (f + 1 - win / 2) * kFrame >= size_t(kMinUtterance)
                && (best == frames || sum < bestSum)) {
                best = f + 1 - win / 2;
                bestSum = sum;
            }
        }
        return best * kFrame;
    }

    void decode(size_t count, QList<RecognizedResult>& out)
    {
        const double base = double(consumed_) / sampleRate;
        QList<SentencePunctuator::Word> words;
        if (ps_start_utt(ps_) >= 0) {
            ps_process_raw(ps_, pending_.data(), count, FALSE, TRUE);
            ps_end_utt(ps_);
            for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                const QString w = plainWord(ps_seg_word(seg));
                if (isNonSpeech(w)) continue;
                int sf = 0, ef = 0;
                ps_seg_frames(seg, &sf, &ef);
                words.append({w, base + double(sf) / kFrameRate, base + double(ef + 1) / kFrameRate});
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
        consumed_ += count;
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
    std::vector<int16_t> pending_;
    size_t consumed_ = 0;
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
