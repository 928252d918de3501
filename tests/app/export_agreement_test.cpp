// The exported episode shows what the canvas showed: each case runs the editor's own export (the
// runner the Export button starts) over a generated session, reads the written frames back and
// sets them beside the canvas drawn by the editor at the same programme time.
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "commands/CommandTable.h"
#include "editor/Editor.h"
#include "editor_support.h"
#include "kit/BookPicture.h"
#include "kit/Painted.h"
#include "exporting/SideFiles.h"
#include "media/VideoReader.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include "render/TranscriptLines.h"
#include "setup/PreviewStage.h"
#include "setup/ProgramStrip.h"
#include "setup/SetupLogic.h"
#include "sheets/ExportRunner.h"
#include "shell_support.h"
#include "workspace/Toolbar.h"
#include "workspace/Workspace.h"
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace sk;

namespace {

const QRect kFrame(8, 8, 1920, 1080); // the canvas's frame box in a widget of 1936 × 1096

int maxDiff(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The bounding box of the pixels that differ by more than `by` between two frames.
QRect changed(const QImage& a, const QImage& b, int by = 60)
{
    QRect box;
    for (int y = 0; y < 1080; y += 2)
        for (int x = 0; x < 1920; x += 2)
            if (maxDiff(a.pixel(x, y), b.pixel(x, y)) > by) box |= QRect(x, y, 2, 2);
    return box;
}

double brightness(const QImage& img, const QRect& r = QRect(0, 0, 1920, 1080))
{
    long long sum = 0, n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 4)
        for (int x = r.left(); x <= r.right(); x += 4) {
            const QRgb c = img.pixel(x, y);
            sum += qRed(c) + qGreen(c) + qBlue(c);
            ++n;
        }
    return n ? double(sum) / double(3 * n) : 0;
}

// The mean colour of a rectangle.
QColor meanColour(const QImage& img, const QRect& r)
{
    long long R = 0, G = 0, B = 0, n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3) {
            const QRgb c = img.pixel(x, y);
            R += qRed(c);
            G += qGreen(c);
            B += qBlue(c);
            ++n;
        }
    if (!n) return {};
    return QColor(int(R / n), int(G / n), int(B / n));
}

// The columns and rows holding near-white pixels (caption text) inside a band.
QRect whiteIn(const QImage& img, const QRect& band)
{
    QRect box;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225) box |= QRect(x, y, 1, 1);
        }
    return box;
}

