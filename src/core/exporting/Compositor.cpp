#include "exporting/Compositor.h"
#include "media/VideoReader.h"
#include "render/Renderer.h"
#include "util/Error.h"
#include <sched.h>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <thread>

namespace sk::Exporter {

namespace {

// One file read forward frame by frame; the current frame is converted only when drawn, and
// then only the part of it a tile shows, at the tile's size.
class FrameSource {
public:
    FrameSource(const QString& path, int threads) : path_(path), threads_(threads) {}

    int seeks = 0;
    long long decoded = 0;

    // Makes the frame shown at media time m current: the latest frame whose time is at or
    // before m (the first frame for earlier times). False when the file has no frame there.
    bool at(double m, double seekAhead)
    {
        if (!reader_) {
            media::VideoFormat f;
            f.pixels = media::PixelFormat::RGB32;
            f.upright = true;
            f.threads = threads_;
            reader_ = media::VideoReader::open(path_, f);
            if (!reader_) throw Error(Error::Code::Media, QStringLiteral("No picture in %1").arg(path_));
        }
        const bool jumpBack = has_ && m < time_ - 1e-6 && time_ > first_ + 1e-6;
        const bool jumpAhead = has_ && m - time_ > seekAhead;
        if (!has_ || jumpBack || jumpAhead) {
            if (!has_ && m < seekAhead) {
                if (!advance()) return false;
            } else {
                ++seeks;
                if (reader_->seek(m) != media::ReadStatus::Ok) { end_ = true; has_ = false; return false; }
                take();
                ++decoded;
            }
            if (!has_) first_ = time_;
            has_ = true;
        }
        // Read on while the next frame starts at or before m.
        while (!end_ && time_ + dur_ <= m + 1e-6) {
            if (!advance()) break;
        }
        return has_;
    }

    // The current frame whole, upright, at its natural size.
    const QImage& image()
    {
        if (!converted_) {
            image_ = reader_->image();
            converted_ = true;
        }
        return image_;
    }
    // The part `crop` of the current frame at `size`, written into 32-bit rows; the crop is in
    // the pixels of a picture of size `nat` (the track's), scaled when the file's differs.
    bool drawInto(const QRectF& crop, QSizeF nat, QSize size, uchar* bits, int stride)
    {
        const QSize own = reader_->naturalSize();
        QRectF c = crop;
        if (own.isValid() && nat.isValid() && QSizeF(own) != nat) {
            const double fx = own.width() / nat.width(), fy = own.height() / nat.height();
            c = QRectF(crop.x() * fx, crop.y() * fy, crop.width() * fx, crop.height() * fy);
        }
        return reader_->drawInto(c, size, bits, stride);
    }

private:
    bool advance()
    {
        for (int errors = 0; errors < 256; ++errors) {
            const auto st = reader_->next();
            if (st == media::ReadStatus::Ok) { take(); ++decoded; return true; }
            if (st == media::ReadStatus::End) break;
            // A damaged packet: go on with the next one.
        }
        end_ = true;
        return false;
    }
    void take()
    {
        time_ = reader_->time();
        dur_ = reader_->frameDuration();
        if (!(dur_ > 0)) dur_ = 1.0 / 30;
        converted_ = false;
        has_ = true;
    }

