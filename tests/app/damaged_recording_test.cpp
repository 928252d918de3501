// A damaged recording in the editor: the canvas's status line names it, an export over it
// finishes with an alert that lists where it could not be read, and a recording replaced while
// the export renders stops the export with an alert naming the file and the time.
#include "editor_support.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "shell/App.h"
#include "sheets/ExportRunner.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace sk;
using DamagedRecording = test::EditorTest;

namespace {

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The alert the window shows, once it is there.
QMessageBox* alertOf(QWidget* window)
{
    QMessageBox* box = nullptr;
    QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>("alert")) != nullptr; }, test::patient(5000));
    return box;
}

} // namespace

TEST_F(DamagedRecording, TheBannerAndTheExportAlertNameIt)
{
    // Ada's recording loses a stretch of its data in the middle; the file keeps its size.
    const QString project = copySession("duo");
    const QString folder = QFileInfo(project).absolutePath();
    const QString ada = QDir(folder).filePath("ada.mp4");
    {
        QByteArray b = bytes(ada);
        const qsizetype from = b.size() * 40 / 100, to = b.size() * 55 / 100;
        b.replace(from, to - from, QByteArray(to - from, '\0'));
        test::writeFile(ada, b);
    }
    qputenv("SK_AUDIO", "silent");
    Settings::shared().set(QStringLiteral("SYSkipDetails"), true);
    // What is read, and so what is reported, is the same at every size written.
    Settings::shared().set(QStringLiteral("exportFormat"), QStringLiteral("720p"));
    window = DocumentController::shared().open(project);
    ASSERT_NE(window, nullptr);
    view = window->editor();
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->opened(); }, test::patient(60000)));
    view->show()->setAutoTick(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const QString ada0 = view->document()->value().people().value(0).name;
    EXPECT_EQ(view->show()->status(), "Damaged, plays only in part: " + ada0);
    // The canvas shows it over the picture.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == view->show()->status()) return true;
        return false;
    }, test::patient(5000)));

    const QString shots = shotsDir();
    if (!shots.isEmpty()) window->grab().save(QDir(shots).filePath("damaged-banner.png"));

    setPieces({{11, 20}});
    view->exportScope = "talk";
    ExportRunner* runner = view->exportRunner();
    const QString exports = QDir(folder).filePath("exports");
    QDir().mkpath(exports);
    runner->begin(QDir(exports).filePath("chat.mp4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(240000)));
    ASSERT_TRUE(view->exported.has_value());
    QMessageBox* box = alertOf(window);
    ASSERT_NE(box, nullptr) << "a clean success over a damaged recording";
    EXPECT_EQ(box->text(), "“chat.mp4” was exported, but parts of the recordings couldn’t be read. They play as "
                           "silence or as the last picture that could be read:");
    EXPECT_TRUE(box->informativeText().startsWith("“ada.mp4”: ")) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(" of the export)")) << box->informativeText().toStdString();
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        window->grab().save(QDir(shots).filePath("damaged-export-alert.png"));
        box->grab().save(QDir(shots).filePath("damaged-export-alert-box.png"));
    }
    box->close();
    QTest::qWait(50);

    // Ben's recording is replaced while the picture renders: the export stops and says so.
    const QString ben = QDir(folder).filePath("ben.mov");
    const QString target = QDir(exports).filePath("again.mp4");
    bool replaced = false;
    const auto replace = QObject::connect(runner, &ExportRunner::changed, view, [&] {
        if (replaced || !view->exporting || view->exportPhase != "Rendering" || *view->exporting < 0.6) return;
        replaced = true;
        QFile::remove(ben);
        QFile::copy(ada, ben);
    });
    runner->begin(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->exporting.has_value(); }, test::patient(240000)));
    QObject::disconnect(replace);
    EXPECT_TRUE(replaced);
    // The panel keeps listing the earlier export, which is still there; the stopped one is not.
    EXPECT_EQ(view->exported.value_or(""), QDir(exports).filePath("chat.mp4"));
    EXPECT_FALSE(QFileInfo::exists(target));
    box = alertOf(window);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("“again.mp4” wasn’t exported: the recording “ben.mov” changed on disk while it "
                                       "was being read, at 0:0"))
        << box->text().toStdString();
    if (!shots.isEmpty()) box->grab().save(QDir(shots).filePath("changed-export-alert-box.png"));
    box->close();
}
