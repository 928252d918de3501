#pragma once
// The timeline's geometry and its rules, as plain functions: the zoom (points per second), the
// mapping from programme time to points, drags to times, snapping, scrolling, the ruler's steps
// and labels, the voice bars' step, the visible span, and the lists of blocks, handles and
// graphic items that the lanes draw and hit-test. Nothing here needs a display.
#include "analysis/Speakers.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "project/Edit.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace sk::timeline {

// ---- Zoom and the time mapping ----

// The margin before programme time 0, in points.
constexpr double kMargin = 10;
// The zoom's bounds, points per second.
constexpr double kMinPPS = 0.5;
constexpr double kMaxPPS = 240;
// The height of the time ruler.
constexpr double kRulerH = 30;

// Points per second that fit the whole programme into the visible width (12 without a programme).
double fitPPS(double length, double fitWidth);
// The zoom in use: the editor's zoom when set, else the fit.
double pps(std::optional<double> tlZoom, double length, double fitWidth);
// Programme seconds to points from the left edge of the lane stack.
inline double x(double t, double pps) { return t * pps + kMargin; }
// A point of the lane stack back to programme time, kept within 0 … length.
double timeAt(double stackX, double pps, double length);
// The lane stack's width: the visible width, or wider when the programme does not fit.
double stackWidth(double visibleWidth, double length, double pps);
// A pinch: the new zoom from the zoom when it began and the gesture's magnification.
double pinchZoom(double from, double magnification);

// ---- Scrolling ----

// The scroll offset that puts a 1-point anchor at `anchorX` on the same fraction of the
// visible width as `fraction` of the anchor (0.5: centred), kept within the content.
double scrollToAnchor(double anchorX, double fraction, double visibleWidth, double contentWidth);
// Keeping the playhead in view: the new offset when the playhead at programme time `program`
// has left the visible part (paging forward near the left edge while playing, centring when
// paused); none when it is still in view or following is off.
std::optional<double> followScroll(bool follow, double program, double pps, double scrollX, double visibleWidth,
                                   double contentWidth, bool playing);
// The horizontal distance of a wheel turn: a trackpad's precise pixels, else 48 points a notch
// (120 eighths of a degree). A plain vertical turn scrolls sideways too.
double wheelScroll(QPointF pixelDelta, QPointF angleDelta);

// ---- Snapping and graphic drags ----

// What a dragged graphic start snaps to: the playhead (programme seconds), when snapping is on.
struct SnapTargets {
    double playhead = 0;
    bool on = true;
};
// Programme time snapped to the playhead when it is less than 6 points away; t itself when
// snapping is off or the playhead is farther.
double snap(double t, const SnapTargets& to, double pps);
// A graphic's start, duration and its dragged item's programme start, when a drag begins.
struct DragFrom {
    double s = 0;
    double dur = 0;
    double a = 0;
};
// The new start (source seconds) of a graphic moved by `dx` points: never before the
// programme's start, at most 0.1 s before its end, and never negative.
double movedStart(const Edit& edit, const DragFrom& from, double dx, double pps, const SnapTargets& to);
// The new start and duration when the left edge moves by `dx`: the end stays, at least 0.5 s.
std::pair<double, double> leftEdge(const Edit& edit, const DragFrom& from, double dx, double pps,
                                   const SnapTargets& to);
// The new duration when the right edge moves by `dx`: at least 0.5 s, no snapping.
double rightEdge(const DragFrom& from, double dx, double pps);

// ---- Ruler ----

// The tick step: the first of 1/6, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 s at least
// 70 points wide; 600 when none is.
double rulerStep(double pps);
// A mark's label: "m:ss", with ".ff" (the frame at 30 per second) when the step is under 1 s.
QString rulerLabel(double t, double step);
// The first and last multiple k of the step whose mark lies in programme 0 … length and whose
// time is within [t0, t1]; empty (first > last) when none.
std::pair<long long, long long> rulerMarks(double length, double step, double t0, double t1);
// Frame ticks show from 90 points per second on.
inline bool frameTicks(double pps) { return pps >= 90; }

// ---- Voice bars ----

// Envelope values per bar: a whole number, 1 above 5 points per second, 2 at 5, 10 at 1, 20 at 0.5.
int barStep(double pps);
// The bar width: at least 1 point.
double barWidth(int step, double pps);
// The level of an envelope value against the speech threshold: 0 at thr − 24 dB, 1 at thr + 16.
double barLevel(float v, float thr);

