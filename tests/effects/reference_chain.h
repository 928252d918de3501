/*
 * Converts an 8-bit BGRA frame to linear light, runs the effects on it and encodes the result back
 * to bytes. mask() makes the person mask that apply() takes: 1 keeps the adjusted frame, 0 shows
 * the background. Within apply(), exposure, warmth, smoothing and light change one working copy in
 * that order, while the background is built from the unadjusted frame, and the mask mixes the two
 * at the end. Colour triples are in blue, green, red order throughout, constants included.
 */
#pragma once
// The effect chain and the mask refinement written the plain way, for the tests to measure the
// fast implementation against: every step at full resolution in floating point, the background
// blur as one true Gaussian over the whole frame, no tables, no shortcuts. Slow; for small frames.
#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "render/Colors.h"
#include <QJsonValue>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace sk::test::ref {

// Both curves work on values from 0 to 1 and undo each other: byte 128 is 0.502 encoded and about
// 0.216 in linear light.
inline double toLin(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
inline double toEnc(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

inline cv::Mat linear(const cv::Mat& bgra)
{
    cv::Mat out(bgra.size(), CV_64FC3);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            for (int c = 0; c < 3; ++c) out.at<cv::Vec3d>(y, x)[c] = toLin(bgra.at<cv::Vec4b>(y, x)[c] / 255.0);
    return out;
}

inline cv::Vec3d kelvinWhite(double kelvin)
{
    // The lower limit gives t = 10, where log(t - 10) has no finite value; the t <= 19 case for
    // blue keeps the formula away from it.
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    const double r = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double g = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661 : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    const double b = t >= 66 ? 255 : (t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307);
    // The floor of 1 keeps every channel above zero, because apply() divides by this result.
    auto lin = [](double v) { return toLin(std::clamp(v, 1.0, 255.0) / 255.0); };
    return {lin(b), lin(g), lin(r)};
}

inline double softLight(double cb, double cs)
{
    cb = std::clamp(cb, 0.0, 1.0);
    // A cs of 0.5 returns cb unchanged; lower values darken and higher ones lighten. The two forms
    // of d meet at cb = 0.25, where both give 0.5, so there is no step in the tones.
    if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
    const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

// A Gaussian blur with the edge pixels extended outwards, by the book: every tap out to 4 sigma,
// in double precision, rows then columns.
inline cv::Mat blurClamped(const cv::Mat& m, double sigma)
{
    // Sigma must be above zero, or the centre weight becomes 0/0. A sigma of 6 gives r = 24, which
    // is 49 taps.
    const int r = int(std::ceil(4 * sigma)), n = m.channels();
    std::vector<double> k(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
    // Weights that sum to 1 leave a flat area at its own value.
    for (double& v : k) v /= sum;
    cv::Mat src, tmp(m.size(), CV_64FC(n)), out(m.size(), CV_64FC(n));
    m.convertTo(src, CV_64F);
    auto pass = [&](const cv::Mat& in, cv::Mat& to, bool rows) {
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < in.cols; ++x)
                for (int c = 0; c < n; ++c) {
                    double acc = 0;
                    for (int i = -r; i <= r; ++i) {
                        const int xx = rows ? std::clamp(x + i, 0, in.cols - 1) : x;
                        const int yy = rows ? y : std::clamp(y + i, 0, in.rows - 1);
                        acc += k[size_t(i + r)] * in.ptr<double>(yy)[xx * n + c];
                    }
                    to.ptr<double>(y)[x * n + c] = acc;
                }
    };
    pass(src, tmp, true);
    pass(tmp, out, false);
    return out;
}

// The chain on one frame (mask CV_32F of the frame's size, or empty). Picture backgrounds are
// not covered here.
inline cv::Mat apply(const cv::Mat& bgra, const cv::Mat& mask, std::optional<QRectF> face,
                     const CameraFX::Settings& s)
{
    const int W = bgra.cols, H = bgra.rows;
    const cv::Mat lin = linear(bgra);
    // A deep copy, since the steps below write in place and the blurred background still needs the
    // untouched lin.
    cv::Mat cur = lin.clone();
    // An exposure of -0.5 gives 2^-0.6, about 0.66: byte 128 goes from 0.216 to 0.142 in linear
    // light and comes out near 105.
    if (std::abs(s.exposure) > 0.01) cur *= std::pow(2.0, 1.2 * s.exposure);
    if (std::abs(s.warmth) > 0.01) {
        // Positive warmth picks a bluer white as the divisor, so the red gain ends above the blue
        // one.
        const cv::Vec3d a = kelvinWhite(6500), b = kelvinWhite(6500 + 2200 * s.warmth);
        cv::Vec3d g(a[0] / b[0], a[1] / b[1], a[2] / b[2]);
        // Dividing by the weighted sum of the gains keeps the luminance of a neutral grey; only
        // its tint moves.
        g /= 0.0722 * g[0] + 0.7152 * g[1] + 0.2126 * g[2];
        cv::multiply(cur, cv::Scalar(g[0], g[1], g[2]), cur);
    }
    if (s.smooth > 0.01) {
        cv::Mat soft;
        cv::GaussianBlur(cur, soft, cv::Size(), 2.5, 2.5, cv::BORDER_REPLICATE);
        const double a = std::min(1.0, 0.55 * s.smooth);
        cur = (1 - a) * cur + a * soft;
    }
    if (s.light > 0.01) {
        // Face rectangles have their origin at the bottom left, so cy is flipped to count rows
        // from the top. In a 200 × 200 frame without a face, the fallback centre has y = 125, plus
        // 5 for a tenth of the height, which puts the light at row 70.
        const QRectF r = face.value_or(QRectF(W / 2.0 - 0.1 * W, 0.5 * H, 0.2 * W, 0.25 * H));
        const double cx = r.center().x(), cy = H - (r.center().y() + 0.1 * r.height());
        const double r0 = 0.35 * r.width(), r1 = 1.9 * r.width();
        const double inner[3] = {toLin(0.92), toLin(0.97), toLin(1.0)};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const double t = std::clamp((d - r0) / (r1 - r0), 0.0, 1.0);
                // Full strength holds up to r0 and fades to nothing at r1, so the edge of the
                // light leaves no visible ring.
                const double a = 0.85 * s.light * (1 - t);
                auto& p = cur.at<cv::Vec3d>(y, x);
                for (int c = 0; c < 3; ++c) p[c] = (1 - a) * p[c] + a * softLight(p[c], inner[c] + (1 - inner[c]) * t);
            }
        // This gain covers the whole frame, also outside the radius.
        cur *= std::pow(2.0, 0.25 * s.light);
    }
    const bool bgOn = !mask.empty() && (s.bg == "blur" || s.bg == "mono" || s.bg == "color");
    cv::Mat out(bgra.size(), CV_8UC4);
    cv::Mat bg;
    cv::Mat m;
    if (bgOn) {
        mask.convertTo(m, CV_64F);
        if (s.bg == "blur") {
            // Person pixels get weight zero before the blur, and dividing by the equally blurred
            // weights restores the level. If half the kernel lies on the person and the
            // surroundings are 0.4, bc is 0.2, ba is 0.5 and the result is 0.4 again.
            const cv::Mat inv = 1.0 - m;
            cv::Mat inv3, pre, bc, ba;
            cv::merge(std::vector<cv::Mat>{inv, inv, inv}, inv3);
            cv::multiply(lin, inv3, pre);
            const double sigma = 6 + 44 * s.blur;
            bc = blurClamped(pre, sigma);
            ba = blurClamped(inv, sigma);
            // Deep inside the person both blurs approach zero; the floor prevents 0/0.
            ba = cv::max(ba, 1e-3);
            cv::Mat ba3;
            cv::merge(std::vector<cv::Mat>{ba, ba, ba}, ba3);
            cv::divide(bc, ba3, bg);
        } else if (s.bg == "mono") {
            cv::Mat grey;
            cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
            bg.create(bgra.size(), CV_64FC3);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The blur setting acts as darkening in this mode. Brightness and contrast
                    // apply to encoded values, so toLin follows: grey 128 becomes about 0.43 with
                    // blur 0 and 0.25 with blur 1.
                    const double v = std::clamp((grey.at<uchar>(y, x) / 255.0 - 0.08 - 0.2 * s.blur - 0.5) * 0.9 + 0.5, 0.0, 1.0);
                    bg.at<cv::Vec3d>(y, x) = cv::Vec3d::all(toLin(v));
                }
        } else {
            const Titles::Rgba c = Titles::color(QJsonValue(s.color), QStringLiteral("#0b0b0d"));
            bg = cv::Mat(bgra.size(), CV_64FC3, cv::Scalar(toLin(c.b), toLin(c.g), toLin(c.r)));
        }
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            cv::Vec3d p = cur.at<cv::Vec3d>(y, x);
            if (bgOn) {
                const double a = m.at<double>(y, x);
                p = a * p + (1 - a) * bg.at<cv::Vec3d>(y, x);
            }
            auto& d = out.at<cv::Vec4b>(y, x);
            // Clamping waits until after the mix, so highlights pushed over 1 by one step can
            // still be pulled back by a later one.
            for (int c = 0; c < 3; ++c) d[c] = cv::saturate_cast<uchar>(toEnc(std::clamp(p[c], 0.0, 1.0)) * 255.0);
            d[3] = 255;
        }
    return out;
}

// The person mask refined at full resolution: the network's answer (from the whole frame) scaled
// to the frame, a guided filter of radius 1/128 of the width along the frame's grey picture,
// the feather as a full-size Gaussian.
inline cv::Mat mask(const cv::Mat& bgra, CameraFX::Segmenter& seg, bool best, double edge)
{
    const cv::Mat raw = seg.run(bgra, best);
    // An empty mask makes apply() skip the background.
    if (raw.empty()) return {};
    cv::Mat grey, I, p;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    grey.convertTo(I, CV_32F, 1 / 255.0);
    cv::resize(raw, p, bgra.size(), 0, 0, cv::INTER_LINEAR);
    // A width of 1280 gives radius 10 and a 21 pixel window; narrow frames stay at radius 2.
    const int rr = std::max(2, int(std::lround(bgra.cols / 128.0)));
    const cv::Size k(2 * rr + 1, 2 * rr + 1);
    cv::Mat mI, mP, mIP, mII;
    cv::boxFilter(I, mI, CV_32F, k);
    cv::boxFilter(p, mP, CV_32F, k);
    cv::boxFilter(I.mul(p), mIP, CV_32F, k);
    cv::boxFilter(I.mul(I), mII, CV_32F, k);
    // Within each window the mask is modelled as a * grey + b. Where the grey is flat, the 1e-3
    // outweighs the variance, a goes to about 0 and the mask is just averaged; at a strong edge a
    // grows and the mask follows the picture.
    cv::Mat a = (mIP - mI.mul(mP)) / (mII - mI.mul(mI) + 1e-3), b = mP - a.mul(mI);
    cv::boxFilter(a, a, CV_32F, k);
    cv::boxFilter(b, b, CV_32F, k);
    cv::Mat m = a.mul(I) + b;
    // The linear model can overshoot, and apply() needs weights from 0 to 1.
    m = cv::min(cv::max(m, 0.0), 1.0);
    // An edge of 0.35 gives sigma 2.25; at 0 it is still 0.5, so sigma stays positive.
    cv::GaussianBlur(m, m, cv::Size(), 5 * edge + 0.5, 5 * edge + 0.5, cv::BORDER_REPLICATE);
    return m;
}

} // namespace sk::test::ref
