// Frames of a small generated session: each camera a flat colour, so the colour at a tile's
// centre tells whose picture is there.
#include "exporting/Compositor.h"
#include "exporting/Exporter.h"
#include "../media/make_media.h"
#include "../project/json_literal.h"
#include "made_once.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace sk;
using namespace sk::Exporter;

namespace {

// The recordings, made into `dir`.
bool makeRecordings(const QDir& dir)
{
    const char* colours[] = {"red", "lime", "blue"};
    bool ok = true;
    for (int i = 0; i < 3; ++i)
        ok = ok && test::ffmpeg({"-f", "lavfi", "-i", QString("color=c=%1:s=320x180:r=30:d=12").arg(colours[i]),
                                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30",
                                 dir.filePath(QString("cam%1.mp4").arg(i))});
    // A clip whose left half is yellow and right half cyan, stored turned a quarter.
    const QString flat = dir.filePath("flat.mp4");
    ok = ok && test::ffmpeg({"-f", "lavfi", "-i", "color=c=yellow:s=160x180:r=30:d=4", "-f", "lavfi", "-i",
                             "color=c=cyan:s=160x180:r=30:d=4", "-filter_complex", "[0][1]hstack", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", flat});
    ok = ok && test::ffmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90", dir.filePath("turned.mp4")});
    // Four coloured quarters (red, lime / blue, yellow) over 12 s.
    ok = ok && test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:r=30:d=12", "-f", "lavfi", "-i",
                             "color=c=lime:s=320x180:r=30:d=12", "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=30:d=12",
                             "-f", "lavfi", "-i", "color=c=yellow:s=320x180:r=30:d=12", "-filter_complex",
                             "[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack", "-c:v", "libx264", "-preset", "ultrafast",
                             "-pix_fmt", "yuv420p", "-g", "30", dir.filePath("quarters.mp4")});
    return ok;
}

// Made once for all the cases (each runs in a process of its own) and only read by them.
struct Session {
    QDir dir;
    std::vector<Source> sources;
    bool ok = false;

    Session()
    {
        const QString folder = test::madeOnce(QStringLiteral("export-frames"), __FILE__,
                                              [](const QString& d) { return makeRecordings(QDir(d)); });
        ok = !folder.isEmpty();
        dir = QDir(folder);
        for (int i = 0; i < 3; ++i)
            sources.push_back({QString("p%1").arg(i), dir.filePath(QString("cam%1.mp4").arg(i)), 0, 12, 1});
    }
};

Session& session()
{
    static Session s;
    return s;
}

bool near(QRgb c, QColor want, int tol = 40)
{
    return std::abs(qRed(c) - want.red()) <= tol && std::abs(qGreen(c) - want.green()) <= tol &&
           std::abs(qBlue(c) - want.blue()) <= tol;
}

QPoint centre(const QRectF& r) { return r.center().toPoint(); }

// How alike two frames are over every third pixel: the mean of each pixel's largest channel
// difference, and the share of pixels that differ by more than 48.
struct Likeness {
    double mean = 0, far = 0;
};
Likeness likeness(const QImage& a, const QImage& b)
{
    long long sum = 0, far = 0, n = 0;
    for (int y = 0; y < 1080; y += 3)
        for (int x = 0; x < 1920; x += 3) {
            const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)), std::abs(qBlue(u) - qBlue(v))});
            sum += d;
            far += d > 48;
            ++n;
        }
    return {double(sum) / double(n), double(far) / double(n)};
}

