// The Setup and Preview stages on a generated two-person session, used as a person would: a
// book's text typed and committed as one step and shown by the preview, the intro made a card,
// the programme played from the title card into the conversation with the strip's playhead
// moving, and the export panel's scopes and Export button. Pictures of both stages in both
// appearances and at two interface scales go into the build tree.
#include "canvas/EditorCanvas.h"
#include "workspace/Workspace.h"
#include "kit/Painted.h"
#include "editor_support.h"
#include "kit/Settings.h"
#include "exporting/ExportWriter.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "sheets/ExportRunner.h"
#include "sheets/ExportSheet.h"
#include "util/Clock.h"
#include "kit/Theme.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include "kit/BookPicture.h"
#include "setup/ExportPanel.h"
#include "setup/PreviewStage.h"
#include "setup/ProgramStrip.h"
#include "setup/SetupLogic.h"
#include "setup/SetupStage.h"
#include "shell/App.h"
#include "welcome/DetailsSheet.h"
#include <QScreen>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

using namespace sk;

namespace {

struct SetupRoad : test::EditorTest {
    void TearDown() override
    {
        for (const char* k : {"uiScale", "appearance", "exportFormat"}) Settings::shared().remove(QString::fromLatin1(k));
        test::EditorTest::TearDown();
    }
    template <class T> T* find(const QString& name) const { return Workspace::of(view)->findChild<T*>(name); }
    void click(QWidget* b)
    {
        ASSERT_NE(b, nullptr);
        QCoreApplication::processEvents();   // widgets added to a shown page show on the next turn
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QCoreApplication::processEvents();
    }
    void pictures(const QString& stage)
    {
        const QString out = shotsDir();
        if (out.isEmpty()) return;
        const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");
        for (double scale : {1.0, 1.3}) {
            Settings::shared().set("uiScale", scale);
            for (const char* appearance : {"dark", "light"}) {
                Settings::shared().set("appearance", QString::fromLatin1(appearance));
                QTest::qWait(300);
                EXPECT_TRUE(window->grab().save(
                    out + QStringLiteral("/%1-%2-%3-%4.png").arg(stage, look, appearance).arg(scale)));
            }
        }
        Settings::shared().remove("uiScale");
        Settings::shared().remove("appearance");
        QTest::qWait(100);
    }
    // Notes every moment the Preview stage shows the conversation while a camera's picture is not
    // the one for the programme's time (within a quarter second): the pictures of where the Edit
    // stage left the cameras, say. Watches as long as the returned object lives.
    std::unique_ptr<QObject> watchCanvas(PreviewStage* page, QStringList& stale)
    {
        auto watcher = std::make_unique<QObject>();
        Reel* reel = view->reel();
        ShowPlayer* show = view->show();
        const auto check = [this, page = QPointer<PreviewStage>(page), reel, show, &stale] {
            const std::optional<Reel::Part> part = reel->part();
            if (!page || !page->canvas()->isVisible() || !part || part->key != "show") return;
            // A camera shows a picture of its own clock, and that clock stands where the reel is:
            // within a busy machine's delays (a late tick, a late decode), never seconds away
            // where the Edit stage left the cameras.
            const double source = view->edit().toSource(reel->t() - part->start);
            for (const ShowPlayer::Track& t : show->tracks()) {
                if (!t.player || !t.player->ready()) continue;
                const double local = source - t.offset, own = show->time() - t.offset;
                if (local < 0 || local > t.duration - 0.25) continue;
                if (!(std::abs(t.player->frameTime() - own) < 1.0) || !(std::abs(own - local) < 1.0))
                    stale << QStringLiteral("%1 at %2 for %3 (its clock at %4)").arg(t.id).arg(t.player->frameTime()).arg(local).arg(own);
            }
        };
        QObject::connect(reel, &Reel::changed, watcher.get(), check);
        QObject::connect(show, &ShowPlayer::timeChanged, watcher.get(), check);
        for (const ShowPlayer::Track& t : show->tracks())
            if (t.player) QObject::connect(t.player.get(), &TrackPlayer::frameShown, watcher.get(), check);
        return watcher;
    }
    // Puts the cameras at show time `t`, as the Edit stage leaves them, and waits for their pictures.
    void camerasAt(double t)
    {
        ShowPlayer* show = view->show();
        show->seek(t);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const ShowPlayer::Track& tr : show->tracks())
                if (tr.player && !(std::abs(tr.player->frameTime() - (t - tr.offset)) < 0.25)) return false;
            return true;
        }, test::patient(10000)));
    }
    // The export panel alone, whole: while a run goes and after it, in each appearance and scale.
    void panelPictures()
    {
        const QString out = shotsDir();
        if (out.isEmpty()) return;
        const QString look = Theme::liquid() ? QStringLiteral("glass") : QStringLiteral("classic");
        for (double scale : {1.0, 1.3}) {
            Settings::shared().set("uiScale", scale);
            for (const char* appearance : {"dark", "light"}) {
                Settings::shared().set("appearance", QString::fromLatin1(appearance));
                for (const char* state : {"running", "done"}) {
                    // A run clears the last result when it starts and sets it when it ends.
                    if (QByteArray(state) == "running") {
                        view->exporting = 0.42;
                        view->exportPhase = "Rendering";
                        view->exported.reset();
                    } else {
                        view->exporting.reset();
                        view->exported = tmp.filePath("show.mp4");
                    }
                    emit view->stateChanged();
                    QTest::qWait(150);
                    auto* panel = find<ExportPanel>("exportPanel");
                    ASSERT_NE(panel, nullptr);
                    EXPECT_TRUE(panel->grab().save(out + QStringLiteral("/export-panel-%1-%2-%3-%4.png")
                                                             .arg(state, look, appearance).arg(scale)));
                }
            }
        }
        Settings::shared().remove("uiScale");
        Settings::shared().remove("appearance");
        QTest::qWait(100);
    }
};

} // namespace