std::string str(const QRect& r)
{
    return QString("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

struct Agreement : test::EditorTest {
    // Opens a generated session with the whole conversation, no books and no dips unless a case
    // asks for them.
    void start(const QString& session)
    {
        open(session);
        setEdit([](QJsonObject& d) {
            d.insert("intro", QJsonObject{{"on", false}});
            d.insert("title", QJsonObject{{"on", false}});
            d.insert("outro", QJsonObject{{"on", false}});
            d.insert("fade", QJsonObject{{"on", false}, {"d", 0.5}});
        });
    }

    // Shows the editor's canvas at show time t once every camera shows its picture for t, and
    // draws it as the editor does, its frame at 1920 × 1080 points.
    QImage canvasAt(double t)
    {
        view->show()->pause();
        view->show()->seek(t);
        QCoreApplication::processEvents();
        Workspace::of(view)->refreshStage();
        waitForCameras(t);
        Preview canvas(view->show()->mixer());
        canvas.resize(kFrame.width() + 16, kFrame.height() + 16);
        canvas.setInputs(Workspace::of(view)->player());
        QImage img(canvas.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        canvas.paintCanvas(p);
        p.end();
        return img.copy(kFrame);
    }

    // Runs the editor's export of the whole programme into the temporary folder and waits
    // for it to end; returns the written file.
    QString exportAs(const QString& name)
    {
        const QString target = QDir(tmp.path()).filePath(name + ".mp4");
        view->exportRunner()->begin(target);
        EXPECT_TRUE(view->exporting.has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(600000)));
        EXPECT_EQ(view->exported.value_or(QString()), target) << test::alertTexts().join(' ').toStdString();
        return target;
    }

    static QImage frame(const QString& file, double t)
    {
        QImage img = media::frameAt(file, t, {QSize(), media::PixelFormat::RGB32});
        EXPECT_EQ(img.size(), QSize(1920, 1080)) << file.toStdString() << " at " << t;
        return img.size() == QSize(1920, 1080) ? img.convertToFormat(QImage::Format_RGB32) : QImage(1920, 1080, QImage::Format_RGB32);
    }

    // The canvas and the exported frame side by side, for looking at.
    void sideBySide(const QString& name, const QImage& canvas, const QImage& exported)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        QImage pair(1920 * 2 + 20, 1080, QImage::Format_RGB32);
        pair.fill(Qt::white);
        QPainter p(&pair);
        p.drawImage(0, 0, canvas);
        p.drawImage(1940, 0, exported);
        p.end();
        pair.scaled(pair.width() / 2, pair.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .save(QDir(dir).filePath("agreement-" + name + ".png"));
    }

    QStringList ids() const { return view->edit().people; }

    // The conversation from 2 s to `out` of the show between an intro and an outro card of 2 s
    // each, with a dip of 0.6 s at the joins.
    void dipBetweenCards(double out)
    {
        setEdit([out](QJsonObject& d) {
            d.insert("pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 2}, {"out", out}}});
            d.insert("intro", QJsonObject{{"on", true}, {"mode", "card"}, {"dur", 2}, {"headline", "Hello"}, {"bg", "#f4f2ee"}});
            d.insert("outro", QJsonObject{{"on", true}, {"mode", "card"}, {"dur", 2}, {"headline", "Bye"}, {"bg", "#f4f2ee"}});
            d.insert("fade", QJsonObject{{"on", true}, {"d", 0.6}});
        });
    }
};

// A name title whose person's tile moves at a layout change sits at the bottom left of the tile
// the person has now, in the export as on the canvas.
TEST_F(Agreement, ANameTitleFollowsItsPersonsTileAcrossALayoutChange)
{
    start(QStringLiteral("duo"));
    const QString a = ids().at(0), b = ids().at(1);
    const QJsonObject title{{"id", "n1"}, {"type", "lt"}, {"pid", a}, {"name", "Ada Example"}, {"role", "Host"},
                            {"s", 3}, {"dur", 4.5}, {"macStyle", "slide"}};
    setEdit([&](QJsonObject& d) {
        d.insert("pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 2}, {"out", 8}}});
        d.insert("shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 2}, {"s1", 5}, {"lay", "pip"}, {"slots", QJsonArray{b, a}}},
                                     QJsonObject{{"id", "s2"}, {"s0", 5}, {"s1", 8}, {"lay", "solo"}, {"slots", QJsonArray{a}}}});
        d.insert("overlays", QJsonArray{title});
    });
    const double at = 6.5; // show time, a second and a half after the change
    const QImage canvasWith = canvasAt(at);
    const QString withTitle = exportAs("with-title");
    setEdit([&](QJsonObject& d) { d.insert("overlays", QJsonArray{}); });
    const QImage canvasWithout = canvasAt(at);
    const QString without = exportAs("without-title");

    const QImage exportWith = frame(withTitle, at - 2), exportWithout = frame(without, at - 2);
    sideBySide("name-title", canvasWith, exportWith);
    const QRect onCanvas = changed(canvasWith, canvasWithout), inExport = changed(exportWith, exportWithout);
    ASSERT_FALSE(onCanvas.isEmpty());
    ASSERT_FALSE(inExport.isEmpty());
    // At the bottom left of the whole frame, the person's tile now.
    EXPECT_LT(onCanvas.left(), 400) << str(onCanvas);
    EXPECT_GT(onCanvas.bottom(), 860) << str(onCanvas);
    for (const auto& [c, e, what] : {std::tuple{onCanvas.left(), inExport.left(), "left"},
                                     std::tuple{onCanvas.right(), inExport.right(), "right"},
                                     std::tuple{onCanvas.top(), inExport.top(), "top"},
                                     std::tuple{onCanvas.bottom(), inExport.bottom(), "bottom"}})
        EXPECT_NEAR(c, e, 12) << what << ": canvas " << str(onCanvas) << ", export " << str(inExport);
}

// A filler cut by "Remove filler words" is cut from every caption: the burned-in line, the
// caption file and the canvas's caption line show only the words the programme plays.
TEST_F(Agreement, AFillerCutFromTheSoundIsInNoCaption)
{
    start(QStringLiteral("panel"));
    const QJsonObject words = spokenWords(QStringLiteral("panel"));
    // A filler with spoken words on its line before and after it.
    const QList<Titles::Line> lines = Titles::wordLines(words);
    std::optional<Titles::Line> line;
    qsizetype at = -1;
    for (const Titles::Line& l : lines) {
        for (qsizetype i = 1; i + 1 < l.words.size() && at < 0; ++i)
            if (!Edit::fillers(QJsonObject{{"x", QJsonArray{QJsonObject{{"w", l.words[i].w}, {"t0", 0}, {"t1", 1}}}}}).isEmpty()
                && Edit::fillers(QJsonObject{{"x", QJsonArray{QJsonObject{{"w", l.words[i + 1].w}, {"t0", 0}, {"t1", 1}}}}}).isEmpty()
                && l.words[i + 1].w.size() > 2)
                at = i;
        if (at >= 0) {
            line = l;
            break;
        }
    }
    ASSERT_TRUE(line) << "the session speaks a filler inside a line";
    const Titles::Word filler = line->words[at], next = line->words[at + 1];
    const double in = std::max(line->t0 - 1, 0.0), out = line->t1 + 1;
    {
        ProjectDocument v = window->document()->value();
        v.json.insert("words", words);
        window->document()->setValue(v);
    }
    setEdit([&](QJsonObject& d) {
        d.insert("pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", in}, {"out", out}}});
        d.insert("captions", QJsonObject{{"on", true}, {"look", "shadow"}});
    });
    commands::removeFillers(*view);
    ASSERT_FALSE(Titles::plays(view->edit(), filler)) << "the filler is cut";
    ASSERT_TRUE(Titles::plays(view->edit(), next));

    // The canvas's caption line while the next word plays.
    const double t = (next.t0 + next.t1) / 2;
    view->show()->seek(t);
    const auto caption = Workspace::of(view)->captionNow();
    ASSERT_TRUE(caption);
    const QStringList shown = caption->first.split('|').mid(3);
    EXPECT_FALSE(shown.contains(filler.w)) << caption->first.toStdString();
    EXPECT_TRUE(shown.contains(next.w)) << caption->first.toStdString();

    const QImage canvas = canvasAt(t);
    const QString file = exportAs("captions");
    const QImage exported = frame(file, view->edit().toProgram(t));
    sideBySide("filler-caption", canvas, exported);
    // The burned-in line is the canvas's line: the same words, so the same width.
    const QRect band(0, 760, 1920, 240);
    const QRect c = whiteIn(canvas, band), e = whiteIn(exported, band);
    ASSERT_GT(c.width(), 100) << str(c);
    EXPECT_NEAR(c.left(), e.left(), 8) << "canvas " << str(c) << ", export " << str(e);
    EXPECT_NEAR(c.right(), e.right(), 8) << "canvas " << str(c) << ", export " << str(e);

    // The caption file beside the export.
    QFile srt(Exporter::sideFilePaths(file).srt);
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(srt.readAll());
    const QRegularExpression word("(^|\\s)" + QRegularExpression::escape(filler.w) + "(\\s|$)");
    EXPECT_FALSE(text.contains(word)) << text.toStdString();
    EXPECT_TRUE(text.contains(next.w)) << text.toStdString();
}

