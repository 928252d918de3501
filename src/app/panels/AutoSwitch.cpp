/*
 * Turns measured voices into planned camera shots and writes them into the edit. applyAuto()
 * collects the editor's state, range() settles which part is replaced, and plan() passes the
 * voices through frames, segments and shots before the result goes into a single change. The
 * remaining functions supply the options panel with its texts and choices and hold no state of
 * their own.
 */
#include "panels/AutoSwitch.h"
#include "editor/Editor.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "project/Layouts.h"
#include "document/Document.h"

namespace sk::AutoSwitch {

Range range(const Edit& edit, std::optional<double> inMark, std::optional<double> outMark, double length)
{
    // Both marks go through the edit's toSource(), while the fallback already spans the show.
    // Marks that coincide or are reversed count as none: in 10 and out 10 gives 0 to `length`.
    if (inMark && outMark && *outMark > *inMark) return {edit.toSource(*inMark), edit.toSource(*outMark)};
    return {0, length};
}

std::vector<Speakers::PlannedShot> plan(const std::vector<Speakers::Voice>& voices,
                                        const QList<ProjectDocument::Person>& people, const Speakers::Options& options,
                                        double a, double b, double length)
{
    QStringList ids;
    std::optional<QString> screen;
    for (const ProjectDocument::Person& p : people) {
        if (p.role == QLatin1String("screen")) {
            // Only the first screen recording is kept; later ones are left out of `ids` as well,
            // so they are never planned as speakers.
            if (!screen) screen = p.id;
        } else {
            ids << p.id;
        }
    }
    // A screen recording's sound never decides who speaks.
    std::vector<Speakers::Voice> heard;
    for (const Speakers::Voice& v : voices)
        if (ids.contains(v.id)) heard.push_back(v);
    // Frames and segments cover the full length, and only the planning step is limited to `a` and
    // `b`. Who is speaking at the start of the range is thus judged with the sound before it.
    const Speakers::Frames frames = Speakers::frames(heard, length);
    const std::vector<Speakers::Segment> segs = Speakers::segments(frames, options.minLen, kHold);
    std::vector<Speakers::PlannedShot> out = Speakers::plan(segs, ids, a, b, options);
    if (!options.screenLay.isEmpty() && screen) out = Speakers::withScreen(out, *screen, options.screenLay);
    return out;
}

void applyAuto(Editor& ed)
{
    ShowPlayer* show = ed.show();
    if (!show || !show->voices() || !ed.document()) return;
    const Edit edit = ed.edit();
    const Range r = range(edit, ed.inMark, ed.outMark, show->length());
    const std::vector<Speakers::PlannedShot> shots =
        plan(*show->voices(), ed.document()->value().people(), ed.autoOptions, r.a, r.b, show->length());
    // The edit captures the shots and the range by reference, so it may run only while this
    // function is still active.
    ed.change(QStringLiteral("Auto switch"), [&](Edit& e) { e.autoSwitch(shots, r.a, r.b); });
    if (ed.autoOpen) {
        // Cleared before the signal, so that listeners already read the popover as closed.
        ed.autoOpen = false;
        emit ed.stateChanged();
    }
}

QString explanation(bool canCut)
{
    return canCut ? QStringLiteral("Cuts the marked range to whoever is speaking.")
                  : QStringLiteral("Cuts the whole show to whoever is speaking. Mark In/Out first to do just a part.");
}

QString shortestLabel(double minLen)
{
    // The conversion cuts off the fraction: 4.9 reads as "4 s".
    return QStringLiteral("Shortest shot: %1 s").arg(qint64(minLen));
}

QString openingLabel(double opening)
{
    if (opening > 0) return QStringLiteral("Open on everyone: %1 s").arg(qint64(opening));
    return QStringLiteral("Open on everyone: off");
}

QList<std::pair<QString, QString>> singleChoices()
{
    QList<std::pair<QString, QString>> out;
    for (const char* id : {"feat", "featb", "pip", "solo"}) {
        const QString k = QString::fromLatin1(id);
        const std::optional<Layouts::Kind> kind = Layouts::kind(k);
        // An id that Layouts does not know is still offered, with the id itself as its label.
        out.append({k, kind ? kind->label : k});
    }
    return out;
}

const QList<std::pair<QString, QString>>& screenChoices()
{
    static const QList<std::pair<QString, QString>> choices{
        {QString(), QStringLiteral("Only when switched to")},
        {QStringLiteral("pip"), QStringLiteral("Keep up, speaker in a corner")},
        {QStringLiteral("split"), QStringLiteral("Keep up, speaker beside")},
        {QStringLiteral("feat"), QStringLiteral("Keep up, people in a column")},
    };
    return choices;
}

} // namespace sk::AutoSwitch