TEST_F(SetupRoad, BooksAreEditedAsOneStepAndShown)
{
    open();
    window->resize(1400, 860);
    window->show();
    view->setStage(Stage::Setup);
    auto* page = find<SetupStage>("setupStage");
    ASSERT_NE(page, nullptr);
    const int steps0 = window->undoStack()->count();

    // The intro becomes a text card: one step named after the book.
    click(find<QPushButton>("choice:card"));
    EXPECT_EQ(view->edit().doc["intro"].toObject()["mode"].toString(), "card");
    EXPECT_EQ(undoTexts().last(), "intro card");
    // The choice made is the one that stands out, in the accent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        const auto ground = [](QPushButton* b) {
            const QImage g = b->grab().toImage();
            return QColor(g.pixel(int(6 * g.devicePixelRatio()), g.height() / 2));
        };
        const QColor on = ground(find<QPushButton>("choice:card")), off = ground(find<QPushButton>("choice:show"));
        const QColor a = accent();
        EXPECT_LT(std::abs(on.red() - a.red()) + std::abs(on.green() - a.green()) + std::abs(on.blue() - a.blue()), 40) << on.name().toStdString();
        EXPECT_GT(std::abs(off.red() - a.red()) + std::abs(off.green() - a.green()) + std::abs(off.blue() - a.blue()), 120) << off.name().toStdString();
    }

    // The intro's headline typed and left: one "Edit text" step, and the preview shows it.
    auto* headline = find<QPlainTextEdit>("field:headline");
    ASSERT_NE(headline, nullptr);
    headline->setFocus();
    headline->moveCursor(QTextCursor::End);
    QTest::keyClicks(headline->viewport(), " now");
    EXPECT_EQ(window->undoStack()->count(), steps0 + 1);   // typing alone adds no step
    EXPECT_TRUE(view->edit().doc["intro"].toObject()["headline"].toString().endsWith(" now"));
    find<QPlainTextEdit>("field:sub")->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->undoStack()->count(), steps0 + 2);
    EXPECT_EQ(undoTexts().last(), "Edit text");
    page->picture()->repaint();
    EXPECT_TRUE(page->picture()->cardKey().contains(" now")) << page->picture()->cardKey().toStdString();

    // The title card: its top line typed and committed with Return as one named step.
    click(find<QWidget>("bookRow:title"));
    EXPECT_EQ(view->setupSel, "title");
    auto* top = find<QLineEdit>("field:topLine");
    ASSERT_NE(top, nullptr);
    top->setFocus();
    top->selectAll();
    QTest::keyClicks(top, "Hello there");
    QTest::keyClick(top, Qt::Key_Return);
    EXPECT_EQ(view->edit().doc["title"].toObject()["topLine"].toString(), "Hello there");
    EXPECT_EQ(undoTexts().last(), "Edit Show name, small on top");
    const int afterTop = window->undoStack()->count();
    find<QLineEdit>("field:code")->setFocus();   // moving on records nothing more
    QCoreApplication::processEvents();
    EXPECT_EQ(window->undoStack()->count(), afterTop);
    page->picture()->repaint();
    EXPECT_TRUE(page->picture()->cardKey().contains("Hello there"));
    const int builds = page->picture()->builds();
    page->picture()->repaint();
    EXPECT_EQ(page->picture()->builds(), builds);   // an unchanged card is not drawn again

    // Hiding a line, a length step at the top, switching a book off.
    click(find<QWidget>("eye:showCode"));
    EXPECT_EQ(undoTexts().last(), "Hide Episode code");
    EXPECT_FALSE(view->edit().doc["title"].toObject()["showCode"].toBool(true));
    for (int i = 0; i < 16; ++i) click(find<QPushButton>("longer"));
    EXPECT_EQ(view->edit().doc["title"].toObject()["dur"].toDouble(), 20);
    EXPECT_EQ(undoTexts().last(), "title length");
    find<QPushButton>("shorter");
    for (int i = 0; i < 14; ++i) click(find<QPushButton>("shorter"));
    EXPECT_EQ(view->edit().doc["title"].toObject()["dur"].toDouble(), 6);
    click(find<Switch>("on:outro"));
    EXPECT_FALSE(view->edit().doc["outro"].toObject()["on"].toBool(true));
    EXPECT_EQ(undoTexts().last(), "Show Outro");
    view->undo();
    EXPECT_TRUE(view->edit().doc["outro"].toObject()["on"].toBool(false));
    click(find<Switch>("fade"));
    EXPECT_EQ(undoTexts().last(), "Fade");

    // A title card never switched on does not play: its switch and its preview say so too.
    setEdit([](QJsonObject& d) {
        QJsonObject t = d["title"].toObject();
        t.remove("on");
        d["title"] = t;
    });
    QCoreApplication::processEvents();
    EXPECT_FALSE(find<Switch>("on:title")->isChecked());
    EXPECT_TRUE(page->picture()->veiled());
    click(find<Switch>("on:title"));
    EXPECT_TRUE(view->edit().doc["title"].toObject()["on"].toBool(false));
    EXPECT_FALSE(page->picture()->veiled());

    pictures(QStringLiteral("setup"));
}

