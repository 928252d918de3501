// The canvas's inputs: the graphics showing now, the people and names, the gestures' callbacks
// with their undo steps, the caption key, the speed badge and the overlays over the canvas.
#include "canvas/EditorCanvas.h"
#include "workspace/Workspace.h"
#include "canvas/Preview.h"
#include "document/Toast.h"
#include "editor_support.h"
#include "fixtures.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "shell_support.h"
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QUndoStack>

using namespace sk;
using Canvas = test::EditorTest;

TEST_F(Canvas, GraphicsShowFromTheirStartForTheirLength)
{
    open();
    setEdit([](QJsonObject& d) {
        d.insert("overlays", QJsonArray{QJsonObject{{"id", "three"}, {"s", 10}, {"dur", 3}},
                                        QJsonObject{{"id", "short"}, {"s", 20}, {"dur", 0.05}},
                                        QJsonObject{{"id", "unset"}, {"s", 22}},
                                        QJsonObject{{"id", "text"}, {"s", 30}, {"dur", "long"}},
                                        QJsonObject{{"id", "nostart"}, {"dur", 1}}});
    });
    const struct { double t; QStringList ids; } cases[] = {
        {0, {"nostart"}}, {1, {}}, {9.99, {}}, {10, {"three"}}, {12.99, {"three"}}, {13, {}},
        {20.1, {"short"}}, {20.25, {}}, {26.9, {"unset"}}, {27, {}}, {30.1, {"text"}}, {30.25, {}},
    };
    for (const auto& c : cases) {
        view->show()->seek(c.t);
        QStringList ids;
        for (const Overlay& o : Workspace::of(view)->player().overlays) ids << o.id();
        EXPECT_EQ(ids, c.ids) << c.t;
    }
}

TEST_F(Canvas, InputsAndGesturesFollowTheStage)
{
    open(QStringLiteral("trio-late-host"));
    const PreviewInputs in = Workspace::of(view)->player();
    const QList<ProjectDocument::Person> persons = window->document()->value().people();
    ASSERT_GE(persons.size(), 4);
    EXPECT_EQ(in.people.size(), persons.size());
    for (const ProjectDocument::Person& p : persons) EXPECT_EQ(in.names.contains(p.id), p.role != "screen") << p.id.toStdString();
    EXPECT_EQ(in.folder, view->projectFolder());
    EXPECT_TRUE(in.onSwap);

    // A tap selects a camera on the Edit stage only.
    view->selCam = persons[0].id;
    in.onSelect(persons[1].id);
    EXPECT_EQ(view->selCam, persons[1].id);
    EXPECT_EQ(Workspace::of(view)->player().selected, persons[1].id);
    view->setStage(Stage::Preview);
    const PreviewInputs preview = Workspace::of(view)->player();
    EXPECT_FALSE(preview.onSwap);
    EXPECT_FALSE(preview.selected.has_value());
    preview.onSelect(persons[2].id);
    EXPECT_EQ(view->selCam, persons[1].id);
    view->setStage(Stage::Edit);

    // A pinch that ends without any live step is still one "Reframe"; so is a whole drag.
    Framing f;
    f.z = 1.5;
    in.onFrame(persons[0].id, f, true);
    EXPECT_EQ(view->edit().framing(persons[0].id).z, 1.5);
    for (double z : {1.6, 1.8, 2.0}) {
        f.z = z;
        in.onFrame(persons[1].id, f, z == 2.0);
    }
    EXPECT_EQ(view->edit().framing(persons[1].id).z, 2.0);
    EXPECT_EQ(undoTexts(), (QStringList{"Reframe", "Reframe"}));
    view->undo();
    EXPECT_EQ(view->edit().framing(persons[1].id).z, view->edit().defaultFraming(persons[1].id).z);
    EXPECT_EQ(view->edit().framing(persons[0].id).z, 1.5);

    // Swapping two places from here on is one step; the grid is asked at the player's time.
    const QStringList slotsBefore = view->edit().shot(5)->slotIds;
    ASSERT_GE(slotsBefore.size(), 2);
    view->show()->seek(5);
    in.onSwap(slotsBefore[0], slotsBefore[1], true);
    EXPECT_EQ(view->edit().shot(5)->slotIds.mid(0, 2), (QStringList{slotsBefore[1], slotsBefore[0]}));
    EXPECT_EQ(undoTexts().back(), "Swap places");
    EXPECT_EQ(in.grid("auto", slotsBefore).second, slotsBefore);
}

