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
// A filler lasts from 0.12 s to 0.5 s; its stretch is decoded again with 0.2 s around it, so
// a soft start the model gave to the silence before is heard too.
constexpr int kFillerMin = 12;
constexpr int kFillerMax = 50;
constexpr int kFillerPad = 20;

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
        if (ps_) search_ = ps_get_search(ps_);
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

    struct Seg {
        QString word;
        int sf = 0, ef = 0;   // first and last frame, inclusive
    };

    // Filler words. The language model never picks "um" or "uh": it hears "Um, I" as "I'm I"
    // and "so uh, where" as "some are where", or leaves the filler as spoken noise. A filler is
    // a short sound standing on its own: spoken noise, or a short word with a pause before or
    // after it ("a" sounds exactly like "uh" and is left alone).
    // Each such stretch is decoded again with a grammar of just the fillers and the words the
    // model heard there, so the sound itself decides; where a filler wins it replaces them.
    void findFillers(const int16_t* audio, size_t count, std::vector<Seg>& segs)
    {
        const auto isPause = [](const Seg& s) {
            return s.word == u"<sil>" || s.word == u"</s>" || s.word.startsWith(u'[');
        };
        const auto frames = [](const Seg& s) { return s.ef + 1 - s.sf; };
        std::vector<Seg> out;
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
            if (end == i || span < kFillerMin) {
                out.push_back(segs[i]);
                ++i;
                continue;
            }
            QStringList heard;
            for (size_t k = noise ? j : i; k < end; ++k) heard << segs[k].word;
            // A filler mostly opens what follows ("um, I think"): after a pause the fillers are
            // favoured, elsewhere the sound alone decides.
            const bool opening = noise || pauseBefore(i);
            const std::optional<QString> filler = fillerIn(audio, count, segs[i].sf, segs[end - 1].ef, heard, opening);
            if (filler) out.push_back({*filler, segs[i].sf, segs[end - 1].ef});
            else out.insert(out.end(), segs.begin() + qsizetype(i), segs.begin() + qsizetype(end));
            i = end;
        }
        segs = std::move(out);
    }

    // The filler the frames [sf, ef] of the utterance hold, when a filler sounds more like them
    // than the words heard there (`favoured`: even when it sounds only about as much like them).
    std::optional<QString> fillerIn(const int16_t* audio, size_t count, int sf, int ef, const QStringList& heard,
                                    bool favoured)
    {
        // Favoured, the fillers weigh twice as much as a word.
        const QString weight = favoured ? QStringLiteral("/2/ ") : QStringLiteral("/1/ ");
        QStringList choices{weight + QStringLiteral("um"), weight + QStringLiteral("uh")};
        for (const QString& w : heard)
            if (w != u"um" && w != u"uh" && ps_lookup_word(ps_, w.toUtf8().constData())) choices << QStringLiteral("/1/ ") + w;
        choices.removeDuplicates();
        const QString grammar = QStringLiteral("#JSGF V1.0;\ngrammar filler;\npublic <filler> = %1;\n")
                                    .arg(choices.join(QStringLiteral(" | ")));
        const size_t from = size_t(std::max(0, sf - kFillerPad)) * kFrame;
        const size_t to = std::min(count, size_t(ef + 1 + kFillerPad) * kFrame);
        if (to <= from || ps_set_jsgf_string(ps_, "filler", grammar.toUtf8().constData()) < 0) return std::nullopt;
        std::optional<QString> found;
        if (ps_set_search(ps_, "filler") >= 0 && ps_start_utt(ps_) >= 0) {
            ps_process_raw(ps_, audio + from, to - from, FALSE, TRUE);
            ps_end_utt(ps_);
            for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                const QString w = plainWord(ps_seg_word(seg));
                if (isNonSpeech(w)) continue;
                found = w == u"um" || w == u"uh" ? std::optional<QString>(w) : std::nullopt;
                break;
            }
        }
        ps_set_search(ps_, search_.constData());
        return found;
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
                std::vector<Seg> segs;
                for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
                    int sf = 0, ef = 0;
                    ps_seg_frames(seg, &sf, &ef);
                    segs.push_back({plainWord(ps_seg_word(seg)), sf, ef});
                }
                findFillers(pending_.data() + from, count - from, segs);
                for (const Seg& sg : segs) {
                    if (isNonSpeech(sg.word)) continue;
                    words.append({sg.word, base + double(sg.sf) / kFrameRate, base + double(sg.ef + 1) / kFrameRate});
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
    QByteArray search_;                    // the language-model search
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
