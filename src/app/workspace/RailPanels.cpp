/*
 * Maps each rail to a newly built panel, handing the editor and the parent on to its constructor.
 */
#include "workspace/RailPanels.h"
#include "panels/LayoutsPanel.h"
#include "panels/GraphicsPanel.h"
#include "panels/MediaPanel.h"
#include "panels/ScriptPanel.h"
#include "panels/VoicesPanel.h"
#include "smart/SmartPanel.h"

namespace sk {

QWidget* makePanel(Editor* ed, Rail rail, QWidget* parent)
{
    switch (rail) {
    case Rail::Layouts: return new LayoutsPanel(ed, parent);
    case Rail::Media: return new MediaPanel(ed, parent);
    case Rail::Graphics: return new GraphicsPanel(ed, parent);
    case Rail::Script: return new ScriptPanel(ed, parent);
    case Rail::Voices: return new VoicesPanel(ed, parent);
    case Rail::Smart: return new SmartPanel(ed, parent);
    }
    // Reached only by a value outside the cases above; PanelHost checks for null before adding the
    // panel to its layout.
    return nullptr;
}

} // namespace sk
