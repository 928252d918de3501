#include "shell/EditorWindow.h"
#include "document/RecentFiles.h"
#include "menus/EditorCommands.h"
#include "panels/MediaImport.h"
#include "panels/Transcription.h"
#include "editor/VoiceLogic.h"
#include "welcome/DetailsSheet.h"

#include <QPointer>
#include "document/ProjectNames.h"
#include "document/Alerts.h"
#include "shell/App.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "workspace/Workspace.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>

namespace sk {

EditorWindow::EditorWindow(std::unique_ptr<Document> doc, QWidget* parent)
    : QMainWindow(parent), doc_(std::move(doc)), undo_(new QUndoStack(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    doc_->setParent(nullptr);
    editor_ = new Editor(doc_.get(), undo_, this);
    workspace_ = new Workspace(editor_, this);
    setCentralWidget(workspace_);
    setMinimumSize(minWidth, minHeight);
    resize(1600, 1000);
    Theme::applyAppearance(this, Settings::shared());
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("appearance") || key == QLatin1String("uiScale")) Theme::applyAppearance(this, Settings::shared());
    });
    auto* commands = new EditorCommands(editor_, workspace_);
    {
        QPointer<Editor> ed = editor_;
        // Offered only where the speech model is installed.
        if (!Transcription::unavailable()) commands->hooks.transcribe = [ed] { if (ed) Transcription::start(ed); };
        commands->hooks.cameraEffects = [ed](const QString& pid) { if (ed) ed->openEffects(pid); };
        commands->hooks.levelVoices = [ed] { if (ed) Voices::levelVoices(*ed); };
        commands->hooks.importMedia = [ed](bool video) { if (ed) MediaImport::run(ed, video); };
        // The project details sheet: asked once at the first opening, and at any time from the
        // command and the Setup stage.
        commands->hooks.projectDetails = [ed] { if (ed) DetailsSheet::present(ed); };
        connect(editor_, &Editor::welcomeWanted, this, [ed] { if (ed) DetailsSheet::present(ed); });
    }
    buildMenus(menuBar(), this, this);
    setMinimumSize(smallestSize());
    setWindowFilePath(doc_->path());
    updateTitle();
    connect(doc_.get(), &Document::changed, this, &EditorWindow::updateTitles);
    connect(doc_.get(), &Document::saved, this, &EditorWindow::updateTitles);
    // A project saved is a recent one again where either list has lost it ("Clear Menu").
    connect(doc_.get(), &Document::saved, this, [this] {
        const QString path = doc_->path();
        if (!Settings::shared().recentProjects().contains(path) || !RecentFiles::projects().contains(QFileInfo(path).absoluteFilePath()))
            RecentDocs::note(path);
    });
    connect(doc_.get(), &Document::saveFailed, this, &EditorWindow::showSaveError);
    connect(doc_.get(), &Document::moved, this, [this](const QString& path) {
        // Followed to where its folder went, or saved elsewhere: the window goes on there.
        setWindowFilePath(path);
        RecentDocs::note(path);
        updateTitles();
    });
    chooseElsewhere = [](EditorWindow* w) {
        // Proposed beside its recordings, where the project finds them: its folder as it is now
        // (followed when renamed), or the home folder once that folder is gone.
        Document* doc = w->document();
        const QString folder = doc->locate() ? QFileInfo(doc->path()).absolutePath() : QDir::homePath();
        return QFileDialog::getSaveFileName(w, tr("Save Elsewhere"), QDir(folder).filePath(QFileInfo(doc->path()).fileName()),
                                            tr("Skeinly projects (*.skeinly)"));
    };
    confirmLeavingRecordings = [](EditorWindow* w, const QString& message) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Skeinly"), message, QMessageBox::Cancel, w);
        box.setObjectName(QStringLiteral("alert"));
        box.setInformativeText(tr("Save it beside its own recordings to keep them in the project."));
        QPushButton* save = box.addButton(tr("Save Anyway"), QMessageBox::AcceptRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == save;
    };
    // A document never saved has no place to remember.
    if (!doc_->path().isEmpty()) RecentDocs::note(doc_->path());
}

EditorWindow::~EditorWindow()
{
    // The others may read apart again once this one goes.
    QTimer::singleShot(0, qApp, &EditorWindow::updateTitles);
    // A window that goes without closing (the program quitting) still keeps its last version.
    editor_->windowGoes();
}

QSize EditorWindow::smallestSize() const
{
    // The main window's layout counts the menu bar and the workspace's own minimum.
    const QSize need = layout() ? layout()->minimumSize() : QSize();
    return need.expandedTo(QSize(minWidth, minHeight));
}