// Three shots: p0 alone (0–4), p0 and p1 side by side (4–8, cut), p1 with p2 inset (8–12, dip
// through magenta). A name title for p0 from 4.5 to 7.5.
QJsonObject programmeDoc(bool withTitle)
{
    QJsonObject doc = J(R"({"pieces":[{"id":"pc1","in":0,"out":12}],
        "shots":[{"id":"s1","s0":0,"s1":4,"lay":"solo","slots":["p0"]},
                 {"id":"s2","s0":4,"s1":8,"lay":"split","slots":["p0","p1"],"o":{"tr":"cut"}},
                 {"id":"s3","s0":8,"s1":12,"lay":"pip","slots":["p1","p2"],"o":{"tr":"dip","trDur":1,"bg":"#ff00ff"}}]})");
    if (withTitle)
        doc["overlays"] = JA(R"([{"id":"n1","type":"lt","pid":"p0","name":"Ada Lovelace","role":"Host",
                                  "s":4.5,"dur":3,"macStyle":"slide"}])");
    return doc;
}

} // namespace

TEST(ExportFrames, TilesTransitionsAndTitle)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    const Edit e(programmeDoc(true), {"p0", "p1", "p2"});
    const Program p = build(e, s.sources, {});
    ASSERT_EQ(p.spans.size(), 3u);
    Compositor c(p);

    // Tile centres by span.
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), magenta(255, 0, 255);
    QImage f = c.frame(2);
    EXPECT_TRUE(near(f.pixel(960, 540), red));
    f = c.frame(6);
    const auto& split = p.layouts[1].people;
    EXPECT_TRUE(near(f.pixel(centre(split["p0"]).x(), 300), red));
    EXPECT_TRUE(near(f.pixel(centre(split["p1"]).x(), 300), green));
    // Picture in picture: the inset is drawn over the main picture.
    f = c.frame(10);
    const auto& pip = p.layouts[2].people;
    ASSERT_TRUE(pip["p1"].contains(pip["p2"]));
    EXPECT_TRUE(near(f.pixel(centre(pip["p2"])), blue));
    EXPECT_TRUE(near(f.pixel(400, 300), green));

    // The dip: cameras fade out to the new shot's background colour, then the new layout in.
    ASSERT_TRUE(p.transitions[2]);
    EXPECT_EQ(p.transitions[2]->kind, "dip");
    EXPECT_NEAR(p.transitions[2]->dur, 1.0, 1e-9);
    EXPECT_TRUE(near(c.frame(8.0).pixel(400, 300), green, 60) || near(c.frame(8.0).pixel(400, 300), red, 60));
    EXPECT_TRUE(near(c.frame(8.5).pixel(400, 300), magenta, 12));
    EXPECT_TRUE(near(c.frame(8.5).pixel(centre(pip["p2"])), magenta, 12));
    const QRgb half = c.frame(8.25).pixel(400, 300); // half faded red over magenta
    EXPECT_TRUE(near(half, QColor(255, 0, 128), 40)) << std::hex << half;

    // The name title: its pixels show in p0's tile during its window only.
    const Program bare = build(Edit(programmeDoc(false), {"p0", "p1", "p2"}), s.sources, {});
    Compositor cb(bare);
    auto changed = [&](double t, const QRectF& r) {
        const QImage a = c.frame(t), b = cb.frame(t);
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); y += 2)
            for (int x = int(r.left()); x < int(r.right()); x += 2)
                if (a.pixel(x, y) != b.pixel(x, y)) ++n;
        return n;
    };
    EXPECT_GT(changed(6.5, split["p0"]), 500);
    EXPECT_EQ(changed(6.5, split["p1"]), 0);
    EXPECT_EQ(changed(4.3, QRectF(0, 0, 1920, 1080)), 0);
    EXPECT_EQ(changed(7.7, QRectF(0, 0, 1920, 1080)), 0);
}

