// The export run from the editor: Ctrl+E's save dialog, the phases with their progress, the
// side files, the finished sheet, and Cancel in each phase.
#include "editor_support.h"
#include "effects/CameraFX.h"
#include "effects/FXJobs.h"
#include "playback/ShowPlayer.h"
#include "sheets/ExportPlan.h"
#include "sheets/ExportRunner.h"
#include "sheets/ExportSheet.h"
#include "sheets/FXPlan.h"
#include "sheets/FXSheet.h"
#include "kit/ColourField.h"
#include "kit/ScrubField.h"
#include "document/Desktop.h"
#include "document/Document.h"
#include <QUndoStack>
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

using namespace sk;
using ExportRun = test::EditorTest;
namespace EP = sk::ExportPlan;

TEST(ExportPlan, NamesScopesAndTexts)
{
    using S = EP::Scope;
    EXPECT_EQ(EP::scopeOf("episode", false), S::Episode);
    EXPECT_EQ(EP::scopeOf("range", true), S::Range);
    EXPECT_EQ(EP::scopeOf("range", false), S::Episode); // marks that make no range
    EXPECT_EQ(EP::scopeOf("talk", true), S::Talk);
    EXPECT_EQ(EP::scopeOf("Episode", true), S::Talk);   // only the exact texts count

    EXPECT_EQ(EP::proposedName("Interview", S::Episode, Exporter::Format::H264), "Interview.mp4");
    EXPECT_EQ(EP::proposedName("Interview", S::Range, Exporter::Format::HEVC), "Interview clip.mp4");
    EXPECT_EQ(EP::proposedName("Interview", S::Talk, Exporter::Format::Audio), "Interview.m4a");
    // A title is made a file name as project files are: no folders, no hidden file, never empty.
    EXPECT_EQ(EP::proposedName("Part 1/2", S::Episode, Exporter::Format::H264), "Part 1 2.mp4");
    EXPECT_EQ(EP::proposedName("a:b?", S::Range, Exporter::Format::H264), "a b clip.mp4");
    EXPECT_EQ(EP::proposedName("..hidden", S::Episode, Exporter::Format::H264), "hidden.mp4");
    EXPECT_EQ(EP::proposedName("", S::Episode, Exporter::Format::H264), "Untitled.mp4");
    EXPECT_EQ(EP::exportsFolder("/s/versions/show 2026-12-17 030000.skeinly"), QString("/s/exports"));
    EXPECT_EQ(EP::exportsFolder("/s/show.skeinly"), QString("/s/exports"));
    EXPECT_EQ(EP::exportsFolder(""), std::nullopt);
    EXPECT_EQ(EP::withExtension("/x/a", Exporter::Format::H264), "/x/a.mp4");
    EXPECT_EQ(EP::withExtension("/x/a.MP4", Exporter::Format::H264), "/x/a.MP4");

    EXPECT_EQ(EP::progressLabel("Rendering", 0.45), "Rendering · 45 %");
    EXPECT_EQ(EP::progressLabel("Rendering", 0.999), "Rendering · 99 %");
    EXPECT_EQ(EP::progressLabel("Rendering", 1), "Rendering · 100 %");
    EXPECT_EQ(EP::progressLabel("", 0), " · 0 %");
    EXPECT_EQ(EP::runningNote(true),
              "You can keep editing in other windows. Your computer won't go to sleep until it's done.");
    EXPECT_EQ(EP::runningNote(false), "You can keep editing in other windows.");
    EXPECT_EQ(EP::runningTitle("takes"), "Exporting “takes”");
    EXPECT_EQ(EP::finishedLabel("/a/b/takes clip.mp4"), "Exported takes clip.mp4");

    // Outside the episode the books are off for the run; the episode keeps them as stored.
    Edit e(QJsonObject{{"intro", QJsonObject{{"on", true}, {"url", "x"}}}, {"title", "broken"}}, {});
    const Edit talk = EP::runEdit(e, S::Talk);
    EXPECT_EQ(talk.doc["intro"].toObject(), (QJsonObject{{"on", false}, {"url", "x"}}));
    EXPECT_EQ(talk.doc["title"].toObject(), (QJsonObject{{"on", false}}));
    EXPECT_EQ(talk.doc["outro"].toObject(), (QJsonObject{{"on", false}}));
    EXPECT_EQ(EP::runEdit(e, S::Episode).doc, e.doc);

    QTemporaryDir dir;
    const QString input = dir.filePath("cam.mp4");
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_TRUE(EP::refusal(input, {input}).has_value());
    EXPECT_FALSE(EP::refusal(dir.filePath("out.mp4"), {input}).has_value());
}

