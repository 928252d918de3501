#include "panels/RailPanels.h"
#include "panels/GraphicsPanel.h"
#include "panels/MediaPanel.h"
#include "panels/ScriptPanel.h"

namespace sk {

QWidget* makePanel(EditorView* ed, Rail rail, QWidget* parent)
{
    switch (rail) {
    case Rail::Media: return new MediaPanel(ed, parent);
    case Rail::Graphics: return new GraphicsPanel(ed, parent);
    case Rail::Script: return new ScriptPanel(ed, parent);
    default: return nullptr;
    }
}

} // namespace sk
