#include "exporting/Compositor.h"
#include "media/VideoReader.h"
#include "render/Renderer.h"
#include "util/Error.h"
#include <QPainter>
#include <cmath>
#include <future>
#include <map>
#include <thread>

namespace sk::Exporter {

namespace {

// One file read forward frame by frame; the current frame is converted only when drawn.
class FrameSource {
public:
    FrameSource(const QString& path, int threads) : path_(path), threads_(threads) {}

    // The frame shown at media time m: the latest frame whose time is at or before m (the first
    // frame for earlier times). Null when the file has no frame there.
    int seeks = 0;
    long long decoded = 0;

    const QImage& at(double m, double seekAhead)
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
                if (!advance()) return image_;
            } else {
                ++seeks;
                if (reader_->seek(m) != media::ReadStatus::Ok) { end_ = true; return image_; }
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
        if (!converted_) {
            image_ = reader_->image();
            converted_ = true;
        }
        return image_;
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

} // namespace

struct Compositor::Impl {
    const Program& program;
    Settings settings;
    std::map<int, std::unique_ptr<FrameSource>> sources;

    Impl(const Program& p, Settings s) : program(p), settings(s) {}

    FrameSource& source(int track)
    {
        auto& s = sources[track];
        if (!s) s = std::make_unique<FrameSource>(program.tracks[size_t(track)].path, settings.decoderThreads);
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
    into.fill(ins ? ins->bg : Titles::color(QJsonValue(), QString::fromLatin1(kDefaultBg)).toQColor());
    QPainter p(&into);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (ins) {
        // The frames this instruction needs, fetched first: each file is read on its own thread
        // when there are several, while this thread reads the first.
        std::map<int, double> wanted;
        for (const LayerInstruction& li : ins->layers) {
            if (li.track < 0 || size_t(li.track) >= d->program.tracks.size()) continue;
            if (!(std::clamp(li.opacityAt(t), 0.0, 1.0) > 0.002)) continue;
            if (const auto m = d->program.tracks[size_t(li.track)].mediaTime(t)) wanted.emplace(li.track, *m);
        }
        std::map<int, const QImage*> frames;
        std::map<int, FrameSource*> readers; // made here, not on the workers
        for (const auto& [track, m] : wanted) {
            frames[track] = nullptr;
            readers[track] = &d->source(track);
        }
        // Each worker touches only its own reader and its own entry of `frames`.
        auto fetch = [&](int track, double m) { frames.at(track) = &readers.at(track)->at(m, d->settings.seekAhead); };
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
        for (auto it = ins->layers.rbegin(); it != ins->layers.rend(); ++it) {
            const LayerInstruction& li = *it;
            if (li.track < 0 || size_t(li.track) >= d->program.tracks.size()) continue;
            const Track& tr = d->program.tracks[size_t(li.track)];
            const double opacity = std::clamp(li.opacityAt(t), 0.0, 1.0);
            if (!(opacity > 0.002)) continue;
            const auto f = frames.find(li.track);
            if (f == frames.end() || !f->second) continue; // a gap in the track draws nothing
            const QImage& img = *f->second;
            if (img.isNull()) continue;
            // Crops are in the upright picture's pixels; scale if the decoder's size differs.
            const QSizeF nat = tr.natural.isValid() ? QSizeF(tr.natural) : QSizeF(img.size());
            const QRectF crop = li.cropAt(t, QRectF(QPointF(0, 0), nat));
            const Transform m2 = li.transformAt(t);
            const QRectF target(crop.x() * m2.sx + m2.tx, crop.y() * m2.sy + m2.ty, crop.width() * m2.sx,
                                crop.height() * m2.sy);
            if (!(target.width() > 0) || !(target.height() > 0) || !std::isfinite(target.x()) || !std::isfinite(target.y()))
                continue;
            const double fx = img.width() / nat.width(), fy = img.height() / nat.height();
            QRectF src(crop.x() * fx, crop.y() * fy, crop.width() * fx, crop.height() * fy);
            // A crop reaching past the picture shows only the picture (the rest stays background).
            const QRectF clipped = src & QRectF(QPointF(0, 0), QSizeF(img.size()));
            if (clipped.isEmpty()) continue;
            const double kx = target.width() / src.width(), ky = target.height() / src.height();
            QRectF dst(target.x() + (clipped.x() - src.x()) * kx, target.y() + (clipped.y() - src.y()) * ky,
                       clipped.width() * kx, clipped.height() * ky);
            // Only the part inside the frame is drawn, so a wild placement costs nothing.
            const QRectF shown = dst & QRectF(0, 0, kWidth, kHeight);
            if (shown.isEmpty() || !std::isfinite(kx) || !std::isfinite(ky)) continue;
            const QRectF from(clipped.x() + (shown.x() - dst.x()) / kx, clipped.y() + (shown.y() - dst.y()) / ky,
                              shown.width() / kx, shown.height() / ky);
            p.setOpacity(opacity);
            p.drawImage(shown, img, from);
        }
    }
    p.setOpacity(1);
    if (d->program.overlay && !d->program.overlay->sublayers.empty()) {
        const LayerPtr posed = pose(d->program.overlay, t);
        render(*posed, p, 1);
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