TEST(ExportFrames, TilesConvertedFromTheDecoderMatchThePainter)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // The quartered picture as p0: cropped to a narrow tile in the split, inset under the
    // pip's fade, and faded through the dip.
    std::vector<Source> src = s.sources;
    src[0].path = s.dir.filePath("quarters.mp4");
    QJsonObject doc = programmeDoc(false);
    QJsonArray shots = doc["shots"].toArray();
    QJsonObject last = shots[2].toObject();
    last["slots"] = QJsonArray{"p1", "p0"};
    shots[2] = last;
    doc["shots"] = shots;
    const Program p = build(Edit(doc, {"p0", "p1", "p2"}), src, {});
    Compositor::Settings painter;
    painter.tileConvert = false;
    Compositor fast(p), slow(p, painter);
    for (double t : {2.0, 6.0, 8.25, 8.75, 10.0}) {
        const QImage a = fast.frame(t), b = slow.frame(t);
        const Likeness k = likeness(a, b);
        EXPECT_LT(k.mean, 2.0) << "at " << t;
        EXPECT_LT(k.far, 0.004) << "at " << t; // only along the quarters' edges
    }
    // Each quarter where it belongs, in the full frame and in the cropped tile.
    const QRectF whole(0, 0, 1920, 1080), tile = p.layouts[1].people["p0"], inset = p.layouts[2].people["p0"];
    for (const QRectF& r : {whole, tile, inset}) {
        const double t = r == whole ? 2 : r == tile ? 6 : 10;
        const QImage f = fast.frame(t);
        const QPointF c = r.center();
        const double dx = r.width() / 4, dy = r.height() / 4;
        EXPECT_TRUE(near(f.pixel((c + QPointF(-dx, -dy)).toPoint()), QColor(255, 0, 0))) << t;
        EXPECT_TRUE(near(f.pixel((c + QPointF(dx, -dy)).toPoint()), QColor(0, 255, 0))) << t;
        EXPECT_TRUE(near(f.pixel((c + QPointF(-dx, dy)).toPoint()), QColor(0, 0, 255))) << t;
        EXPECT_TRUE(near(f.pixel((c + QPointF(dx, dy)).toPoint()), QColor(255, 255, 0))) << t;
    }
}

TEST(ExportFrames, FramesInTheEncodersFormMatchTheRgbFrames)
{
    // The export composes in 4:2:0 video range: the same frames as the RGB way, with the
    // quartered camera cropped, split and inset, the dip's fades, the name title, and a
    // turned recording (drawn through the painter) alone at first.
    Session& s = session();
    ASSERT_TRUE(s.ok);
    std::vector<Source> src = s.sources;
    src[0].path = s.dir.filePath("quarters.mp4");
    src[2].path = s.dir.filePath("turned.mp4");
    src[2].duration = 4;
    QJsonObject doc = programmeDoc(true);
    QJsonArray shots = doc["shots"].toArray();
    QJsonObject first = shots[0].toObject(), last = shots[2].toObject();
    first["slots"] = QJsonArray{"p2"};
    last["slots"] = QJsonArray{"p1", "p0"};
    shots[0] = first;
    shots[2] = last;
    doc["shots"] = shots;
    const Program p = build(Edit(doc, {"p0", "p1", "p2"}), src, {});
    Compositor rgb(p), yuv(p);
    media::YuvFrame frame;
    for (double t : {2.0, 5.0, 6.0, 8.25, 8.75, 9.5}) {
        const QImage a = rgb.frame(t);
        yuv.frame(t, frame);
        ASSERT_EQ(frame.size(), QSize(1920, 1080));
        const QImage b = frame.toImage();
        const Likeness k = likeness(a, b);
        EXPECT_LT(k.mean, 3.0) << "at " << t;
        EXPECT_LT(k.far, 0.01) << "at " << t; // colour edges, moved at most a pixel
    }
}

TEST(ExportFrames, ExportOrderDecodesWithoutSeeking)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    const Program p = build(Edit(programmeDoc(false), {"p0", "p1", "p2"}), s.sources, {});
    Compositor c(p);
    QImage f;
    for (int i = 0; i < 12 * 30; ++i) c.frame(i / 30.0, f);
    // Only a camera first shown later than the start is found by a seek, once.
    EXPECT_LE(c.seeks(), 2);
    const int seeks = c.seeks();
    // Each camera's frames are decoded about once: three cameras over at most 12 s.
    EXPECT_LE(c.decoded(), 3 * 12 * 30 + 10);
    // A jump back seeks.
    c.frame(1, f);
    EXPECT_EQ(c.seeks(), seeks + 1);
    EXPECT_TRUE(near(f.pixel(960, 540), QColor(255, 0, 0)));
}