// The Setup stage's preview plays the selected book's video: the stock intro shows its moving
// picture, not a black box, and the title card is drawn over its background video.
TEST_F(SetupRoad, BookPreviewShowsTheBooksVideo)
{
    open();
    // A bright test picture, made now, as the intro's own video and the title's background.
    const QString folder = *view->projectFolder();
    for (const char* name : {"intro.mp4", "bg.mp4"})
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=2",
                                                "-pix_fmt", "yuv420p", QDir(folder).filePath(name)}), 0);
    setEdit([](QJsonObject& d) {
        QJsonObject intro = d["intro"].toObject(), title = d["title"].toObject();
        intro["mode"] = "video";
        intro["path"] = "intro.mp4";
        title["bgMode"] = "media";
        title["bgPath"] = "bg.mp4";
        d["intro"] = intro;
        d["title"] = title;
    });
    window->resize(1400, 860);
    window->show();
    view->setStage(Stage::Setup);
    auto* page = find<SetupStage>("setupStage");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(view->setupSel, "intro");
    const auto lit = [&] {
        const QImage f = page->picture()->frame();
        if (f.isNull()) return 0.0;
        double sum = 0;
        for (int y = 0; y < f.height(); y += 8)
            for (int x = 0; x < f.width(); x += 8) sum += qGray(f.pixel(x, y));
        return sum / ((f.height() / 8 + 1) * (f.width() / 8 + 1));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lit() > 20; }, test::patient(15000))) << lit();
    EXPECT_TRUE(page->picture()->cardKey().isEmpty());   // a video intro shows no card
    if (!shotsDir().isEmpty()) {
        pictures(QStringLiteral("setup-video-intro"));   // the stage is built again at each scale
        page = find<SetupStage>("setupStage");
        ASSERT_NE(page, nullptr);
    }

    // The title card over its background video; the player is started again for it.
    click(find<QWidget>("bookRow:title"));
    ASSERT_EQ(view->setupSel, "title");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lit() > 20; }, test::patient(15000)));
    page->picture()->repaint();
    EXPECT_FALSE(page->picture()->cardKey().isEmpty());

    // A card intro has no video: the player is emptied and the card shows on black.
    click(find<QWidget>("bookRow:intro"));
    click(find<QPushButton>("choice:card"));
    EXPECT_TRUE(page->picture()->frame().isNull());
    EXPECT_EQ(page->bookPlayer()->recording(), nullptr);
}

