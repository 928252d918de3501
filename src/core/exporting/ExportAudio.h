#pragma once
// The programme's sound: every audio input with its volume over file time, mixed at 48 kHz
// stereo float and limited, ready for the AAC encoder.
#include "analysis/Speakers.h"
#include "exporting/Programme.h"
#include <functional>
#include <optional>
#include <stop_token>

namespace sk::Exporter {

inline constexpr int kMixRate = 48000;

// One input of the mix: a track's sound scaled by its volume. The volume is a list of ramps
// in file seconds (sorted by start): before the first it is 1; inside a ramp it moves linearly;
// after a ramp it holds the ramp's end value until the next one begins.
struct MixInput {
    Track track;
    std::vector<Ramp<double>> volume;
    double volumeAt(double t) const; // `volume` sorted by start
};

// The line of sound a source's voice is cleaned along, and on which its cleaned voice lies:
// the sound file itself when the source's sound is one file starting at its time 0 (`file`;
// media seconds × `stretch` = show seconds), else the sound of all its parts joined on the
// recording's own timeline (`joined`, file time = recording time, silence between parts).
struct SoundLine {
    std::optional<QString> file;
    double stretch = 1;
    Track joined;
    double length = 0; // recording seconds
};
SoundLine soundLine(const Source& source);

// Reads a track's sound from file time 0 to `length` as mono 48 kHz buffers, silent in its
// gaps. Throws sk::Error when a file that plays cannot be read.
class TrackSound {
public:
    TrackSound(Track track, double length);
    ~TrackSound();
    // The next buffer; false at the end.
    bool read(std::vector<float>& mono);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// g(dB) = min(10^(dB / 20), 1).
double musicGain(double db);

// The volume of a music row starting at conversation second `start` and playing `len` seconds:
// its level from time 0, lowered by `duck` dB in 0.25 s ramps while somebody speaks (examined
// per half second, ten points each), when `frames` is given. File times are `main0` later.
std::vector<Ramp<double>> musicVolume(const Edit& edit, const Speakers::Frames* frames, double start, double len,
                                      double main0, double vol, bool duck, double duckDb);

// The volume of a person's voice: per kept piece, the person's gain (capped at 1) linearly
// between the piece's edges and the envelope points inside it.
std::vector<Ramp<double>> voiceVolume(const Edit& edit, const QString& pid, double main0);

// The inputs of a built programme: the books' sound at 1, the music with its ducking, and the
// voices (a cleaned voice file at unit gain, any other with its volume ramps).
std::vector<MixInput> mixInputs(const Program& program, const Edit& edit, const QMap<QString, QString>& cleaned,
                                const Speakers::Frames* frames);

// The speech table the music ducks under: who speaks per 50 ms up to the last kept out point
// plus a second.
Speakers::Frames speechFrames(const Edit& edit, const std::vector<Speakers::Voice>& voices);

// Mixes file time [t0, t1) and hands the interleaved stereo frames to `sink` in blocks. A peak
// limiter keeps the sum below full scale. `progress` gets the fraction done; a stop request is
// honoured between blocks with Error::cancelled(). Throws sk::Error when an input cannot be read.
using MixSink = std::function<void(const float* frames, std::size_t count)>;
void renderMix(const std::vector<MixInput>& inputs, double t0, double t1, const MixSink& sink,
               const std::function<void(double)>& progress = {}, std::stop_token stop = {});

} // namespace sk::Exporter
