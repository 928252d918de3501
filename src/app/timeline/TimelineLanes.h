#pragma once
// The timeline's lane area: one custom-painted widget over a virtual lane stack that can be
// millions of points wide (a three-hour show at the closest zoom). It paints only what is
// exposed, hit-tests in its own code and runs the gestures of the lanes: scrubbing, marking a
// range, the blade, trimming cuts, moving and resizing graphics, the pinch and the wheel.
#include "analysis/Smart.h"
#include "analysis/Speakers.h"
#include "timeline/TimelineGeometry.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStaticText>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QScrollBar;

namespace sk {

class Editor;
class GlassRoom;

// Where the lanes read the player: the show player by default; a benchmark or a test may put
// its own clock or voices in.
struct TimelineSources {
    std::function<double()> time;     // show time, source seconds
    std::function<bool()> playing;
    std::function<double()> length;   // show length; 0 until the recordings have loaded
    std::function<const std::vector<Speakers::Voice>*()> voices;  // none until measured
};

// The hooks of the lanes' context menus; an unset hook shows nothing.
struct TimelineMenus {
    std::function<void(const QString& shotId, const QPoint& global)> shot;
    std::function<void(const QString& graphicId, const QPoint& global)> graphic;
    std::function<void(const QString& pid, const QString& name, const QPoint& global)> voice;
    std::function<void(const QPoint& global)> ruler;
};

// Everything the lanes draw that changes with the document, the editor's state or the settings
// (not with the clock); rebuilt whenever one of those changes.
struct TimelineScene {
    Edit edit;
    QList<Piece> pieces;
    QList<Shot> shots;
    std::vector<double> shotReach;  // the furthest end among the shots up to each one
    bool shotIdsUnique = true;      // no two shots share an id: a block is the current shot's by its index
    double length = 0;
    double pps = 12;
    double fitWidth = 800;
    double width = 800;          // of the lane stack
    timeline::Bands bands;
    std::vector<timeline::ShotBlock> blocks;
    bool blocksInOrder = true;   // each block starts and ends no earlier than the one before
    std::vector<timeline::TrimHandle> handles;
    bool handlesEnabled = false; // the show's length is known
    double lastOut = 0;          // the last piece's stored end
    std::vector<timeline::GraphicItem> items;
    Edit::GraphicRows rows;
    int graphics = 0;            // graphics in the edit (with those inside cuts)
    QList<Smart::Chapter> chapters;
    std::vector<double> chapterAt;   // each chapter's programme time
    std::vector<double> chapterW;    // and its flag's width
    std::vector<QStaticText> chapterText;
    struct Lane {
        QString id;
        QString name;
        QColor color;
        Edit::Mix mix;
        const Speakers::Voice* voice = nullptr;
    };
    QList<Lane> lanes;
    bool gfxOpen = true;
    bool voicesOpen = true;
    bool snapOn = true;
    bool follow = true;
    std::optional<QString> selOv;
    std::optional<double> inMark, outMark;
    QList<std::pair<double, double>> hoverRanges;
};

class TimelineLanes : public QWidget {
    Q_OBJECT
public:
    explicit TimelineLanes(Editor& editor, QWidget* parent = nullptr);
    ~TimelineLanes() override;

    void setSources(TimelineSources sources);
    const TimelineSources& sources() const { return sources_; }
    TimelineMenus menus;

    // The scene as last built (building it first when it is stale).
    const TimelineScene& scene();
    // Marks the scene stale and repaints.
    void invalidate();
    double pps() { return scene().pps; }
    double scrollX() const { return scrollX_; }
    void setScrollX(double x);
    double fitWidth() const { return fitWidth_; }
    // The height the lanes want: the lane stack and 10 points for the scroll bar.
    int preferredHeight();
    // Stack coordinates of a point of the widget, and back.
    double stackX(double widgetX) const { return widgetX + scrollX_; }
    double widgetX(double stackX) const { return stackX - scrollX_; }
    // The show time moved (a tick or a seek): follows the playhead and repaints.
    void clockMoved();
    // Scrolls so that the playhead sits at `fraction` of the visible width.
    void revealPlayhead(double fraction);

    // Paints the lanes' exposed rectangle (widget coordinates) with the current scene.
    void paintArea(QPainter& p, const QRect& exposed);

    // The view state of the gestures.
    std::optional<double> grabbed;
    std::optional<double> rangeFrom;
    std::optional<timeline::DragFrom> dragFrom;
    std::optional<Edit::GraphicRows> frozenRows;
    std::optional<double> pinchFrom;

signals:
    // The scroll offset or the virtual width changed.
    void scrolled();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    // What lies under a point, front to back.
    struct Hit {
        enum Kind { None, Trim, LeftEdge, RightEdge, Graphic, Chapter, Background } kind = None;
        int index = -1;   // into handles, items or chapters
    };
    Hit hitTest(QPointF widgetPos);
    void rebuild();
    void syncScrollBar();
    void seekProgram(double t);
    double showTime() const;
    double program();
    void background(QPointF stackPos, QPointF startStack);
    void backgroundEnd();
    void graphicDrag(double dx);
    void trimDrag(double dx);
    bool pinch(double delta, bool begin, bool end);
    const QPixmap& icon(const QString& symbol, const QColor& tint, int px);
    // A block's label cut to a width, kept from paint to paint (the labels stay while a drag
    // moves the blocks).
    const QString& elided(const QFont& font, const QString& label, double width);
    // What the window shows under the lanes (the room, the band's surface), as last drawn.
    const QImage& underlay();

    QPointer<Editor> ed_;
    TimelineSources sources_;
    TimelineScene scene_;
    bool stale_ = true;
    // What the shot lane's blocks were made from.
    bool blocksMade_ = false;
    QList<Shot> blockShots_;
    QList<Piece> blockPieces_;
    QStringList blockPeople_;
    // What the chapter flags' titles were laid out from.
    QStringList chapterTitles_;
    QFont chapterFont_;
    double scrollX_ = 0;
    double fitWidth_ = 800;
    std::optional<double> lastZoom_;
    double lastProgram_ = -1;
    double pinchMag_ = 1;
    QScrollBar* bar_ = nullptr;

    // The gesture under way.
    struct Press {
        Hit hit;
        QPointF start;       // widget coordinates
        QPointF startStack;  // lane stack coordinates
        bool dragging = false;
        double lastOut = 0;
        QString id;
    };
    std::optional<Press> press_;
    int hoverBlock_ = -1;
    int hoverItem_ = -1;
    QHash<QString, QPixmap> icons_;
    QHash<QString, QHash<double, QString>> elided_;
    QFont elidedFont_;
    // The voice lanes' bar layers, kept from paint to paint.
    std::array<QImage, 4> barStore_;
    // The lanes paint what lies under them themselves, from a picture kept while the room, the
    // look and their place in the window stay the same: so a repaint of the lanes is theirs
    // alone and never reaches the widgets below.
    QImage underlay_;
    std::vector<double> underlayKey_;
    QPointer<GlassRoom> room_;
    QPointer<QWidget> roomSearched_;   // the window last searched for its room
};

} // namespace sk
