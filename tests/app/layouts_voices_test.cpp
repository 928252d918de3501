// The Layouts and Voices panels and what they start: the voice levelling, the filler counts and
// the automatic-switching range as tables; then, on a generated three-person session, automatic
// switching over a marked range, a volume drag, "Level voices", "Remove filler words", and
// pictures of both panels and of the automatic-switching popover in both appearances at two
// interface scales.
#include "commands/CommandTable.h"
#include "workspace/Workspace.h"
#include "menus/EditorCommands.h"
#include "workspace/EditStage.h"
#include "kit/Painted.h"
#include "workspace/Rail.h"
#include "editor/StageModel.h"
#include "workspace/ToolDock.h"
#include "conversation.h"
#include "editor_support.h"
#include "fixtures.h"
#include "kit/Settings.h"
#include "panels/AutoPanel.h"
#include "panels/AutoSwitch.h"
#include "panels/LayoutsPanel.h"
#include "panels/ScriptPanel.h"
#include "editor/VoiceLogic.h"
#include "panels/VoicesPanel.h"
#include "smart/SmartLogic.h"
#include "playback/ShowPlayer.h"
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

using namespace sk;

namespace {

// Sets just the id and the median loudness. Tests that depend on a threshold or an envelope have
// to fill in loud.thr and loud.env themselves.
Speakers::Voice voice(const char* id, float med)
{
    Speakers::Voice v;
    v.id = QString::fromLatin1(id);
    v.loud.med = med;
    return v;
}

} // namespace

TEST(VoiceLevels, EveryUsableVoiceMovesToTheMeanInHalfDecibels)
{
    using L = QList<Voices::Level>;
    const struct {
        const char* what;
        std::vector<Speakers::Voice> voices;
        QSet<QString> screens;
        // Worked through: -30 and -20 have the mean -25, so the moves are +5 and -5. For -60 and
        // -10 the mean is -35 and the moves would be 25 dB, which the limit cuts to 12. With the
        // screen at -10 and the near-silent -85 left out, the mean is again -25. A single
        // remaining voice has nothing to be matched to, so the list is empty rather than holding a
        // zero move.
        L want;
    } cases[] = {
        {"two voices", test::talking({{"a", -30}, {"b", -20}}), {}, L{{"a", 5.0}, {"b", -5.0}}},
        {"halves away from zero", test::talking({{"a", -31}, {"b", -30}}), {}, L{{"a", 0.5}, {"b", -0.5}}},
        {"held within 12 dB", test::talking({{"a", -60}, {"b", -10}}), {}, L{{"a", 12.0}, {"b", -12.0}}},
        {"screen and silence left out", test::talking({{"s", -10}, {"a", -30}, {"q", -85}, {"b", -20}}), {"s"},
         L{{"a", 5.0}, {"b", -5.0}}},
        {"one voice left: nothing", test::talking({{"s", -10}, {"a", -30}, {"q", -85}}), {"s"}, L{}},
        {"no voices", {}, {}, L{}},
    };
    for (const auto& c : cases) EXPECT_EQ(Voices::levels(c.voices, c.screens), c.want) << c.what;
}

