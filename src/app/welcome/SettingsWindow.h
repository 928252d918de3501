#pragma once
// The settings window: four pages chosen from a sidebar — Appearance, Editing, Keyboard and
// Updates. Every control writes its setting at once, and every open window follows.
#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QAbstractButton;

namespace sk {

namespace settingsPage {
// The shade names by step, 0 to 4, and the caption under the slider for a stored shade.
QString shadeName(int shade);
QString shadeCaption(int shade);
// A slider position as stored: rounded to the nearest step, halves away from zero.
int shadeStep(double position);
// The option of a picker matching a stored value, or -1 when none does (no selection shows).
int optionIndex(const QList<double>& options, double stored);
// The address "Check for updates…" opens.
QString updatesUrl();
} // namespace settingsPage

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 760, height = 480, sidebarWidth = 180;
    explicit SettingsWindow(QWidget* parent = nullptr);

    // The page shown: "look", "edit", "keys" or "updates". It survives closing the window.
    QString tab() const { return tab_; }
    void setTab(const QString& id);
    QList<QAbstractButton*> tabButtons() const { return tabs_; }
    QWidget* page() const { return page_; }

private:
    void rebuild();
    QWidget* blankPage(int spacing);
    QWidget* lookPage();
    QWidget* editingPage();
    QWidget* keysPage();
    QWidget* updatesPage();

    QString tab_ = QStringLiteral("look");
    QWidget* content_ = nullptr;
    QWidget* page_ = nullptr;
    QList<QAbstractButton*> tabs_;
};

} // namespace sk
