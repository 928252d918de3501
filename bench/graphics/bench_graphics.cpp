// Canvas graphics at display rate. Two figures, each a ratio against a reference measured in the
// same run:
//  - one canvas update of the layer graphics (a name title, a big title and a callout) with
//    nothing changed, which only checks the key and poses, against an update that rebuilds the
//    layers, as a host without a content key would (painting them, the same in both, is shown);
//  - painting a picture box (a 3000 × 2000 photo into a 480 × 270 tile) against decoding the
//    file and drawing it on every paint.
#include "render/GraphicBox.h"
#include "render/OverlayView.h"

#include "BenchUtil.h"
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

using namespace sk;
using sk::bench::msPerRun;
using sk::bench::J;

int main(int argc, char** argv)
{
    sk::bench::offscreen();
    QGuiApplication app(argc, argv);

    // Layer graphics.
    OverlayView::Inputs in;
    in.overlays << Overlay(J(R"({"id":"a","type":"lt","name":"Ada Lovelace","role":"Host","pid":"p0","macStyle":"glass","s":0,"dur":30})"))
                << Overlay(J(R"({"id":"b","type":"text","macKind":"title","text":"The engine","sub":"Part two","s":0,"dur":30})"))
                << Overlay(J(R"({"id":"c","type":"text","text":"Recorded in London","s":0,"dur":30})"));
    in.tiles.insert("p0", QRectF(0, 0, 0.5, 1));
    QImage canvas(960, 540, QImage::Format_ARGB32_Premultiplied);
    OverlayView view;
    const double tick = msPerRun(2000, [&](int i) {
        in.now = 1 + (i % 300) / 30.0;
        view.update(in, 960);
    });
    const double rebuild = msPerRun(300, [&](int i) {
        in.now = 1 + (i % 300) / 30.0;
        OverlayView fresh;
        fresh.update(in, 960);
    });
    in.now = 3;  // everything in place
    view.update(in, 960);
    const double paint = msPerRun(100, [&](int) {
        canvas.fill(0);
        QPainter p(&canvas);
        view.paint(p);
    });

    // A picture box.
    QTemporaryDir dir;
    QImage photo(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    photo.save(dir.path() + "/photo.jpg");
    GraphicBoxes boxes;
    GraphicBoxes::Context ctx;
    ctx.folder = dir.path();
    const Overlay pic(J(R"({"id":"p","type":"image","path":"photo.jpg","mode":"tile"})"));
    const QRectF box(0, 0, 480, 270);
    const double cached = msPerRun(200, [&](int) {
        boxes.update(pic, box.size(), 960, ctx);
        QPainter p(&canvas);
        boxes.paint(p, pic, box, 960, ctx);
    });
    const double decoding = msPerRun(20, [&](int) {
        QImageReader r(dir.path() + "/photo.jpg");
        const QImage img = r.read();
        QPainter p(&canvas);
        p.setClipRect(box);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, -25, 480, 320), img);
    });

    std::printf("overlay update (key + pose): %.3f ms; rebuilding every tick: %.3f ms; ratio %.1fx "
                "(painting them: %.3f ms)\n", tick, rebuild, rebuild / tick, paint);
    std::printf("picture box paint: %.3f ms; decoding every paint: %.3f ms; ratio %.1fx\n", cached, decoding,
                decoding / cached);
    return 0;
}
