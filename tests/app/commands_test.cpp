// The command layer: the table's rows for the window's state, the menu bar's entries, the
// palette's search and key caps, the context menus, the keyboard reference's table, and the
// recent-projects and window-title names.
#include "panels/Transcription.h"
#include "workspace/Workspace.h"
#include "menus/CommandPalette.h"
#include "commands/CommandTable.h"
#include "menus/EditorCommands.h"
#include "menus/EditorMenus.h"
#include "menus/KeyReference.h"
#include "document/ProjectNames.h"
#include "commands/Shortcuts.h"
#include "workspace/EditStage.h"
#include "editor/Editor.h"
#include "timeline/TimelineView.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "document/RecentFiles.h"
#include "shell/EditorWindow.h"
#include "shell_support.h"
#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QTextStream>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// Ids follow the position, so the tests can count on Ada being p0 and Ben p1: people({"host",
// "screen"}) gives p0 Ada as host with Ada.mp4 and p1 Ben as screen with Ben.mp4. An empty list
// gives an empty array. The name list holds four entries, so pass at most four roles.
QJsonArray people(const QStringList& roles)
{
    QJsonArray out;
    const QStringList names{"Ada", "Ben", "Cy", "Dee"};
    for (int i = 0; i < roles.size(); ++i)
        out.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", names[i]}, {"role", roles[i]}, {"file", names[i] + ".mp4"}});
    return out;
}

// One piece of 60 s, covered without a gap by two shots, s1 from 0 to 30 and s2 from 30 to 60.
// Both shots seat all n people, by the same p0, p1 ids that people() hands out, so n has to match
// the number of roles. Tests rely on these numbers: cutting either shot leaves 30 s.
QJsonObject edit(int n)
{
    QJsonArray ids;
    for (int i = 0; i < n; ++i) ids.append(QStringLiteral("p%1").arg(i));
    return QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "k1"}, {"in", 0}, {"out", 60}}}},
                       {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 30}, {"lay", "auto"}, {"slots", ids}},
                                            QJsonObject{{"id", "s2"}, {"s0", 30}, {"s1", 60}, {"lay", "auto"}, {"slots", ids}}}}};
}

// The three pointers are null until open() sets them and belong to the application, not to the
// fixture. After test::closeAllWindows() they have to be set again by another open() before use,
// as the tests that loop do.
struct CommandsTest : ::testing::Test {
    QTemporaryDir dir;
    EditorWindow* window = nullptr;
    Editor* view = nullptr;
    EditorCommands* cmds = nullptr;

