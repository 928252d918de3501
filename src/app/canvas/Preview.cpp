#include "canvas/Preview.h"

#include <QPainter>

namespace sk {

Preview::Preview(std::shared_ptr<AudioMixer> mixer, QWidget* parent) : QWidget(parent), mixer_(std::move(mixer)) {}
Preview::~Preview() = default;

void Preview::setInputs(PreviewInputs inputs) {
    in_ = std::move(inputs);
    update();
}

QRectF Preview::frameBox() const {
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    double w = area.width(), h = w * 9 / 16;
    if (h > area.height()) { h = area.height(); w = h * 16 / 9; }
    return {area.center().x() - w / 2, area.center().y() - h / 2, w, h};
}

void Preview::paintCanvas(QPainter& p) { p.fillRect(rect(), Qt::black); }

void Preview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCanvas(p);
}

} // namespace sk
