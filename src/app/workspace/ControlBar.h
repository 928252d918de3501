#pragma once
#include <QHBoxLayout>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace sk {

class Editor;
class PaintedButton;

// The marks chip: the marked length (or the one mark), the cut button when a cut is possible,
// and the button that clears the marks.
class MarksChip : public QWidget {
    Q_OBJECT
public:
    explicit MarksChip(Editor* ed, QWidget* parent = nullptr);
    void refresh();
    QLabel* text() const { return text_; }
    PaintedButton* cutButton() const { return cut_; }
    PaintedButton* clearButton() const { return clear_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Editor* ed_;
    QLabel* text_;
    PaintedButton* cut_;
    PaintedButton* clear_;
};

// The programme clock: the time at the playhead and, fainter, the programme's length. It asks
// its layout for room only when its width changes, not at every tick or edit.
class ProgramClock : public QWidget {
    Q_OBJECT
public:
    explicit ProgramClock(QWidget* parent = nullptr);
    void setTimes(const QString& now, const QString& length);
    // "now / length"
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QSize measure() const;
    QString now_, length_;
    QSize hint_;
};

// The bar under the canvas: the scrub slider while the timeline is hidden, play / pause, the
// programme clock, a chip per person and the everyone chip, the marks chip and the layout strip.
// It lies on the dark stage card, so it draws in the dark appearance in both looks.
class ControlBar : public QWidget {
    Q_OBJECT
public:
    explicit ControlBar(Editor* ed, QWidget* parent = nullptr);
    // Reads the editor, the document and the player again.
    void refresh();

    QSlider* scrub() const { return scrub_; }
    PaintedButton* playButton() const { return play_; }
    ProgramClock* clockLabel() const { return clock_; }
    const QList<PaintedButton*>& personChips() const { return chips_; }
    PaintedButton* everyoneChip() const { return everyone_; }
    MarksChip* marksChip() const { return marks_; }
    // The strip's buttons, one per offered kind, with the kind id as their object name's tail.
    const QList<PaintedButton*>& layoutButtons() const { return layouts_; }

    QSize minimumSizeHint() const override;
    // Whether the marks chip and the strip sit on a row of their own (a narrow bar).
    bool twoRows() const { return row_->indexOf(trailing_) < 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeTrailing();
    // Springs a person chip's light on or off (0.3 s).
    void springLit(PaintedButton* chip, bool on);
    void rebuildChips();
    void rebuildStrip();

    Editor* ed_;
    QSlider* scrub_;
    PaintedButton* play_;
    ProgramClock* clock_;
    int playGlyph_ = -1;   // what the play button shows: 0 play, 1 pause
    QHBoxLayout* chipRow_;
    QList<PaintedButton*> chips_;
    PaintedButton* everyone_ = nullptr;
    QString chipsKey_;
    MarksChip* marks_;
    QHBoxLayout* stripRow_;
    QHBoxLayout* row_;
    QHBoxLayout* second_;
    QWidget* trailing_;
    QList<PaintedButton*> layouts_;
    QString stripKey_;
    bool settingScrub_ = false;
    QSize lastMin_;
};

} // namespace sk
