// The editor's root actions on the playhead and the marks: cutting the marked range, jumping
// between edges, reframing the shot's cameras one after another, and the small actions the
// keys share with the panels (stepping, rails, tools, adding a graphic).
#include "document/Document.h"
#include "editor/Editor.h"
#include "analysis/Smart.h"
#include "exporting/Exporter.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "util/Json.h"
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// The first edge after programme time p (forward) or the last one before it, ignoring edges
// within 50 ms of p so that a jump from an edge moves on to the next one.
std::optional<double> nearestEdge(std::vector<double> edges, double p, bool forward)
{
    // The list arrives by value, so callers may push edges in any order and with duplicates. With
    // p at 10 and edges 4, 10, 10.03 and 12, forward gives 12 and backward gives 4.
    std::sort(edges.begin(), edges.end());
    if (forward) {
        for (double x : edges)
            if (x > p + 0.05) return x;
    } else {
        for (auto it = edges.rbegin(); it != edges.rend(); ++it)
            if (*it < p - 0.05) return *it;
    }
    return std::nullopt;
}

} // namespace

double Editor::program() const
{
    // The player's clock runs in source seconds. The edit is read again on each call, so the
    // answer follows the latest cut.
    return edit().toProgram(show_->time());
}

QStringList Editor::names() const
{
    QStringList out;
    if (!doc_) return out;
    for (const ProjectDocument::Person& p : doc_->value().people()) out << p.name;
    return out;
}

void Editor::setStage(Stage s)
{
    // Choosing the stage already shown leaves playback running and announces nothing.
    if (stage == s) return;
    stage = s;
    reel_->pause();
    show_->pause();
    emit stateChanged();
}

bool Editor::canCut() const
{
    return inMark && outMark && *outMark > *inMark;
}

void Editor::cutRange()
{
    if (!canCut()) return;
    // Copies, because the marks are reset before `a` is needed again for the seek. That seek must
    // read the edit afresh: after cutting 10 to 15, programme second 10 maps to the source time
    // that stood at 15.
    const double a = *inMark, b = *outMark;
    change(tr("Cut"), [a, b](Edit& e) { e.cut(a, b); });
    inMark.reset();
    outMark.reset();
    // The playhead lands on the join where the range was.
    show_->seek(edit().toSource(a));
    emit stateChanged();
}

void Editor::jumpToMark(bool forward)
{
    const Edit e = edit();
    std::vector<double> edges;
    for (const Overlay& o : e.overlays()) {
        // A start that is missing or not a finite number counts as 0.
        const QJsonValue sv = o.j.value(QStringLiteral("s"));
        const double s = sv.isDouble() && std::isfinite(sv.toDouble()) ? sv.toDouble() : 0.0;
        // Graphics are timed in source seconds. One whose whole stretch was cut has no programme
        // range and so gives no edge; one partly cut counts from the first part that remains.
        const auto ranges = e.programRanges(s, s + o.dur());
        if (!ranges.isEmpty()) edges.push_back(ranges.front().first);
    }
    for (const Smart::Chapter& c : e.chapters()) edges.push_back(e.toProgram(c.s));
    // Shot spans are already in programme seconds, unlike the chapters above, so they go in
    // unconverted.
    for (const Exporter::Span& sp : Exporter::shotSpans(e)) edges.push_back(sp.start);

    if (const std::optional<double> target = nearestEdge(std::move(edges), e.toProgram(show_->time()), forward))
        show_->seek(e.toSource(*target));
}

void Editor::reframeNext()
{
    const Edit e = edit();
    QStringList candidates;
    // Everyone in the project is offered only where there is no shot at the playhead; a shot
    // without cameras ends the call with nothing changed.
    if (const std::optional<Shot> shot = e.shot(show_->time())) candidates = shot->slotIds;
    else if (doc_)
        for (const ProjectDocument::Person& p : doc_->value().people()) candidates << p.id;
    if (candidates.isEmpty()) return;
    // No camera chosen, or one that is not in this shot, gives -1 and starts at the first. With
    // three cameras, the last (index 2) wraps to (2 + 1) % 3 = 0.
    const qsizetype i = selCam ? candidates.indexOf(*selCam) : -1;
    selCam = candidates[i < 0 ? 0 : (i + 1) % candidates.size()];
    ui.right = true;
    emit stateChanged();
}

