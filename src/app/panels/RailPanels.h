#pragma once
#include "shell/Document.h"
#include "editor/EditorView.h"

namespace sk {

// The panel of a rail, built for the panel host; none for a panel not built yet. A panel
// follows the editor through its invokable refresh(), which the host calls on every refresh.
QWidget* makePanel(EditorView* ed, Rail rail, QWidget* parent);

} // namespace sk