TEST(VoiceLevels, SpeechMeetsWithinADecibelDespiteBleedAndRoomTone)
{
    // The level matched is each person's speech on their own turns: the other voices heard on
    // their microphone and the room tone between words do not pull it.
    const struct {
        const char* what;
        std::vector<test::Talker> talkers;
        double bleed;
    } cases[] = {
        {"the louder one talks a fifth of the time", {{"a", -30, -62, 0.8}, {"b", -21.5, -58, 0.2}}, 20},
        {"strong bleed", {{"a", -28, -60, 0.5}, {"b", -32, -60, 0.5}}, 12},
        {"loud room tone on one microphone", {{"a", -30, -45, 0.6}, {"b", -24, -66, 0.4}}, 20},
        {"three, one mostly listening", {{"a", -26, -60, 0.6}, {"b", -33, -55, 0.3}, {"c", -20, -62, 0.1}}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Voices::Level> set = Voices::levels(test::conversation(c.talkers, c.bleed), {});
        // Fatal on purpose of the loop below, which indexes both lists by talker: a voice left out
        // would otherwise be read past the end. The lists must also keep the talkers' order.
        ASSERT_EQ(set.size(), qsizetype(c.talkers.size()));
        // The Smart panel's bars show the same levels.
        const QList<smart::Level> shown = smart::levelList(test::conversation(c.talkers, c.bleed), {});
        ASSERT_EQ(shown.size(), qsizetype(c.talkers.size()));
        // Start values outside the range of real levels, so the first talker replaces both.
        double lo = 1e9, hi = -1e9;
        for (size_t i = 0; i < c.talkers.size(); ++i) {
            EXPECT_NEAR(shown[qsizetype(i)].med, c.talkers[i].speech, 0.5) << c.talkers[i].id;
            // The level a listener would get: true speech plus the stored move. For speech at -30
            // and -21.5 the mean is -25.75, so moves of 4.25 round to 4.5 and the voices land on
            // -25.5 and -26.
            const double after = c.talkers[i].speech + set[qsizetype(i)].vol;
            lo = std::min(lo, after);
            hi = std::max(hi, after);
        }
        // Rounding to half decibels can shift each voice by up to 0.25 dB, so two voices may end
        // 0.5 dB apart even with perfect measurement. The rest of the decibel is room for
        // measuring error.
        EXPECT_LE(hi - lo, 1.0);
    }
}

TEST(VoiceLevels, ASliderStoresHalfDecibelsWithinItsRange)
{
    // Rounding goes to the nearest half, ties away from zero: -6.3 doubled is -12.6, rounds to -13
    // and gives -6.5, while 0.25 becomes 0.5 and -0.25 becomes -0.5. The range is lopsided, from
    // -24 to +12. NaN is stored as 0, so it cannot reach the document.
    const struct { double in, stored; const char* text; } cases[] = {
        {0, 0, "+0.0 dB"},      {-6.3, -6.5, "-6.5 dB"}, {-2.24, -2.0, "-2.0 dB"}, {0.25, 0.5, "+0.5 dB"},
        {-0.25, -0.5, "-0.5 dB"}, {-0.2, 0, "+0.0 dB"},   {30, 12, "+12.0 dB"},   {-30, -24, "-24.0 dB"},
        {std::nan(""), 0, "+0.0 dB"},
    };
    for (const auto& c : cases) {
        const double v = Voices::storedVolume(c.in);
        EXPECT_EQ(v, c.stored) << c.in;
        // Rounding -0.2 can produce a negative zero, which compares equal to 0 and so passes the
        // check above. The sign bit has to be tested separately.
        EXPECT_FALSE(std::signbit(v) && v == 0) << c.in;
        EXPECT_EQ(Voices::dbText(v), c.text) << c.in;
    }
}

TEST(FillerCount, CountsFillerWordsOfTheTranscriptOnly)
{
    // The show keeps its first minute: every word below is still in the programme.
    auto doc = [](const QJsonValue& words) {
        ProjectDocument d;
        d.json.insert("doc", QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "a"}, {"in", 0.0}, {"out", 60.0}}}}});
        // An undefined value leaves the key out altogether, which is how the "no transcript" row
        // differs from a transcript of the wrong type.
        if (!words.isUndefined()) d.json.insert("words", words);
        return d;
    };
    // Puts the words one second apart, each 0.3 s long, all under the person "p0". The short lists
    // used here therefore stay well inside the 60 s piece.
    auto said = [](QStringList words) {
        QJsonArray rows;
        double t = 0;
        for (const QString& w : words) {
            rows.append(QJsonObject{{"w", w}, {"t0", t}, {"t1", t + 0.3}});
            t += 1;
        }
        return QJsonObject{{"p0", rows}};
    };
    // No value and 0 mean different things: without a usable transcript there is no count, while a
    // transcript free of fillers counts 0. Case and punctuation are ignored, so "Um," and "UHM…"
    // count, but the whole word must match: "umbrella" does not, nor does "hm", although "hmm"
    // does.
    const struct { const char* what; QJsonValue words; std::optional<int> n; } cases[] = {
        {"no transcript", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"not a dictionary", QJsonValue("um"), std::nullopt},
        {"empty", QJsonObject{}, std::nullopt},
        {"no filler", said({"hello", "there"}), 0},
        {"fillers with marks and capitals", said({"Um,", "UHM…", "hmm", "mhm", "er", "so"}), 5},
        {"look-alikes", said({"umbrella", "errr", "ahem", "hm"}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::fillerCount(doc(c.words)), c.n) << c.what;

    // A filler said while another person's voice is above its threshold is counted, not cut.
    Speakers::Voice other = voice("p1", -30);
    // The envelope lies at -20 throughout, 30 dB above the threshold, so the other person is
    // talking during both "um" at 0 s and "uh" at 2 s.
    other.loud.thr = -50;
    other.loud.env.assign(200, -20.f);
    const std::vector<Speakers::Voice> voices{other};
    const QJsonObject words = said({"um", "so", "uh"});
    EXPECT_EQ(Edit::fillers(words).size(), 2);
    // The same words give two fillers without voices and none with them: passing the voices is
    // what turns on the check for somebody else talking.
    EXPECT_TRUE(Edit::fillers(words, &voices).isEmpty());
}

TEST(AutoSwitchRange, TheMarksDecideTheRangeOnlyWhenTheyEncloseOne)
{
    // Programme 0…10 plays source 0…10, then 20…40: programme 15 is source 25.
    const Edit e(QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "a"}, {"in", 0.0}, {"out", 10.0}},
                                                  QJsonObject{{"id", "b"}, {"in", 20.0}, {"out", 40.0}}}}});
    using O = std::optional<double>;
    // Marks are programme times, but the result is in source time. The out mark 15 is 5 s past the
    // first piece's 10 s, so it falls at 20 + 5 = 25. Incomplete, reversed or empty marks fall
    // back to the whole source, 0 to 50, instead of giving an empty range.
    const struct { const char* what; O in, out; AutoSwitch::Range want; } cases[] = {
        {"no marks", {}, {}, {0, 50}},
        {"only in", 5.0, {}, {0, 50}},
        {"only out", {}, 5.0, {0, 50}},
        {"out before in", 8.0, 3.0, {0, 50}},
        {"out at in", 3.0, 3.0, {0, 50}},
        {"a range", 5.0, 15.0, {5, 25}},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoSwitch::range(e, c.in, c.out, 50), c.want) << c.what;

    EXPECT_EQ(AutoSwitch::explanation(true), "Cuts the marked range to whoever is speaking.");
    EXPECT_EQ(AutoSwitch::explanation(false), "Cuts the whole show to whoever is speaking. Mark In/Out first to do just a part.");
    EXPECT_EQ(AutoSwitch::openingLabel(0), "Open on everyone: off");
    EXPECT_EQ(AutoSwitch::openingLabel(1), "Open on everyone: 1 s");
    // The label drops the fraction instead of rounding: 4.9 reads as 4 s.
    EXPECT_EQ(AutoSwitch::shortestLabel(4.9), "Shortest shot: 4 s");
    QStringList labels;
    // Joining id and label into one list checks the pairing and the order of the choices together.
    for (const auto& [id, label] : AutoSwitch::singleChoices()) labels << id + "=" + label;
    EXPECT_EQ(labels, QStringList({"feat=Featured + side", "featb=Featured + strip", "pip=Picture in picture", "solo=Solo"}));
}