    QString path_;
    int threads_ = 0;
    std::unique_ptr<media::VideoReader> reader_;
    QImage image_;
    double time_ = 0, dur_ = 0, first_ = 0;
    bool has_ = false, converted_ = true, end_ = false;
};

// The processors this process may run on.
int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// Where a crop of a picture of size `nat` lands in the frame: `from` (picture pixels) drawn into
// `shown` (frame pixels), both clipped to what the frame shows. False when nothing shows.
bool place(const LayerInstruction& li, double t, QSizeF nat, QRectF& from, QRectF& shown)
{
    if (!(nat.width() > 0) || !(nat.height() > 0)) return false;
    const QRectF crop = li.cropAt(t, QRectF(QPointF(0, 0), nat));
    const Transform m2 = li.transformAt(t);
    const QRectF target(crop.x() * m2.sx + m2.tx, crop.y() * m2.sy + m2.ty, crop.width() * m2.sx, crop.height() * m2.sy);
    if (!(target.width() > 0) || !(target.height() > 0) || !std::isfinite(target.x()) || !std::isfinite(target.y()))
        return false;
    // A crop reaching past the picture shows only the picture (the rest stays background).
    const QRectF clipped = crop & QRectF(QPointF(0, 0), nat);
    if (clipped.isEmpty()) return false;
    const double kx = target.width() / crop.width(), ky = target.height() / crop.height();
    const QRectF dst(target.x() + (clipped.x() - crop.x()) * kx, target.y() + (clipped.y() - crop.y()) * ky,
                     clipped.width() * kx, clipped.height() * ky);
    // Only the part inside the frame is drawn, so a wild placement costs nothing.
    shown = dst & QRectF(0, 0, kWidth, kHeight);
    if (shown.isEmpty() || !std::isfinite(kx) || !std::isfinite(ky)) return false;
    from = QRectF(clipped.x() + (shown.x() - dst.x()) / kx, clipped.y() + (shown.y() - dst.y()) / ky, shown.width() / kx,
                  shown.height() / ky);
    return true;
}

// The whole pixels a frame rectangle covers (edges rounded).
QRect pixels(const QRectF& r)
{
    const int x0 = int(std::lround(r.left())), y0 = int(std::lround(r.top()));
    return QRect(QPoint(x0, y0), QPoint(int(std::lround(r.right())) - 1, int(std::lround(r.bottom())) - 1));
}

// What decides how an overlay tree looks at t: every animated value of every layer that can
// show, in tree order. Equal signatures draw equal pictures (the tree itself does not change).
void signature(const Layer& l, double t, std::vector<std::optional<AnimValue>>& out)
{
    bool shows = !l.hidden && l.opacity > 0;
    if (!l.animations.empty()) {
        for (const Animation& a : l.animations) out.push_back(a.valueAt(t));
        const Layer now = presentation(l, t);
        shows = !now.hidden && now.opacity > 0 && std::isfinite(now.opacity);
    }
    out.push_back(shows ? 1.0 : 0.0);
    if (!shows) return;
    if (l.mask) signature(*l.mask, t, out);
    for (const auto& s : l.sublayers)
        if (s) signature(*s, t, out);
}

} // namespace

struct Compositor::Impl {
    const Program& program;
    Settings settings;
    std::map<int, std::unique_ptr<FrameSource>> sources;

    // The overlay as last drawn, on a transparent picture, with the bands of rows where it
    // has pixels; drawn again only when its signature changes.
    struct Overlay {
        bool valid = false;
        std::vector<std::optional<AnimValue>> key, next;
        QImage image;
        std::vector<QRect> bands;
    } over;

    Impl(const Program& p, Settings s) : program(p), settings(s) {}

