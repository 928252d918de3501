#pragma once
#include <atomic>
#include <memory>
// The Script panel: the transcript as rows (one per spoken line), Shift-click selection and
// "Cut n lines", the row menu, and the Transcribe button when there is no transcript.
#include "editor/ScriptLogic.h"
#include <QAbstractListModel>
#include <QJsonValue>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>
#include "analysis/Speakers.h"

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace sk {

class CaptionsCard;
class Editor;

// The script lines with what a row shows of each.
class ScriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        Script::Line line;
        QString name;
        QColor colour;
        QString time;   // the start as programme time
        bool cut = false;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    void setRows(std::vector<Row> rows);
    // New cut states and programme times for the same lines: the rows repaint, their layout
    // (their heights come from the text alone) stays.
    void setPlaces(const QList<Script::Place>& places);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int i) const { return rows_[size_t(i)]; }

private:
    std::vector<Row> rows_;
};

// Paints one row: the person's colour bar, name and programme time, the hover cut button, the
// text (struck through when cut), on the selected, current or hover fill.
class ScriptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ScriptDelegate(Editor* ed, const ScriptModel* model, QObject* parent);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The hover cut button of a row's rectangle.
    static QRect cutButton(const QRect& row);
    int current = -1;
    int hover = -1;

private:
    Editor* ed_;
    const ScriptModel* model_;
    // Each row's height, measured once for a width and a font: the list asks again at every
    // layout (a new transcript, a resize, the scroll bar coming), and wrapping a line's text is
    // what a layout costs. Emptied when the rows are replaced.
    mutable std::vector<int> heights_;
    mutable int heightsWidth_ = -1;
    mutable QFont heightsFont_;
    mutable int headerH_ = -1;
public:
    void forgetHeights() const { heights_.clear(); }
};

class ScriptPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScriptPanel(Editor* ed, QWidget* parent = nullptr);
    ~ScriptPanel() override;
    Q_INVOKABLE void refresh();
    QListView* list() const { return list_; }
    ScriptModel* model() const { return model_; }
    // What the row's click does: with Shift the line's selection toggles, else the selection
    // empties and the player goes to the line.
    void clickRow(int row, bool shift);
    // Cuts lines as one step ("Cut line" / "Cut n lines"); the selection and hover empty.
    void cutLines(const QList<Script::Line>& lines);
    void cutSelection();
    // Cuts the fillers the transcript holds as one "Remove filler words" step.
    void removeFillers();
    // The fillers "Remove n fillers" would cut now (Edit::fillersLeft).
    int fillerCount() const;
    CaptionsCard* captionsCard() const { return captions_; }
    // Whether a long transcript is being read on a worker (the rows follow when it is read).
    bool reading() const { return reading_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Reads the lines again when the transcript changed; else only where they stand now.
    void rebuild(bool words);
    void countFillers();
    // What the rows are made from: the lines of the transcript and its fillers (with the
    // cross-talk test when the voices were measured).
    struct Reading {
        QList<Script::Line> lines;
        QList<Edit::FillerRange> fillers;
        bool voiced = false;
    };
    static Reading read(const QJsonObject& words, const QStringList& order, const std::vector<Speakers::Voice>* voices);
    void install(const Reading& reading, const QStringList& order, const QStringList& names);
    void showMenu(const QPoint& at);
    // The row under the pointer (-1: none) and the hovered line's band on the timeline.
    void setHoverRow(int row);
    // The row under the pointer where it is now: after the rows, or the whole panel, scrolled
    // under it.
    void hoverFromPointer();
    // The row under a point of the screen (-1: the rows do not show there).
    void hoverAt(const QPoint& global);
    // While a row is hovered, every pointer move, wheel turn and leave of a window is looked at:
    // the rows may have gone from under the pointer without a Leave of their own (the panel
    // scrolled away under a still pointer, or the hover came from a scroll).
    void watchPointer(bool on);
    // Looks again where the pointer is, once the event being handled has done its work.
    void hoverLater(std::optional<QPoint> global);
    QPointer<Editor> ed_;
    QVBoxLayout* column_;
    QWidget* empty_ = nullptr;
    QWidget* tools_ = nullptr;
    QPushButton* fillers_ = nullptr;
    QPushButton* redo_ = nullptr;
    CaptionsCard* captions_ = nullptr;
    QWidget* selBar_ = nullptr;
    QPushButton* cutSel_ = nullptr;
    QPushButton* transcribe_ = nullptr;
    QListView* list_ = nullptr;
    ScriptModel* model_;
    ScriptDelegate* delegate_;
    QJsonValue words_ = QJsonValue(QJsonValue::Undefined);
    QJsonValue doc_ = QJsonValue(QJsonValue::Undefined);
    QList<Script::Line> lines_;
    QList<Edit::FillerRange> found_;   // the transcript's fillers, cut or not
    int fillerCount_ = 0;              // those the programme still plays
    bool voiced_ = false;
    bool reading_ = false;
    bool watching_ = false;
    bool hoverQueued_ = false;
    std::optional<QPoint> hoverAt_;
    // The list's width its rows were laid out for (their heights follow it), and whether a new
    // layout is on its way.
    int laidOutWidth_ = -1;
    bool layoutQueued_ = false;
    quint64 readSerial_ = 0;
    // The serial of the newest reading asked for, seen by the reader too.
    std::shared_ptr<std::atomic<quint64>> newestRead_ = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace sk
