#pragma once
// The building blocks the rail panels and the inspectors share: the titled section `Card` and
// three button builders (a square toggle, a square one-off action, a full-width button).
#include <QFrame>
#include <QPushButton>
#include <functional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace sk {

class PaintedButton;

// A titled section: an optional symbol chip, the title, an optional view at the end of the
// title row, then the content, on a faint rounded fill.
class Card : public QFrame {
    Q_OBJECT
public:
    Card(const QString& title, const QString& icon = {}, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    // The content goes here.
    QVBoxLayout* content() const { return content_; }
    QHBoxLayout* titleRow() const { return titleRow_; }
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent*) override;
    // The symbol is drawn again in the new appearance's ink; title and symbol follow the
    // interface scale.
    void changeEvent(QEvent* e) override;

private:
    void restyle();

    QString title_;
    QString icon_;
    QLabel* chip_ = nullptr;
    QLabel* label_ = nullptr;
    QHBoxLayout* titleRow_;
    QVBoxLayout* content_;
};

// What a destructive action looks like; the other roles draw as no role.
enum class ButtonRole { None, Cancel, Destructive };

// A square toggle-looking icon button (30 × 26): lime ink on an accent fill with an accent
// outline when on; secondary on a faint fill when off.
PaintedButton* iconToggle(const QString& symbol, bool on, const QString& help, std::function<void()> action,
                          QWidget* parent = nullptr);
// A square icon button for a one-off action (34 × 30), red when destructive.
PaintedButton* iconAction(const QString& symbol, const QString& help, ButtonRole role, std::function<void()> action,
                          QWidget* parent = nullptr);
// A full-width labelled button at the large control size.
QPushButton* wideButton(const QString& title, const QString& symbol, ButtonRole role, std::function<void()> action,
                        QWidget* parent = nullptr);

} // namespace sk