TEST(ExportFrames, TurnedRecordingIsUprightAndPathsStayInside)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // The turned clip as a person's camera, alone on screen.
    std::vector<Source> src{{"p0", s.dir.filePath("turned.mp4"), 0, 4, 1}};
    const Edit e(J(R"({"pieces":[{"in":0,"out":4}],"shots":[{"s0":0,"s1":4,"lay":"solo","slots":["p0"]}]})"), {"p0"});
    const Program p = build(e, src, {});
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].natural, QSize(180, 320));
    const QImage f = Compositor(p).frame(1);
    // Upright, the two colours lie above each other; across the frame the colour stays.
    EXPECT_FALSE(near(f.pixel(960, 150), QColor(f.pixel(960, 930)), 60));
    EXPECT_TRUE(near(f.pixel(200, 150), QColor(f.pixel(1700, 150)), 30));

    // B-roll paths resolve inside the session folder only.
    QTemporaryDir outer;
    const QString inside = outer.filePath("show");
    ASSERT_TRUE(QDir().mkpath(inside));
    ASSERT_TRUE(QFile::copy(s.dir.filePath("flat.mp4"), inside + "/clip.mp4"));
    ASSERT_TRUE(QFile::copy(s.dir.filePath("flat.mp4"), outer.filePath("outside.mp4")));
    QJsonObject doc = J(R"({"pieces":[{"in":0,"out":4}],"shots":[{"s0":0,"s1":4}],
        "overlays":[{"id":"in","type":"video","path":"clip.mp4","s":1,"dur":2},
                    {"id":"out","type":"video","path":"../outside.mp4","s":1,"dur":2},
                    {"id":"abs","type":"video","path":"","s":1,"dur":2}]})");
    QJsonArray ov = doc["overlays"].toArray();
    QJsonObject abs = ov[2].toObject();
    abs["path"] = outer.filePath("outside.mp4");
    ov[2] = abs;
    doc["overlays"] = ov;
    Options o;
    o.folder = inside;
    const Program q = build(Edit(doc, {"p0"}), src, o);
    ASSERT_EQ(q.brolls.size(), 1u);
    EXPECT_EQ(q.brolls[0].id, "in");
    // The clip is drawn on top of the camera in its box while it plays.
    const QImage g = Compositor(q).frame(2);
    const QRectF box = q.brolls[0].box;
    EXPECT_TRUE(near(g.pixel(QPointF(box.x() + box.width() / 4, box.center().y()).toPoint()), QColor(255, 255, 0)));
    EXPECT_TRUE(near(g.pixel(QPointF(box.x() + box.width() * 3 / 4, box.center().y()).toPoint()), QColor(0, 255, 255)));
    EXPECT_TRUE(near(Compositor(q).frame(3.5).pixel(box.center().toPoint()), QColor(f.pixel(box.center().toPoint())), 10));
}