namespace {

// Types a path into the save dialog, its folder first as a user would go there.
void choose(QFileDialog* dlg, const QString& path)
{
    dlg->setDirectory(QFileInfo(path).absolutePath());
    dlg->selectFile(QFileInfo(path).fileName());
    // With the name field focused the dialog leaves it alone; type into it as a user does.
    if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText(QFileInfo(path).fileName());
    QCoreApplication::processEvents();
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gil's camera is two part files; Fay gets a camera effect; a few seconds of talk are kept.
void prepare(test::EditorTest& t, double exposure)
{
    t.setPieces({{2, 6}});
    const QString fay = t.people().value(0);
    t.setEdit([&](QJsonObject& d) { d["fx"] = QJsonObject{{fay, QJsonObject{{"exposure", exposure}}}}; });
    t.view->exportScope = "talk";
}

} // namespace

TEST_F(ExportRun, CtrlEProposesRefusesRunsAndShowsTheFiles)
{
    open("takes");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    prepare(*this, 0.3);
    // Words for the caption file.
    ProjectDocument value = view->document()->value();
    value.json["words"] = QJsonObject{{people()[0], QJsonArray{QJsonObject{{"w", "Hello"}, {"t0", 3.0}, {"t1", 3.4}},
                                                                QJsonObject{{"w", "there ."}, {"t0", 3.5}, {"t1", 3.9}}}}};
    view->document()->setValue(value);
    ExportRunner* runner = view->exportRunner();

    ASSERT_TRUE(press(Qt::Key_E, Qt::ControlModifier));
    QFileDialog* dlg = runner->dialog();
    ASSERT_NE(dlg, nullptr);
    const QString exports = QFileInfo(view->document()->path()).absoluteDir().filePath("exports");
    EXPECT_TRUE(QFileInfo(exports).isDir());
    EXPECT_EQ(QDir(dlg->directory()).canonicalPath(), QDir(exports).canonicalPath());
    EXPECT_EQ(QFileInfo(dlg->selectedFiles().value(0)).fileName(), "takes.mp4");
    EXPECT_FALSE(press(Qt::Key_E, Qt::ControlModifier) && runner->dialog() != dlg); // one dialog at a time

    // A recording, the second part of a joined camera, or the project file are refused.
    const QStringList inputs = runner->inputs();
    ASSERT_TRUE(inputs.contains(view->document()->path()));
    const auto gilB = std::find_if(inputs.begin(), inputs.end(), [](const QString& p) { return p.endsWith("gil-a.mp4"); });
    ASSERT_NE(gilB, inputs.end());
    // The project saves itself aside a few seconds after a change; that save is over first, so
    // only the refused export could change the file here, however slow the machine.
    Document* doc = view->document();
    ASSERT_TRUE(QTest::qWaitFor([doc] { return !doc->autosavePending() && !doc->savingAside(); },
                                test::patient(Document::autosaveDelayMs + 1000)));
    for (const QString& refused : {*gilB, view->document()->path()}) {
        const QByteArray before = bytes(refused);
        choose(dlg, refused);
        QMetaObject::invokeMethod(dlg, "accept");
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(view->exporting.has_value());
        auto* box = dlg->findChild<QMessageBox*>("alert");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains("Choose another name")) << box->text().toStdString();
        box->accept();
        QCoreApplication::processEvents();
        EXPECT_EQ(bytes(refused), before);
    }

