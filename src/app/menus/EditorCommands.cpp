/*
 * Connects an editor to its command palette, key reference and context menus. The editor's flags
 * decide whether the two overlays are open: a state or document change runs sync, which passes the
 * flags on, and closing an overlay clears its flag and signals again. Menus are filled at the
 * moment they are asked for, from the current edit, and their actions go back through the editor
 * or the shared command functions. Actions hold ids rather than pointers to shots or graphics, and
 * those that need the playhead read it when chosen.
 */
#include "menus/EditorCommands.h"
#include "menus/CommandPalette.h"
#include "menus/KeyReference.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "workspace/EditStage.h"
#include "editor/Editor.h"
#include "workspace/Workspace.h"
#include "kit/MenuItem.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "project/Layouts.h"
#include "project/Overlay.h"
#include "render/NameTitles.h"
#include "document/Document.h"
#include "timeline/TimelineView.h"
#include "util/Json.h"
#include <QJsonObject>
#include <QMenu>

namespace sk {

namespace {

// The named colours of the menus' symbols.
const QColor kBlue(10, 132, 255), kOrange(255, 159, 10), kTeal(64, 200, 224), kPink(255, 55, 95), kRed(255, 69, 58),
    kGreen(48, 209, 88), kTitle = QColor::fromRgbF(0.62f, 0.42f, 1.0f);

// The menu's own text colour at 0.6 alpha, so the symbol suits whichever palette the menu has.
QColor secondary(const QMenu* m)
{
    QColor c = m->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QAction* personItem(QMenu* menu, const QString& title, int index, std::function<void()> go)
{
    QAction* a = menu->addAction(MenuIcon::dot(personColor(index)), title);
    // The menu is the context object of the connection, so the connection ends with the menu.
    QObject::connect(a, &QAction::triggered, menu, std::move(go));
    return a;
}

QMenu* submenu(QMenu* menu, const QString& title, const QString& icon, const QColor& colour)
{
    QMenu* sub = menu->addMenu(MenuIcon::symbol(icon, colour), title);
    return sub;
}

} // namespace

EditorCommands::EditorCommands(Editor* editor, Workspace* workspace) : QObject(editor), ed_(editor), ws_(workspace)
{
    // of() finds this object by this name among the editor's direct children, so name and parent
    // must both stay as they are.
    setObjectName(QStringLiteral("editorCommands"));
    palette_ = new CommandPalette(workspace);
    keys_ = new KeyReference(workspace);
    // The callbacks are set before the sync at the end, which may already show an overlay and ask
    // for its table.
    palette_->tableFn = [this] { return table(); };
    palette_->closeFn = [this] {
        // Only the flag changes here. The signal leads back to sync, which does the hiding, so
        // each way of closing takes the same path.
        ed_->palette = false;
        emit ed_->stateChanged();
    };
    keys_->closeFn = [this] {
        ed_->showKeys = false;
        emit ed_->stateChanged();
    };
    // The default blocks until the menu is dismissed. It is an ordinary function member and can be
    // replaced to receive the filled menu instead.
    popup = [](QMenu* m, const QPoint& at) { m->exec(at); };
    editor->hasPalette = true;
    editor->hasKeyReference = true;
    connect(editor, &Editor::stateChanged, this, &EditorCommands::sync);
    connect(editor, &Editor::docChanged, this, &EditorCommands::sync);
    sync();
}

EditorCommands* EditorCommands::of(const Editor* editor)
{
    return editor ? editor->findChild<EditorCommands*>(QStringLiteral("editorCommands"), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<Cmd> EditorCommands::table() const
{
    return commands::table(*ed_, hooks);
}

// The menu lives on the stack and is gone when popup returns, so a replacement for popup must not
// keep the pointer. A fill function that adds nothing, such as graphicMenu for an unknown id,
// opens no menu.
void EditorCommands::show(const std::function<void(QMenu*)>& fill, const QPoint& at)
{
    QMenu menu(ws_);
    fill(&menu);
    if (!menu.isEmpty() && popup) popup(&menu, at);
}

void EditorCommands::sync()
{
    palette_->setShown(ed_->palette);
    keys_->setShown(ed_->showKeys);
    // Each Edit stage page gets the menus of its timeline and canvas once.
    EditStage* st = ws_->editStage();
    // sync runs on every state and document change, and remembering the stage keeps it from
    // setting the same menu callbacks over and over. A different stage gets its own.
    if (!st || st == hookedStage_) return;
    hookedStage_ = st;
    if (auto* tl = qobject_cast<TimelineView*>(st->timeline())) {
        TimelineMenus& m = tl->menus();
        // The id is captured by value in the inner function too, so filling the menu doesn't
        // depend on the caller's string.
        m.shot = [this](const QString& id, const QPoint& at) { show([this, id](QMenu* menu) { shotMenu(menu, id); }, at); };
        m.graphic = [this](const QString& id, const QPoint& at) { show([this, id](QMenu* menu) { graphicMenu(menu, id); }, at); };
        m.voice = [this](const QString& pid, const QString& name, const QPoint& at) {
            show([this, pid, name](QMenu* menu) { voiceMenu(menu, pid, name); }, at);
        };
        m.ruler = [this](const QPoint& at) { show([this](QMenu* menu) { rulerMenu(menu); }, at); };
    }
    // The canvas brings its own menu and names no shot; an empty id makes shotMenu take the shot
    // at the playhead.
    if (CanvasHost* c = st->canvas()) c->preview()->shotMenu = [this](QMenu& menu) { shotMenu(&menu, std::nullopt); };
}

// Rows that need a shot come last. If the id isn't found, or there is no shot at the playhead, the
// menu ends after "Split at playhead".
void EditorCommands::shotMenu(QMenu* menu, const std::optional<QString>& shotId)
{
    Editor* ed = ed_;
    const Edit edit = ed->edit();
    const QList<ProjectDocument::Person> people = ed->document() ? ed->document()->value().people() : QList<ProjectDocument::Person>{};
    std::optional<Shot> shot;
    if (shotId) {
        for (const Shot& s : edit.shots())
            if (s.id == *shotId) { shot = s; break; }
    } else {
        shot = edit.shot(ed->show()->time());
    }

    // The position in the people list serves both as the colour index and as the person to switch
    // to, so the dot matches the cut.
    for (int i = 0; i < people.size(); ++i)
        personItem(menu, QStringLiteral("Cut to ") + people[i].name + QStringLiteral(" from here"), i, [ed, i] { commands::switchTo(*ed, i); });
    MenuItem::add(menu, QStringLiteral("Cut to everyone from here"), QStringLiteral("person.3.fill"), [ed] { commands::switchTo(*ed, std::nullopt); }, accent());
    menu->addSeparator();

    QMenu* layouts = submenu(menu, QStringLiteral("Layout"), QStringLiteral("rectangle.split.2x2.fill"), kBlue);
    // Counting at least one person keeps the layouts with a minimum of 1 on offer in a project
    // without people. With two people, a layout that needs three is left out.
    const int count = std::max<int>(int(people.size()), 1);
    for (const Layouts::Kind& k : Layouts::all()) {
        if (k.min > count) continue;
        const QString id = k.id;
        MenuItem::add(layouts, k.label, QStringLiteral("rectangle.split.2x2"), [ed, id] {
            // The time is read when the row is chosen, not when the menu is built, because the
            // playhead may have moved in between.
            const double at = ed->show()->time();
            ed->change(QObject::tr("Change layout"), [id, at](Edit& e) { e.setLayout(id, at); });
        }, kBlue);
    }

    QMenu* add = submenu(menu, QStringLiteral("Add"), QStringLiteral("plus.circle.fill"), kTitle);
    for (int i = 0; i < people.size(); ++i) {
        // Screens get no name title, but i still counts them: in the order person, screen, person,
        // the last one keeps index 2 and the same dot colour as in the rows above.
        if (people[i].role == QLatin1String("screen")) continue;
        const QString pid = people[i].id;
        personItem(add, QStringLiteral("Name title for ") + people[i].name, i, [ed, pid] { commands::addNameTitle(*ed, pid); });
    }
    MenuItem::add(add, QStringLiteral("Callout"), QStringLiteral("text.bubble.fill"), [ed] { ed->useTool(Tool::Text); }, kTeal);
    MenuItem::add(add, QStringLiteral("Big title"), QStringLiteral("textformat.size"), [ed] { commands::addBigTitle(*ed); }, kPink);
    const QString by = people.isEmpty() ? QString() : people.front().name;
    MenuItem::add(add, QStringLiteral("Quote"), QStringLiteral("quote.opening"), [ed, by] { commands::addQuote(*ed, by); }, kOrange);
    // The actions hold a copy of the hook as it was when the menu was built. Without a hook both
    // rows remain visible but disabled.
    const auto import = hooks.importMedia;
    QAction* image = MenuItem::add(add, QStringLiteral("Image…"), QStringLiteral("photo.fill"), [import] { if (import) import(false); }, kBlue);
    QAction* clip = MenuItem::add(add, QStringLiteral("B-roll clip…"), QStringLiteral("film.fill"), [import] { if (import) import(true); }, kOrange);
    image->setEnabled(bool(import));
    clip->setEnabled(bool(import));

    MenuItem::add(menu, QStringLiteral("Reframe a camera"), QStringLiteral("crop"), [ed] { ed->reframeNext(); }, Theme::limeInk().on(ws_));
    menu->addSeparator();
    MenuItem::add(menu, QStringLiteral("Split at playhead"), QStringLiteral("scissors"), [ed] {
        const double at = ed->show()->time();
        ed->change(QObject::tr("Split shot"), [at](Edit& e) { e.split(at, {}); });
    }, kOrange);
    if (!shot) return;
    // From here on the shot is addressed by its id, so the actions work on the edit as it is when
    // they run and not on the copy read above.
    const QString id = shot->id;
    MenuItem::add(menu, QStringLiteral("Merge with previous"), QStringLiteral("arrow.merge"), [ed, id] {
        ed->change(QObject::tr("Merge shots"), [id](Edit& e) { e.mergeWithPrevious(id); });
    }, kOrange);
    MenuItem::add(menu, QStringLiteral("Apply this look to all shots"), QStringLiteral("square.on.square"), [ed, id] {
        // The look is read inside the change, from the edit being changed, so adjustments made
        // since the menu was built are included.
        ed->change(QObject::tr("Apply look to all shots"), [id](Edit& e) { e.setLook(id, e.look(id), true); });
    }, accent());
    menu->addSeparator();
    MenuItem::add(menu, QStringLiteral("Cut this shot from the episode"), QStringLiteral("trash"), [ed, id] {
        ed->change(QObject::tr("Cut shot"), [id](Edit& e) { e.cutShot(id); });
    }, kRed, MenuItem::Role::Destructive);
}

void EditorCommands::graphicMenu(QMenu* menu, const QString& graphicId)
{
    Editor* ed = ed_;
    std::optional<Overlay> found;
    for (const Overlay& o : ed->edit().overlays())
        if (o.id() == graphicId) { found = o; break; }
    // The graphic may be gone by now; the menu then stays empty and show doesn't open it.
    if (!found) return;
    const Overlay o = *found;
    const QString id = o.id();

    MenuItem::add(menu, QStringLiteral("Edit…"), QStringLiteral("slider.horizontal.3"), [ed, o] {
        ed->selOv = o.id();
        emit ed->stateChanged();
        // Seeks to the middle of the graphic, but at most 1.8 after its start, so that it is on
        // screen while being edited: a duration of 2 gives 1.0 and one of 10 gives 1.8.
        ed->show()->seek(o.s() + std::min(o.dur() * 0.5, 1.8));
    }, kBlue);
    // Style and colour are offered just for overlays of type "lt"; the rows after this block apply
    // to every type.
    if (o.type() == QLatin1String("lt")) {
        QMenu* style = submenu(menu, QStringLiteral("Style"), QStringLiteral("sparkles"), accent());
        for (const LTStyle s : LTStyle::all()) {
            const QString raw = s.rawValue();
            MenuItem::add(style, s.label(), QStringLiteral("sparkles"), [ed, id, raw] {
                ed->change(QObject::tr("Title style"), [id, raw](Edit& e) { e.updateOverlay(id, QJsonObject{{"macStyle", raw}}); });
            }, accent());
        }
        QMenu* colour = submenu(menu, QStringLiteral("Colour"), QStringLiteral("paintpalette.fill"), kPink);
        for (const char* hex : {"#8652ff", "#a98bff", "#ff6369", "#f1a10d", "#3dd68c", "#6ba4ff", "#ffffff"}) {
            // The same text is the row's title, the source of its dot and the value stored as
            // "accent".
            const QString c = QLatin1String(hex);
            QAction* a = colour->addAction(MenuIcon::dot(QColor(c)), c);
            QObject::connect(a, &QAction::triggered, colour, [ed, id, c] {
                ed->change(QObject::tr("Title colour"), [id, c](Edit& e) { e.updateOverlay(id, QJsonObject{{"accent", c}}); });
            });
        }
    }
    MenuItem::add(menu, QStringLiteral("Start at the playhead"), QStringLiteral("arrow.right.to.line"), [ed, id] {
        const double at = ed->show()->time();
        ed->change(QObject::tr("Move graphic"), [id, at](Edit& e) { e.updateOverlay(id, QJsonObject{{"s", at}}); });
    }, kOrange);
    MenuItem::add(menu, QStringLiteral("Duplicate at the playhead"), QStringLiteral("plus.square.on.square"), [ed, o] {
        // The copy takes over all fields of the graphic as it was when the menu was built. It
        // needs an id of its own, since updates and removal find an overlay by id, and a new start
        // time puts it at the playhead.
        QJsonObject copy = o.j;
        copy.insert(QStringLiteral("id"), newRowId(QStringLiteral("ov")));
        copy.insert(QStringLiteral("s"), ed->show()->time());
        ed->addOverlay(copy);
    }, kTeal);
    QMenu* pos = submenu(menu, QStringLiteral("Position"), QStringLiteral("square.grid.3x3.fill"), kBlue);
    const QList<std::pair<QString, QString>> anchors{{"BC", "Bottom centre"}, {"BL", "Bottom left"}, {"BR", "Bottom right"},
                                                     {"TC", "Top centre"},    {"TL", "Top left"},    {"TR", "Top right"}};
    for (const auto& [code, title] : anchors) {
        const QString c = code;
        MenuItem::add(pos, title, QStringLiteral("square.grid.3x3"), [ed, id, c] {
            // The offsets go back to 0 together with the new anchor, because an offset made for
            // the old corner would shift the graphic away from the chosen one.
            ed->change(QObject::tr("Move graphic"), [id, c](Edit& e) { e.updateOverlay(id, QJsonObject{{"pos", c}, {"x", 0}, {"y", 0}}); });
        }, kBlue);
    }
    menu->addSeparator();
    MenuItem::add(menu, QStringLiteral("Delete"), QStringLiteral("trash"), [ed, id] {
        ed->change(QObject::tr("Delete graphic"), [id](Edit& e) { e.removeOverlay(id); });
        // The selection is cleared only if it names the deleted graphic, so it doesn't go on
        // pointing at a removed id, while another graphic stays selected.
        if (ed->selOv == id) {
            ed->selOv.reset();
            emit ed->stateChanged();
        }
    }, kRed, MenuItem::Role::Destructive);
}

void EditorCommands::voiceMenu(QMenu* menu, const QString& pid, const QString& name)
{
    Editor* ed = ed_;
    const Edit edit = ed->edit();
    const Edit::Mix mix = edit.mix(pid);
    // A person missing from the edit's list has index -1, which is raised to 0. The value only
    // picks the dot's colour; the cut below looks the person up again.
    const int index = std::max<int>(int(edit.people.indexOf(pid)), 0);
    // The new values are fixed while the menu is built, so choosing a row does what its label
    // says, even if the mix changes meanwhile.
    const bool mute = !mix.mute, solo = !mix.solo;
    MenuItem::add(menu, (mix.mute ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + name,
                  mix.mute ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"), [ed, pid, mute] {
        ed->change(QObject::tr("Mute"), [pid, mute](Edit& e) { e.setMix(pid, QJsonObject{{"mute", mute}}); });
    }, kRed);
    // The plus binds more tightly than the conditional, so the name is added only to "Listen only
    // to ".
    MenuItem::add(menu, mix.solo ? QStringLiteral("Stop listening alone") : QStringLiteral("Listen only to ") + name, QStringLiteral("headphones"),
                  [ed, pid, solo] { ed->change(QObject::tr("Solo"), [pid, solo](Edit& e) { e.setMix(pid, QJsonObject{{"solo", solo}}); }); }, kOrange);
    menu->addSeparator();
    MenuItem::add(menu, QStringLiteral("Clean up ") + name + QStringLiteral("'s voice"), QStringLiteral("waveform.badge.magnifyingglass"), [ed, pid] {
        ed->change(QObject::tr("Clean up voice"), [pid](Edit& e) {
            // The four values go into one setMix call and so form a single change.
            e.setMix(pid, QJsonObject{{"hp", true}, {"comp", true}, {"nr", 0.5}, {"dr", 0.35}});
        });
    }, kGreen);
    // The table's rows of the same names share their actions.
    const QList<Cmd> rows = table();
    for (const Cmd& c : rows) {
        // The rows are picked by their wording, so a new name in the command table must be matched
        // here or the row drops out of this menu. The middle part may vary: "Remove 12 filler
        // words" fits.
        if (c.name == QLatin1String("Level everyone's voices") ||
            (c.name.startsWith(QLatin1String("Remove ")) && c.name.endsWith(QLatin1String(" filler words"))))
            MenuItem::add(menu, c.name, c.icon, c.run, kGreen);
    }
    menu->addSeparator();
    personItem(menu, QStringLiteral("Cut to ") + name + QStringLiteral(" from here"), index, [ed, pid] {
        // Looked up when the row is chosen, as people may have been reordered or removed since; a
        // person no longer in the list makes the row do nothing.
        const int i = int(ed->edit().people.indexOf(pid));
        if (i >= 0) commands::switchTo(*ed, i);
    });
}

void EditorCommands::rulerMenu(QMenu* menu)
{
    Editor* ed = ed_;
    const QColor lime = Theme::limeInk().on(ws_);
    MenuItem::add(menu, QStringLiteral("Mark in here"), QStringLiteral("arrow.right.to.line"), [ed] {
        // Marks are plain fields of the editor, so the signal has to be sent by hand for sync and
        // other listeners to notice.
        ed->inMark = ed->program();
        emit ed->stateChanged();
    }, lime);
    MenuItem::add(menu, QStringLiteral("Mark out here"), QStringLiteral("arrow.left.to.line"), [ed] {
        ed->outMark = ed->program();
        emit ed->stateChanged();
    }, lime);
    // One mark is enough for clearing, while the cut below is offered when the editor itself says
    // that it can be done.
    if (ed->inMark || ed->outMark)
        MenuItem::add(menu, QStringLiteral("Clear marks"), QStringLiteral("xmark.circle"), [ed] { commands::clearMarks(*ed); }, secondary(menu));
    if (ed->canCut())
        MenuItem::add(menu, QStringLiteral("Cut the marked range"), QStringLiteral("scissors"), [ed] { ed->cutRange(); }, kRed, MenuItem::Role::Destructive);
    menu->addSeparator();
    MenuItem::add(menu, QStringLiteral("Zoom in"), QStringLiteral("plus.magnifyingglass"), [ed] { ed->zoomTimeline(1.6); }, kBlue);
    MenuItem::add(menu, QStringLiteral("Fit the whole episode"), QStringLiteral("arrow.left.and.right.square"), [ed] {
        // Fitting means having no zoom value at all, so the field is emptied instead of being
        // given a number.
        ed->tlZoom.reset();
        emit ed->stateChanged();
    }, kBlue);
}

} // namespace sk
