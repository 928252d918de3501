#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "media/VideoWriter.h"
#include "util/Error.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <malloc.h>
#include <mutex>

namespace sk::CameraFX {

long long bitRate(int width, int height, double fps)
{
    const double rate = std::isfinite(fps) && fps > 0 ? std::max(fps, 24.0) : 30.0;
    const double bits = double(width) * double(height) * rate * 0.35;
    return std::isfinite(bits) && bits > 0 ? static_cast<long long>(std::min(bits, 4.0e12)) : 0;
}

void render(const QString& recording, const QString& target, const Settings& s, const QImage& pic,
            const Progress& progress, const std::atomic<bool>* cancel, const QString& tempTag)
{
    // Frames are large: keep freed memory in the process instead of handing it back to the
    // system after every frame, where each new page costs a fault on first touch.
    static std::once_flag keepMemory;
    std::call_once(keepMemory, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    });
    media::VideoFormat fmt;
    fmt.pixels = media::PixelFormat::RGB32;
    fmt.upright = false;   // pictures stay as stored; the rotation goes into the render's metadata
    auto reader = media::VideoReader::open(recording, fmt);
    if (!reader)
        throw Error::corruptFile(QStringLiteral("“%1” has no picture.").arg(QFileInfo(recording).fileName()));
    const QSize size = reader->codedSize();
    const double fps = reader->fps() > 0 ? reader->fps() : 30;
    const double duration = reader->duration();

    QDir().mkpath(QFileInfo(target).absolutePath());
    media::VideoWriter::Options wo;
    wo.path = target;
    wo.tempPath = media::tempBeside(target, tempTag.isEmpty() ? QStringLiteral("part") : tempTag + QStringLiteral(".part"));
    wo.codec = media::VideoWriter::Codec::H264;
    wo.container = media::VideoWriter::Container::MOV;
    wo.size = size;
    wo.fps = fps;
    wo.bitRate = bitRate(size.width(), size.height(), reader->fps());
    wo.rotation = reader->rotation();
    auto writer = media::VideoWriter::open(wo);   // removes a stale temporary file first

    const bool wantMask = s.bg != QLatin1String("none");
    const bool wantFace = s.light > 0.01;
    Segmenter seg;
    cv::Mat maskState;
    std::optional<QRectF> smoothed;
    double lastDetect = 0;
    bool detected = false;
    cv::Mat m, out;   // kept from frame to frame so their memory is reused

    for (;;) {
        if (cancel && cancel->load()) throw Error::cancelled();   // the writer removes its file
        const media::ReadStatus st = reader->next();
        if (st == media::ReadStatus::End) break;
        if (st == media::ReadStatus::Error)
            throw Error(Error::Code::Media, reader->error());
        const double t = reader->time();
        const QImage img = reader->image();
        if (img.isNull() || img.size() != size) continue;   // nothing to draw: the frame is dropped
        const cv::Mat frame(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                            size_t(img.bytesPerLine()));
        if (wantFace && (!detected || t - lastDetect >= 0.5)) {
            detected = true;
            lastDetect = t;
            if (const auto f = face(frame)) {
                if (!smoothed) smoothed = *f;
                else
                    smoothed = QRectF(0.6 * smoothed->x() + 0.4 * f->x(), 0.6 * smoothed->y() + 0.4 * f->y(),
                                      0.6 * smoothed->width() + 0.4 * f->width(),
                                      0.6 * smoothed->height() + 0.4 * f->height());
            }
        }
        if (wantMask) mask(frame, seg, s.best, s.edge, &maskState, m);
        apply(frame, m, smoothed, pic, s, out);
        writer->writeBGRA(out.data, int(out.step), t);
        if (progress && duration > 0) progress(std::clamp(t / duration, 0.0, 1.0));
    }
    if (cancel && cancel->load()) throw Error::cancelled();
    writer->finish();
}

std::optional<Combined> combined(const QString& rendered, const QString& original)
{
    try {
        const media::MediaInfo r = media::probe(rendered);
        const media::StreamInfo* v = r.firstVideo();
        if (!v) return std::nullopt;
        Combined c;
        c.video = rendered;
        c.duration = v->duration > 0 ? v->duration : r.duration;
        c.rotation = v->rotation;
        try {
            if (media::probe(original).hasAudio()) c.audio = original;
        } catch (const std::exception&) {
            // The sound can't be read: the render plays silent.
        }
        return c;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace sk::CameraFX
