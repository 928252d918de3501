#include "playback/ClipView.h"
#include "playback/TrackPlayer.h"

namespace sk {

ClipView::Step ClipView::step(double, double, double, bool) { return {}; }

ClipView::ClipView(std::shared_ptr<AudioMixer> mixer) : mixer_(std::move(mixer)) {}
ClipView::~ClipView() = default;

void ClipView::update(const std::optional<QString>& path, double, bool) { path_ = path; }
void ClipView::setViewSize(QSize size) { size_ = size; }
QImage ClipView::frame() const { return {}; }

} // namespace sk
