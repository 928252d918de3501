#pragma once
// Importing a picture or a clip from disk: the user picks a file, it is copied into the session
// folder and added as a floating graphic at the playhead, one "Add graphic" step.
#include <QString>
#include <functional>

class QWidget;

namespace sk {

class Editor;

namespace MediaImport {

// Asks for the file to import (a movie when `video`); an empty text when the user cancels.
// A file dialog by default; tests put their own chooser here.
using Chooser = std::function<QString(QWidget* parent, bool video)>;
Chooser& chooser();

// Picks a file, copies it into "media/footage" (a clip) or "media/images" (a picture) beside
// the project and adds it through the editor's addOverlay at the playhead. Nothing happens for
// a project never saved or a cancelled pick; a copy that fails shows an alert and adds nothing.
// The copy runs on a worker and returns at once: the graphic is added when it is done, a
// progress sheet with Cancel shows while it takes a moment, and a cancelled copy leaves nothing.
void run(Editor* ed, bool video);

} // namespace MediaImport
} // namespace sk