TEST(AutoSwitchPlan, AScreenRecordingNeverSpeaksAndCanBeKeptUp)
{
    // Ada speaks 0…20 s, Ben 20…40 s; the screen recording is loudest all along.
    auto env = [](double from, double to) {
        // Forty seconds at 20 values a second, silent at -90 except for the given stretch at -20.
        // With the thresholds at -50, each value is clearly speech or clearly silence.
        std::vector<float> e(40 * 20, -90.f);
        for (int i = int(from * 20); i < int(to * 20); ++i) e[size_t(i)] = -20.f;
        return e;
    };
    Speakers::Voice ada = voice("ada", -20), ben = voice("ben", -20), scr = voice("scr", -5);
    ada.loud.thr = ben.loud.thr = scr.loud.thr = -50;
    ada.loud.env = env(0, 20);
    ben.loud.env = env(20, 40);
    scr.loud.env = env(0, 40);
    // Lifts the screen recording to -5 for the whole time, 15 dB above either person. If loudness
    // alone chose the speaker, the screen would win throughout.
    for (auto* v : {&scr.loud.env}) std::fill(v->begin(), v->end(), -5.f);
    // The roles matter here: "screen" on the first entry is what marks that voice as a recording
    // instead of a speaker.
    const QList<ProjectDocument::Person> people{{"scr", "Screen", "screen", {}, 0}, {"ada", "Ada", "host", {}, 0},
                                                {"ben", "Ben", "guest", {}, 0}};
    Speakers::Options o;
    // Without an opening shot on everyone, and with "solo" for a single speaker, a one-slot shot
    // shows directly whom the plan picked.
    o.opening = 0;
    o.single = "solo";
    const auto plain = AutoSwitch::plan({scr, ada, ben}, people, o, 0, 40, 40);
    ASSERT_FALSE(plain.empty());
    QSet<QString> shown;
    for (const auto& s : plain) {
        EXPECT_FALSE(s.slotIds.contains("scr"));
        // Shots with several people are allowed but say nothing about who was picked, so just the
        // single ones are collected. Both names must turn up, which rules out a plan that stays on
        // one person.
        if (s.slotIds.size() == 1) shown.insert(s.slotIds.front());
    }
    EXPECT_EQ(shown, (QSet<QString>{"ada", "ben"}));

    // With a layout set for the screen, the rule turns round: the recording now leads each shot,
    // though it still is not treated as a speaker.
    o.screenLay = "split";
    for (const auto& s : AutoSwitch::plan({scr, ada, ben}, people, o, 0, 40, 40)) {
        EXPECT_EQ(s.lay, "split");
        ASSERT_FALSE(s.slotIds.isEmpty());
        EXPECT_EQ(s.slotIds.front(), "scr");
    }
}

