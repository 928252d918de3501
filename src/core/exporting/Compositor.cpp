#include "exporting/Compositor.h"
#include "media/Damage.h"
#include "media/VideoReader.h"
#include "render/Renderer.h"
#include "util/Error.h"
#include <sched.h>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <map>
#include <thread>

namespace sk::Exporter {

namespace {

// One file read forward frame by frame; the current frame is converted only when drawn, and
// then only the part of it a tile shows, at the tile's size.
class FrameSource {
public:
    FrameSource(const QString& path, int threads) : path_(path), threads_(threads) {}
    const QString& path() const { return path_; }
    // The file's length as it states it (0 before it is opened or when unknown).
    double length() const { return reader_ ? reader_->duration() : 0; }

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
        return reader_->drawInto(scaled(crop, nat), size, bits, stride);
    }
    // The same into the rectangle `to` of a picture in the encoders' form.
    bool drawInto(const QRectF& crop, QSizeF nat, media::YuvFrame& frame, QRect to)
    {
        return reader_->drawInto(scaled(crop, nat), frame, to);
    }

private:
    QRectF scaled(const QRectF& crop, QSizeF nat) const
    {
        const QSize own = reader_->naturalSize();
        if (!own.isValid() || !nat.isValid() || QSizeF(own) == nat) return crop;
        const double fx = own.width() / nat.width(), fy = own.height() / nat.height();
        return QRectF(crop.x() * fx, crop.y() * fy, crop.width() * fx, crop.height() * fy);
    }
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

// One camera layer of a frame, in drawing order.
struct Plan {
    const LayerInstruction* li = nullptr;
    int track = -1;
    QString file; // the file the track plays at this time
    double media = 0;
    double opacity = 1;
    bool placed = false; // from and shown known before decoding
    QRectF from, shown;
    QRect px;
    bool direct = false; // opaque and alone on its pixels: written straight into the frame
    bool drawn = false;
};

// A rectangle with its edges moved out to even pixels (where 4:2:0 chroma samples start).
QRect evenOut(const QRect& r)
{
    return QRect(QPoint(r.left() & ~1, r.top() & ~1), QPoint(((r.right() + 2) & ~1) - 1, ((r.bottom() + 2) & ~1) - 1));
}

// Threads kept for the compositor's life that run the jobs of one frame beside the calling
// thread (a thread started for each job of each frame costs its stack's page faults each time).
class Crew {
public:
    ~Crew()
    {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // Runs jobs[0] on this thread and the others on the crew; when all have ended, rethrows the
    // first failure.
    void run(std::vector<std::function<void()>>& jobs)
    {
        if (jobs.empty()) return;
        while (threads_.size() + 1 < jobs.size()) {
            const size_t i = threads_.size();
            threads_.emplace_back([this, i] { loop(i + 1); });
        }
        {
            std::lock_guard lock(m_);
            work_ = &jobs;
            errors_.assign(jobs.size(), nullptr);
            pending_ = jobs.size() - 1;
            ++round_;
        }
        wake_.notify_all();
        std::exception_ptr first;
        try { jobs[0](); } catch (...) { first = std::current_exception(); }
        {
            std::unique_lock lock(m_);
            done_.wait(lock, [&] { return pending_ == 0; });
            work_ = nullptr;
            for (size_t i = 1; i < errors_.size() && !first; ++i) first = errors_[i];
        }
        if (first) std::rethrow_exception(first);
    }

private:
    void loop(size_t job)
    {
        long long seen = 0;
        for (;;) {
            std::function<void()>* fn = nullptr;
            {
                std::unique_lock lock(m_);
                wake_.wait(lock, [&] { return quit_ || round_ != seen; });
                if (quit_) return;
                seen = round_;
                if (!work_ || job >= work_->size()) continue;
                fn = &(*work_)[job];
            }
            std::exception_ptr error;
            try { (*fn)(); } catch (...) { error = std::current_exception(); }
            std::lock_guard lock(m_);
            errors_[job] = error;
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::vector<std::function<void()>>* work_ = nullptr;
    std::vector<std::exception_ptr> errors_;
    size_t pending_ = 0;
    long long round_ = 0;
    bool quit_ = false;
};

} // namespace

struct Compositor::Impl {
    const Program& program;
    Settings settings;
    std::map<int, std::unique_ptr<FrameSource>> sources;
    int retiredSeeks = 0;          // counts of readers replaced when a track moved to its next file
    long long retiredDecoded = 0;

    // The overlay as last drawn, on a transparent picture, with the bands of rows where it
    // has pixels; drawn again only when its signature changes. The bands are also kept as
    // patches for frames in the encoders' form, made when first needed after each drawing.
    struct Overlay {
        bool valid = false;
        std::vector<std::optional<AnimValue>> key, next;
        QImage image;
        std::vector<QRect> bands;
        bool patchesValid = false;
        std::vector<media::YuvaPatch> patches;
    } over;
    media::YuvFrame tile; // a faded or overlapping camera before it is laid on the frame
    std::vector<std::function<void()>> jobs;
    Crew crew;            // last, so it stops before what its jobs use goes

    Impl(const Program& p, Settings s) : program(p), settings(s) {}

    // Brings the overlay to time t; false when there is none.
    bool overlayAt(double t)
    {
        if (!program.overlay || program.overlay->sublayers.empty()) return false;
        over.next.clear();
        signature(*program.overlay, t, over.next);
        if (over.valid && over.next == over.key) return true;
        std::swap(over.key, over.next);
        over.valid = true;
        over.patchesValid = false;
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
        return true;
    }

    void paintOverlay(QPainter& p, double t)
    {
        if (!overlayAt(t)) return;
        p.setOpacity(1);
        for (const QRect& b : over.bands) p.drawImage(b.topLeft(), over.image, b);
    }

    void layOverlay(media::YuvFrame& frame, double t)
    {
        if (!overlayAt(t)) return;
        if (!over.patchesValid) {
            over.patches.clear();
            for (const QRect& b : over.bands) over.patches.emplace_back(over.image, b);
            over.patchesValid = true;
        }
        for (const auto& patch : over.patches) patch.over(frame);
    }

    // The reader of a track, on the file it plays now (a joined recording moves from file to file).
    FrameSource& source(int track, const QString& file)
    {
        auto& s = sources[track];
        if (s && s->path() != file) {
            retiredSeeks += s->seeks;
            retiredDecoded += s->decoded;
            s.reset();
        }
        if (!s) {
            int threads = settings.decoderThreads;
            if (threads <= 0) threads = std::max(1, processors() / 4);
            s = std::make_unique<FrameSource>(file, std::max(threads, 0));
        }
        return *s;
    }

    QSizeF natural(int track) const { return QSizeF(program.tracks[size_t(track)].natural); }

    // The camera layers of the frame at t in drawing order (the last instruction layer first),
    // placed by the tracks' natural sizes; `even` moves their pixel edges to even pixels.
    std::vector<Plan> plan(double t, bool even, QColor& bg) const
    {
        const Instruction* ins = program.instructionAt(t);
        bg = ins ? ins->bg : Titles::color(QJsonValue(), QString::fromLatin1(kDefaultBg)).toQColor();
        std::vector<Plan> plans;
        if (!ins) return plans;
        for (auto it = ins->layers.rbegin(); it != ins->layers.rend(); ++it) {
            const LayerInstruction& li = *it;
            if (li.track < 0 || size_t(li.track) >= program.tracks.size()) continue;
            const Track& tr = program.tracks[size_t(li.track)];
            const double opacity = std::clamp(li.opacityAt(t), 0.0, 1.0);
            if (!(opacity > 0.002)) continue;
            const Segment* seg = tr.segmentAt(t);
            if (!seg) continue; // a gap in the track draws nothing
            Plan pl;
            pl.li = &li;
            pl.track = li.track;
            pl.file = tr.fileOf(*seg);
            pl.media = seg->media + (t - seg->at) * seg->rate;
            pl.opacity = opacity;
            if (tr.natural.isValid()) {
                if (!place(li, t, QSizeF(tr.natural), pl.from, pl.shown)) continue;
                pl.placed = true;
                pl.px = pixels(pl.shown);
                if (pl.px.isEmpty()) continue;
                if (even) pl.px = evenOut(pl.px) & QRect(0, 0, int(kWidth), int(kHeight));
            }
            plans.push_back(pl);
        }
        const bool allPlaced = std::all_of(plans.begin(), plans.end(), [](const Plan& x) { return x.placed; });
        for (Plan& a : plans) {
            a.direct = settings.tileConvert && allPlaced && a.opacity >= 0.999;
            for (const Plan& b : plans)
                if (&a != &b && a.direct && a.px.intersects(b.px)) a.direct = false;
        }
        return plans;
    }

    // A camera alone over the whole frame leaves no background to fill.
    static bool covers(const std::vector<Plan>& plans)
    {
        return plans.size() == 1 && plans[0].direct && plans[0].px == QRect(0, 0, int(kWidth), int(kHeight));
    }

    // Makes each file's frame current and has `direct` write its direct layers, each file on
    // a thread of its own when there are several (this thread does the first). A worker touches
    // only its own reader, its own entry of `live`, its own layers' plans and their pixels.
    // Returns which files have a frame.
    std::map<int, bool> fetch(std::vector<Plan>& plans, const std::function<bool(FrameSource&, const Plan&)>& direct)
    {
        std::map<int, double> wanted;
        std::map<int, FrameSource*> readers; // made here, not on the workers
        for (const Plan& pl : plans)
            if (wanted.emplace(pl.track, pl.media).second) readers[pl.track] = &source(pl.track, pl.file);
        std::map<int, bool> live;
        for (const auto& [track, m] : wanted) {
            live[track] = false;
        }
        auto one = [&](int track, double m) {
            FrameSource& src = *readers.at(track);
            const bool ok = src.at(m, settings.seekAhead);
            live.at(track) = ok;
            if (!ok) {
                // No picture where the file promises one (it ends early, or was cut or replaced
                // since the export began): the export's report names the file and the time.
                if (m < src.length() - 0.1)
                    media::damage::note(src.path(), media::damage::Stream::Picture, m,
                                        QStringLiteral("The picture of “%1” couldn’t be read at %2 s.")
                                            .arg(QFileInfo(src.path()).fileName()).arg(m, 0, 'f', 2));
                return;
            }
            for (Plan& pl : plans)
                if (pl.track == track && pl.direct) pl.drawn = direct(src, pl);
        };
        if (settings.parallel && wanted.size() > 1) {
            jobs.clear();
            for (const auto& [track, m] : wanted) jobs.push_back([&one, track = track, m = m] { one(track, m); });
            crew.run(jobs);
        } else {
            for (const auto& [track, m] : wanted) one(track, m);
        }
        return live;
    }

    // The whole picture of a layer's file cropped, scaled and faded by the painter (the way for
    // pictures that cannot be cropped where they are stored, such as turned recordings).
    void paintWhole(QPainter& p, FrameSource& src, const Plan& pl, double t)
    {
        const QImage& img = src.image();
        if (img.isNull()) return;
        const Track& tr = program.tracks[size_t(pl.track)];
        const QSizeF nat = tr.natural.isValid() ? QSizeF(tr.natural) : QSizeF(img.size());
        QRectF from, shown;
        if (!place(*pl.li, t, nat, from, shown)) return;
        const double fx = img.width() / nat.width(), fy = img.height() / nat.height();
        p.setOpacity(pl.opacity);
        p.drawImage(shown, img, QRectF(from.x() * fx, from.y() * fy, from.width() * fx, from.height() * fy));
    }
};

Compositor::Compositor(const Program& program) : Compositor(program, Settings{}) {}
Compositor::Compositor(const Program& program, Settings settings) : d(std::make_unique<Impl>(program, settings)) {}
Compositor::~Compositor() = default;

int Compositor::seeks() const
{
    int n = d->retiredSeeks;
    for (const auto& [k, s] : d->sources) n += s->seeks;
    return n;
}

long long Compositor::decoded() const
{
    long long n = d->retiredDecoded;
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
    QColor bg;
    std::vector<Plan> plans = d->plan(t, false, bg);
    const bool covered = Impl::covers(plans);
    if (!covered) into.fill(bg);
    uchar* const bits = into.bits();
    const int stride = int(into.bytesPerLine());
    const auto live = d->fetch(plans, [&](FrameSource& src, const Plan& pl) {
        return src.drawInto(pl.from, d->natural(pl.track), pl.px.size(),
                            bits + std::ptrdiff_t(pl.px.y()) * stride + 4 * pl.px.x(), stride);
    });
    if (covered && !plans[0].drawn) into.fill(bg);
    QPainter p(&into);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The rest in order: faded or overlapping layers through the painter.
    QImage tile;
    for (Plan& pl : plans) {
        if (pl.drawn || !live.at(pl.track)) continue;
        FrameSource& src = d->source(pl.track, pl.file);
        if (pl.placed && d->settings.tileConvert) {
            if (tile.size() != pl.px.size()) tile = QImage(pl.px.size(), QImage::Format_RGB32);
            if (src.drawInto(pl.from, d->natural(pl.track), pl.px.size(), tile.bits(), int(tile.bytesPerLine()))) {
                p.setOpacity(pl.opacity);
                p.drawImage(pl.px.topLeft(), tile);
                continue;
            }
        }
        d->paintWhole(p, src, pl, t);
    }
    d->paintOverlay(p, t);
}

void Compositor::frame(double t, media::YuvFrame& into)
{
    if (into.size() != QSize(int(kWidth), int(kHeight))) into = media::YuvFrame(QSize(int(kWidth), int(kHeight)));
    else into.detach();
    if (into.isNull()) throw Error(Error::Code::Media, QStringLiteral("There is no memory for a frame."));
    QColor bg;
    std::vector<Plan> plans = d->plan(t, true, bg);
    // The background only where no camera will be written whole.
    std::vector<QRect> holes;
    for (const Plan& pl : plans)
        if (pl.direct) holes.push_back(pl.px);
    into.fill(bg, QRect(0, 0, int(kWidth), int(kHeight)), holes);
    const auto live = d->fetch(plans, [&](FrameSource& src, const Plan& pl) {
        return src.drawInto(pl.from, d->natural(pl.track), into, pl.px);
    });
    for (const Plan& pl : plans)
        if (pl.direct && !pl.drawn) into.fill(bg, pl.px);
    // The rest in order: faded or overlapping layers laid over what is there.
    for (Plan& pl : plans) {
        if (pl.drawn || !live.at(pl.track)) continue;
        FrameSource& src = d->source(pl.track, pl.file);
        if (pl.placed && d->settings.tileConvert) {
            // One picture serves every size (a moving tile changes size each frame).
            const QSize have = d->tile.size();
            if (have.width() < pl.px.width() || have.height() < pl.px.height())
                d->tile = media::YuvFrame(have.expandedTo(pl.px.size()));
            const QRect part(QPoint(0, 0), pl.px.size());
            if (!d->tile.isNull() && src.drawInto(pl.from, d->natural(pl.track), d->tile, part)) {
                into.blend(d->tile, part, pl.px.topLeft(), pl.opacity);
                continue;
            }
        }
        // Painted in RGB over a transparent piece of the frame, then laid over it.
        const QRect area = pl.placed ? pl.px : QRect(0, 0, int(kWidth), int(kHeight));
        QImage piece(area.size(), QImage::Format_ARGB32_Premultiplied);
        piece.fill(0);
        {
            QPainter p(&piece);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.translate(-area.topLeft());
            d->paintWhole(p, src, pl, t);
        }
        media::YuvaPatch(piece, piece.rect(), area.topLeft()).over(into);
    }
    d->layOverlay(into, t);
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
