#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "media/VideoReader.h"
#include "render/Colors.h"
#include "util/Paths.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace sk::CameraFX {

// ---------------------------------------------------------------- settings and cache names

bool hasEffects(const Settings& s)
{
    return s.bg != QLatin1String("none") || s.light > 0.01 || std::abs(s.exposure) > 0.01 ||
           std::abs(s.warmth) > 0.01 || s.smooth > 0.01;
}

QByteArray cacheKey(const QString& file, const Settings& s)
{
    QJsonObject o = s.json();
    o.insert(QStringLiteral("file"), file);
    // QJsonObject keeps its keys sorted, so the compact form is stable from run to run.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString cacheName(const QString& pid, const QString& file, const Settings& s)
{
    const QByteArray digest = QCryptographicHash::hash(cacheKey(file, s), QCryptographicHash::Sha256);
    return pid + QLatin1Char('-') + QString::fromLatin1(digest.left(6).toHex()) + QStringLiteral(".mov");
}

QString cacheURL(const QString& folder, const QString& pid, const QString& file, const Settings& s)
{
    return QDir(folder).filePath(QStringLiteral("media/fx/") + cacheName(pid, file, s));
}

QImage picture(const Settings& s, const QString& folder)
{
    if (s.bg != QLatin1String("image") || !s.image || folder.isEmpty()) return {};
    const auto path = resolveInside(folder, *s.image);
    if (!path) return {};
    QImage img(*path);
    return img;
}

// ---------------------------------------------------------------- colour helpers

namespace {

double toLin(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toEnc(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

const cv::Mat& linearLUT()
{
    static const cv::Mat lut = [] {
        cv::Mat m(1, 256, CV_32F);
        for (int i = 0; i < 256; ++i) m.at<float>(i) = float(toLin(i / 255.0));
        return m;
    }();
    return lut;
}

constexpr int kEncSteps = 4096;
const std::array<uchar, kEncSteps + 1>& encodeTable()
{
    static const auto t = [] {
        std::array<uchar, kEncSteps + 1> a{};
        for (int i = 0; i <= kEncSteps; ++i)
            a[i] = cv::saturate_cast<uchar>(toEnc(double(i) / kEncSteps) * 255.0);
        return a;
    }();
    return t;
}

// Work buffers of the chain, kept per thread from frame to frame: new large buffers cost a
// page fault per page on first touch, which at 1080p is more than the filters themselves.
struct Work {
    cv::Mat bgr, lin, cur, soft, inv, inv3, pre, bc, ba, ba3, bg, blend, grey, g32, small1, small2;
    cv::Mat picBg;       // the prepared picture background
    const void* picKey = nullptr;
    qint64 picSerial = 0;
    cv::Size picSize;
    double picBlur = -1;
    cv::Mat mSmall, mGuide, mGrey, mRaw, mFull, mTmp;
};
Work& work()
{
    thread_local Work w;
    return w;
}

// 8-bit BGRA → linear-light float BGR.
void toLinear(const cv::Mat& bgra, cv::Mat& bgr, cv::Mat& out)
{
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::LUT(bgr, linearLUT(), out);
}
cv::Mat toLinear(const cv::Mat& bgra)
{
    cv::Mat bgr, out;
    toLinear(bgra, bgr, out);
    return out;
}

// Linear-light float BGR → 8-bit BGRA, opaque.
void fromLinear(const cv::Mat& lin, cv::Mat& out)
{
    out.create(lin.size(), CV_8UC4);
    const auto& enc = encodeTable();
    cv::parallel_for_(cv::Range(0, lin.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const float* s = lin.ptr<float>(y);
            uchar* d = out.ptr<uchar>(y);
            for (int x = 0; x < lin.cols; ++x, s += 3, d += 4) {
                for (int c = 0; c < 3; ++c) {
                    const float v = std::clamp(s[c], 0.0f, 1.0f);
                    d[c] = enc[int(v * kEncSteps + 0.5f)];
                }
                d[3] = 255;
            }
        }
    });
}

cv::Scalar linearColor(const Titles::Rgba& c)
{
    return cv::Scalar(toLin(c.b), toLin(c.g), toLin(c.r));
}

// A Gaussian blur with the frame's edge pixels extended outwards. Large sigmas run on a
// reduced copy, which looks the same and costs a fraction.
void blurClamped(const cv::Mat& m, double sigma, cv::Mat& out, cv::Mat& small)
{
    if (!(sigma > 0)) {
        m.copyTo(out);
        return;
    }
    if (sigma <= 6) {
        cv::GaussianBlur(m, out, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
        return;
    }
    const int k = std::max(2, int(sigma / 3));
    const cv::Size sz(std::max(1, m.cols / k), std::max(1, m.rows / k));
    cv::resize(m, small, sz, 0, 0, cv::INTER_AREA);
    const double sx = sigma * sz.width / m.cols, sy = sigma * sz.height / m.rows;
    cv::GaussianBlur(small, small, cv::Size(), sx, sy, cv::BORDER_REPLICATE);
    cv::resize(small, out, m.size(), 0, 0, cv::INTER_LINEAR);
}

// White of a black body at a temperature (kelvin), in linear sRGB.
cv::Vec3d kelvinWhite(double kelvin)
{
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    double r = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    double g = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661 : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    double b = t >= 66 ? 255 : (t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307);
    auto lin = [](double v) { return toLin(std::clamp(v, 1.0, 255.0) / 255.0); };
    return {lin(b), lin(g), lin(r)};  // B G R
}

// Per-channel gains (B G R) that move the white of `from` kelvin to look like `to` kelvin
// light: a higher target warms the picture. Luminance is kept.
cv::Scalar temperatureGains(double from, double to)
{
    const cv::Vec3d a = kelvinWhite(from), b = kelvinWhite(to);
    cv::Vec3d g(a[0] / b[0], a[1] / b[1], a[2] / b[2]);
    const double y = 0.0722 * g[0] + 0.7152 * g[1] + 0.2126 * g[2];
    return cv::Scalar(g[0] / y, g[1] / y, g[2] / y);
}

float softLight(float cb, float cs)
{
    cb = std::clamp(cb, 0.0f, 1.0f);
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    const float dd = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (dd - cb);
}

// The warm radial light blended over `cur` with soft light. Centre and radii in top-left pixels.
void faceLight(cv::Mat& cur, cv::Point2d centre, double r0, double r1, double strength)
{
    const cv::Vec3f inner(float(toLin(0.92)), float(toLin(0.97)), float(toLin(1.0)));
    const float aIn = float(0.85 * strength);
    const int x0 = std::max(0, int(std::floor(centre.x - r1))), x1 = std::min(cur.cols, int(std::ceil(centre.x + r1)) + 1);
    const int y0 = std::max(0, int(std::floor(centre.y - r1))), y1 = std::min(cur.rows, int(std::ceil(centre.y + r1)) + 1);
    if (x0 >= x1 || y0 >= y1) return;
    cv::parallel_for_(cv::Range(y0, y1), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            auto* p = cur.ptr<cv::Vec3f>(y);
            const double dy = y + 0.5 - centre.y;
            for (int x = x0; x < x1; ++x) {
                const double dx = x + 0.5 - centre.x;
                const double d = std::sqrt(dx * dx + dy * dy);
                const float t = r1 > r0 ? float(std::clamp((d - r0) / (r1 - r0), 0.0, 1.0)) : (d <= r0 ? 0.f : 1.f);
                const float a = aIn * (1 - t);
                if (a <= 0) continue;
                for (int c = 0; c < 3; ++c) {
                    const float cs = inner[c] + (1.0f - inner[c]) * t;
                    const float cb = p[x][c];
                    p[x][c] = (1 - a) * cb + a * softLight(cb, cs);
                }
            }
        }
    });
}

bool knownBackground(const QString& bg)
{
    return bg == QLatin1String("blur") || bg == QLatin1String("mono") || bg == QLatin1String("color") ||
           bg == QLatin1String("image");
}

cv::Mat qimageToBGRA(const QImage& img)
{
    const QImage c = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32
                         ? img : img.convertToFormat(QImage::Format_RGB32);
    return cv::Mat(c.height(), c.width(), CV_8UC4, const_cast<uchar*>(c.constBits()), size_t(c.bytesPerLine())).clone();
}

QImage bgraToQImage(const cv::Mat& m)
{
    QImage out(m.cols, m.rows, QImage::Format_RGB32);
    for (int y = 0; y < m.rows; ++y) std::memcpy(out.scanLine(y), m.ptr(y), size_t(m.cols) * 4);
    return out;
}

// The background that replaces the surroundings, linear float BGR of the frame's size, in w.bg.
void background(const cv::Mat& in, const cv::Mat& lin, const cv::Mat& mask, const QImage& pic, const Settings& s,
                Work& w)
{
    const cv::Size e = lin.size();
    if (s.bg == QLatin1String("blur")) {
        // Only the surroundings are blurred (premultiplied by the inverted mask), then divided
        // by the blurred coverage: the person's place fills with nearby background, no dark halo.
        cv::subtract(cv::Scalar::all(1.0), mask, w.inv);
        cv::merge(std::vector<cv::Mat>{w.inv, w.inv, w.inv}, w.inv3);
        cv::multiply(lin, w.inv3, w.pre);
        const double sigma = 6 + 44 * s.blur;
        blurClamped(w.pre, sigma, w.bc, w.small1);
        blurClamped(w.inv, sigma, w.ba, w.small2);
        cv::max(w.ba, 1e-3, w.ba);
        cv::merge(std::vector<cv::Mat>{w.ba, w.ba, w.ba}, w.ba3);
        cv::divide(w.bc, w.ba3, w.bg);
        return;
    }
    if (s.bg == QLatin1String("mono")) {
        const double bright = -0.08 - 0.2 * s.blur;
        cv::Mat lut(1, 256, CV_32F);
        for (int i = 0; i < 256; ++i) {
            const double v = std::clamp((i / 255.0 + bright - 0.5) * 0.9 + 0.5, 0.0, 1.0);
            lut.at<float>(i) = float(toLin(v));
        }
        cv::cvtColor(in, w.grey, cv::COLOR_BGRA2GRAY);
        cv::LUT(w.grey, lut, w.g32);
        cv::merge(std::vector<cv::Mat>{w.g32, w.g32, w.g32}, w.bg);
        return;
    }
    if (s.bg == QLatin1String("image") && !pic.isNull() && pic.width() > 0 && pic.height() > 0) {
        // The same picture on every frame: prepared once per picture, size and blur.
        if (w.picKey != pic.constBits() || w.picSerial != pic.cacheKey() || w.picSize != e || w.picBlur != s.blur ||
            w.picBg.empty()) {
            const cv::Mat p = qimageToBGRA(pic);
            const double sc = std::max(double(e.width) / p.cols, double(e.height) / p.rows);
            const cv::Size sz(std::max(e.width, int(std::ceil(p.cols * sc))), std::max(e.height, int(std::ceil(p.rows * sc))));
            cv::Mat big;
            cv::resize(p, big, sz, 0, 0, sc < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            const cv::Rect crop((sz.width - e.width) / 2, (sz.height - e.height) / 2, e.width, e.height);
            cv::Mat lp = toLinear(big(crop)), small;
            if (s.blur > 0) blurClamped(lp, 20 * s.blur, w.picBg, small);
            else w.picBg = lp;
            w.picKey = pic.constBits();
            w.picSerial = pic.cacheKey();
            w.picSize = e;
            w.picBlur = s.blur;
        }
        w.picBg.copyTo(w.bg);
        return;
    }
    // "color", and "image" without a picture.
    const Titles::Rgba c = Titles::color(QJsonValue(s.color), QStringLiteral("#0b0b0d"));
    w.bg.create(e, CV_32FC3);
    w.bg.setTo(linearColor(c));
}

} // namespace

// ---------------------------------------------------------------- the chain

void apply(const cv::Mat& bgra, const cv::Mat& mask, std::optional<QRectF> face, const QImage& pic,
           const Settings& s, cv::Mat& out)
{
    CV_Assert(bgra.type() == CV_8UC4);
    const bool expo = std::abs(s.exposure) > 0.01, warm = std::abs(s.warmth) > 0.01;
    const bool smooth = s.smooth > 0.01, light = s.light > 0.01;
    const bool bgOn = s.bg != QLatin1String("none") && knownBackground(s.bg) && !mask.empty() &&
                      mask.size() == bgra.size() && mask.type() == CV_32F;
    if (!expo && !warm && !smooth && !light && !bgOn) {
        bgra.copyTo(out);
        return;
    }
    Work& w = work();
    toLinear(bgra, w.bgr, w.lin);
    w.lin.copyTo(w.cur);
    cv::Mat& cur = w.cur;
    const int W = cur.cols, H = cur.rows;
    if (expo) cv::multiply(cur, cv::Scalar::all(std::pow(2.0, s.exposure * 1.2)), cur);
    if (warm) cv::multiply(cur, temperatureGains(6500, 6500 + 2200 * s.warmth), cur);
    if (smooth) {
        cv::GaussianBlur(cur, w.soft, cv::Size(), 2.5, 2.5, cv::BORDER_REPLICATE);
        const double a = std::clamp(0.55 * s.smooth, 0.0, 1.0);
        cv::addWeighted(w.soft, a, cur, 1 - a, 0, cur);
    }
    if (light) {
        // Face rectangles have their origin at the bottom left; rows count from the top.
        QRectF r = face.value_or(QRectF(W / 2.0 - 0.1 * W, 0.5 * H, 0.2 * W, 0.25 * H));
        const double cx = r.center().x(), cyUp = r.center().y() + 0.1 * r.height();
        faceLight(cur, cv::Point2d(cx, H - cyUp), 0.35 * r.width(), 1.9 * r.width(), s.light);
        cv::multiply(cur, cv::Scalar::all(std::pow(2.0, 0.25 * s.light)), cur);
    }
    if (bgOn) {
        background(bgra, w.lin, mask, pic, s, w);
        cv::subtract(cv::Scalar::all(1.0), mask, w.inv);
        cv::blendLinear(cur, w.bg, mask, w.inv, w.blend);
        fromLinear(w.blend, out);
        return;
    }
    fromLinear(cur, out);
}

cv::Mat apply(const cv::Mat& bgra, const cv::Mat& mask, std::optional<QRectF> face, const QImage& pic,
              const Settings& s)
{
    cv::Mat out;
    apply(bgra, mask, face, pic, s, out);
    return out;
}

QImage apply(const QImage& frame, const cv::Mat& mask, std::optional<QRectF> face, const QImage& pic, const Settings& s)
{
    if (frame.isNull()) return frame;
    return bgraToQImage(apply(qimageToBGRA(frame), mask, face, pic, s));
}

// ---------------------------------------------------------------- mask and face

namespace {
// He, Sun and Tang's guided filter on one channel: edges of `p` follow the edges of `guide`.
cv::Mat guided(const cv::Mat& guide, const cv::Mat& p, int radius, double eps)
{
    const cv::Size k(2 * radius + 1, 2 * radius + 1);
    cv::Mat mI, mP, mIP, mII;
    cv::boxFilter(guide, mI, CV_32F, k);
    cv::boxFilter(p, mP, CV_32F, k);
    cv::boxFilter(guide.mul(p), mIP, CV_32F, k);
    cv::boxFilter(guide.mul(guide), mII, CV_32F, k);
    cv::Mat cov = mIP - mI.mul(mP), var = mII - mI.mul(mI);
    cv::Mat a = cov / (var + eps), b = mP - a.mul(mI);
    cv::boxFilter(a, a, CV_32F, k);
    cv::boxFilter(b, b, CV_32F, k);
    return a.mul(guide) + b;
}
} // namespace

void mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state, cv::Mat& out)
{
    const cv::Mat raw = seg.run(bgra, best);
    if (raw.empty()) {
        out.release();
        return;
    }
    Work& w = work();
    // Refine at a working size of about 512 pixels across, guided by the frame's grey picture.
    const double f = std::min(1.0, 512.0 / std::max(bgra.cols, bgra.rows));
    const cv::Size size(std::max(1, int(bgra.cols * f)), std::max(1, int(bgra.rows * f)));
    cv::resize(bgra, w.mSmall, size, 0, 0, cv::INTER_AREA);
    cv::cvtColor(w.mSmall, w.mGrey, cv::COLOR_BGRA2GRAY);
    w.mGrey.convertTo(w.mGuide, CV_32F, 1 / 255.0);
    cv::resize(raw, w.mRaw, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat m = guided(w.mGuide, w.mRaw, std::max(2, size.width / 128), 1e-3);
    cv::min(cv::max(m, 0.0), 1.0, m);
    // Over time: a little of the previous frame's mask keeps edges from flickering.
    if (state) {
        if (state->size() == m.size() && state->type() == m.type()) cv::addWeighted(m, 0.7, *state, 0.3, 0, m);
        m.copyTo(*state);
    }
    // The feather (sigma 5 × edge + 0.5 frame pixels) is applied at the working size, where it
    // costs a fraction; scaling up bilinearly keeps the edge as soft.
    const double sigma = (5 * edge + 0.5) * f;
    if (std::isfinite(sigma) && sigma > 0.05) {
        blurClamped(m, std::min(sigma, 200.0), w.mFull, w.mTmp);
        cv::resize(w.mFull, out, bgra.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        cv::resize(m, out, bgra.size(), 0, 0, cv::INTER_LINEAR);
    }
    cv::min(out, 1.0, out);
    cv::max(out, 0.0, out);
}

cv::Mat mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state)
{
    cv::Mat out;
    mask(bgra, seg, best, edge, state, out);
    return out;
}

std::optional<QRectF> widest(const std::vector<QRectF>& faces)
{
    std::optional<QRectF> best;
    for (const QRectF& f : faces)
        if (!best || f.width() > best->width()) best = f;
    return best;
}

namespace {
QString cascadePath()
{
    for (const char* p : {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                          "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml"})
        if (QFileInfo::exists(QString::fromLatin1(p))) return QString::fromLatin1(p);
    return {};
}
} // namespace

std::optional<QRectF> face(const cv::Mat& bgra)
{
    thread_local cv::CascadeClassifier cascade;
    thread_local bool loaded = false, tried = false;
    if (!tried) {
        tried = true;
        const QString p = cascadePath();
        loaded = !p.isEmpty() && cascade.load(p.toStdString());
    }
    if (!loaded || bgra.empty()) return std::nullopt;
    const double f = std::min(1.0, 480.0 / bgra.cols);
    cv::Mat small, grey;
    cv::resize(bgra, small, cv::Size(), f, f, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> found;
    try {
        cascade.detectMultiScale(grey, found, 1.1, 4, 0, cv::Size(24, 24));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    std::vector<QRectF> faces;
    for (const cv::Rect& r : found) {
        const double x = r.x / f, w = r.width / f, h = r.height / f;
        const double yTop = r.y / f;
        faces.emplace_back(x, bgra.rows - (yTop + h), w, h);   // bottom-left origin
    }
    return widest(faces);
}

// ---------------------------------------------------------------- still

std::optional<std::pair<QImage, QImage>> still(const QString& recording, double t, const Settings& s, const QImage& pic)
{
    QImage before;
    try {
        media::VideoFormat fmt;
        fmt.pixels = media::PixelFormat::RGB32;
        auto r = media::VideoReader::open(recording, fmt);
        if (!r) return std::nullopt;
        if (r->seek(std::max(0.0, std::isfinite(t) ? t : 0.0)) != media::ReadStatus::Ok) return std::nullopt;
        before = r->image();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (before.isNull()) return std::nullopt;
    if (before.width() > 1280 || before.height() > 1280)
        before = before.scaled(1280, 1280, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const cv::Mat frame = qimageToBGRA(before);
    cv::Mat m;
    if (s.bg != QLatin1String("none")) {
        Segmenter seg;
        m = mask(frame, seg, true, s.edge, nullptr);
    }
    std::optional<QRectF> fc;
    if (s.light > 0.01) fc = face(frame);
    return std::make_pair(before, bgraToQImage(apply(frame, m, fc, pic, s)));
}

QString status()
{
    static std::once_flag once;
    static QString text;
    std::call_once(once, [] {
        Segmenter seg;
        text = seg.status();
    });
    return text;
}

} // namespace sk::CameraFX
