#pragma once
#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace sk {

// Images for menu rows that keep their colour (a menu would otherwise draw its symbols in its
// own text colour): a coloured symbol, and a small coloured dot that stands for a person or a
// colour choice.
namespace MenuIcon {
// A 12 × 12 dot: an oval inset by 1 on every side, filled with the colour.
QIcon dot(const QColor& colour);
// The symbol at 13 points, medium weight, in the colour. A name the icon table lacks gives an
// empty icon: the row then shows its title alone.
QIcon symbol(const QString& name, const QColor& colour);
} // namespace MenuIcon

// A row of a menu or context menu: its title with a coloured symbol; `go` runs when chosen.
namespace MenuItem {
enum class Role { None, Destructive, Cancel };
// Adds the row to `menu`. Without a colour the symbol takes the secondary ink of the menu's
// own appearance, so it reads on the menu whatever the window behind it looks like. A
// destructive row carries its role in the action's "role" property ("destructive").
QAction* add(QMenu* menu, const QString& title, const QString& icon, std::function<void()> go,
             std::optional<QColor> color = std::nullopt, Role role = Role::None);
} // namespace MenuItem

} // namespace sk
