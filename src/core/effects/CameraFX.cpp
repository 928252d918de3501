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

// sRGB code value → linear light.
const float* linearTable()
{
    static const auto t = [] {
        std::array<float, 256> a{};
        for (int i = 0; i < 256; ++i) a[i] = float(toLin(i / 255.0));
        return a;
    }();
    return t.data();
}

// Linear light 0…1 in kEncSteps steps → sRGB code value.
constexpr int kEncSteps = 4096;
const uchar* encodeTable()
{
    static const auto t = [] {
        std::array<uchar, kEncSteps + 1> a{};
        for (int i = 0; i <= kEncSteps; ++i)
            a[i] = cv::saturate_cast<uchar>(toEnc(double(i) / kEncSteps) * 255.0);
        return a;
    }();
    return t.data();
}

inline uchar encode(const uchar* enc, float v)
{
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return enc[int(v * kEncSteps + 0.5f)];
}

// Work buffers, kept per thread from frame to frame: new large buffers cost a page fault per
// page on first touch, which at 1080p is more than the filters themselves.
struct Work {
    cv::Mat bgr, lin, soft;                 // skin smoothing: the linear frame and its blur
    cv::Mat bg;                             // the background of the frame, linear B G R, 16 bits
    cv::Mat pre, cov, preB, covB, small, bgFull;   // the blurred background at reduced size
    cv::Mat grey, grey2;
    cv::Mat picBg;                          // the prepared picture background
    const void* picKey = nullptr;
    qint64 picSerial = 0;
    cv::Size picSize;
    double picBlur = -1;
    cv::Mat mHalf, mHalf2, mSmall, mUp, mGuide, mGrey, mRaw, mBack, mFeather;
    cv::Mat gI, gP, gIP, gII, gA, gB, gT;   // the guided filter's planes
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
    const cv::Mat lut(1, 256, CV_32F, const_cast<float*>(linearTable()));
    cv::LUT(bgr, lut, out);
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
cv::Vec3d temperatureGains(double from, double to)
{
    const cv::Vec3d a = kelvinWhite(from), b = kelvinWhite(to);
    cv::Vec3d g(a[0] / b[0], a[1] / b[1], a[2] / b[2]);
    const double y = 0.0722 * g[0] + 0.7152 * g[1] + 0.2126 * g[2];
    return {g[0] / y, g[1] / y, g[2] / y};
}

// Soft light of a light colour cs (> 0.5, as the face light's colours all are) over cb:
// cb + (2 cs − 1) × (D(cb) − cb), with D(cb) − cb from a table of kEncSteps steps.
const float* softLightTable()
{
    static const auto t = [] {
        std::array<float, kEncSteps + 1> a{};
        for (int i = 0; i <= kEncSteps; ++i) {
            const double cb = double(i) / kEncSteps;
            const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            a[i] = float(d - cb);
        }
        return a;
    }();
    return t.data();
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

// The blurred surroundings: only the background is blurred (premultiplied by the inverted
// mask), then divided by the blurred coverage, so the person's place fills with nearby
// background instead of a dark halo. A blur this wide (sigma ≥ 6 pixels) loses nothing when it
// runs at a k-th of the size, k ≈ sigma / 3: the frame is reduced in linear light in one pass
// over the frame, blurred and divided there, and scaled back up into w.bg (in linear light,
// where the in-between values of a scaled-up picture belong).
void blurBackground(const cv::Mat& in, const cv::Mat& mask, double sigma, Work& w)
{
    const int W = in.cols, H = in.rows;
    const int k = std::max(2, int(sigma / 3));
    const int sw = (W + k - 1) / k, sh = (H + k - 1) / k;
    const double ss = sigma / k;
    // The frame's edge pixels extend outwards (as if the frame went on forever with its edge
    // rows and columns repeated): the reduced copy gets a margin as wide as the blur reaches,
    // filled with the reduced edge rows, columns and corners.
    const int P = int(std::ceil(4 * ss)) + 1;
    w.pre.create(sh + 2 * P, sw + 2 * P, CV_32FC3);
    w.cov.create(sh + 2 * P, sw + 2 * P, CV_32F);
    const float* L = linearTable();
    // One pixel of the premultiplied background: B G R × (1 − mask), and 1 − mask.
    auto sample = [&](int x, int y, float* a) {
        const float inv = 1.0f - mask.ptr<float>(y)[x];
        const uchar* p = in.ptr<uchar>(y) + 4 * x;
        a[0] += L[p[0]] * inv;
        a[1] += L[p[1]] * inv;
        a[2] += L[p[2]] * inv;
        a[3] += inv;
    };
    auto put = [&](int row, int col, const float* a, float n) {
        w.pre.at<cv::Vec3f>(row, col) = cv::Vec3f(a[0] / n, a[1] / n, a[2] / n);
        w.cov.at<float>(row, col) = a[3] / n;
    };
    cv::parallel_for_(cv::Range(0, sh), [&](const cv::Range& r) {
        std::vector<float> acc(size_t(sw) * 4);
        for (int j = r.start; j < r.end; ++j) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const int y0 = j * k, y1 = std::min(H, y0 + k);
            for (int y = y0; y < y1; ++y) {
                const uchar* s = in.ptr<uchar>(y);
                const float* m = mask.ptr<float>(y);
                float* a = acc.data();
                for (int x0 = 0; x0 < W; x0 += k, a += 4) {
                    const int x1 = std::min(W, x0 + k);
                    float b = 0, g = 0, rr = 0, c = 0;
                    for (int x = x0; x < x1; ++x) {
                        const float inv = 1.0f - m[x];
                        const uchar* p = s + 4 * x;
                        b += L[p[0]] * inv;
                        g += L[p[1]] * inv;
                        rr += L[p[2]] * inv;
                        c += inv;
                    }
                    a[0] += b; a[1] += g; a[2] += rr; a[3] += c;
                }
            }
            for (int i = 0; i < sw; ++i)
                put(P + j, P + i, acc.data() + 4 * i, float((y1 - y0) * (std::min(W, (i + 1) * k) - i * k)));
            // The left and right margins of this row: the edge columns, reduced.
            float left[4] = {0, 0, 0, 0}, right[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                sample(0, y, left);
                sample(W - 1, y, right);
            }
            for (int i = 0; i < P; ++i) {
                put(P + j, i, left, float(y1 - y0));
                put(P + j, P + sw + i, right, float(y1 - y0));
            }
        }
    });
    // The top and bottom margins: the edge rows, reduced; the corners: the corner pixels.
    for (int i = 0; i < sw; ++i) {
        float top[4] = {0, 0, 0, 0}, bottom[4] = {0, 0, 0, 0};
        const int x0 = i * k, x1 = std::min(W, x0 + k);
        for (int x = x0; x < x1; ++x) {
            sample(x, 0, top);
            sample(x, H - 1, bottom);
        }
        for (int j = 0; j < P; ++j) {
            put(j, P + i, top, float(x1 - x0));
            put(P + sh + j, P + i, bottom, float(x1 - x0));
        }
    }
    const int corner[4][2] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
    for (int c = 0; c < 4; ++c) {
        float a[4] = {0, 0, 0, 0};
        sample(corner[c][0], corner[c][1], a);
        const int col0 = corner[c][0] ? P + sw : 0, row0 = corner[c][1] ? P + sh : 0;
        for (int j = 0; j < P; ++j)
            for (int i = 0; i < P; ++i) put(row0 + j, col0 + i, a, 1.0f);
    }
    cv::GaussianBlur(w.pre, w.preB, cv::Size(), ss, ss, cv::BORDER_REPLICATE);
    cv::GaussianBlur(w.cov, w.covB, cv::Size(), ss, ss, cv::BORDER_REPLICATE);
    w.small.create(sh, sw, CV_16UC3);
    for (int j = 0; j < sh; ++j) {
        const auto* pre = w.preB.ptr<cv::Vec3f>(P + j) + P;
        const float* cov = w.covB.ptr<float>(P + j) + P;
        auto* d = w.small.ptr<cv::Vec3w>(j);
        for (int i = 0; i < sw; ++i) {
            const float c = std::max(cov[i], 1e-3f);
            for (int ch = 0; ch < 3; ++ch) d[i][ch] = cv::saturate_cast<ushort>(pre[i][ch] / c * 65535.0f);
        }
    }
    // Scaled up by exactly k (so that every reduced pixel lands on the centre of its block), the
    // part beyond the frame's last whole block cut off.
    cv::resize(w.small, w.bgFull, cv::Size(sw * k, sh * k), 0, 0, cv::INTER_LINEAR);
    w.bg = w.bgFull(cv::Rect(0, 0, W, H));
}

// The background that replaces the surroundings, of the frame's size: linear light B G R in
// 16 bits (65535 = 1).
const cv::Mat& background(const cv::Mat& in, const cv::Mat& mask, const QImage& pic, const Settings& s, Work& w)
{
    const cv::Size e = in.size();
    if (s.bg == QLatin1String("blur")) {
        blurBackground(in, mask, 6 + 44 * s.blur, w);
        return w.bg;
    }
    if (s.bg == QLatin1String("mono")) {
        const double bright = -0.08 - 0.2 * s.blur;
        ushort lut[256];
        for (int i = 0; i < 256; ++i)
            lut[i] = cv::saturate_cast<ushort>(toLin(std::clamp((i / 255.0 + bright - 0.5) * 0.9 + 0.5, 0.0, 1.0)) * 65535.0);
        cv::cvtColor(in, w.grey, cv::COLOR_BGRA2GRAY);
        cv::LUT(w.grey, cv::Mat(1, 256, CV_16U, lut), w.grey2);
        cv::cvtColor(w.grey2, w.bg, cv::COLOR_GRAY2BGR);
        return w.bg;
    }
    if (s.bg == QLatin1String("image") && !pic.isNull() && pic.width() > 0 && pic.height() > 0) {
        // The same picture on every frame: prepared once per picture, size and blur.
        if (w.picKey != pic.constBits() || w.picSerial != pic.cacheKey() || w.picSize != e || w.picBlur != s.blur ||
            w.picBg.empty()) {
            const cv::Mat p = qimageToBGRA(pic);
            const double sc = std::max(double(e.width) / p.cols, double(e.height) / p.rows);
            const cv::Size sz(std::max(e.width, int(std::ceil(p.cols * sc))), std::max(e.height, int(std::ceil(p.rows * sc))));
            cv::Mat big, bgr, lp, blurred, small;
            cv::resize(p, big, sz, 0, 0, sc < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            const cv::Rect crop((sz.width - e.width) / 2, (sz.height - e.height) / 2, e.width, e.height);
            toLinear(big(crop), bgr, lp);
            if (s.blur > 0) blurClamped(lp, 20 * s.blur, blurred, small);
            else blurred = lp;
            blurred.convertTo(w.picBg, CV_16UC3, 65535.0);
            w.picKey = pic.constBits();
            w.picSerial = pic.cacheKey();
            w.picSize = e;
            w.picBlur = s.blur;
        }
        return w.picBg;
    }
    // "color", and "image" without a picture.
    const Titles::Rgba c = Titles::color(QJsonValue(s.color), QStringLiteral("#0b0b0d"));
    auto code = [](double v) { return cv::saturate_cast<ushort>(toLin(std::clamp(v, 0.0, 1.0)) * 65535.0); };
    w.bg.create(e, CV_16UC3);
    w.bg.setTo(cv::Scalar(code(c.b), code(c.g), code(c.r)));
    return w.bg;
}

} // namespace

// ---------------------------------------------------------------- the chain

// The whole chain runs in one pass over the frame, in linear light: exposure and warmth are
// per-channel gains (they commute with the smoothing blur, so they fold into one table), the
// face light touches only the pixels within its outer radius, and the background is mixed in
// by the mask. Pixels that only take gains use an 8-bit table; pixels the mask leaves entirely
// to the background copy it.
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
    const int W = bgra.cols, H = bgra.rows;

