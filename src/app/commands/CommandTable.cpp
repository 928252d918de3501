/*
 * Turns the state of an editor window into a list of named actions, and holds the actions that
 * other menus can run as well. table() reads the open project once to decide which rows exist and
 * how they are labelled, while each row's closure reads the playhead and the edit again when it
 * runs. Changes to the edit go through Editor::change under a step name; changes to the window's
 * own state set fields and then emit stateChanged. The rows keep a bare pointer to the editor, so
 * they must not outlive it. hits(), wordAt() and caps() work on text alone.
 */
#include "commands/CommandTable.h"
#include "document/Desktop.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "playback/ShowPlayer.h"
#include "project/Layouts.h"
#include "project/ProjectDocument.h"
#include "render/Animated.h"
#include "document/Document.h"
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <memory>

namespace sk::commands {

namespace {

// The "lt" object of the edit, handed to every new title and quote made here. A document without
// it gives an empty object.
QJsonObject house(const Edit& e)
{
    return e.doc.value(QStringLiteral("lt")).toObject();
}

// The people of the open project, in project order. Without a document the list is empty, so loops
// over it simply do nothing.
QList<ProjectDocument::Person> people(const Editor& ed)
{
    return ed.document() ? ed.document()->value().people() : QList<ProjectDocument::Person>{};
}


// Flips one of the two timeline settings. Any key other than "tlGraphicsOpen" has its present
// value read from tlVoicesOpen, so a third setting needs a branch of its own here.
void toggleSetting(const QString& key)
{
    Settings& s = Settings::shared();
    const bool open = key == QLatin1String("tlGraphicsOpen") ? s.tlGraphicsOpen() : s.tlVoicesOpen();
    s.set(key, !open);
}

} // namespace

// The key of each pair goes unchanged to Edit::screenLayout, and the label ends the row's name
// after "Screen: ". The list is built once and returned by reference, in the order the rows
// appear.
const QList<std::pair<QString, QString>>& screenLays()
{
    static const QList<std::pair<QString, QString>> lays{
        {QStringLiteral("solo"), QStringLiteral("Screen only")},
        {QStringLiteral("pip"), QStringLiteral("Speaker in a corner")},
        {QStringLiteral("split"), QStringLiteral("Side by side")},
        {QStringLiteral("feat"), QStringLiteral("People column")},
        {QStringLiteral("featb"), QStringLiteral("People strip")},
    };
    return lays;
}

std::optional<int> fillerCount(const ProjectDocument& doc, const std::vector<Speakers::Voice>* voices)
{
    const QJsonValue words = doc.json.value(QStringLiteral("words"));
    // No transcript and a transcript without words both give no number, which is different from 0:
    // zero means there are words but nothing left to cut.
    if (!words.isObject() || words.toObject().isEmpty()) return std::nullopt;
    return int(doc.edit().fillersLeft(words.toObject(), voices).size());
}

bool burnCaptions(const QJsonObject& editDoc)
{
    // A missing "captions" object, a missing "on" or a value that is not a boolean all count as
    // off.
    return editDoc.value(QStringLiteral("captions")).toObject().value(QStringLiteral("on")).toBool(false);
}

void afterVoices(Editor& ed, std::function<void()> then)
{
    ShowPlayer* show = ed.show();
    if (show->voices()) {
        then();
        return;
    }
    // The connection lives in a shared pointer because the lambda has to disconnect itself, and
    // the handle exists only once connect() has returned. With the editor as context, the
    // connection also goes when the editor is destroyed.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = QObject::connect(show, &ShowPlayer::voicesChanged, &ed, [link, then] {
        // Disconnecting first makes this a single run: a later voicesChanged, even one raised by
        // `then` itself, does not call it again.
        QObject::disconnect(*link);
        then();
    });
    // Started only after the connection stands, so a signal sent straight from this call is not
    // missed.
    show->analyzeVoices();
}