// The project details sheet, shown by itself when a new project first opens, shows every
// camera's picture as soon as it is decoded (what the window really shows, not a fresh render).
TEST_F(SetupRoad, ProjectDetailsShowTheCamerasAtTheFirstOpening)
{
    qputenv("SK_AUDIO", "silent");
    Settings::shared().set(QStringLiteral("SYSkipDetails"), false);
    window = DocumentController::shared().open(copySession(QStringLiteral("duo")));
    ASSERT_NE(window, nullptr);
    view = window->editor();
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DetailsSheet::of(view) != nullptr; }, test::patient(60000)));
    DetailsSheet* sheet = DetailsSheet::of(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QList<QWidget*> pictures = {sheet->findChild<QWidget*>("cameraPicture0"), sheet->findChild<QWidget*>("cameraPicture1")};
    for (QWidget* w : pictures) ASSERT_NE(w, nullptr);
    const auto shown = [&](QWidget* w) {
        const QImage screen = sheet->screen()->grabWindow(sheet->winId()).toImage();
        const double dpr = screen.devicePixelRatio();
        const QRect r(w->mapTo(sheet, QPoint(0, 0)) * dpr, w->size() * dpr);
        // The empty picture is a flat dark grey; a camera's picture has light in it.
        int light = 0;
        for (int y = r.top() + 4; y < r.bottom() - 4; y += 3)
            for (int x = r.left() + 4; x < r.right() - 4; x += 3) light += qGray(screen.pixel(x, y)) > 70;
        return light > 20;
    };
    for (QWidget* w : pictures) EXPECT_TRUE(QTest::qWaitFor([&] { return shown(w); }, test::patient(20000))) << w->objectName().toStdString();
    Settings::shared().set(QStringLiteral("SYSkipDetails"), true);
}

