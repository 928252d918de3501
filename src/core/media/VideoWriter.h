#pragma once
#include "media/YuvFrame.h"
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace sk::media {

// Writes one video stream (H.264 through libx264, or HEVC through libx265 tagged hvc1) into a
// QuickTime or MP4 file. Everything goes to a temporary file beside the target first; finish()
// completes it (moov atom moved to the front) and renames it over the target, so a file under
// the target's name is always whole. A writer that is destroyed or aborted unfinished removes
// its temporary file and leaves the target untouched.
//
// Every failure throws sk::Error at once: a frame the encoder refuses, a write that fails, a
// rename that fails. Nothing waits on a writer that has gone wrong.
class VideoWriter {
public:
    enum class Codec { H264, HEVC };
    enum class Container { MOV, MP4 };

    struct Options {
        QString path;                  // the final file
        // The temporary file, replaced when it exists; empty: a new file with a unique hidden
        // name beside the target (".<name>-xxxxxx.part.<ext>"), made exclusively.
        QString tempPath;
        Codec codec = Codec::H264;
        Container container = Container::MOV;
        QSize size;                    // pictures as stored (before rotation), even sizes best
        double fps = 30;               // nominal frame rate (rate control and the track's rate)
        long long bitRate = 0;         // average bits per second; 0: the encoder's quality default
        // Clockwise degrees a player turns the stored pictures to show them upright (0, 90,
        // 180, 270): written as the track's display matrix, the pixels are not rotated.
        int rotation = 0;
        QString preset = QStringLiteral("veryfast");  // x264/x265 speed preset
        int threads = 0;               // encoder threads, 0 lets the encoder choose
    };

    // Opens the encoder and the temporary file. Throws sk::Error (WriteFailed, Media).
    static std::unique_ptr<VideoWriter> open(const Options& options);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Encodes one picture shown from time t (seconds from the file's start). The picture is
    // converted from any QImage format; it must have the writer's size. Times must grow; a time
    // at or before the previous one is moved just after it. Throws sk::Error.
    void write(const QImage& picture, double t);
    // The same from packed 32-bit B G R A rows (QImage::Format_RGB32/ARGB32 memory order).
    void writeBGRA(const unsigned char* data, int stride, double t);
    // The same from a picture in the encoder's own form: handed over as it is when it has the
    // writer's size (the encoder takes its own copy), else scaled to it.
    void write(const YuvFrame& picture, double t);

    // Drains the encoder, writes the trailer, and renames the temporary file over the target.
    // Throws sk::Error; the temporary file is removed then.
    void finish();
    // Stops without a file: the temporary file is removed. Safe to call more than once.
    void abort();

    const Options& options() const;
    int framesWritten() const;
    const QString& tempPath() const;

    struct Impl;

private:
    explicit VideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Temporary name beside a target: "dir/name.mov" → "dir/name.<tag>.mov", or "dir/name.part.mov"
// for the tag "part".
QString tempBeside(const QString& target, const QString& tag);

} // namespace sk::media
