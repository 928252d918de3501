// Canvas painting speed: one paint of the editor's canvas at 1280 × 720 showing four cameras
// (1080p recordings, pictures already decoded at the size the canvas asks for) in a 2 × 2 grid,
// with a name title, a callout, a big title and a caption line, on one processor. Reports the
// mean and 95th percentile milliseconds per paint, the share of a 10 ms budget, and the ratio to
// a reference measured in the same run: drawing the same four pictures into their tiles with
// plain QPainter::drawImage (the least any canvas paint must do). A second figure covers ticks
// while the graphics play their entrance animations, with new inputs every tick.
#include "BenchUtil.h"
#include "canvas/Preview.h"
#include "render/Captions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sk;
using sk::bench::J;

namespace {

// A picture with detail everywhere (gradients and a grid), so scaling does real work.
QImage camera(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 160 / size.width() + seed * 60) % 160, (y * 160 / size.height()) % 160,
                           ((x / 16 + y / 16) % 2) * 60 + seed * 30);
    }
    return img;
}

struct Stats {
    double mean = 0, p95 = 0;
};

template <typename F> Stats measure(int runs, F&& f)
{
    for (int i = 0; i < 5; ++i) f(); // warm caches (glyphs, fonts, layers)
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) ms.push_back(bench::seconds(f) * 1000);
    std::sort(ms.begin(), ms.end());
    Stats s;
    for (double v : ms) s.mean += v;
    s.mean /= runs;
    s.p95 = ms[size_t(std::min<double>(runs - 1, std::ceil(runs * 0.95) - 1))];
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    sk::bench::offscreen();
    bench::useCores(1);
    QApplication app(argc, argv);

    const QStringList people{"p0", "p1", "p2", "p3"};
    PreviewInputs in;
    for (const QString& id : people) {
        ShowPlayer::Track t;
        t.id = id;
        t.name = id;
        t.natural = QSize(1920, 1080);
        in.tracks.push_back(t);
    }
    Shot shot;
    shot.id = "sh1";
    shot.s1 = 60;
    shot.lay = "grid4";
    shot.slotIds = people;
    in.shot = shot;
    in.people = people;
    in.now = 2;
    in.names = {{"p0", "Ada Lovelace"}, {"p1", "Charles Babbage"}, {"p2", "Mary Somerville"}, {"p3", "Luigi Menabrea"}};
    in.framing = [](const QString&) { return Framing{}; };
    in.overlays = {
        Overlay(J(R"({"id":"ov1","type":"lt","pid":"p0","name":"Ada Lovelace","role":"Host","macStyle":"glass","s":0,"dur":8})")),
        Overlay(J(R"({"id":"ov2","type":"text","text":"Chapter two: the engine","s":0,"dur":8})")),
        Overlay(J(R"({"id":"ov3","type":"text","macKind":"title","text":"The Analytical Engine","s":0,"dur":8})")),
    };
    const QList<Titles::Word> words{{1.0, 1.3, "We"}, {1.3, 1.6, "built"}, {1.6, 1.9, "the"}, {1.9, 2.4, "engine"},
                                    {2.4, 2.8, "out"}, {2.8, 3.1, "of"}, {3.1, 3.6, "brass"}};
    const Captions::Style style = Captions::Style::from(QJsonObject{});
    in.caption = std::pair<QString, std::function<LayerPtr()>>{
        "line-1", [&] { return Captions::layer(words, style, QSizeF(1920, 1080), 3); }};

    Preview view;
    view.resize(1280, 720);
    view.setInputs(in);

    // Pictures at the size the canvas asks each player to deliver.
    const QHash<QString, QSize> sizes = view.pictureSizes();
    QHash<QString, QImage> pictures;
    int seed = 0;
    for (const QString& id : people) {
        const QSize s = sizes.value(id).isEmpty() ? QSize(1920, 1080) : sizes.value(id);
        pictures.insert(id, camera(s, seed++));
    }
    view.setPictureSource([&](const ShowPlayer::Track& t) -> std::optional<QImage> { return pictures.value(t.id); });
    std::printf("canvas 1280x720, frame %.0fx%.0f, pictures delivered at %dx%d (natural 1920x1080)\n",
                view.frameBox().width(), view.frameBox().height(), pictures.value("p0").width(),
                pictures.value("p0").height());

    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const int runs = 300;
    const Stats canvas = measure(runs, [&] {
        QPainter p(&target);
        view.paintCanvas(p);
    });

    target.save(qEnvironmentVariableIsSet("SK_BENCH_CANVAS_PNG") ? qEnvironmentVariable("SK_BENCH_CANVAS_PNG")
                                                              : bench::picturePath(QStringLiteral("bench_canvas.png")));

    // Playing through the graphics' entrances: every tick brings new inputs at a later time and
    // the animated graphics are posed and drawn afresh (no picture of them can be kept).
    int tick = 0;
    const Stats playing = measure(90, [&] {
        in.now = (tick++ % 45) / 30.0;
        view.setInputs(in);
        QPainter p(&target);
        view.paintCanvas(p);
    });

    // Reference: the four pictures drawn into their tiles, nothing else.
    QList<QRectF> tiles;
    for (const QString& id : people) tiles.push_back(view.tileRect(id).value_or(QRectF()));
    const Stats reference = measure(runs, [&] {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < people.size(); ++i) p.drawImage(tiles[i], pictures.value(people[i]));
    });

    std::printf("canvas paint:    mean %.2f ms, p95 %.2f ms (%.0f %% of a 10 ms budget)\n", canvas.mean, canvas.p95,
                canvas.mean * 10);
    std::printf("reference paint: mean %.2f ms, p95 %.2f ms (four pictures, drawImage)\n", reference.mean,
                reference.p95);
    std::printf("ratio canvas / reference: %.2f\n", canvas.mean / reference.mean);
    std::printf("playing through entrances (new inputs + paint): mean %.2f ms, p95 %.2f ms, ratio %.2f\n",
                playing.mean, playing.p95, playing.mean / reference.mean);
    return canvas.mean < 10 ? 0 : 1;
}