void Editor::step(double seconds)
{
    const Edit e = edit();
    // The lower bound is applied last, so an empty programme gives 0 and not -0.01. In a 60 s
    // programme, a step of 5 from 58 stops at 59.99.
    const double p = std::max(0.0, std::min(e.toProgram(show_->time()) + seconds, e.length() - 0.01));
    show_->seek(e.toSource(p));
}

void Editor::jumpToCut(bool forward)
{
    const Edit e = edit();
    std::vector<double> edges;
    for (const Exporter::Span& sp : Exporter::shotSpans(e)) {
        edges.push_back(sp.start);
        // An end may equal the programme's length, which is why the seek below stops 10 ms short
        // of it.
        edges.push_back(sp.end);
    }
    if (const std::optional<double> target = nearestEdge(std::move(edges), e.toProgram(show_->time()), forward))
        show_->seek(e.toSource(std::min(*target, e.length() - 0.01)));
}

void Editor::openRail(Rail r)
{
    // Closing keeps `rail`, so the same call again reopens that panel.
    if (ui.left && rail == r) ui.left = false;
    else {
        rail = r;
        ui.left = true;
    }
    emit stateChanged();
}

void Editor::useTool(Tool t)
{
    if (t == Tool::Select || t == Tool::Blade || t == Tool::Range) {
        tool = t;
        emit stateChanged();
        return;
    }
    // The two graphic tools act once and leave `tool` as it was, so the timeline keeps its mode.
    const Edit e = edit();
    const double at = show_->time();
    const QJsonObject house = e.doc.value(QStringLiteral("lt")).toObject();
    if (t == Tool::Text) {
        const QJsonValue accent = house.value(QStringLiteral("accent"));
        addOverlay(QJsonObject{{"id", newRowId(QStringLiteral("ov"))},
                               {"type", "text"},
                               {"s", at},
                               {"dur", 5},
                               {"text", "New chapter"},
                               {"pos", "TL"},
                               {"x", 0},
                               {"y", 0},
                               {"scale", 1},
                               {"look", "dark"},
                               {"accent", accent.isUndefined() ? QJsonValue("#8652ff") : accent},
                               {"anim", "fade"}});
        return;
    }
    // A name title for the first camera of the shot here, else the first person.
    if (!doc_) return;
    const QList<ProjectDocument::Person> people = doc_->value().people();
    QString pid;
    if (const std::optional<Shot> shot = e.shot(at); shot && !shot->slotIds.isEmpty()) pid = shot->slotIds.front();
    else if (!people.isEmpty()) pid = people.front().id;
    // An id that matches nobody in the project adds nothing.
    for (const ProjectDocument::Person& p : people) {
        if (p.id != pid) continue;
        addOverlay(Edit::nameTitle(p.id, p.name, p.role == QLatin1String("host"), at, house));
        return;
    }
}

void Editor::addOverlay(const QJsonObject& row)
{
    change(tr("Add graphic"), [row](Edit& e) { e.addOverlay(row); });
    const QJsonValue id = row.value(QStringLiteral("id"));
    // A row without a text id clears the selection.
    selOv = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    emit stateChanged();
    if (show_->playing()) return;
    // The seek goes inside the graphic, to its middle but at most 1.8 s in: a 2 s graphic gives 1
    // s, a 5 s one gives 1.8 s. Its start is source time, so no conversion is needed.
    const Overlay o(row);
    show_->seek(o.s() + std::min(o.dur() * 0.5, 1.8));
}

void Editor::startExport()
{
    // This tests whether a progress value is present, so an export still at 0 counts as running.
    if (exporting) return;
    emit exportRequested();
}

} // namespace sk
