#pragma once
#include "render/Layer.h"
#include <QJsonObject>
#include <QList>

namespace sk::Titles {

// Times a layer of the export's overlay tree: it rests at opacity 0 and shows only from `start`
// to `end` (seconds of the exported programme), fading in and out over `fade` seconds (at most
// a third of the window each; 0 or less for none). The window is at least 0.01 s long. Each call
// adds one more independent window.
void show(Layer& layer, double start, double end, double fade);

// "Fade between parts": whether the programme dips to black at each join between its parts
// (intro, title card, conversation, outro) and the dip's whole length in seconds. Read from the
// edit's "fade": "on" is on unless stored as false (the setup stage's switch reads it so), "d"
// is 0.5 when missing or not a finite number, and at most 10.
struct Fade {
    bool on = true;
    double d = 0.5;
};
Fade fade(const QJsonObject& edit);

// The joins of a programme made of parts of these lengths, in order: the start of every part
// after the first, leaving out parts of no length (no join at the programme's start or end).
QList<double> joins(const QList<double>& lengths);

// How dark the dip makes the picture at programme time t (0 none, 1 black): at each join it
// darkens linearly over the half length before it and clears over the half length after it.
// The Preview stage draws this; the export's `dipLayer` animates the same.
double dip(const QList<double>& joins, double d, double t);

// A black layer of `size` over the whole picture, animated to `dip` at every join; none without
// joins or length.
LayerPtr dipLayer(const QList<double>& joins, double d, QSizeF size);

} // namespace sk::Titles