    // Writes a project and opens it through the shared controller, as the program does. The extra
    // object adds top-level project keys such as "words". ASSERT macros need a function returning
    // void, so the results go into the fixture's fields.
    void open(const QStringList& roles, QJsonObject extra = {})
    {
        // The people always come from roles, replacing such a key in extra. The edit is filled in
        // only when the caller brought none, which lets a test pass a "doc" with its own audio
        // settings.
        extra.insert("people", people(roles));
        if (!extra.contains("doc")) extra.insert("doc", edit(int(roles.size())));
        window = DocumentController::shared().open(test::writeProject(dir, QStringLiteral("Show"), extra));
        ASSERT_NE(window, nullptr);
        view = window->editor();
        cmds = EditorCommands::of(view);
        ASSERT_NE(cmds, nullptr);
    }
    // Runs after a failed ASSERT too, so a test does not leave its windows in the shared
    // controller for the next one. It also comes before the fixture's temporary folder is removed,
    // while the project files still exist.
    void TearDown() override { test::closeAllWindows(); }
    // Asks for the table anew at each call, so the result shows the rows for the window's state at
    // that moment. Tests call it again after changing a mark or a setting.
    QStringList names() const
    {
        QStringList out;
        for (const Cmd& c : cmds->table()) out << c.name;
        return out;
    }
    // Runs the first row with exactly this name and stops there. A missing name is recorded as a
    // failure without ending the test, so a renamed row shows up by name in the output.
    void run(const QString& name)
    {
        for (const Cmd& c : cmds->table())
            if (c.name == name) return c.run();
        ADD_FAILURE() << "no row " << name.toStdString();
    }
    // Dividers become "-", so a comparison of the whole list also checks where the groups are
    // split.
    QStringList menuTexts(QMenu* m) const
    {
        QStringList out;
        for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // Titles may carry a "&" that marks the mnemonic letter, so it is taken out of a copy of the
    // text before comparing. Gives null when no menu has the title.
    QMenu* barMenu(const QString& title) const
    {
        for (QAction* a : window->menuBar()->actions())
            if (a->text().remove('&') == title) return a->menu();
        return nullptr;
    }
};

TEST_F(CommandsTest, TableRowsFollowThePeople)
{
    // The present and absent names are only looked up, while layouts has to match the full run of
    // "Layout: " rows, in order.
    struct Case {
        QStringList roles;
        QStringList present, absent;
        QStringList layouts;
    };
    // The layouts offered depend on how many people there are: nobody leaves Solo and Auto grid,
    // three people add Three across and One + two but not the four-person ones. A person with the
    // role "screen" brings the "Screen: " rows and gets a cut row, but no name title.
    const QList<Case> cases{
        {{}, {"Cut to everyone from here"}, {"Cut to Ada from here", "Name title for Ada"}, {"Layout: Solo", "Layout: Auto grid"}},
        {{"host", "guest", "guest"},
         {"Cut to Ada from here", "Cut to Cy from here", "Name title for Ben", "Cut to everyone from here"},
         {"Screen: Screen only", "Layout: Grid 2×2", "Layout: Four across"},
         {"Layout: Solo", "Layout: Side by side", "Layout: Picture in picture", "Layout: Three across", "Layout: One + two",
          "Layout: Featured + side", "Layout: Featured + strip", "Layout: Auto grid"}},
        {{"host", "screen"},
         {"Cut to Ben from here", "Screen: Screen only", "Screen: Speaker in a corner", "Screen: Side by side", "Screen: People column",
          "Screen: People strip", "Name title for Ada"},
         {"Name title for Ben"}, {"Layout: Solo", "Layout: Side by side", "Layout: Picture in picture", "Layout: Featured + side",
                                  "Layout: Featured + strip", "Layout: Auto grid"}},
    };
    for (const Case& c : cases) {
        open(c.roles);
        const QStringList n = names();
        for (const QString& p : c.present) EXPECT_TRUE(n.contains(p)) << p.toStdString();
        for (const QString& a : c.absent) EXPECT_FALSE(n.contains(a)) << a.toStdString();
        QStringList lays;
        for (const QString& s : n)
            if (s.startsWith("Layout: ")) lays << s;
        EXPECT_EQ(lays, c.layouts);
        // The fixed rows, the six panels, and the digit keys of every person, screen included.
        EXPECT_EQ(n.first(), "Play / pause");
        EXPECT_TRUE(n.contains("Open Smart"));
        EXPECT_TRUE(n.contains("Show the session folder in Files"));
        // The digit is the person's place in the list counted from 1, so Ben has 2 both as a guest
        // and as the screen. With no people there is no such row and nothing is compared here.
        for (const Cmd& r : cmds->table())
            if (r.name == QStringLiteral("Cut to Ben from here")) { EXPECT_EQ(r.key, "2"); }
        test::closeAllWindows();
    }
}

TEST_F(CommandsTest, MarksPutTheirRowsFirst)
{
    open({"host", "guest"});
    // One mark is enough for the clearing row, but a cut needs both, with out after in: 2 and 5
    // offer it, 2 and 1 do not.
    view->inMark = 2;
    EXPECT_EQ(names().mid(0, 2), (QStringList{"Clear the in and out marks", "Play / pause"}));
    view->outMark = 5;
    EXPECT_EQ(names().mid(0, 3), (QStringList{"Clear the in and out marks", "Cut the marked range", "Play / pause"}));
    view->outMark = 1; // out before in: nothing to cut
    EXPECT_EQ(names().mid(0, 2), (QStringList{"Clear the in and out marks", "Play / pause"}));
    run("Clear the in and out marks");
    EXPECT_FALSE(view->inMark || view->outMark);
    EXPECT_EQ(names().first(), "Play / pause");
}

TEST_F(CommandsTest, CaptionsAndFillersNameTheirRows)
{
    // Three timed words for p0, of which "um" and "uh" count as fillers and "so" does not. That is
    // where the 2 in the row's name below comes from.
    QJsonObject words{{"p0", QJsonArray{QJsonObject{{"w", "so"}, {"t0", 1.0}, {"t1", 1.2}}, QJsonObject{{"w", "um"}, {"t0", 1.3}, {"t1", 1.5}},
                                        QJsonObject{{"w", "uh"}, {"t0", 2.0}, {"t1", 2.2}}}}};
    open({"host"}, {{"words", words}});
    const QStringList n = names();
    EXPECT_TRUE(n.contains("Show captions"));
    // Offered where the speech model is installed.
    EXPECT_EQ(n.contains("Transcribe the episode"), !Transcription::unavailable().has_value());
    // The row is named after what it will do next, so running it swaps "Show" for "Hide". Look the
    // name up again after each run.
    run("Show captions");
    EXPECT_TRUE(names().contains("Hide captions"));
    EXPECT_EQ(view->undoStack()->undoText(), "Captions");
    EXPECT_EQ(commands::fillerCount(window->document()->value()), 2);
    EXPECT_TRUE(names().contains("Remove 2 filler words"));
}

TEST_F(CommandsTest, RowsActAsNamedSteps)
{
    open({"host", "guest"});
    // Each row that edits the document leaves an undo step, and the step's own text is shorter
    // than the row's name. These texts are what the user reads beside Undo.
    run("Split shot at the playhead");
    EXPECT_EQ(view->undoStack()->undoText(), "Split shot");
    run("Cut to Ben from here");
    EXPECT_EQ(view->undoStack()->undoText(), "Switch camera");
    run("Layout: Side by side");
    EXPECT_EQ(view->undoStack()->undoText(), "Change layout");
    run("Clean up every voice");
    EXPECT_EQ(view->undoStack()->undoText(), "Clean up every voice");
    run("Reset every camera's framing");
    EXPECT_EQ(view->undoStack()->undoText(), "Reset framing");
    // View rows change no document.
    const int steps = view->undoStack()->count();
    // From here on the undo count is held in steps and compared at the very end, so a view row
    // that wrote to the document would fail the test even if its visible effect were right.
    run("Open Voices");
    EXPECT_EQ(view->rail, Rail::Voices);
    EXPECT_TRUE(view->ui.left);
    run("Open Voices"); // never closes the panel
    EXPECT_TRUE(view->ui.left);
    // The Smart rows open the panel on their tab like the rail button: a second use closes it,
    // and the stage stays where it is.
    view->setStage(Stage::Preview);
    run("Check recordings for glitches (Smart › Video)");
    EXPECT_EQ(view->stage, Stage::Preview);
    EXPECT_EQ(view->rail, Rail::Smart);
    EXPECT_EQ(view->smart.tab, "Video");
    EXPECT_TRUE(view->ui.left);
    run("Check recordings for glitches (Smart › Video)");
    EXPECT_FALSE(view->ui.left);
    EXPECT_EQ(view->stage, Stage::Preview);
    // The second use above closed the panel, so this shows that another tab's row opens it again
    // and switches from Video to Audio in one go.
    run("Clean up voices, match levels, ums (Smart › Audio)");
    EXPECT_EQ(view->smart.tab, "Audio");
    EXPECT_TRUE(view->ui.left);
    view->setStage(Stage::Edit);
    // An empty tlZoom means the timeline is fitted to the episode. Zooming in gives it a value,
    // fitting clears it again, and the close-up sets it to exactly 60.
    run("Zoom the timeline in");
    EXPECT_TRUE(view->tlZoom.has_value());
    run("Fit the timeline to the episode");
    EXPECT_FALSE(view->tlZoom.has_value());
    run("Close up around the playhead");
    EXPECT_EQ(view->tlZoom, 60.0);
    // The left panel is open from the Smart row above, so this use hides. It leaves the timeline
    // showing, which the next step depends on.
    run("Hide / show side panels");
    EXPECT_FALSE(view->ui.left || view->ui.right);
    run("Only the picture"); // the timeline still showed: everything goes
    EXPECT_FALSE(view->ui.left || view->ui.right || view->ui.timeline);
    // With nothing left to hide, the second use shows all three again, the side panels included,
    // although they were already hidden before the first use.
    run("Only the picture");
    EXPECT_TRUE(view->ui.left && view->ui.right && view->ui.timeline);
    EXPECT_EQ(view->undoStack()->count(), steps);
}

TEST(CommandSearch, HitsAndCaps)
{
    // The rows carry no action because this test never runs one. Their order matters: "Reframe a
    // camera" stands before "Frame the shot", so a search that ranks by word starts has to swap
    // them.
    QList<Cmd> table;
    for (const char* n : {"Cut the marked range", "Zoom the timeline in", "Zoom the timeline out", "Cut to Ada from here", "Cut to everyone from here",
                          "Reframe a camera", "Frame the shot"})
        table << Cmd{QString::fromUtf8(n), "x", "", {}};
    auto hit = [&](const QString& q) {
        QStringList out;
        for (const Cmd& c : commands::hits(table, q)) out << c.name;
        return out;
    };
    // All three names begin a word with "cut", so they tie and keep the table's order.
    EXPECT_EQ(hit("cut"), (QStringList{"Cut the marked range", "Cut to Ada from here", "Cut to everyone from here"}));
    // A word matches anywhere in a name; names where every word begins a word come first.
    EXPECT_EQ(hit("  zoom   in  "), (QStringList{"Zoom the timeline in", "Zoom the timeline out"}));
    // The words may be typed in any order, since each is looked for by itself.
    EXPECT_EQ(hit("in zoom"), (QStringList{"Zoom the timeline in", "Zoom the timeline out"}));
    // "line" begins no word in either name, so both are equal and stay in table order.
    EXPECT_EQ(hit("line"), (QStringList{"Zoom the timeline in", "Zoom the timeline out"}));
    // Upper and lower case count the same. "Frame the shot" moves ahead of the row above it in the
    // table because "frame" begins a word there and only sits inside "Reframe".
    EXPECT_EQ(hit("FRAME"), (QStringList{"Frame the shot", "Reframe a camera"}));
    EXPECT_EQ(commands::wordAt("zoom the timeline in", "in"), 18);   // the word, not the inside of "timeline"
    // Where no word begins with the text, the first place inside a word is given: "frame" starts
    // at index 2 of "reframe".
    EXPECT_EQ(commands::wordAt("reframe a camera", "frame"), 2);
    EXPECT_EQ(hit("nothing like it"), QStringList{});
    // An empty search filters nothing and gives the full table, which is what a freshly opened
    // palette needs.
    EXPECT_EQ(hit("").size(), table.size());

    EXPECT_EQ(commands::caps("Shift+Tab"), (QStringList{"Shift", "Tab"}));
    EXPECT_EQ(commands::caps("Alt+X"), (QStringList{"Alt", "X"}));
    EXPECT_EQ(commands::caps("Ctrl+Shift+Z"), (QStringList{"Ctrl", "Shift", "Z"}));
    EXPECT_EQ(commands::caps("Backspace"), QStringList{"Backspace"});
    // A key that is a sign stays one cap, and a row without a key gives no caps at all rather than
    // one empty cap.
    EXPECT_EQ(commands::caps("="), QStringList{"="});
    EXPECT_EQ(commands::caps(""), QStringList{});
}

TEST(CommandMenus, EntriesFromTheTable)
{
    // No editor focused: names disabled, prefixes and the caption pair nothing, dividers kept.
    const QList<commands::MenuEntry> none = commands::menuEntries(commands::audioList(), nullptr);
    QStringList texts;
    for (const auto& e : none) texts << (e.kind == commands::MenuEntry::Kind::Divider ? "-" : e.title);
    EXPECT_EQ(texts, (QStringList{"Clean up every voice", "Level everyone's voices", "Clean up voices, match levels, ums (Smart › Audio)", "-",
                                  "Transcribe the episode", "Caption style"}));
    // Without a table there is nothing to run, so not one entry may be of the kind that can be
    // clicked.
    for (const auto& e : none) EXPECT_NE(e.kind, commands::MenuEntry::Kind::Item);

    // Hand-made rows with names, keys and no actions. With only Ada to cut to, her row stays in
    // the menu itself under its full name, with the key in brackets.
    QList<Cmd> table{{"Cut to Ada from here", "", "1", {}}, {"Cut to everyone from here", "", "0", {}}, {"Show / hide the inspector", "", "Ctrl+I", {}},
                     {"Open Media", "", "Ctrl+1", {}}, {"Open Layouts", "", "Ctrl+2", {}}, {"Clear the in and out marks", "", "Alt+X", {}}};
    const QList<commands::MenuEntry> shot = commands::menuEntries(commands::shotList(), &table);
    // Guards the two index reads that follow; a shorter list ends the test here instead of reading
    // past its end.
    ASSERT_GE(shot.size(), 2);
    EXPECT_EQ(shot[0].title, "Cut to Ada from here  (1)"); // one person: inline, full name
    EXPECT_EQ(shot[1].title, "Cut to everyone from here  (0)");
    // A second person turns the cut rows into a submenu. "Cut to everyone from here" is not
    // counted among them, so the submenu holds two entries, and the shared "Cut to " is dropped
    // from each: "Cut to Ben from here" becomes "Ben from here".
    table.insert(1, Cmd{"Cut to Ben from here", "", "2", {}});
    const QList<commands::MenuEntry> two = commands::menuEntries(commands::shotList(), &table);
    EXPECT_EQ(two[0].kind, commands::MenuEntry::Kind::Submenu);
    EXPECT_EQ(two[0].title, "Cut To");
    EXPECT_EQ(two[0].sub.size(), 2);
    EXPECT_EQ(two[0].sub[1].first, "Ben from here");
    const QList<commands::MenuEntry> view = commands::menuEntries(commands::viewList(), &table);
    // The entries are searched by title, so this test does not fix their places in the View menu.
    bool inspector = false, panel = false;
    for (const auto& e : view) {
        if (e.title == "Show / hide the inspector") {
            inspector = true;
            // Here the key travels as a real key sequence, unlike the digits of the shot rows,
            // which are written into the title.
            EXPECT_EQ(e.shortcut, QKeySequence("Ctrl+I"));
        }
        if (e.kind == commands::MenuEntry::Kind::Submenu && e.title == "Panel") panel = true;
    }
    EXPECT_TRUE(inspector);
    EXPECT_TRUE(panel);
}

TEST_F(CommandsTest, MenuBarFollowsTheWindow)
{
    open({"host", "guest", "screen"});
    ASSERT_NE(barMenu("Shot"), nullptr);
    QMenu* shot = barMenu("Shot");
    // The Shot menu fills itself on aboutToShow, so emitting the signal stands in for the user
    // opening it. It has to be emitted again after the marks change, or the old entries would be
    // read.
    emit shot->aboutToShow();
    QStringList t = menuTexts(shot);
    EXPECT_FALSE(t.contains("Cut the marked range  (Backspace)"));
    EXPECT_TRUE(t.contains("Cut To"));
    EXPECT_TRUE(t.contains("Screen Share"));
    view->inMark = 1;
    view->outMark = 4;
    emit shot->aboutToShow();
    t = menuTexts(shot);
    EXPECT_TRUE(t.contains("Cut the marked range  (Backspace)"));
    EXPECT_TRUE(t.contains("Clear the in and out marks  (Alt+X)"));
    QMenu* help = barMenu("Help");
    ASSERT_NE(help, nullptr);
    // Read without emitting aboutToShow: these two entries are there from the start.
    EXPECT_EQ(menuTexts(help), (QStringList{"Keyboard Shortcuts", "Welcome to Skeinly"}));
    help->actions()[0]->trigger();
    EXPECT_TRUE(view->showKeys);
    // A child widget cannot be visible while its window is hidden, so the visibility only counts
    // when the window is shown. The showKeys flag above is checked either way.
    EXPECT_TRUE(cmds->keyReference()->isVisible() || !window->isVisible());
}

TEST_F(CommandsTest, ContextMenusActOnTheirShotAndGraphic)
{
    open({"host", "guest"});
    view->show()->seek(10); // the playhead in the first shot
    QMenu menu;
    // The menu is asked for s2 while the playhead stands in s1, so an action that used the
    // playhead instead of the clicked shot would cut the wrong one.
    cmds->shotMenu(&menu, QStringLiteral("s2"));
    QAction* cut = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == "Cut this shot from the episode") cut = a;
    ASSERT_NE(cut, nullptr);
    EXPECT_DOUBLE_EQ(view->edit().length(), 60);
    cut->trigger();
    EXPECT_EQ(view->undoStack()->undoText(), "Cut shot");
    // The clicked shot's 30 s went, not the first shot's under the playhead.
    EXPECT_DOUBLE_EQ(view->edit().length(), 30);
    // The length alone would be 30 whichever shot went, as both last 30 s. Second 10 lies in s1
    // and still maps to 10, which shows that s1 stayed and s2 was cut.
    EXPECT_EQ(view->edit().toProgram(10), 10);

