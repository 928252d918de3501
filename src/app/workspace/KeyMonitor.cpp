#include "workspace/KeyMonitor.h"
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

namespace sk {

namespace {
constexpr Qt::KeyboardModifiers kFlags = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
}

KeyMonitor::KeyMonitor(QWidget* owner) : QObject(owner), owner_(owner) {}

KeyMonitor::~KeyMonitor() { stop(); }

void KeyMonitor::start(KeyHandler key, ScrollHandler scroll)
{
    stop();
    key_ = std::move(key);
    scroll_ = std::move(scroll);
    qApp->installEventFilter(this);
    running_ = true;
}

void KeyMonitor::stop()
{
    if (running_ && qApp) qApp->removeEventFilter(this);
    running_ = false;
    key_ = {};
    scroll_ = {};
    last_.reset();
}

bool KeyMonitor::editingText()
{
    QWidget* f = QApplication::focusWidget();
    if (!f) return false;
    if (auto* line = qobject_cast<QLineEdit*>(f)) return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(f)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(f)) return !plain->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(f)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<QComboBox*>(f)) return combo->isEditable();
    return false;
}

bool KeyMonitor::ours(QObject* receiver) const
{
    if (!owner_) return false;
    QWidget* window = owner_->window();
    if (auto* w = qobject_cast<QWidget*>(receiver)) return w->window() == window;
    if (auto* win = qobject_cast<QWindow*>(receiver)) return win == window->windowHandle();
    return false;
}

bool KeyMonitor::judge(QKeyEvent* e)
{
    const int mods = int(e->modifiers() & kFlags);
    if (last_ && last_->key == e->key() && last_->mods == mods && last_->ts == e->timestamp()) return last_->used;
    bool used = false;
    // While text is edited, Ctrl+K (the palette) is the only key the editor sees.
    const bool paletteKey = mods == int(Qt::ControlModifier) && e->key() == Qt::Key_K;
    if (key_ && (!editingText() || paletteKey)) used = key_(e);
    last_ = Verdict{e->key(), mods, e->timestamp(), used};
    return used;
}

bool KeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!ours(watched)) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        if (!judge(e)) return false;
        // Used: accepting the shortcut check keeps menu shortcuts from firing; the press
        // that follows is swallowed by the same verdict.
        e->accept();
        return true;
    }
    case QEvent::KeyRelease:
        if (ours(watched)) last_.reset();
        return false;
    case QEvent::Wheel: {
        if (!scroll_ || !ours(watched)) return false;
        // A wheel turn the editor leaves alone changes nothing, so judging it again as it
        // travels up to the parents is harmless.
        if (!scroll_(static_cast<QWheelEvent*>(event))) return false;
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace sk