void removeFillers(Editor& ed)
{
    if (!ed.document()) return;
    const QJsonObject words = ed.document()->value().json.value(QStringLiteral("words")).toObject();
    // Voices that have not been measured are passed on as null, and the search then goes without
    // them. The table's row avoids this by calling through afterVoices().
    const auto& voices = ed.show()->voices();
    const QList<Edit::FillerRange> found = ed.edit().fillersLeft(words, voices ? &*voices : nullptr);
    // A removal that would change nothing says so instead of recording an empty step.
    if (found.isEmpty()) {
        ed.say(QObject::tr("No filler words left to remove."));
        return;
    }
    // The ranges are worked out before the change starts and cut in one call, so all the fillers
    // go in a single step of the history.
    QList<SourceRange> ranges;
    for (const Edit::FillerRange& f : found) ranges << SourceRange{f.s0, f.s1};
    ed.change(QObject::tr("Remove filler words"), [ranges](Edit& e) { e.cutSource(ranges); });
}

void cleanUpEveryVoice(Editor& ed)
{
    ed.change(QObject::tr("Clean up every voice"), [](Edit& e) {
        // "xt" is switched on only when the edit has more than one person; the other values are
        // the same for everyone.
        const bool many = e.people.size() > 1;
        for (const QString& pid : e.people)
            e.setMix(pid, QJsonObject{{"hp", true}, {"comp", true}, {"nr", 0.5}, {"dr", 0.35}, {"xt", many}});
    });
}

// `person` is a zero-based position in the people list, and no value means everyone. The time is
// read before the change, so the edit works on a fixed moment.
void switchTo(Editor& ed, std::optional<int> person)
{
    const double t = ed.show()->time();
    ed.change(QObject::tr("Switch camera"), [person, t](Edit& e) { e.switchTo(person, t); });
}

// Looks the person up by id when it runs, so the title carries the present name and role. An id
// that is no longer in the project adds nothing.
void addNameTitle(Editor& ed, const QString& pid)
{
    for (const ProjectDocument::Person& p : people(ed)) {
        if (p.id != pid) continue;
        ed.addOverlay(Edit::nameTitle(p.id, p.name, p.role == QLatin1String("host"), ed.show()->time(), house(ed.edit())));
        return;
    }
}

void addBigTitle(Editor& ed)
{
    ed.addOverlay(Animated::newTitle(ed.show()->time(), house(ed.edit())));
}

// `by` may be empty: the table passes an empty name when there is no shot under the playhead or
// the shot has nobody in it.
void addQuote(Editor& ed, const QString& by)
{
    ed.addOverlay(Animated::newQuote(ed.show()->time(), by, house(ed.edit())));
}

void clearMarks(Editor& ed)
{
    ed.inMark.reset();
    ed.outMark.reset();
    // Sent once, after both marks are gone, so listeners do not see one mark without the other.
    emit ed.stateChanged();
}

