// The shot inspector: its summaries, names and rules as tables, and its edits against an
// editor on a generated session (one named step each, one step per gesture).
#include "canvas/Preview.h"
#include "workspace/Workspace.h"
#include "editor/Editor.h"
#include "editor_support.h"
#include "inspectors/ShotInspector.h"
#include "editor/ShotLogic.h"
#include "kit/AppLook.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/ScrubField.h"
#include "kit/FramingPad.h"
#include "kit/InspectorGroup.h"
#include "kit/PersonDrag.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "sheets/FXSheet.h"
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QColorDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::ShotLogic;

namespace {

People threePeople()
{
    People p;
    p << ProjectDocument::Person{QStringLiteral("p0"), QStringLiteral("Ada Lovelace"), QStringLiteral("host"), {}, 0}
      << ProjectDocument::Person{QStringLiteral("p1"), QStringLiteral("Ben"), QStringLiteral("guest"), {}, 0}
      << ProjectDocument::Person{QStringLiteral("p2"), QStringLiteral("Cy Young Jr"), QStringLiteral("screen"), {}, 0};
    return p;
}

QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs) { return QJsonObject(pairs); }

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(ShotLogic, Summaries)
{
    const People people = threePeople();
    EXPECT_EQ(peopleSummary({"p2", "zz", "p0"}, people), "Cy, Ada");
    EXPECT_EQ(peopleSummary({"zz"}, people), "");

    struct Look { QJsonObject look; const char* summary; };
    const Look looks[] = {
        {{}, "Classic"},
        {obj({{"gap", 1.04}, {"pad", 0.04}, {"radius", 0.76}}), "Classic"},
        {obj({{"gap", 1.05}}), "Custom"},
        {obj({{"gap", 0}, {"pad", 0}, {"radius", 0}}), "Edge"},
        {obj({{"gap", 0}, {"pad", 0}, {"radius", "round"}}), "Edge"},   // text reads 0
        {obj({{"gap", 3}, {"pad", 7}, {"radius", 2.6}}), "Floating"},
    };
    for (const Look& l : looks) EXPECT_EQ(lookSummary(l.look), QString::fromUtf8(l.summary));

    struct Tr { QJsonObject look; const char* summary; };
    const Tr trs[] = {
        {{}, "Smooth · Normal"},
        {obj({{"tr", "cut"}, {"trDur", 0.9}}), "Cut"},
        {obj({{"tr", "dip"}, {"trDur", 0.3}}), "Dip · Quick"},
        {obj({{"tr", "smooth"}, {"trDur", 0.7}}), "Smooth · 0.7 s"},
        {obj({{"trDur", "slow"}}), "Smooth · 0.0 s"},
        {obj({{"trDur", 0.305}}), "Smooth · 0.3 s"},  // the summary needs an exact speed…
        {obj({{"tr", "wipe"}}), " · Normal"},
    };
    for (const Tr& t : trs) EXPECT_EQ(transitionSummary(t.look), QString::fromUtf8(t.summary));
    EXPECT_TRUE(speedSelected(0.3, 0.305));  // …while the chip is selected within 0.01
    EXPECT_FALSE(speedSelected(0.3, 0.32));
    EXPECT_EQ(explanation(QStringLiteral("wipe")), "Changes straight away.");
    EXPECT_TRUE(explanation(QStringLiteral("dip")).startsWith("The picture fades"));

    EXPECT_EQ(framingSummary(QStringLiteral("p0"), people), "Ada Lovelace");
    EXPECT_EQ(framingSummary(QStringLiteral("p9"), people), "Pick a camera");
    EXPECT_EQ(framingSummary(std::nullopt, people), "Pick a camera");

    EXPECT_DOUBLE_EQ(roundTenth(1.25), 1.3);
    EXPECT_DOUBLE_EQ(roundTenth(2.26), 2.3);
    EXPECT_DOUBLE_EQ(roundTenth(0.15), 0.2);
    EXPECT_EQ(fxSummary(2), "2 on");
    EXPECT_EQ(fxSummary(0), "None");
    EXPECT_EQ(fxStatus(true, true, 0.4, true), FxStatus::Rendering);  // a running render wins
    EXPECT_EQ(fxStatus(true, true, std::nullopt, true), FxStatus::Applied);
    EXPECT_EQ(fxStatus(true, true, std::nullopt, false), FxStatus::NotApplied);
    EXPECT_EQ(fxStatus(true, false, std::nullopt, true), FxStatus::None);
    EXPECT_EQ(fxStatus(false, true, 0.4, true), FxStatus::None);
}

