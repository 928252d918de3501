#pragma once
// The welcome window: the greeting and the two ways in on a violet side panel, the recent shows
// with their poster frames and a search, and the whole window as a drop target for session
// folders and project files.
#include "welcome/WelcomeLogic.h"
#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QStackedWidget;
class QLabel;
class QGridLayout;

namespace sk {

class RecentCard;

class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 940, height = 580, sideWidth = 330;

    // What the window asks of the program that owns it: opening projects and its other windows.
    // The program's frame fills these in when it makes the window.
    struct Frame {
        // Opens a project file (or raises its window); false after an alert over `over`, or with
        // the reason in `error` when one is given.
        std::function<bool(const QString& project, QWidget* over, QString* error)> open;
        // "Start a new show": asks for a session folder over `over` and opens its project.
        std::function<void(QWidget* over)> newShow;
        // The Open panel over `over`.
        std::function<void(QWidget* over)> openPanel;
        // Where an alert goes while this window is hidden.
        std::function<QWidget*()> alertHost;
        std::function<void()> showSettings;
    };

    explicit WelcomeWindow(Frame frame, QWidget* parent = nullptr);
    // Builds the content afresh: the recent shows read again, an empty search, no drop highlight.
    void rebuild();

    // Opens what was picked or dropped: a session folder becomes its project, a ".skeinly" file
    // opens; anything else is ignored. An import that fails shows its alert over this window,
    // which stays (with `error`, the reason goes there instead). Returns whether a project
    // window opened (the welcome window then hides).
    bool open(const QString& path, QString* error = nullptr);
    // Opens every dropped item; those that cannot be opened are listed in one alert.
    void openDropped(const QStringList& paths);
    // "Start a new show" and "Open a project": the pickers run over this window, which hides
    // once a project opens and stays when the picker is cancelled.
    void startNewShow();
    void openProject();
    // The list menu's "Clear the list".
    void clearList();

    QCheckBox* showAtLaunch() const { return showAtLaunch_; }
    QLineEdit* search() const { return search_; }
    const QList<welcome::RecentShow>& recents() const { return recents_; }
    QList<RecentCard*> cards() const;
    // What the pane shows: "empty", "nomatch" or "list".
    QString paneState() const;
    QLabel* greetingLabel() const { return greeting_; }
    bool dropping() const { return dropping_; }

    // Poster frames by recording, shared by every card for the whole run (main thread only).
    static QHash<QString, QImage>& posterCache();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    Frame frame_;
    QWidget* buildSide(QWidget* parent);
    QWidget* buildPane(QWidget* parent);
    void refill();
    void setDropping(bool on);

    QWidget* content_ = nullptr;
    QWidget* dropMark_ = nullptr;
    QCheckBox* showAtLaunch_ = nullptr;
    QLabel* greeting_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QWidget* listMenu_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QList<welcome::RecentShow> recents_;
    bool dropping_ = false;
};

// One recent show: its poster frame (taken in the background) with the people's initials, the
// title and the folder with when it was last opened. A click opens it.
class RecentCard : public QAbstractButton {
    Q_OBJECT
public:
    RecentCard(const welcome::RecentShow& show, QWidget* parent = nullptr);
    const welcome::RecentShow& show() const { return show_; }
    bool hasPoster() const { return !poster_.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void loadPoster();
    welcome::RecentShow show_;
    QImage poster_;
    bool hover_ = false;
};

} // namespace sk
