#pragma once
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVariantAnimation;

namespace sk {

class CanvasHost;
class ControlBar;
class EditorView;
class FloatingPanel;
class IconRail;
class PanelHost;
class ToolDock;

// The timeline band's content: the timeline view of the editor. This is the one place that
// makes it.
QWidget* makeTimelineBand(EditorView* ed, QWidget* parent);

// The dark card that holds the canvas and its control bar: black, its corners rounded at 18
// like the panels around it.
class StageCard : public QWidget {
    Q_OBJECT
public:
    explicit StageCard(QWidget* parent = nullptr);
    static constexpr double radius = 18;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

// The inspector column's content: the graphic inspector of the selected graphic, else the shot
// inspector of the shot at the playhead, else nothing. The shot inspector is kept from shot to
// shot; switching between a graphic and the shot builds the other inspector afresh.
class InspectorColumn : public QWidget {
    Q_OBJECT
public:
    explicit InspectorColumn(EditorView* ed, QWidget* parent = nullptr);
    void refresh();
    // "graphic:<id>", "shot:<id>" or "" for the empty column.
    const QString& showing() const { return showing_; }

protected:
    // A change between the light and the dark look builds the inspector again: its inks were
    // taken from the look it was built in.
    void changeEvent(QEvent* e) override;

private:
    EditorView* ed_;
    QWidget* body_ = nullptr;
    QString showing_;
    bool builtDark_ = false;
};

// Shows and hides a column or band by animating its width or height; hidden ones are taken out
// of the layout once the animation ends.
class Reveal : public QObject {
    Q_OBJECT
public:
    Reveal(QWidget* target, Qt::Orientation along, int size);
    void setSize(int size);
    // Shows or hides, animated; nothing when already there.
    void set(bool shown);
    bool shown() const { return shown_; }
    // How long the animations run (0 in tests that look at the end state at once).
    static int& showMs();
    static int& hideMs();

private:
    void apply(int v);
    QWidget* target_;
    Qt::Orientation along_;
    int size_;
    bool shown_ = true;
    QVariantAnimation* anim_;
};

// The Edit stage: the icon rail, the left panel, the stage card (canvas with the tool dock over
// it and the control bar under it), the inspector column, and the timeline band below.
class EditStage : public QWidget {
    Q_OBJECT
public:
    explicit EditStage(EditorView* ed, QWidget* parent = nullptr);
    // Follows the editor's state: panels shown, rail, inspector, bar, dock, band height.
    void refresh();

    CanvasHost* canvas() const { return canvas_; }
    IconRail* rail() const { return rail_; }
    PanelHost* panelHost() const { return panelHost_; }
    FloatingPanel* leftPanel() const { return left_; }
    FloatingPanel* inspectorPanel() const { return inspector_; }
    InspectorColumn* inspector() const { return inspectorColumn_; }
    QWidget* timelineBand() const { return band_; }
    QWidget* timeline() const { return timeline_; }
    StageCard* card() const { return card_; }
    ControlBar* controlBar() const { return bar_; }
    ToolDock* dock() const { return dock_; }
    // The band's height now, from the scale, the lanes' settings and the project.
    int bandHeight() const;

private:
    EditorView* ed_;
    IconRail* rail_;
    FloatingPanel* railPanel_;
    FloatingPanel* left_;
    PanelHost* panelHost_;
    StageCard* card_;
    CanvasHost* canvas_;
    ControlBar* bar_;
    ToolDock* dock_;
    FloatingPanel* inspector_;
    InspectorColumn* inspectorColumn_;
    QWidget* band_;
    QWidget* timeline_;
    Reveal* leftReveal_;
    Reveal* rightReveal_;
    Reveal* bandReveal_;
};

} // namespace sk