TEST_F(SetupRoad, PreviewPlaysTheProgrammeAndExports)
{
    open();
    window->resize(1400, 860);
    window->show();
    setEdit([](QJsonObject& d) {
        QJsonObject intro = d["intro"].toObject();
        intro["mode"] = "card";
        d["intro"] = intro;
    });
    view->setStage(Stage::Preview);
    auto* page = find<PreviewStage>("previewStage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, test::patient(10000)));
    Reel* reel = view->reel();
    QStringList keys;
    for (const Reel::Part& p : reel->parts()) keys << p.key;
    EXPECT_EQ(keys, (QStringList{"intro", "title", "show", "outro"}));
    const double main0 = reel->main0();
    EXPECT_EQ(main0, 11);
    EXPECT_NEAR(reel->length(), 11 + view->edit().length() + 6, 1e-6);

    // From the title card into the conversation, the strip's playhead moving along.
    reel->seek(main0 - 0.6);
    EXPECT_EQ(reel->part()->key, "title");
    EXPECT_EQ(page->bookPicture()->isVisible(), true);
    const double x0 = page->strip()->playheadX();
    // The cameras stand where the Edit stage left them; at the join they show the conversation's
    // start, never those pictures.
    camerasAt(view->show()->length() * 0.8);
    QStringList stale;
    auto watcher = watchCanvas(page, stale);
    view->show()->setAutoTick(true);
    reel->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reel->part() && reel->part()->key == "show" && reel->t() > main0 + 0.3; }, test::patient(8000)))
        << "the reel stands at " << reel->t() << " in " << (reel->part() ? reel->part()->key.toStdString() : "no part")
        << (reel->playing() ? ", playing" : ", paused") << "; the show at " << view->show()->time()
        << (view->show()->playing() ? ", playing" : ", paused");
    EXPECT_TRUE(view->show()->playing());
    EXPECT_GT(page->strip()->playheadX(), x0);
    EXPECT_TRUE(page->canvas()->isVisible());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(" | ").toStdString();
    watcher.reset();
    reel->pause();
    view->show()->setAutoTick(false);
    EXPECT_FALSE(view->show()->playing());

    // Editing a card text reloads the reel; the picture shows the new text.
    const QString key0 = page->loadedKey();
    setEdit([](QJsonObject& d) {
        QJsonObject t = d["title"].toObject();
        t["title"] = "Another title";
        d["title"] = t;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, test::patient(10000)));
    EXPECT_NE(page->loadedKey(), key0);
    reel->seek(main0 - 3);
    QCoreApplication::processEvents();
    page->bookPicture()->repaint();
    EXPECT_TRUE(page->bookPicture()->cardKey().contains("Another title"));

    // The export panel: no marks dim the clip tile; marks make it the scope with their length.
    auto* range = find<PaintedButton>("scope:range");
    ASSERT_NE(range, nullptr);
    EXPECT_FALSE(range->isEnabled());
    EXPECT_EQ(range->toolTip(), "Mark In and Out with I and O first");
    view->inMark = 2;
    view->outMark = 8;
    emit view->stateChanged();
    click(find<PaintedButton>("scope:range"));
    EXPECT_EQ(view->exportScope, "range");
    EXPECT_EQ(find<QLabel>("exportLength")->text(), "0:06");
    EXPECT_EQ(find<QLabel>("exportSize")->text(), QStringLiteral("≈ 7.5 MB"));   // 6 s at 10 Mbit/s
    EXPECT_EQ(find<QLabel>("rangeLabel")->text(), "Range 0:06");
    click(find<PaintedButton>("scope:talk"));
    EXPECT_EQ(view->exportScope, "talk");
    click(find<PaintedButton>("format:Audio"));
    EXPECT_EQ(Settings::shared().exportFormat(), "Audio");
    EXPECT_FALSE(find<QWidget>("exportThumb")->isEnabled());
    click(find<PaintedButton>("format:1080p"));

    // The Export button starts the editor's export run.
    QSignalSpy asked(view, &Editor::exportRequested);
    click(find<PaintedButton>("exportButton"));
    EXPECT_EQ(asked.count(), 1);
    // While a run goes the panel shows its progress; afterwards the files.
    view->exporting = 0.42;
    view->exportPhase = "Mixing";
    emit view->stateChanged();
    EXPECT_EQ(find<QLabel>("exportProgress")->text(), QStringLiteral("Mixing · 42 %"));
    view->exporting.reset();
    view->exported = tmp.filePath("show.mp4");
    view->exportFiles = {tmp.filePath("show.srt"), tmp.filePath("show.png")};
    emit view->stateChanged();
    EXPECT_EQ(find<PaintedButton>("exportButton") != nullptr, true);
    // The list's symbols tell what each file is, whatever format is chosen afterwards.
    const auto symbols = [&] {
        QStringList out;
        for (int i = 0; i < 3; ++i) {
            auto* icon = find<QLabel>(QStringLiteral("exportedIcon:%1").arg(i));
            out << (icon ? icon->property("symbol").toString() : QStringLiteral("none"));
        }
        return out;
    };
    EXPECT_EQ(symbols(), (QStringList{"film", "doc.text", "photo"}));
    click(find<PaintedButton>("format:Audio"));
    EXPECT_EQ(symbols(), (QStringList{"film", "doc.text", "photo"}));
    view->exported = tmp.filePath("show.m4a");
    emit view->stateChanged();
    click(find<PaintedButton>("format:1080p"));
    EXPECT_EQ(symbols()[0], "waveform");
    view->exported = tmp.filePath("show.mp4");
    emit view->stateChanged();
    panelPictures();

    // Clearing the range puts the scope back on the episode only when it was the range.
    click(find<PaintedButton>("scope:range"));
    click(find<PaintedButton>("clearRange"));
    EXPECT_EQ(view->exportScope, "episode");
    EXPECT_FALSE(view->inMark);

    view->inMark = 2;
    view->outMark = 8;
    reel->seek(main0 + 4);
    emit view->stateChanged();
    pictures(QStringLiteral("preview"));
    reel->seek(2);
    QTest::qWait(100);
    const QString out = shotsDir();
    if (!out.isEmpty()) { EXPECT_TRUE(window->grab().save(out + QStringLiteral("/preview-intro.png"))); }
}

