// Overlay rendering speed: one 1920 × 1080 export frame holding a styled name title, a callout
// and a floating picture, posed and painted on one thread. Reports milliseconds per frame, the
// share of a 10 ms budget, and the ratio to a reference measured in the same run: blending one
// full 1920 × 1080 picture onto the frame (the least any compositor pass does per frame).
#include "render/NameTitles.h"
#include "render/OverlayLayers.h"
#include "render/Renderer.h"
#include "render/TitlesShow.h"

#include "BenchUtil.h"
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>

using namespace sk;
using sk::bench::msPerRun;
using sk::bench::J;

int main(int argc, char** argv)
{
    sk::bench::offscreen();
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath("media/images");
    QImage photo(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    photo.save(dir.path() + "/media/images/photo.jpg");

    // The overlay tree as the export builds it: one full-frame container per graphic, timed.
    const QSizeF frame(1920, 1080);
    auto overlay = Layer::make(QRectF(0, 0, 1920, 1080));
    const Overlay name(J(R"({"type":"lt","name":"Ada Lovelace","role":"Host","macStyle":"glass"})"));
    const LTTitle title = LTStyle(LTStyle::Glass).title(name, frame, std::nullopt, {});
    const Overlay callout(J(R"({"type":"text","text":"Chapter two: the engine"})"));
    const Overlay picture(J(R"({"type":"image","path":"media/images/photo.jpg"})"));
    for (LayerPtr l : {title.root, OverlayLayers::layer(callout, frame, {}, {}),
                       OverlayLayers::layer(picture, frame, {}, dir.path())}) {
        if (!l) {
            std::fprintf(stderr, "a graphic gave no layer\n");
            return 1;
        }
        auto container = Layer::make(QRectF(0, 0, 1920, 1080));
        container->add(l);
        Titles::show(*container, 0, 10, 0.35);
        overlay->add(container);
    }

    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QImage camera(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    camera.fill(QColor(40, 60, 80));

    const int runs = 200;
    // Frames spread over the graphics' life: entrances, steady state and fades.
    const double overlayMs = msPerRun(runs, [&](int i) {
        const double t = 0.05 + (i % 100) * 0.1;
        title.apply(t, 10);
        target.fill(Qt::transparent);
        QPainter p(&target);
        render(*overlay, p, 1, t);
    });
    const double steadyMs = msPerRun(runs, [&](int) {
        title.apply(3, 10);
        target.fill(Qt::transparent);
        QPainter p(&target);
        render(*overlay, p, 1, 3);
    });

    // A whole programme's overlay tree: 300 name titles and callouts over 50 minutes, each in
    // its own timed container; a frame shows at most two of them.
    auto programme = Layer::make(QRectF(0, 0, 1920, 1080));
    for (int i = 0; i < 300; ++i) {
        const double start = i * 10.0;
        auto container = Layer::make(QRectF(0, 0, 1920, 1080));
        if (i % 2 == 0) {
            const LTTitle t = LTStyle(LTStyle::Stack).title(name, frame, std::nullopt, {});
            t.animate(start, 5);
            container->add(t.root);
            Titles::show(*container, start, start + 5, 0);
        } else {
            container->add(OverlayLayers::layer(callout, frame, {}, {}));
            Titles::show(*container, start, start + 5, 0.35);
        }
        programme->add(container);
    }
    const double programmeMs = msPerRun(runs, [&](int i) {
        const double t = 1000 + i * 0.7;
        target.fill(Qt::transparent);
        QPainter p(&target);
        render(*programme, p, 1, t);
    });
    const double referenceMs = msPerRun(runs, [&](int) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.drawImage(0, 0, camera);
    });

    std::printf("overlay frame (name title, callout, picture), 1920x1080, one thread\n");
    std::printf("  over the graphics' life: %.3f ms/frame  (%.2f of a 10 ms budget, %.2fx reference)\n", overlayMs,
                overlayMs / 10, overlayMs / referenceMs);
    std::printf("  steady state:            %.3f ms/frame  (%.2f of a 10 ms budget, %.2fx reference)\n", steadyMs,
                steadyMs / 10, steadyMs / referenceMs);
    std::printf("  whole-programme tree (300 timed graphics): %.3f ms/frame  (%.2fx reference)\n", programmeMs,
                programmeMs / referenceMs);
    std::printf("  reference (blend one 1920x1080 picture): %.3f ms\n", referenceMs);
    return overlayMs < 10 ? 0 : 2;
}