TEST(ShotLogic, PlacesScopesAndDrops)
{
    const People people = threePeople();
    Shot shot;
    shot.id = QStringLiteral("sh1");
    shot.lay = QStringLiteral("auto");
    shot.slotIds = {"p1", "zz", "p0"};
    const QList<Place> ps = places(shot, {}, people);
    ASSERT_EQ(ps.size(), 3);
    EXPECT_EQ(ps[0].person, 1);
    EXPECT_FALSE(ps[1].person.has_value());
    EXPECT_EQ(ps[1].colour, 0);  // an unknown id takes the first colour
    EXPECT_EQ(ps[2].colour, 0);
    EXPECT_EQ(offScreen(shot.slotIds, people), QList<int>{2});
    EXPECT_EQ(placeTitle(0, 3), "The first place");
    EXPECT_EQ(placeTitle(0, 1), "Place 1");
    EXPECT_EQ(placeTitle(2, 3), "Place 3");
    EXPECT_EQ(placeHelp(0, 1), "Click to choose who, drag onto another to swap");
    EXPECT_TRUE(placeHelp(0, 2).startsWith("The first (biggest) place"));
    EXPECT_EQ(scopeFrom(QStringLiteral("here"), 12.5), 12.5);
    EXPECT_FALSE(scopeFrom(QStringLiteral("shot"), 12.5).has_value());

    // Drops: only a person of this project, in the program's own drag type, from this window.
    QWidget window, other;
    const QString key = PersonDrag::windowKey(&window);
    const QStringList ids = {"p0", "p1", "p2"};
    std::unique_ptr<QMimeData> own(PersonDrag::make(key, QStringLiteral("p1")));
    EXPECT_EQ(PersonDrag::person(own.get(), key, ids), QStringLiteral("p1"));
    EXPECT_FALSE(PersonDrag::person(own.get(), PersonDrag::windowKey(&other), ids).has_value());
    EXPECT_FALSE(PersonDrag::person(own.get(), key, {"p0"}).has_value());
    QMimeData text;
    text.setText(QStringLiteral("p1"));
    EXPECT_FALSE(PersonDrag::person(&text, key, ids).has_value());
    EXPECT_FALSE(PersonDrag::person(nullptr, key, ids).has_value());

    // Coming up: from the shot, four at most; a shot that is gone starts at the first.
    QList<Shot> shots;
    for (int i = 0; i < 6; ++i) {
        Shot s;
        s.id = QStringLiteral("s%1").arg(i);
        shots << s;
    }
    EXPECT_EQ(comingUp(shots, "s1").size(), 4);
    EXPECT_EQ(comingUp(shots, "s1").first().id, "s1");
    EXPECT_EQ(comingUp(shots, "s5").size(), 1);
    EXPECT_EQ(comingUp(shots, "gone").first().id, "s0");

    // The framing pad's tile: the person's place, or the whole frame.
    bool inShot = true;
    shot.lay = QStringLiteral("split");
    shot.slotIds = {"p0", "p1"};
    const QSizeF t = framingTile(shot, {}, QStringLiteral("p1"), &inShot);
    EXPECT_TRUE(inShot);
    EXPECT_LT(t.width(), 1920);
    EXPECT_EQ(framingTile(shot, {}, QStringLiteral("p2"), &inShot), QSizeF(1920, 1080));
    EXPECT_FALSE(inShot);
}

