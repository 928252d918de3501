#include "shell/App.h"
#include "document/Alerts.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "shell/EditorWindow.h"
#include "shell/Quitting.h"
#include "shell/Windows.h"
#include "menus/EditorCommands.h"
#include "menus/EditorMenus.h"
#include "document/ProjectNames.h"
#include "kit/Settings.h"
#include "project/SessionFolder.h"
#include "util/Error.h"
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUndoStack>

namespace sk {

// ---- Documents ----

DocumentController& DocumentController::shared()
{
    static DocumentController* controller = new DocumentController;
    return *controller;
}

DocumentController::DocumentController()
{
    chooseProject = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, tr("Open"), QString(), tr("Skeinly projects (*.skeinly)"));
    };
    chooseSessionFolder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, tr("Choose the folder cuebarn saved the show into"));
    };
}

QList<EditorWindow*> DocumentController::windows() const
{
    return windows_;
}

EditorWindow* DocumentController::windowFor(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return nullptr;
    // By what the file is: renamed while open, or reached through a hard link, it is the same project.
    for (EditorWindow* w : windows())
        if (w->document()->path() == canonical || w->document()->is(canonical)) return w;
    return nullptr;
}

EditorWindow* DocumentController::open(const QString& path, QWidget* alertParent, QString* error)
{
    if (EditorWindow* w = windowFor(path)) {
        // Renamed meanwhile: the window follows it to its name now.
        w->document()->locate();
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
        hideWelcome();
        return w;
    }
    std::unique_ptr<Document> doc;
    try {
        doc = Document::open(path);
    } catch (const Error& e) {
        if (error) *error = e.message();
        else alert(alertHost(alertParent), e);
        return nullptr;
    }
    auto* w = new EditorWindow(std::move(doc));
    windows_ << w;
    connect(w, &QObject::destroyed, this, [this, w] {
        windows_.removeAll(w);
        emit windowsChanged();
    });
    w->show();
    w->raise();
    w->activateWindow();
    hideWelcome();
    emit windowsChanged();
    return w;
}

void DocumentController::hideWelcome()
{
    // The welcome window steps aside for the project: hidden, it no longer keeps the program
    // running once the last editor closes.
    if (AppDelegate* d = AppDelegate::shared())
        if (WelcomeWindow* welcome = d->welcomeWindow()) welcome->hide();
}

QWidget* DocumentController::alertHost(QWidget* parent)
{
    if (parent) return parent;
    return fallbackAlertParent ? fallbackAlertParent() : nullptr;
}

void DocumentController::runOpenPanel(QWidget* parent)
{
    const QString path = chooseProject ? chooseProject(parent) : QString();
    if (!path.isEmpty()) open(path, parent);
}

EditorWindow* openSessionFolderAt(const QString& folder, QWidget* parent)
{
    QString project;
    try {
        project = SessionFolder(folder).makeProject();
    } catch (const Error& e) {
        alert(DocumentController::shared().alertHost(parent), e);
        return nullptr;
    }
    return DocumentController::shared().open(project, parent);
}

void openSessionFolder(QWidget* parent)
{
    auto& docs = DocumentController::shared();
    const QString folder = docs.chooseSessionFolder ? docs.chooseSessionFolder(parent) : QString();
    if (folder.isEmpty()) return;
    openSessionFolderAt(folder, parent);
}

// ---- The delegate ----

namespace {
QPointer<AppDelegate> sharedDelegate;

// The welcome window opens projects and the settings through the document controller and the
// delegate, read when it asks (tests replace the pickers meanwhile).
WelcomeWindow::Frame welcomeFrame()
{
    WelcomeWindow::Frame f;
    f.open = [](const QString& project, QWidget* over, QString* error) {
        return DocumentController::shared().open(project, over, error) != nullptr;
    };
    f.newShow = [](QWidget* over) { openSessionFolder(over); };
    f.openPanel = [](QWidget* over) { DocumentController::shared().runOpenPanel(over); };
    f.alertHost = [] { return DocumentController::shared().alertHost(nullptr); };
    f.showSettings = [] {
        if (auto* d = AppDelegate::shared()) d->showSettings();
    };
    return f;
}

void present(QWidget* w)
{
    if (const QScreen* screen = w->screen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

AppDelegate::AppDelegate()
{
    sharedDelegate = this;
    // An error with no window to hold it (a project named at start-up that cannot be opened)
    // is shown over the welcome window, which comes up at once for it: the alert stays on top
    // of its parent instead of being covered by it.
    DocumentController::shared().fallbackAlertParent = [] () -> QWidget* {
        AppDelegate* d = AppDelegate::shared();
        if (!d) return nullptr;
        if (QWidget* active = QApplication::activeWindow()) return active->window();
        for (EditorWindow* w : DocumentController::shared().windows())
            if (w->isVisible()) return w;
        d->showWelcome();
        return d->welcomeWindow();
    };
    // What the settings file has to say (kept aside, not saved) is said once, over a window.
    connect(&Settings::shared(), &Settings::noticed, this, [this] {
        QTimer::singleShot(0, this, &AppDelegate::tellSettingsNotices);
    });
}

AppDelegate::~AppDelegate()
{
    DocumentController::shared().fallbackAlertParent = {};
    delete welcome_;
    delete settings_;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }
WelcomeWindow* AppDelegate::welcomeWindow() const { return welcome_; }
SettingsWindow* AppDelegate::settingsWindow() const { return settings_; }

void AppDelegate::applicationDidFinishLaunching()
{
    QTimer::singleShot(welcomeDelayMs, this, [this] {
        showWelcomeIfIdle();
        // Said at launch, once a window stands to hold it.
        tellSettingsNotices();
    });
}

void AppDelegate::tellSettingsNotices()
{
    const QStringList notices = Settings::shared().takeNotices();
    if (notices.isEmpty()) return;
    alert(DocumentController::shared().alertHost(nullptr), tr("About your settings"), notices.join(QStringLiteral("\n\n")));
}

void AppDelegate::showWelcomeIfIdle()
{
    if (DocumentController::shared().hasOpenDocuments()) return;
    // Already up (an alert from the start-up is waiting on it): left as it is.
    if (welcome_ && welcome_->isVisible()) return;
    if (!Settings::shared().showWelcome()) {
        // Without a dock or a global menu bar a program with no window cannot be reached:
        // starting it bare is the reopen gesture here.
        applicationShouldHandleReopen(anyWindowVisible());
        return;
    }
    showWelcome();
}

bool AppDelegate::anyWindowVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) return true;
    return false;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows) return true;
    showWelcome();
    return false;
}

