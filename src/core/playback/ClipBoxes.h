#pragma once
#include "render/GraphicBox.h"
#include <QHash>
#include <memory>

namespace sk {

class AudioMixer;
class ClipView;

// The players of the clips shown in graphic boxes: one ClipView per graphic id, all on one
// mixer (a silent one of their own when none is given). Each decodes its pictures at the size
// its box needs.
class ClipBoxes : public BoxClips {
public:
    explicit ClipBoxes(std::shared_ptr<AudioMixer> mixer = nullptr);
    ~ClipBoxes() override;

    void update(const QString& id, const std::optional<QString>& path, double at, bool playing) override;
    QImage frame(const QString& id, QSizeF pixels) override;
    bool has(const QString& id) const override { return clips_.contains(id); }
    void remove(const QString& id) override { clips_.remove(id); }
    void retain(const QSet<QString>& ids) override;

    // The player kept for a graphic id (null when there is none); for inspection.
    ClipView* clip(const QString& id) const;

    // The size pictures of a clip are decoded at for a box of `pixels`: enough to fill it, never
    // above the natural size, and in steps of a quarter octave so a box that is being resized
    // does not make the player decode again at every step.
    static QSize pictureSize(QSize natural, QSizeF pixels);

private:
    ClipView& clipFor(const QString& id);
    std::shared_ptr<AudioMixer> mixer_;
    QHash<QString, std::shared_ptr<ClipView>> clips_;
};

} // namespace sk
