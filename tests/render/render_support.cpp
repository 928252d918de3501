#include <gtest/gtest.h>

#include "render_support.h"

#include <QDir>
#include <QPainter>
#include <cstdlib>

namespace sk::test {

QColor pixel(const QImage& img, int x, int y)
{
    const QRgb v = img.pixel(x, y);
    const bool premultiplied = img.format() == QImage::Format_ARGB32_Premultiplied
        || img.format() == QImage::Format_RGBA8888_Premultiplied;
    return QColor::fromRgba(premultiplied ? qUnpremultiply(v) : v);
}

::testing::AssertionResult matchesGolden(const QImage& in, const QString& name)
{
    const QImage img = in.convertToFormat(QImage::Format_ARGB32);
    const QString ref = QString(SK_RENDER_GOLDEN_DIR) + "/" + name + ".png";
    const QString outDir = QString(SK_RENDER_DIFF_DIR);
    QImage want(ref);
    if (want.isNull()) {
        if (qEnvironmentVariableIsSet("SK_UPDATE_GOLDEN")) {
            img.save(ref);
            return ::testing::AssertionSuccess() << "wrote " << ref.toStdString();
        }
        return ::testing::AssertionFailure() << "no reference image " << ref.toStdString()
                                             << " (run with SK_UPDATE_GOLDEN=1 to write it)";
    }
    want = want.convertToFormat(QImage::Format_ARGB32);
    if (want.size() != img.size()) {
        QDir().mkpath(outDir);
        img.save(outDir + "/" + name + ".actual.png");
        return ::testing::AssertionFailure() << name.toStdString() << ": size differs";
    }
    // Antialiasing and font rasterisation may move edges slightly: a pixel counts as different
    // when a channel is off by more than 48, and up to 0.5 % of the pixels may differ.
    QImage diff(img.size(), QImage::Format_ARGB32);
    diff.fill(Qt::black);
    qint64 bad = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb a = img.pixel(x, y), b = want.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (d > 48) {
                ++bad;
                diff.setPixel(x, y, qRgb(255, 0, 255));
            } else {
                diff.setPixel(x, y, qRgb(qGray(b) / 3, qGray(b) / 3, qGray(b) / 3));
            }
        }
    }
    const qint64 allowed = qint64(img.width()) * img.height() / 200;
    if (bad <= allowed) return ::testing::AssertionSuccess();
    QDir().mkpath(outDir);
    img.save(outDir + "/" + name + ".actual.png");
    diff.save(outDir + "/" + name + ".diff.png");
    return ::testing::AssertionFailure() << name.toStdString() << ": " << bad << " pixels differ (allowed "
                                         << allowed << "); see " << outDir.toStdString() << "/" << name.toStdString()
                                         << ".diff.png";
}

QImage snapshot(const LTTitle& t, double lt, QSize size)
{
    t.apply(lt, 5);
    const QRectF f = t.root->frame();
    if (size.isEmpty()) size = QSize(int((f.width() + 80) / 2), int((f.height() + 80) / 2));
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor("#30343a"));
    QPainter p(&img);
    p.translate(-(f.x() - 40) / 2, -(f.y() - 40) / 2);
    render(*pose(t.root, 0), p, 0.5);
    return img;
}

} // namespace sk::test
