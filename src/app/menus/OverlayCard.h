#pragma once
#include <QString>
#include <QWidget>

class QPainter;

namespace sk {

// Paints the card of the command overlays over the whole of `w`: the panel colour in a rounded
// rectangle with a fine border. Leaves the painter antialiased.
void paintOverlayCard(QPainter& p, const QWidget* w);

// The symbol at the head of a command overlay, in the accent ink: a square of `side` points,
// the symbol drawn `inset` pixels in from its edges.
class OverlaySymbol : public QWidget {
public:
    OverlaySymbol(const QString& symbol, double side, double inset, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    double inset_;
};

} // namespace sk
