#pragma once
#include "effects/CameraFXSettings.h"
#include <QImage>
#include <QRectF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <opencv2/core.hpp>
#include <utility>

// Camera effects: one person's picture with a treated background, face light, exposure, warmth
// and skin smoothing. Frames travel as 8-bit B G R A matrices (CV_8UC4, the memory order of
// QImage::Format_RGB32), rows top to bottom. Face rectangles are in frame pixels with the
// origin at the BOTTOM left (y grows upwards), as the rest of the effect chain expects.
namespace sk::CameraFX {

class Segmenter;

// True when the settings change the picture: a background mode other than "none" (any other
// text counts too), or face light, |exposure|, |warmth| or smoothing above 0.01.
bool hasEffects(const Settings& s);

// The compact JSON of the settings plus the recording file name, keys sorted: what names a render.
QByteArray cacheKey(const QString& file, const Settings& s);
// "p0-" + the first 6 bytes of SHA-256(cacheKey) in lower-case hex + ".mov".
QString cacheName(const QString& pid, const QString& file, const Settings& s);
// The render of one person's recording for one settings value: folder/media/fx/cacheName.
// Pure: nothing is read or made on disk.
QString cacheURL(const QString& folder, const QString& pid, const QString& file, const Settings& s);

// The background picture of "image" mode (resolved inside the project folder), or a null image
// when the mode is not "image", no picture is set, there is no folder or the file won't load.
QImage picture(const Settings& s, const QString& folder);

// The person mask of a frame: CV_32F, the frame's size, 1 where the person is, soft edges
// (edges refined along the picture's own edges, then feathered with sigma 5 × edge + 0.5).
// Empty when segmentation yields nothing (no model, failure). `state`, kept by the caller from
// frame to frame, carries the previous mask so that edges do not flicker over time.
// `rotation`: the clockwise degrees (0, 90, 180, 270) that turn the stored frame upright; the
// person is found on the upright picture and the mask comes back in the stored orientation.
cv::Mat mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state = nullptr,
             int rotation = 0);
// The same into a matrix the caller keeps from frame to frame (its memory is reused).
void mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state, cv::Mat& out,
          int rotation = 0);

// The person's frontal face, in frame pixels with a bottom-left origin; none when no face is
// found. Faces are looked for on the picture turned upright by `rotation` (as for mask), and
// given in the stored frame's pixels. With the frame's person mask (as `mask` gives it) the face
// is the one on the person (faceOnPerson), none when no detection lies on them: a busy
// background can look like a face, often a wider one. Without a mask, the widest.
std::optional<QRectF> face(const cv::Mat& bgra, int rotation = 0, const cv::Mat& person = {});
// Chooses among detected faces (bottom-left-origin rectangles in detection order): the widest,
// the first of equally wide ones.
std::optional<QRectF> widest(const std::vector<QRectF>& faces);
// Chooses among faces detected on an upright picture (top-left-origin rectangles in detection
// order) the one on the person of `person` (that picture's mask, 0…1, any size): the mask
// covers at least half of it, and its top lies within one face height below the person's top
// over its middle columns. The widest of those, the first of equally wide ones; -1 for none.
int faceOnPerson(const std::vector<cv::Rect>& faces, const cv::Mat& person);

// The effect chain on one frame. `mask` is used only when bg is not "none", `face` only when
// light > 0.01; `picture` only for "image". Never fails. Default settings return the frame as is.
cv::Mat apply(const cv::Mat& bgra, const cv::Mat& mask, std::optional<QRectF> face, const QImage& picture,
              const Settings& s);
// The same into a matrix the caller keeps from frame to frame (its memory is reused).
void apply(const cv::Mat& bgra, const cv::Mat& mask, std::optional<QRectF> face, const QImage& picture,
           const Settings& s, cv::Mat& out);
QImage apply(const QImage& frame, const cv::Mat& mask, std::optional<QRectF> face, const QImage& picture,
             const Settings& s);

// A before-and-after still of a recording at a time (≤ 1280 px, upright; segmentation at the
// accurate level). None when the frame can't be read.
std::optional<std::pair<QImage, QImage>> still(const QString& recording, double t, const Settings& s,
                                               const QImage& picture);

// ---- Renders ----

using Progress = std::function<void(double)>;

// Renders a whole recording with its effects into `target` (H.264 in QuickTime, the stored size
// and rotation, the frames' own times, bit rate w × h × max(fps, 24) × 0.35). Written under
// tempBeside(target, tag + ".part") first and renamed when complete. Throws sk::Error: CorruptFile
// for a recording without picture, Cancelled when `cancel` is set (checked before every frame),
// media and file errors otherwise; the target is never touched by a render that fails.
void render(const QString& recording, const QString& target, const Settings& s, const QImage& picture,
            const Progress& progress, const std::atomic<bool>* cancel = nullptr,
            const QString& tempTag = {});
// The bit rate of a render: w × h × max(fps, 24) × 0.35, truncated (fps unknown: 30).
long long bitRate(int width, int height, double fps);

// A finished render joined with the recording's sound, for the player and the export.
struct Combined {
    QString video;     // the render
    QString audio;     // the recording whose first audio stream plays with it; empty: silent
    double duration = 0;   // the render's length
    int rotation = 0;      // the render's display rotation (clockwise degrees)
    friend bool operator==(const Combined&, const Combined&) = default;
};
// None when the render has no readable video stream.
std::optional<Combined> combined(const QString& rendered, const QString& original);

// What the effects can do on this computer, for the status lines: empty when everything is
// available, else a sentence (for example, that background treatments need the model).
QString status();

} // namespace sk::CameraFX