TEST(LayoutsLogic, PlacesAndHighlights)
{
    // The two counts differ for "pip" with four people: a screen card draws 2 places, the plain
    // kind 4. The featured layouts stop at 4 places even with six people, "split" draws 2 even for
    // one person, and "auto" with nobody still draws 1.
    const struct { const char* id; int people; int screen, kind; } places[] = {
        {"solo", 3, 1, 1}, {"pip", 4, 2, 4}, {"split", 1, 2, 2}, {"feat", 4, 4, 4}, {"featb", 6, 4, 4}, {"auto", 0, 1, 1},
    };
    for (const auto& c : places) {
        EXPECT_EQ(LayoutsLogic::screenPlaces(c.id, c.people), c.screen) << c.id << c.people;
        EXPECT_EQ(LayoutsLogic::kindPlaces(c.id, c.people), c.kind) << c.id << c.people;
    }
    // A screen card is current only if the layout matches and the screen holds the first slot; the
    // plain kind looks at the layout alone. Having "scr" first and "ada" second tells the two
    // rules apart.
    Shot pip;
    pip.lay = "pip";
    pip.slotIds = {"scr", "ada"};
    EXPECT_TRUE(LayoutsLogic::screenCurrent(pip, "scr", "pip"));
    EXPECT_TRUE(LayoutsLogic::kindCurrent(pip, "pip"));
    EXPECT_FALSE(LayoutsLogic::screenCurrent(pip, "ada", "pip"));
    EXPECT_FALSE(LayoutsLogic::screenCurrent(pip, "scr", "split"));
    EXPECT_FALSE(LayoutsLogic::screenCurrent(std::nullopt, "scr", "pip"));
    // A shot with the right layout but no slots must give false, without reading a first slot that
    // is not there.
    Shot empty;
    empty.lay = "solo";
    EXPECT_FALSE(LayoutsLogic::screenCurrent(empty, "scr", "solo"));
}

namespace {

// Shared ground for the panel tests: waiting for the voice measurement, taking pictures and
// driving a slider with raw mouse events.
struct PanelRoad : test::EditorTest {
    void TearDown() override
    {
        // The settings are shared by the whole process, so a scale or appearance left by the
        // pictures would carry over into the next test.
        for (const char* k : {"uiScale", "appearance"}) Settings::shared().remove(QString::fromLatin1(k));
        test::EditorTest::TearDown();
    }
    bool voices()
    {
        view->show()->analyzeVoices();
        // The measurement finishes in the background and its result arrives through the event
        // loop, so the wait has to keep that loop running. False means it did not finish in time.
        return QTest::qWaitFor([&] { return view->show()->voices().has_value(); }, test::patient(60000));
    }
    // Every look and scale: light and dark, uiScale 1 and 1.3; `grab` gives the picture.
    void shootAll(const QString& name, const std::function<QPixmap()>& grab)
    {
        // Without a folder for pictures nothing is drawn or saved, and the tests go on with their
        // checks. The picture is passed as a function because it must be taken anew after each
        // change of look.
        const QString dir = shotsDir();
        if (dir.isEmpty()) return;
        everyLook([&](const QString& look, const QString& scale) {
            grab().save(QStringLiteral("%1/panel-%2-%3-%4.png").arg(dir, name, look, scale));
        });
    }
    // Walks from the view to the panel host at each call instead of keeping a pointer across
    // changes of look.
    QPixmap hostPicture() { return Workspace::of(view)->editStage()->panelHost()->grab(); }
    void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // `buttons` is the state after the event: the left button for a press or a move during a
        // drag, none for the release. sendEvent delivers at once, so the effect can be checked on
        // the next line.
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QPoint handle(QSlider* s)
    {
        // QSlider's own initStyleOption is protected, so the option is filled by hand. The style
        // works out the handle from range, position and orientation; leaving one out would put the
        // point beside the handle and the drag would miss it.
        QStyleOptionSlider opt;
        opt.initFrom(s);
        opt.orientation = s->orientation();
        opt.minimum = s->minimum();
        opt.maximum = s->maximum();
        opt.sliderPosition = s->sliderPosition();
        opt.sliderValue = s->value();
        opt.subControls = QStyle::SC_All;
        return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
    }
};

} // namespace

