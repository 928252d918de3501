/*
 * Opens a copied session in a real editor window, then drives it with keys, direct changes to the
 * project's JSON and waits for camera frames. open() comes first, as it sets the window and view
 * that those helpers use. It also stops the show's automatic ticking, so a test moves time itself.
 * setPieces and setShots both build rows and hand them to setEdit, which writes the whole edit
 * back.
 */
#include "editor_support.h"
#include "workspace/Workspace.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include "shell_support.h"
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QTest>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace sk::test {

QJsonObject EditorTest::spokenWords(const QString& session) const
{
    const QJsonObject truth = sessionTruth(session);
    // People are matched by exact name; if two in the project share one, the later wins.
    QHash<QString, QString> idOf;   // the generator's person id → the project's
    for (const QJsonValue& p : truth.value("people").toArray())
        for (const ProjectDocument::Person& q : view->document()->value().people())
            if (q.name == p.toObject().value("name").toString()) idOf.insert(p.toObject().value("id").toString(), q.id);
    QHash<QString, QJsonArray> rows;
    for (const QJsonValue& w : truth.value("words").toArray()) {
        const QJsonArray a = w.toArray();
        // A row is [start, end, word, person]: [1.2, 1.5, "hi", "a"] gives w "hi", t0 1.2, t1 1.5.
        // A speaker without a match is filed under an empty id.
        rows[idOf.value(a[3].toString())].append(QJsonObject{{"w", a[2]}, {"t0", a[0]}, {"t1", a[1]}});
    }
    QJsonObject words;
    for (auto it = rows.begin(); it != rows.end(); ++it) words.insert(it.key(), it.value());
    return words;
}

QString EditorTest::shotsDir() const
{
    QString dir = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_SCREENSHOT_FALLBACK
    if (dir.isEmpty()) dir = QStringLiteral(SK_SCREENSHOT_FALLBACK);
#endif
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

void EditorTest::everyLook(const std::function<void(const QString& look, const QString& scale)>& shoot, int settleMs)
{
    for (const char* look : {"light", "dark"})
        for (double scale : {1.0, 1.3}) {
            Settings::shared().set("appearance", QString::fromLatin1(look));
            Settings::shared().set("uiScale", scale);
            QTest::qWait(settleMs);
            Workspace::of(view)->refreshStage();
            QTest::qWait(settleMs);
            shoot(QString::fromLatin1(look), scale == 1.0 ? QStringLiteral("1") : QStringLiteral("1.3"));
        }
    // Settings are shared, so both keys are removed lest the last look, dark at 1.3, carry over
    // into later tests.
    Settings::shared().remove("uiScale");
    Settings::shared().remove("appearance");
    Workspace::of(view)->refreshStage();
}

void EditorTest::TearDown()
{
    closeAllWindows();
}

QString EditorTest::copySession(const QString& session)
{
    const QString source = sessionDir(session);
    const QString folder = tmp.filePath(session);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = folder + '/' + QDir(source).relativeFilePath(file);
        // QFile::copy neither makes folders nor overwrites, so copying one session twice in a test
        // fails below.
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
    return SessionFolder(folder).makeProject();
}

void EditorTest::open(const QString& session)
{
    qputenv("SK_AUDIO", "silent");
    // These tests drive the editor itself: the project details sheet, modal over a new
    // project's window, is switched off as a person can switch it off.
    Settings::shared().set(QStringLiteral("SYSkipDetails"), true);
    window = DocumentController::shared().open(copySession(session));
    ASSERT_NE(window, nullptr);
    view = window->editor();
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->opened(); }, test::patient(60000)));
    view->show()->setAutoTick(false);
}

// Hands the key straight to the workspace, with no focus or shown window needed; false means the
// key was left unused.
bool EditorTest::press(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    return Workspace::of(view)->key(&e);
}

// The body changes a copy, put back in one go. Tests count on this adding no undo step.
void EditorTest::setEdit(const std::function<void(QJsonObject&)>& body)
{
    QJsonObject doc = view->edit().doc;
    body(doc);
    view->putDoc(QJsonValue(doc));
}

void EditorTest::renamePerson(int index, const QString& name)
{
    ProjectDocument d = view->document()->value();
    QJsonArray rows = d.json.value("people").toArray();
    QJsonObject row = rows[index].toObject();
    row.insert("name", name);
    // Qt's JSON values are copies, so row, rows and document are each written back in turn.
    rows[index] = row;
    d.json.insert("people", rows);
    view->document()->setValue(d);
}

void EditorTest::setPieces(const QList<std::pair<double, double>>& pieces)
{
    QJsonArray rows;
    int n = 0;
    // Gaps between pieces are cuts: {0, 10}, {15, 30} plays 25 s, and programme 10 is source 15.
    for (const auto& [a, b] : pieces) rows.append(QJsonObject{{"id", QStringLiteral("pc%1").arg(++n)}, {"in", a}, {"out", b}});
    setEdit([&](QJsonObject& d) { d.insert("pieces", rows); });
}

void EditorTest::setShots(const QList<ShotRow>& shots)
{
    QJsonArray rows;
    int n = 0;
    for (const ShotRow& s : shots)
        rows.append(QJsonObject{{"id", QStringLiteral("sh%1").arg(++n)}, {"s0", s.s0}, {"s1", s.s1}, {"lay", "auto"},
                                {"slots", QJsonArray::fromStringList(s.ids)}});
    setEdit([&](QJsonObject& d) { d.insert("shots", rows); });
}

QStringList EditorTest::undoTexts() const
{
    QStringList out;
    const QUndoStack* u = window->undoStack();
    // count() includes steps already undone, so they are listed too, oldest first.
    for (int i = 0; i < u->count(); ++i) out << u->text(i);
    return out;
}

void EditorTest::waitForCameras(double t)
{
    for (const ShowPlayer::Track& tr : view->show()->tracks()) {
        if (!tr.player) continue;
        // Show time becomes the track's own: at t 10 with offset 3 and duration 60, local is 7 and
        // a frame after 6.8 up to 7.01 passes. With duration 5 it stops at 4.95. The inner max
        // keeps the upper bound from falling below 0, which std::clamp does not allow. Nothing
        // here seeks; the caller does.
        const double local = std::clamp(t - tr.offset, 0.0, std::max(tr.duration - 0.05, 0.0));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            tr.player->present();
            const double ft = tr.player->frameTime();
            return !tr.player->frame().isNull() && std::isfinite(ft) && ft <= local + 0.01 && ft > local - 0.2;
        }, test::patient(10000))) << tr.id.toStdString() << " shows no frame for " << t;
    }
}

} // namespace sk::test
