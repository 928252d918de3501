/*
 * Makes menu rows with tinted icons, and round colour dots to use as icons. add() resolves the
 * tint once, when the row is made, and gets its icon from symbol().
 */
#include "kit/MenuItem.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>

namespace sk {

namespace MenuIcon {

QIcon dot(const QColor& colour)
{
    QIcon icon;
    // Both pixmaps measure 12 logical units, so one ellipse serves for 12 and 24 pixels.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(12, 12) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(1, 1, 10, 10));
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon symbol(const QString& name, const QColor& colour)
{
    if (!icons::has(name)) return {};
    // The row's icon and its disabled form, so a disabled row still dims.
    return icons::icon(name, colour);
}

} // namespace MenuIcon

namespace MenuItem {

QAction* add(QMenu* menu, const QString& title, const QString& icon, std::function<void()> go,
             std::optional<QColor> color, Role role)
{
    const QColor tint = color.value_or(kit::secondary(Theme::isDark(menu)));
    QAction* a = menu->addAction(MenuIcon::symbol(icon, tint), title);
    a->setIconVisibleInMenu(true);
    // Only these two roles set the property; other rows go without it.
    if (role == Role::Destructive) a->setProperty("role", QStringLiteral("destructive"));
    else if (role == Role::Cancel) a->setProperty("role", QStringLiteral("cancel"));
    // Calling an empty std::function throws, so a row without an action gets no connection. With
    // the menu as context, the connection ends when the menu is destroyed.
    if (go) QObject::connect(a, &QAction::triggered, menu, [go = std::move(go)] { go(); });
    return a;
}

} // namespace MenuItem

} // namespace sk
