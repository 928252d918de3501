#pragma once
#include "document/Document.h"
#include "editor/Editor.h"

namespace sk {

// The panel of a rail, built for the panel host (every rail has one). A panel
// follows the editor through its invokable refresh(), which the host calls on every refresh.
QWidget* makePanel(Editor* ed, Rail rail, QWidget* parent);

} // namespace sk