TEST_F(Canvas, TheCaptionKeyChangesOnlyWhenTheDrawnCaptionMust)
{
    open();
    const QString p0 = people().front();
    const auto words = [](QStringList ws, double t) {
        QJsonArray out;
        for (const QString& w : ws) {
            out.append(QJsonObject{{"w", w}, {"t0", t}, {"t1", t + 0.4}});
            t += 0.5;
        }
        return out;
    };
    const QJsonObject transcript{{p0, words({"one", "two", "three"}, 2)}};
    const auto setWords = [&](const QJsonObject& w) {
        ProjectDocument v = window->document()->value();
        if (w.isEmpty()) v.json.remove("words");
        else v.json.insert("words", w);
        window->document()->setValue(v);
    };
    const auto setCaptions = [&](const QJsonObject& c) { setEdit([&](QJsonObject& e) { e.insert("captions", c); }); };
    const auto keyAt = [&](double t) -> std::optional<QString> {
        view->show()->seek(t);
        const auto c = Workspace::of(view)->captionNow();
        if (!c) return std::nullopt;
        return c->first;
    };

    // On without a transcript, or a transcript with captions off: nothing.
    setCaptions({{"on", true}});
    EXPECT_FALSE(keyAt(2.1));
    setWords(transcript);
    setCaptions({{"on", false}});
    EXPECT_FALSE(keyAt(2.1));

    setCaptions({{"on", true}, {"look", "box"}});
    ASSERT_TRUE(keyAt(2.1));
    EXPECT_EQ(keyAt(2.1), keyAt(3.1));           // another word, the same line
    EXPECT_FALSE(keyAt(1.0));                     // before the line
    const QString boxKey = *keyAt(2.1);
    setCaptions({{"on", true}, {"look", "box"}, {"size", 1.2}});
    EXPECT_NE(keyAt(2.1), boxKey);                // a setting changed

    setCaptions({{"on", true}, {"look", "words"}});
    EXPECT_NE(keyAt(2.1), keyAt(2.6));            // each word
    EXPECT_EQ(keyAt(2.1), keyAt(2.3));
    EXPECT_TRUE(keyAt(2.1)->startsWith("0|0|"));

    // The maker builds the line's layer at the full picture size.
    view->show()->seek(2.6);
    const LayerPtr layer = Workspace::of(view)->captionNow()->second();
    ASSERT_TRUE(layer);
}

TEST_F(Canvas, TheSpeedBadgeAndTheOverlays)
{
    const QString path = copySession(QStringLiteral("duo"));
    qputenv("SK_AUDIO", "silent");
    window = DocumentController::shared().open(path);
    ASSERT_NE(window, nullptr);
    view = window->editor();
    ASSERT_NE(Workspace::of(view)->canvas(), nullptr);
    window->show();
    // While the recordings load: the centred message, no pill.
    if (!view->opened()) {
        EXPECT_TRUE(Workspace::of(view)->canvas()->loading()->isVisible());
        EXPECT_FALSE(Workspace::of(view)->canvas()->status()->isVisible());
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->opened(); }, test::patient(60000)));
    view->show()->setAutoTick(false);
    EXPECT_FALSE(Workspace::of(view)->canvas()->loading()->isVisible());
    EXPECT_EQ(Workspace::of(view)->canvas()->status()->isVisible(), !view->show()->status().isEmpty());
    EXPECT_EQ(Workspace::of(view)->canvas()->preview()->inputs().tracks.size(), 2);

    // Driven by the shuttle keys: paused, backward, forward at 1, 2 and 4.
    const struct { int key; QString chars; std::optional<QString> text; bool backward; } cases[] = {
        {Qt::Key_K, "k", std::nullopt, false}, {Qt::Key_J, "j", "1×", true}, {Qt::Key_L, "l", std::nullopt, false},
        {Qt::Key_L, "l", "2×", false}, {Qt::Key_L, "l", "4×", false}, {Qt::Key_Space, " ", std::nullopt, false},
    };
    for (const auto& c : cases) {
        press(c.key, Qt::NoModifier, c.chars);
        const auto badge = view->speedBadge();
        ASSERT_EQ(badge.has_value(), c.text.has_value()) << c.chars.toStdString();
        if (badge) {
            EXPECT_EQ(badge->text, *c.text);
            EXPECT_EQ(badge->backward, c.backward);
            EXPECT_TRUE(Workspace::of(view)->canvas()->badge()->text().endsWith(*c.text));
        }
        EXPECT_EQ(Workspace::of(view)->canvas()->badge()->isVisible(), c.text.has_value());
    }
}

// A window with nothing to load (a project outside any session folder) says so over a still
// canvas, and once an edit's toast has gone it sleeps: no timer fires and nothing repaints.
TEST_F(Canvas, AWindowWithNothingToLoadSleepsAfterAnEdit)
{
    const QJsonArray pieces{QJsonObject{{"id", "pc0"}, {"in", 0}, {"out", 60}}, QJsonObject{{"id", "pc1"}, {"in", 61}, {"out", 120}}};
    Document doc{ProjectDocument(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", "Ada"}, {"role", "host"}, {"file", "ada.mov"}}}},
                                             {"doc", QJsonObject{{"pieces", pieces}}}}),
                 QString()};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    Workspace w(&editor);
    w.resize(1200, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.opened(); }, test::patient(10000)));
    QTest::qWait(50);
    CanvasHost* canvas = w.canvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_FALSE(editor.show()->loading());
    EXPECT_TRUE(canvas->loading()->isVisible());
    EXPECT_EQ(canvas->loading()->text(), editor.show()->status());
    EXPECT_FALSE(canvas->busy()->isVisible());

    // Everything the interface thread is woken for, and every paint.
    struct Wakes : QObject {
        int timers = 0, paints = 0;
        QStringList what;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Timer || e->type() == QEvent::Paint) {
                ++(e->type() == QEvent::Timer ? timers : paints);
                what << QString::fromLatin1(o->metaObject()->className());
            }
            return false;
        }
    } wakes;
    editor.change(QStringLiteral("Cut"), [](Edit& e) { e.cut(10, 12); });
    // The toast shows for 1.8 s and slides away, and the change is saved aside a few seconds
    // after it (each in its own time on a busy machine); once both are over, the canvas under
    // the toast repaints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.toastText() && !w.toastWidget()->isVisible() && !doc.autosavePending(); },
                                test::patient(Document::autosaveDelayMs + 1000)));
    QTest::qWait(100);
    qApp->installEventFilter(&wakes);
    QTest::qWait(1000);
    qApp->removeEventFilter(&wakes);
    EXPECT_EQ(wakes.timers, 0) << wakes.what.join(' ').toStdString();
    EXPECT_EQ(wakes.paints, 0) << wakes.what.join(' ').toStdString();
}