void AppDelegate::showWelcome()
{
    if (welcome_) welcome_->rebuild();
    else {
        welcome_ = new WelcomeWindow(welcomeFrame());
        addShortcuts(welcome_);
    }
    present(welcome_);
}

void AppDelegate::showSettings()
{
    if (!settings_) {
        settings_ = new SettingsWindow;
        addShortcuts(settings_);
    }
    present(settings_);
}

// ---- Menus ----

namespace {

QMenu* openRecentMenu(QWidget* window, QWidget* parentMenu)
{
    auto* menu = new QMenu(QObject::tr("Open &Recent"), parentMenu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, window] {
        menu->clear();
        const QStringList recent = RecentDocs::all();
        QList<commands::NamedPath> named;
        // Each item is the project's file name; names alike read apart by their folders.
        for (const QString& path : recent) named << commands::NamedPath{QFileInfo(path).completeBaseName(), path};
        const QStringList labels = commands::distinctNames(named);
        for (int i = 0; i < recent.size(); ++i) {
            const QString path = recent[i];
            QAction* a = menu->addAction(labels[i]);
            a->setToolTip(path);
            a->setStatusTip(path);
            QObject::connect(a, &QAction::triggered, window, [path, window] { DocumentController::shared().open(path, window); });
        }
        if (!recent.isEmpty()) menu->addSeparator();
        QAction* clear = menu->addAction(QObject::tr("Clear Menu"), [] { RecentDocs::clear(); });
        clear->setEnabled(!recent.isEmpty());
    });
    return menu;
}

struct Command {
    QString text;
    QKeySequence keys;
    std::function<void(QWidget*)> run;
};