// "Fade between parts" on: the picture dips to black at each join, in the export and in the
// Preview stage, over the stored length; off: no dip.
TEST_F(Agreement, PartsDipToBlackAtEachJoinOnlyWhenTheSwitchIsOn)
{
    start(QStringLiteral("duo"));
    dipBetweenCards(6);
    const QString on = exportAs("dip-on");
    setEdit([](QJsonObject& d) { d.insert("fade", QJsonObject{{"on", false}, {"d", 0.6}}); });
    const QString off = exportAs("dip-off");

    // Joins at 2 s (intro → conversation) and 6 s (conversation → outro); the dip darkens over
    // the 0.3 s before a join and clears over the 0.3 s after it. Measured on the conversation's
    // side, where the picture without the dip is bright (the cards fade in and out themselves).
    const struct { double t, dip; } cases[] = {{2.0, 1}, {2.1, 2.0 / 3}, {2.2, 1.0 / 3}, {2.4, 0},
                                               {5.6, 0}, {5.8, 1.0 / 3}, {5.9, 2.0 / 3}};
    for (const auto& c : cases) {
        const double dipped = brightness(frame(on, c.t)), plain = brightness(frame(off, c.t));
        EXPECT_GT(plain, 40) << c.t << ": no dip when the switch is off";
        EXPECT_NEAR(dipped, plain * (1 - c.dip), 4 + plain * 0.08) << c.t;
    }

    // The Preview stage dips at the same moments.
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* tab = Workspace::of(view)->toolbar()->tab(int(Stage::Preview));
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    QCoreApplication::processEvents();
    auto* stage = window->findChild<PreviewStage*>();
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->loading() && view->reel()->length() > 7.9; }, test::patient(20000)));
    const auto dipAt = [&](double t) {
        view->reel()->seek(t);
        stage->follow();
        return stage->dip();
    };
    EXPECT_NEAR(dipAt(6.0), 0, 1e-9) << "switched off";
    setEdit([](QJsonObject& d) { d.insert("fade", QJsonObject{{"on", true}, {"d", 0.6}}); });
    EXPECT_NEAR(dipAt(2.0), 1, 1e-6);
    EXPECT_NEAR(dipAt(6.15), 0.5, 1e-6);
    EXPECT_NEAR(dipAt(1.0), 0, 1e-9);
    EXPECT_NEAR(dipAt(4.0), 0, 1e-9);
    dipAt(1.95);
    QCoreApplication::processEvents();
    const QImage stagePicture = stage->pictures()->grab().toImage();
    dipAt(1.0);
    QCoreApplication::processEvents();
    const QImage plainPicture = stage->pictures()->grab().toImage();
    const QRect mid(stagePicture.width() / 4, stagePicture.height() / 4, stagePicture.width() / 2, stagePicture.height() / 2);
    EXPECT_LT(brightness(stagePicture, mid), brightness(plainPicture, mid) * 0.35);
    if (const QString dir = shotsDir(); !dir.isEmpty()) {
        sideBySide("dip", stagePicture.scaled(1920, 1080, Qt::KeepAspectRatio).convertToFormat(QImage::Format_RGB32)
                              .copy(0, 0, 1920, 1080), frame(on, 1.95));
    }
}

