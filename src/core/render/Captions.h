#pragma once
#include "render/Layer.h"
#include "render/NameTitles.h"
#include "render/TranscriptLines.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// Captions: the transcript over the picture one line at a time, in one of four looks, with the
// word being spoken highlighted.
namespace sk::Captions {

// The caption settings of the edit's "captions" dictionary.
struct Style {
    bool on = false;
    QString look = QStringLiteral("shadow");
    double size = 1;  // size factor: 1 when missing, 0 when not a number; bounded to 0…10
    bool top = false; // near the top of the frame ("pos" "top"), else near the bottom
    bool upper = false;
    QColor ink = Qt::white;
    QColor fill = QColor::fromRgbF(0, 0, 0, 0.72f);
    QColor accent = QColor(0xa9, 0x8b, 0xff);
    LTFont font = LTFont::Modern;

    // Reads the dictionary leniently; a missing one gives the defaults above.
    static Style from(const QJsonObject& captions);
};

struct Look {
    const char* id;
    const char* label;
    const char* symbol; // icon name in the program's symbol table
};

// "shadow" (Clean), "box" (Box), "bar" (Band), "words" (Word pop), in this order.
const std::array<Look, 4>& looks();

// Maps source seconds onto the export's timeline.
using TimeMap = std::function<double(double)>;

// The layer tree of one caption line on a frame of `size` points (top-left based): the words
// broken into centred rows, with the look's box or band. In the look "words", the word `active`
// is highlighted; with a time map every word's highlight is instead timed to its own span.
LayerPtr layer(const QList<Titles::Word>& words, const Style& style, QSizeF size, std::optional<int> active = std::nullopt,
               const TimeMap& at = {});

// The line on screen at source time t and its word being spoken: the last line started by t,
// while t is before its end + 0.2 s; the word is the last one started by t (none before the
// first word).
struct Current {
    int line = 0;
    std::optional<int> word;
    friend bool operator==(const Current&, const Current&) = default;
};
std::optional<Current> current(const QList<Titles::Line>& lines, double t);

// The key of the caption on the canvas at a moment: it changes exactly when the drawn caption
// changes (the line and its words, the highlighted word in the look "words", or any setting).
// Empty when no line is current.
QString canvasKey(const QJsonObject& captions, const QList<Titles::Line>& lines, double t);

} // namespace sk::Captions

namespace sk {

// The caption lines of one editor window, regrouped only when the transcript changes. The
// transcript is compared by content (a shared, unchanged dictionary compares in constant time),
// so an edited, corrected or undone transcript is never shown with stale lines.
class CaptionCache {
public:
    const QList<Titles::Line>& lines(const QJsonObject& words);

private:
    bool filled_ = false;
    QJsonObject words_;
    QList<Titles::Line> lines_;
};

// A host for layer trees authored at a width `base`: its root scales them by its own width ÷
// `base` (at least 0.01) about its top-left corner. The layers are top-left based, as drawn.
class FrameHost {
public:
    FrameHost();
    const LayerPtr& root() const { return root_; }
    double base() const { return base_; }
    // Sets the authoring width; lays out again when it changed. Returns whether it changed.
    bool setBase(double base);
    // Sizes the root to the host's bounds and sets the scale of its sublayers.
    void layout(QSizeF bounds);

private:
    LayerPtr root_;
    double base_ = 1920;
    QSizeF bounds_;
};

// Hosts the canvas's caption layer: rebuilt only when its key changes, never on a playback tick.
// A first key that is empty draws nothing.
class CaptionHost {
public:
    FrameHost& frame() { return frame_; }
    const LayerPtr& root() const { return frame_.root(); }
    const QString& key() const { return key_; }
    // Sets the base; when the key differs from the last one, replaces the hosted layer by the one
    // `make` returns (none when it returns null). Returns whether the layer was rebuilt.
    bool update(const QString& key, double base, const std::function<LayerPtr()>& make);

private:
    FrameHost frame_;
    QString key_;
};

} // namespace sk