    // A new name runs: camera effects, voices, rendering, with the progress sheet.
    QStringList phases;
    bool sheetSeen = false;
    QObject::connect(runner, &ExportRunner::changed, view, [&] {
        if (view->exporting && (phases.isEmpty() || phases.back() != view->exportPhase)) phases << view->exportPhase;
        auto* sheet = window->findChild<ExportSheet*>("exportSheet");
        if (sheet && sheet->isVisible() && view->exporting) sheetSeen = true;
    });
    const QString target = QDir(exports).filePath("takes.mp4");
    choose(dlg, target);
    QMetaObject::invokeMethod(dlg, "accept");
    ASSERT_TRUE(view->exporting.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(240000)));
    // The first text is the one left from the previous run (none in a new window).
    EXPECT_EQ(phases, (QStringList{"", "Applying camera effects", "Cleaning up voices", "Rendering"}));
    EXPECT_TRUE(sheetSeen);
    ASSERT_EQ(view->exported.value_or("").toStdString(), target.toStdString());
    EXPECT_TRUE(QFileInfo(target).size() > 1000);
    const Exporter::SideFilePaths side = Exporter::sideFilePaths(target);
    EXPECT_EQ(view->exportFiles, (QStringList{side.srt, side.thumbnail}));
    EXPECT_EQ(bytes(side.srt), "1\n00:00:01,000 --> 00:00:01,899\nHello there.\n");
    EXPECT_EQ(QImage(side.thumbnail).size(), QSize(1280, 720));

    // The finished sheet names the file; Done puts it away.
    auto* sheet = window->findChild<ExportSheet*>("exportSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel*>("exportedLabel")->text(), "Exported takes.mp4");
    EXPECT_TRUE(sheet->revealButton()->isVisible());
    sheet->doneButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    // The result stays for the Preview stage's panel until the next export; the sheet does not
    // come back when the stage changes.
    EXPECT_EQ(view->exported.value_or(""), target);
    view->setStage(Stage::Preview);
    view->setStage(Stage::Edit);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(view->exported.value_or(""), target);
    // The camera-effect render was made first and is what the player shows now.
    EXPECT_TRUE(view->fx()->using_(people()[0]).has_value());
}

TEST_F(ExportRun, CancelInEachPhaseLeavesNoNewFileAndKeepsTheOldExport)
{
    open("takes");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ExportRunner* runner = view->exportRunner();
    const QString exports = QFileInfo(view->document()->path()).absoluteDir().filePath("exports");
    QDir().mkpath(exports);
    const QString target = QDir(exports).filePath("takes.mp4");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export");
    }
    double exposure = 0.2;
    for (const QString phase : {"Applying camera effects", "Cleaning up voices", "Rendering"}) {
        SCOPED_TRACE(phase.toStdString());
        prepare(*this, exposure += 0.1); // settings never rendered yet
        view->exportPhase.clear();
        const auto stopAt = QObject::connect(runner, &ExportRunner::changed, view, [&] {
            if (view->exporting && view->exportPhase == phase) runner->cancel();
        });
        runner->begin(target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(240000)));
        QObject::disconnect(stopAt);
        EXPECT_EQ(view->exportPhase, phase);
        EXPECT_FALSE(view->exported.has_value());
        EXPECT_EQ(window->findChild<QMessageBox*>("alert"), nullptr); // a cancel says nothing
        EXPECT_EQ(bytes(target), "an older export");
        EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), QStringList{"takes.mp4"});
        auto* sheet = window->findChild<ExportSheet*>("exportSheet");
        EXPECT_TRUE(!sheet || !sheet->isVisible());
    }
}

