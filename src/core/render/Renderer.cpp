/*
 * Draws a layer tree with a QPainter and measures text the same way it draws it. The public render
 * calls end in renderTree, which sets up the base transform and clip and hands over to paintLayer;
 * that one poses a layer, decides whether it can be drawn directly or needs a buffer of its own,
 * and calls paintBody, which calls paintLayer again for the sublayers. Transforms are passed down
 * as full matrices to device pixels, so the painter's own transform is replaced rather than added
 * to. Text drawing and the measuring functions share layoutFont and layoutDevice, which keeps
 * measured widths and drawn widths in agreement.
 */
#include "render/Renderer.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

constexpr double kMaxFontSize = 2000; // points; larger sizes are drawn at this size

// Text is laid out against a 72 dpi device, so a font's point size is its size in layer points.
QPaintDevice* layoutDevice()
{
    // One image per thread, since trees may be rendered on several threads at once. The pointer
    // handed out stays valid as long as the thread lives.
    thread_local QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 72 dots per inch divided by 0.0254 metres per inch is 2834.6, rounded to 2835 dots per
        // metre.
        i.setDotsPerMeterX(2835);
        i.setDotsPerMeterY(2835);
        return i;
    }();
    return &img;
}

QFont layoutFont(const QFont& in)
{
    QFont f = in;
    // Hinting would fit glyphs to the pixels of the 72 dpi device, and text widths would then no
    // longer scale evenly with the painter.
    f.setHintingPreference(QFont::PreferNoHinting);
    const double pt = f.pointSizeF();
    if (pt > kMaxFontSize) f.setPointSizeF(kMaxFontSize);
    return f;
}

bool finite(double v) { return std::isfinite(v); }

// The check for a finite value is there for infinity; NaN already fails the comparison with 0.
bool visible(const Layer& l) { return !l.hidden && l.opacity > 0 && finite(l.opacity); }

// A layer that clips to its bounds has no shadow, because the shadow lies outside them. Both the
// painting and the rectangle calculation ask here, so they agree on when there is one.
bool shadowVisible(const Layer& l)
{
    return !l.masksToBounds && l.shadowOpacity > 0 && l.shadowColor.isValid() && l.shadowColor.alpha() > 0
        && finite(l.shadowRadius) && finite(l.shadowOffset.x()) && finite(l.shadowOffset.y());
}

// Counts the kinds of content paintBody would draw for this layer alone. paintLayer uses the count
// to decide on a group buffer, so a new kind of content has to be added here as well.
int ownDrawings(const Layer& l)
{
    int n = 0;
    if (l.background.isValid() && l.background.alpha() > 0) ++n;
    if (l.borderWidth > 0 && l.borderColor.isValid() && l.borderColor.alpha() > 0) ++n;
    if (!l.contents.isNull()) ++n;
    if (l.text && !l.text->string.isEmpty()) ++n;
    if (l.gradient && !l.gradient->colors.isEmpty()) ++n;
    if (l.shape && !l.shape->path.isEmpty()) ++n;
    return n;
}

using Time = std::optional<double>;

// The layer as it looks at time t: itself when no time is given or it carries no animation,
// else a presentation copy held in `hold`. Trees are posed this way while they are drawn, so
// subtrees that are invisible at t cost nothing.
const Layer& at(const Layer& l, const Time& t, std::optional<Layer>& hold)
{
    if (!t || l.animations.empty()) return l;
    // The returned reference points into `hold`, so the caller's optional has to outlive every use
    // of it.
    hold.emplace(presentation(l, *t));
    return *hold;
}

// Number of drawing elements in a subtree, counting no further than `cap`.
int drawings(const Layer& l, int cap, const Time& t)
{
    int n = ownDrawings(l);
    for (const auto& s : l.sublayers) {
        if (n >= cap) break;
        if (!s) continue;
        std::optional<Layer> hold;
        const Layer& c = at(*s, t, hold);
        // The child gets only what is left of the cap: with a cap of 2 and one drawing found, it
        // stops looking after one more. The result can still exceed the cap, as a layer's own
        // drawings are counted together.
        if (visible(c)) n += drawings(c, cap - n, t);
    }
    return n;
}

