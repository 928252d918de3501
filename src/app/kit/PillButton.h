#pragma once
#include <QPushButton>

namespace sk {

// A plain rounded button that draws its own face (a faint fill, or the accent when it is the
// primary one) and carries the shared button feel.
class PillButton : public QPushButton {
    Q_OBJECT
public:
    explicit PillButton(const QString& text, QWidget* parent = nullptr, bool primary = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool primary_;
};

} // namespace sk
