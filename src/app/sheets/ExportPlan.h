#pragma once
// The export run's decisions, kept apart from its windows so they can be checked alone: the
// format and scope of a run, the name and folder the save dialog proposes, the target it
// refuses, the edit a run exports and the texts of the progress sheet.
#include "exporting/ExportWriter.h"
#include "project/Edit.h"
#include <QString>
#include <optional>

namespace sk::ExportPlan {

// The scope a run uses: a stored "range" counts only while the marks make a range (`canCut`);
// "episode" and "range" are read exactly, anything else exports the talk alone.
enum class Scope { Episode, Talk, Range };
Scope scopeOf(const QString& stored, bool canCut);

// "mp4", or "m4a" for the audio format.
QString extension(Exporter::Format f);
// The file the save dialog proposes: the title made a safe file name as project files are,
// " clip" for a range, the format's extension.
QString proposedName(const QString& title, Scope scope, Exporter::Format f);
// "exports" in the project's session folder; none for a project never saved.
std::optional<QString> exportsFolder(const QString& projectFile);
// The name filter of the save dialog.
QString dialogFilter(Exporter::Format f);
// A typed name without the format's extension gets it.
QString withExtension(const QString& path, Exporter::Format f);

// Why a chosen target cannot be used: it is the project file or a file the export reads (a
// recording, a camera-effect render, a music file). None when it can be used.
std::optional<QString> refusal(const QString& target, const QStringList& inputs);

// The edit a run exports: outside the "episode" scope the intro, title card and outro are
// switched off (for this run only).
Edit runEdit(Edit edit, Scope scope);

// "Rendering · 45 %": the phase and the whole percentage, truncated.
QString progressLabel(const QString& phase, double progress);
// The note under the progress: the sleep sentence only when the computer was kept awake.
QString runningNote(bool keptAwake);
QString runningTitle(const QString& title);  // "Exporting “Title”"
QString finishedLabel(const QString& file);  // "Exported Title.mp4"

} // namespace sk::ExportPlan