// The square root of the area factor, one number for a transform that may stretch unevenly:
// scaling by 2 and 8 gives 4. Rotation and mirroring do not change it.
double deviceScale(const QTransform& m) { return std::sqrt(std::abs(m.determinant())); }

QPainterPath boundsPath(const Layer& l)
{
    QPainterPath path;
    // The radius is held to half the shorter side, so a box of 100 × 40 with radius 50 is drawn
    // with radius 20, as a pill.
    const double r = std::min({l.cornerRadius, l.bounds.width() / 2, l.bounds.height() / 2});
    if (r > 0) path.addRoundedRect(l.bounds, r, r);
    else path.addRect(l.bounds);
    return path;
}

QRectF imageRect(const Layer& l)
{
    const QRectF b = l.bounds;
    const QSizeF img = l.contents.size();
    if (img.isEmpty()) return b;
    switch (l.gravity) {
    case Gravity::Resize: return b;
    case Gravity::ResizeAspect:
    case Gravity::ResizeAspectFill: {
        const double kx = b.width() / img.width(), ky = b.height() / img.height();
        // An image of 400 × 200 in a box of 200 × 200 has factors 0.5 and 1. ResizeAspect takes
        // 0.5 and shows 200 × 100 centred; ResizeAspectFill takes 1 and overhangs the box by 100
        // on either side, which is cut off only when the layer masks to its bounds.
        const double k = l.gravity == Gravity::ResizeAspect ? std::min(kx, ky) : std::max(kx, ky);
        const QSizeF sz = img * k;
        return QRectF(b.center().x() - sz.width() / 2, b.center().y() - sz.height() / 2, sz.width(), sz.height());
    }
    case Gravity::Center:
        return QRectF(b.center().x() - img.width() / 2, b.center().y() - img.height() / 2, img.width(), img.height());
    case Gravity::TopLeft: return QRectF(b.topLeft(), img);
    }
    return b;
}

QPointF shadowDeviceOffset(const Layer& l, const QTransform& xf)
{
    // Subtracting the mapped origin removes the translation and leaves the offset scaled and
    // rotated with the layer.
    const QPointF o = xf.map(l.shadowOffset) - xf.map(QPointF(0, 0));
    return o;
}

double shadowExtent(const Layer& l, const QTransform& xf)
{
    // How far the blur may reach beyond the layer, in device pixels: a radius of 10 at scale 1
    // gives 18. The cap keeps a huge radius from blowing up the rectangle.
    return std::min(std::abs(l.shadowRadius) * deviceScale(xf) * 1.6 + 2, 4000.0);
}

// The device rectangle a subtree can paint into (shadows included).
QRectF subtreeRect(const Layer& l, const QTransform& xf, const Time& t)
{
    // Background, gradient, border and text stay within the bounds, as drawText clips to them, so
    // only shapes, contents, sublayers and the shadow can enlarge the rectangle. paintLayer sizes
    // its buffers by it; a rectangle that is too small would cut off the drawing.
    QRectF r;
    if (!l.bounds.isEmpty()) r = xf.mapRect(l.bounds);
    if (l.shape && !l.shape->path.isEmpty()) {
        const double w = l.shape->stroke.isValid() ? std::abs(l.shape->lineWidth) : 0;
        // The full line width is added on each side although a straight stroke needs only half,
        // which leaves room for joins and caps.
        r |= xf.mapRect(l.shape->path.boundingRect().adjusted(-w, -w, w, w));
    }
    if (!l.contents.isNull() && !l.masksToBounds) r |= xf.mapRect(imageRect(l));
    if (!l.masksToBounds) {
        const QTransform sub = l.sublayerMatrix() * xf;
        for (const auto& s : l.sublayers) {
            if (!s) continue;
            std::optional<Layer> hold;
            const Layer& c = at(*s, t, hold);
            if (visible(c)) r |= subtreeRect(c, c.matrix() * sub, t);
        }
    }
    if (shadowVisible(l) && !r.isEmpty()) {
        const double e = shadowExtent(l, xf);
        r |= r.translated(shadowDeviceOffset(l, xf)).adjusted(-e, -e, e, e);
    }
    // The mask comes last because it also cuts the shadow, the same order as in paintLayer.
    if (l.mask) {
        std::optional<Layer> hold;
        const Layer& m = at(*l.mask, t, hold);
        r &= subtreeRect(m, m.matrix() * xf, t);
    }
    return r;
}

