// The whole road in a real window: the program starts and greets, a generated three-person
// session (with a screen recording) is opened from the welcome window, the project details are
// asked once and start the transcription, automatic switching runs from the palette's options
// popover, the titles come from the Graphics panel's gallery, a shot's look is set in the inspector, a cut is trimmed on the timeline, the
// intro card is set up, "1080p" is exported from the export panel, the file plays, its captions
// hold the transcript, and the project reopens with every change. Each step is a small function
// and leaves a picture in the build tree (screenshots/road).
#include "analysis/Speakers.h"
#include "workspace/Workspace.h"
#include "menus/CommandPalette.h"
#include "workspace/EditStage.h"
#include "editor/StageModel.h"
#include "panels/AutoPanel.h"
#include "panels/GraphicsPanel.h"
#include "editor/Editor.h"
#include "workspace/Toolbar.h"
#include "kit/Painted.h"
#include "exporting/SideFiles.h"
#include "fixtures.h"
#include "kit/ChoiceTiles.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include "sheets/ExportRunner.h"
#include "document/Document.h"
#include "shell/EditorWindow.h"
#include "shell_support.h"
#include "timeline/TimelineGeometry.h"
#include "timeline/TimelineLanes.h"
#include "welcome/DetailsLogic.h"
#include "welcome/DetailsSheet.h"
#include "welcome/WelcomeWindow.h"
#include <QDirIterator>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// Delivers one mouse event straight to the widget, bypassing the window system; sendEvent is
// synchronous, so the widget's handlers have run when this returns. The caller passes the buttons
// still held after the event, which for a release means none.
void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    // Qt's convention: a move names no button of its own, and a drag is recognised from the held
    // buttons alone.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press, evenly spaced moves, release. With the default 8 steps, a drag of 80 pixels moves in
// tens, and the last move already lands on the end point, so the release adds no distance.
void drag(QWidget* w, QPointF from, QPointF to, int steps = 8)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The cast keeps the fraction from being an integer division, which would give 0 for every
    // step but the last.
    for (int i = 1; i <= steps; ++i) mouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The steps share these members and run in one fixed order: each relies on the project state left
// by the earlier ones. GoogleTest's ASSERT macros return from the function they stand in, so the
// steps that use them return void, while copySession, which returns a path, uses EXPECT.
struct WholeRoad : ::testing::Test {
    QTemporaryDir tmp;
    std::unique_ptr<AppDelegate> delegate;
    // Both pointers are set by openSessionFromWelcome and replaced by reopen, which closes the
    // first window. Don't keep copies of them across that step.
    EditorWindow* window = nullptr;
    Editor* view = nullptr;
    // The project path is noted at the first opening and used for the export folder and for
    // reopening; the exported path is set by exportEpisode and read by exportedFilePlays.
    QString project, exported;
    int picture = 0;

    // Windows close while the temporary folder still exists, because the fixture's members are
    // destroyed only after TearDown. The recent list and the export format are shared by the whole
    // program, so they are reset for the tests that follow.
    void TearDown() override
    {
        test::closeAllWindows();
        delegate.reset();
        RecentDocs::clear();
        Settings::shared().remove(QStringLiteral("exportFormat"));
    }

