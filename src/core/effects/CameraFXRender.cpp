#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "media/VideoWriter.h"
#include "util/Error.h"
#include "util/Workers.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <malloc.h>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace sk::CameraFX {

long long bitRate(int width, int height, double fps)
{
    const double rate = std::isfinite(fps) && fps > 0 ? std::max(fps, 24.0) : 30.0;
    const double bits = double(width) * double(height) * rate * 0.35;
    return std::isfinite(bits) && bits > 0 ? static_cast<long long>(std::min(bits, 4.0e12)) : 0;
}

namespace {

// A bounded hand-over between two threads. close() ends it from either side: a producer's push
// and a consumer's pop then return false (a consumer still gets what was queued before).
template <class T>
class Handover {
public:
    explicit Handover(size_t capacity) : cap_(capacity) {}
    bool push(T&& v)
    {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return closed_ || q_.size() < cap_; });
        if (closed_) return false;
        q_.push_back(std::move(v));
        changed_.notify_all();
        return true;
    }
    bool pop(T& v)
    {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return closed_ || !q_.empty(); });
        if (q_.empty()) return false;
        v = std::move(q_.front());
        q_.pop_front();
        changed_.notify_all();
        return true;
    }
    void close()
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<T> q_;
    size_t cap_;
    bool closed_ = false;
};

// One frame on its way through the render.
struct Frame {
    QImage image;                 // as stored, B G R A
    double t = 0;
    cv::Mat mask;
    std::optional<QRectF> face;   // the smoothed face
    QString error;                // a frame that could not be read: the render fails with this
};

cv::Mat view(const QImage& img)
{
    return cv::Mat(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine()));
}

// Runs a thread and joins it when the scope ends, however it ends.
struct Joined {
    std::thread thread;
    template <class F> explicit Joined(F&& f) : thread(std::forward<F>(f)) {}
    ~Joined() { join(); }
    void join()
    {
        if (thread.joinable()) thread.join();
    }
};

} // namespace

// The render is a pipeline of four threads, so that the stages overlap instead of waiting on
// each other: reading and decoding; finding the face and the person mask (in frame order, since
// both carry state from frame to frame); the effect chain (this thread); encoding.
void render(const QString& recording, const QString& target, const Settings& s, const QImage& pic,
            const Progress& progress, const std::atomic<bool>* cancel, const QString& tempTag)
{
    // The memory kept below goes back once the render's threads and frames are gone.
    const GiveBackMemory giveBack;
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
    const int rotation = reader->rotation();

    QDir().mkpath(QFileInfo(target).absolutePath());
    media::VideoWriter::Options wo;
    wo.path = target;
    wo.tempPath = media::tempBeside(target, tempTag.isEmpty() ? QStringLiteral("part") : tempTag + QStringLiteral(".part"));
    wo.codec = media::VideoWriter::Codec::H264;
    wo.container = media::VideoWriter::Container::MOV;
    wo.size = size;
    wo.fps = fps;
    wo.bitRate = bitRate(size.width(), size.height(), reader->fps());
    wo.rotation = rotation;
    auto writer = media::VideoWriter::open(wo);   // removes a stale temporary file first

    const bool wantMask = s.bg != QLatin1String("none");
    const bool wantFace = s.light > 0.01;
    std::atomic<bool> stop{false};
    auto stopped = [&] { return stop.load() || (cancel && cancel->load()); };

    Handover<Frame> decoded(3), analysed(3), finished(3);

    // Reading: every frame of the stored size, in order. A frame that can't be read ends the
    // render with the reader's words.
    Joined readThread([&] {
        auto readOne = [&](Frame& f) {
            const media::ReadStatus st = reader->next();
            if (st == media::ReadStatus::End) return false;
            if (st == media::ReadStatus::Error) {
                f.error = reader->error();
                return true;
            }
            f.t = reader->time();
            f.image = reader->image();
            return true;
        };
        while (!stopped()) {
            Frame f;
            try {
                if (!readOne(f)) break;
            } catch (const std::exception& e) {
                f.error = QString::fromUtf8(e.what());
            }
            if (f.error.isEmpty() && (f.image.isNull() || f.image.size() != size)) continue;   // nothing to draw: dropped
            const bool failed = !f.error.isEmpty();
            if (!decoded.push(std::move(f)) || failed) break;
        }
        decoded.close();
    });

    // Face and mask, in frame order. The face is looked for every 0.5 s of media time and smoothed.
    Joined analyseThread([&] {
        Segmenter seg;
        cv::Mat maskState;
        std::optional<QRectF> smoothed;
        double lastDetect = 0;
        bool detected = false;
        cv::Mat person;   // the mask that tells the person's face, when the background keeps none
        auto analyse = [&](Frame& f) {
            const cv::Mat frame = view(f.image);
            if (wantMask) mask(frame, seg, s.best, s.edge, &maskState, f.mask, rotation);
            if (wantFace && (!detected || f.t - lastDetect >= 0.5)) {
                detected = true;
                lastDetect = f.t;
                if (!wantMask) mask(frame, seg, false, 0, nullptr, person, rotation);
                if (const auto found = face(frame, rotation, wantMask ? f.mask : person)) {
                    if (!smoothed) smoothed = *found;
                    else
                        smoothed = QRectF(0.6 * smoothed->x() + 0.4 * found->x(), 0.6 * smoothed->y() + 0.4 * found->y(),
                                          0.6 * smoothed->width() + 0.4 * found->width(),
                                          0.6 * smoothed->height() + 0.4 * found->height());
                }
            }
            f.face = smoothed;
        };
        Frame f;
        while (decoded.pop(f)) {
            if (stopped()) break;
            if (f.error.isEmpty()) {
                try {
                    analyse(f);
                } catch (const std::exception& e) {
                    f.error = QString::fromUtf8(e.what());
                }
            }
            if (!analysed.push(std::move(f))) break;
        }
        analysed.close();
        decoded.close();
    });

    // Encoding. A failure is kept for this thread to throw.
    std::mutex failMu;
    std::exception_ptr encodeFailure;
    Joined encodeThread([&] {
        Frame f;
        try {
            while (finished.pop(f)) writer->writeBGRA(f.image.constBits(), int(f.image.bytesPerLine()), f.t);
        } catch (...) {
            std::lock_guard lock(failMu);
            encodeFailure = std::current_exception();
        }
        finished.close();
    });

    auto shutDown = [&] {
        stop = true;
        decoded.close();
        analysed.close();
        finished.close();
    };
    auto encodeFailed = [&] {
        std::lock_guard lock(failMu);
        return encodeFailure;
    };
    try {
        Frame f;
        for (;;) {
            if (cancel && cancel->load()) throw Error::cancelled();   // the writer removes its file
            if (auto e = encodeFailed()) std::rethrow_exception(e);
            if (!analysed.pop(f)) break;
            if (!f.error.isEmpty()) throw Error(Error::Code::Media, f.error);
            QImage out(size, QImage::Format_RGB32);
            cv::Mat o = view(out);
            apply(view(f.image), f.mask, f.face, pic, s, o);
            if (o.data != out.constBits()) o.copyTo(view(out));   // (apply kept its own buffer)
            const double t = f.t;
            f.image = out;
            f.mask.release();
            if (!finished.push(std::move(f))) break;
            if (progress && duration > 0) progress(std::clamp(t / duration, 0.0, 1.0));
        }
        finished.close();
        encodeThread.join();
    } catch (...) {
        shutDown();
        throw;
    }
    shutDown();
    if (auto e = encodeFailed()) std::rethrow_exception(e);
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
