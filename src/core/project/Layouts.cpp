/*
 * Works out where people's tiles sit in the frame and which part of each picture a tile shows.
 * rects() lays tiles out on a 160 × 90 grid inside the padding, then scales them to fractions of
 * the frame. fit() keeps a layout kind in line with the number of people. Separately,
 * Edit::framing() reads a person's stored framing, and Framing::crop() turns it into a picture
 * rectangle.
 */
#include "project/Layouts.h"
#include "project/Edit.h"
#include "util/Json.h"
#include <algorithm>
#include <cmath>

namespace sk {

namespace Layouts {

const QList<Kind>& all()
{
    static const QList<Kind> kinds{
        {QStringLiteral("solo"), QStringLiteral("Solo"), 1, 1},
        {QStringLiteral("split"), QStringLiteral("Side by side"), 2, 2},
        {QStringLiteral("pip"), QStringLiteral("Picture in picture"), 2, 4},
        {QStringLiteral("row3"), QStringLiteral("Three across"), 3, 3},
        {QStringLiteral("tri"), QStringLiteral("One + two"), 3, 3},
        {QStringLiteral("grid4"), QStringLiteral("Grid 2×2"), 4, 4},
        {QStringLiteral("row4"), QStringLiteral("Four across"), 4, 4},
        {QStringLiteral("feat"), QStringLiteral("Featured + side"), 2, 4},
        {QStringLiteral("featb"), QStringLiteral("Featured + strip"), 2, 4},
        {QStringLiteral("auto"), QStringLiteral("Auto grid"), 1, 4},
    };
    return kinds;
}

std::optional<Kind> kind(const QString& id)
{
    for (const auto& k : all())
        if (k.id == id) return k;
    return std::nullopt;
}

namespace {

// Columns side by side over the whole area.
void columns(QList<QRectF>& out, int n, double W, double H, double g)
{
    const double w = (W - (n - 1) * g) / n;
    for (int i = 0; i < n; ++i) out.push_back(QRectF(i * (g + w), 0, w, H));
}

// A big tile on the left taking `share` of the width, the others stacked on the right.
void bigLeft(QList<QRectF>& out, int n, double W, double H, double g, double share)
{
    // `share` is taken of the width left after the gap. The caller handles fewer than two tiles
    // itself, so n - 1 below is at least 1.
    const double w0 = (W - g) * share;
    out.push_back(QRectF(0, 0, w0, H));
    const double h = (H - (n - 2) * g) / (n - 1);
    for (int i = 0; i < n - 1; ++i) out.push_back(QRectF(w0 + g, i * (g + h), W - w0 - g, h));
}

// Fills rows from the top and centres a short last row. The auto grid tries each column count and
// keeps the one with the largest tiles; otherwise there are two columns.
void grid(QList<QRectF>& out, bool autoGrid, int n, double W, double H, double g)
{
    int cols = 2;
    int rows = (n + 1) / 2;
    if (autoGrid) {
        double best = 0;
        for (int c = 1; c <= n; ++c) {
            // Rounded up, so the last tiles get a row of their own.
            const int r = (n + c - 1) / c;
            // The width of the largest 16:9 tile a cell can hold. For three tiles without gap,
            // one, two and three columns give 53.3, 80 and 53.3, so two columns win.
            const double size = std::min(((H - (r - 1) * g) / r) * 16.0 / 9.0, (W - (c - 1) * g) / c);
            // On a tie the smaller column count stays: two tiles without gap reach 80 either way
            // and are stacked.
            if (size > best + 0.01) {
                cols = c;
                rows = r;
                best = size;
            }
        }
    }
    const double cw = (W - (cols - 1) * g) / cols;
    const double rh = (H - (rows - 1) * g) / rows;
    for (int j = 0; j < n; ++j) {
        const int row = j / cols;
        const int col = j % cols;
        // Tiles in this row. With three tiles in two columns the last row has one, shifted by half
        // a cell to the middle.
        const int k = row == rows - 1 ? n - (rows - 1) * cols : cols;
        out.push_back(QRectF((cols - k) * (g + cw) * 0.5 + col * (g + cw), row * (g + rh), cw, rh));
    }
}

} // namespace

QList<QRectF> rects(const QString& kind, int count, double gap, double pad)
{
    // A spacing beyond the whole frame means nothing; clamping keeps a damaged or hostile value
    // from growing tiles past what pixel rectangles can hold.
    gap = std::isfinite(gap) ? std::clamp(gap, -kMaxSpacing, kMaxSpacing) : 0;
    pad = std::isfinite(pad) ? std::clamp(pad, -kMaxSpacing, kMaxSpacing) : 0;
    // Spacing is a percentage of the width, and one percent of 160 is 1.6 units. A pad of 5 gives
    // 8 units on each side, leaving 144 × 74.
    const double P = 1.6 * pad;
    const double W = 160 - 2 * P;
    const double H = 90 - 2 * P;
    const double g = 1.6 * gap;
    // Callers pass the number of people; anything beyond a sane count is clamped so a damaged
    // row can never ask for millions of tiles.
    const int n = count < 2 ? 1 : std::min(count, 1024);

    QList<QRectF> out;
    if (kind == QLatin1String("solo") || count < 2) {
        out.push_back(QRectF(0, 0, W, H));
    } else if (kind == QLatin1String("tri")) {
        bigLeft(out, n, W, H, g, 0.5);
    } else if (kind == QLatin1String("grid4") || kind == QLatin1String("auto")) {
        grid(out, kind == QLatin1String("auto"), n, W, H, g);
    } else if (kind == QLatin1String("feat")) {
        bigLeft(out, n, W, H, g, 0.74);
    } else if (kind == QLatin1String("featb")) {
        const int m = n - 1;
        // The strip takes 27% of the height left after the gap. Its tiles are 16:9 at most,
        // narrower when they wouldn't fit side by side, and centred as a group.
        const double sh = 0.27 * (H - g);
        const double mh = (H - g) - sh;
        const double G = (m - 1) * g;
        const double tw = std::min(sh * 16.0 / 9.0, (W - G) / m);
        out.push_back(QRectF(0, 0, W, mh));
        for (int i = 0; i < m; ++i) out.push_back(QRectF(i * (g + tw) + (W - (G + m * tw)) * 0.5, mh + g, tw, sh));
    } else if (kind == QLatin1String("pip")) {
        out.push_back(QRectF(0, 0, W, H));
        // Small 16:9 tiles stand 4.5 units from the right and bottom edges and stack upwards; the
        // step of 25.8 is their height plus a 2.4 gap.
        for (int i = 1; i < n; ++i) out.push_back(QRectF(W - 4.5 - 41.6, H - 4.5 - 23.4 - (i - 1) * 25.8, 41.6, 23.4));
    } else { // "split", "row3", "row4" and any unknown kind
        columns(out, n, W, H, g);
    }

    for (auto& r : out) {
        // Large gaps or pads can make a width or height negative; normalising turns such a tile
        // into the same area with positive sides.
        const QRectF norm = r.normalized();
        r = QRectF((norm.x() + P) / 160.0, (norm.y() + P) / 90.0, norm.width() / 160.0, norm.height() / 90.0);
    }
    return out;
}

QList<QRectF> rects(const QString& kind, int count, const QJsonObject& look)
{
    return rects(kind, count, numOr(look, QStringLiteral("gap"), 1), num(look.value(QStringLiteral("pad"))));
}

QString fit(const QString& kindId, qsizetype n)
{
    // Tested first, because "auto" also accepts one person and would otherwise be kept.
    if (n == 1) return QStringLiteral("solo");
    if (const auto k = kind(kindId); k && k->min <= n && n <= k->max) return kindId;
    return QStringLiteral("auto");
}

} // namespace Layouts

QRectF Framing::crop(QSizeF picture, QSizeF box) const
{
    const double sw = picture.width(), sh = picture.height();
    const double bw = box.width(), bh = box.height();
    // At least one unit stays visible however much is cropped, which keeps the divisions below
    // finite.
    const double vw = std::max(sw * (1 - cl - cr), 1.0);
    const double vh = std::max(sh * (1 - ct - cb), 1.0);
    const double kw = bw / vw, kh = bh / vh;
    // Tile units per picture unit. A 1920 × 1080 picture in a 540 × 540 tile fills at 0.5 and
    // shows 1080 × 1080 of it; it fits at 0.28125, and the 1920 × 1920 result reaches 420 beyond
    // the top and bottom.
    double s = fit ? std::min(kw, kh) : std::max(kw, kh);
    s *= std::max(z, 1.0);
    // An empty tile (a view not laid out yet) shows the visible picture rather than NaNs.
    if (!(s > 0) || !std::isfinite(s)) return QRectF(sw * cl, sh * ct, vw, vh);
    const double cropW = bw / s, cropH = bh / s;
    // x runs from -1 to 1, so x + 1 times half the spare room goes from none of it to all of it; 0
    // centres.
    const double x0 = sw * cl + (x + 1) * (vw - cropW) * 0.5;
    const double y0 = sh * ct + (y + 1) * (vh - cropH) * 0.5;
    return QRectF(x0, y0, cropW, cropH);
}

Framing Edit::framing(const QString& pid) const
{
    Framing f;
    // Screen recordings are shown whole by default and cameras fill their tile; a stored "fit"
    // overrides this below.
    f.fit = screens.contains(pid);
    const auto row = object(objectOr(doc, QStringLiteral("framing")).value(pid));
    if (!row) return f;
    f.z = numOr(*row, QStringLiteral("z"), 1);
    f.x = num(row->value(QStringLiteral("x")));
    f.y = num(row->value(QStringLiteral("y")));
    f.cl = num(row->value(QStringLiteral("cl")));
    f.cr = num(row->value(QStringLiteral("cr")));
    f.ct = num(row->value(QStringLiteral("ct")));
    f.cb = num(row->value(QStringLiteral("cb")));
    if (const auto b = boolean(row->value(QStringLiteral("fit")))) f.fit = *b;
    return f;
}

} // namespace sk
