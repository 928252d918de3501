#pragma once
// The command layer of one editor window: its command table (with the hooks other parts of the
// program fill in), the palette and the keyboard reference it lays over the window while the
// editor's `palette` / `showKeys` are on, and the context menus of the timeline and the canvas.
#include "commands/CommandTable.h"
#include <QObject>
#include <QPointer>
#include <optional>

class QMenu;
class QPoint;

namespace sk {

class CommandPalette;
class KeyReference;
class Workspace;

class EditorCommands : public QObject {
    Q_OBJECT
public:
    // The palette and the keyboard reference lie over `workspace`, the menus open from it.
    EditorCommands(Editor* editor, Workspace* workspace);
    // The command layer of an editor window, if it has one.
    static EditorCommands* of(const Editor* editor);

    CommandHooks hooks;
    QList<Cmd> table() const;
    Editor* editor() const { return ed_; }
    CommandPalette* palette() const { return palette_; }
    KeyReference* keyReference() const { return keys_; }

    // The context menus, built afresh from the state of this moment. The shot menu acts on
    // `shotId` for its shot section (none: the shot at the playhead); every other item acts at
    // the playhead when chosen.
    void shotMenu(QMenu* menu, const std::optional<QString>& shotId);
    void graphicMenu(QMenu* menu, const QString& graphicId);
    void voiceMenu(QMenu* menu, const QString& pid, const QString& name);
    void rulerMenu(QMenu* menu);

    // Shows a menu built by `fill` at a screen point (tests replace it to look at the menu).
    std::function<void(QMenu*, const QPoint&)> popup;

private:
    void sync();
    void show(const std::function<void(QMenu*)>& fill, const QPoint& at);
    Editor* ed_;
    Workspace* ws_;
    CommandPalette* palette_ = nullptr;
    KeyReference* keys_ = nullptr;
    QPointer<QWidget> hookedStage_;
};

} // namespace sk