TEST_F(PanelRoad, AutoSwitchOverTheMarksChangesOnlyShotsInsideAsOneStep)
{
    open(QStringLiteral("panel"));
    LayoutsPanel* p = openRail<LayoutsPanel>(Rail::Layouts, QSize(1500, 950));
    ASSERT_NE(p, nullptr);
    // The people's kinds, no screen card; the panel starts the voice measurement.
    EXPECT_TRUE(p->screenTiles().isEmpty());
    EXPECT_EQ(p->kindTiles().size(), offeredLayouts(3).size());
    // The measurement may already be finished at this point, so the waiting state is checked only
    // if it can still be seen. listening() is optional too and is read only when set.
    if (!view->show()->voices()) {
        // Until the voices are measured the button waits, and the measuring shows its progress.
        EXPECT_FALSE(p->autoPanel()->switchButton()->isEnabled());
        if (view->show()->listening()) {
            EXPECT_EQ(p->autoPanel()->findChild<QLabel*>("autoListening")->text(), *view->show()->listening());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->show()->voices().has_value(); }, test::patient(60000)));
    p->refresh();
    AutoPanel* a = p->autoPanel();
    EXPECT_TRUE(a->switchButton()->isEnabled());
    EXPECT_FALSE(a->screen()->isVisible());
    EXPECT_EQ(a->explanation()->text(), AutoSwitch::explanation(false));

    // A layout tile is one "Change layout" step and lights up.
    const double len = view->show()->length();
    // One shot with everyone over the whole show is the known start: anything the later steps
    // change stands out against it, and undoing them must lead back to exactly one shot.
    setShots({{0, len, people()}});
    view->show()->seek(30);
    LayoutTile* pip = nullptr;
    for (LayoutTile* t : p->kindTiles())
        if (t->spec().id == "pip") pip = t;
    ASSERT_NE(pip, nullptr);
    QTest::mouseClick(pip, Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->undoText(), "Change layout");
    p->refresh();
    EXPECT_TRUE(pip->current());
    view->undo();

    // The stepper stops at its ends.
    view->autoOptions.minLen = 2;
    // The option was written directly, so the panel has to read it again before its buttons are
    // used. One click takes 2 to 1, the lower end, and the minus button then switches off.
    a->refresh();
    QTest::mouseClick(a->stepButton(0, false), Qt::LeftButton);
    EXPECT_EQ(view->autoOptions.minLen, 1);
    EXPECT_FALSE(a->stepButton(0, false)->isEnabled());
    view->autoOptions.minLen = 4;

    // Marks 20…60: only the shots between them change, as one step.
    view->autoOptions.minLen = 1;
    view->inMark = 20;
    view->outMark = 60;
    // The marks are plain fields and writing them tells nobody. The signal makes the panel read
    // them and change its explanation.
    emit view->stateChanged();
    EXPECT_EQ(a->explanation()->text(), AutoSwitch::explanation(true));
    const int before = window->undoStack()->index();
    QTest::mouseClick(a->switchButton(), Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->index(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Auto switch");
    const QList<Shot> shots = view->edit().shots();
    int inside = 0;
    QSet<QString> speakers;
    for (const Shot& s : shots) {
        // Shots that merely touch a mark count as outside; the small margin keeps floating-point
        // noise at 20 and 60 from moving them to the wrong side.
        if (s.s1 <= 20 + 1e-6 || s.s0 >= 60 - 1e-6) {
            EXPECT_EQ(s.lay, "auto") << s.s0;   // the shot as it was, cut at the marks
            EXPECT_EQ(s.slotIds, people());
        } else {
            EXPECT_GE(s.s0, 20 - 1e-6);
            EXPECT_LE(s.s1, 60 + 1e-6);
            ++inside;
            // An "auto" shot shows the group, so its first slot says nothing about who speaks. In
            // the other layouts the first slot is the featured person.
            if (s.lay != "auto") speakers.insert(s.slotIds.front());
        }
    }
    EXPECT_GE(inside, 3);
    EXPECT_GE(speakers.size(), 2);
    // The original shot must survive from 0 up to the in mark, ending exactly at 20, which shows
    // that it was split there and not replaced.
    EXPECT_DOUBLE_EQ(shots.front().s0, 0);
    EXPECT_DOUBLE_EQ(shots.front().s1, 20);
    view->undo();
    EXPECT_EQ(view->edit().shots().size(), 1);

    shootAll("layouts", [&] { return hostPicture(); });

    // The tool dock's popover shows the same options; its button switches and closes it.
    view->inMark.reset();
    view->outMark.reset();
    // Asked for anew at each use, because a refresh of the stage or a change of look may replace
    // the dock or its popover.
    auto dock = [&] { return Workspace::of(view)->editStage()->dock(); };
    dock()->autoButton()->click();
    ASSERT_TRUE(view->autoOpen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock()->popover() && dock()->popover()->isVisible(); }, test::patient(2000)));
    ASSERT_NE(dock()->popover()->findChild<AutoPanel*>(), nullptr);
    shootAll("autoswitch", [&] {
        // Changing the look can close the popover, so it is opened again before the picture. If
        // that fails, an empty picture is returned instead of following a null pointer.
        if (!dock()->popover()) {
            view->autoOpen = true;
            Workspace::of(view)->refreshStage();
        }
        return dock()->popover() ? dock()->popover()->grab() : QPixmap();
    });
    if (!dock()->popover()) {
        view->autoOpen = true;
        Workspace::of(view)->refreshStage();
    }
    ASSERT_TRUE(dock()->popover());
    auto* inPopover = dock()->popover()->findChild<AutoPanel*>();
    // Return inside the popover has to do the same as its switch button: record the step and close
    // the popover.
    QTest::keyClick(inPopover, Qt::Key_Return);
    EXPECT_EQ(window->undoStack()->undoText(), "Auto switch");
    EXPECT_FALSE(view->autoOpen);
}

