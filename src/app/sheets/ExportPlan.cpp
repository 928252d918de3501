/*
 * Turns the stored settings, the project's title and path and the reported progress into the
 * values and texts an export run uses. The functions keep no state between calls: what they need
 * comes in as arguments, and runEdit() changes its own copy of the edit. scopeOf() comes first in
 * a run, since its result decides both the proposed name and what runEdit() switches off.
 */
#include "sheets/ExportPlan.h"
#include "project/Versions.h"
#include "project/SessionFolder.h"
#include "util/Error.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <cmath>

namespace sk::ExportPlan {

// A stored "range" without a usable range falls back to the whole episode, not to the talk. The
// comparison is exact, so an empty or unknown value gives Talk.
Scope scopeOf(const QString& stored, bool canCut)
{
    if (stored == QLatin1String("episode")) return Scope::Episode;
    if (stored == QLatin1String("range")) return canCut ? Scope::Range : Scope::Episode;
    return Scope::Talk;
}

QString extension(Exporter::Format f)
{
    return f == Exporter::Format::Audio ? QStringLiteral("m4a") : QStringLiteral("mp4");
}

// The suffix is cut off by its length, which relies on fileNameFor() ending its result with
// ".skeinly". "Part 1/2" as a video range becomes "Part 1 2 clip.mp4".
QString proposedName(const QString& title, Scope scope, Exporter::Format f)
{
    // The title made a file name by the rule project files follow ("Part 1/2" gives "Part 1 2").
    const QString stem = SessionFolder::fileNameFor(title).chopped(int(qstrlen(".skeinly")));
    return stem + (scope == Scope::Range ? QStringLiteral(" clip") : QString()) + QLatin1Char('.') + extension(f);
}

// Only builds the path; the caller has to create the folder.
std::optional<QString> exportsFolder(const QString& projectFile)
{
    if (projectFile.isEmpty()) return std::nullopt;
    return QDir(Versions::sessionFolder(projectFile)).filePath(QStringLiteral("exports"));
}

QString dialogFilter(Exporter::Format f)
{
    return f == Exporter::Format::Audio ? QStringLiteral("MPEG-4 audio (*.m4a)") : QStringLiteral("MPEG-4 movie (*.mp4)");
}

QString withExtension(const QString& path, Exporter::Format f)
{
    if (path.isEmpty()) return path;
    const QString ext = extension(f);
    // Another extension is kept and the right one added: for video, "a.mov" becomes "a.mov.mp4",
    // while "a.MP4" stays as it is.
    return QFileInfo(path).suffix().compare(ext, Qt::CaseInsensitive) == 0 ? path : path + QLatin1Char('.') + ext;
}

std::optional<QString> refusal(const QString& target, const QStringList& inputs)
{
    try {
        Exporter::checkTarget(target, inputs);
    } catch (const Error& e) {
        return e.message();
    }
    return std::nullopt;
}

Edit runEdit(Edit edit, Scope scope)
{
    if (scope == Scope::Episode) return edit;
    for (const char* key : {"intro", "title", "outro"}) {
        // A missing or malformed entry becomes an object holding just "on": false; an existing one
        // keeps its other fields.
        const QJsonValue v = edit.doc.value(QLatin1String(key));
        QJsonObject book = v.isObject() ? v.toObject() : QJsonObject();
        book.insert(QStringLiteral("on"), false);
        edit.doc.insert(QLatin1String(key), book);
    }
    return edit;
}

QString progressLabel(const QString& phase, double progress)
{
    // NaN and infinity count as 0, because clamp would let NaN through to the integer conversion.
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29 and
    // would otherwise show as 28.
    const double x = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0;
    return phase + QStringLiteral(" · ") + QString::number(static_cast<long long>(std::floor(x * 100 + 1e-9)))
        + QStringLiteral(" %");
}

QString runningNote(bool keptAwake)
{
    QString note = QStringLiteral("You can keep editing in other windows.");
    if (keptAwake) note += QStringLiteral(" Your computer won't go to sleep until it's done.");
    return note;
}

QString runningTitle(const QString& title) { return QStringLiteral("Exporting “") + title + QStringLiteral("”"); }

QString finishedLabel(const QString& file) { return QStringLiteral("Exported ") + QFileInfo(file).fileName(); }

} // namespace sk::ExportPlan
