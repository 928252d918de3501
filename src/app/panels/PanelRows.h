#pragma once
// Small pieces the Graphics and Media panels share: a one-line list row, the tint of the
// system colours they name, and the action of a graphic's row.
#include "project/Overlay.h"
#include <QAbstractButton>
#include <QColor>
#include <QString>

class QPushButton;

namespace sk {

class Editor;

// The system colours the panels tint their symbols with, for the widget's appearance.
enum class PanelTint { Pink, Orange, Teal, Blue };
QColor panelTint(PanelTint t, const QWidget* w);

// A one-line row: an optional symbol, an optional time in monospaced digits, the text (cut
// short with an ellipsis when it does not fit; the whole text is the help), on a rounded fill
// in `accent` at 0.3 while selected. A row without an action shows as a plain label.
class PanelRow : public QAbstractButton {
    Q_OBJECT
public:
    PanelRow(const QString& text, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol) { symbol_ = symbol; update(); }
    void setTime(const QString& time) { time_ = time; update(); }
    void setSelected(bool on) { selected_ = on; update(); }
    // The colour of the text and symbol; none: the primary label colour.
    void setInk(const QColor& ink) { ink_ = ink; update(); }
    // A row that does nothing: no hand cursor, no button feel.
    void setPlain();
    QString time() const { return time_; }
    bool selected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_, time_;
    QColor ink_;
    bool selected_ = false;
};

// A text button without a face, in `ink` at the callout size ("Use on every name title",
// "Set up in Setup →").
QPushButton* textButton(const QString& text, const QColor& ink, QWidget* parent);

// Selects a graphic (the inspector then shows it) and moves the playhead into it: to its start
// plus the smaller of half its length and 1.8 s, playing or not. Not an edit.
void selectGraphic(Editor* ed, const Overlay& o);

} // namespace sk