    // The environment variable wins over the folder compiled in. With neither, the result is empty
    // and snap takes no pictures, but the checks of the steps still run.
    static QString shotsDir()
    {
        QString dir = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_ROAD_SHOTS
        if (dir.isEmpty()) dir = QStringLiteral(SK_ROAD_SHOTS);
#endif
        if (!dir.isEmpty()) QDir().mkpath(dir);
        return dir;
    }
    void snap(QWidget* w, const QString& name)
    {
        const QString dir = shotsDir();
        if (dir.isEmpty() || !w) return;
        // Runs the event loop for a moment so pending layout and painting are in the picture.
        QTest::qWait(150);
        // The counter goes up before use and is padded to two digits, so the first picture is
        // 01-welcome.png and the files sort in the order of the steps. A skipped picture uses no
        // number.
        EXPECT_TRUE(w->grab().save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(++picture, 2, 10, QLatin1Char('0')).arg(name)));
    }
    // Handles pending events first, so a widget just shown counts as visible, and again
    // afterwards, so queued results of the click have arrived. The widget isn't touched after the
    // click, which may have destroyed it.
    void click(QWidget* b)
    {
        ASSERT_NE(b, nullptr);
        QCoreApplication::processEvents();
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QCoreApplication::processEvents();
    }
    // Searches below the current editor's workspace, so the view must be set. Gives null when
    // nothing has that name and type.
    template <class T> T* find(const QString& name) const { return Workspace::of(view)->findChild<T*>(name); }
    // Clicks the named control once it is on screen. A panel may build itself again while facts
    // arrive in the background, so the control is looked up afresh right before the click.
    template <class T> void clickNamed(const QString& name)
    {
        // A control not yet built counts as not shown, so the wait goes on until it both exists
        // and is visible.
        const auto shown = [&] {
            QCoreApplication::processEvents();
            T* w = find<T>(name);
            return w && w->isVisible();
        };
        ASSERT_TRUE(QTest::qWaitFor(shown, test::patient(3000))) << name.toStdString();
        T* w = find<T>(name);
        ASSERT_TRUE(w && w->isVisible()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // The name of the newest undo step, the one the next undo would take back; empty when there is
    // none.
    QString lastStep() const { return window->undoStack()->undoText(); }

    // A copy of the generated session, as the recorder left it.
    QString copySession(const QString& session)
    {
        const QString source = test::sessionDir(session);
        const QString folder = tmp.filePath(session);
        // Yields files only, at any depth, so a folder without files in it is not recreated in the
        // copy.
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Keeps the layout: a file at sub/a.mp4 in the source lands at sub/a.mp4 in the copy.
            // The folder is made first because QFile::copy creates none.
            const QString target = folder + '/' + QDir(source).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).absolutePath());
            EXPECT_TRUE(QFile::copy(file, target));
        }
        return folder;
    }

    // Runs a command from the palette as a user does: Ctrl+K, a few words, Return.
    void palette(const QString& words)
    {
        // Activation is asynchronous, and Qt's window shortcuts answer only in the active window,
        // so the keystroke waits for it.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(view->palette);
        auto* p = Workspace::of(view)->findChild<CommandPalette*>();
        ASSERT_TRUE(p && p->isVisible());
        QTest::keyClicks(p->field(), words);
        QTest::keyClick(p->field(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->palette);
    }

    // ---- The steps ----

    void startAndGreet()
    {
        // A stored choice about the welcome window must not decide this step, so it starts from
        // the default.
        Settings::shared().remove(QStringLiteral("showWelcome"));
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        // The window comes up after launch rather than during the call, so its pointer may still
        // be null on the first tries.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->welcomeWindow() && delegate->welcomeWindow()->isVisible(); }, test::patient(3000)));
        WelcomeWindow* w = delegate->welcomeWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(w->greetingLabel()->text(), welcome::greeting());
        // Holds only while the recent list is empty, so no project may be noted before this step.
        EXPECT_EQ(w->paneState(), "empty");
        snap(w, "welcome");
    }

    // Opens a copy of the session through the welcome window's own button and sets the window,
    // view and project path that the later steps use.
    void openSessionFromWelcome()
    {
        const QString folder = copySession(QStringLiteral("trio-late-host"));
        // Stands in for the folder picker. The folder is captured by value, and the hook is
        // emptied right after the click so no later step gets this answer.
        DocumentController::shared().chooseSessionFolder = [folder](QWidget*) { return folder; };
        click(delegate->welcomeWindow()->findChild<QAbstractButton*>(QStringLiteral("newFromFolder")));
        DocumentController::shared().chooseSessionFolder = {};
        // On failure the texts of any alerts are printed, since they may say why no window opened.
        ASSERT_EQ(DocumentController::shared().windows().size(), 1) << test::alertTexts().join(' ').toStdString();
        window = DocumentController::shared().windows().front();
        view = window->editor();
        project = window->document()->path();
        EXPECT_FALSE(delegate->welcomeWindow()->isVisible());   // it stepped aside
        window->resize(1600, 1000);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->opened(); }, test::patient(60000)));
        view->show()->setAutoTick(false);
    }

    void answerDetails()
    {
        // Asked once, by the opening itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return DetailsSheet::of(view) != nullptr; }, test::patient(5000)));
        // Not used after the start button is clicked, as the sheet closes then; the check below
        // asks for the current sheet again.
        DetailsSheet* sheet = DetailsSheet::of(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Three people and the screen recording make four: the screen counts as a camera here,
        // though welcomeListsTheShow leaves it out of the people.
        EXPECT_TRUE(sheet->summaryText().startsWith("4 cameras · ")) << sheet->summaryText().toStdString();
        EXPECT_TRUE(sheet->summaryText().contains(" · recorded ")) << sheet->summaryText().toStdString();
        sheet->titleField()->setPlainText(QStringLiteral("Three Voices, Live"));
        sheet->field(QStringLiteral("code"))->setText(QStringLiteral("EP 12"));
        ASSERT_NE(sheet->transcribeSwitch(), nullptr);
        // On by default because the project has no words yet. It is left on, so the start button
        // also begins the transcription that transcribe waits for.
        EXPECT_TRUE(sheet->transcribeSwitch()->isChecked());
        snap(sheet, "details");
        click(sheet->findChild<QPushButton*>(QStringLiteral("startEditing")));
        EXPECT_EQ(DetailsSheet::of(view), nullptr);
        EXPECT_EQ(window->document()->value().title(), "Three Voices, Live");
        // This mark is what reopen depends on when it expects no second sheet.
        EXPECT_TRUE(window->document()->value().welcomed());
    }

    // Starts nothing itself: it waits, for ten minutes before any scaling by test::patient, until
    // the project's JSON holds a transcript.
    void transcribe()
    {
        // The sheet's switch started it; its words arrive as one "Transcribe" step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return details::hasTranscript(window->document()->value().json); }, test::patient(600000)));
        QTest::qWait(200);
        EXPECT_EQ(lastStep(), "Transcribe");
        snap(window, "transcribed");
    }

    // Goes through the palette, waits for the panel's button to become enabled, and then for the
    // undo step's name, since the result need not be there when the click returns.
    void autoSwitch()
    {
        palette(QStringLiteral("auto switch"));
        EXPECT_TRUE(view->autoOpen);
        auto* popover = window->findChild<QWidget*>(QStringLiteral("autoPopover"));
        ASSERT_NE(popover, nullptr);
        // The options wait for the voices to be measured, then "Switch" applies the speaker
        // plan over the whole show as one step and closes the popover.
        auto* panel = popover->findChild<AutoPanel*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->switchButton()->isEnabled(); }, test::patient(60000)));
        snap(window, "auto-switch");
        // Default options give the expected length of the opening, so the panel must be left at
        // its defaults for the check below to hold.
        const Speakers::Options options;
        QTest::mouseClick(panel->switchButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lastStep() == QLatin1String("Auto switch"); }, test::patient(10000)));
        EXPECT_EQ(lastStep(), "Auto switch");
        // A wide opening, then the speakers' shots.
        ASSERT_GE(view->edit().shots().size(), 2);
        // The second shot starts where the opening ends, so its start is compared with the
        // opening's length, give or take a second.
        EXPECT_NEAR(view->edit().shots()[1].s0, options.opening, 1.0);
    }

    // Adds two graphics at different playhead times, 6 and 14 seconds, and counts them against the
    // number present before, so graphics already there do no harm.
    void addTitles()
    {
        // The Graphics panel from the rail, then its gallery's tiles at the playhead.
        click(window->findChild<QWidget*>(QStringLiteral("rail:") + railIcon(Rail::Graphics)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<GraphicsPanel*>() != nullptr; }, test::patient(3000)));
        // Looks up both the panel and the tile on each call, so no pointer is held across an added
        // graphic, when the panel may build itself again.
        const auto tile = [&](const QString& title) {
            return window->findChild<GraphicsPanel*>()->findChild<QWidget*>(QStringLiteral("tile:") + title);
        };
        const int before = view->edit().overlays().size();
        view->show()->seek(6);
        click(tile(QStringLiteral("Name title")));
        ASSERT_EQ(view->edit().overlays().size(), before + 1);
        EXPECT_EQ(view->edit().overlays().back().j.value("type").toString(), "lt");
        view->show()->seek(14);
        click(tile(QStringLiteral("Big title")));
        ASSERT_EQ(view->edit().overlays().size(), before + 2);
        EXPECT_EQ(lastStep(), "Add graphic");
        snap(window, "titles");
    }

    void setShotLook()
    {
        QTest::keyClick(window, Qt::Key_Escape);   // no graphic selected: the inspector shows the shot
        view->show()->seek(20);
        QTest::qWait(100);
        // The same time as the seek above, so this is the shot under the playhead, whose id finds
        // the look again after the click.
        const std::optional<Shot> shot = view->edit().shot(20);
        ASSERT_TRUE(shot.has_value());
        auto* looks = window->findChild<LookPresets*>();
        ASSERT_NE(looks, nullptr);
        const int before = window->undoStack()->count();
        // QList::value gives null for a missing index, so too few tiles fail in click's null check
        // instead of reading past the end.
        click(looks->tiles().value(2));   // "cards"
        EXPECT_EQ(window->undoStack()->count(), before + 1);
        const QJsonObject look = view->edit().look(shot->id);
        // The tile and the preset are taken by the same index, so the tiles must keep the order of
        // Looks::all(). A key missing from the look reads as 0.
        EXPECT_TRUE(Looks::matches(Looks::all()[2], look.value("gap").toDouble(), look.value("pad").toDouble(), look.value("radius").toDouble()))
            << QJsonDocument(look).toJson().toStdString();
        snap(window, "shot-look");
    }

    void trimCut()
    {
        // Mark 8…12 s and cut it: two pieces meet at the join.
        view->show()->seek(view->edit().toSource(8));
        QTest::keyClick(window, Qt::Key_I);
        // The player seeks in source time while the marks are meant in edited time, hence the
        // conversion.
        view->show()->seek(view->edit().toSource(12));
        QTest::keyClick(window, Qt::Key_O);
        QTest::keyClick(window, Qt::Key_Backspace);
        // The show was one piece until now; taking out its middle leaves one piece on each side.
        ASSERT_EQ(view->edit().pieces().size(), 2);
        EXPECT_EQ(lastStep(), "Cut");
        // Drag the first piece's end on the timeline one second to the left.
        auto* lanes = window->findChild<TimelineLanes*>();
        ASSERT_NE(lanes, nullptr);
        // Lets the timeline settle after the cut, before its scale and scroll position are read
        // for the drag.
        QTest::qWait(100);
        const double pps = lanes->pps();
        // Read before the drag, because the trim changes it. If the piece ended at 8, it must end
        // at 7 afterwards, within 0.05 s.
        const double end = view->edit().pieces()[0].b;
        const double y = 31 + 18;
        // The join lies at 8 seconds of edited time. Subtracting the scroll turns its place on the
        // timeline into a place in the widget.
        const QPointF at(timeline::x(8, pps) - lanes->scrollX(), y);
        // One second is pps pixels wide, so moving left by that much takes one second off; the
        // height stays the same throughout.
        drag(lanes, at, at - QPointF(pps, 0));
        EXPECT_EQ(lastStep(), "Trim");
        EXPECT_NEAR(view->edit().pieces()[0].b, end - 1, 0.05);
        snap(window, "trimmed");
    }

    void setUpIntro()
    {
        click(Workspace::of(view)->toolbar()->tab(int(Stage::Setup)));
        // The stage is built after the tab is clicked, and the choices inside it can't be found
        // before then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(QStringLiteral("setupStage")) != nullptr; }, test::patient(3000)));
        clickNamed<QPushButton>(QStringLiteral("choice:card"));
        EXPECT_EQ(view->edit().doc["intro"].toObject()["mode"].toString(), "card");
        auto* headline = find<QPlainTextEdit>(QStringLiteral("field:headline"));
        ASSERT_NE(headline, nullptr);
        headline->setFocus();
        // Selecting everything makes the typed words replace any text already in the field.
        headline->selectAll();
        QTest::keyClicks(headline->viewport(), QStringLiteral("Welcome to Three Voices"));
        // Moving the focus away lets a field that stores its text on leaving do so before the
        // headline is read back.
        find<QPlainTextEdit>(QStringLiteral("field:sub"))->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(view->edit().doc["intro"].toObject()["headline"].toString(), "Welcome to Three Voices");
        snap(window, "intro-card");
    }

    // Chooses the format, answers the save dialog in code and waits for the run to end. The chosen
    // format goes into the shared settings, which TearDown resets.
    void exportEpisode()
    {
        click(Workspace::of(view)->toolbar()->tab(int(Stage::Preview)));
        clickNamed<PaintedButton>(QStringLiteral("format:1080p"));
        EXPECT_EQ(Settings::shared().exportFormat(), "1080p");
        snap(window, "export-panel");
        clickNamed<PaintedButton>(QStringLiteral("exportButton"));
        ExportRunner* runner = view->exportRunner();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner->dialog() != nullptr; }, test::patient(3000)));
        QFileDialog* dlg = runner->dialog();
        exported = QFileInfo(project).absoluteDir().filePath(QStringLiteral("exports/Three Voices.mp4"));
        dlg->setDirectory(QFileInfo(exported).absolutePath());
        dlg->selectFile(QFileInfo(exported).fileName());
        // Qt's own file dialog names its line edit this way; a native dialog has none, hence the
        // check. Filling it directly means the name doesn't hang on selectFile alone.
        if (auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(QFileInfo(exported).fileName());
        QCoreApplication::processEvents();
        // QFileDialog's accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dlg, "accept");
        // Holds a value while an export runs. It must be set as soon as the dialog is accepted,
        // otherwise the wait below would end at once without an export.
        ASSERT_TRUE(view->exporting.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(900000)));
        // An export that failed leaves no path, which compares as an empty string and prints the
        // alerts.
        ASSERT_EQ(view->exported.value_or(QString()), exported) << test::alertTexts().join(' ').toStdString();
        snap(window, "exported");
    }

    // Needs ffprobe and ffmpeg on the path; if either can't start, waitForFinished returns false
    // and the step fails there.
    void exportedFilePlays()
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration", "-of", "json", exported});
        ASSERT_TRUE(probe.waitForFinished(60000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        const QJsonObject info = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
        bool picture = false, sound = false;
        for (const QJsonValue& s : info.value("streams").toArray()) {
            const QJsonObject o = s.toObject();
            if (o.value("codec_type") == "video") picture = o.value("width").toInt() == 1920 && o.value("height").toInt() == 1080;
            if (o.value("codec_type") == "audio") sound = true;
        }
        EXPECT_TRUE(picture && sound) << QJsonDocument(info).toJson().toStdString();
        // ffprobe writes the duration as a string, so it is converted from text; a missing one
        // becomes 0 and fails.
        EXPECT_GT(info.value("format").toObject().value("duration").toString().toDouble(), 20);
        // Decodes from start to end.
        QProcess decode;
        // The null format decodes every frame and throws the result away. At this log level only
        // errors are printed, so stderr must stay empty.
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", exported, "-f", "null", "-"});
        ASSERT_TRUE(decode.waitForFinished(300000));
        EXPECT_EQ(decode.exitCode(), 0);
        EXPECT_TRUE(decode.readAllStandardError().trimmed().isEmpty());

        // The captions file holds the transcript's words.
        QFile srt(Exporter::sideFilePaths(exported).srt);
        ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
        const QString captions = QString::fromUtf8(srt.readAll()).toLower();
        EXPECT_TRUE(captions.startsWith("1\n")) << captions.left(200).toStdString();
        int found = 0, words = 0;
        const QJsonObject transcript = window->document()->value().json.value("words").toObject();
        for (const QJsonValue& rows : transcript)
            for (const QJsonValue& w : rows.toArray()) {
                // Lower case, with everything but letters and apostrophes removed: "Hello,"
                // becomes "hello". Words shorter than four characters are skipped, as they would
                // turn up inside other words by chance.
                const QString word = w.toObject().value("w").toString().toLower().remove(QRegularExpression("[^a-z']"));
                if (word.size() < 4) continue;
                ++words;
                if (captions.contains(word)) ++found;
            }
        // With very few words the share below proves little: for 2 words, 2 / 3 is 0 and a single
        // match would pass.
        ASSERT_GT(words, 10);
        // Integer division: of 40 words, more than 13 must appear in the captions.
        EXPECT_GT(found, words / 3) << found << " of " << words;
    }

    void reopen()
    {
        // Both are copies taken before closing, because the view and document they come from go
        // away with the window.
        const Editor::DocValue before = view->readDoc();
        const QJsonObject json = window->document()->value().json;
        window->close();
        // Delivers pending deleteLater requests now, so the old window is really gone before the
        // open documents are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(DocumentController::shared().hasOpenDocuments());
        window = DocumentController::shared().open(project);
        ASSERT_NE(window, nullptr);
        view = window->editor();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->opened(); }, test::patient(60000)));
        // Gives a details sheet that wrongly came up again time to appear before its absence is
        // checked.
        QTest::qWait(300);
        EXPECT_EQ(DetailsSheet::of(view), nullptr);   // asked once only
        EXPECT_FALSE(view->welcome());
        // Equality shows only that nothing changed on the way; the named values below show that
        // the edits of the earlier steps are among what was kept.
        EXPECT_EQ(view->readDoc(), before);
        const ProjectDocument& doc = window->document()->value();
        EXPECT_EQ(doc.title(), "Three Voices, Live");
        EXPECT_EQ(doc.json.value("words"), json.value("words"));
        const Edit e = view->edit();
        EXPECT_EQ(e.doc["title"].toObject()["code"].toString(), "EP 12");
        EXPECT_EQ(e.doc["intro"].toObject()["headline"].toString(), "Welcome to Three Voices");
        EXPECT_EQ(e.pieces().size(), 2);
        EXPECT_GE(e.overlays().size(), 2);
        snap(window, "reopened");
    }

    void welcomeListsTheShow()
    {
        // Shown again, the welcome window lists the show with a poster frame from its first
        // camera; a click on the card raises the open window.
        delegate->showWelcome();
        WelcomeWindow* w = delegate->welcomeWindow();
        // The project has been opened twice by now and must still be listed once.
        ASSERT_EQ(w->cards().size(), 1);
        RecentCard* card = w->cards().front();
        EXPECT_EQ(card->show().title, "Three Voices, Live");
        QStringList cameras;
        for (const ProjectDocument::Person& p : window->document()->value().people())
            if (p.role != QLatin1String("screen")) cameras << p.name;
        // Compares the order too: the card lists people as the project does, without the screen
        // recording.
        EXPECT_EQ(card->show().people, cameras);
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasPoster(); }, test::patient(20000)));
        snap(w, "welcome-again");
        click(card);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, test::patient(1000)));
        // The click must lead back to the window already open, not to a second one for the same
        // project.
        EXPECT_EQ(DocumentController::shared().windows().size(), 1);
    }
};

} // namespace

TEST_F(WholeRoad, FromTheWelcomeWindowToTheExportedEpisodeAndBack)
{
    // Set before the delegate and any editor exist, so whatever reads it while they are built
    // finds it. It stays set for the rest of the process.
    qputenv("SK_AUDIO", "silent");
    startAndGreet();
    openSessionFromWelcome();
    answerDetails();
    transcribe();
    autoSwitch();
    addTitles();
    setShotLook();
    // Comes after the look is set at 20 seconds, since the cut removes four seconds and shifts
    // everything behind it in edited time.
    trimCut();
    setUpIntro();
    exportEpisode();
    exportedFilePlays();
    reopen();
    welcomeListsTheShow();
}
