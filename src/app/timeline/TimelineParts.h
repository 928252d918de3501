#pragma once
// The timeline's fixed parts around the lanes: the tool strip across the top and the labels
// column on the left, with the small painted buttons they share.
#include "document/Document.h"
#include "editor/Editor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace sk {

class TimelineLanes;
struct TimelineMenus;

// A button that draws itself with a function and has the program's button feel.
class TimelineButton : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const TimelineButton&)>;
    TimelineButton(QSize size, Painter painter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return size_; }
    bool dark() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSize size_;
    Painter painter_;
};

// The row across the top: the three mode tools, split and cut, the visible span and the zoom.
class TimelineToolStrip : public QWidget {
    Q_OBJECT
public:
    TimelineToolStrip(Editor& editor, TimelineLanes& lanes, QWidget* parent = nullptr);

    TimelineButton* toolButton(Tool t) const;
    TimelineButton* splitButton() const { return split_; }
    TimelineButton* cutButton() const { return cut_; }
    TimelineButton* zoomOutButton() const { return zoomOut_; }
    TimelineButton* zoomInButton() const { return zoomIn_; }
    TimelineButton* closeUpButton() const { return closeUp_; }
    TimelineButton* fitButton() const { return fit_; }
    QSlider* slider() const { return slider_; }
    QLabel* spanLabel() const { return span_; }
    // Reads the editor and the lanes again (tool, marks, zoom).
    void refresh();

protected:
    // A new look (light or dark) inks the zoom label again.
    void changeEvent(QEvent* e) override;

private:
    QPointer<Editor> ed_;
    TimelineLanes& lanes_;
    TimelineButton* tools_[3] = {};
    TimelineButton* split_ = nullptr;
    TimelineButton* cut_ = nullptr;
    TimelineButton* zoomOut_ = nullptr;
    TimelineButton* zoomIn_ = nullptr;
    TimelineButton* closeUp_ = nullptr;
    TimelineButton* fit_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* span_ = nullptr;
    int shownTool_ = -1;   // the tool (and look) the tool buttons were last painted with
};

// The column at the left: a row per band at the band's height, the fold switches of the
// graphics and voice lanes, and each person's mute and solo.
class TimelineLabels : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 130;
    TimelineLabels(Editor& editor, TimelineLanes& lanes, QWidget* parent = nullptr);

    // The voice menu hook is the lanes' one.
    TimelineButton* graphicsFold() const { return gfxFold_; }
    TimelineButton* voicesFold() const { return voicesFold_; }   // folded voices only
    TimelineButton* collapse() const { return collapse_; }       // open voices only
    TimelineButton* muteButton(int person) const;
    TimelineButton* soloButton(int person) const;
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool event(QEvent*) override;

private:
    void rebuild();
    QPointer<Editor> ed_;
    TimelineLanes& lanes_;
    QString shape_;
    QString painted_;   // what the column was last painted with
    TimelineButton* gfxFold_ = nullptr;
    TimelineButton* voicesFold_ = nullptr;
    TimelineButton* collapse_ = nullptr;
    QList<TimelineButton*> mutes_;
    QList<TimelineButton*> solos_;
    QList<QWidget*> built_;
};

} // namespace sk
