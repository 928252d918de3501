#include "render/GraphicBox.h"
#include "playback/ClipView.h"

namespace sk {

GraphicBoxes::GraphicBoxes(std::shared_ptr<AudioMixer> mixer) : mixer_(std::move(mixer)) {}
GraphicBoxes::~GraphicBoxes() = default;

GraphicBoxes::Content GraphicBoxes::contentOf(const Overlay&, const Context&) { return Content::Placeholder; }
void GraphicBoxes::update(const Overlay&, QSizeF, double, const Context&) {}
void GraphicBoxes::paint(QPainter& p, const Overlay&, const QRectF& box, double, const Context&) {
    p.fillRect(box, QColor::fromRgbF(0.15, 0.15, 0.15));
}
void GraphicBoxes::retain(const QSet<QString>&) {}
std::optional<QString> GraphicBoxes::mediaPath(const Overlay&, const std::optional<QString>&) { return std::nullopt; }
QString GraphicBoxes::quoteKey(const Overlay&, QSizeF) { return {}; }

} // namespace sk