namespace {

// Pixels (every second one) that differ between two frames inside a rectangle.
int differing(const QImage& a, const QImage& b, const QRectF& r = QRectF(0, 0, 1920, 1080))
{
    int n = 0;
    for (int y = int(r.top()); y < int(r.bottom()); y += 2)
        for (int x = int(r.left()); x < int(r.right()); x += 2)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

} // namespace

TEST(ExportFrames, BigTitleQuoteAndCaptionShowInTheirWindowsOnly)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // p0 alone all along; a big title 1–4, a full-frame quote 6–9, a caption line 9.5–10.5 in
    // the look that highlights the word being spoken.
    QJsonObject doc = J(R"({"pieces":[{"id":"pc1","in":0,"out":12}],
        "shots":[{"id":"s1","s0":0,"s1":12,"lay":"solo","slots":["p0"]}],
        "captions":{"on":true,"look":"words"}})");
    const Edit bare(doc, {"p0"});
    doc["overlays"] = JA(R"([
        {"id":"t1","type":"text","macKind":"title","text":"The big idea","sub":"A line below","scrim":true,"s":1,"dur":3},
        {"id":"q1","type":"text","macKind":"quote","text":"The boring parts matter most.","by":"Ada","s":6,"dur":3}])");
    const Edit full(doc, {"p0"});
    Options o;
    o.captions = true;
    o.words = J(R"({"p0":[{"t0":9.5,"t1":10,"w":"Hello"},{"t0":10,"t1":10.5,"w":"world"}]})");
    const Program drawn = build(full, s.sources, o), plain = build(bare, s.sources, {});
    Compositor with(drawn), without(plain);

    struct Case { double t; const char* what; bool shown; };
    for (const Case c : {Case{0.5, "before the title", false}, Case{2.5, "big title", true}, Case{5, "between", false},
                         Case{7.5, "quote", true}, Case{9.3, "after the quote", false}, Case{10.2, "caption", true},
                         Case{11.5, "after the caption", false}}) {
        const int n = differing(with.frame(c.t), without.frame(c.t));
        if (c.shown) { EXPECT_GT(n, 2000) << c.what << " @ " << c.t; }
        else EXPECT_EQ(n, 0) << c.what << " @ " << c.t;
    }
    // The big title is full frame: its scrim darkens the corners too.
    const QImage title = with.frame(2.5);
    EXPECT_LT(qRed(title.pixel(20, 20)), 230);
    // The caption sits near the bottom and its highlight moves from word to word on the
    // programme clock.
    const QRectF top(0, 0, 1920, 540), bottom(0, 540, 1920, 540);
    EXPECT_EQ(differing(with.frame(9.75), without.frame(9.75), top), 0);
    EXPECT_GT(differing(with.frame(9.75), without.frame(9.75), bottom), 500);
    EXPECT_GT(differing(with.frame(9.75), with.frame(10.25), bottom), 50);
}

TEST(ExportFrames, TitleCardAndTileQuoteUseTheCanvasBuilders)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // A title card of 2 s before the conversation; a quote in a tile beside p0 from 1 to 3.
    const QJsonObject doc = J(R"({"pieces":[{"id":"pc1","in":0,"out":6}],
        "title":{"on":true,"dur":2,"bgMode":"color","bg":"#203040","title":"Episode seven","show":"Skeinly Talk","guests":"Ada and Grace"},
        "shots":[{"id":"s1","s0":0,"s1":6,"lay":"split","slots":["p0"]}],
        "overlays":[{"id":"q","type":"text","macKind":"quote","mode":"tile","text":"Ship the small thing.","s":1,"dur":2}]})");
    const Edit e(doc, {"p0"});
    const Program real = build(e, s.sources, {});
    ASSERT_NEAR(real.main0, 2, 1e-9);
    Options plain;
    plain.builders.card = nullptr; // the build's own plain card
    const Program stand = build(e, s.sources, plain);

    const QImage card = Compositor(real).frame(1), plainCard = Compositor(stand).frame(1);
    EXPECT_GT(differing(card, plainCard), 2000);
    // Swapping a builder is honoured: a card that draws nothing leaves the book's background.
    Options none;
    none.builders.card = [](const Book&, QSizeF, bool) { return LayerPtr(); };
    const Program blank = build(e, s.sources, none);
    const QImage empty = Compositor(blank).frame(1);
    EXPECT_TRUE(near(empty.pixel(960, 540), QColor(0x0b, 0x0b, 0x0d), 4));
    EXPECT_FALSE(near(card.pixel(20, 20), QColor(0x0b, 0x0b, 0x0d), 4));

    // The tile quote: drawn in its tile while it is on, as a quote box with text.
    QRectF tile;
    for (size_t i = 0; i < real.spans.size(); ++i)
        if (real.layouts[i].graphics.contains("q")) tile = real.layouts[i].graphics.value("q");
    ASSERT_FALSE(tile.isEmpty());
    Compositor c(real);
    const QImage on = c.frame(real.main0 + 2), off = c.frame(real.main0 + 0.5);
    const QRectF inner = tile.adjusted(30, 30, -30, -30);
    std::set<QRgb> colours;
    for (int y = int(inner.top()); y < int(inner.bottom()); y += 3)
        for (int x = int(inner.left()); x < int(inner.right()); x += 3) colours.insert(on.pixel(x, y));
    EXPECT_GT(colours.size(), 8u); // text over the box, not a flat fill
    EXPECT_GT(differing(on, off, inner), 500);
}