// What is passed down the tree while drawing. Inside a buffer the clip becomes the buffer's own
// rectangle and the opacity starts again at 1, since the buffer as a whole is faded when it is
// drawn back.
struct Ctx {
    QRectF clip;    // device area that matters
    double opacity; // accumulated opacity of the ancestors
    Time t;         // the time to pose the tree at while drawing; none for a posed tree
};

void paintLayer(QPainter& p, const Layer& l, const QTransform& parent, const Ctx& ctx);

// Three box blurs of one channel, approximating a Gaussian of deviation `sigma` pixels.
void boxBlur(QImage& a, double sigma)
{
    const int w = a.width(), h = a.height();
    if (w == 0 || h == 0 || sigma < 0.5) return;
    // Half the width of the box: for a sigma of 2 the root of 17 is 4.12, half of that rounds to
    // 2, and each pass averages 5 pixels.
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) / 2)));
    std::vector<int> line(std::max(w, h));
    auto pass = [&](uchar* base, int count, int stride) {
        // running sum over [i - r, i + r], edges treated as zero
        int sum = 0;
        // The values are copied first because the pass writes its results over the pixels it
        // reads.
        for (int i = 0; i < count; ++i) line[i] = base[i * stride];
        for (int i = 0; i < std::min(r, count); ++i) sum += line[i];
        const int div = 2 * r + 1;
        for (int i = 0; i < count; ++i) {
            // The sum starts with the r values before position r, so each step adds the one
            // entering on the right and drops the one leaving on the left. Dividing by the full
            // width at the edges too lets the shadow fade out there.
            if (i + r < count) sum += line[i + r];
            if (i - r - 1 >= 0) sum -= line[i - r - 1];
            base[i * stride] = uchar(sum / div);
        }
    };
    const int bpl = int(a.bytesPerLine());
    uchar* bits = a.bits();
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) pass(bits + y * bpl, w, 1);
        for (int x = 0; x < w; ++x) pass(bits + x, h, bpl);
    }
}

// The layer's shadow: its alpha, blurred, tinted, offset.
QImage makeShadow(const QImage& content, const Layer& l, const QTransform& xf)
{
    const double sigma = std::abs(l.shadowRadius) * deviceScale(xf) / 2;
    // A wide blur is done on a reduced image to save time. A radius of 20 at scale 1 gives sigma
    // 10 and a factor of 4, so a quarter-size image is blurred with sigma 2.5 and enlarged again
    // when drawn into the mask.
    const int f = std::max(1, int(sigma / 2.5));
    QImage alpha = content.convertToFormat(QImage::Format_Alpha8);
    if (f > 1) {
        alpha = alpha.scaled(std::max(1, content.width() / f), std::max(1, content.height() / f),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_Alpha8);
    }
    boxBlur(alpha, sigma / f);
    QImage out(content.size(), QImage::Format_ARGB32_Premultiplied);
    QColor c = l.shadowColor;
    c.setAlphaF(float(std::clamp(c.alphaF() * l.shadowOpacity, 0.0, 1.0)));
    out.fill(c);
    QPainter sp(&out);
    sp.setRenderHint(QPainter::SmoothPixmapTransform);
    sp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // The blurred alpha is first placed in a mask of full size. DestinationIn changes only pixels
    // its source covers, so drawing the shifted alpha directly would leave a strip of solid colour
    // at the edges.
    QImage mask(content.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::SmoothPixmapTransform);
        mp.drawImage(QRectF(shadowDeviceOffset(l, xf), QSizeF(content.size())), alpha);
    }
    sp.drawImage(0, 0, mask);
    return out;
}

