#pragma once
#include "editor/EditorView.h"
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace sk {

class PaintedButton;

// The icon rail: a button per rail panel, then the inspector and timeline switches and the
// keyboard reference. Each button says what it is in its tooltip and never takes the focus.
class IconRail : public QWidget {
    Q_OBJECT
public:
    explicit IconRail(EditorView* ed, QWidget* parent = nullptr);
    void refresh();
    // The buttons top to bottom, in the order of railButtons().
    const QList<PaintedButton*>& buttons() const { return buttons_; }

private:
    EditorView* ed_;
    QList<PaintedButton*> buttons_;
    int shownKey_ = -1;
};

// The left panel: a header with the panel's symbol, its title and a close button, then the
// panel of the current rail.
class PanelHost : public QWidget {
    Q_OBJECT
public:
    explicit PanelHost(EditorView* ed, QWidget* parent = nullptr);
    // Shows the current rail's panel (rebuilt only when the rail changed).
    void refresh();
    QLabel* title() const { return title_; }
    PaintedButton* closeButton() const { return close_; }
    QWidget* panel() const { return panel_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    EditorView* ed_;
    QLabel* icon_;
    QLabel* title_;
    PaintedButton* close_;
    QVBoxLayout* column_;
    QWidget* panel_ = nullptr;
    int shown_ = -1;
};

} // namespace sk