TEST(ShotLogic, BrandFilesNeverOverwrite)
{
    QTemporaryDir tmp;
    const QString project = tmp.filePath(QStringLiteral("show"));
    const QString brand = project + QStringLiteral("/media/brand");
    touch(tmp.filePath(QStringLiteral("outside/clip.mov")));
    touch(tmp.filePath(QStringLiteral("outside/logo 2")));
    touch(tmp.filePath(QStringLiteral("outside/logo")));

    struct Step { const char* chosen; const char* path; };
    const Step steps[] = {
        {"outside/clip.mov", "media/brand/clip.mov"},
        {"outside/clip.mov", "media/brand/clip 2.mov"},
        {"outside/clip.mov", "media/brand/clip 3.mov"},
        {"outside/logo", "media/brand/logo"},
        {"outside/logo", "media/brand/logo 2"},   // no trailing dot without an extension
        {"outside/logo 2", "media/brand/logo 2 2"},
    };
    for (const Step& s : steps) {
        const Placed placed = placeBrandFile(project, tmp.filePath(QString::fromUtf8(s.chosen)));
        ASSERT_TRUE(placed.path.has_value()) << placed.error.toStdString();
        EXPECT_EQ(*placed.path, QString::fromUtf8(s.path));
        EXPECT_TRUE(QFileInfo::exists(project + '/' + *placed.path));
    }
    // A file directly in the brand folder is used where it is; one in a subfolder is copied up.
    const qsizetype before = QDir(brand).entryList(QDir::Files).size();
    EXPECT_EQ(placeBrandFile(project, brand + QStringLiteral("/clip 2.mov")).path, QStringLiteral("media/brand/clip 2.mov"));
    EXPECT_EQ(QDir(brand).entryList(QDir::Files).size(), before);
    touch(brand + QStringLiteral("/old/clip.mov"));
    EXPECT_EQ(placeBrandFile(project, brand + QStringLiteral("/old/clip.mov")).path, QStringLiteral("media/brand/clip 4.mov"));
    // A file that cannot be read is an error, and nothing is stored.
    const Placed missing = placeBrandFile(project, tmp.filePath(QStringLiteral("outside/none.png")));
    EXPECT_FALSE(missing.path.has_value());
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_EQ(freeName(brand, QStringLiteral("fresh.png")), "fresh.png");
}

// ---- Against an editor ----

using ShotInspectorTest = test::EditorTest;

TEST_F(ShotInspectorTest, DraggingAPlaceOntoAnotherSwapsOnce)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    ShotInspector inspector(view);
    inspector.resize(320, 900);
    inspector.show();
    QTest::qWait(0);
    ASSERT_EQ(inspector.placeWidgets().size(), 2);
    QWidget* target = inspector.placeWidgets()[1];
    const int steps = view->undoStack()->count();

    // Text from another program, and a place of another project's window: refused.
    QMimeData text;
    text.setText(QStringLiteral("p0"));
    QWidget otherWindow;
    std::unique_ptr<QMimeData> foreign(PersonDrag::make(PersonDrag::windowKey(&otherWindow), QStringLiteral("p0")));
    for (const QMimeData* m : {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(foreign.get())}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, m, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, m, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QTest::qWait(0);
    }
    EXPECT_EQ(view->undoStack()->count(), steps);

    std::unique_ptr<QMimeData> own(PersonDrag::make(PersonDrag::windowKey(Workspace::of(view)), QStringLiteral("p0")));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QTest::qWait(0);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->text(steps), "Swap places");
    EXPECT_EQ(view->edit().shots().first().slotIds, (QStringList{"p1", "p0"}));
    // A place dropped onto itself changes nothing.
    QTest::qWait(0);
    std::unique_ptr<QMimeData> self(PersonDrag::make(PersonDrag::windowKey(Workspace::of(view)), QStringLiteral("p0")));
    QDropEvent again(QPointF(5, 5), Qt::MoveAction, self.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inspector.placeWidgets()[1], &again);
    QTest::qWait(0);
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
}

TEST_F(ShotInspectorTest, UseOnEveryShotIsOneStep)
{
    open();
    setShots({{0, 10, {"p0"}}, {10, 20, {"p1"}}, {20, 1000, {"p0", "p1"}}});
    setEdit([](QJsonObject& d) {
        QJsonArray rows = d.value("shots").toArray();
        QJsonObject second = rows[1].toObject();
        second.insert("o", QJsonObject{{"tr", "cut"}, {"gap", 2}});
        rows[1] = second;
        d.insert("shots", rows);
    });
    view->show()->seek(25);
    ShotInspector inspector(view);
    inspector.show();
    const int steps = view->undoStack()->count();
    // The shot at the playhead stores no transition: every shot gets the defaults written out.
    auto* every = inspector.findChild<QAbstractButton*>(QStringLiteral("useOnEveryShot"));
    ASSERT_NE(every, nullptr);
    QTest::mouseClick(every, Qt::LeftButton);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->text(steps), "Transition on every shot");
    for (const Shot& s : view->edit().shots()) {
        const QJsonObject look = view->edit().look(s.id);
        EXPECT_EQ(look.value("tr").toString(), "smooth") << s.id.toStdString();
        EXPECT_EQ(look.value("trDur").toDouble(), 0.5);
    }
    EXPECT_EQ(view->edit().look("sh2").value("gap").toDouble(), 2);  // other look keys stay
    view->undo();
    EXPECT_EQ(view->edit().look("sh2").value("tr").toString(), "cut");
    EXPECT_FALSE(view->edit().look("sh1").contains("tr"));
    EXPECT_FALSE(view->edit().look("sh3").contains("tr"));
}

