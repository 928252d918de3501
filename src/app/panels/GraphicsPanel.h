#pragma once
// The Graphics panel: six tiles that add a graphic at the playhead, the house style of name
// titles with a way to push it onto every name title, and the episode's graphics in time order.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sk {

class Card;
class Editor;
class LookEditor;
class PanelRow;

// One tile of the add gallery: the symbol on a tinted square over the title.
class AddTile : public QAbstractButton {
    Q_OBJECT
public:
    AddTile(const QString& title, const QString& symbol, const QColor& colour, QWidget* parent = nullptr);
    QString title() const { return text(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    QColor colour_;
};

class GraphicsPanel : public QWidget {
    Q_OBJECT
public:
    explicit GraphicsPanel(Editor* ed, QWidget* parent = nullptr);
    Q_INVOKABLE void refresh();

    QList<AddTile*> tiles() const { return tiles_; }
    LookEditor* lookEditor() const { return look_; }
    QPushButton* forAllButton() const { return forAll_; }
    // The rows of "On this episode", top to bottom.
    QList<PanelRow*> rows() const { return rows_; }
    QLabel* nothingYet() const { return nothing_; }
    // "Use on every name title": the house keys onto every name title, one step.
    void useHouseOnAll();

protected:
    void changeEvent(QEvent* e) override;

private:
    void build();
    void fillList();
    void markDirty();
    QPointer<Editor> ed_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QList<AddTile*> tiles_;
    LookEditor* look_ = nullptr;
    QPushButton* forAll_ = nullptr;
    Card* listCard_ = nullptr;
    QWidget* list_ = nullptr;
    QLabel* nothing_ = nullptr;
    QList<PanelRow*> rows_;
    QString shape_;
    QStringList listKey_;
    bool dirty_ = true;
};

} // namespace sk
