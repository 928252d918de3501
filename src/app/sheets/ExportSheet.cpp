/*
 * Builds a window-modal dialog with one page for a running export and one for the finished file,
 * and keeps it in step with the editor. The editor's stateChanged and the runner's changed both
 * lead to refresh(), which asks wanted() whether to show, then picks the page, fills it and opens
 * the dialog if needed. Closing a finished sheet goes through dismiss(), which marks the result as
 * seen on the runner, so that wanted() turns false and later refreshes keep the dialog hidden.
 */
#include "sheets/ExportSheet.h"
#include "editor/Editor.h"
#include "kit/Icons.h"
#include "kit/PillButton.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "document/Desktop.h"
#include "sheets/ExportPlan.h"
#include "sheets/ExportRunner.h"
#include "document/Document.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sk {

// The dialog is a child of the editor's window and goes with it. runner_ is a plain pointer, so
// the runner must live as long as the sheet. Nothing is shown here: the first refresh() that finds
// wanted() true opens it.
ExportSheet::ExportSheet(Editor* view, ExportRunner* runner)
    : QDialog(view->window()), view_(view), runner_(runner)
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // Running.
    auto* running = new QWidget(pages_);
    auto* col = new QVBoxLayout(running);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    title_ = new QLabel(running);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    title_->setWordWrap(true);
    auto* progress = new QVBoxLayout;
    progress->setSpacing(6);
    bar_ = new QProgressBar(running);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    phase_ = new QLabel(running);
    phase_->setObjectName(QStringLiteral("exportPhase"));
    progress->addWidget(phase_);
    progress->addWidget(bar_);
    note_ = new QLabel(running);
    note_->setObjectName(QStringLiteral("exportNote"));
    note_->setWordWrap(true);
    note_->setForegroundRole(QPalette::PlaceholderText);
    cancel_ = new PillButton(QStringLiteral("Cancel"), running);
    cancel_->setObjectName(QStringLiteral("exportCancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { runner_->cancel(); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel_);
    col->addWidget(title_);
    col->addLayout(progress);
    col->addWidget(note_);
    col->addLayout(row);
    pages_->addWidget(running);

    // Finished.
    auto* finished = new QWidget(pages_);
    auto* fcol = new QVBoxLayout(finished);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(14);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    icon_ = new QLabel(finished);
    finished_ = new QLabel(finished);
    finished_->setObjectName(QStringLiteral("exportedLabel"));
    finished_->setFont(headline);
    finished_->setWordWrap(true);
    line->addWidget(icon_, 0, Qt::AlignTop);
    line->addWidget(finished_, 1);
    reveal_ = new PillButton(QStringLiteral("Show in Files"), finished);
    reveal_->setObjectName(QStringLiteral("exportReveal"));
    reveal_->setAutoDefault(false);
    done_ = new PillButton(QStringLiteral("Done"), finished, true);
    done_->setObjectName(QStringLiteral("exportDone"));
    done_->setDefault(true);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // exported can be empty by the time of the click, and the next line dereferences it.
        if (!view_ || !view_->exported) return;
        showInFiles(QStringList{*view_->exported} + view_->exportFiles, view_->window());
        dismiss();
    });
    connect(done_, &QPushButton::clicked, this, &ExportSheet::dismiss);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(reveal_);
    buttons->addWidget(done_);
    fcol->addLayout(line);
    fcol->addLayout(buttons);
    pages_->addWidget(finished);

    connect(view, &Editor::stateChanged, this, &ExportSheet::refresh);
    connect(runner, &ExportRunner::changed, this, &ExportSheet::refresh);
}

bool ExportSheet::wanted(const Editor& view)
{
    // exporting is tested for presence, not for its value, so a run that stands at 0.0 already
    // counts. A finished file counts only until its result is marked as seen.
    return view.stage != Stage::Preview && (view.exporting || (view.exported && !view.exportRunner()->resultSeen()));
}

void ExportSheet::refresh()
{
    if (!view_) return;
    const Editor& v = *view_;
    Theme::applyAppearance(this, Settings::shared()); // the window's appearance and size of type
    QFont headline = font(); // follows the interface scale
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    finished_->setFont(headline);
    if (!wanted(v)) {
        if (isVisible()) hide();
        return;
    }
    if (v.exporting) {
        pages_->setCurrentIndex(0);
        title_->setText(ExportPlan::runningTitle(v.document() ? v.document()->value().title() : QString()));
        bar_->setValue(int(*v.exporting * 1000));
        phase_->setText(ExportPlan::progressLabel(v.exportPhase, *v.exporting));
        note_->setText(ExportPlan::runningNote(runner_->keptAwake()));
    } else {
        pages_->setCurrentIndex(1);
        const int px = fontMetrics().height() + 4;
        icon_->setPixmap(icons::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::limeInk().on(this), px, devicePixelRatioF()));
        finished_->setText(ExportPlan::finishedLabel(*v.exported));
        done_->setFocus();
    }
    // A stacked widget asks for the height of its tallest page. Pinning it to the current page,
    // after the texts are set and before adjustSize(), lets the dialog shrink when the pages
    // change.
    pages_->setFixedHeight(pages_->currentWidget()->sizeHint().height());
    adjustSize();
    // Progress brings refresh() here many times in a run; open() is called only for the first. It
    // returns at once, without blocking the caller.
    if (!isVisible()) open();
}

// The window's close button comes here as well. QDialog::reject() is not called, so the sheet
// closes by hiding and emits neither rejected() nor finished().
void ExportSheet::reject()
{
    if (view_ && view_->exporting) return; // Cancel is the way out of a running export
    dismiss();
}

void ExportSheet::dismiss()
{
    // The result stays for the Preview stage's panel until the next export.
    runner_->markResultSeen();
    // The result is marked first because this signal runs refresh(), and wanted() must already be
    // false there. The hide() below also covers an editor that is gone.
    if (view_) emit view_->stateChanged();
    hide();
}

} // namespace sk