    // The graphic menu: duplicate copies every key but the id and start; deleting the selected
    // graphic clears the selection.
    view->change("Add graphic", [](Edit& e) {
        // The position and x are there to be copied: they are checked on the duplicate below,
        // where a copy built from a few known keys would lose them.
        e.addOverlay(QJsonObject{{"id", "ovabc"}, {"type", "lt"}, {"s", 1}, {"dur", 4}, {"name", "Ada"}, {"pos", "TR"}, {"x", 3}});
    });
    view->selOv = "ovabc";
    QMenu g;
    cmds->graphicMenu(&g, "ovabc");
    QStringList texts;
    for (QAction* a : g.actions()) texts << a->text();
    EXPECT_TRUE(texts.contains("Style"));
    EXPECT_TRUE(texts.contains("Colour"));
    for (QAction* a : g.actions())
        if (a->text() == "Duplicate at the playhead") a->trigger();
    // The copy is placed after the original, so index 1 is the new one. It needs its own id,
    // because the selection and the menus address a graphic by id.
    const QList<Overlay> ovs = view->edit().overlays();
    ASSERT_EQ(ovs.size(), 2);
    EXPECT_EQ(ovs[1].j.value("name"), "Ada");
    EXPECT_EQ(ovs[1].j.value("x").toDouble(), 3);
    EXPECT_NE(ovs[1].id(), "ovabc");
    // Puts the selection on the original again, so that deleting exactly the selected graphic is
    // what has to clear it.
    view->selOv = "ovabc";
    QMenu g2;
    cmds->graphicMenu(&g2, "ovabc");
    for (QAction* a : g2.actions())
        if (a->text() == "Delete") a->trigger();
    EXPECT_FALSE(view->selOv.has_value());
    EXPECT_EQ(view->undoStack()->undoText(), "Delete graphic");
}