// Entering the Preview stage: the panel's length and size follow the reel once it has loaded,
// and turning the key hints off leaves the transport row where it was, also when the stage is
// built again.
TEST_F(SetupRoad, PreviewPanelFollowsTheReelAndKeyHintsMoveNothing)
{
    open();
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view->setStage(Stage::Preview);
    auto* page = find<PreviewStage>("previewStage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading() && view->reel()->length() > 0; }, test::patient(10000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QLabel>("exportLength")->text(), clock(view->reel()->length()));
    EXPECT_NE(find<QLabel>("exportSize")->text(), QStringLiteral("≈ 0 bytes"));

    const auto markAt = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        auto* mark = find<QLabel>("markHint");
        EXPECT_NE(mark, nullptr);
        EXPECT_NE(find<QWidget>("keyBadge:I"), nullptr);
        return mark ? mark->mapTo(window, QPoint(0, 0)) : QPoint();
    };
    const QPoint on = markAt();
    Settings::shared().set("keyHints", false);
    EXPECT_EQ(markAt(), on);
    view->setStage(Stage::Edit);
    view->setStage(Stage::Preview);
    EXPECT_EQ(markAt(), on);
    Settings::shared().remove("keyHints");
}

// Switching to the light look with the editor open: every text of the shot inspector reads
// against the light panel, as it would had the inspector been built in the light look.
TEST_F(SetupRoad, TheLightLookLeavesTheInspectorReadable)
{
    Settings::shared().set("appearance", QStringLiteral("dark"));
    open();
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view->ui.right = true;
    emit view->stateChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { auto* w = find<QWidget>("shotInspector"); return w && w->isVisible(); }, test::patient(5000)));
    Settings::shared().set("appearance", QStringLiteral("light"));
    const auto faint = [&] {
        QStringList out;
        auto* column = find<QWidget>("inspectorColumn");
        if (!column) return QStringList{"no column"};
        for (QLabel* l : column->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(column) || l->text().trimmed().isEmpty() || !l->styleSheet().isEmpty()) continue;
            const QColor ink = l->palette().color(l->foregroundRole());
            const int ground = 240;   // the light panel
            const double a = ink.alphaF();
            const double seen = qGray(ink.rgb()) * a + ground * (1 - a);
            if (ground - seen < 50) out << l->text();
        }
        return out;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return faint().isEmpty(); }, test::patient(5000))) << faint().join(" | ").toStdString();
}

