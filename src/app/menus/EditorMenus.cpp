/*
 * Turns fixed lists of command names into menu content. fillMenu empties the menu, lets
 * menuEntries read the list against a command table, and then adds a separator, action or submenu
 * for each entry that comes back. List and table are tied together by the command's name alone, so
 * a plain string here has to equal the row's name character for character, or its item is left out
 * without a message. With no table the plain names show greyed, apart from the captions pair.
 */
#include "menus/EditorMenus.h"
#include <QMenu>

namespace sk::commands {

namespace {
const QString kDivider = QStringLiteral("-");
const QString kMore = QStringLiteral(" …");

// The text of a row's item: a "Ctrl+" and one-character label becomes the item's shortcut,
// any other label follows the name in parentheses.
MenuEntry item(const Cmd& c, int row)
{
    MenuEntry e;
    e.row = row;
    e.title = c.name;
    static const QString ctrl = QStringLiteral("Ctrl+");
    // "Ctrl+E" has the six characters asked for and becomes a shortcut; "Ctrl+Shift+E" or "Space"
    // is longer or lacks the prefix and goes into the title, as in "Play / pause  (Space)".
    if (c.key.size() == ctrl.size() + 1 && c.key.startsWith(ctrl)) e.shortcut = QKeySequence(c.key);
    else if (!c.key.isEmpty()) e.title = c.name + QStringLiteral("  (") + c.key + QLatin1Char(')');
    return e;
}
} // namespace

const QStringList& fileList()
{
    static const QStringList l{QStringLiteral("Export the episode"), QStringLiteral("Project details: title, names, guests"),
                               QStringLiteral("Show the session folder in Files")};
    return l;
}

const QStringList& viewList()
{
    static const QStringList l{
        QStringLiteral("Go to Setup: intro, title, outro"), QStringLiteral("Go to Edit"), QStringLiteral("Go to Preview"), kDivider,
        QStringLiteral("Open …"), kDivider, QStringLiteral("Show / hide the inspector"), QStringLiteral("Show / hide the timeline"),
        QStringLiteral("Hide / show side panels"), QStringLiteral("Only the picture"), kDivider, QStringLiteral("Zoom the timeline in"),
        QStringLiteral("Zoom the timeline out"), QStringLiteral("Fit the timeline to the episode"), QStringLiteral("Close up around the playhead"),
        QStringLiteral("Fold / unfold the graphics lane"), QStringLiteral("Merge / separate the voice lanes")};
    return l;
}

const QStringList& insertList()
{
    static const QStringList l{QStringLiteral("Add a name title"), QStringLiteral("Name title for …"), kDivider, QStringLiteral("Add a callout"),
                               QStringLiteral("Add a big title"), QStringLiteral("Add a quote"), kDivider, QStringLiteral("Add an image"),
                               QStringLiteral("Add a b-roll clip")};
    return l;
}

// "Cut to everyone from here" also begins with the prefix of "Cut to …". Because it is listed in
// full as well, menuEntries keeps it out of that submenu and it stays an item of its own.
const QStringList& shotList()
{
    static const QStringList l{QStringLiteral("Cut to …"), QStringLiteral("Cut to everyone from here"), QStringLiteral("Layout: …"),
                               QStringLiteral("Screen: …"), kDivider, QStringLiteral("Split shot at the playhead"),
                               QStringLiteral("Cut the marked range"), QStringLiteral("Clear the in and out marks"), kDivider,
                               QStringLiteral("Reframe a camera"), QStringLiteral("Camera effects: background and light"),
                               QStringLiteral("Reset every camera's framing"), QStringLiteral("Use this shot's look on every shot"), kDivider,
                               QStringLiteral("Auto switch to whoever is speaking"), QStringLiteral("Check recordings for glitches (Smart › Video)")};
    return l;
}

// Both captions names are listed because a name without a row adds nothing: the menu shows
// whichever of the two the table holds when it is filled.
const QStringList& audioList()
{
    static const QStringList l{QStringLiteral("Clean up every voice"), QStringLiteral("Level everyone's voices"), QStringLiteral("Remove …"),
                               QStringLiteral("Clean up voices, match levels, ums (Smart › Audio)"), kDivider,
                               QStringLiteral("Transcribe the episode"), QStringLiteral("Show captions"), QStringLiteral("Hide captions"),
                               QStringLiteral("Caption style")};
    return l;
}

const QStringList& playbackList()
{
    static const QStringList l{QStringLiteral("Play / pause"), kDivider, QStringLiteral("Next graphic, chapter or shot"),
                               QStringLiteral("Previous graphic, chapter or shot")};
    return l;
}

QString submenuName(const QString& prefix)
{
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("Name title for "), QStringLiteral("Name Title For")}, {QStringLiteral("Cut to "), QStringLiteral("Cut To")},
        {QStringLiteral("Layout: "), QStringLiteral("Layout")},              {QStringLiteral("Screen: "), QStringLiteral("Screen Share")},
        {QStringLiteral("Open "), QStringLiteral("Panel")},                  {QStringLiteral("Remove "), QStringLiteral("Remove")}};
    // The comparison is exact, closing blank included, since menuEntries takes only the "…" off:
    // "Open …" arrives as "Open " and gives "Panel".
    for (const auto& [p, t] : names)
        if (p == prefix) return t;
    return prefix;
}

