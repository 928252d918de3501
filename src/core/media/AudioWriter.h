#pragma once
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sk::media {

// Writes 32-bit float samples as AAC (FFmpeg's own encoder) into an MPEG-4 file with its index
// at the front (+faststart): M4A for ".m4a" (and any other extension), MP4 for ".mp4" and
// ".m4v", QuickTime for ".mov". The file is written under a temporary name beside the target
// and renamed over the target by `finish()`; a writer destroyed or discarded before that
// removes its temporary file and leaves the target as it was.
class AudioWriter {
public:
    struct Format {
        int rate = 48000;
        int channels = 1;
        int bitRate = 192000;
        // Encoder threads. Above 1 the sound is encoded in segments of `segmentFrames`
        // encoder frames (1024 samples each) on that many threads, each segment's encoder
        // starting a few frames early so it has settled where its part begins; the packets
        // join into one stream as a single encoder's would.
        int threads = 1;
        int segmentFrames = 1408;  // about 30 s at 48 kHz
    };

    // Throws sk::Error (WriteFailed) when the temporary file cannot be made, Media when the
    // encoder or muxer cannot start.
    AudioWriter(const QString& target, Format format);
    explicit AudioWriter(const QString& target) : AudioWriter(target, Format()) {}
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Appends `frames` interleaved frames. Throws sk::Error on an encoder or write failure.
    void write(const float* samples, std::size_t frames);
    // Flushes the encoder, completes the file and renames it over the target. With nothing
    // written it fails (WriteFailed) and leaves nothing behind: a file needs some sound.
    void finish();
    // Drops everything written so far (also done by the destructor when not finished).
    void discard();

    std::int64_t framesWritten() const;
    QString tempPath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace sk::media
