#pragma once
#include <QString>
#include <optional>
#include <vector>

// Start alignment and clock drift from the tone sequences (beeps) a recorder plays during a
// session: the wall-clock time of a recording's media time 0, and the ratio between the
// recorder's wall clock and the recording's media clock. Stateless; every call rereads the
// sidecar ("<recording>.json") and the sound.
namespace sk::Sync {

struct Start {
    double at = 0;                     // wall-clock ms since 1970 of media time 0
    std::optional<double> beepAt;      // wall-clock ms of the start sequence found
    std::optional<double> posSec;      // media seconds where that sequence begins
};

struct Window {
    std::vector<float> samples;        // mono float
    double rate = 48000;
};

struct Match {
    long long index = 0;               // sample where the sequence begins
    double score = 0;
};

// The start of a recording on the wall clock. Absent only when the sidecar cannot be read, is
// not a JSON object or has no "timing" object with a numeric "startedAt". Never throws.
std::optional<Start> start(const QString& video);

// The recording's clock drift rate (wall-clock seconds per media second), 1 when no drift
// sequence confirms another value. Never throws.
double driftRate(const QString& video, const Start& start, double duration);

// Mono 48 kHz samples of the media range [start, start + dur). Absent when the file has no
// sound. Throws sk::Error when the file cannot be opened or read.
std::optional<Window> audioWindow(const QString& url, double start, double dur);

// Finds a sequence of equally long tones (frequencies in playing order, each `ms` long) in the
// samples; the best-scoring start, the earliest among equals.
std::optional<Match> findBeep(const std::vector<float>& x, double rate, const std::vector<double>& tones, double ms);

// Second-order Butterworth high-pass.
std::vector<float> highPass(const std::vector<float>& x, double rate, double fc);

} // namespace sk::Sync