    // Gains before the light (exposure, warmth), and the light's own exposure after it.
    cv::Vec3d gain(1, 1, 1);
    if (expo) gain *= std::pow(2.0, s.exposure * 1.2);
    if (warm) gain = gain.mul(temperatureGains(6500, 6500 + 2200 * s.warmth));
    const double lightGain = light ? std::pow(2.0, 0.25 * s.light) : 1.0;
    const uchar* enc = encodeTable();
    const float* sl = softLightTable();
    float linG[3][256];
    uchar direct[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const double g = toLin(v / 255.0) * gain[c];
            linG[c][v] = float(g);
            direct[c][v] = cv::saturate_cast<uchar>(toEnc(std::clamp(g * lightGain, 0.0, 1.0)) * 255.0);
        }
    const float lg = float(lightGain);

    // Skin smoothing: a blurred copy of the (ungained) linear frame, mixed in by 0.55 × smooth.
    const float sa = smooth ? float(std::clamp(0.55 * s.smooth, 0.0, 1.0)) : 0.0f;
    if (smooth) {
        toLinear(bgra, w.bgr, w.lin);
        cv::GaussianBlur(w.lin, w.soft, cv::Size(), 2.5, 2.5, cv::BORDER_REPLICATE);
    }

    // The face light: a warm radial gradient blended with soft light. Face rectangles have their
    // origin at the bottom left; rows count from the top.
    double cx = 0, cy = 0, r0 = 0, r1 = 0;
    float aIn = 0, inner[3] = {0, 0, 0};
    int ly0 = 0, ly1 = 0;
    if (light) {
        const QRectF r = face.value_or(QRectF(W / 2.0 - 0.1 * W, 0.5 * H, 0.2 * W, 0.25 * H));
        cx = r.center().x();
        cy = H - (r.center().y() + 0.1 * r.height());
        r0 = 0.35 * r.width();
        r1 = 1.9 * r.width();
        aIn = float(0.85 * s.light);
        inner[0] = float(toLin(0.92)); inner[1] = float(toLin(0.97)); inner[2] = float(toLin(1.0));
        if (std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r1) && r1 > 0) {
            ly0 = int(std::clamp(std::floor(cy - r1), 0.0, double(H)));
            ly1 = int(std::clamp(std::ceil(cy + r1) + 1, 0.0, double(H)));
        }
    }

    const cv::Mat* bg = bgOn ? &background(bgra, mask, pic, s, w) : nullptr;
    constexpr float kLow = 1.0f / 1024, kHigh = 1.0f - 1.0f / 1024;
    const float fcx = float(cx), fr0 = float(r0), ramp = r1 > r0 ? float(1 / (r1 - r0)) : 0.0f;
    out.create(bgra.size(), CV_8UC4);
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const uchar* sp = bgra.ptr<uchar>(y);
            uchar* d = out.ptr<uchar>(y);
            const float* m = bg ? mask.ptr<float>(y) : nullptr;
            const ushort* b = bg ? bg->ptr<ushort>(y) : nullptr;
            const float* soft = smooth ? w.soft.ptr<float>(y) : nullptr;
            // The lit span of this row: the pixels within the outer radius.
            int lx0 = 0, lx1 = 0;
            const double dy = y + 0.5 - cy;
            if (light && y >= ly0 && y < ly1 && std::abs(dy) < r1) {
                const double half = std::sqrt(r1 * r1 - dy * dy);
                lx0 = int(std::clamp(std::floor(cx - half), 0.0, double(W)));
                lx1 = int(std::clamp(std::ceil(cx + half) + 1, 0.0, double(W)));
            }
            const float dy2 = float(dy * dy);
            for (int x = 0; x < W; ++x, sp += 4, d += 4) {
                const float mv = m ? m[x] : 1.0f;
                if (mv <= kLow) {
                    d[0] = enc[(b[3 * x] + 8) >> 4];
                    d[1] = enc[(b[3 * x + 1] + 8) >> 4];
                    d[2] = enc[(b[3 * x + 2] + 8) >> 4];
                    d[3] = 255;
                    continue;
                }
                const bool lit = x >= lx0 && x < lx1;
                if (!lit && !smooth && mv >= kHigh) {
                    d[0] = direct[0][sp[0]]; d[1] = direct[1][sp[1]]; d[2] = direct[2][sp[2]]; d[3] = 255;
                    continue;
                }
                float p[3] = {linG[0][sp[0]], linG[1][sp[1]], linG[2][sp[2]]};
                if (smooth)
                    for (int c = 0; c < 3; ++c) p[c] = (1 - sa) * p[c] + sa * soft[3 * x + c] * float(gain[c]);
                if (lit) {
                    const float dx = float(x) + 0.5f - fcx;
                    const float dist = std::sqrt(dx * dx + dy2);
                    const float t = r1 > r0 ? std::clamp((dist - fr0) * ramp, 0.0f, 1.0f) : (dist <= fr0 ? 0.0f : 1.0f);
                    const float a = aIn * (1 - t);
                    if (a > 0)
                        for (int c = 0; c < 3; ++c) {
                            const float cs = inner[c] + (1.0f - inner[c]) * t;
                            const float cb = p[c] > 0.0f ? (p[c] < 1.0f ? p[c] : 1.0f) : 0.0f;
                            const float soft = cb + (2 * cs - 1) * sl[int(cb * kEncSteps + 0.5f)];
                            p[c] = (1 - a) * p[c] + a * soft;
                        }
                }
                for (int c = 0; c < 3; ++c) {
                    float v = p[c] * lg;
                    if (mv < kHigh) v = mv * v + (1 - mv) * (float(b[3 * x + c]) * (1.0f / 65535));
                    d[c] = encode(enc, v);
                }
                d[3] = 255;
            }
        }
    });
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
// The result goes to w.gT.
void guided(const cv::Mat& guide, const cv::Mat& p, int radius, double eps, Work& w)
{
    const cv::Size k(2 * radius + 1, 2 * radius + 1);
    cv::boxFilter(guide, w.gI, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(p, w.gP, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::multiply(guide, p, w.gT);
    cv::boxFilter(w.gT, w.gIP, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::multiply(guide, guide, w.gT);
    cv::boxFilter(w.gT, w.gII, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    // a = cov / (var + eps), b = mean p − a × mean I, in place.
    w.gA.create(guide.size(), CV_32F);
    w.gB.create(guide.size(), CV_32F);
    for (int y = 0; y < guide.rows; ++y) {
        const float* mi = w.gI.ptr<float>(y);
        const float* mp = w.gP.ptr<float>(y);
        const float* mip = w.gIP.ptr<float>(y);
        const float* mii = w.gII.ptr<float>(y);
        float* a = w.gA.ptr<float>(y);
        float* b = w.gB.ptr<float>(y);
        for (int x = 0; x < guide.cols; ++x) {
            const float cov = mip[x] - mi[x] * mp[x], var = mii[x] - mi[x] * mi[x];
            a[x] = cov / (var + float(eps));
            b[x] = mp[x] - a[x] * mi[x];
        }
    }
    cv::boxFilter(w.gA, w.gI, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(w.gB, w.gP, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    w.gT.create(guide.size(), CV_32F);
    for (int y = 0; y < guide.rows; ++y) {
        const float* a = w.gI.ptr<float>(y);
        const float* b = w.gP.ptr<float>(y);
        const float* g = guide.ptr<float>(y);
        float* o = w.gT.ptr<float>(y);
        for (int x = 0; x < guide.cols; ++x) o[x] = std::clamp(a[x] * g[x] + b[x], 0.0f, 1.0f);
    }
}

int quarterTurns(int rotation) { return (((rotation % 360) + 360) % 360) / 90; }

// Turns a stored picture upright (`turns` quarter turns clockwise), or back (`back`).
void turn(const cv::Mat& in, cv::Mat& out, int turns, bool back)
{
    const int t = back ? (4 - turns) % 4 : turns;
    if (t == 1) cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
    else if (t == 2) cv::rotate(in, out, cv::ROTATE_180);
    else if (t == 3) cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
    else in.copyTo(out);
}
} // namespace

void mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state, cv::Mat& out, int rotation)
{
    if (bgra.empty()) {
        out.release();
        return;
    }
    Work& w = work();
    // All the work happens on one reduced copy, 320 to 640 pixels across: the network's input
    // is made from it, turned upright first when the recording is stored turned, and the
    // network's answer is refined on it, guided by its grey picture. The copy is the frame
    // halved until small enough: each halving averages 2 × 2 pixels, and is much quicker than
    // one reduction by an uneven factor.
    cv::Mat src = bgra;
    while (std::max(src.cols, src.rows) > 640) {
        cv::Mat& half = src.data == w.mHalf.data ? w.mHalf2 : w.mHalf;
        cv::resize(src, half, cv::Size(std::max(1, src.cols / 2), std::max(1, src.rows / 2)), 0, 0, cv::INTER_LINEAR);
        src = half;
    }
    src.copyTo(w.mSmall);
    const cv::Size size = w.mSmall.size();
    const int turns = quarterTurns(rotation);
    cv::Mat raw;
    if (turns) {
        turn(w.mSmall, w.mUp, turns, false);
        const cv::Mat upright = seg.run(w.mUp, best);
        if (!upright.empty()) turn(upright, w.mBack, turns, true);
        raw = upright.empty() ? cv::Mat() : w.mBack;
    } else {
        raw = seg.run(w.mSmall, best);
    }
    if (raw.empty()) {
        out.release();
        return;
    }
    cv::cvtColor(w.mSmall, w.mGrey, cv::COLOR_BGRA2GRAY);
    w.mGrey.convertTo(w.mGuide, CV_32F, 1 / 255.0);
    cv::resize(raw, w.mRaw, size, 0, 0, cv::INTER_LINEAR);
    guided(w.mGuide, w.mRaw, std::max(2, int(std::lround(size.width / 128.0))), 1e-3, w);
    cv::Mat& m = w.gT;   // 0…1
    // Over time: a little of the previous frame's mask keeps edges from flickering.
    if (state) {
        if (state->size() == m.size() && state->type() == m.type()) cv::addWeighted(m, 0.7, *state, 0.3, 0, m);
        m.copyTo(*state);
    }
    // The feather (sigma 5 × edge + 0.5 frame pixels) is applied at the working size, where it
    // costs a fraction; scaling up bilinearly keeps the edge as soft and the values within 0…1.
    const double sigma = (5 * edge + 0.5) * double(size.width) / bgra.cols;
    if (std::isfinite(sigma) && sigma > 0.05) {
        cv::GaussianBlur(m, w.mFeather, cv::Size(), std::min(sigma, 200.0), std::min(sigma, 200.0), cv::BORDER_REPLICATE);
        cv::resize(w.mFeather, out, bgra.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        cv::resize(m, out, bgra.size(), 0, 0, cv::INTER_LINEAR);
    }
}

cv::Mat mask(const cv::Mat& bgra, Segmenter& seg, bool best, double edge, cv::Mat* state, int rotation)
{
    cv::Mat out;
    mask(bgra, seg, best, edge, state, out, rotation);
    return out;
}

std::optional<QRectF> widest(const std::vector<QRectF>& faces)
{
    std::optional<QRectF> best;
    for (const QRectF& f : faces)
        if (!best || f.width() > best->width()) best = f;
    return best;
}

int faceOnPerson(const std::vector<cv::Rect>& faces, const cv::Mat& person)
{
    if (person.empty() || faces.empty()) return -1;
    int best = -1;
    for (size_t i = 0; i < faces.size(); ++i) {
        const cv::Rect r = faces[i] & cv::Rect(0, 0, person.cols, person.rows);
        if (r.width <= 0 || r.height <= 0 || r.area() * 2 < faces[i].area()) continue;
        if (cv::mean(person(r))[0] < 0.5) continue;
        // The person's top over the face's middle third: the highest row the mask holds there.
        const cv::Rect middle(r.x + r.width / 3, 0, std::max(1, r.width / 3), r.y + r.height);
        int top = -1;
        for (int y = 0; y < middle.height && top < 0; ++y)
            if (cv::mean(person(cv::Rect(middle.x, y, middle.width, 1)))[0] >= 0.5) top = y;
        if (top < 0 || r.y - top > faces[i].height) continue;
        if (best < 0 || faces[i].width > faces[size_t(best)].width) best = int(i);
    }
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

std::optional<QRectF> face(const cv::Mat& bgra, int rotation, const cv::Mat& person)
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
    cv::Mat small, grey, upright;
    cv::resize(bgra, small, cv::Size(), f, f, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
    // Faces are found on the upright picture: the detector knows only faces that stand up.
    const int turns = quarterTurns(rotation);
    turn(grey, upright, turns, false);
    cv::equalizeHist(upright, upright);
    std::vector<cv::Rect> found;
    try {
        cascade.detectMultiScale(upright, found, 1.1, 4, 0, cv::Size(24, 24));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    // On the person: their mask at the reduced size, turned upright like the picture.
    if (!person.empty() && person.type() == CV_32F) {
        cv::Mat reduced, up;
        cv::resize(person, reduced, grey.size(), 0, 0, cv::INTER_AREA);
        turn(reduced, up, turns, false);
        const int at = faceOnPerson(found, up);
        found = at < 0 ? std::vector<cv::Rect>{} : std::vector<cv::Rect>{found[size_t(at)]};
    }
    const double sw = grey.cols, sh = grey.rows;   // the stored picture, reduced
    std::vector<QRectF> faces;
    for (const cv::Rect& r : found) {
        // Back to the stored picture (top-left origin), then to frame pixels.
        double x = r.x, y = r.y, w = r.width, h = r.height;
        if (turns == 1) { x = r.y; y = sh - (r.x + r.width); w = r.height; h = r.width; }
        else if (turns == 2) { x = sw - (r.x + r.width); y = sh - (r.y + r.height); }
        else if (turns == 3) { x = sw - (r.y + r.height); y = r.x; w = r.height; h = r.width; }
        x /= f; y /= f; w /= f; h /= f;
        faces.emplace_back(x, bgra.rows - (y + h), w, h);   // bottom-left origin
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
    Segmenter seg;
    if (s.bg != QLatin1String("none")) m = mask(frame, seg, true, s.edge, nullptr);
    std::optional<QRectF> fc;
    // The face light goes to the person's face: their mask tells it from the background's.
    if (s.light > 0.01) fc = face(frame, 0, m.empty() ? mask(frame, seg, true, 0, nullptr) : m);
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
