#pragma once
// The editor's part of the menu bar: fixed lists of command names laid out as menus, each read
// against the focused window's command table when the menu opens.
#include "commands/CommandTable.h"
#include <QKeySequence>

class QMenu;
class QMenuBar;

namespace sk::commands {

// What one entry of a name list gives.
struct MenuEntry {
    enum class Kind { Divider, Item, Submenu, Disabled };
    Kind kind = Kind::Item;
    QString title;             // an item's text (the key label in parentheses when it is no shortcut)
    QKeySequence shortcut;     // "Ctrl+" and one character become a real shortcut
    int row = -1;              // the command row an item runs
    QList<std::pair<QString, int>> sub; // a submenu's titles and rows
};

// The fixed name lists. "-" is a divider; a name ending in " …" names every row that starts
// with what comes before the "…".
const QStringList& fileList();
const QStringList& viewList();
const QStringList& insertList();
const QStringList& shotList();
const QStringList& audioList();
const QStringList& playbackList();
// The submenu title of a prefix ("Cut to " → "Cut To"); any other prefix is its own title.
QString submenuName(const QString& prefix);

// The entries of a list against a table; none: no editor window has focus.
QList<MenuEntry> menuEntries(const QStringList& list, const QList<Cmd>* table);
// Lays the list into a menu (its content is replaced), rows running from `table`.
void fillMenu(QMenu* menu, const QStringList& list, const QList<Cmd>* table);

} // namespace sk::commands