TEST_F(PanelRoad, AVolumeDragIsOneStepAndOpenSmartAudio)
{
    open(QStringLiteral("panel"));
    VoicesPanel* p = openRail<VoicesPanel>(Rail::Voices, QSize(1500, 950));
    ASSERT_NE(p, nullptr);
    QSlider* s = p->slider(1);
    ASSERT_NE(s, nullptr);
    // The session has three people, so the sliders run from 0 to 2, and an index past them gives
    // null.
    ASSERT_EQ(p->slider(3), nullptr);
    EXPECT_EQ(p->valueLabel(1)->text(), "+0.0 dB");
    const QString pid = people()[1];
    // Kept as the raw value, so that the undo at the end is compared with the whole entry,
    // including the case where it did not exist.
    const QJsonValue audioBefore = view->edit().doc.value("audio");

    // Press and release without moving: no step.
    const int before = window->undoStack()->index();
    const QPoint h = handle(s);
    mouse(s, QEvent::MouseButtonPress, h, Qt::LeftButton);
    mouse(s, QEvent::MouseButtonRelease, h, Qt::NoButton);
    EXPECT_EQ(window->undoStack()->index(), before);

    // A drag left, then partway back: live values, one "Volume" step, half decibels.
    mouse(s, QEvent::MouseButtonPress, h, Qt::LeftButton);
    // Offsets count from the press point, not from the previous move, so the drag ends 30 pixels
    // to the left after having gone as far as 70. Values passed on the way must not become steps
    // of their own.
    for (int dx : {-10, -40, -70, -30})
        mouse(s, QEvent::MouseMove, h + QPoint(dx, 0), Qt::LeftButton);
    // The gesture stays open until the release, which closes it and turns all the moves into a
    // single step.
    EXPECT_TRUE(view->gestureOpen());
    mouse(s, QEvent::MouseButtonRelease, h + QPoint(-30, 0), Qt::NoButton);
    EXPECT_EQ(window->undoStack()->index(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Volume");
    const double vol = view->edit().mix(pid).vol;
    EXPECT_LT(vol, 0);
    // Doubling a half decibel gives a whole number, so this holds only if the stored value was
    // rounded.
    EXPECT_EQ(vol * 2, std::round(vol * 2));
    p->refresh();
    EXPECT_EQ(p->valueLabel(1)->text(), Voices::dbText(vol));
    // The slider works in whole units, kUnits to the decibel, and after a refresh it must sit on
    // the stored value, not where the pointer left it.
    EXPECT_EQ(s->value(), int(std::lround(vol * VoicesPanel::kUnits)));
    view->undo();
    EXPECT_EQ(view->edit().doc.value("audio"), audioBefore);
    shootAll("voices", [&] { return hostPicture(); });

    // "Open Smart › Audio" opens the Smart panel on its Audio tab, whatever it showed last.
    p = railPanel<VoicesPanel>();
    ASSERT_NE(p, nullptr);
    // Starting from another tab proves that the button selects Audio and does not just show the
    // last one.
    view->smart.tab = "Text";
    QTest::mouseClick(p->smartButton(), Qt::LeftButton);
    EXPECT_EQ(view->smart.tab, "Audio");
    EXPECT_EQ(view->rail, Rail::Smart);
    EXPECT_TRUE(view->ui.left);
    // The volume step was undone, so the index is back at its start; opening a panel must not add
    // a step.
    EXPECT_EQ(window->undoStack()->index(), before);
}

TEST_F(PanelRoad, LevelVoicesAndRemoveFillersAreOneStepEach)
{
    open(QStringLiteral("panel"));
    ASSERT_TRUE(voices());
    EditorCommands* commands = EditorCommands::of(view);
    ASSERT_NE(commands, nullptr);
    // The table's command works through this hook, so it must be set before the command is run.
    ASSERT_TRUE(commands->hooks.levelVoices);

    // "Level everyone's voices" from the command table: every voice to the mean.
    const QList<Voices::Level> want = Voices::levels(*view->show()->voices(), {});
    ASSERT_EQ(want.size(), 3);
    for (const Cmd& c : commands->table())
        if (c.name == "Level everyone's voices") c.run();
    EXPECT_EQ(window->undoStack()->undoText(), "Level voices");
    for (const Voices::Level& l : want) EXPECT_EQ(view->edit().mix(l.pid).vol, l.vol) << l.pid.toStdString();

    // The transcript the generator spoke, fillers and all. The three microphones hear each
    // other 20 dB down: a filler said alone is heard on the others' microphones too, which is
    // not somebody else talking.
    const QJsonObject words = spokenWords("panel");
    // The transcript is written into a copy of the document and set back. This adds no undo step,
    // which is why "Level voices" is the next step again at the end.
    ProjectDocument d = view->document()->value();
    d.json.insert("words", words);
    view->document()->setValue(d);
    int spoken = 0;                    // the fillers the generator spoke
    QList<double> alone;               // the middles of those nobody else talks over
    for (auto it = words.begin(); it != words.end(); ++it)
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonObject w = v.toObject();
            if (w["w"] != "um" && w["w"] != "uh") continue;
            ++spoken;
            // A filler is judged by its middle. Each word of another person is widened by 0.3 s on
            // both sides: for a filler from 10.0 to 10.4 the middle is 10.2, so a word starting at
            // 10.45 still counts as talking over it.
            const double mid = (w["t0"].toDouble() + w["t1"].toDouble()) / 2;
            bool over = false;
            for (auto other = words.begin(); other != words.end(); ++other)
                if (other.key() != it.key())
                    for (const QJsonValue& o : other.value().toArray())
                        over = over || (o["t0"].toDouble() - 0.3 < mid && mid < o["t1"].toDouble() + 0.3);
            if (!over) alone << mid;
        }
    EXPECT_GT(spoken, 0);
    ASSERT_FALSE(alone.isEmpty());
    EXPECT_EQ(commands::fillerCount(view->document()->value()), spoken);   // before the voices count

    // One rule offers, counts and cuts: the table's row names what the removal cuts, and every
    // filler said alone is among them.
    const auto& voicesNow = *view->show()->voices();
    // With the voices passed in, fillers under somebody else's speech drop out. The test's own
    // overlap rule is stricter, so the count may exceed the number said alone but must not fall
    // below it.
    const std::optional<int> n = commands::fillerCount(view->document()->value(), &voicesNow);
    ASSERT_TRUE(n);
    const QList<Edit::FillerRange> cut = view->edit().fillersLeft(words, &voicesNow);
    EXPECT_EQ(*n, cut.size());
    EXPECT_GE(*n, alone.size());
    // The loop would pass silently if no row had the expected name, so the flag proves that the
    // command was found and run.
    bool ran = false;
    for (const Cmd& c : commands->table())
        if (c.name == QStringLiteral("Remove %1 filler words").arg(*n)) {
            c.run();
            ran = true;
        }
    ASSERT_TRUE(ran);
    EXPECT_EQ(window->undoStack()->undoText(), "Remove filler words");
    const Edit after = view->edit();
    for (const double mid : alone) {
        // playable() gives the given time if it still plays, otherwise the next time that does, or
        // nothing at the end. A result later than the middle, or none, therefore means the filler
        // is cut.
        const std::optional<double> p = after.playable(mid);
        EXPECT_TRUE(!p || *p > mid) << "a filler said alone at " << mid << " still plays";
    }
    for (const Edit::FillerRange& f : cut) {
        const double mid = (f.s0 + f.s1) / 2;
        const std::optional<double> p = after.playable(mid);
        EXPECT_TRUE(!p || *p > mid) << f.s0;
    }
    // Nothing is left to offer; asked again, the removal says so and records no step.
    EXPECT_EQ(commands::fillerCount(view->document()->value(), &voicesNow), 0);
    for (const Cmd& c : commands->table()) EXPECT_FALSE(c.name.contains("filler")) << c.name.toStdString();
    // The count of steps, not the index, would also reveal a step that was recorded without
    // changing anything.
    const int steps = window->undoStack()->count();
    commands::removeFillers(*view);
    EXPECT_EQ(window->undoStack()->count(), steps);
    EXPECT_EQ(view->toastText(), "No filler words left to remove.");
    // One undo brings every filler back.
    view->undo();
    EXPECT_EQ(window->undoStack()->undoText(), "Level voices");
    // Once the cuts are undone, each middle plays at its own time again, so playable() must return
    // it unchanged.
    for (const Edit::FillerRange& f : cut) EXPECT_EQ(view->edit().playable((f.s0 + f.s1) / 2), (f.s0 + f.s1) / 2);
}

TEST_F(PanelRoad, TheScreenShareCardLeadsWithTheScreen)
{
    open(QStringLiteral("trio-late-host"));
    // The screen recording is the person whose file is the screen's.
    ProjectDocument d = view->document()->value();
    QJsonArray folks = d.json.value("people").toArray();
    QString screen;
    // A JSON object taken from the array is a copy, so the changed person has to be written back.
    // The id comes from d.people() at the same index, and the first match is kept as the screen.
    for (int i = 0; i < folks.size(); ++i) {
        QJsonObject p = folks[i].toObject();
        if (p.value("role").toString() == "screen" || p.value("file").toString().contains("screen")) {
            p.insert("role", "screen");
            folks[i] = p;
            if (screen.isEmpty()) screen = d.people().value(i).id;
        }
    }
    ASSERT_FALSE(screen.isEmpty());
    // The roles are set before the panel is opened, so it is built with the screen's card from the
    // start.
    d.json.insert("people", folks);
    view->document()->setValue(d);

    LayoutsPanel* p = openRail<LayoutsPanel>(Rail::Layouts, QSize(1500, 950));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->screenTiles().size(), 5);
    EXPECT_TRUE(p->autoPanel()->screen()->isVisible());
    // Four people, the screen among them: the column and the strip draw four places, screen first.
    for (LayoutTile* t : p->screenTiles()) {
        EXPECT_TRUE(t->spec().screenFirst);
        if (t->spec().id.startsWith("feat")) {
            EXPECT_EQ(t->spec().count, 4);
        }
    }
    view->show()->seek(10);
    QTest::mouseClick(p->screenTiles()[1], Qt::LeftButton);   // "Speaker in a corner"
    EXPECT_EQ(window->undoStack()->undoText(), "Screen layout");
    p->refresh();
    const std::optional<Shot> shot = view->edit().shot(10);
    ASSERT_TRUE(shot);
    // value(0) gives an empty string if the shot has no slots, so a wrong result fails the check
    // instead of crashing.
    EXPECT_EQ(shot->slotIds.value(0), screen);
    EXPECT_TRUE(p->screenTiles()[1]->current());
    // The plain kinds look at the layout alone, so the "pip" tile lights up as well, and no other
    // kind may.
    for (LayoutTile* t : p->kindTiles()) EXPECT_EQ(t->current(), t->spec().id == "pip") << t->spec().id.toStdString();
    shootAll("layouts-screen", [&] { return hostPicture(); });
}

