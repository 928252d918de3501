/*
 * Carries out the smart tools on an editor: cleaning up voices, tightening pauses, checking
 * recordings, and proposing chapters, titles and highlights. Slow work goes through SmartJobs:
 * input is copied from the editor first, the job computes on the copies, and the function it
 * returns stores the result in ed->smart and emits stateChanged. Such results are proposals; the
 * edit itself is altered through ed->change, by separate calls such as addChapters or cutGlitch.
 */
#include "document/Document.h"
#include "smart/SmartActions.h"
#include "editor/VoiceLogic.h"
#include "analysis/Chapters.h"
#include "editor/Editor.h"
#include "editor/ScriptLogic.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "smart/SmartJobs.h"
#include "smart/SmartModel.h"
#include <QPointer>

namespace sk::smart {

namespace {
QList<ProjectDocument::Person> peopleOf(Editor* ed)
{
    return ed->document() ? ed->document()->value().people() : QList<ProjectDocument::Person>{};
}
} // namespace

// Turns the document's words into lines, passing the people's ids in document order. Gives an
// empty list without a document; words that are not an object count as none.
QList<Smart::Line> lines(Editor* ed)
{
    if (!ed->document()) return {};
    const QJsonValue words = ed->document()->value().json.value(QStringLiteral("words"));
    QStringList order;
    for (const auto& p : peopleOf(ed)) order << p.id;
    QList<Smart::Line> out;
    for (const Script::Line& l : Script::lines(words.isObject() ? words.toObject() : QJsonObject(), order))
        out.append({l.pid, l.t0, l.t1, l.text});
    return out;
}

QHash<QString, QString> nameOf(Editor* ed)
{
    QHash<QString, QString> out;
    for (const auto& p : peopleOf(ed)) out.insert(p.id, p.name);
    return out;
}

// The text the chapter, title and highlight jobs work from. The target size passed on depends on
// the length of the edit, so the same words can be grouped differently after a cut.
QList<Smart::Block> blocks(Editor* ed)
{
    return Smart::blocks(lines(ed), nameOf(ed), blockTarget(ed->edit().length()));
}

void applyPreset(Editor* ed, const Preset& preset)
{
    // The inner call is the overload that works on an Edit, not this function again. The preset is
    // captured by value, so it need not outlive the call.
    ed->change(QStringLiteral("Clean up: ") + preset.name, [preset](Edit& e) { smart::applyPreset(e, preset); });
}

void matchLevels(Editor* ed)
{
    Voices::levelVoices(*ed);   // the same step as the command table's "Level voices"
}

// Only computes the cuts; tightenPauses makes them. The editor must have a player. Voices not
// measured yet are passed on as null.
std::vector<Smart::Pause> pausePlan(Editor* ed)
{
    const auto& voices = ed->show()->voices();
    return smart::pausePlan(voices ? &*voices : nullptr, ed->show()->length(), ed->smart.minGap, ed->smart.keep,
                            ed->edit());
}

void tightenPauses(Editor* ed, const std::vector<Smart::Pause>& plan)
{
    // Takes the plan as given instead of computing it again, so what is cut is what the caller
    // holds, and all of it falls into a single change.
    QList<SourceRange> ranges(plan.begin(), plan.end());
    ed->change(QStringLiteral("Tighten pauses"), [ranges](Edit& e) { e.cutSource(ranges); });
}

// Looks for faults in the pictures first and adds sound dropouts from the measured voices at the
// end. The voices may still be being measured when the scan is done, so the last step can be put
// off until they are there.
void findGlitches(Editor* ed)
{
    ShowPlayer* show = ed->show();
    struct Rec {
        QString pid, name;
        std::vector<std::pair<QString, double>> parts;   // file, show time of its media time 0
    };
    std::vector<Rec> recs;
    for (const ShowPlayer::Track& t : show->tracks()) {
        // Missing tracks are left out altogether. A track without a player is kept with no parts:
        // it is passed over in the job but still counts in its progress.
        if (t.missing) continue;
        Rec r{t.id, t.name, {}};
        if (t.player)
            if (const RecordingPtr rec = show->originals().value(t.id))
                for (const Recording::Part& part : rec->parts) r.parts.emplace_back(part.path, t.offset + part.place);
        recs.push_back(std::move(r));
    }
    const QSet<QString> screens = ed->edit().screens;
    // The voices are measured beside the picture scan when nobody has measured them yet.
    if (!show->voices()) show->analyzeVoices();
    QPointer<Editor> edp(ed);
    SmartJobs::of(ed)->run(QStringLiteral("Checking recordings"), [recs, screens, edp](JobContext& job) -> Apply {
        std::vector<Smart::Glitch> found;
        // At least 1, so the share below never divides by zero.
        const double n = double(std::max<size_t>(recs.size(), 1));
        for (size_t j = 0; j < recs.size(); ++j) {
            const Rec& r = recs[j];
            if (r.parts.empty()) continue;
            job.label(QStringLiteral("Checking %1… %2 of %3").arg(r.name).arg(j + 1).arg(recs.size()));
            const double parts = double(r.parts.size());
            for (size_t k = 0; k < r.parts.size(); ++k) {
                // Each recording weighs the same, and so does each part within it. With two
                // recordings, the third of four parts of the second half done gives (1 + 2.5 / 4)
                // / 2 = 0.8125.
                const auto report = [&](double x) { job.progress((double(j) + (double(k) + x) / parts) / n); };
                for (Smart::Glitch& g : Smart::pictureGlitches(r.parts[k].first, r.pid, r.parts[k].second, report, job.stop))
                    if (!(screens.contains(r.pid) && g.kind == QLatin1String("frozen"))) found.push_back(std::move(g));
            }
        }
        return [found, screens, edp](const Finish& finish) {
            if (!edp) return;
            ShowPlayer* show = edp->show();
            const auto complete = [found, screens, edp, finish] {
                // Checked again because this may run long after the scan, when the editor may be
                // gone. finish() is asked only here, just before storing, so a wait for the voices
                // comes before it.
                if (!edp || !finish()) return;
                std::vector<Smart::Glitch> all = found;
                const auto& voices = edp->show()->voices();
                // Without voices the picture findings still stand, and glitchSound records that
                // the sound was not checked.
                const bool sound = voices && !voices->empty();
                if (sound)
                    for (Smart::Glitch& g : dropouts(*voices, screens)) all.push_back(std::move(g));
                sortGlitches(all);
                edp->smart.glitches = std::move(all);
                edp->smart.glitchSound = sound;
                emit edp->stateChanged();
            };
            // Nothing measured and nothing running: one more try. If that starts no measurement,
            // the check completes without the sound instead of waiting for a signal that may not
            // come.
            if (!show->voices() && !show->listening()) show->analyzeVoices();
            if (show->voices() || !show->listening()) return complete();
            // A measurement is running: the check waits for it rather than skip the sound.
            auto conn = std::make_shared<QMetaObject::Connection>();
            *conn = QObject::connect(show, &ShowPlayer::voicesChanged, edp.data(), [conn, complete] {
                // Cut first, so a later measurement does not complete this check a second time.
                // The handle is shared because it is known only after connect has returned.
                QObject::disconnect(*conn);
                complete();
            });
        };
    });
}

void showOthers(Editor* ed, const Smart::Glitch& g)
{
    ed->change(QStringLiteral("Show the others"), [g](Edit& e) { e.hide(g.pid, g.s0, g.s1); });
}

void cutGlitch(Editor* ed, const Smart::Glitch& g)
{
    ed->change(QStringLiteral("Cut glitch"), [g](Edit& e) { e.cutSource({SourceRange{g.s0, g.s1}}); });
}

// The blocks are gathered before the job starts, so it never reads the document. The model is made
// inside the job with the job's stop token.
void findChapters(Editor* ed)
{
    const QList<Smart::Block> b = blocks(ed);
    QPointer<Editor> edp(ed);
    SmartJobs::of(ed)->run(QStringLiteral("Finding chapters"), [b, edp](JobContext& job) -> Apply {
        const std::unique_ptr<LanguageModel> model = SmartModel::make(job.stop);
        const QList<Smart::Chapter> found = Smart::chapters(*model, b, job.progress);
        return [found, edp](const Finish& finish) {
            if (!edp || !finish()) return;
            edp->smart.chapters = found;
            emit edp->stateChanged();
        };
    });
}

void suggestTitle(Editor* ed)
{
    QList<Smart::Chapter> chapters = ed->edit().chapters();
    // Chapters already in the edit come first; proposed ones serve only when there are none.
    if (chapters.isEmpty() && ed->smart.chapters) chapters = *ed->smart.chapters;
    const QList<Smart::Block> b = blocks(ed);
    QStringList opening;
    // At most the first two blocks; with fewer, or none, the opening is just shorter or empty.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, b.size()); ++i) opening << b.at(i).text;
    const QString open = opening.join(u'\n');
    QPointer<Editor> edp(ed);
    SmartJobs::of(ed)->run(QStringLiteral("Writing a title"), [chapters, open, edp](JobContext& job) -> Apply {
        const std::unique_ptr<LanguageModel> model = SmartModel::make(job.stop);
        const Smart::TitleAndDescription td = Smart::titleAndDescription(*model, chapters, open);
        return [td, edp](const Finish& finish) {
            if (!edp || !finish()) return;
            edp->smart.title = td.title;
            edp->smart.description = td.description;
            emit edp->stateChanged();
        };
    });
}

void findHighlights(Editor* ed)
{
    const QList<Smart::Block> b = blocks(ed);
    QPointer<Editor> edp(ed);
    SmartJobs::of(ed)->run(QStringLiteral("Finding highlights"), [b, edp](JobContext& job) -> Apply {
        const std::unique_ptr<LanguageModel> model = SmartModel::make(job.stop);
        const QList<Smart::Highlight> found = Smart::highlights(*model, b, 3);
        return [found, edp](const Finish& finish) {
            if (!edp || !finish()) return;
            edp->smart.highlights = found;
            emit edp->stateChanged();
        };
    });
}

void addChapters(Editor* ed)
{
    if (!ed->smart.chapters) return;
    // Copied out because the proposal is cleared below. Once it is cleared, a second call returns
    // at the top and changes nothing.
    const QList<Smart::Chapter> chapters = *ed->smart.chapters;
    ed->change(QStringLiteral("Add chapters"), [chapters](Edit& e) { e.setChapters(chapters); });
    ed->smart.chapters.reset();
    emit ed->stateChanged();
}

void removeChapters(Editor* ed)
{
    ed->change(QStringLiteral("Remove chapters"), [](Edit& e) { e.setChapters({}); });
}

// Puts only the title into the edit. The proposal is kept, so titleCopy can still use it with the
// description.
void useTitle(Editor* ed)
{
    const QString title = ed->smart.title;
    ed->change(QStringLiteral("Episode title"), [title](Edit& e) {
        e.setBook(QStringLiteral("title"), QJsonObject{{"title", title}});
    });
}

// The marks need times converted by toProgram, while seek gets the highlight's own time; the two
// must not be mixed. The marks are set directly, not through ed->change, so the signal is sent
// here.
void markHighlight(Editor* ed, const Smart::Highlight& h)
{
    const Edit e = ed->edit();
    ed->inMark = e.toProgram(h.t0);
    ed->outMark = e.toProgram(h.t1);
    ed->show()->seek(h.t0);
    emit ed->stateChanged();
}

QString chaptersCopy(Editor* ed)
{
    const Edit e = ed->edit();
    return Smart::youtube(e.chapters(), e, 0);
}

// The chapter list comes from the edit, so proposals not yet added are left out.
QString titleCopy(Editor* ed)
{
    return copyText(ed->smart.title, ed->smart.description, chaptersCopy(ed));
}

} // namespace sk::smart
