#pragma once
// Small clips made by ffmpeg inside a test's temporary folder.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "../media/make_media.h"  // sk::test::ffmpeg

namespace sk::test {

// A clip of `frames` frames of a moving test pattern at `fps`, with a sine tone when `sound`.
inline QString makeClip(const QString& path, int frames = 15, int fps = 15, bool sound = true, int w = 320,
                        int h = 240, QStringList extra = {})
{
    const double secs = double(frames) / fps;
    QStringList a{"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(w).arg(h).arg(fps)};
    if (sound) a << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=48000";
    a << "-frames:v" << QString::number(frames) << "-t" << QString::number(secs) << "-c:v" << "libx264"
      << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (sound) a << "-c:a" << "aac";
    a << extra << path;
    return ffmpeg(a) ? path : QString();
}

// ffprobe's answer for the first video stream: "codec,width,height,frames".
inline QString probeVideo(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path});
    p.waitForFinished(60000);
    // (a display matrix adds a column of its own)
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',').mid(0, 4).join(',');
}

inline int streamCount(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", path});
    p.waitForFinished(60000);
    return int(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

} // namespace sk::test