// Shortens each line of the text on its own, so one long line does not affect the others. Expects
// line breaks as '\n', before they are turned into line separators.
QStringList elideLines(const QString& s, const TextContent& tc, const QFont& f, double width)
{
    QFontMetricsF fm(f, layoutDevice());
    const Qt::TextElideMode mode = tc.truncation == Truncation::Start ? Qt::ElideLeft
        : tc.truncation == Truncation::Middle                        ? Qt::ElideMiddle
                                                                     : Qt::ElideRight;
    QStringList out;
    for (const QString& line : s.split('\n')) out << fm.elidedText(line, mode, width);
    return out;
}

void drawText(QPainter& p, const Layer& l)
{
    const TextContent& tc = *l.text;
    QString s = tc.string.left(kMaxTextLength);
    // A font sized in pixels reports a point size of -1 and is not drawn; the negated comparison
    // also rejects NaN.
    if (s.isEmpty() || !(tc.font.pointSizeF() > 0) || l.bounds.width() <= 0) return;
    const QFont f = layoutFont(tc.font);
    const double width = l.bounds.width(), height = l.bounds.height();

    QTextOption opt;
    opt.setWrapMode(tc.wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    switch (tc.align) {
    case TextAlign::Left: opt.setAlignment(Qt::AlignLeft); break;
    case TextAlign::Center: opt.setAlignment(Qt::AlignHCenter); break;
    case TextAlign::Right: opt.setAlignment(Qt::AlignRight); break;
    case TextAlign::Justified: opt.setAlignment(Qt::AlignJustify); break;
    }
    // QTextLayout starts a new line at a line separator, not at '\n'.
    s.replace('\n', QChar::LineSeparator);

    auto layOut = [&](QTextLayout& tl, const QString& text) {
        tl.setText(text);
        tl.setFont(QFont(f, layoutDevice()));
        tl.setTextOption(opt);
        tl.beginLayout();
        double y = 0;
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid()) break;
            // The width has to be set before the height is read, as it decides which characters
            // the line holds.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (y > height + line.height() * 4) break; // nothing further can show
        }
        tl.endLayout();
    };

    QTextLayout tl(QString(), f, layoutDevice());
    layOut(tl, s);
    if (tc.truncation != Truncation::None) {
        if (!tc.wrapped) {
            if (tl.lineCount() > 0 && tl.boundingRect().width() > width + 0.01) {
                // Starts again from the original string, because `s` no longer contains the '\n'
                // that elideLines splits on.
                layOut(tl, elideLines(tc.string.left(kMaxTextLength), tc, f, width).join(QChar::LineSeparator));
            }
        } else {
            // keep the lines that fit the height and end the last of them with an ellipsis
            int fit = 0;
            for (int i = 0; i < tl.lineCount(); ++i) {
                const QTextLine line = tl.lineAt(i);
                // The first line is kept even if it is too tall. With a height of 100 and lines of
                // 40, the third would end at 120, so two lines fit.
                if (line.y() + line.height() > height + 0.01 && i > 0) break;
                fit = i + 1;
            }
            if (fit < tl.lineCount()) {
                const QTextLine last = tl.lineAt(fit - 1);
                QString head = s.left(last.textStart());
                QString rest = s.mid(last.textStart());
                // All the remaining text is joined into one line, since the last visible line is
                // shortened as a single piece.
                rest.replace(QChar::LineSeparator, ' ');
                QFontMetricsF fm(f, layoutDevice());
                // The added ellipsis matters when the remainder is short: "a" and "b" on separate
                // lines become "a b…", which fits and would otherwise show no sign of the cut. A
                // remainder that is too wide loses it and gets one from elidedText.
                const QString cut = fm.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
                layOut(tl, head + cut);
            }
        }
    }

    p.save();
    p.setClipRect(l.bounds, Qt::IntersectClip);
    p.setPen(tc.color);
    tl.draw(&p, l.bounds.topLeft());
    p.restore();
}