TEST_F(CommandsTest, VoiceAndRulerMenus)
{
    // The function is called on the spot to build the standard two-person edit with p1 already
    // muted. Because extra now has a "doc", open() leaves it as it is.
    open({"host", "guest"}, {{"doc", [] {
                                  QJsonObject d = edit(2);
                                  d.insert("audio", QJsonObject{{"p1", QJsonObject{{"mute", true}}}});
                                  return d;
                              }()}});
    QMenu v;
    cmds->voiceMenu(&v, "p1", "Ben");
    ASSERT_FALSE(v.actions().isEmpty());
    // The entry names what it will do, so for the muted Ben it reads "Unmute". The undo step is
    // called "Mute" in this direction too.
    EXPECT_EQ(v.actions()[0]->text(), "Unmute Ben");
    v.actions()[0]->trigger();
    EXPECT_FALSE(view->edit().mix("p1").mute);
    EXPECT_EQ(view->undoStack()->undoText(), "Mute");

    // Builds a new menu for each call, since the entries are chosen from the marks at the time the
    // menu is filled.
    auto rulerTexts = [&] {
        QMenu r;
        cmds->rulerMenu(&r);
        QStringList out;
        for (QAction* a : r.actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    };
    EXPECT_EQ(rulerTexts(), (QStringList{"Mark in here", "Mark out here", "-", "Zoom in", "Fit the whole episode"}));
    view->inMark = 1;
    view->outMark = 3;
    // Five entries without marks, seven with a usable range from 1 to 3. With out at 0.5, before
    // in, there are six: "Clear marks" is the only addition.
    EXPECT_EQ(rulerTexts().size(), 7);
    view->outMark = 0.5;
    EXPECT_EQ(rulerTexts(), (QStringList{"Mark in here", "Mark out here", "Clear marks", "-", "Zoom in", "Fit the whole episode"}));
}

TEST(KeyReferenceTable, LightsAndGroups)
{
    namespace sc = shortcuts;
    // The groups are shown as four blocks of 8, 11, 9 and 10 rows. Adding or removing a shortcut
    // means changing the count here.
    const auto g = sc::groups();
    ASSERT_EQ(g.size(), 4);
    EXPECT_EQ(g[0].second.size(), 8);
    EXPECT_EQ(g[1].second.size(), 11);
    EXPECT_EQ(g[2].second.size(), 9);
    EXPECT_EQ(g[3].second.size(), 10);
    // on() gives indexes into all(), so the category is read from the first shortcut that lights
    // up. An empty string means the key does nothing with these modifiers.
    auto litCat = [](const QString& k, const QSet<QString>& mods) {
        const QList<int> r = sc::on(k, mods, std::nullopt);
        return r.isEmpty() ? QString() : sc::all()[r.front()].cat;
    };
    EXPECT_EQ(litCat("Space", {}), "Play");
    EXPECT_EQ(litCat("1", {}), "Edit");
    EXPECT_EQ(litCat("Z", {}), "View");
    EXPECT_EQ(litCat("Q", {}), "");
    // Walks every key drawn on the keyboard and keeps those that do something with Ctrl held.
    // Labels can carry spaces that tell two keys apart, as in "Ctrl " below, so they are trimmed
    // before the lookup, and keys without a label are skipped.
    QStringList ctrlLit;
    for (const auto& row : sc::keyboardRows())
        for (const auto& [k, w] : row)
            if (!k.isEmpty() && !sc::on(k.trimmed(), {"Ctrl"}, std::nullopt).isEmpty()) ctrlLit << k.trimmed();
    // Sorting makes the comparison independent of where the keys sit on the drawn keyboard.
    ctrlLit.sort();
    EXPECT_EQ(ctrlLit, (QStringList{"-", "1", "2", "3", "4", "5", "6", "=", "E", "F", "I", "K", "Z"}));
    EXPECT_FALSE(sc::on("Z", {"Ctrl", "Shift"}, std::nullopt).isEmpty());
    EXPECT_FALSE(sc::on("O", {"Ctrl", "Shift"}, std::nullopt).isEmpty());
    // The modifiers are given with Shift first, yet the text reads Ctrl+Shift: the wording has its
    // own fixed order.
    EXPECT_EQ(sc::hint(std::nullopt, {"Shift", "Ctrl"}, std::nullopt).text, "Showing Ctrl+Shift shortcuts · click again to let go");
    EXPECT_EQ(sc::hint(QStringLiteral("Q"), {}, std::nullopt).text, "Q: nothing here");
    EXPECT_EQ(sc::hint(QStringLiteral("Ctrl "), {}, std::nullopt).text, "Click Ctrl to see what it adds to each key");
    // The hint also lists the matching shortcuts as indexes into all(), and the first one for Z
    // has to be the close-up.
    EXPECT_EQ(sc::all()[sc::hint(QStringLiteral("Z"), {}, std::nullopt).rows.front()].what, "Close up around the playhead");
    // Searching "zoom" keeps the two zoom rows; "alt" the three that mention it.
    int zoom = 0, alt = 0;
    for (const auto& s : sc::all()) {
        // matches() gives true or false, which adds up as 1 or 0.
        zoom += sc::matches(s, "zoom");
        alt += sc::matches(s, "alt");
    }
    EXPECT_EQ(zoom, 2);
    EXPECT_EQ(alt, 3);
    // The widths in a row must fit the keyboard's width, or its last keys would be drawn past the
    // edge. The tiny allowance absorbs rounding in the sum of fractional widths.
    for (const auto& row : sc::keyboardRows()) {
        double w = 0;
        for (const auto& [k, u] : row) w += u;
        EXPECT_LE(w, sc::kKeyboardUnits + 1e-9);
    }
}

TEST(ProjectNames, TellApartAndDropTheMissing)
{
    // The first two titles differ only by a doubled space. Once runs of spaces are reduced to one
    // they are equal, so each gets its folder's name added. "Other" is already unique and stays
    // bare.
    const QStringList a = commands::distinctNames({{"Building Software  Part 1 2", "/s/one/a.skeinly"},
                                                   {"Building Software Part 1 2", "/s/two/a.skeinly"},
                                                   {"Other", "/s/one/b.skeinly"}});
    EXPECT_EQ(a, (QStringList{"Building Software Part 1 2 — one", "Building Software Part 1 2 — two", "Other"}));
    // Same folder: the file names tell them apart.
    const QStringList b = commands::distinctNames({{"Show", "/s/one/Show.skeinly"}, {"Show", "/s/one/Show 2.skeinly"}});
    // The folder is "one" for both and would not help, so the file name without its ending is used
    // instead.
    EXPECT_EQ(b, (QStringList{"Show — Show", "Show — Show 2"}));

    QTemporaryDir dir;
    const QString one = dir.filePath("one.skeinly"), gone = dir.filePath("gone.skeinly");
    QFile f(one);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The same file written another way. Comparing plain strings would keep it as a second entry;
    // the expected result is one entry in its first spelling, with the missing file dropped.
    const QString twice = dir.path() + "/./one.skeinly";
    EXPECT_EQ(commands::existingOnce({one, gone, twice}), QStringList{one});
}

TEST_F(CommandsTest, RecentProjectsAndTitles)
{
    // Three projects of one title in three folders: three windows, three distinct titles.
    QStringList paths;
    // The projects are saved straight to disk without a window. They share both title and file
    // name, so the folder is all that can tell them apart.
    for (const char* folder : {"a", "b", "c"}) {
        QDir(dir.path()).mkpath(folder);
        QTemporaryDir* sub = nullptr;
        Q_UNUSED(sub);
        ProjectDocument doc;
        doc.json.insert("title", "Building Software  Part 1 2");
        const QString p = dir.filePath(QString::fromLatin1(folder) + "/Building Software  Part 1 2.skeinly");
        doc.save(p);
        paths << p;
    }
    QStringList titles;
    // "[*]" is Qt's placeholder for the unsaved mark and stays in the text that windowTitle()
    // returns, so it is taken out before comparing.
    for (const QString& p : paths) titles << DocumentController::shared().open(p)->windowTitle().remove("[*]");
    // A title read at opening may be out of date once a namesake opens, so the titles are read
    // again now that all three windows exist.
    titles.clear();
    for (EditorWindow* w : DocumentController::shared().windows()) titles << w->windowTitle().remove("[*]");
    // The controller's order of windows is not part of what is tested.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Building Software Part 1 2 — a", "Building Software Part 1 2 — b", "Building Software Part 1 2 — c"}));
    // A deleted project leaves the list.
    QFile::remove(paths[1]);
    // The path was noted when the project opened; the list leaves out files that no longer exist.
    EXPECT_FALSE(RecentDocs::all().contains(paths[1]));
    EXPECT_TRUE(RecentDocs::all().contains(paths[0]));
}

// The desktop's list of recent files (XBEL in the data folder) holding another program's entry:
// projects opened and saved are added, "Clear Menu" takes out only ours, the other entry is
// kept as it was, and a damaged list is left alone while our own list goes on working.
TEST_F(CommandsTest, RecentProjectsInTheDesktopsList)
{
    // Kept so that the last line can put it back, since the environment is shared by the whole
    // run.
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString xbel = home.filePath("recently-used.xbel");
    // The path has to follow the changed variable. Checked before anything is written, so the test
    // cannot go on against another list.
    ASSERT_EQ(RecentFiles::path(), xbel);
    // The entry holds things a careless rewrite could lose: escaped characters, a fraction of a
    // second, prefixed names, another program's use count and metadata from an unknown owner.
    const QByteArray theirs =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <bookmark href=\"file:///home/someone/notes%20one.txt\" added=\"2026-01-02T10:00:00.123456Z\" modified=\"2026-01-02T10:00:00Z\" visited=\"2026-01-02T10:00:00Z\">\n"
        "    <title>Notes &amp; more</title>\n"
        "    <info>\n"
        "      <metadata owner=\"http://freedesktop.org\">\n"
        "        <mime:mime-type type=\"text/plain\"/>\n"
        "        <bookmark:applications>\n"
        "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" modified=\"2026-01-02T10:00:00Z\" count=\"3\"/>\n"
        "        </bookmark:applications>\n"
        "        <bookmark:private/>\n"
        "      </metadata>\n"
        "      <metadata owner=\"http://example.org/other\"><odd keep=\"yes\">text</odd></metadata>\n"
        "    </info>\n"
        "  </bookmark>\n"
        "</xbel>\n";
    {
        QFile f(xbel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    // Their entry as a parsed document shows it: what must come through unchanged in meaning.
    const auto otherEntry = [&] {
        // Finds the entry by its .txt ending, which no project has, and writes it back as text
        // with runs of white space reduced to one space. New indentation therefore does not count
        // as a change, while a lost attribute or element does.
        QFile f(xbel);
        f.open(QIODevice::ReadOnly);
        QDomDocument doc;
        doc.setContent(f.readAll());
        for (QDomElement b = doc.documentElement().firstChildElement("bookmark"); !b.isNull(); b = b.nextSiblingElement("bookmark"))
            if (b.attribute("href").endsWith(".txt")) {
                QString out;
                QTextStream ts(&out);
                b.save(ts, 0);
                return out.simplified();
            }
        return QString();
    };
    const QString before = otherEntry();
    // otherEntry() gives an empty string when the entry is not found. Without this check, two
    // empty results would compare as equal further down.
    ASSERT_FALSE(before.isEmpty());

    open({"host"});   // opening notes the project
    const QString path = window->document()->path();
    EXPECT_EQ(RecentFiles::projects(), QStringList{QFileInfo(path).absoluteFilePath()});
    // Takes away the program's own list, so what all() gives next can only come from the
    // desktop's.
    Settings::shared().remove("recentProjects");
    EXPECT_EQ(RecentDocs::all(), QStringList{QFileInfo(path).absoluteFilePath()});   // the desktop's list alone
    EXPECT_EQ(otherEntry(), before);

    RecentDocs::clear();   // "Clear Menu"
    EXPECT_TRUE(RecentFiles::projects().isEmpty());
    EXPECT_TRUE(RecentDocs::all().isEmpty());
    EXPECT_EQ(otherEntry(), before);
    // The window is still open after the lists were cleared, so saving alone has to bring the
    // project back into the desktop's list.
    window->document()->save(true);   // saving notes it again
    EXPECT_EQ(RecentFiles::projects(), QStringList{QFileInfo(path).absoluteFilePath()});
    EXPECT_EQ(otherEntry(), before);
    // No temporary file is left beside the list.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"recently-used.xbel"});

    // A damaged list is left as it is; our own list still works.
    const QByteArray damaged = theirs.left(theirs.size() / 2);
    {
        // The text stops halfway, with its elements never closed, so it cannot be parsed as XML.
        QFile f(xbel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    // Both ways of changing the list are tried on the damaged file, clearing first so that our own
    // list then holds just this one path.
    RecentDocs::clear();
    RecentDocs::note(path);
    QFile f(xbel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, unlike the entry above: a file that cannot be read as a list must
    // not be rewritten at all.
    EXPECT_EQ(f.readAll(), damaged);
    EXPECT_EQ(RecentDocs::all(), QStringList{path});
    qputenv("XDG_DATA_HOME", data);
}

// Where the desktop has no file manager to open a folder, showing the session folder says so.
TEST_F(CommandsTest, ARevealThatCannotOpenTheFolderSaysSo)
{
    open({"host"});
    window->show();
    QTemporaryDir bin;
    const QString opener = bin.filePath("xdg-open");
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
    }
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH"), bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("PATH", QFile::encodeName(bin.path()));
    // Points the session bus at a socket that does not exist, so that a file manager running on
    // the tester's desktop cannot be reached that way and open the folder after all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    run("Show the session folder in Files");
    // The opener runs as its own process, so the message arrives later; events are handled for up
    // to 10 s while waiting. The outcome is only stored here, because a failing ASSERT would leave
    // before the environment is put back.
    const bool told = QTest::qWaitFor([&] { auto* box = window->findChild<QMessageBox*>("alert"); return box && box->isVisible(); }, 10000);
    qputenv("PATH", path);
    // A variable that was not set reads as null, which differs from one set to nothing, so it is
    // removed again rather than set to empty.
    if (bus.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ASSERT_TRUE(told);
    EXPECT_TRUE(window->findChild<QMessageBox*>("alert")->text().contains("no file manager"));
}

TEST_F(CommandsTest, SaveNowAndTheUnsavedMark)
{
    open({"host"});
    // With a minute's delay the autosave does not get ahead of the test, so the unsaved mark can
    // be seen and the save action is what clears it.
    window->document()->setAutosaveDelay(60 * 1000);
    view->change("Split shot", [](Edit& e) { e.split(10, {}); });
    EXPECT_TRUE(window->isWindowModified());
    QAction* save = window->menuBar()->findChild<QAction*>("saveAction");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    save->trigger();
    EXPECT_FALSE(window->document()->isEdited());
    EXPECT_FALSE(window->isWindowModified());
    // Reads the project back from the file itself, so the comparison shows that the edit reached
    // the disk and not just that the mark was cleared.
    const ProjectDocument onDisk = ProjectDocument::read([&] {
        QFile f(window->document()->path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    EXPECT_EQ(onDisk.json.value("doc"), window->document()->value().json.value("doc"));
}

} // namespace

namespace {

TEST_F(CommandsTest, PaletteAndKeyReferenceByKeys)
{
    open({"host", "guest"});
    window->show();
    // Key presses depend on the window being shown and active, so the test waits for that before
    // sending the first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    CommandPalette* pal = cmds->palette();
    ASSERT_TRUE(view->palette);
    ASSERT_TRUE(pal->isVisible());
    // The "Esc" cap is drawn in the middle of the header's height.
    {
        // The position is measured on a picture of the card, because a label can be centred as a
        // widget while its frame is drawn off the middle. Pixels count in the screen's scale, so
        // coordinates are multiplied by it when reading.
        auto* esc = pal->findChild<QWidget*>("paletteEsc");
        auto* card = pal->findChild<QWidget*>("paletteCard");
        ASSERT_TRUE(esc && card);
        const QImage shot = card->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        const QPoint at = esc->mapTo(card, QPoint(0, 0));
        // The background colour is taken 4 units to the left of the cap, at half the header's
        // height, where nothing of the cap is drawn.
        const QRgb bg = shot.pixel(int((at.x() - 4) * dpr), int(esc->parentWidget()->height() / 2 * dpr));
        int top = -1, bottom = -1;
        for (int y = 0; y < int(esc->parentWidget()->height() * dpr); ++y)
            for (int x = int(at.x() * dpr); x < int((at.x() + esc->width()) * dpr); ++x) {
                const QRgb c = shot.pixel(x, y);
                // A small difference in grey is passed over as the soft edge of a line. The first
                // and last rows that stand out become top and bottom.
                if (std::abs(qGray(c) - qGray(bg)) > 12) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            }
        ASSERT_GE(top, 0);
        // Brought back to the widget's units before comparing: at a scale of 2, rows 40 to 79 have
        // their middle at 59.5, which is 29.75 and fits a header 60 high.
        EXPECT_NEAR((top + bottom) / 2.0 / dpr, esc->parentWidget()->height() / 2.0, 2.0) << top << " " << bottom;
    }
    QTest::keyClicks(pal->field(), "zoom in");
    ASSERT_GE(pal->hits().size(), 1);
    EXPECT_EQ(pal->hits()[0].name, "Zoom the timeline in");
    // Return runs the selected hit. The palette has to close in both places, the widget and the
    // view's flag, and the zoom shows that the row really ran.
    QTest::keyClick(pal->field(), Qt::Key_Return);
    EXPECT_FALSE(pal->isVisible());
    EXPECT_FALSE(view->palette);
    EXPECT_TRUE(view->tlZoom.has_value());

    // Reopened it starts empty; Esc closes it and the editor's keys work again.
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(pal->isVisible());
    EXPECT_TRUE(pal->field()->text().isEmpty());
    EXPECT_EQ(pal->sel(), 0);
    QTest::keyClick(pal->field(), Qt::Key_Down);
    EXPECT_EQ(pal->sel(), 1);
    // Typing gives a new list of hits, so the selection goes back to the first one instead of
    // staying at 1.
    QTest::keyClicks(pal->field(), "cut");
    EXPECT_EQ(pal->sel(), 0);
    QTest::keyClick(pal->field(), Qt::Key_Escape);
    EXPECT_FALSE(pal->isVisible());
    EXPECT_FALSE(view->palette);
    // Clears the zoom left by the palette's row, so the value after pressing Z can only come from
    // that key.
    view->tlZoom.reset();
    QTest::keyClick(window, Qt::Key_Z);
    EXPECT_EQ(view->tlZoom, 60.0);

    // "Search every action" from the palette leaves it open.
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    // The chosen row opens the palette itself, so closing after the run would undo it. The checks
    // look at the flag and the widget, which must agree.
    QTest::keyClicks(pal->field(), "search every");
    QTest::keyClick(pal->field(), Qt::Key_Return);
    EXPECT_TRUE(view->palette);
    EXPECT_TRUE(pal->isVisible());
    QTest::keyClick(pal->field(), Qt::Key_Escape);

    // "?" shows the keyboard reference; Esc closes it.
    QTest::keyClick(window, Qt::Key_Question, Qt::ShiftModifier, 0);
    // Sent as typed text only if the key press did not open the reference, so that it is not asked
    // for twice.
    if (!view->showKeys) QTest::keyClicks(window, "?");
    EXPECT_TRUE(view->showKeys);
    EXPECT_TRUE(cmds->keyReference()->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(view->showKeys);
    EXPECT_FALSE(cmds->keyReference()->isVisible());
}

TEST_F(CommandsTest, TheTimelinesShotMenuActsOnTheClickedShot)
{
    open({"host", "guest"});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view->show()->seek(10); // the playhead in s1
    QStringList shown;
    // Receives the menu where the program would pop it up, so the test does not wait for a click.
    // The entries are read and triggered inside the call, while the menu is certain to exist.
    cmds->popup = [&](QMenu* m, const QPoint&) {
        for (QAction* a : m->actions()) {
            shown << a->text();
            if (a->text() == "Cut this shot from the episode") a->trigger();
        }
    };
    EditStage* st = Workspace::of(view)->editStage();
    ASSERT_NE(st, nullptr);
    // Gives null if the stage's timeline is of another type, which the next line catches.
    auto* tl = qobject_cast<TimelineView*>(st->timeline());
    ASSERT_NE(tl, nullptr);
    ASSERT_TRUE(bool(tl->menus().shot));
    // Calls what the timeline calls for a click on s2, while the playhead is in s1. The length and
    // the mapping of second 10 then show that the clicked shot went, as with the menu built
    // directly.
    tl->menus().shot("s2", QPoint(0, 0));
    EXPECT_TRUE(shown.contains("Split at playhead"));
    EXPECT_DOUBLE_EQ(view->edit().length(), 30);
    EXPECT_EQ(view->edit().toProgram(10), 10);
    // For the other three menus only the connection is checked: an empty function here would mean
    // a click on the timeline that shows nothing.
    ASSERT_TRUE(bool(tl->menus().ruler));
    ASSERT_TRUE(bool(tl->menus().voice));
    ASSERT_TRUE(bool(tl->menus().graphic));
}

} // namespace

namespace {

// Pictures of the palette, the keyboard reference and the menus in both appearances at two
// interface scales, written where SK_SCREENSHOT_DIR points (nothing without it).
TEST_F(CommandsTest, Screenshots)
{
    const QString out = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "SK_SCREENSHOT_DIR is not set";
    QDir().mkpath(out);
    for (const char* look : {"dark", "light"}) {
        for (double scale : {1.0, 1.3}) {
            // Both settings are in place before the window opens, so it is built with them from
            // the start.
            Settings::shared().set("appearance", QString::fromLatin1(look));
            Settings::shared().set("uiScale", scale);
            open({"host", "guest", "screen"});
            window->resize(1600, 1000);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(look)).arg(scale == 1.0 ? "1" : "1.3");
            view->inMark = 1;
            view->outMark = 4;
            view->palette = true;
            // Setting the flags alone shows nothing; the signal makes the window follow them.
            emit view->stateChanged();
            QTest::keyClicks(cmds->palette()->field(), "cut");
            QTest::qWait(20);
            window->grab().save(out + "/commands-palette-" + tag + ".png");
            view->palette = false;
            view->showKeys = true;
            emit view->stateChanged();
            // Puts the reference in the state it has with Ctrl held and the pointer on K, without
            // real input. changed() comes after both fields are set, so one update covers them.
            cmds->keyReference()->mods = {"Ctrl"};
            cmds->keyReference()->hoverKey = "K";
            cmds->keyReference()->changed();
            QTest::qWait(20);
            window->grab().save(out + "/commands-keys-" + tag + ".png");
            view->showKeys = false;
            emit view->stateChanged();
            QMenu shot;
            // No shot was clicked here, so none is passed.
            cmds->shotMenu(&shot, std::nullopt);
            shot.popup(window->mapToGlobal(QPoint(200, 200)));
            QTest::qWait(20);
            shot.grab().save(out + "/commands-shotmenu-" + tag + ".png");
            shot.hide();
            QMenu* bar = barMenu("Shot");
            // Fills the menu for the marks set above before it is shown.
            emit bar->aboutToShow();
            bar->popup(window->mapToGlobal(QPoint(300, 30)));
            QTest::qWait(20);
            bar->grab().save(out + "/commands-menubar-shot-" + tag + ".png");
            bar->hide();
            test::closeAllWindows();
        }
    }
    // The settings are shared by the whole run, so both are taken out again for the tests that
    // follow.
    Settings::shared().remove("appearance");
    Settings::shared().remove("uiScale");
}

} // namespace
