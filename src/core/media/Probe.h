#pragma once
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sk::media {

// One stream of a media file as the probe sees it. Times are media seconds.
struct StreamInfo {
    enum class Type { Audio, Video, Other };
    int index = -1;            // the container's stream index
    Type type = Type::Other;
    QString codec;             // FFmpeg's codec name, e.g. "aac", "h264"
    double start = 0;          // presentation time of the first sample or frame
    double duration = 0;       // 0 when unknown

    // Audio
    int sampleRate = 0;
    int channels = 0;

    // Video
    QSize codedSize;           // as stored
    QSize size;                // natural size: display matrix and pixel aspect applied
    int rotation = 0;          // clockwise degrees that make the picture upright
    double fps = 0;            // average frame rate, 0 when unknown
};

struct MediaInfo {
    QString container;         // FFmpeg's demuxer name
    double duration = 0;       // seconds, 0 when unknown
    std::vector<StreamInfo> streams;

    const StreamInfo* firstAudio() const;
    const StreamInfo* firstVideo() const;   // pictures attached as cover art do not count
    bool hasAudio() const { return firstAudio(); }
    bool hasVideo() const { return firstVideo(); }
};

// Reads a file's streams. Throws sk::Error when the file is missing or cannot be opened.
MediaInfo probe(const QString& path);

// What of a file can really be read, against what its header promises. A recording cut short
// (a recorder that stopped mid-file) or with damaged streams may still state its full length.
struct Readable {
    double promised = 0;  // the container's duration, seconds
    double readable = 0;  // media seconds up to which the first picture or sound stream reads
                          // (0 when either decodes nothing at its start)
    bool damaged = false; // `readable` falls short of `promised`, stretches are lost inside it,
                          // or the file cannot be opened
    // Media seconds inside [0, readable) that do not read: lost data the demuxer skips over, a
    // picture that does not decode whole there. What lies after them still plays.
    std::vector<std::pair<double, double>> stretches;
};
// Decodes the first frames of the first picture and sound streams, probes points spread over
// the file (where the index and the timestamps lead, and a picture decoded there) and reads the
// packets of the last seconds the header promises. What it finds damaged inside the file is
// noted in the damage journal. Never throws.
Readable checkReadable(const QString& path);

// The movie files a camera or a recorder writes, by extension in lower case: MP4 and
// QuickTime, Matroska and WebM, AVI, MPEG program streams and MPEG transport streams (what
// many cameras write as .mts or .m2ts).
const QStringList& movieExtensions();
// Whether a file name has one of those extensions, in any case.
bool isMovieName(const QString& name);
// "*.mov *.mp4 …" for a file dialog's filter.
QString movieFilter();

} // namespace sk::media
