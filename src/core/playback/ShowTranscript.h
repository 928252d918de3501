#pragma once
#include "analysis/Speakers.h"
#include "analysis/Transcriber.h"
#include "playback/Recording.h"

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <map>
#include <vector>

namespace sk::media {
class AudioReader;
}

namespace sk {

// The sound of a recording as the player plays it, 16 kHz mono on the recording's own timeline:
// every part read from its file, stretched by its clock's drift and laid at its place; the
// stretches no part covers are silence. Throws sk::Error when a part cannot be opened or read.
class RecordingSound final : public Transcriber::Audio {
public:
    explicit RecordingSound(RecordingPtr rec);
    ~RecordingSound() override;
    double duration() const override;
    qsizetype read(float* out, qsizetype max) override;

private:
    float sample(const Recording::Part& part, double media);

    RecordingPtr rec_;
    long long total_ = 0;      // samples of the whole recording
    long long next_ = 0;       // the next sample read() delivers
    const Recording::Part* part_ = nullptr;
    std::unique_ptr<media::AudioReader> reader_;
    std::vector<float> buf_, block_;
    long long base_ = 0;       // media sample index of buf_[0]
    bool eof_ = false;
};

// The show's transcript: each person's words from their joined track, on the show clock, and
// only where that person speaks.
namespace ShowTranscript {

// How far beyond a word's ends its speaker is looked for in the who-speaks frames. A word is
// timed by the recogniser and a frame by a loudness threshold; they disagree by up to about a
// frame at each end, and more at a turn change where one voice fades as the next begins.
constexpr double kTurnEdge = 0.15;

// One person's track to transcribe: its recording (never a camera-effect render) and where its
// local time 0 sits on the show clock.
struct Track {
    QString id;
    RecordingPtr recording;
    double offset = 0;
};

// Who speaks in each 50 ms frame of the show: the one speaker of a who-speaks frame, or in
// cross-talk every voice within 4 dB of the loudest (those who really talk at once, not the
// microphones that only hear them). Empty where nobody speaks.
struct Talkers : std::vector<QStringList> {
    using std::vector<QStringList>::vector;
    // Each person's own microphone, per frame of the show: how loud it is (dB, -90 outside the
    // recording), with the level of the person's speech and the floor of their turns.
    struct Sound {
        std::vector<float> level;
        float speech = -90;
        float floor = -90;
    };
    std::map<QString, Sound> sound;
};
Talkers talkers(const std::vector<Speakers::Voice>& voices, double length);

// How far under the person's speech level (the median of their speech) a word's loudest frame
// can be and still be theirs where who-speaks names nobody (room tone); where it names somebody
// else, the word must reach the speech level itself, as the loud syllables of that voice heard
// on this microphone can come close to it. In both cases the word stands this far over the
// floor of the person's turns.
constexpr double kOwnBelowSpeechInQuiet = 12;
constexpr double kOwnBelowSpeechOverOthers = 0;
constexpr double kOwnAboveFloor = 10;

// The rows of `pid` that the person really said: a microphone also hears the others, so a word
// is kept only when, over its time widened by `edge` on both sides, the frames name the person
// at least as often as anyone else. A word where the frames name nobody (room tone: the
// recogniser hears words in a hiss), or name somebody else more often, is kept only when its
// loudest frame on the person's microphone is loud enough to be their own speech (see the
// constants above; without the person's sound in `talkers`, a word where nobody speaks is
// kept). A sentence end on a dropped word goes to the kept word before it, so a sentence is
// not left open where the next voice begins.
QJsonArray ownWords(const QJsonArray& rows, const QString& pid, const Talkers& talkers,
                    double edge = kTurnEdge);
// Whether a word of `pid` from t0 to t1 (show clock) is kept by ownWords.
bool speaksIn(const QString& pid, const Talkers& talkers, double t0, double t1, double edge = kTurnEdge);

// The word rows of one track, its whole joined recording, with times on the show clock: every
// word its microphone heard. With `talkers`, only the person's own turns are decoded (a frame
// counts as theirs when speaksIn holds over it): a stretch where someone else speaks is skipped,
// each turn starts an utterance of its own, and the long stretches of another voice heard on
// this microphone neither become words nor steer the recognition of the person's next words.
// The rows may still hold some bleed at the turns' edges, for ownWords to drop.
QJsonArray words(const Track& track, const Transcriber::Progress& progress,
                 const std::atomic<bool>* cancel = nullptr, const Talkers* talkers = nullptr);

// Transcribes the tracks one after another and returns the "words" dictionary (person id →
// rows). With `talkers`, each person keeps only their own words (ownWords), and the search for
// fillers skips the bleed (words); without, every word each microphone heard. Progress runs 0…1 over all tracks; `cancel` is checked between
// blocks of sound. Errors of a track (unreadable sound, missing model) pass through.
QJsonObject transcribe(const std::vector<Track>& tracks, const Talkers* talkers,
                       const Transcriber::Progress& progress, const std::atomic<bool>* cancel = nullptr);

} // namespace ShowTranscript

} // namespace sk