// The commands every window offers, with their shortcuts.
QList<Command> appCommands()
{
    return {
        {QObject::tr("New from Session Folder…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [](QWidget* w) { openSessionFolder(w); }},
        {QObject::tr("Open…"), QKeySequence(Qt::CTRL | Qt::Key_O), [](QWidget* w) { DocumentController::shared().runOpenPanel(w); }},
        {QObject::tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [](QWidget*) { if (auto* d = AppDelegate::shared()) d->showSettings(); }},
        {QObject::tr("Welcome to Skeinly"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0), [](QWidget*) { if (auto* d = AppDelegate::shared()) d->showWelcome(); }},
        {QObject::tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [](QWidget*) { quitProgram(); }},
    };
}

QAction* addCommand(QMenu* menu, QWidget* window, const Command& c)
{
    QAction* a = menu->addAction(c.text);
    a->setShortcut(c.keys);
    a->setShortcutContext(Qt::WindowShortcut);
    auto run = c.run;
    QObject::connect(a, &QAction::triggered, window, [run, window] { run(window); });
    return a;
}

// A menu of the editor's commands, laid out afresh from the window's table each time it opens
// (disabled names when the window has no editor).
QMenu* commandMenu(QMenu* menu, const QStringList& list, EditorCommands* cmds)
{
    auto fill = [menu, list, cmds] {
        const QList<Cmd> table = cmds ? cmds->table() : QList<Cmd>{};
        commands::fillMenu(menu, list, cmds ? &table : nullptr);
    };
    QObject::connect(menu, &QMenu::aboutToShow, menu, fill);
    // Filled once now as well, so that the items are there before the menu first opens.
    fill();
    return menu;
}

// Runs the named row of the window's command table; nothing when there is none.
void runCommand(EditorCommands* cmds, const QString& name)
{
    if (!cmds) return;
    for (const Cmd& c : cmds->table())
        if (c.name == name) {
            if (c.run) c.run();
            return;
        }
}

} // namespace

void buildMenus(QMenuBar* bar, QWidget* window, EditorWindow* editor)
{
    EditorCommands* cmds = editor ? EditorCommands::of(editor->editor()) : nullptr;
    const QList<Command> commands = appCommands();
    QMenu* file = bar->addMenu(QObject::tr("&File"));
    addCommand(file, window, commands[0]);
    addCommand(file, window, commands[1]);
    file->addMenu(openRecentMenu(window, file));
    if (editor) {
        // Saves at once; the autosave goes on as before.
        QAction* save = file->addAction(QObject::tr("&Save"), editor, [editor] { editor->saveNow(); });
        save->setShortcut(QKeySequence::Save);
        save->setShortcutContext(Qt::WindowShortcut);
        save->setObjectName(QStringLiteral("saveAction"));
        // The project in another place, from then on (its folder gone, a disk full).
        QAction* elsewhere = file->addAction(QObject::tr("Save &Elsewhere…"), editor, [editor] { editor->saveElsewhere(); });
        elsewhere->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        elsewhere->setShortcutContext(Qt::WindowShortcut);
        elsewhere->setObjectName(QStringLiteral("saveElsewhereAction"));
    }
    file->addSeparator();
    for (const QString& name : commands::fileList()) {
        QAction* a = file->addAction(name, window, [cmds, name] { runCommand(cmds, name); });
        a->setEnabled(cmds != nullptr);
        if (name == QLatin1String("Export the episode")) {
            // Shown in the menu; the editor's key dispatcher does the key (never inside a text field).
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
            a->setShortcutContext(Qt::WidgetShortcut);
        }
    }
    file->addSeparator();
    QAction* close = file->addAction(QObject::tr("&Close Window"), window, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    addCommand(file, window, commands[4]);

    QMenu* edit = bar->addMenu(QObject::tr("&Edit"));
    QAction* undo = edit->addAction(QObject::tr("Undo"));
    QAction* redo = edit->addAction(QObject::tr("Redo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    undo->setObjectName(QStringLiteral("undoAction"));
    redo->setObjectName(QStringLiteral("redoAction"));
    if (editor) {
        QUndoStack* stack = editor->undoStack();
        Editor* view = editor->editor();
        auto sync = [undo, redo, stack] {
            undo->setText(stack->canUndo() ? QObject::tr("Undo %1").arg(stack->undoText()) : QObject::tr("Undo"));
            redo->setText(stack->canRedo() ? QObject::tr("Redo %1").arg(stack->redoText()) : QObject::tr("Redo"));
            undo->setEnabled(stack->canUndo());
            redo->setEnabled(stack->canRedo());
        };
        QObject::connect(stack, &QUndoStack::indexChanged, undo, sync);
        QObject::connect(stack, &QUndoStack::cleanChanged, undo, sync);
        QObject::connect(undo, &QAction::triggered, view, &Editor::undo);
        QObject::connect(redo, &QAction::triggered, view, &Editor::redo);
        sync();
    } else {
        undo->setEnabled(false);
        redo->setEnabled(false);
    }
    edit->addSeparator();
    QAction* search = edit->addAction(QObject::tr("Search Every Action…"), window, [cmds] { runCommand(cmds, QStringLiteral("Search every action")); });
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    search->setShortcutContext(Qt::WidgetShortcut);
    search->setEnabled(cmds != nullptr);
    edit->addSeparator();
    addCommand(edit, window, commands[2]);

    commandMenu(bar->addMenu(QObject::tr("&View")), commands::viewList(), cmds);
    commandMenu(bar->addMenu(QObject::tr("&Insert")), commands::insertList(), cmds);
    commandMenu(bar->addMenu(QObject::tr("S&hot")), commands::shotList(), cmds);
    commandMenu(bar->addMenu(QObject::tr("&Audio")), commands::audioList(), cmds);
    commandMenu(bar->addMenu(QObject::tr("&Playback")), commands::playbackList(), cmds);

    QMenu* windowMenu = bar->addMenu(QObject::tr("&Window"));
    QAction* minimize = windowMenu->addAction(QObject::tr("Minimize"), window, &QWidget::showMinimized);
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));

    QMenu* help = bar->addMenu(QObject::tr("&Help"));
    QAction* keys = help->addAction(QObject::tr("Keyboard Shortcuts"), window, [cmds] { runCommand(cmds, QStringLiteral("Keyboard shortcuts")); });
    keys->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Question)});
    keys->setShortcutContext(Qt::WindowShortcut);
    keys->setEnabled(cmds != nullptr);
    addCommand(help, window, commands[3]);
}

void addShortcuts(QWidget* window)
{
    for (const Command& c : appCommands()) {
        auto* s = new QShortcut(c.keys, window);
        s->setContext(Qt::WindowShortcut);
        auto run = c.run;
        QObject::connect(s, &QShortcut::activated, window, [run, window] { run(window); });
    }
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
}

} // namespace sk