// Polylines of the part of the path between fractions a and b of its length.
QList<QPolygonF> trimPath(const QPainterPath& path, double a, double b, double k)
{
    // Curves are broken into straight pieces at the enlarged scale k, so they stay smooth on the
    // device; the points are divided by k again at the end.
    const QList<QPolygonF> polys = path.toSubpathPolygons(QTransform::fromScale(k, k));
    double total = 0;
    for (const auto& poly : polys)
        for (int i = 1; i < poly.size(); ++i) total += QLineF(poly[i - 1], poly[i]).length();
    QList<QPolygonF> out;
    if (total <= 0) return out;
    const double from = clamp01(a) * total, to = clamp01(b) * total;
    if (to <= from) return out;
    double at = 0;
    for (const auto& poly : polys) {
        QPolygonF cur;
        for (int i = 1; i < poly.size(); ++i) {
            const QLineF seg(poly[i - 1], poly[i]);
            const double len = seg.length();
            const double s0 = at, s1 = at + len;
            at = s1;
            // Lengths are counted across all subpaths. For a total of 100 trimmed from 0.25 to
            // 0.5, a piece spanning 0 to 40 is entered at 25/40 and kept to its end, and the next
            // one, 40 to 70, is kept for its first third.
            if (s1 < from || s0 > to || len <= 0) continue;
            const QPointF p0 = seg.pointAt(std::max(0.0, (from - s0) / len));
            const QPointF p1 = seg.pointAt(std::min(1.0, (to - s0) / len));
            if (cur.isEmpty()) cur << p0;
            cur << p1;
        }
        if (cur.size() > 1) {
            for (auto& pt : cur) pt /= k;
            out << cur;
        }
    }
    return out;
}