// The bars of one voice lane, split by strength, within the stack's x range [x0, x1]; the lane
// is `height` high with its top at `top`. Cut-away parts are skipped and every piece's bars sit
// where it plays.
struct Bars {
    std::vector<QRectF> strong;  // louder than the threshold
    std::vector<QRectF> faint;
};
void voiceBars(const QList<Piece>& pieces, const Speakers::Voice& voice, double pps, double top, double height,
               double x0, double x1, Bars& out);

// ---- Tool strip ----

// The visible span: "4 min", "10 s", "1.2 s".
QString zoomLabel(double fitWidth, double pps);
// The zoom slider's range in log2 of points per second (valid even when the fit lies above 240).
std::pair<double, double> sliderRange(double fitPPS);
// The three mode tools' names, keys, symbols and descriptions.
QString toolName(Tool t);
QString toolKey(Tool t);
QString toolIcon(Tool t);
QString toolDescription(Tool t);
// "Blade (B): Click a shot on the timeline to split it there"
QString toolHelp(Tool t);

// ---- Labels column ----

// A person's gain as "+0 dB", "-6 dB".
QString gainText(double db);
// The fold label's help: "Fold into one line", or "Show every graphic" / "Show every voice".
QString foldHelp(const QString& title, bool open);

// ---- Blocks, handles, items ----

struct ShotBlock {
    QString shot;
    double a = 0;   // programme seconds
    double b = 0;
    QString label;  // layout label " · " names
    QColor color;
    bool solo = false;
    qsizetype index = 0;  // the shot's place among the shots in start order
    // The block's own id: shot id "@" start.
    QString id() const;
};
struct Person {
    QString id;
    QString name;
};
// The blocks of the shot lane: one per programme span of a shot.
std::vector<ShotBlock> shotBlocks(const Edit& edit, const QList<Person>& people);
// The same blocks, from the blocks of the same shots and people over other kept pieces: the
// blocks that stay with their shot keep their label and look and only move, the others are
// made anew. What a trim or a cut changes, without making every block again. True when the
// blocks run in order: each starts and ends no earlier than the one before.
bool moveShotBlocks(std::vector<ShotBlock>& blocks, const Edit& edit, const QList<Person>& people);

struct TrimHandle {
    QString id;        // piece id "<" or ">"
    int piece = 0;
    bool start = false;
    double at = 0;     // programme seconds
    double source = 0; // source seconds
};
// The start of the first piece, then the end of every piece.
std::vector<TrimHandle> trimHandles(const Edit& edit);
// The limit of the last piece's end during a trim: the show's length, never below the end's
// stored value (the length is 0 until the recordings have loaded).
double trimLimit(double showLength, double storedOut);

struct GraphicItem {
    Overlay ov;
    int j = 0;         // index of the programme range; 0 is the graphic's first item
    double a = 0;      // programme seconds
    double b = 0;
    int row = 0;
    // Read once from the row, for drawing and hit-testing.
    QString id;
    QString label;
    QString icon;
    QColor color;
};
// One item per programme range of every graphic, rows from `rows` (row 0 when missing).
std::vector<GraphicItem> graphicItems(const Edit& edit, const Edit::GraphicRows& rows);
// The same from the edit's graphics already read (`edit.overlays()`).
std::vector<GraphicItem> graphicItems(const Edit& edit, const QList<Overlay>& overlays, const Edit::GraphicRows& rows);
// The colour and symbol of a graphic's kind.
QColor graphicColor(const Overlay& ov);
QString graphicIcon(const Overlay& ov);

// ---- Lane layout (y from the top of the lane stack) ----

struct Bands {
    double scale = 1;
    double shotH = 0;  // ruler and shot lane
    double gfxH = 0;
    double voiceH = 0;
    double total() const { return shotH + gfxH + voiceH; }
};
Bands bands(double scale, bool gfxOpen, int graphicRows, bool voicesOpen, int people);
// The rectangle of a shot block, a trim handle, a graphic block (open lane) and a graphic
// mark (folded lane, the dot centred on the start), and of voice lane i (or the folded lane).
QRectF shotBlockRect(const Bands& b, double xa, double xb);
QRectF trimHandleRect(const Bands& b, double xAt);
QRectF graphicBlockRect(const Bands& b, double xa, double xb, int row);
QRectF graphicMarkRect(const Bands& b, double xa, double xb);
QRectF voiceLaneRect(const Bands& b, bool open, int i, double width);

} // namespace sk::timeline