// Two people who start a line at the same moment: one Shift-click selects both, and the
// selection bar names the two lines the cut takes.
TEST_F(PanelRoad, TheSelectionBarNamesTheLinesItReallyCuts)
{
    open(QStringLiteral("panel"));
    const QStringList ids = people();
    auto line = [](std::initializer_list<std::tuple<const char*, double, double>> words) {
        QJsonArray out;
        for (const auto& [w, t0, t1] : words) out.append(QJsonObject{{"w", w}, {"t0", t0}, {"t1", t1}});
        return out;
    };
    ProjectDocument d = view->document()->value();
    // The person listed third in the show is written first, with a line that starts at 10.0 just
    // like the first person's. Order in the transcript must not matter, so the rows below can
    // follow only the order of the people.
    d.json.insert("words", QJsonObject{{ids[2], line({{"yes.", 10.0, 10.6}})},
                                       {ids[0], line({{"hello", 10.0, 10.4}, {"there.", 10.4, 11.0}})},
                                       {ids[1], line({{"later.", 20.0, 20.5}})}});
    view->document()->setValue(d);
    ScriptPanel* p = openRail<ScriptPanel>(Rail::Script, QSize(1500, 950));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->model()->rowCount(), 3);
    // Same start: the people's order decides, on every run.
    EXPECT_EQ(p->model()->row(0).line.pid, ids[0]);
    EXPECT_EQ(p->model()->row(1).line.pid, ids[2]);
    p->clickRow(0, true);
    auto* cut = p->findChild<QPushButton*>("cutSelection");
    ASSERT_NE(cut, nullptr);
    // The selection holds start times, not rows. Both lines start at 10.0, so one entry stands for
    // two lines, and the button must count the lines.
    EXPECT_EQ(view->scriptSel.size(), 1);
    EXPECT_EQ(cut->text(), "Cut 2 lines");
    const int before = window->undoStack()->index();
    QTest::mouseClick(cut, Qt::LeftButton);
    EXPECT_EQ(window->undoStack()->index(), before + 1);
    EXPECT_EQ(window->undoStack()->undoText(), "Cut 2 lines");
    EXPECT_TRUE(Script::isCut(view->edit(), p->model()->row(0).line));
    EXPECT_TRUE(Script::isCut(view->edit(), p->model()->row(1).line));
    // The line at 20 s belongs to another start and has to stay, which shows that the cut goes no
    // further than the button says.
    EXPECT_FALSE(Script::isCut(view->edit(), p->model()->row(2).line));
    // A selected start that no line has any more cuts nothing and says so.
    view->scriptSel = {42.0};
    p->refresh();
    EXPECT_EQ(cut->text(), "Cut 0 lines");
    EXPECT_FALSE(cut->isEnabled());
}