TEST_F(ShotInspectorTest, FramingPadDragIsLiveThenOneReframe)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    view->selCam = QStringLiteral("p0");
    ShotInspector inspector(view);
    inspector.resize(340, 1200);
    inspector.show();
    QTest::qWait(0);
    FramingPad* pad = inspector.framingPad();
    ASSERT_NE(pad, nullptr);
    const int steps = view->undoStack()->count();
    const Framing before = view->edit().framing("p0");
    QWidget* box = pad->box();
    const QPoint c = box->rect().center();
    const QPointF global = box->mapToGlobal(QPointF(c));
    QTest::mousePress(box, Qt::LeftButton, {}, c);
    for (int dx : {10, 20, 30}) {
        const QPointF g = global + QPointF(dx, 0);
        QMouseEvent move(QEvent::MouseMove, pad->box()->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pad->box(), &move);
        QTest::qWait(0);
        EXPECT_EQ(inspector.framingPad(), pad);  // the pad stays through its gesture
    }
    EXPECT_NE(view->edit().framing("p0").x, before.x);  // live
    EXPECT_EQ(view->undoStack()->count(), steps);
    QTest::mouseRelease(pad->box(), Qt::LeftButton, {}, c);
    QTest::qWait(0);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->text(steps), "Reframe");
    const Framing after = view->edit().framing("p0");
    EXPECT_GT(after.x, 0);
    // The canvas reads the same framing.
    EXPECT_EQ(Workspace::of(view)->player().framing("p0"), after);
    view->undo();
    EXPECT_EQ(view->edit().framing("p0"), before);
}

// The look group: a fine-tune drag is one step stored to one decimal; a swatch drops the
// picture in the same step; a picture comes from the brand folder, and cancelling makes none.
TEST_F(ShotInspectorTest, LookEditsAreOneStepEach)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    ShotInspector inspector(view);
    inspector.resize(320, 1400);
    inspector.show();
    QTest::qWait(0);
    int steps = view->undoStack()->count();

    // "Space between" (0…4) dragged across: live values, one step, one decimal.
    ScrubField* gap = nullptr;
    for (auto* f : inspector.findChildren<ScrubField*>())
        if (f->toolTip().startsWith("Space between")) gap = f;
    ASSERT_NE(gap, nullptr);
    gap->resize(200, gap->height());
    QTest::mousePress(gap, Qt::LeftButton, {}, QPoint(50, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(113, 5), gap->mapToGlobal(QPointF(113, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gap, &move);
    QTest::mouseRelease(gap, Qt::LeftButton, {}, QPoint(113, 5));
    QTest::qWait(0);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->text(steps), "Space between");
    EXPECT_DOUBLE_EQ(view->edit().look("sh1").value("gap").toDouble(), 2.3);  // 113 / 200 × 4 = 2.26
    ++steps;

    // A picture: chosen outside, copied into the brand folder, one step; cancel makes none.
    const QString picture = tmp.filePath("logo.png");
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    inspector.chooseFile = [](QWidget*, std::optional<bool>) { return QString(); };
    auto* use = inspector.findChild<QAbstractButton*>("usePicture");
    ASSERT_NE(use, nullptr);
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_EQ(view->undoStack()->count(), steps);
    inspector.chooseFile = [picture](QWidget*, std::optional<bool> video) {
        EXPECT_EQ(video, std::optional<bool>(false));
        return picture;
    };
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->edit().look("sh1").value("bgImage").toString(), "media/brand/logo.png");
    EXPECT_TRUE(QFileInfo::exists(*view->projectFolder() + "/media/brand/logo.png"));
    ++steps;

    // A swatch: colour and no picture in one step; undo brings the picture back.
    QTest::qWait(0);
    ColourField* bg = inspector.findChild<ColourField*>();
    ASSERT_NE(bg, nullptr);
    ASSERT_FALSE(bg->current().has_value());  // no swatch marked while a picture is set
    QTest::mouseClick(bg->chips()[3], Qt::LeftButton);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->text(steps), "Background");
    EXPECT_EQ(view->edit().look("sh1").value("bg").toString(), "#1d3b36");
    EXPECT_EQ(view->edit().look("sh1").value("bgImage").toString(), "");
    view->undo();
    EXPECT_EQ(view->edit().look("sh1").value("bgImage").toString(), "media/brand/logo.png");

    // The free picker: the inspector keeps the field through the gesture, which is one step.
    QTest::qWait(0);
    bg = inspector.findChild<ColourField*>();
    ASSERT_NE(bg, nullptr);
    steps = view->undoStack()->index();  // the undone step goes with the next one
    QColorDialog* dialog = bg->openPicker();
    for (int i = 0; i < 12; ++i) {
        dialog->setCurrentColor(QColor(20 * i, 40, 90));
        QTest::qWait(0);
        ASSERT_EQ(inspector.findChild<ColourField*>(), bg);
    }
    EXPECT_EQ(view->edit().look("sh1").value("bg").toString(), QColor(220, 40, 90).name());
    bg->closePicker();
    QTest::qWait(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(view->undoStack()->undoText(), "Background");
}

