/*
 * Maps a rail to a newly made panel owned by the given parent; callers must handle null.
 */
#include "panels/RailPanels.h"
#include "panels/ScriptPanel.h"
#include "smart/SmartPanel.h"

namespace sk {

QWidget* makePanel(EditorView* ed, Rail rail, QWidget* parent)
{
    switch (rail) {
    case Rail::Script: return new ScriptPanel(ed, parent);
    case Rail::Smart: return new SmartPanel(ed, parent);
    default: return nullptr;
    }
}

} // namespace sk
