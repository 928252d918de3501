#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QWheelEvent;

namespace sk {

// Offers every key press and wheel turn of one editor window to the editor before any control
// or menu sees it. While installed it filters the application's events; it acts only on the
// events of its own window, and while a text field has the focus only Ctrl+K gets through to
// the editor (every other key is the field's). A handler that returns true uses the event up.
class KeyMonitor : public QObject {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(QKeyEvent*)>;
    using ScrollHandler = std::function<bool(QWheelEvent*)>;

    // `owner` is any widget of the window whose events are judged.
    explicit KeyMonitor(QWidget* owner);
    ~KeyMonitor() override;

    // Removes an earlier installation first, so starting twice never installs two filters.
    void start(KeyHandler key, ScrollHandler scroll = {});
    void stop();
    bool running() const { return running_; }

    // Whether the widget with the keyboard focus is a text field being edited.
    static bool editingText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ours(QObject* receiver) const;
    bool judge(QKeyEvent* e);

    QPointer<QWidget> owner_;
    KeyHandler key_;
    ScrollHandler scroll_;
    bool running_ = false;
    // The verdict on the key event being delivered: a press is seen several times (as a
    // shortcut check, at the window, at the widget and its parents) and judged only once.
    struct Verdict { int key = 0; int mods = 0; unsigned long ts = 0; bool used = false; };
    std::optional<Verdict> last_;
};

} // namespace sk