// The shot's background picture and the camera effects' picture background go through one
// picker: a name already taken in media/brand gets a free one (never the old file), and a brand
// folder that cannot be made or that leads out of the project is an alert with nothing stored.
TEST_F(ShotInspectorTest, BrandPicturesShareOnePicker)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    window->show();
    const QString project = *view->projectFolder();
    const QString brand = project + "/media/brand";
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    QImage red(8, 8, QImage::Format_RGB32), blue(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QString chosen = outside + "/bg.png";
    ASSERT_TRUE(blue.save(chosen));
    const auto choose = [chosen](QWidget*, std::optional<bool> video) {
        EXPECT_EQ(video, std::optional<bool>(false));
        return chosen;
    };
    ShotInspector inspector(view);
    inspector.chooseFile = choose;
    view->chooseFile = choose;
    const QString fay = people().first();
    auto alerted = [&] {
        bool seen = false;
        for (QWidget* w : QApplication::topLevelWidgets() + window->findChildren<QWidget*>())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "alert" && box->isVisible()) {
                seen = true;
                box->close();
            }
        QTest::qWait(0);
        return seen;
    };
    // Each caller picks once and says what it stored (empty: nothing) and whether it alerted.
    struct Picked { QString stored; bool alert = false; };
    struct Caller { const char* name; std::function<Picked()> pick; };
    const Caller callers[] = {
        {"shot background", [&] {
             view->change("Clear", [](Edit& e) { e.setLook("sh1", QJsonObject{{"bgImage", QString()}}); });
             QTest::qWait(0);
             QTest::mouseClick(inspector.findChild<QAbstractButton*>("usePicture"), Qt::LeftButton);
             QTest::qWait(0);
             const bool alert = alerted();
             return Picked{view->edit().look("sh1").value("bgImage").toString(), alert};
         }},
        {"effects picture", [&] {
             view->openEffects(fay);
             auto* sheet = window->findChild<FXSheet*>("fxSheet");
             if (!sheet) return Picked{QStringLiteral("no sheet")};
             sheet->reset();
             sheet->chooseBackground("image");
             const bool alert = alerted();  // over the sheet, which is in front
             const QString image = view->edit().fx(fay).image.value_or(QString());
             sheet->close();
             QTest::qWait(0);
             return Picked{image, alert};
         }},
    };
    for (const Caller& c : callers) {
        QDir(brand).removeRecursively();
        QFile::remove(brand);
        QDir().mkpath(brand);
        ASSERT_TRUE(red.save(brand + "/bg.png"));
        // Taken name: a copy of the chosen picture under a free name; the old file stays.
        const Picked fresh = c.pick();
        EXPECT_EQ(fresh.stored, "media/brand/bg 2.png") << c.name;
        EXPECT_EQ(QImage(project + "/" + fresh.stored).pixelColor(0, 0), QColor(Qt::blue)) << c.name;
        EXPECT_EQ(QImage(brand + "/bg.png").pixelColor(0, 0), QColor(Qt::red)) << c.name;
        EXPECT_FALSE(fresh.alert) << c.name;
        // media/brand is a file: the folder cannot be made.
        QDir(brand).removeRecursively();
        QFile f(brand);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const Picked noFolder = c.pick();
        EXPECT_EQ(noFolder.stored, "") << c.name;
        EXPECT_TRUE(noFolder.alert) << c.name;
        // media/brand is a link out of the project: nothing is copied there.
        QFile::remove(brand);
        const QString away = tmp.filePath("away");
        QDir().mkpath(away);
        ASSERT_TRUE(QFile::link(away, brand));
        const Picked linked = c.pick();
        EXPECT_EQ(linked.stored, "") << c.name;
        EXPECT_TRUE(linked.alert) << c.name;
        EXPECT_TRUE(QDir(away).isEmpty()) << c.name;
        QFile::remove(brand);
    }
}