// A camera whose recording ends before the programme does holds its last picture in its tile,
// in the export as on the canvas.
TEST_F(Agreement, ACameraThatEndsEarlyHoldsItsLastPicture)
{
    start(QStringLiteral("duo"));
    const QList<ShowPlayer::Track> tracks = view->show()->tracks();
    ASSERT_EQ(tracks.size(), 2);
    const double length = view->show()->length();
    const ShowPlayer::Track& early = tracks[0].offset + tracks[0].duration < tracks[1].offset + tracks[1].duration ? tracks[0] : tracks[1];
    const ShowPlayer::Track& other = &early == &tracks[0] ? tracks[1] : tracks[0];
    const double end = early.offset + early.duration;
    ASSERT_LT(end, length - 0.3) << "the session has a camera that stops early";
    const double in = end - 1.5;
    setEdit([&](QJsonObject& d) {
        d.insert("pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", in}, {"out", length}}});
        d.insert("shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", length}, {"lay", "split"},
                                                 {"slots", QJsonArray{other.id, early.id}}}});
    });
    const double t = (end + length) / 2;
    const QImage canvas = canvasAt(t);
    const QString file = exportAs("early-end");
    const QImage exported = frame(file, t - in);
    sideBySide("early-end", canvas, exported);

    Preview probe;
    probe.resize(kFrame.width() + 16, kFrame.height() + 16);
    probe.setInputs(Workspace::of(view)->player());
    for (const QString& id : {early.id, other.id}) {
        const auto tile = probe.tileRect(id);
        ASSERT_TRUE(tile) << id.toStdString();
        const QRect r = tile->translated(-kFrame.topLeft()).toRect().adjusted(20, 20, -20, -20);
        const QColor c = meanColour(canvas, r), e = meanColour(exported, r);
        EXPECT_LE(maxDiff(c.rgb(), e.rgb()), 24) << id.toStdString() << ": canvas " << c.name().toStdString()
                                                 << ", export " << e.name().toStdString();
    }
}

