#pragma once
#include "project/Overlay.h"
#include "render/Captions.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace sk {

// What plays the clips shown in graphic boxes, one player per graphic id. The boxes only draw
// the picture it hands over; the players live with playback (see ClipBoxes).
class BoxClips {
public:
    virtual ~BoxClips() = default;
    // Brings the clip of graphic `id` in step: `at` seconds into the file at `path`.
    virtual void update(const QString& id, const std::optional<QString>& path, double at, bool playing) = 0;
    // The picture of graphic `id` for a box of `pixels` device pixels; null while none shows.
    virtual QImage frame(const QString& id, QSizeF pixels) = 0;
    virtual bool has(const QString& id) const = 0;
    virtual void remove(const QString& id) = 0;
    // Forgets the clips whose ids are not in `ids`.
    virtual void retain(const QSet<QString>& ids) = 0;
};

// Draws the content of graphics that are boxes of other media on the canvas: b-roll clips,
// pictures, and quotes shown inside a grid tile. It keeps what each graphic needs between paints
// (a quote's layer built at frame scale, a scaled picture) by graphic id; the clips' pictures
// come from `clips` (without it a clip box stays empty).
class GraphicBoxes {
public:
    struct Context {
        std::optional<QString> folder;  // session folder; paths resolve inside it
        double now = 0;                 // show time, seconds
        bool playing = false;
        QJsonObject house;
    };
    enum class Content { Quote, Clip, Picture, Placeholder };

    explicit GraphicBoxes(std::shared_ptr<BoxClips> clips = nullptr);
    ~GraphicBoxes();

    // What a box for `o` shows (a picture that does not load shows the placeholder).
    Content contentOf(const Overlay& o, const Context& ctx);
    // Brings the graphic's state up to date for this moment (clip in step, quote layer rebuilt
    // when its key changes). Call once per canvas update for every box shown.
    void update(const Overlay& o, QSizeF box, double frameW, const Context& ctx);
    // Paints the content into `box` (painter coordinates), clipped to it. A box that was not
    // brought up to date first is updated here.
    void paint(QPainter& painter, const Overlay& o, const QRectF& box, double frameW, const Context& ctx);
    // Forgets the state of graphics whose ids are not in `ids`.
    void retain(const QSet<QString>& ids);

    // The media path of a graphic: its "path" resolved inside the session folder; none when
    // either is missing or the path leaves the folder.
    static std::optional<QString> mediaPath(const Overlay& o, const std::optional<QString>& folder);
    // The key of a quote's layer: the base size then the graphic as sorted JSON.
    static QString quoteKey(const Overlay& o, QSizeF base);

    // The state kept for a graphic id (null when there is none); for inspection.
    CaptionHost* quoteHost(const QString& id) const;
    BoxClips* clips() const { return clips_.get(); }

private:
    // A picture scaled once for the box it is painted into.
    struct PictureState {
        qint64 source = 0;  // cache key of the decoded picture
        QSize pixels;       // the size it was scaled to
        QRect rect;         // the part of the picture shown
        QImage scaled;
    };
    void paintPicture(QPainter& painter, const QString& id, const QImage& picture, const QRectF& box, bool contain);

    std::shared_ptr<BoxClips> clips_;
    QHash<QString, std::shared_ptr<CaptionHost>> quotes_;
    QHash<QString, PictureState> pictures_;
};

} // namespace sk
