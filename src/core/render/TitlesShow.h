#pragma once
#include "render/Layer.h"

namespace sk::Titles {

// Times a layer of the export's overlay tree: it rests at opacity 0 and shows only from `start`
// to `end` (seconds of the exported programme), fading in and out over `fade` seconds (at most
// a third of the window each; 0 or less for none). The window is at least 0.01 s long. Each call
// adds one more independent window.
void show(Layer& layer, double start, double end, double fade);

} // namespace sk::Titles