// ---- The Preview stage at the join into the conversation ----

namespace {

// The Preview stage of the shown window, its programme loaded.
PreviewStage* openPreview(EditorWindow* window, Editor* view, double length)
{
    QWidget* tab = Workspace::of(view)->toolbar()->tab(int(Stage::Preview));
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    QCoreApplication::processEvents();
    auto* stage = window->findChild<PreviewStage*>();
    if (!stage) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stage->loading() && std::abs(view->reel()->length() - length) < 0.01; },
                                test::patient(20000)));
    return stage;
}

// The picture the Preview stage shows now, its frame at 1920 × 1080, once the picture of the
// part under the playhead has arrived: the cameras' pictures for the programme's time, or the
// book's.
QImage stagePicture(PreviewStage* stage, Editor* view)
{
    Reel* reel = view->reel();
    const std::optional<Reel::Part> part = reel->part();
    EXPECT_TRUE(part);
    if (!part) return {};
    if (part->key == "show") {
        const double source = view->edit().toSource(reel->t() - part->start);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            if (!stage->canvas()->isVisible()) return false;
            for (const ShowPlayer::Track& t : view->show()->tracks()) {
                if (!t.player) continue;
                const double local = std::clamp(source - t.offset, 0.0, std::max(t.duration - 0.05, 0.0));
                if (t.player->frame().isNull() || !(std::abs(t.player->frameTime() - local) < 0.1)) return false;
            }
            return true;
        }, test::patient(10000))) << "the cameras' pictures for " << reel->t() << " never showed";
    }
    QTest::qWait(60);
    QCoreApplication::processEvents();
    const QImage all = stage->pictures()->grab().toImage();
    QRectF box;
    if (stage->canvas()->isVisible()) {
        const Preview* pv = stage->canvas()->preview();
        box = pv->frameBox().translated(QPointF(pv->mapTo(stage->pictures(), QPoint(0, 0))));
    } else {
        box = stage->bookPicture()->pictureRect().translated(stage->bookPicture()->pos());
    }
    const double dpr = all.devicePixelRatio();
    const QRect px(QPointF(box.topLeft() * dpr).toPoint(), QPointF(box.bottomRight() * dpr).toPoint());
    return all.copy(px).scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

// The frame's edges at mid height, where the cameras show their person's colour.
const QRect kLeftEdge(60, 400, 140, 280), kRightEdge(1720, 400, 140, 280);
// The middle of the frame, for the brightness of the dip.
const QRect kMiddle(200, 150, 1520, 780);

} // namespace

