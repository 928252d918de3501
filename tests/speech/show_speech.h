#pragma once
// A generated session transcribed as the editor does it, scored against its truth file: for
// the tests and the speech benchmark.
#include "analysis/Speakers.h"
#include "playback/ShowTranscript.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>
#include <cmath>
#include <optional>
#include <vector>

namespace sk::test {

// A session loaded into a show player, with the player's own voice analysis.
struct LoadedShow {
    std::vector<ShowTranscript::Track> tracks;
    std::vector<Speakers::Voice> voices;
    double length = 0;
    QString error;   // empty when the load and the analysis worked
};

// Loads the session folder `dir` with the people its truth file names. Needs a Qt application.
LoadedShow loadShow(const QString& dir, const QJsonObject& truth);

// Who-speaks frames of the session's people.
Speakers::Frames whoSpeaks(const LoadedShow& show);

// Every word each microphone of the show heard, searched as the editor searches them (with the
// who-speaks frames `talkers`): person id → rows.
QJsonObject heardWords(const LoadedShow& show, const ShowTranscript::Talkers& talkers);

// The transcription of a session is shared by the tests that read it: one test of the run
// writes it to `path` (a CTest fixture), the others read it from there. A reader transcribes
// the session itself when the file is missing or older than the program reading it.
bool writeHeard(const QString& path, const QJsonObject& heard);
std::optional<QJsonObject> readHeard(const QString& path);

// The word as compared with the script: lower case, without punctuation.
QString bare(QString w);
bool isFiller(const QString& w);

struct Score {
    // Who speaks: frames where exactly one person speaks by the script, and how many agree.
    int soloFrames = 0, soloAgree = 0;
    // Stored words against the script, per person: edits and scripted words.
    int edits = 0, scripted = 0;
    // Words matched to the script (fillers aside) and how far their starts are from the truth.
    int matched = 0, within = 0;   // within: start within 0.1 s
    double worstStart = 0;
    std::vector<double> startErrors;   // of every matched word, ascending
    QStringList lateStarts;            // "person word truth→stored" of the starts over 0.1 s off
    QStringList falseFillers;          // "person filler at" of the fillers stored where none was said
    int lateMatched = 0, lateWithin = 0;   // the same, in the last third of the show
    // Fillers of the script found at their time ± 0.3 s, and fillers stored where none was said.
    int fillers = 0, fillersFound = 0, fillersFalse = 0;
    // Caption lines (the SubRip cues of an uncut show) against scripted lines; cues of different
    // people that overlap where the script has no overlap.
    int cues = 0, lines = 0, foreignOverlaps = 0;

    double wer() const { return scripted ? double(edits) / scripted : 0; }
    double agreement() const { return soloFrames ? double(soloAgree) / soloFrames : 0; }
    // The start error that 95 % of the matched words stay within.
    double p95Start() const
    {
        return startErrors.empty() ? 0 : startErrors[size_t(std::ceil(0.95 * double(startErrors.size()))) - 1];
    }
};

// Scores a "words" dictionary and who-speaks frames against the session's truth.
Score score(const QJsonObject& truth, const QJsonObject& words, const Speakers::Frames& frames);

} // namespace sk::test