// The shot actions: each press one named step, even one that changes nothing.
TEST_F(ShotInspectorTest, ShotActionsAreOneStepEach)
{
    open();
    setShots({{0, 10, {"p0"}}, {10, 1000, {"p0", "p1"}}});
    view->show()->seek(20);
    ShotInspector inspector(view);
    inspector.show();
    QTest::qWait(0);
    const int steps = view->undoStack()->count();
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("split"), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(view->edit().shots().size(), 3);
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("merge"), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(view->edit().shots().size(), 2);
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("cutShot"), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(view->undoStack()->count(), steps + 3);
    EXPECT_EQ(view->undoStack()->text(steps), "Split shot");
    EXPECT_EQ(view->undoStack()->text(steps + 1), "Merge shots");
    EXPECT_EQ(view->undoStack()->text(steps + 2), "Cut shot");
    EXPECT_EQ(view->edit().shots().size(), 2);  // the cut shot's row stays
}

// A cut elsewhere moves only the shown times: the header and "Coming up" follow and the
// controls stay where they are (a drag of a trim handle does not rebuild the inspector per
// step). Any other change builds the content again.
TEST_F(ShotInspectorTest, CutsElsewhereMoveTheTimesInPlace)
{
    open();
    setShots({{0, 10, {"p0"}}, {10, 20, {"p1"}}, {20, 1000, {"p0", "p1"}}});
    view->show()->seek(12);
    ShotInspector inspector(view);
    inspector.show();
    QTest::qWait(0);
    auto shownHeader = [&]() -> QLabel* {
        for (QLabel* l : inspector.findChildren<QLabel*>("shotHeader"))
            if (l->isVisible()) return l;
        return nullptr;
    };
    const QPointer<QLabel> where = shownHeader();
    ASSERT_TRUE(where);
    const QString before = where->text();
    const QPointer<InspectorGroup> look = inspector.group("look");

    view->change("Cut", [](Edit& e) { e.cut(2, 4); });
    const QString expected = header(view->edit(), *inspector.shot());
    ASSERT_NE(expected, before);
    QTRY_VERIFY_WITH_TIMEOUT(shownHeader() && shownHeader()->text() == expected, 10000);
    EXPECT_EQ(shownHeader(), where.data());
    EXPECT_TRUE(look);  // kept, not built again

    view->change("Look", [](Edit& e) { e.setLook(e.shots()[1].id, QJsonObject{{"gap", 3}}); });
    QTRY_VERIFY_WITH_TIMEOUT(!look, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shownHeader() && shownHeader()->text() == expected, 10000);
}

