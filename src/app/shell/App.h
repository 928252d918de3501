#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QMenuBar;
class QWidget;

namespace sk {

class EditorWindow;
class SettingsWindow;
class WelcomeWindow;

// Our document layer: which project files are open and in which window. Each project opens in
// one editor window; opening it again raises that window.
class DocumentController : public QObject {
    Q_OBJECT
public:
    static DocumentController& shared();

    // Opens the project file in a new editor window, or raises the window that has it. On
    // failure shows an alert over `alertParent` and returns null; with `error`, the reason goes
    // there instead of an alert (a caller that says several at once).
    EditorWindow* open(const QString& path, QWidget* alertParent = nullptr, QString* error = nullptr);
    EditorWindow* windowFor(const QString& path) const;
    QList<EditorWindow*> windows() const;
    bool hasOpenDocuments() const { return !windows().isEmpty(); }
    // The File ▸ Open… panel.
    void runOpenPanel(QWidget* parent = nullptr);

    // The pickers (an empty result is a cancel). Tests replace them.
    std::function<QString(QWidget*)> chooseProject;
    std::function<QString(QWidget*)> chooseSessionFolder;
    // Where an alert goes when the caller has no window for it (set by the delegate).
    std::function<QWidget*()> fallbackAlertParent;
    QWidget* alertHost(QWidget* parent);

signals:
    void windowsChanged();

private:
    DocumentController();
    void hideWelcome();
    // Plain pointers, each removed when its window is destroyed: a window announces that while it
    // is no longer an editor window, so nothing here may treat it as one then.
    QList<EditorWindow*> windows_;
};

// File ▸ New from Session Folder…: asks for a recorder's session folder, makes (or finds) its
// project file and opens it.
void openSessionFolder(QWidget* parent = nullptr);
// The same for a folder already chosen. Returns the window, or null after an alert.
EditorWindow* openSessionFolderAt(const QString& folder, QWidget* parent = nullptr);

// Owns the two windows that stand outside every project, the welcome and the settings window,
// and decides when the welcome window appears.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int welcomeDelayMs = 600;

    AppDelegate();
    ~AppDelegate() override;
    // The delegate while it lives; menu commands do nothing without it.
    static AppDelegate* shared();

    // Launch finished: 0.6 s later the welcome window opens unless a project is open or the
    // user switched it off.
    void applicationDidFinishLaunching();
    // Opens the welcome window unless a project is open or "showWelcome" is off; when it is
    // off and no window at all is showing, the launch counts as a reopen (below).
    void showWelcomeIfIdle();
    // Reopening the program with no visible window shows the welcome window.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    static bool anyWindowVisible();
    void showWelcome();
    void showSettings();
    // Shows what the settings store has to say (a damaged file kept aside, settings not saved).
    void tellSettingsNotices();

    WelcomeWindow* welcomeWindow() const;
    SettingsWindow* settingsWindow() const;

private:
    QPointer<WelcomeWindow> welcome_;
    QPointer<SettingsWindow> settings_;
};

// The program's menus in a window's menu bar: File, Edit (with the window's undo when it is an
// editor) and Window. Every shortcut acts only in the window it was typed in.
void buildMenus(QMenuBar* bar, QWidget* window, EditorWindow* editor);
// The same commands as window shortcuts, for windows without a menu bar.
void addShortcuts(QWidget* window);

} // namespace sk
