#pragma once
#include <QList>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sk {

// One piece of recognised text with the stretch of audio it covers, in seconds of the audio
// that was fed (the recording's own time). A run may hold several words separated by white
// space; they then share the run's time evenly. A run without a range carries no timing.
struct RecognizedRun {
    QString text;
    std::optional<double> start;
    double duration = 0;
};

// A final result: its runs in order.
using RecognizedResult = QList<RecognizedRun>;

// A speech recogniser fed 16 kHz mono samples in order, in blocks of any size. It delivers only
// final results, in order, and writes the sentence punctuation itself, so that everything
// downstream (lines, blocks, captions) can rely on ".?!" ending sentences.
class Recognizer {
public:
    static constexpr int sampleRate = 16000;

    virtual ~Recognizer() = default;

    // Feeds the next samples (mono, -1…1); returns the results they completed.
    virtual QList<RecognizedResult> feed(const float* samples, qsizetype count) = 0;
    // Ends the audio and returns the remaining results. The recogniser is then spent.
    virtual QList<RecognizedResult> finish() = 0;

    // Says where the speaker's own voice may be: `speaks(start, end)`, in seconds of the fed
    // audio, is false where the words heard would not be kept as the speaker's own (another
    // person's voice heard faintly on this microphone). The recogniser decodes only the
    // speaker's own stretches, each turn apart from the other voice around it, and spends its
    // extra searching (for filler words, and the phrase a filler opens) only there. Unset,
    // everywhere is the speaker's.
    using SpeaksIn = std::function<bool(double start, double end)>;
    virtual void setSpeaksIn(SpeaksIn) {}

    // A flag that stops the work: once it is set, feed() and finish() throw sk::Error
    // (Cancelled) within a fraction of a second of processing, also in the middle of a long
    // stretch of speech. The recogniser is then spent. Unset, the work always runs to its end.
    virtual void setCancel(const std::atomic<bool>*) {}
};

// The pocketsphinx back-end with the US English model Debian installs.
namespace Pocketsphinx {

// Folder of the model: SKEINLY_SPEECH_MODEL when set, else Debian's pocketsphinx-en-us folder.
QString modelFolder();
// None when the model files are there, else what the transcription card shows.
std::optional<QString> unavailableReason();
// The short form for places with little room.
std::optional<QString> unavailableShort();
// A recogniser on the installed model; throws sk::Error (Unsupported) when it is missing or
// fails to load.
std::unique_ptr<Recognizer> make();
// A recogniser that is done hands its loaded decoder (about 90 MB) to the next one; whoever
// makes recognisers frees it once no more will come.
bool decoderKept();
void releaseKeptDecoder();
// One for each whole transcription: when it goes, the kept decoder goes, and the memory it held.
struct KeptDecoderScope {
    KeptDecoderScope() = default;
    KeptDecoderScope(const KeptDecoderScope&) = delete;
    KeptDecoderScope& operator=(const KeptDecoderScope&) = delete;
    ~KeptDecoderScope();
};

// How the recogniser reads the sound around a word, in its 10 ms frames: frame f holds the
// samples [160 f, 160 f + 160) of `audio` (16 kHz, `count` samples).
namespace WordSound {
// Where the word the model placed in frames [sf, ef] really starts: past the quiet it was given
// before its sound, and past a pause in its first frames (the end of a misheard word before it).
int start(const int16_t* audio, size_t count, int sf, int ef);
// Whether a filler in frames [sf, ef] has a pause of its own right before it, and right after
// it (its edges may be a few frames off; beyond the audio's ends counts as a pause).
struct Pauses {
    bool before = false, after = false;
    bool operator==(const Pauses&) const = default;
};
Pauses pausesAround(const int16_t* audio, size_t count, int sf, int ef);
} // namespace WordSound

} // namespace Pocketsphinx

// Turns recognised words into sentences from their timing, for recognisers that write no
// punctuation: a word followed by a pause of at least `pause` seconds, or by the end of the
// audio, gets a full stop; the word after it, and the first word, start with a capital.
// The lone pronoun "i" (and its contractions) is written "I". Words are held back until the
// next one shows whether they end a sentence.
class SentencePunctuator {
public:
    explicit SentencePunctuator(double pause = 0.7) : pause_(pause) {}

    struct Word {
        QString text;
        double start = 0;
        double end = 0;
    };

    // Adds the next word; returns the words that are now settled (at most one).
    QList<Word> add(Word word);
    // The end of the audio: returns the last word with its full stop.
    QList<Word> finish();

private:
    static QString capitalised(const QString& w);
    double pause_;
    std::optional<Word> held_;
    bool sentenceStart_ = true;
};

} // namespace sk