// Transition and framing controls: kind and speed never touch each other; the framing buttons
// and chips each make their own step, and a framing back at its default is removed.
TEST_F(ShotInspectorTest, TransitionAndFramingControls)
{
    open();
    setShots({{0, 1000, {"p0", "p1"}}});
    ShotInspector inspector(view);
    inspector.resize(320, 1400);
    inspector.show();
    QTest::qWait(0);
    const int steps = view->undoStack()->count();
    auto tiles = [&](const QString& firstId) -> ChoiceTiles* {
        for (auto* t : inspector.findChildren<ChoiceTiles*>())
            if (!t->options().isEmpty() && t->options().first().id == firstId) return t;
        return nullptr;
    };
    ChoiceTiles* kinds = tiles("cut");
    ASSERT_NE(kinds, nullptr);
    QTest::mouseClick(inspector.findChild<QAbstractButton*>("Slow"), Qt::LeftButton);
    QTest::qWait(0);
    QTest::mouseClick(tiles("cut")->tiles()[0], Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(inspector.findChild<QAbstractButton*>("Slow"), nullptr);  // no speeds for a cut
    const QJsonObject look = view->edit().look("sh1");
    EXPECT_EQ(look.value("tr").toString(), "cut");
    EXPECT_EQ(look.value("trDur").toDouble(), 0.9);  // kept for when the kind comes back
    EXPECT_EQ(view->undoStack()->text(steps), "Transition speed");
    EXPECT_EQ(view->undoStack()->text(steps + 1), "Transition");

    // A camera chip chooses the camera; Fit, then Fill again, removes the stored framing.
    EXPECT_EQ(inspector.framingPad(), nullptr);
    QAbstractButton* ada = nullptr;
    for (auto* b : inspector.findChildren<QAbstractButton*>())
        if (b->toolTip() == "Frame " + view->document()->value().people().first().name) ada = b;
    ASSERT_NE(ada, nullptr);
    QTest::mouseClick(ada, Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(view->selCam, QStringLiteral("p0"));
    ASSERT_NE(inspector.framingPad(), nullptr);
    QTest::mouseClick(tiles("fill")->tiles()[1], Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_TRUE(view->edit().framing("p0").fit);
    EXPECT_TRUE(view->edit().doc.value("framing").toObject().contains("p0"));
    QTest::mouseClick(tiles("fill")->tiles()[0], Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_FALSE(view->edit().doc.value("framing").toObject().contains("p0"));
    EXPECT_EQ(view->undoStack()->text(steps + 2), "Fit");
    EXPECT_EQ(view->undoStack()->text(steps + 3), "Fill");
    EXPECT_EQ(view->undoStack()->count(), steps + 4);
}

// A "+" chip puts a person in the shot; with the scope "from the playhead" only the part from
// the playhead on.
TEST_F(ShotInspectorTest, AddChipsFollowTheScope)
{
    open();
    setShots({{0, 1000, {"p0"}}});
    view->show()->seek(30);
    ShotInspector inspector(view);
    inspector.show();
    QTest::qWait(0);
    const QString ben = view->document()->value().people()[1].name;
    auto chip = [&] {
        for (auto* b : inspector.findChildren<QAbstractButton*>())
            if (b->toolTip() == "Put " + ben + " in this shot") return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    inspector.setSlotScope(QStringLiteral("here"));
    QTest::qWait(0);
    ASSERT_NE(chip(), nullptr);
    QTest::mouseClick(chip(), Qt::LeftButton);
    QTest::qWait(0);
    const QList<Shot> shots = view->edit().shots();
    ASSERT_EQ(shots.size(), 2);
    EXPECT_EQ(shots[0].slotIds, QStringList{"p0"});
    EXPECT_EQ(shots[1].slotIds, (QStringList{"p0", "p1"}));
    EXPECT_DOUBLE_EQ(shots[1].s0, 30);
    EXPECT_EQ(view->undoStack()->undoText(), "Who's on screen");
    EXPECT_EQ(chip(), nullptr);  // in the shot now: no chip
}

// "From the playhead" stays chosen while the user looks at a graphic and comes back to the
// shot (the column builds a new shot inspector), so the next change still starts at the playhead.
TEST_F(ShotInspectorTest, ScopeSurvivesLookingAtAGraphic)
{
    open();
    setShots({{0, 1000, {"p0"}}});
    view->show()->seek(30);
    window->show();
    auto shotInspector = [&] { return window->findChild<ShotInspector*>(QStringLiteral("shotInspector")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shotInspector() != nullptr; }, test::patient(5000)));
    auto scopeTiles = [&]() -> ChoiceTiles* {
        ShotInspector* ins = shotInspector();
        if (!ins) return nullptr;
        for (auto* t : ins->findChildren<ChoiceTiles*>())
            if (t->current() == "shot" || t->current() == "here") return t;
        return nullptr;
    };
    ASSERT_NE(scopeTiles(), nullptr);
    QTest::mouseClick(scopeTiles()->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scopeTiles() && scopeTiles()->current() == "here"; }, test::patient(5000)));

    view->addOverlay(QJsonObject{{"id", "ov1"}, {"type", "text"}, {"kind", "callout"}, {"s", 30}, {"dur", 4}, {"text", "Hi"}});
    Workspace::of(view)->refreshStage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shotInspector() == nullptr; }, test::patient(5000)));
    view->selOv.reset();
    emit view->stateChanged();
    Workspace::of(view)->refreshStage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scopeTiles() != nullptr; }, test::patient(5000)));
    EXPECT_EQ(scopeTiles()->current(), "here");
    EXPECT_EQ(shotInspector()->slotScope(), "here");
}

