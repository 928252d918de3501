#pragma once
// Turns an edit into the exported programme's picture: tracks, video instructions and the
// overlay layer tree (see Programme.h). The steps are public so that each can be checked alone.
#include "exporting/Programme.h"
#include <QSet>

namespace sk::Exporter {

// ---- Shot spans and their layouts ----

// For each kept piece and each shot (by start), their overlap as a span; the spans are then made
// contiguous from 0 to the kept length, and empty ones dropped.
std::vector<Span> shotSpans(const Edit& edit);
// Programme times at which spans must split: the edges of every b-roll range and of every
// programme range of every graphic that takes a tile. Ascending, each once.
std::vector<double> cutTimes(const Edit& edit, const std::vector<BRoll>& brolls);
// Splits each span at the cut times lying more than 0.01 s inside it.
std::vector<Span> splitSpans(const std::vector<Span>& spans, const std::vector<double>& cuts);
// Who is shown where in a span: the shot's people who have a camera and whose recording covers
// the span's mid, laid out by the shot's layout together with the tile graphics.
SpanLayout spanLayout(const Span& span, const QSet<QString>& cameras,
                      const QMap<QString, std::pair<double, double>>& coverage, const Edit& edit);
// The tiles drawn over tile `k` of a span (pixels): those of later places that overlap it, as the
// corners of a picture-in-picture lie over its full frame. The canvas draws tiles in place
// order; the export lays its graphics over the cameras, so it keeps these out of a graphic's
// tile (or puts a tile clip under the cameras) and both show the same picture.
QList<QRectF> tilesOver(const SpanLayout& layout, qsizetype k);
// The transition into span `i`, or none: not for the first span, not when nothing moves, not for
// "cut", not when half the shorter span is under 0.1 s, and not when the length would be under
// one frame (a "trDur" of 0, negative or not finite).
std::optional<Transition> spanTransition(const std::vector<Span>& spans, const std::vector<SpanLayout>& layouts, size_t i);

// ---- Geometry ----

struct Placement {
    QRectF crop;         // picture pixels
    Transform transform; // uniform scale, then translation
    QRectF target() const; // where the crop lands in the frame
};
// A camera in a pixel tile with its framing; none for an unusable picture size or tile.
std::optional<Placement> cameraPlacement(QSize natural, const QRectF& tile, const Framing& framing);
// A clip filling a box (aspect fill, centred crop); none for an empty box or picture.
std::optional<Placement> fillPlacement(QSize natural, const QRectF& box);
// Componentwise interpolation of two rectangles; the fraction is not clamped.
QRectF lerp(const QRectF& a, const QRectF& b, double f);
// The ease of moving tiles, x² (3 − 2x).
double smoothStep(double x);

// ---- Layer instructions ----

// The camera layers of a transition starting at file time `at`, first on top.
std::vector<LayerInstruction> transitionLayers(const Transition& tr, double at, const Tiles& from, const Tiles& to,
                                               const QMap<QString, int>& tracks, const QMap<QString, QSize>& natural,
                                               const std::function<Framing(const QString&)>& framing);
// The b-roll clips visible at the span's programme midpoint `mid`, placed at file time `at`.
std::vector<LayerInstruction> onTopLayers(const std::optional<Transition>& tr, const std::vector<BRoll>& brolls,
                                          const Tiles& graphics, const Tiles& previous, double mid, double at);

// ---- Overlay timing ----

// Shows a layer from `start` to `end` (file seconds) with optional fades (from, to): it rests at
// opacity 0 and is visible only inside the window.
void show(Layer& layer, double start, double end, std::optional<std::pair<double, double>> fadeIn,
          std::optional<std::pair<double, double>> fadeOut);
// Glides a layer from a rectangle to its own frame.
void slide(Layer& layer, const QRectF& from, double at, double dur);

// ---- Books and captions ----

// The books that play, before and after the conversation, as the titles code finds them (the
// preview plays the same): lengths, videos and pictures resolved inside the folders.
std::pair<std::vector<Book>, std::vector<Book>> books(const QJsonObject& doc, const std::optional<QString>& folder,
                                                      const std::optional<QString>& assets);
// Display lines of the transcript: per person, a new line after a pause over 0.9 s, after 16
// words, or after a sentence end followed by a pause over 0.3 s; sorted by start.
std::vector<CaptionLine> wordLines(const QJsonObject& words);
// A caption line as the programme plays it (`Titles::played`): the words the cuts left, none when
// every word is cut.
std::optional<CaptionLine> played(const CaptionLine& line, const Edit& edit);

// ---- The build ----

// Builds the programme. Throws sk::Error when a recording, book video or clip that exists cannot
// be read; missing material simply contributes nothing.
Program build(const Edit& edit, const std::vector<Source>& sources, const Options& options);

} // namespace sk::Exporter
