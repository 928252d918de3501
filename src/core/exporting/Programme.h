#pragma once
// The exported programme as plain data: media tracks of segments placed on the file timeline,
// video instructions that say how each frame is put together, and the overlay layer tree that is
// painted over the cameras. `Exporter::build` makes it from an edit; `Compositor` renders frames.
#include "playback/Recording.h"
#include "project/Edit.h"
#include "render/Animation.h"
#include "render/Layer.h"
#include "render/NameTitles.h"
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace sk::Exporter {

inline constexpr double kWidth = 1920;
inline constexpr double kHeight = 1080;
inline constexpr double kFps = 30;
inline constexpr const char* kDefaultBg = "#0b0b0d";

// A file time as the programme stores it: negatives raised to 0, rounded to 1/600 s.
double fileTime(double seconds);

// One recording of a person, placed on the show clock: either one file that gives both picture
// and sound (`path`), or the recording as the player plays it (`recording`): part files laid on
// the recording's own timeline, each with its picture and its sound apart, so a camera recorded
// in several files and a camera-effect render (a silent picture played with the recording's
// sound) export exactly what the preview plays.
struct Source {
    Source() = default;
    Source(QString id, QString path, double offset, double duration, double rate = 1, RecordingPtr recording = {})
        : id(std::move(id)), path(std::move(path)), offset(offset), duration(duration), rate(rate),
          recording(std::move(recording)) {}
    QString id;        // person id
    QString path;      // the one file, when `recording` is none
    double offset = 0; // where the recording's time 0 lies on the show clock (source seconds)
    double duration = 0; // on the show clock
    double rate = 1;   // of `path`: media seconds per show second (clock drift)
    RecordingPtr recording; // when set, `path` and `rate` are not used

    // One file-backed stretch of the source: `picture` and `sound` (either may be empty) play
    // media time m at show time offset + place + m × stretch, for `duration` media seconds.
    struct Part {
        QString picture, sound;
        double place = 0, duration = 0, stretch = 1;
    };
    std::vector<Part> parts() const;
    // Every file the source reads.
    QStringList files() const;
};

// One stretch of a file laid on the programme: file time [at, at + len) plays media time
// media + (t − at) × rate.
struct Segment {
    Segment() = default;
    Segment(double at, double len, double media, double rate, QString path = {})
        : at(at), len(len), media(media), rate(rate), path(std::move(path)) {}
    double at = 0;
    double len = 0;
    double media = 0;
    double rate = 1;
    QString path; // the file this stretch plays; empty: the track's own
};

struct Track {
    enum class Kind { Video, Audio };
    Kind kind = Kind::Video;
    QString path;
    QString owner;  // person id, "book:intro", "broll:<graphic id>"
    QSize natural;  // upright picture size (video)
    std::vector<Segment> segments; // ascending, not overlapping

    // The media time that plays at file time t, or none in a gap.
    std::optional<double> mediaTime(double t) const;
    // The segment playing at file time t, or null in a gap.
    const Segment* segmentAt(double t) const;
    // The file a segment plays.
    const QString& fileOf(const Segment& s) const { return s.path.isEmpty() ? path : s.path; }
    // Every file the track reads.
    QStringList files() const;
};

// A value set at a time (t0 == t1) or ramped linearly over [t0, t1]; it holds from t0 on.
template <class V>
struct Ramp {
    double t0 = 0, t1 = 0;
    V from{}, to{};
};

// How one track is drawn inside an instruction: the part of its picture inside `crop` (picture
// pixels, top left origin) mapped by `transform` (scale, then translation) at `opacity`.
struct LayerInstruction {
    int track = -1;
    std::vector<Ramp<QRectF>> crop;
    std::vector<Ramp<Transform>> transform;
    std::vector<Ramp<double>> opacity;

    void setCrop(const QRectF& r, double t) { crop.push_back({t, t, r, r}); }
    void setTransform(const Transform& m, double t) { transform.push_back({t, t, m, m}); }
    void setOpacity(double o, double t) { opacity.push_back({t, t, o, o}); }
    void rampCrop(const QRectF& a, const QRectF& b, double t0, double t1) { crop.push_back({t0, t1, a, b}); }
    void rampTransform(const Transform& a, const Transform& b, double t0, double t1) { transform.push_back({t0, t1, a, b}); }
    void rampOpacity(double a, double b, double t0, double t1) { opacity.push_back({t0, t1, a, b}); }

    // Values at file time t: the latest ramp begun at or before t; before any, the defaults
    // (the whole picture, no transform, opacity 1).
    QRectF cropAt(double t, const QRectF& whole) const;
    Transform transformAt(double t) const;
    double opacityAt(double t) const;
};

// The composition of the frames in [t0, t1): the background colour, then the layers drawn from
// the last to the first (the first is on top).
struct Instruction {
    double t0 = 0, t1 = 0;
    QColor bg;
    std::vector<LayerInstruction> layers;
    enum class Kind { Book, Span, Transition } kind = Kind::Span;
};

// How the picture comes into a shot, read from the shot's look.
struct Transition {
    QString kind = "smooth"; // "cut", "dip" or anything else (smooth)
    double dur = 0.5;
    static Transition of(const QJsonObject& look);
    friend bool operator==(const Transition&, const Transition&) = default;
};

// A stretch of programme time (edit programme seconds) shown in one shot.
struct Span {
    double start = 0, end = 0;
    Shot shot;
    double mid = 0; // source-time midpoint of the part of the shot it came from
};

using Tiles = QMap<QString, QRectF>; // id -> pixel rectangle

struct SpanLayout {
    QString lay;
    QStringList ids;     // tile ids in tile order ("ov:" + graphic id for graphic tiles)
    QList<QRectF> all;   // unit rectangles in tile order
    Tiles people;        // person id -> pixel tile
    Tiles graphics;      // graphic id -> pixel tile
};

struct Book {
    QString key;                 // "intro", "title", "outro"
    double dur = 0;
    std::optional<QString> video; // the book's own video
    QJsonObject card;            // the book's dictionary
    QImage image;                // the title card's background picture; null otherwise
    double start = 0;            // file time, once placed
};

struct BRoll {
    int track = -1;
    QSize natural;
    QRectF box;                  // pixels
    std::vector<std::pair<double, double>> ranges; // edit programme time
    QString id;
    bool grid = false;
};

struct MusicPlacement {
    QString id;
    QString path;
    double at = 0;    // file time
    double len = 0;
    double gain = 1;  // the row's level, capped at 1
    bool duck = true;
    double vol = 0;   // the row's level in dB as written (the ducked level is vol + duck, capped)
};

// The drawing services the build uses for cards, animated graphics and captions. By default they
// are the canvas's own builders (`defaultBuilders`); tests may swap any of them. Each may also be
// left empty: the build then draws that thing plainly (cards, captions) or not at all.
struct CaptionWord {
    double t0 = 0, t1 = 0;
    QString w;
};
struct CaptionLine {
    double t0 = 0, t1 = 0;
    QString pid;
    std::vector<CaptionWord> words;
};
using TimeMap = std::function<double(double)>;
struct Builders {
    std::function<LayerPtr(const Book&, QSizeF size, bool overVideo)> card;
    std::function<std::optional<LTTitle>(const Overlay&, QSizeF size, const QJsonObject& house)> bigTitle;
    std::function<std::optional<LTTitle>(const Overlay&, QSizeF size, const QJsonObject& house)> quote;
    std::function<LayerPtr(const Overlay&, QSizeF box, const QJsonObject& house)> quoteBox;
    std::function<std::vector<CaptionLine>(const QJsonObject& words)> captionLines;
    std::function<LayerPtr(const CaptionLine&, const QJsonObject& style, QSizeF size, const TimeMap& at)> captionLayer;
};

// The builders the canvas draws with: the title card and book cards, big titles, quotes and quote
// boxes, the transcript's display lines and the caption layer with its timed word highlight.
Builders defaultBuilders();

struct Options {
    std::optional<QString> folder; // the session folder
    std::optional<QString> assets; // the program's stock media folder
    bool captions = false;
    QJsonObject words;             // the project's "words"
    QMap<QString, QString> cleaned; // person id -> cleaned voice file
    Builders builders = defaultBuilders();
};

struct SpanTiles {
    double start = 0, end = 0;
    Tiles people;
};

struct Program {
    std::vector<Track> tracks;
    std::vector<Instruction> instructions; // sorted by start
    LayerPtr overlay;                      // 1920 × 1080, first sublayer at the bottom
    std::vector<Book> books;               // placed, in book order
    std::vector<BRoll> brolls;
    std::vector<std::pair<int, float>> fixedLevel; // audio track, level
    std::vector<MusicPlacement> music;
    std::vector<Span> spans;               // after splitting
    std::vector<SpanLayout> layouts;       // one per span
    std::vector<std::optional<Transition>> transitions; // one per span
    std::vector<SpanTiles> tiles;
    QMap<QString, int> cameraTrack;        // person id -> track index
    QMap<QString, int> voiceTrack;
    double length = 0;
    double main0 = 0;

    const Instruction* instructionAt(double t) const;
};

} // namespace sk::Exporter
