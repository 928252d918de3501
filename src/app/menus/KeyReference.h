#pragma once
// The keyboard reference: every editor shortcut by category beside a drawn PC keyboard. Pointing
// at a key tells what it does, clicking Ctrl, Alt or Shift on the drawing shows what that
// modifier adds to each key, pointing at a row lights its keys, a search field and category
// chips narrow the list. Laid over the editor window while its `showKeys` is on.
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace sk {

class KeyReference : public QWidget {
    Q_OBJECT
public:
    explicit KeyReference(QWidget* editor);
    std::function<void()> closeFn;
    void setShown(bool shown);

    // The view state; it starts empty each time the reference opens.
    QSet<QString> mods;
    std::optional<QString> hoverKey;
    std::optional<int> hoverRow;
    std::optional<QString> only;
    QString query() const;
    QLineEdit* search() const { return search_; }
    QWidget* keyboard() const { return map_; }

    // The colour a drawn key is lit in, if any, and the modifiers drawn as held.
    std::optional<QColor> lit(const QString& key) const;
    QSet<QString> held() const;
    void toggle(const QString& modifier);
    void setOnly(const std::optional<QString>& cat);
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void place();
    QWidget* sheet_;
    QWidget* map_;
    QWidget* hint_;
    QWidget* columns_;
    QScrollArea* scroll_;
    QLineEdit* search_;
    QList<QPushButton*> chips_;
};

} // namespace sk
