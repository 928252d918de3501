#pragma once
// The automatic-switching options and the button that runs them: shown in the tool dock's
// popover, in the Layouts panel and in the Smart panel. The options are the window's
// (`Editor.autoOptions`); changing them is no edit.
#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace sk {

class Editor;

class AutoPanel : public QWidget {
    Q_OBJECT
public:
    explicit AutoPanel(Editor* ed, QWidget* parent = nullptr);
    // Reads the options, the marks and the player again.
    Q_INVOKABLE void refresh();

    QPushButton* switchButton() const { return switch_; }
    QLabel* explanation() const { return explain_; }
    QComboBox* single() const { return single_; }
    QComboBox* crosstalk() const { return crosstalk_; }
    QComboBox* screen() const { return screen_; }
    QLabel* shortest() const { return shortest_; }
    QLabel* opening() const { return opening_; }
    // The stepper buttons: (fewer, more) of "Shortest shot" and of "Open on everyone".
    QToolButton* stepButton(int stepper, bool more) const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QWidget* stepper(QLabel*& label, QToolButton*& less, QToolButton*& more, double& value, double low, double high);
    Editor* ed_;
    QLabel* explain_ = nullptr;
    QComboBox* single_ = nullptr;
    QComboBox* crosstalk_ = nullptr;
    QWidget* screenRow_ = nullptr;
    QComboBox* screen_ = nullptr;
    QLabel* shortest_ = nullptr;
    QLabel* opening_ = nullptr;
    QToolButton* steps_[4] = {};
    QProgressBar* busy_ = nullptr;
    QLabel* listening_ = nullptr;
    QPushButton* switch_ = nullptr;
};

} // namespace sk