// The order of the rows is the order the palette shows for an empty query. Names serve as
// identity, so renaming a row also affects whoever looks it up by name.
QList<Cmd> table(Editor& edRef, const CommandHooks& hooks)
{
    Editor* ed = &edRef;
    // A snapshot for choosing labels only. The closures call ed->edit() again, since the edit may
    // have changed by the time a row is run.
    const Edit edit = ed->edit();
    const QList<ProjectDocument::Person> folks = people(*ed);
    auto t = [ed] { return ed->show()->time(); };
    auto state = [ed] { emit ed->stateChanged(); };
    const QString ctrl = QStringLiteral("Ctrl+");
    QList<Cmd> rows;

    // The fixed rows.
    rows << Cmd{QStringLiteral("Play / pause"), QStringLiteral("playpause"), QStringLiteral("Space"), [ed] {
        if (ed->show()->playing()) ed->show()->pause();
        else ed->show()->shuttle(1.0);
    }};
    rows << Cmd{QStringLiteral("Split shot at the playhead"), QStringLiteral("scissors"), QStringLiteral("S"), [ed, t] {
        const double at = t();
        ed->change(QObject::tr("Split shot"), [at](Edit& e) { e.split(at, {}); });
    }};
    rows << Cmd{QStringLiteral("Add a name title"), QStringLiteral("person.text.rectangle"), QStringLiteral("N"), [ed] { ed->useTool(Tool::Name); }};
    rows << Cmd{QStringLiteral("Add a callout"), QStringLiteral("text.bubble"), QStringLiteral("T"), [ed] { ed->useTool(Tool::Text); }};
    rows << Cmd{QStringLiteral("Add a big title"), QStringLiteral("textformat.size"), QString(), [ed] { addBigTitle(*ed); }};
    // The quote is credited to the person in the first slot of the shot under the playhead, looked
    // up when the row runs.
    rows << Cmd{QStringLiteral("Add a quote"), QStringLiteral("quote.opening"), QString(), [ed, t] {
        QString by;
        const Edit e = ed->edit();
        if (const std::optional<Shot> s = e.shot(t()); s && !s->slotIds.isEmpty())
            for (const ProjectDocument::Person& p : people(*ed))
                if (p.id == s->slotIds.front()) { by = p.name; break; }
        addQuote(*ed, by);
    }};
    // Hooks are copied into locals and captured by value. `hooks` is a reference, by default to a
    // temporary, and would dangle once the caller's expression ends.
    const auto import = hooks.importMedia;
    rows << Cmd{QStringLiteral("Add an image"), QStringLiteral("photo"), QString(), [import] { if (import) import(false); }};
    rows << Cmd{QStringLiteral("Add a b-roll clip"), QStringLiteral("film"), QString(), [import] { if (import) import(true); }};
    rows << Cmd{QStringLiteral("Reframe a camera"), QStringLiteral("crop"), QStringLiteral("F"), [ed] { ed->reframeNext(); }};
    const auto fx = hooks.cameraEffects;
    // Opens for the selected camera, or for the first person who is not a screen recording when
    // none is selected. With neither, nothing happens.
    rows << Cmd{QStringLiteral("Camera effects: background and light"), QStringLiteral("camera.filters"), QString(), [ed, fx] {
        std::optional<QString> pid = ed->selCam;
        if (!pid)
            for (const ProjectDocument::Person& p : people(*ed))
                if (p.role != QLatin1String("screen")) { pid = p.id; break; }
        if (pid && fx) fx(*pid);
    }};
    rows << Cmd{QStringLiteral("Reset every camera's framing"), QStringLiteral("arrow.counterclockwise"), QString(), [ed] {
        ed->change(QObject::tr("Reset framing"), [](Edit& e) {
            for (const QString& pid : e.people) e.setFraming(pid, Framing{});
        });
    }};
    // Asks for the panel first, then starts measuring the voices only if there is no result yet.
    rows << Cmd{QStringLiteral("Auto switch to whoever is speaking"), QStringLiteral("wand.and.stars"), QString(), [ed, state] {
        ed->autoOpen = true;
        state();
        if (!ed->show()->voices()) ed->show()->analyzeVoices();
    }};
    rows << Cmd{QStringLiteral("Clean up every voice"), QStringLiteral("waveform.badge.magnifyingglass"), QString(), [ed] { cleanUpEveryVoice(*ed); }};
    const auto level = hooks.levelVoices;
    rows << Cmd{QStringLiteral("Level everyone's voices"), QStringLiteral("slider.vertical.3"), QString(), [ed, level] {
        if (level) afterVoices(*ed, level);
    }};
    rows << Cmd{QStringLiteral("Use this shot's look on every shot"), QStringLiteral("square.on.square"), QString(), [ed, t] {
        const std::optional<Shot> s = ed->edit().shot(t());
        if (!s) return;
        const QString id = s->id;
        // Only the shot's id is captured. Its look is read inside the change, from the edit being
        // modified.
        ed->change(QObject::tr("Apply look to all shots"), [id](Edit& e) { e.setLook(id, e.look(id), true); });
    }};
    rows << Cmd{QStringLiteral("Hide / show side panels"), QStringLiteral("sidebar.squares.left"), QStringLiteral("Tab"), [ed, state] {
        // The panels open only when both are hidden. With the left one open and the right one
        // closed, the first use hides both and the second shows both.
        const bool open = !ed->ui.left && !ed->ui.right;
        ed->ui.left = ed->ui.right = open;
        state();
    }};
    rows << Cmd{QStringLiteral("Only the picture"), QStringLiteral("rectangle.expand.vertical"), QStringLiteral("Shift+Tab"), [ed, state] {
        // The same rule over three parts: if any of them is visible, all are hidden, so this also
        // works after the side panels alone were hidden.
        const bool open = !ed->ui.left && !ed->ui.right && !ed->ui.timeline;
        ed->ui.left = ed->ui.right = ed->ui.timeline = open;
        state();
    }};
    rows << Cmd{QStringLiteral("Show / hide the timeline"), QStringLiteral("rectangle.bottomthird.inset.filled"), QString(), [ed, state] {
        ed->ui.timeline = !ed->ui.timeline;
        state();
    }};
    rows << Cmd{QStringLiteral("Show / hide the inspector"), QStringLiteral("sidebar.right"), ctrl + QStringLiteral("I"), [ed, state] {
        ed->ui.right = !ed->ui.right;
        state();
    }};
    rows << Cmd{QStringLiteral("Fit the timeline to the episode"), QStringLiteral("arrow.left.and.right"), QStringLiteral("Shift+Z"), [ed, state] {
        // An empty zoom stands for the whole episode fitted to the view, unlike the fixed value
        // set by "Close up around the playhead".
        ed->tlZoom.reset();
        state();
    }};
    rows << Cmd{QStringLiteral("Zoom the timeline in"), QStringLiteral("plus.magnifyingglass"), QStringLiteral("="), [ed] { ed->zoomTimeline(1.6); }};
    // 0.625 is 1 / 1.6, so the two factors cancel and one step out undoes one step in.
    rows << Cmd{QStringLiteral("Zoom the timeline out"), QStringLiteral("minus.magnifyingglass"), QStringLiteral("-"), [ed] { ed->zoomTimeline(0.625); }};
    rows << Cmd{QStringLiteral("Close up around the playhead"), QStringLiteral("plus.magnifyingglass"), QStringLiteral("Z"), [ed, state] {
        ed->tlZoom = 60;
        state();
    }};
    rows << Cmd{QStringLiteral("Fold / unfold the graphics lane"), QStringLiteral("square.stack.3d.up"), QString(), [] { toggleSetting(QStringLiteral("tlGraphicsOpen")); }};
    rows << Cmd{QStringLiteral("Merge / separate the voice lanes"), QStringLiteral("waveform"), QString(), [] { toggleSetting(QStringLiteral("tlVoicesOpen")); }};
    rows << Cmd{QStringLiteral("Next graphic, chapter or shot"), QStringLiteral("arrow.right.to.line"), QStringLiteral("Alt+Right"), [ed] { ed->jumpToMark(true); }};
    rows << Cmd{QStringLiteral("Previous graphic, chapter or shot"), QStringLiteral("arrow.left.to.line"), QStringLiteral("Alt+Left"), [ed] { ed->jumpToMark(false); }};
    rows << Cmd{QStringLiteral("Go to Setup: intro, title, outro"), QStringLiteral("rectangle.stack"), QString(), [ed] { ed->setStage(Stage::Setup); }};
    rows << Cmd{QStringLiteral("Go to Preview"), QStringLiteral("play.rectangle"), QString(), [ed] { ed->setStage(Stage::Preview); }};
    rows << Cmd{QStringLiteral("Export the episode"), QStringLiteral("square.and.arrow.up"), ctrl + QStringLiteral("E"), [ed] { ed->startExport(); }};
    // The Smart panel on one of its tabs: like the rail button, a second use closes the panel,
    // and the stage stays where it is.
    const auto smartTab = [ed](const QString& tab) {
        ed->smart.tab = tab;
        ed->openRail(Rail::Smart);
    };
    rows << Cmd{QStringLiteral("Clean up voices, match levels, ums (Smart › Audio)"), QStringLiteral("waveform"), QString(), [smartTab] { smartTab(QStringLiteral("Audio")); }};
    rows << Cmd{QStringLiteral("Check recordings for glitches (Smart › Video)"), QStringLiteral("exclamationmark.triangle"), QString(), [smartTab] { smartTab(QStringLiteral("Video")); }};
    rows << Cmd{QStringLiteral("Caption style"), QStringLiteral("captions.bubble"), QString(), [ed] { ed->openRail(Rail::Script); }};
    const bool captions = burnCaptions(edit.doc);
    // The label follows the state at the time the table was built, so the row has a different name
    // when captions are on. The action reads the flag anew and turns that value round.
    rows << Cmd{captions ? QStringLiteral("Hide captions") : QStringLiteral("Show captions"), QStringLiteral("captions.bubble.fill"), QString(), [ed] {
        const bool on = !burnCaptions(ed->edit().doc);
        ed->change(QObject::tr("Captions"), [on](Edit& e) { e.setBook(QStringLiteral("captions"), QJsonObject{{"on", on}}); });
    }};
    rows << Cmd{QStringLiteral("Keyboard shortcuts"), QStringLiteral("keyboard"), QStringLiteral("?"), [ed, state] {
        ed->showKeys = true;
        state();
    }};
    rows << Cmd{QStringLiteral("Search every action"), QStringLiteral("magnifyingglass"), ctrl + QStringLiteral("K"), [ed, state] {
        ed->palette = !ed->palette;
        state();
    }};
    rows << Cmd{QStringLiteral("Go to Edit"), QStringLiteral("slider.horizontal.3"), QString(), [ed] { ed->setStage(Stage::Edit); }};
    rows << Cmd{QStringLiteral("Show the session folder in Files"), QStringLiteral("folder"), QString(), [ed] {
        // A project without a path has no folder to show, so the row does nothing then.
        if (ed->document() && !ed->document()->path().isEmpty()) showInFiles({ed->document()->path()}, ed->window());
    }};
    const auto details = hooks.projectDetails;
    // Unlike the other hooks, an unset one here has a fallback: the editor signals that it wants
    // the welcome view.
    rows << Cmd{QStringLiteral("Project details: title, names, guests"), QStringLiteral("info.circle"), QString(), [ed, details] {
        if (details) details();
        else emit ed->welcomeWanted();
    }};

    // Per person: cut to, then the screen layouts or a name title.
    for (int i = 0; i < folks.size(); ++i) {
        const ProjectDocument::Person p = folks[i];
        rows << Cmd{QStringLiteral("Cut to ") + p.name + QStringLiteral(" from here"), QStringLiteral("person.crop.square"), QString::number(i + 1),
                    [ed, i] { switchTo(*ed, i); }};
        if (p.role == QLatin1String("screen")) {
            for (const auto& [key, label] : screenLays()) {
                // Copied to plain locals because a C++17 lambda cannot capture the names of a
                // structured binding.
                const QString k = key, pid = p.id;
                rows << Cmd{QStringLiteral("Screen: ") + label, QStringLiteral("display"), QString(), [ed, k, pid, t] {
                    const double at = t();
                    ed->change(QObject::tr("Screen layout"), [k, pid, at](Edit& e) { e.screenLayout(k, pid, at); });
                }};
            }
        } else {
            const QString pid = p.id;
            rows << Cmd{QStringLiteral("Name title for ") + p.name, QStringLiteral("person.text.rectangle"), QString(), [ed, pid] { addNameTitle(*ed, pid); }};
        }
    }
    rows << Cmd{QStringLiteral("Cut to everyone from here"), QStringLiteral("person.3"), QStringLiteral("0"), [ed] { switchTo(*ed, std::nullopt); }};

    // Counts everyone in the project, screen recordings included, and at least 1, so the layouts
    // for one person are offered even without a document. With two people, a layout whose min is 3
    // is left out.
    const int count = std::max<int>(int(folks.size()), 1);
    for (const Layouts::Kind& k : Layouts::all()) {
        if (k.min > count) continue;
        const QString id = k.id;
        rows << Cmd{QStringLiteral("Layout: ") + k.label, QStringLiteral("rectangle.split.2x2"), QString(), [ed, id, t] {
            const double at = t();
            ed->change(QObject::tr("Change layout"), [id, at](Edit& e) { e.setLayout(id, at); });
        }};
    }

    const std::array<std::pair<Rail, const char*>, 6> rails{{{Rail::Media, "Media"}, {Rail::Layouts, "Layouts"}, {Rail::Graphics, "Graphics"},
                                                            {Rail::Script, "Script"}, {Rail::Voices, "Voices"}, {Rail::Smart, "Smart"}}};
    // Matched to `rails` by position. The loop's 6 and the Ctrl+1 to Ctrl+6 labels rest on the
    // same order, so a new panel means changing all of them.
    const std::array<const char*, 6> railIcons{"film.stack", "rectangle.split.2x2", "textformat", "text.alignleft", "waveform", "sparkles"};
    for (int n = 0; n < 6; ++n) {
        const Rail r = rails[n].first;
        rows << Cmd{QStringLiteral("Open ") + QLatin1String(rails[n].second), QLatin1String(railIcons[n]), ctrl + QString::number(n + 1), [ed, r, state] {
            ed->setStage(Stage::Edit);
            // Sets the rail directly instead of through openRail(), so using the row twice leaves
            // the panel open.
            ed->rail = r;
            ed->ui.left = true;
            state();
        }};
    }

    // These rows are put in front, one after the other. When both apply, "Clear the in and out
    // marks" ends up first and "Cut the marked range" second.
    if (ed->canCut())
        rows.prepend(Cmd{QStringLiteral("Cut the marked range"), QStringLiteral("scissors.badge.ellipsis"), QStringLiteral("Backspace"), [ed] { ed->cutRange(); }});
    if (ed->inMark || ed->outMark)
        rows.prepend(Cmd{QStringLiteral("Clear the in and out marks"), QStringLiteral("xmark.circle"), QStringLiteral("Alt+X"), [ed] { clearMarks(*ed); }});

    if (ed->document()) {
        const auto& voices = ed->show()->voices();
        // Offered only when there is something to cut; a missing transcript and a count of 0 both
        // leave the row out.
        if (const std::optional<int> n = fillerCount(ed->document()->value(), voices ? &*voices : nullptr); n && *n > 0)
            rows << Cmd{QStringLiteral("Remove %1 filler words").arg(*n), QStringLiteral("text.badge.minus"), QString(), [ed] {
                // The search runs again once the voices are measured, so the number removed can
                // differ from the one in the label if it was counted without them.
                afterVoices(*ed, [ed] { removeFillers(*ed); });
            }};
    }
    if (hooks.transcribe)
        rows << Cmd{QStringLiteral("Transcribe the episode"), QStringLiteral("captions.bubble"), QString(), hooks.transcribe};
    return rows;
}

