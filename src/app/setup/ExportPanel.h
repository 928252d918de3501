#pragma once
// The export panel of the Preview stage: what to export (episode, conversation, marked clip),
// the format, the extras, the length and estimated size, and the Export button, which calls the
// editor's one export start (Editor::startExport). While a run goes it shows its progress;
// after it, the files written.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace sk {

class Editor;

class ExportPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExportPanel(Editor* view, QWidget* parent = nullptr);
    // Builds the panel again when anything it shows changed; a running export's progress and
    // phase are updated in place, so a press on Cancel is never lost to a rebuild.
    void refresh();
    // Everything the panel shows except the progress of a run, as one text; the panel is
    // rebuilt when it changes.
    QString stateKey() const;

private:
    void build();
    void showProgress();
    QPointer<Editor> ed_;
    QVBoxLayout* box_ = nullptr;
    QString key_;
    QPointer<QLabel> progress_;
    QPointer<QProgressBar> bar_;
};

} // namespace sk
