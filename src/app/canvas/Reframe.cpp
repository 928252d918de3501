#include "canvas/Reframe.h"

#include <algorithm>
#include <cmath>

namespace sk::Reframe {

namespace {

double finiteZoom(double z) { return std::isfinite(z) ? z : 1.0; }

// Clamps to −1 … 1; a position that is not a number stays centred.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0; }

} // namespace

Framing pan(const Framing& f0, QSizeF natural, QSizeF box, double tx, double ty)
{
    Framing f = f0;
    const QRectF crop = f0.crop(natural, box);
    if (!(crop.width() > 0)) return f;
    const double k = box.width() / crop.width();
    if (!std::isfinite(k)) return f;
    const double sx = ((1 - f0.cl - f0.cr) * natural.width() - crop.width()) * 0.5 * k;
    const double sy = ((1 - f0.ct - f0.cb) * natural.height() - crop.height()) * 0.5 * k;
    if (sx > 0.5) f.x = unit(f0.x - tx / sx);
    if (sy > 0.5) f.y = unit(f0.y - ty / sy);
    return f;
}

Framing pinch(const Framing& f0, double magnification)
{
    Framing f = f0;
    const double z = f0.z * magnification;
    // A zoom that is not a number (a broken stored value or gesture) rests at no zoom.
    f.z = std::isfinite(z) ? std::max(std::min(z, kMaxZoom), kMinZoom) : kMinZoom;
    return f;
}

Framing zoomOut(const Framing& f)
{
    Framing o = f;
    o.z = std::clamp(finiteZoom(f.z) / kStep, kMinZoom, kMaxZoom);
    return o;
}

Framing zoomIn(const Framing& f)
{
    Framing o = f;
    o.z = std::clamp(finiteZoom(f.z) * kStep, kMinZoom, kMaxZoom);
    return o;
}

QString percent(double z)
{
    const double p = std::round(100 * finiteZoom(z)); // std::round halves away from zero
    const double shown = std::clamp(p, -1e9, 1e9);
    return QString::number(qint64(shown)) + QStringLiteral(" %");
}

} // namespace sk::Reframe
