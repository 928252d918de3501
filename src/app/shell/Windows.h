#pragma once
#include <QWidget>

class QCheckBox;

namespace sk {

// The welcome window: for now the plain frame (greeting area, the two ways to start and the
// launch switch); the recent shows and the drop target come with its own work.
class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeWindow(QWidget* parent = nullptr);
    // Builds the content afresh (a new recent list and an empty search).
    void rebuild();
    QCheckBox* showAtLaunch() const { return showAtLaunch_; }

private:
    QWidget* content_ = nullptr;
    QCheckBox* showAtLaunch_ = nullptr;
};

// The settings window: a labelled area until its controls arrive.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
};

} // namespace sk