TEST_F(ShotInspectorTest, ScreenshotsOfEveryGroupInBothAppearances)
{
    QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
#ifdef SK_INSPECTOR_SHOTS
    if (out.isEmpty()) out = QStringLiteral(SK_INSPECTOR_SHOTS);
#endif
    if (out.isEmpty()) GTEST_SKIP() << "no folder for screenshots";
    out += QStringLiteral("/inspectors");
    QDir().mkpath(out);
    open();
    setShots({{0, 12, {"p0", "p1"}}, {12, 1000, {"p1"}}});
    setEdit([](QJsonObject& d) {
        QJsonArray rows = d.value("shots").toArray();
        QJsonObject first = rows[0].toObject();
        first.insert("o", QJsonObject{{"tr", "dip"}, {"trDur", 0.3}, {"bgImage", "media/brand/logo.png"}});
        rows[0] = first;
        d.insert("shots", rows);
    });
    view->selCam = QStringLiteral("p0");
    Settings::shared().remove(QStringLiteral("foldedGroups"));
    AppLook::install();
    for (const char* appearance : {"dark", "light"})
    for (double scale : {1.0, 1.3}) {
        Settings::shared().set(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        Settings::shared().set(QStringLiteral("uiScale"), scale);
        QWidget host;
        Theme::applyAppearance(&host, Settings::shared());
        host.setAutoFillBackground(true);
        QPalette p = host.palette();
        p.setColor(QPalette::Window, Theme::panel().resolve(QString::fromLatin1(appearance) == QLatin1String("dark")));
        host.setPalette(p);
        auto* inspector = new ShotInspector(view, &host);
        host.resize(int(256 * scale) + 24, int(1500 * scale));
        inspector->setGeometry(12, 12, host.width() - 24, host.height() - 24);
        host.show();
        QTest::qWait(100);
        EXPECT_TRUE(host.grab().toImage().save(
            out + QStringLiteral("/shot-%1-%3-%2.png").arg(QString::fromLatin1(appearance)).arg(int(std::lround(scale * 100)))
                      .arg(Theme::liquid() ? "glass" : "classic")));
    }
    Settings::shared().remove(QStringLiteral("appearance"));
    Settings::shared().remove(QStringLiteral("uiScale"));
}

// The inspector column gives its content a frame 256 points wide (at every scale the column
// grows with the scale): nothing of the shot inspector may need more, or its right side is cut.
// Checked with no camera chosen and with one chosen for framing (the pad, the fit tiles, zoom
// and the row ending in "Back to how it was recorded"), at both scales; CTest runs it in both looks.
TEST_F(ShotInspectorTest, FitsTheInspectorColumn)
{
    open(QStringLiteral("trio-late-host"));
    setShots({{0, 1000, people()}});
    for (const std::optional<QString>& camera : {std::optional<QString>(), std::optional<QString>(people().first())})
    for (double scale : {1.0, 1.3}) {
        view->selCam = camera;
        Settings::shared().set("uiScale", scale);
        ShotInspector inspector(view);
        inspector.rebuild();
        for (InspectorGroup* g : inspector.findChildren<InspectorGroup*>()) if (!g->isOpen()) g->toggle();
        const int limit = int(256 * scale);
        QString widest;
        for (QWidget* w : inspector.findChildren<QWidget*>()) {
            if (w->minimumSizeHint().width() > limit)
                widest += QStringLiteral("%1 %3 (%2) ").arg(QString::fromLatin1(w->metaObject()->className())).arg(w->minimumSizeHint().width()).arg(qobject_cast<InspectorGroup*>(w) ? qobject_cast<InspectorGroup*>(w)->id() : w->objectName());
        }
        const std::string where = "scale " + std::to_string(scale) + (camera ? ", camera chosen: " : ": ") + widest.toStdString();
        EXPECT_LE(inspector.minimumSizeHint().width(), limit) << where;
        if (!camera) continue;
        // Laid out in the column's width, the reset button and the pad's right crop handle lie
        // inside it.
        inspector.setFixedWidth(limit);
        inspector.show();
        QTest::qWait(0);
        ASSERT_NE(inspector.framingPad(), nullptr) << where;
        QAbstractButton* reset = nullptr;
        for (auto* b : inspector.findChildren<QAbstractButton*>())
            if (b->toolTip() == "Back to how it was recorded") reset = b;
        ASSERT_NE(reset, nullptr);
        const QRect resetBox(reset->mapTo(&inspector, QPoint(0, 0)), reset->size());
        EXPECT_LE(resetBox.right(), limit) << where;
        const QRect pad(inspector.framingPad()->mapTo(&inspector, QPoint(0, 0)), inspector.framingPad()->size());
        EXPECT_LE(pad.right(), limit) << where;
    }
    view->selCam.reset();
    Settings::shared().set("uiScale", 0.0);
}