// Entries keep the order of the list, whatever the order of the table. The row numbers in them
// index the table passed in, so they hold only as long as that table stays unchanged.
QList<MenuEntry> menuEntries(const QStringList& list, const QList<Cmd>* table)
{
    QList<MenuEntry> out;
    for (const QString& entry : list) {
        if (entry == kDivider) {
            out << MenuEntry{MenuEntry::Kind::Divider};
            continue;
        }
        if (entry.endsWith(kMore)) {
            // A prefix has nothing to expand to without a table. In the view list this leaves two
            // dividers side by side, which QMenu collapses by default.
            if (!table) continue;
            const QString prefix = entry.chopped(1);
            QList<int> matches;
            for (int i = 0; i < table->size(); ++i) {
                const QString& name = (*table)[i].name;
                // Rows the list names in full are passed over, so that no command turns up twice
                // in one menu.
                if (name.startsWith(prefix) && !list.contains(name)) matches << i;
            }
            // A single match becomes an ordinary item with its full name and key label, sparing
            // the user a submenu of one; no match adds nothing.
            if (matches.size() == 1) out << item((*table)[matches.front()], matches.front());
            else if (matches.size() > 1) {
                MenuEntry sub{MenuEntry::Kind::Submenu, submenuName(prefix)};
                // Submenu titles lose the prefix, which the submenu's own title stands for: a row
                // "Layout: Grid" would read "Grid" under "Layout". Key labels are not shown here.
                for (int i : matches) sub.sub << std::pair{(*table)[i].name.mid(prefix.size()), i};
                out << sub;
            }
            continue;
        }
        if (!table) {
            // The captions pair is an either-or, so greying both would show two contradictory
            // items; without a table neither appears.
            if (!entry.startsWith(QLatin1String("Show captions")) && !entry.startsWith(QLatin1String("Hide captions")))
                out << MenuEntry{MenuEntry::Kind::Disabled, entry};
            continue;
        }
        // The first row with the name wins; a later row of the same name is not reached from here.
        for (int i = 0; i < table->size(); ++i)
            if ((*table)[i].name == entry) {
                out << item((*table)[i], i);
                break;
            }
    }
    return out;
}

void fillMenu(QMenu* menu, const QStringList& list, const QList<Cmd>* table)
{
    menu->clear();
    // Reads the table right away, while the row number is still valid. Only Item and Submenu
    // entries lead here, and menuEntries makes those only when there is a table, so the pointer is
    // not null. A row with an empty `run` gives an action that does nothing.
    auto run = [table](int row) {
        // The row's action holds its own copy of what it needs; the table may be rebuilt later.
        const std::function<void()> go = (*table)[row].run;
        return [go] { if (go) go(); };
    };
    for (const MenuEntry& e : menuEntries(list, table)) {
        switch (e.kind) {
        case MenuEntry::Kind::Divider: menu->addSeparator(); break;
        case MenuEntry::Kind::Disabled: menu->addAction(e.title)->setEnabled(false); break;
        case MenuEntry::Kind::Item: {
            QAction* a = menu->addAction(e.title, menu, run(e.row));
            if (!e.shortcut.isEmpty()) {
                // Shown in the menu; the editor's key dispatcher does the key itself.
                a->setShortcut(e.shortcut);
                // The default context would cover the whole window and compete with the dispatcher
                // for the key; this one limits the shortcut to the menu itself having focus.
                a->setShortcutContext(Qt::WidgetShortcut);
            }
            break;
        }
        case MenuEntry::Kind::Submenu: {
            QMenu* sub = menu->addMenu(e.title);
            for (const auto& [title, row] : e.sub) sub->addAction(title, sub, run(row));
            break;
        }
        }
    }
}

} // namespace sk::commands
