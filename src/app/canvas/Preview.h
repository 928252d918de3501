#pragma once
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "project/Layouts.h"
#include "project/Overlay.h"
#include "render/Layer.h"

#include <QHash>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sk {

class AudioMixer;

// Everything the canvas shows at one moment; the editor builds a new value whenever any of
// it changes (every clock tick while playing). The canvas keeps no model of its own: every
// change the user makes on it goes back through the callbacks.
struct PreviewInputs {
    QList<ShowPlayer::Track> tracks;           // the loaded recordings
    std::optional<Shot> shot;                  // the shot at the current time
    QStringList people;                        // every person id, in project order
    QList<Overlay> overlays;                   // the graphics showing now
    std::optional<QString> folder;             // the session folder
    double now = 0;                            // show (source) time, seconds
    QJsonObject house;                         // house style of name titles and graphics
    std::function<Framing(const QString&)> framing;
    QHash<QString, QString> names;             // person id → display name
    std::optional<QString> layout;             // a layout kind previewed in place of the shot's
    std::optional<QString> selected;           // the camera being reframed
    std::function<void(const std::optional<QString>&)> onSelect;
    std::function<void(const QString&, const Framing&, bool final)> onFrame;
    std::function<void(const QString&, const QString&, bool fromHere)> onSwap;
    std::function<std::pair<QString, QStringList>(const QString&, const QStringList&)> grid;
    bool playing = false;
    // The caption line: a key that changes exactly when the drawn caption must, and its maker.
    std::optional<std::pair<QString, std::function<LayerPtr()>>> caption;
};

// The canvas: the cameras of the current shot in its layout, each cropped by its framing,
// over the shot's background, with the graphics showing now, the caption line and, while a
// camera is reframed, the reframe bar. Authored for a 1920 × 1080 frame, fitted 16:9 inside
// the widget with 8 points of padding.
class Preview : public QWidget {
    Q_OBJECT
public:
    explicit Preview(std::shared_ptr<AudioMixer> mixer = nullptr, QWidget* parent = nullptr);
    ~Preview() override;

    void setInputs(PreviewInputs inputs);
    const PreviewInputs& inputs() const { return in_; }

    // The 16:9 frame box inside the widget, in widget coordinates.
    QRectF frameBox() const;

    // Paints the whole canvas (without the widget's child controls) into `painter`, whose
    // device is the widget's size; used by paintEvent and the benchmark.
    void paintCanvas(QPainter& painter);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PreviewInputs in_;
    std::shared_ptr<AudioMixer> mixer_;
};

} // namespace sk
