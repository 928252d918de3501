#pragma once
// The Voices panel: a pointer to the Smart panel's audio clean-up, then one card per person with
// a volume slider in dB. A drag is live writes and one "Volume" step; the slider and its label
// always show the stored value, in 0.5 dB steps.
#include "project/Edit.h"
#include <QJsonValue>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace sk {

class Editor;

class VoicesPanel : public QWidget {
    Q_OBJECT
public:
    explicit VoicesPanel(Editor* ed, QWidget* parent = nullptr);
    Q_INVOKABLE void refresh();

    // The slider and label of the person at that position, and the clean-up card's button.
    QSlider* slider(int i) const { return i >= 0 && i < rows_.size() ? rows_[i].slider : nullptr; }
    QLabel* valueLabel(int i) const { return i >= 0 && i < rows_.size() ? rows_[i].value : nullptr; }
    QPushButton* smartButton() const { return smart_; }
    // The slider's units per dB (a slider counts in whole numbers).
    static constexpr int kUnits = 100;

protected:
    void changeEvent(QEvent* e) override;

private:
    void rebuild();
    void ink();
    void moved(const QString& pid, int value, bool dragging);
    struct Row {
        QString pid;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    Editor* ed_;
    QVBoxLayout* column_;
    QWidget* people_ = nullptr;
    QPushButton* smart_ = nullptr;
    QLabel* note_ = nullptr;
    QList<Row> rows_;
    QString built_;
    QJsonValue doc_;
    std::optional<Edit> edit_;
};

} // namespace sk
