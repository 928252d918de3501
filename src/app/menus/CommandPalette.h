#pragma once
// The command palette: a search box over the command table laid over the editor window. Typing
// narrows the rows to those holding every word, the arrow keys or the pointer move the
// highlight, Return or a click runs it (the palette closes first), Esc or a click beside the
// card closes it.
#include "commands/CommandTable.h"
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace sk {

// Key caps: one key label drawn as a small rounded key.
namespace KeyCap {
QSizeF size(const QString& k);
void paint(QPainter& p, const QRectF& r, const QString& k, bool dark);
// The caps of a label side by side, 3 points apart, ending at `right`; returns their width.
double paintRow(QPainter& p, const QStringList& caps, double right, double centreY, bool dark);
} // namespace KeyCap

class PaletteList;

class CommandPalette : public QWidget {
    Q_OBJECT
public:
    explicit CommandPalette(QWidget* editor);

    std::function<QList<Cmd>()> tableFn;
    std::function<void()> closeFn;

    // Shows (with an empty query and the first row highlighted) or hides the palette.
    void setShown(bool shown);
    QLineEdit* field() const { return field_; }
    const QList<Cmd>& hits() const { return hits_; }
    int sel() const { return sel_; }
    void setSel(int i);
    // Runs the highlighted hit: the palette closes, then the action runs.
    void run();
    void close();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void refilter();
    void place();
    QWidget* card_;
    QLineEdit* field_;
    QLabel* count_;
    QScrollArea* scroll_;
    PaletteList* list_;
    QList<Cmd> table_;
    QList<Cmd> hits_;
    int sel_ = 0;
    friend class PaletteList;
};

} // namespace sk