// In the Edit stage the conversation's start is made a solo shot while the playhead rests on a
// two-person shot. The Preview stage then shows the conversation's first picture in its own
// layout at once, reached with ↓ from the intro or played into from the intro after the strip
// was clicked in the two-person shot: never the tiles gliding from where the cameras last stood.
// The export's first picture of the conversation is the solo shot too.
TEST_F(Agreement, TheConversationOpensInItsOwnLayoutInThePreview)
{
    start(QStringLiteral("duo"));
    const QString a = ids().at(0), b = ids().at(1);
    setEdit([&](QJsonObject& d) {
        d.insert("pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 2}, {"out", 11}}});
        d.insert("intro", QJsonObject{{"on", true}, {"mode", "card"}, {"dur", 2}, {"headline", "Hello"}, {"bg", "#f4f2ee"}});
    });
    setShots({{0, 7, {a, b}}, {7, 60, {a, b}}});
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The user puts the playhead on the conversation's start and picks the solo layout.
    view->show()->seek(3);
    QCoreApplication::processEvents();
    Workspace::of(view)->refreshStage();
    QCoreApplication::processEvents();
    auto* solo = window->findChild<QAbstractButton*>(QStringLiteral("layout:solo"));
    ASSERT_NE(solo, nullptr);
    ASSERT_TRUE(solo->isVisible());
    QTest::mouseClick(solo, Qt::LeftButton, {}, solo->rect().center());
    ASSERT_EQ(view->edit().shot(3)->lay, "solo");
    ASSERT_EQ(view->edit().shot(3)->slotIds, QStringList{a});
    ASSERT_EQ(view->edit().shot(9)->slotIds.size(), 2);

    const QString file = exportAs("join-layout");
    const QImage first = frame(file, 2.0);
    // The export's first picture of the conversation: Ada alone, her colour at both edges.
    ASSERT_LT(maxDiff(meanColour(first, kLeftEdge).rgb(), meanColour(first, kRightEdge).rgb()), 30);

    // The Edit stage leaves the cameras in the two-person shot.
    view->show()->seek(9);
    QCoreApplication::processEvents();
    PreviewStage* stage = openPreview(window, view, 2 + 9);
    ASSERT_NE(stage, nullptr);
    // The canvas's clock stands still: a glide that starts stays at its first step.
    stage->canvas()->preview()->setClock([] { return 1000.0; });
    Reel* reel = view->reel();
    ASSERT_EQ(reel->main0(), 2);

    const auto expectSolo = [&](const QString& road) {
        SCOPED_TRACE(road.toStdString());
        ASSERT_EQ(reel->part()->key, "show");
        const QImage shown = stagePicture(stage, view);
        const QColor left = meanColour(shown, kLeftEdge), right = meanColour(shown, kRightEdge);
        EXPECT_LE(maxDiff(right.rgb(), meanColour(first, kRightEdge).rgb()), 30)
            << "right edge " << right.name().toStdString() << ", the export's " << meanColour(first, kRightEdge).name().toStdString();
        EXPECT_LE(maxDiff(left.rgb(), meanColour(first, kLeftEdge).rgb()), 30)
            << "left edge " << left.name().toStdString() << ", the export's " << meanColour(first, kLeftEdge).name().toStdString();
        sideBySide("join-layout-" + road, shown, first);
    };

    // ↓ from the intro.
    reel->seek(0);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_NEAR(reel->t(), 2, 1e-9);
    expectSolo("down");

    // The strip at the two-person shot, then the intro, then Space.
    ProgramStrip* strip = stage->strip();
    const QList<double> w = setup::widths(strip->parts(), strip->width(), 84);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int(w[0] + w[1] * 0.75), strip->height() / 2));
    ASSERT_GT(reel->t(), 2 + 6);
    stagePicture(stage, view);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int(w[0] * 0.8), strip->height() / 2));
    ASSERT_EQ(reel->part()->key, "intro");
    view->show()->setAutoTick(true);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(reel->playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reel->part()->key == "show" && stage->canvas()->isVisible(); }, test::patient(10000)));
    reel->pause();
    view->show()->setAutoTick(false);
    ASSERT_LT(reel->t(), 2 + 5) << "played past the solo shot";
    expectSolo("play");

    // Played on into the two-person shot, the tiles glide into it as the export's transition
    // does (the canvas's clock standing still, they stay at the glide's first step).
    view->show()->setAutoTick(true);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reel->t() > 7.05; }, test::patient(15000)));
    reel->pause();
    view->show()->setAutoTick(false);
    const Preview* canvas = stage->canvas()->preview();
    ASSERT_EQ(canvas->derived().cameraTiles.size(), 2);
    bool moving = false;
    for (const TileMotion::Shown& s : canvas->shownTiles())
        for (const Preview::Tile& t : canvas->derived().placed)
            if (s.id == t.id) moving = moving || s.rect != t.rect || s.opacity < 1;
    EXPECT_TRUE(moving) << "the tiles jumped into the two-person shot";
}

