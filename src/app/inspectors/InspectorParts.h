#pragma once
#include <QString>
#include <functional>

class QLabel;
class QObject;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sk {

// Small pieces the inspectors build their content from.

// A wrapping caption in the secondary (or tertiary) text colour.
QLabel* caption(const QString& text, QWidget* parent, double points = 11, bool tertiary = false, bool bold = false);
// A widget with a margin-less vertical layout of the given spacing (scaled).
QWidget* column(QWidget* parent, int spacing);
// The vertical layout of a column().
QVBoxLayout* vbox(QWidget* w);
// A small text button with a symbol, in the caption font.
QPushButton* smallButton(const QString& icon, const QString& text, QWidget* parent);

// Runs `run` once on the next turn of the event loop, however often it is asked for before
// then; `pending` is the owner's flag that keeps the requests together.
void scheduleOnce(QObject* owner, bool& pending, std::function<void()> run);

} // namespace sk