qsizetype wordAt(const QString& lowerName, const QString& word)
{
    const qsizetype first = lowerName.indexOf(word);
    // Steps through the occurrences until one is not preceded by a letter or digit. In "zoom the
    // timeline in", "in" occurs first at 14, inside "timeline", but 18 is returned because a space
    // comes before it.
    for (qsizetype at = first; at >= 0; at = lowerName.indexOf(word, at + 1))
        if (at == 0 || !lowerName.at(at - 1).isLetterOrNumber()) return at;
    return first;
}

QList<Cmd> hits(const QList<Cmd>& table, const QString& query)
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty query, or one of spaces only, shows the whole table.
    if (words.isEmpty()) return table;
    QList<Cmd> starts, inside;
    for (const Cmd& c : table) {
        const QString name = c.name.toLower();
        bool all = true, atStarts = true;
        for (const QString& w : words) {
            const qsizetype at = wordAt(name, w);
            if (at < 0) {
                all = false;
                break;
            }
            // Tested again here because wordAt() falls back to an occurrence inside a word. One
            // such query word is enough to move the row to the second group.
            atStarts = atStarts && (at == 0 || !name.at(at - 1).isLetterOrNumber());
        }
        if (all) (atStarts ? starts : inside) << c;
    }
    return starts + inside;
}

QStringList caps(const QString& label)
{
    static const QStringList mods{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Alt"), QStringLiteral("Meta"), QStringLiteral("Super")};
    QStringList out;
    QString rest = label;
    while (true) {
        const int plus = rest.indexOf(QLatin1Char('+'));
        // Stops at a plus that is the key itself or has nothing after it. "Ctrl++" gives "Ctrl"
        // and then "+", since the remaining plus stands at position 0, while "Ctrl+" stays one
        // cap.
        if (plus <= 0 || plus == rest.size() - 1 || !mods.contains(rest.left(plus))) break;
        out << rest.left(plus);
        rest = rest.mid(plus + 1);
    }
    if (!rest.isEmpty()) out << rest;
    return out;
}

} // namespace sk::commands
