/*
 * Builds ready-styled labels, buttons and layout columns, sized and coloured through kit, and
 * folds repeated requests for work into a single zero-delay timer.
 */
#include "inspectors/InspectorParts.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sk {

QLabel* caption(const QString& text, QWidget* parent, double points, bool tertiary, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setFont(kit::font(points, bold ? QFont::Bold : QFont::Normal));
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, tertiary ? kit::tertiary(parent) : kit::secondary(parent));
    l->setPalette(p);
    return l;
}

QWidget* column(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(kit::scaledInt(spacing));
    return w;
}

// The cast is unchecked, so w must carry a QVBoxLayout, as the widgets from column() do.
QVBoxLayout* vbox(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

QPushButton* smallButton(const QString& icon, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(icons::icon(icon, kit::primary(parent, 0.85)), text, parent);
    b->setFont(kit::font(11));
    b->setIconSize(QSize(kit::scaledInt(12), kit::scaledInt(12)));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void scheduleOnce(QObject* owner, bool& pending, std::function<void()> run)
{
    if (pending) return;
    pending = true;
    // With owner as the timer's context, the call is dropped if owner dies first; pending is held
    // by reference, so it must live as long as owner.
    QTimer::singleShot(0, owner, [&pending, run = std::move(run)] {
        // Cleared before run(), so that run() can itself ask for another turn.
        pending = false;
        run();
    });
}

} // namespace sk
