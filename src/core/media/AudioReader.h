#pragma once
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace sk::media {

// What the audio readers deliver: 32-bit float samples, interleaved, at this rate and channel
// count (mono 48 kHz for sync and voice work, mono 16 kHz for loudness and speech).
struct AudioFormat {
    int rate = 48000;
    int channels = 1;
};

// Result of one read of a streaming reader.
enum class ReadStatus {
    Ok,     // data delivered
    End,    // the range or the file is done
    Error,  // a packet could not be read or decoded; error() says what. This is not the end:
            // the next read goes on behind the damage.
};

// Streams the first audio stream of a file, decoded and resampled, over a range of media time.
// Sample i of the output is the sound at media time start + i / rate: encoder delay (AAC
// priming) and edit lists are honoured, time the stream does not cover inside the range
// (a late first sample, a gap) comes as silence, and nothing is delivered past the range.
class AudioReader {
public:
    // Opens the file for the range [start, start + duration); a negative duration reads to the
    // end of the stream. Returns null when the file has no audio stream. Throws sk::Error when
    // the file is missing or cannot be opened, or the decoder cannot start.
    static std::unique_ptr<AudioReader> open(const QString& path, AudioFormat format = {},
                                             double start = 0, double duration = -1);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // Replaces `out` with the next block of interleaved frames. Ok: at least one frame.
    // End: nothing more, `out` is empty. Error: `out` is empty and error() describes the damage.
    ReadStatus read(std::vector<float>& out);
    // The same, going on behind damage the way a player does: a frame or packet that cannot be
    // decoded, or a stretch the demuxer skipped over, comes as silence for its length (the damage
    // journal has it); a file cut short ends where it stops. Ok or End; throws sk::Error when
    // the stream ends having yielded nothing but errors.
    ReadStatus readOn(std::vector<float>& out);
    // Starts over at media time t for `duration` seconds (negative: to the end of the stream):
    // the next read delivers the sound at t. Cheaper than opening the file again.
    void seek(double t, double duration = -1);

    const AudioFormat& format() const;
    double start() const;
    // Media time of the next frame that read() delivers.
    double position() const;
    // The stream's length in seconds as the file states it, 0 when unknown.
    double streamDuration() const;
    // The last error reported, and how many were reported so far.
    QString error() const;
    int errorCount() const;

    struct Impl;

private:
    explicit AudioReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// All samples of the media range [start, start + duration) of the first audio stream (shorter
// only when the stream ends first). Absent when the file has no audio stream. Throws sk::Error
// when the file cannot be opened or a packet in the range cannot be read or decoded.
std::optional<std::vector<float>> readAudio(const QString& path, double start, double duration,
                                            AudioFormat format = {});

} // namespace sk::media