// The export panel's Export button runs a real export for each scope: the whole episode with
// its books, the conversation alone and the marked range, and each file is as long as the
// panel said it would be.
TEST_F(SetupRoad, ExportPanelExportsEachScopeAtItsLength)
{
    open();
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    setPieces({{2, 6}, {9, 12}});
    setEdit([](QJsonObject& d) {
        QJsonObject intro = d["intro"].toObject();
        intro["mode"] = "card";
        intro["dur"] = 3;
        d["intro"] = intro;
        QJsonObject title = d["title"].toObject();
        title["dur"] = 2;
        d["title"] = title;
    });
    Settings::shared().set("exportFormat", QStringLiteral("720p"));
    view->setStage(Stage::Preview);
    auto* page = find<PreviewStage>("previewStage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, test::patient(10000)));
    Reel* reel = view->reel();
    const double talk = view->edit().length();
    ASSERT_NEAR(talk, 7, 1e-6);
    ASSERT_NEAR(reel->main0(), 5, 1e-6);
    const double episode = reel->length();
    ASSERT_GT(episode, talk + 5);   // the outro plays after the conversation

    const QString exports = tmp.filePath("exports");
    QDir().mkpath(exports);
    struct Case { const char* scope; const char* file; double want; };
    view->inMark = 1.5;
    view->outMark = 5.5;
    emit view->stateChanged();
    const Case cases[] = {{"episode", "episode.mp4", episode}, {"talk", "talk.mp4", talk}, {"range", "clip.mp4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        click(find<PaintedButton>(QStringLiteral("scope:") + c.scope));
        ASSERT_EQ(view->exportScope, c.scope);
        EXPECT_EQ(find<QLabel>("exportLength")->text(), clock(c.want));
        EXPECT_EQ(find<QLabel>("exportSize")->text(), QStringLiteral("≈ ") + setup::byteText(Exporter::estimatedBytes(Exporter::Format::HD, c.want)));
        click(find<PaintedButton>("exportButton"));
        QFileDialog* dlg = view->exportRunner()->dialog();
        ASSERT_NE(dlg, nullptr);
        const QString target = QDir(exports).filePath(c.file);
        dlg->setDirectory(exports);
        dlg->selectFile(c.file);
        if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText(c.file);
        QMetaObject::invokeMethod(dlg, "accept");
        ASSERT_TRUE(view->exporting.has_value());
        // The panel shows the run's progress in place of the button, as the run goes: its
        // phases and a growing percentage.
        EXPECT_TRUE(QTest::qWaitFor([&] { auto* l = find<QLabel>("exportProgress"); return l && l->isVisible(); }, test::patient(5000)));
        QStringList seen;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (auto* l = find<QLabel>("exportProgress"); l && (seen.isEmpty() || seen.last() != l->text())) seen << l->text();
            return !view->exporting.has_value();
        }, test::patient(240000)));
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& t) { return t.startsWith("Rendering · ") && !t.endsWith(" 0 %"); }))
            << seen.join(" | ").toStdString();
        ASSERT_EQ(view->exported.value_or(QString()), target);
        const media::MediaInfo info = media::probe(target);
        EXPECT_NEAR(info.duration, c.want, 0.1) << c.file;
        if (auto* sheet = window->findChild<ExportSheet*>("exportSheet"); sheet && sheet->isVisible()) sheet->doneButton()->click();
        QCoreApplication::processEvents();
    }
}

// A real export run from the panel, and a real click on the panel's Cancel, held as a person
// holds it: the progress goes on changing while the button is down, and the export stops.
TEST_F(SetupRoad, ExportPanelCancelStopsARunningExport)
{
    open();
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Settings::shared().set("exportFormat", QStringLiteral("1080p"));
    view->setStage(Stage::Preview);
    auto* page = find<PreviewStage>("previewStage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, test::patient(10000)));
    const QString exports = tmp.filePath("exports");
    QDir().mkpath(exports);
    const QString target = QDir(exports).filePath("episode.mp4");
    click(find<PaintedButton>("exportButton"));
    QFileDialog* dlg = view->exportRunner()->dialog();
    ASSERT_NE(dlg, nullptr);
    dlg->setDirectory(exports);
    dlg->selectFile("episode.mp4");
    if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText("episode.mp4");
    QMetaObject::invokeMethod(dlg, "accept");
    ASSERT_TRUE(view->exporting.has_value());
    // Pressed while the pictures are rendered, when the progress moves every frame.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* l = find<QLabel>("exportProgress");
        return l && l->isVisible() && l->text().startsWith("Rendering · ");
    }, test::patient(120000)));
    auto* cancel = find<QPushButton>("cancelExport");
    ASSERT_NE(cancel, nullptr);
    const QPoint at = cancel->mapTo(window, cancel->rect().center());
    const QString before = find<QLabel>("exportProgress")->text();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::qWait(120);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    const bool stopped = QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(10000));
    EXPECT_TRUE(stopped) << "still exporting after the click; the progress read " << before.toStdString();
    if (!stopped && view->cancelExport) {
        view->cancelExport();
        QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(60000));
    }
    EXPECT_FALSE(view->exported.has_value());
    EXPECT_FALSE(QFileInfo::exists(target));
    // The panel offers the Export button again.
    QCoreApplication::processEvents();
    auto* again = find<PaintedButton>("exportButton");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
}