void drawShape(QPainter& p, const Layer& l, const QTransform& xf)
{
    const Shape& sh = *l.shape;
    if (sh.path.isEmpty()) return;
    if (sh.fill.isValid() && sh.fill.alpha() > 0) {
        QPainterPath path = sh.path;
        // Trimming applies only to the stroke; the fill covers the whole path.
        path.setFillRule(sh.fillRule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        p.fillPath(path, sh.fill);
    }
    if (sh.stroke.isValid() && sh.stroke.alpha() > 0 && sh.lineWidth > 0 && finite(sh.lineWidth)) {
        QPen pen(sh.stroke, sh.lineWidth, Qt::SolidLine, sh.cap, sh.join);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (sh.strokeStart <= 0 && sh.strokeEnd >= 1) {
            p.drawPath(sh.path);
        } else {
            // The limits keep small drawings from being flattened too coarsely and strongly
            // enlarged ones from producing huge numbers of points.
            const double k = std::clamp(deviceScale(xf), 1.0, 16.0);
            for (const auto& poly : trimPath(sh.path, sh.strokeStart, sh.strokeEnd, k)) p.drawPolyline(poly);
        }
    }
}

void drawGradient(QPainter& p, const Layer& l)
{
    const Gradient& g = *l.gradient;
    if (g.colors.isEmpty()) return;
    const QRectF b = l.bounds;
    auto at = [&](QPointF u) { return QPointF(b.x() + u.x() * b.width(), b.y() + u.y() * b.height()); };
    QLinearGradient lg(at(g.start), at(g.end));
    const qsizetype n = g.colors.size();
    const bool given = g.locations.size() == n;
    for (qsizetype i = 0; i < n; ++i) {
        // The locations count only when there is one per colour. Otherwise the colours are spread
        // evenly, three of them at 0, 0.5 and 1.
        const double pos = given ? clamp01(g.locations[i]) : (n == 1 ? 0.0 : double(i) / double(n - 1));
        lg.setColorAt(pos, g.colors[i]);
    }
    p.fillPath(boundsPath(l), QBrush(lg));
}

// Everything the layer draws itself and its sublayers, at the painter's current opacity.
void paintBody(QPainter& p, const Layer& l, const QTransform& xf, const Ctx& ctx)
{
    // Replaces whatever transform and opacity the painter had, and leaves these set afterwards;
    // callers must not rely on the earlier state.
    p.setTransform(xf);
    p.setOpacity(ctx.opacity);
    p.setPen(Qt::NoPen);
    if (l.background.isValid() && l.background.alpha() > 0) {
        if (l.cornerRadius > 0) p.fillPath(boundsPath(l), l.background);
        else p.fillRect(l.bounds, l.background);
    }
    if (l.gradient) drawGradient(p, l);

    const bool clip = l.masksToBounds;
    if (clip) {
        p.save();
        p.setClipRect(l.bounds, Qt::IntersectClip);
    }
    if (!l.contents.isNull()) p.drawImage(imageRect(l), l.contents);
    if (l.text) drawText(p, l);
    if (l.shape) drawShape(p, l, xf);

    if (!l.sublayers.empty()) {
        Ctx inner{ctx.clip, ctx.opacity, ctx.t};
        // Only the rectangle is narrowed here, which lets sublayers outside it be skipped. The
        // actual cut is made by the painter's clip.
        if (clip) inner.clip &= xf.mapRect(l.bounds);
        const QTransform sub = l.sublayerMatrix() * xf;
        for (const auto& s : l.sublayers) {
            if (s) paintLayer(p, *s, sub, inner);
        }
        // The sublayers have left their own transform and opacity on the painter, and the border
        // still has to be drawn with this layer's.
        p.setTransform(xf);
        p.setOpacity(ctx.opacity);
    }
    if (clip) p.restore();

    if (l.borderWidth > 0 && finite(l.borderWidth) && l.borderColor.isValid() && l.borderColor.alpha() > 0) {
        // The border lies inside the bounds and above the sublayers. For 100 × 40 with a border of
        // 4 and radius 10, the hole is 92 × 32 with radius 6, and the odd-even rule fills only the
        // ring between the two.
        const double w = std::min({l.borderWidth, l.bounds.width() / 2, l.bounds.height() / 2});
        if (w > 0) {
            QPainterPath ring = boundsPath(l);
            Layer inner;
            inner.bounds = l.bounds.adjusted(w, w, -w, -w);
            inner.cornerRadius = std::max(0.0, l.cornerRadius - w);
            ring.addPath(boundsPath(inner));
            ring.setFillRule(Qt::OddEvenFill);
            p.fillPath(ring, l.borderColor);
        }
    }
}

void paintLayer(QPainter& p, const Layer& in, const QTransform& parent, const Ctx& ctx)
{
    std::optional<Layer> hold;
    const Layer& l = at(in, ctx.t, hold);
    if (!visible(l)) return;
    const QTransform xf = l.matrix() * parent;
    // A layer scaled to nothing has no area to draw.
    if (!xf.isInvertible()) return;
    const double op = ctx.opacity * std::min(l.opacity, 1.0);
    const bool roundClip = l.masksToBounds && l.cornerRadius > 0
        && (!l.contents.isNull() || !l.sublayers.empty() || l.text || l.shape);
    // A buffer is needed where the layer must be treated as one picture. Two overlapping drawings
    // painted directly at opacity 0.5 would cover 0.75 where they overlap; painted into a buffer
    // that is then faded, they cover 0.5 throughout. A single drawing has no overlap and can take
    // the opacity directly.
    const bool group = l.mask || shadowVisible(l) || roundClip || (l.opacity < 1 && drawings(l, 2, ctx.t) > 1);
    if (!group) {
        if (!(subtreeRect(l, xf, ctx.t) & ctx.clip).isEmpty()) paintBody(p, l, xf, Ctx{ctx.clip, op, ctx.t});
        return;
    }

    // Rounding outwards keeps partly covered pixels, and the clip bounds the buffer however large
    // the layer is.
    const QRect area = (subtreeRect(l, xf, ctx.t) & ctx.clip).toAlignedRect() & ctx.clip.toAlignedRect();
    if (area.isEmpty()) return;
    // Whole-pixel shift that puts the area's corner at the buffer's origin, so the buffer is later
    // copied back without resampling.
    const QTransform shift = xf * QTransform::fromTranslate(-area.x(), -area.y());
    const QRectF local(0, 0, area.width(), area.height());

    QImage buf(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (buf.isNull()) return;
    buf.fill(0);
    {
        QPainter bp(&buf);
        bp.setRenderHints(p.renderHints());
        paintBody(bp, l, shift, Ctx{local, 1.0, ctx.t});
        if (roundClip) {
            // a composition only acts where its source draws: mask with a whole-area image
            QImage m(area.size(), QImage::Format_Alpha8);
            m.fill(0);
            {
                QPainter mp(&m);
                mp.setRenderHint(QPainter::Antialiasing);
                mp.setTransform(shift);
                mp.fillPath(boundsPath(l), Qt::black);
            }
            bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            bp.setTransform(QTransform());
            bp.setOpacity(1);
            bp.drawImage(0, 0, m);
        }
    }
    if (shadowVisible(l)) {
        const QImage sh = makeShadow(buf, l, xf);
        QPainter bp(&buf);
        // The shadow goes underneath what is already in the buffer.
        bp.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        bp.drawImage(0, 0, sh);
    }
    if (l.mask) {
        QImage m(area.size(), QImage::Format_ARGB32_Premultiplied);
        m.fill(0);
        {
            QPainter mp(&m);
            mp.setRenderHints(p.renderHints());
            // The mask is placed in the layer's own coordinates and only its alpha counts. It is
            // applied after the shadow and so cuts that too.
            paintLayer(mp, *l.mask, shift, Ctx{local, 1.0, ctx.t});
        }
        QPainter bp(&buf);
        bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        bp.drawImage(0, 0, m);
    }
    p.setTransform(QTransform());
    // The opacity left out inside the buffer is applied here, once, to the finished picture.
    p.setOpacity(op);
    p.drawImage(area.topLeft(), buf);
}

} // namespace

namespace {

void renderTree(const Layer& tree, QPainter& p, double scale, const Time& t)
{
    // The negated comparison also turns away a scale of NaN.
    if (!(scale > 0) || !finite(scale) || !p.isActive()) return;
    p.save();
    // The painter's existing transform has to be part of the base matrix, because painting
    // replaces it instead of adding to it.
    const QTransform base = QTransform::fromScale(scale, scale) * p.worldTransform();
    QRectF clip(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) clip &= p.worldTransform().mapRect(p.clipBoundingRect());
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    paintLayer(p, tree, base, Ctx{clip, p.opacity(), t});
    p.restore();
}

} // namespace

void render(const Layer& posed, QPainter& p, double scale) { renderTree(posed, p, scale, std::nullopt); }

void render(const Layer& tree, QPainter& p, double scale, double t)
{
    // A time that is not finite becomes 0 rather than no time, since no time means the tree is
    // already posed and would leave its animations out.
    renderTree(tree, p, scale, std::isfinite(t) ? Time(t) : Time(0.0));
}

QRectF renderedRect(const Layer& posed, double scale)
{
    if (!(scale > 0) || !finite(scale) || !visible(posed)) return {};
    return subtreeRect(posed, posed.matrix() * QTransform::fromScale(scale, scale), std::nullopt);
}

QImage renderImage(const LayerPtr& tree, double t, QSize size, double scale)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // An empty or unallocatable size gives a null image; a missing tree gives a transparent one.
    if (img.isNull()) return img;
    img.fill(0);
    if (!tree) return img;
    QPainter p(&img);
    render(*tree, p, scale, t);
    return img;
}

double textWidth(const QString& text, const QFont& font)
{
    if (text.isEmpty()) return 0;
    return QFontMetricsF(layoutFont(font), layoutDevice()).horizontalAdvance(text.left(kMaxTextLength));
}

QList<double> prefixWidths(const QString& in, const QFont& font)
{
    const QString text = in.left(kMaxTextLength);
    QList<double> out;
    out.reserve(text.size() + 1);
    QTextLayout tl(text, QFont(layoutFont(font), layoutDevice()), layoutDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    tl.setTextOption(opt);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    tl.endLayout();
    // The list has one entry more than the text has characters: "abc" gives four, from the start
    // to the end. Reading positions from one laid-out line includes kerning, which adding up
    // single characters would miss.
    for (qsizetype i = 0; i <= text.size(); ++i) out << (line.isValid() ? line.cursorToX(int(i)) : 0.0);
    return out;
}

double lineHeight(const QFont& font)
{
    const QFontMetricsF fm(layoutFont(font), layoutDevice());
    return fm.ascent() + fm.descent();
}

} // namespace sk