// An export cancelled in the Preview stage leaves the one before it as the last export: its
// files are still there, and the panel's "Exported" list shows them again.
TEST_F(ExportRun, ACancelledExportKeepsTheEarlierFilesListed)
{
    open("takes");
    window->resize(1500, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    setPieces({{2, 5}});
    view->exportScope = "talk";
    Settings::shared().set("exportFormat", QStringLiteral("Audio"));
    view->setStage(Stage::Preview);
    Workspace::of(view)->refreshStage();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* panel = window->findChild<QWidget*>("exportPanel");
        return panel && panel->isVisible();
    }, test::patient(10000)));
    ExportRunner* runner = view->exportRunner();
    const QString exports = QFileInfo(view->document()->path()).absoluteDir().filePath("exports");
    QDir().mkpath(exports);
    // The names the visible "Exported" list shows, none when it is not there.
    const auto listed = [&] {
        QCoreApplication::processEvents();
        QStringList names;
        // The file names lie beside their symbols, in the body of the group.
        for (QLabel* icon : window->findChildren<QLabel*>(QRegularExpression("^exportedIcon:")))
            if (icon->isVisible())
                for (QLabel* l : icon->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                    if (l->isVisible() && !l->toolTip().isEmpty() && !names.contains(l->toolTip())) names << l->toolTip();
        return names;
    };
    const QString first = QDir(exports).filePath("first.m4a");
    runner->begin(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(120000)));
    ASSERT_EQ(view->exported.value_or(""), first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"first.m4a"}; }, test::patient(3000)))
        << listed().join(", ").toStdString();

    for (const QString phase : {"Cleaning up voices", "Mixing"}) {
        SCOPED_TRACE(phase.toStdString());
        const auto stopAt = QObject::connect(runner, &ExportRunner::changed, view, [&] {
            if (view->exporting && view->exportPhase == phase) runner->cancel();
        });
        view->exportPhase.clear();
        runner->begin(QDir(exports).filePath("second.m4a"));
        EXPECT_TRUE(listed().isEmpty()) << "the progress replaces the list while the run goes";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(120000)));
        QObject::disconnect(stopAt);
        EXPECT_EQ(view->exportPhase, phase);
        EXPECT_FALSE(QFileInfo::exists(QDir(exports).filePath("second.m4a")));
        EXPECT_EQ(view->exported.value_or(""), first);
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"first.m4a"}; }, test::patient(3000)))
            << listed().join(", ").toStdString();
    }
    // Outside the Preview stage the earlier result, once seen, brings no sheet back.
    view->setStage(Stage::Edit);
    QCoreApplication::processEvents();
    auto* sheet = window->findChild<ExportSheet*>("exportSheet");
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    Settings::shared().remove("exportFormat");
}

// Pictures of the sheet, running and finished, in both appearances and at two interface scales.
TEST_F(ExportRun, SheetPictures)
{
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "SK_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    open("takes");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* sheet = window->findChild<ExportSheet*>("exportSheet");
    ASSERT_NE(sheet, nullptr);
    const QString look = qEnvironmentVariable("SY_LOOK", "classic");
    for (const QString appearance : {"dark", "light"})
        for (double scale : {1.0, 1.3}) {
            Settings::shared().set("appearance", appearance);
            Settings::shared().set("uiScale", scale);
            Theme::applyAppearance(window, Settings::shared());
            const QString tag = QString("%1-%2-%3").arg(look, appearance).arg(scale);
            view->exportPhase = "Rendering";
            view->exporting = 0.45;
            sheet->refresh();
            QTest::qWait(50);
            EXPECT_TRUE(sheet->grab().toImage().save(out + "/export-running-" + tag + ".png"));
            view->exporting.reset();
            view->exported = "/tmp/takes.mp4";
            sheet->refresh();
            QTest::qWait(50);
            EXPECT_TRUE(sheet->grab().toImage().save(out + "/export-finished-" + tag + ".png"));
            view->exported.reset();
            sheet->refresh();

            // The camera-effects sheet with a treated background and its still.
            view->openEffects(people()[0]);
            auto* fx = window->findChild<FXSheet*>("fxSheet");
            if (!fx) continue;
            fx->preset("Soft focus background");
            EXPECT_TRUE(QTest::qWaitFor([&] { return fx->still().has_value(); }, test::patient(20000)));
            QTest::qWait(300);
            EXPECT_TRUE(fx->grab().toImage().save(out + "/effects-" + tag + ".png"));
            fx->close();
            QTest::qWait(10);
        }
    Settings::shared().remove("appearance");
    Settings::shared().remove("uiScale");
}

// ---- The camera-effects sheet ----

