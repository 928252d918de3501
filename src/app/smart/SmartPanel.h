#pragma once
// The Smart panel of the left rail: the Audio, Video and Text tabs, the privacy note, the busy
// card of a running job (with Cancel) and its error line. The widgets are thin: what the
// buttons do is in SmartActions, what the cards show is computed by SmartLogic.
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace sk {

class Card;
class Editor;

class SmartPanel : public QWidget {
    Q_OBJECT
public:
    explicit SmartPanel(Editor* ed, QWidget* parent = nullptr);
    // Follows the editor: cheap when nothing the panel shows changed.
    Q_INVOKABLE void refresh();
    // Rebuilds the selected tab's cards now.
    void rebuild();

private:
    QString contentKey() const;
    void buildAudio(QVBoxLayout* col);
    void buildVideo(QVBoxLayout* col);
    void buildText(QVBoxLayout* col);
    QWidget* cleanPanel(const QString& pid, const QString& name);
    QWidget* listenButton(const QString& pid, bool cleaned);
    QWidget* slider(const QString& label, double* value, double lo, double hi, const QString& unit);
    void later();

    Editor* ed_;
    QVBoxLayout* column_;
    QList<QWidget*> tabs_;
    Card* busy_;
    QLabel* busyTitle_ = nullptr;
    QProgressBar* bar_;
    QLabel* error_;
    QLabel* lock_ = nullptr;
    QLabel* privacy_ = nullptr;
    QString look_;
    QWidget* content_ = nullptr;
    QString key_;
    long rev_ = 0;
    int tracks_ = -1;
    bool holding_ = false;       // a slider is held: the cards are not rebuilt under it
    QLabel* pauseFooter_ = nullptr;
    QWidget* tighten_ = nullptr;
};

} // namespace sk