// After a seek or skip while paused (the keys Home, Up and Down, a click on the strip), the
// picture shown is the one of the part and moment under the playhead, as soon as it arrives:
// the intro's first picture at 0:00, each book's own video picture, and on entering the
// conversation from a book never the cameras' pictures of where the Edit stage left them.
TEST_F(SetupRoad, PreviewShowsEachPartsPictureAfterAPausedSeek)
{
    // The books play the stock intro, title background and outro videos.
    qputenv("SKEINLY_RESOURCES", QByteArray(SK_BOOK_MEDIA_DIR));
    struct Unset { ~Unset() { qunsetenv("SKEINLY_RESOURCES"); } } unset;
    open();
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ShowPlayer* show = view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return show->length() > 0; }, test::patient(10000)));
    // The Edit stage leaves the cameras far into the show.
    camerasAt(show->length() * 0.8);

    view->setStage(Stage::Preview);
    auto* page = find<PreviewStage>("previewStage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading() && view->reel()->length() > 0; }, test::patient(10000)));
    Reel* reel = view->reel();
    TrackPlayer& bookPlayer = reel->book();
    QStringList keys;
    for (const Reel::Part& p : reel->parts()) keys << p.key;
    ASSERT_EQ(keys, (QStringList{"intro", "title", "show", "outro"}));
    ASSERT_FALSE(reel->playing());

    QStringList stale;
    const auto watcher = watchCanvas(page, stale);

    const QString out = shotsDir();
    // A book part: the stage draws the book player's picture for this moment of this book; where
    // no card covers it, the middle of what is drawn has the colour of the book's video there.
    const auto bookShown = [&](const QString& key, const QString& shot) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(reel->part());
        ASSERT_EQ(reel->part()->key, key);
        const double local = reel->t() - reel->part()->start;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const double d = bookPlayer.recording() ? bookPlayer.recording()->duration : 0;
            const double want = d > 0 ? std::fmod(local, d) : local;
            return bookPlayer.recording() && bookPlayer.frameSettled() && !bookPlayer.frame().isNull() &&
                   std::abs(bookPlayer.frameTime() - want) < 0.1;
        }, test::patient(5000))) << "the book player never showed its picture for " << local;
        QTest::qWait(30);
        BookPicture* pic = page->bookPicture();
        EXPECT_TRUE(pic->isVisible());
        EXPECT_EQ(pic->frame().cacheKey(), bookPlayer.frame().cacheKey()) << "the stage shows another picture";
        if (setup::cardOpacity(reel->part()->dur, local) == 0 || key != "title") {
            auto reader = media::VideoReader::open(reel->loaded());
            ASSERT_TRUE(reader && reader->seek(bookPlayer.frameTime()) == media::ReadStatus::Ok);
            const QImage truth = reader->image();
            const QImage drawn = pic->grab().toImage();
            const QColor got = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
            const QColor want = truth.pixelColor(truth.width() / 2, truth.height() / 2);
            EXPECT_LT(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()), 40)
                << got.name().toStdString() << " drawn for " << want.name().toStdString();
        }
        if (!out.isEmpty()) EXPECT_TRUE(window->grab().save(out + QStringLiteral("/preview-seek-%1.png").arg(shot)));
    };
    const auto showShown = [&](const QString& shot) {
        ASSERT_TRUE(reel->part());
        ASSERT_EQ(reel->part()->key, "show");
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->canvas()->isVisible(); }, test::patient(5000)));
        QTest::qWait(100);
        if (!out.isEmpty()) EXPECT_TRUE(window->grab().save(out + QStringLiteral("/preview-seek-%1.png").arg(shot)));
    };

    // 0:00: the intro's first picture, without anything played.
    EXPECT_EQ(reel->t(), 0);
    bookShown("intro", "1-intro-0");
    QTest::keyClick(window, Qt::Key_Down);
    bookShown("title", "2-title");
    QTest::keyClick(window, Qt::Key_Down);
    showShown("3-conversation");
    QTest::keyClick(window, Qt::Key_Down);
    bookShown("outro", "4-outro");
    QTest::keyClick(window, Qt::Key_Home);
    bookShown("intro", "5-intro-home");
    // A click on the strip, in the middle of the title card's block.
    ProgramStrip* strip = page->strip();
    const QList<double> w = setup::widths(strip->parts(), strip->width(), 84);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int(w[0] + w[1] / 2), strip->height() / 2));
    bookShown("title", "6-title-strip");
    // Back into the conversation from its end: Up from the outro's start.
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    showShown("7-conversation-up");
    EXPECT_TRUE(stale.isEmpty()) << stale.join(" | ").toStdString();
}