TEST(FXPlan, TextsPresetsFramesAndFooter)
{
    using namespace sk::FXPlan;
    EXPECT_EQ(percentText(0.29), "28 %");
    EXPECT_EQ(percentText(0.35), "35 %");
    EXPECT_EQ(percentText(0.8), "80 %");
    EXPECT_EQ(signedText(0.12), "+12");
    EXPECT_EQ(signedText(-0.3), "-30");
    EXPECT_EQ(signedText(0), "+0");
    CameraFX::Settings s;
    s.bg = "image";
    s.color = "#ffffff";
    EXPECT_EQ(applyPreset(s, "Just better light").bg, "image"); // keeps the background
    EXPECT_EQ(applyPreset(s, "Brand colour backdrop").color, "#17142a");
    EXPECT_EQ(firstFrame(-3, 10), 0);
    EXPECT_EQ(firstFrame(20, 10), 10);
    EXPECT_EQ(firstFrame(7.5, 0), 0);
    CameraFX::Settings fx;
    fx.light = 0.3;
    EXPECT_EQ(footerState(fx, true, true, true), Footer::Rendering);
    EXPECT_EQ(footerState(fx, true, false, true), Footer::Applied);
    EXPECT_EQ(footerState(fx, true, false, false), Footer::NotApplied);
    EXPECT_EQ(footerState(fx, false, false, false), Footer::NoEffects);
    EXPECT_EQ(footerState(CameraFX::Settings(), true, false, false), Footer::NoEffects);
    EXPECT_EQ(footerText(Footer::NoEffects, "them"), "No effects: them's recording plays as it is.");
    EXPECT_EQ(footerText(Footer::Rendering, "Ada", 0.456), "Applying the effects to Ada's recording… 45 %");
    const QList<ProjectDocument::Person> people{{"p0", "A", "host", "a.mp4", 0}, {"p1", "S", "screen", "s.mp4", 0},
                                                {"p2", "C", "guest", "c.mp4", 0}};
    const auto shown = offered(people, [](const QString& id) { return id != "p2"; });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, "p0");
}