// With "Fade between parts" on, a moment of the programme shows one picture however the
// playhead got there: ↓ from the intro (the first time and again), ↑ from the outro, a click on
// the strip and playing, each as dark as the export at that moment.
TEST_F(Agreement, TheJoinShowsOnePictureWhicheverRoadLeadsThere)
{
    start(QStringLiteral("duo"));
    // Three seconds of the conversation between the cards: the joins are what is looked at.
    dipBetweenCards(5);
    const QString file = exportAs("join-dip");
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The Edit stage leaves the cameras far from the join.
    view->show()->seek(20);
    QCoreApplication::processEvents();
    PreviewStage* stage = openPreview(window, view, 2 + 3 + 2);
    ASSERT_NE(stage, nullptr);
    Reel* reel = view->reel();

    const auto agrees = [&](const QString& road) {
        SCOPED_TRACE(road.toStdString());
        const double t = reel->t();
        const QImage shown = stagePicture(stage, view);
        const QImage exported = frame(file, t);
        // The export holds each picture for a frame (1/30 s), over which the dip moves by a
        // ninth: the Preview's picture lies between the export's frames around that moment.
        double lo = 255, hi = 0;
        for (const double at : {t - 1.0 / 30, t, t + 1.0 / 30}) {
            const double b = brightness(at == t ? exported : frame(file, at), kMiddle);
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        const double got = brightness(shown, kMiddle);
        EXPECT_TRUE(got > lo * 0.9 - 6 && got < hi * 1.1 + 6)
            << "at " << t << " the Preview shows brightness " << got << ", the export " << lo << " to " << hi;
        sideBySide("join-dip-" + road, shown, exported);
        return got;
    };

    reel->seek(0);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_NEAR(reel->t(), 2, 1e-9);
    const double down = agrees("down-first");
    QTest::keyClick(window, Qt::Key_Home);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_NEAR(reel->t(), 2, 1e-9);
    EXPECT_NEAR(agrees("down-again"), down, 4);
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClick(window, Qt::Key_Up);
    ASSERT_NEAR(reel->t(), 5, 1e-9);
    agrees("up-to-outro");
    QTest::keyClick(window, Qt::Key_Up);
    ASSERT_NEAR(reel->t(), 2, 1e-9);
    EXPECT_NEAR(agrees("up-from-outro"), down, 4);

    // The strip just inside the conversation's block.
    ProgramStrip* strip = stage->strip();
    const QList<double> w = setup::widths(strip->parts(), strip->width(), 84);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int(std::ceil(w[0])) + 1, strip->height() / 2));
    ASSERT_EQ(reel->part()->key, "show");
    ASSERT_LT(reel->t(), 2.3);
    agrees("strip");

    // Played from the intro into the conversation and paused just after the join.
    reel->seek(1.5);
    view->show()->setAutoTick(true);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reel->t() > 2.05; }, test::patient(10000)));
    reel->pause();
    view->show()->setAutoTick(false);
    agrees("played");
}