TEST(ExportFrames, ContactSheet)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // The programme with a title card, a big title, a tile quote and a full-frame quote.
    QJsonObject doc = programmeDoc(true);
    doc["title"] = J(R"({"on":true,"dur":2,"bgMode":"color","title":"Episode seven","show":"Skeinly Talk","guests":"Ada and Grace"})");
    QJsonArray rows = doc["overlays"].toArray();
    rows.append(J(R"({"id":"t1","type":"text","macKind":"title","text":"The big idea","sub":"A line below","s":0.5,"dur":3})"));
    rows.append(J(R"({"id":"q1","type":"text","macKind":"quote","mode":"tile","text":"Ship the small thing.","by":"Ada","s":5,"dur":2.5})"));
    rows.append(J(R"({"id":"q2","type":"text","macKind":"quote","text":"The boring parts matter most.","by":"Grace","s":9.5,"dur":2})"));
    doc["overlays"] = rows;
    const Edit e(doc, {"p0", "p1", "p2"});
    Options o;
    o.captions = true;
    o.words = J(R"({"p0":[{"t0":0.5,"t1":1,"w":"Welcome"},{"t0":1.1,"t1":1.6,"w":"back."}],
                    "p1":[{"t0":5,"t1":5.5,"w":"Thanks"},{"t0":5.6,"t1":6,"w":"for"},{"t0":6.1,"t1":6.6,"w":"having"},{"t0":6.7,"t1":7,"w":"me."}]})");
    const Program p = build(e, s.sources, o);
    const QImage sheet = contactSheet(p, 0, 14, 1, 4, 320);
    ASSERT_FALSE(sheet.isNull());
    const QString path = QString(SK_EXPORT_SHEET_DIR) + "/contact_sheet.png";
    EXPECT_TRUE(sheet.save(path));
    std::printf("contact sheet: %s\n", qPrintable(path));
}