TEST_F(ExportRun, EffectsSheetIsOneStepClosedByDoneEscOrApply)
{
    open("takes");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString fay = people()[0];
    const QJsonObject before = view->edit().doc;
    QUndoStack* undo = view->undoStack();
    const int steps = undo->count();

    // Five sliders moved, then Esc: one step, which undoes all of them.
    view->openEffects(fay);
    auto* sheet = window->findChild<FXSheet*>("fxSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->still().has_value(); }, test::patient(20000))); // a before-and-after still
    int moved = 0;
    for (ScrubField* f : sheet->findChildren<ScrubField*>())
        if (f->objectName() != "fxFrame" && f->isVisibleTo(sheet) && moved < 5) {
            QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(f->width() * 0.85, f->height() / 2));
            ++moved;
        }
    EXPECT_EQ(moved, 4); // face light, brightness, warmth, smoothing while "As recorded"
    sheet->chooseBackground("blur");
    EXPECT_EQ(undo->count(), steps); // live while the sheet is open
    EXPECT_TRUE(view->gestureOpen());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(view->gestureOpen());
    EXPECT_FALSE(view->fxFor.has_value());
    ASSERT_EQ(undo->count(), steps + 1);
    EXPECT_EQ(undo->text(undo->count() - 1), "Camera effects");
    EXPECT_EQ(view->edit().fx(fay).bg, "blur");
    undo->undo();
    EXPECT_EQ(view->edit().doc, before);
    undo->redo();

    // Done without a change records nothing.
    view->openEffects(fay);
    sheet = window->findChild<FXSheet*>("fxSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("fxDone")->click();
    EXPECT_EQ(undo->count(), steps + 1);

    // Apply commits first and starts the render; the footer follows the job.
    QTest::qWait(10);
    view->openEffects(fay);
    sheet = window->findChild<FXSheet*>("fxSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->preset("Just better light");
    EXPECT_TRUE(sheet->footerText().startsWith("Not applied yet.")) << sheet->footerText().toStdString();
    auto* apply = sheet->findChild<QPushButton*>("fxApply");
    ASSERT_TRUE(apply->isVisibleTo(sheet));
    apply->click();
    EXPECT_EQ(undo->count(), steps + 2);
    EXPECT_TRUE(view->fx()->running(fay));
    EXPECT_TRUE(sheet->footerText().startsWith("Applying the effects to")) << sheet->footerText().toStdString();
    // The render keeps the computer awake until it ends, as an export does.
    EXPECT_TRUE(KeepAwake::held().contains("Rendering camera effects"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->fx()->running(fay); }, test::patient(120000)));
    EXPECT_FALSE(KeepAwake::held().contains("Rendering camera effects"));
    EXPECT_TRUE(sheet->footerText().startsWith("Applied:")) << sheet->footerText().toStdString();
    sheet->close(); // the window's close button
    EXPECT_FALSE(view->fxFor.has_value());
    EXPECT_EQ(undo->count(), steps + 2);
}

// The sheet as drawn: strengths are drag fields (press anywhere, double-click resets), the
// colour shows the chosen colour, each person's chip carries their colour's dot, the footer its
// symbol, the chips follow the project, and a treated background says when the segmentation
// model is missing.
TEST_F(ExportRun, EffectsSheetAsDrawn)
{
    open("takes");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString fay = people()[0];
    // The controls' column holds the background tiles and the fields whole at both scales.
    for (double scale : {1.3, 1.0}) {
        Settings::shared().set("uiScale", scale);
        view->openEffects(fay);
        auto* sheet = window->findChild<FXSheet*>("fxSheet");
        ASSERT_NE(sheet, nullptr);
        QTest::qWait(50);
        auto* area = sheet->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width()) << "scale " << scale;
        sheet->close();
        QTest::qWait(10);
    }
    Settings::shared().remove("uiScale");
    view->openEffects(fay);
    auto* sheet = window->findChild<FXSheet*>("fxSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::qWait(50);
    auto* symbol = sheet->findChild<QLabel*>("fxFooterSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->property("symbol").toString(), "checkmark.circle");
    EXPECT_FALSE(symbol->pixmap().isNull());

    sheet->chooseBackground("blur");
    EXPECT_EQ(sheet->modelNote(), CameraFX::status());
    auto* blur = sheet->findChild<ScrubField*>("row-Blur");
    ASSERT_NE(blur, nullptr);
    ASSERT_TRUE(blur->isVisibleTo(sheet));
    QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(int(blur->width() * 0.8), blur->height() / 2));
    EXPECT_NEAR(view->edit().fx(fay).blur, 0.8, 0.02);
    QTest::mouseDClick(blur, Qt::LeftButton, {}, QPoint(int(blur->width() * 0.2), blur->height() / 2));
    EXPECT_DOUBLE_EQ(view->edit().fx(fay).blur, 0.5);
    EXPECT_EQ(symbol->property("symbol").toString(), "clock");

    sheet->write([](CameraFX::Settings& s) { s.bg = "color"; s.color = "#2a6bd1"; });
    auto* colour = sheet->findChild<ColourField*>("row-Colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->isVisibleTo(sheet));
    EXPECT_EQ(colour->current(), std::optional<QString>("#2a6bd1"));

    // The chip shows its person's colour.
    auto* chip = sheet->findChild<QAbstractButton*>("chip-" + fay);
    ASSERT_NE(chip, nullptr);
    const QImage face = chip->grab().toImage();
    const QColor dot = personColor(0);
    bool found = false;
    for (int y = 0; y < face.height() && !found; ++y)
        for (int x = 0; x < face.width() && !found; ++x) {
            const QColor c = face.pixelColor(x, y);
            found = std::abs(c.red() - dot.red()) + std::abs(c.green() - dot.green()) + std::abs(c.blue() - dot.blue()) < 30;
        }
    EXPECT_TRUE(found);

    // A person renamed while the sheet is open: the chip follows.
    renamePerson(0, "Fay Renamed");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* c = sheet->findChild<QAbstractButton*>("chip-" + fay);
        return c && c->text() == "Fay Renamed";
    }, test::patient(5000)));
    sheet->close();
}

// Without the segmentation model a treated background says so; "As recorded" needs no model.
TEST(FXSheetModel, TreatedBackgroundNamesTheMissingModel)
{
    CameraFX::Settings now;
    FXSheet::Host host;
    host.people = {{"p0", "Ada", "host", "a.mp4", 0}};
    host.settings = [&](const QString&) { return now; };
    host.set = [&](const QString&, const CameraFX::Settings& s) { now = s; };
    host.modelStatus = [] { return QStringLiteral("Background effects need the person-segmentation model."); };
    FXSheet sheet(nullptr, host, "p0");
    EXPECT_EQ(sheet.modelNote(), "");
    for (const char* bg : {"blur", "mono", "color", "image"}) {
        sheet.chooseBackground(bg);
        EXPECT_EQ(sheet.modelNote(), "Background effects need the person-segmentation model.") << bg;
    }
    host.modelStatus = [] { return QString(); };
    FXSheet ready(nullptr, host, "p0");
    EXPECT_EQ(ready.modelNote(), "");
}