    void paintOverlay(QPainter& p, double t)
    {
        if (!program.overlay || program.overlay->sublayers.empty()) return;
        over.next.clear();
        signature(*program.overlay, t, over.next);
        if (!over.valid || over.next != over.key) {
            std::swap(over.key, over.next);
            over.valid = true;
            if (over.image.size() != QSize(int(kWidth), int(kHeight)))
                over.image = QImage(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
            over.image.fill(0);
            {
                QPainter op(&over.image);
                render(*program.overlay, op, 1, t);
            }
            // Bands of 8 rows, each as wide as its drawn pixels.
            over.bands.clear();
            const int w = over.image.width(), h = over.image.height();
            for (int y0 = 0; y0 < h; y0 += 8) {
                int lo = w, hi = -1;
                const int y1 = std::min(h, y0 + 8);
                for (int y = y0; y < y1; ++y) {
                    const auto* row = reinterpret_cast<const quint32*>(over.image.constScanLine(y));
                    int x = 0;
                    while (x < lo && row[x] == 0) ++x;
                    lo = std::min(lo, x);
                    int r = w - 1;
                    while (r > hi && row[r] == 0) --r;
                    hi = std::max(hi, r);
                }
                if (hi >= lo) over.bands.push_back(QRect(lo, y0, hi - lo + 1, y1 - y0));
            }
        }
        p.setOpacity(1);
        for (const QRect& b : over.bands) p.drawImage(b.topLeft(), over.image, b);
    }

    FrameSource& source(int track)
    {
        auto& s = sources[track];
        if (!s) {
            int threads = settings.decoderThreads;
            if (threads <= 0 && processors() <= 2) threads = 1;
            s = std::make_unique<FrameSource>(program.tracks[size_t(track)].path, std::max(threads, 0));
        }
        return *s;
    }
};

Compositor::Compositor(const Program& program) : Compositor(program, Settings{}) {}
Compositor::Compositor(const Program& program, Settings settings) : d(std::make_unique<Impl>(program, settings)) {}
Compositor::~Compositor() = default;

int Compositor::seeks() const
{
    int n = 0;
    for (const auto& [k, s] : d->sources) n += s->seeks;
    return n;
}

long long Compositor::decoded() const
{
    long long n = 0;
    for (const auto& [k, s] : d->sources) n += s->decoded;
    return n;
}

QImage Compositor::frame(double t)
{
    QImage img;
    frame(t, img);
    return img;
}

void Compositor::frame(double t, QImage& into)
{
    if (into.size() != QSize(int(kWidth), int(kHeight)) || into.format() != QImage::Format_RGB32)
        into = QImage(int(kWidth), int(kHeight), QImage::Format_RGB32);
    const Instruction* ins = d->program.instructionAt(t);
    const QColor bg = ins ? ins->bg : Titles::color(QJsonValue(), QString::fromLatin1(kDefaultBg)).toQColor();
    {
        // The layers in drawing order (the last first), placed by the tracks' natural sizes.
        struct Plan {
            const LayerInstruction* li = nullptr;
            int track = -1;
            double media = 0;
            double opacity = 1;
            bool placed = false; // from and shown known before decoding
            QRectF from, shown;
            QRect px;
            bool direct = false; // opaque and alone on its pixels: written straight into the frame
            bool drawn = false;
        };
        std::vector<Plan> plans;
        static const std::vector<LayerInstruction> none;
        const std::vector<LayerInstruction>& layers = ins ? ins->layers : none;
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            const LayerInstruction& li = *it;
            if (li.track < 0 || size_t(li.track) >= d->program.tracks.size()) continue;
            const Track& tr = d->program.tracks[size_t(li.track)];
            const double opacity = std::clamp(li.opacityAt(t), 0.0, 1.0);
            if (!(opacity > 0.002)) continue;
            const auto m = tr.mediaTime(t);
            if (!m) continue; // a gap in the track draws nothing
            Plan pl;
            pl.li = &li;
            pl.track = li.track;
            pl.media = *m;
            pl.opacity = opacity;
            if (tr.natural.isValid()) {
                if (!place(li, t, QSizeF(tr.natural), pl.from, pl.shown)) continue;
                pl.placed = true;
                pl.px = pixels(pl.shown);
                if (pl.px.isEmpty()) continue;
            }
            plans.push_back(pl);
        }
        const bool allPlaced = std::all_of(plans.begin(), plans.end(), [](const Plan& x) { return x.placed; });
        for (Plan& a : plans) {
            a.direct = d->settings.tileConvert && allPlaced && a.opacity >= 0.999;
            for (const Plan& b : plans)
                if (&a != &b && a.direct && a.px.intersects(b.px)) a.direct = false;
        }
        // A camera alone over the whole frame leaves no background to fill.
        const bool covered = plans.size() == 1 && plans[0].direct && plans[0].px == QRect(0, 0, int(kWidth), int(kHeight));
        if (!covered) into.fill(bg);
        uchar* const bits = into.bits();
        const int stride = int(into.bytesPerLine());
        // Each file is read (and its direct layers written) on its own thread when there are
        // several, while this thread does the first.
        std::map<int, double> wanted;
        for (const Plan& pl : plans) wanted.emplace(pl.track, pl.media);
        std::map<int, FrameSource*> readers; // made here, not on the workers
        std::map<int, bool> live;
        for (const auto& [track, m] : wanted) {
            readers[track] = &d->source(track);
            live[track] = false;
        }
        // A worker touches only its own reader, its own entry of `live`, its own layers' plans
        // and their pixels of the frame.
        auto fetch = [&](int track, double m) {
            FrameSource& src = *readers.at(track);
            const bool ok = src.at(m, d->settings.seekAhead);
            live.at(track) = ok;
            if (!ok) return;
            for (Plan& pl : plans)
                if (pl.track == track && pl.direct)
                    pl.drawn = src.drawInto(pl.from, QSizeF(d->program.tracks[size_t(track)].natural), pl.px.size(),
                                            bits + std::ptrdiff_t(pl.px.y()) * stride + 4 * pl.px.x(), stride);
        };
        if (d->settings.parallel && wanted.size() > 1) {
            std::vector<std::future<void>> jobs;
            auto it = wanted.begin();
            const auto first = *it++;
            for (; it != wanted.end(); ++it) jobs.push_back(std::async(std::launch::async, fetch, it->first, it->second));
            std::exception_ptr error;
            try { fetch(first.first, first.second); } catch (...) { error = std::current_exception(); }
            for (auto& j : jobs) {
                try { j.get(); } catch (...) { if (!error) error = std::current_exception(); }
            }
            if (error) std::rethrow_exception(error);
        } else {
            for (const auto& [track, m] : wanted) fetch(track, m);
        }
        if (covered && !plans[0].drawn) into.fill(bg);
        QPainter p(&into);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The rest in order: faded or overlapping layers through the painter.
        QImage tile;
        for (Plan& pl : plans) {
            if (pl.drawn || !live.at(pl.track)) continue;
            FrameSource& src = *readers.at(pl.track);
            p.setOpacity(pl.opacity);
            if (pl.placed && d->settings.tileConvert) {
                if (tile.size() != pl.px.size()) tile = QImage(pl.px.size(), QImage::Format_RGB32);
                if (src.drawInto(pl.from, QSizeF(d->program.tracks[size_t(pl.track)].natural), pl.px.size(), tile.bits(),
                                 int(tile.bytesPerLine()))) {
                    p.drawImage(pl.px.topLeft(), tile);
                    continue;
                }
            }
            // The whole picture converted, then cropped and scaled by the painter.
            const QImage& img = src.image();
            if (img.isNull()) continue;
            const Track& tr = d->program.tracks[size_t(pl.track)];
            const QSizeF nat = tr.natural.isValid() ? QSizeF(tr.natural) : QSizeF(img.size());
            QRectF from, shown;
            if (!place(*pl.li, t, nat, from, shown)) continue;
            const double fx = img.width() / nat.width(), fy = img.height() / nat.height();
            p.drawImage(shown, img, QRectF(from.x() * fx, from.y() * fy, from.width() * fx, from.height() * fy));
        }
        d->paintOverlay(p, t);
    }
}

QImage contactSheet(const Program& program, double from, double to, double step, int cols, int thumbWidth)
{
    const int n = step > 0 ? std::max(0, int(std::ceil((to - from) / step - 1e-9))) : 0;
    cols = std::max(cols, 1);
    const int rows = (n + cols - 1) / cols;
    const int tw = thumbWidth, th = int(std::lround(thumbWidth * kHeight / kWidth));
    const int labelH = 22;
    QImage sheet(std::max(1, cols * tw), std::max(1, rows * (th + labelH)), QImage::Format_RGB32);
    sheet.fill(QColor(32, 32, 36));
    Compositor c(program);
    QImage frame;
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(Qt::white);
    for (int i = 0; i < n; ++i) {
        const double t = from + i * step;
        c.frame(t, frame);
        const int x = (i % cols) * tw, y = (i / cols) * (th + labelH);
        p.drawImage(QRectF(x, y, tw, th), frame);
        p.drawText(QRectF(x + 6, y + th, tw - 12, labelH), Qt::AlignVCenter, QStringLiteral("%1 s").arg(t, 0, 'f', 1));
    }
    return sheet;
}

} // namespace sk::Exporter