TEST(ExportFrames, MusicAndRecordingPlacement)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    QTemporaryDir dir;
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=3", dir.filePath("song.wav")}));
    // A recording that starts 2 s late on the show clock, and an intro of 4 s before the talk.
    std::vector<Source> src{{"p1", s.sources[1].path, 2, 12, 1}};
    const Edit e(J(R"({"pieces":[{"in":0,"out":10},{"in":12,"out":20}],"shots":[{"s0":0,"s1":20,"slots":["p1"]}],
        "intro":{"dur":4},
        "music":[{"id":"m1","path":"song.wav","start":1,"dur":60,"vol":-20},
                 {"id":"m2","path":"../song.wav"},{"id":"m3","path":"song.wav","start":17}]})"), {"p1"});
    Options o;
    o.folder = dir.path();
    const Program p = build(e, src, o);
    EXPECT_DOUBLE_EQ(p.main0, 4);
    ASSERT_TRUE(p.cameraTrack.contains("p1"));
    // Piece [0, 10] from the recording's start at show time 2; piece [12, 20] up to its end at 14.
    // Before it, the picture track holds the first picture (rate 0), after it the last one (half
    // a frame before the picture's end).
    const auto& segs = p.tracks[size_t(p.cameraTrack["p1"])].segments;
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_DOUBLE_EQ(segs[0].at, 4);
    EXPECT_DOUBLE_EQ(segs[0].len, 2);
    EXPECT_DOUBLE_EQ(segs[0].media, 0);
    EXPECT_DOUBLE_EQ(segs[0].rate, 0);
    EXPECT_DOUBLE_EQ(segs[1].at, 6);
    EXPECT_DOUBLE_EQ(segs[1].media, 0);
    EXPECT_DOUBLE_EQ(segs[1].len, 8);
    EXPECT_DOUBLE_EQ(segs[2].at, 14);
    EXPECT_DOUBLE_EQ(segs[2].media, 10);
    EXPECT_DOUBLE_EQ(segs[2].len, 2);
    EXPECT_DOUBLE_EQ(segs[3].at, 16);
    EXPECT_DOUBLE_EQ(segs[3].len, 6);
    EXPECT_NEAR(segs[3].media, 12 - 0.5 / 30, 1e-6);
    EXPECT_DOUBLE_EQ(segs[3].rate, 0);
    // Before the recording starts its tile shows its first picture, as the canvas does (the
    // player waits on its first frame), not a hole of background colour.
    EXPECT_TRUE(near(Compositor(p).frame(5).pixel(960, 540), QColor(0, 255, 0)));
    // After it ends, its last picture, as the canvas holds it.
    EXPECT_TRUE(near(Compositor(p).frame(19).pixel(960, 540), QColor(0, 255, 0)));
    // Music inside the folder plays once, cut to the file and the programme.
    ASSERT_EQ(p.music.size(), 2u);
    EXPECT_DOUBLE_EQ(p.music[0].at, 5);
    EXPECT_NEAR(p.music[0].len, 3, 0.05);
    EXPECT_NEAR(p.music[0].gain, 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(p.music[1].at, 21);
    EXPECT_NEAR(p.music[1].len, 1, 1e-9);
}

// A picture or a clip in its own box that takes the first place of a picture-in-picture layout
// fills the frame under the cameras in the corners: they stay visible, as on the canvas.
TEST(ExportFrames, AGraphicInTheFirstPlaceOfAPipLiesUnderTheCornerCameras)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    // The picture and the clip beside each other in a folder of the test's own.
    QTemporaryDir own;
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(QDir(own.path()).filePath("pic.png")));
    ASSERT_TRUE(QFile::copy(s.dir.filePath("turned.mp4"), QDir(own.path()).filePath("turned.mp4")));
    const struct { const char* graphic; std::vector<QColor> fills; } cases[] = {
        {R"({"id":"g","type":"image","mode":"tile","path":"pic.png","s":0,"dur":12})", {QColor(255, 0, 255)}},
        {R"({"id":"g","type":"video","mode":"tile","path":"turned.mp4","s":0,"dur":12})", {QColor(255, 255, 0), QColor(0, 255, 255)}},
    };
    for (const auto& c : cases) {
        QJsonObject doc = J(R"({"pieces":[{"id":"pc1","in":0,"out":12}],
            "shots":[{"id":"s1","s0":0,"s1":12,"lay":"pip","slots":["p0","p1"],"o":{"radius":0}}]})");
        doc["overlays"] = QJsonArray{J(c.graphic)};
        Options o;
        o.folder = own.path();
        const Program p = build(Edit(doc, {"p0", "p1"}), s.sources, o);
        ASSERT_FALSE(p.layouts.empty()) << c.graphic;   // a clip of 4 s ends its span there
        const SpanLayout& L = p.layouts[0];
        ASSERT_EQ(L.ids.first(), "ov:g") << c.graphic;
        const QImage f = Compositor(p).frame(2);
        EXPECT_TRUE(near(f.pixel(centre(L.people["p0"])), QColor(255, 0, 0))) << c.graphic;
        EXPECT_TRUE(near(f.pixel(centre(L.people["p1"])), QColor(0, 255, 0))) << c.graphic;
        const QRgb behind = f.pixel(400, 300);
        EXPECT_TRUE(std::any_of(c.fills.begin(), c.fills.end(), [&](const QColor& k) { return near(behind, k); }))
            << c.graphic << " " << std::hex << behind;
    }
}

