#pragma once
// The project details sheet, asked once after a new project opens (and from the command and
// the Setup stage at any time): the episode's title, show, code, guests line and date, each
// camera's name and role, and whether to transcribe now. "Start editing" applies, "Skip" only
// marks the project as asked.
#include "welcome/DetailsLogic.h"
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace sk {

class Editor;

// Apply (values) or Skip (none): marks the project, patches its people and title, and writes
// the title book as one "Project details" step; a wanted transcription starts afterwards.
void applyDetails(Editor* ed, const std::optional<details::Values>& values);
// The session manifest of the editor's project; none for a project without a file.
std::optional<QJsonObject> sessionManifest(const Editor* ed);

class DetailsSheet : public QDialog {
    Q_OBJECT
public:
    // Shows the sheet over the editor's window; the one already showing is raised instead.
    static DetailsSheet* present(Editor* ed);
    static DetailsSheet* of(const Editor* ed);

    explicit DetailsSheet(Editor* ed);
    // The values as typed so far.
    details::Values values() const;
    QLineEdit* field(const QString& name) const;
    QPlainTextEdit* titleField() const { return title_; }
    QCheckBox* transcribeSwitch() const { return transcribe_; }
    QString summaryText() const { return summary_; }

public slots:
    void apply();   // "Start editing"
    void skip();    // "Skip"
    void reject() override { skip(); }
    void accept() override { apply(); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void finish(const std::optional<details::Values>& v);
    QPointer<Editor> ed_;
    details::Values start_;
    QString summary_;
    QPlainTextEdit* title_ = nullptr;
    QList<QLineEdit*> names_;
    QList<QString> roles_;
    QCheckBox* transcribe_ = nullptr;
    bool done_ = false;
};

} // namespace sk