bool EditorWindow::event(QEvent* e)
{
    const bool done = QMainWindow::event(e);
    if (e->type() == QEvent::LayoutRequest) {
        const QSize need = smallestSize();
        if (need != minimumSize()) setMinimumSize(need);
    }
    return done;
}

void EditorWindow::updateTitle()
{
    updateTitles();
}

void EditorWindow::updateTitles()
{
    QList<EditorWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<EditorWindow*>(w); e && !e->closing_) windows << e;
    QList<commands::NamedPath> named;
    for (EditorWindow* e : windows) named << commands::NamedPath{e->doc_->value().title(), e->doc_->path()};
    const QStringList labels = commands::distinctNames(named);
    for (int i = 0; i < windows.size(); ++i) {
        // "[*]" is where the unsaved mark shows while a save is pending.
        windows[i]->setWindowTitle(labels[i] + QStringLiteral("[*]"));
        windows[i]->setWindowModified(windows[i]->doc_->isEdited());
    }
}

void EditorWindow::saveNow()
{
    if (doc_->save()) updateTitles();
}

bool EditorWindow::saveElsewhere()
{
    const QString target = chooseElsewhere ? chooseElsewhere(this) : QString();
    if (target.isEmpty()) return false;
    const QString path = target.endsWith(QLatin1String(".skeinly")) ? target : target + QStringLiteral(".skeinly");
    // Recordings are found beside the project: saved away from them, it would show each as
    // missing. Said before anything is written.
    doc_->locate();
    QStringList others;
    if (const QStringList behind = doc_->leftBehindAt(path, &others); !behind.isEmpty()) {
        const auto listed = [](const QStringList& files) {
            return files.size() > 3 ? tr("%1 and %2 more").arg(files.mid(0, 3).join(QStringLiteral(", "))).arg(files.size() - 3)
                                    : files.join(QStringLiteral(", "));
        };
        const QString here = QDir::toNativeSeparators(QFileInfo(doc_->path()).absolutePath());
        const QString there = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        // Files of the same names there that are other recordings would be taken for these.
        const QString message = others.isEmpty()
            ? tr("The recordings stay in “%1”: the project saved in “%2” won’t find them (%3).").arg(here, there, listed(behind))
            : tr("“%1” holds other recordings of the same names (%2): the project saved there would use them in place of "
                 "its own, which stay in “%3”.").arg(there, listed(others), here);
        if (!confirmLeavingRecordings || !confirmLeavingRecordings(this, message)) return false;
    }
    if (!doc_->saveAs(path)) return false;
    updateTitles();
    return true;
}

void EditorWindow::showSaveError(const QString& message)
{
    // The closing dialog says it itself; one alert at a time: a failing autosave retries with
    // the next change.
    if (closingSave_ || reportingError_) return;
    reportingError_ = true;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Skeinly"),
                                tr("The project “%1” couldn’t be saved.").arg(QFileInfo(doc_->path()).fileName()),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("alert"));
    box->setInformativeText(message);
    QPushButton* elsewhere = box->addButton(tr("Save Elsewhere…"), QMessageBox::ActionRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, elsewhere](QAbstractButton* b) {
        if (b == elsewhere) QTimer::singleShot(0, this, [this] { saveElsewhere(); });
    });
    connect(box, &QObject::destroyed, this, [this] { reportingError_ = false; });
    box->open();
}

void EditorWindow::closeEvent(QCloseEvent* e)
{
    closingSave_ = true;
    const bool saved = !doc_->isEdited() || doc_->save();
    closingSave_ = false;
    if (!saved) {
        // One dialog: the reason, and what can be done about it.
        const QString error = doc_->lastError();
        bool close = false;
        if (confirmCloseUnsaved) {
            close = confirmCloseUnsaved(this, error);
        } else {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Skeinly"),
                            tr("The project couldn’t be saved. Close the window and lose the changes since the last save?"),
                            QMessageBox::Discard | QMessageBox::Cancel, this);
            box.setInformativeText(error);
            QPushButton* elsewhere = box.addButton(tr("Save Elsewhere…"), QMessageBox::AcceptRole);
            box.setDefaultButton(QMessageBox::Cancel);
            box.exec();
            close = box.clickedButton() == box.button(QMessageBox::Discard)
                || (box.clickedButton() == elsewhere && saveElsewhere());
        }
        if (!close) {
            e->ignore();
            return;
        }
    }
    e->accept();
    closing_ = true;
    updateTitles();
    editor_->windowGoes();
    QMainWindow::closeEvent(e);
}

} // namespace sk