TEST(ExportFrames, HostileNumbersDrawSafely)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(s.sources[2].path, dir.filePath("clip.mp4")));
    const Edit e(J(R"({"pieces":[{"in":0,"out":1e12}],
        "shots":[{"s0":0,"s1":1e12,"lay":"split","slots":["p0","p1"],"o":{"radius":1e300,"trDur":1e300,"gap":1e300}}],
        "overlays":[{"id":"v","type":"video","path":"clip.mp4","s":0,"dur":1e300,"size":1e300,"x":1e300,"in":-1e300},
                    {"id":"w","type":"video","path":"clip.mp4","s":0,"dur":5,"ar":"0/0","size":-5}]})"), {"p0", "p1"});
    Options o;
    o.folder = dir.path();
    const Program p = build(e, s.sources, o);
    Compositor c(p), encoderForm(p);
    media::YuvFrame y;
    for (double t : {0.0, 1.0, 6.0}) {
        const QImage f = c.frame(t);
        EXPECT_EQ(f.size(), QSize(1920, 1080));
        encoderForm.frame(t, y);
        EXPECT_EQ(y.size(), QSize(1920, 1080));
    }
}

TEST(ExportFrames, BookVideoLoopsAndFillsTheFrame)
{
    Session& s = session();
    ASSERT_TRUE(s.ok);
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(s.dir.filePath("flat.mp4"), dir.filePath("intro.mp4"))); // 4 s, 320 × 180
    // The intro plays its video for the video's length; the title card's background video loops
    // under the card for the card's 10 s; the outro's video lies outside the folder.
    const Edit e(J(R"({"pieces":[{"in":0,"out":4}],"shots":[{"s0":0,"s1":4}],
        "intro":{"dur":10,"mode":"video","path":"intro.mp4"},
        "title":{"on":true,"dur":10,"bgMode":"media","bgPath":"intro.mp4"},
        "outro":{"mode":"video","path":"../intro.mp4"}})"),
                 {"p0"});
    Options o;
    o.folder = dir.path();
    const Program p = build(e, {}, o);
    ASSERT_EQ(p.books.size(), 3u);
    ASSERT_TRUE(p.books[0].video);
    EXPECT_NEAR(p.books[0].dur, 4, 0.05);
    ASSERT_TRUE(p.books[1].video);
    EXPECT_DOUBLE_EQ(p.books[1].dur, 10);
    EXPECT_FALSE(p.books[2].video); // outside the folder
    EXPECT_DOUBLE_EQ(p.books[2].dur, 5);
    EXPECT_NEAR(p.main0, 14, 0.05);
    const Track* title = nullptr;
    for (const Track& t : p.tracks)
        if (t.owner == "book:title" && t.kind == Track::Kind::Video) title = &t;
    ASSERT_TRUE(title);
    ASSERT_EQ(title->segments.size(), 3u);
    EXPECT_NEAR(title->segments[1].at, p.books[0].dur + 4, 0.01);
    EXPECT_NEAR(title->segments[2].len, 2, 0.01);
    // The intro shows its video over the whole frame (no card); the title card and the outro
    // have cards.
    Compositor c(p);
    const QImage f = c.frame(2);
    EXPECT_TRUE(near(f.pixel(480, 540), QColor(255, 255, 0)));
    EXPECT_TRUE(near(f.pixel(1440, 540), QColor(0, 255, 255)));
    int cards = 0;
    for (const auto& l : p.overlay->sublayers) cards += l->name.startsWith("card:");
    EXPECT_EQ(cards, 2);
}
