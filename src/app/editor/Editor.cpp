#include "editor/Editor.h"
#include "project/Versions.h"
#include "document/Document.h"
#include "kit/Settings.h"
#include "effects/FXJobs.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include "util/JsonStore.h"
#include "util/Workers.h"
#include <exception>
#include <QJsonDocument>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// One undo step of an edit transaction: puts back the "doc" value from before the step; its
// redo puts back the value the step was registered with. The first redo is the push itself,
// after the change already happened, so it does nothing.
class DocStep : public QUndoCommand {
public:
    DocStep(Editor* view, const QString& name, Editor::DocValue restore, Editor::DocValue redo)
        : QUndoCommand(name), view_(view), restore_(std::move(restore)), redo_(std::move(redo)) {}

    void undo() override
    {
        if (view_) view_->putDoc(restore_);
    }
    void redo() override
    {
        if (first_) { first_ = false; return; }
        if (view_) view_->putDoc(redo_);
    }

private:
    QPointer<Editor> view_;
    Editor::DocValue restore_;
    Editor::DocValue redo_;
    bool first_ = true;
};

} // namespace
Editor::Editor(Document* doc, QUndoStack* undo, QObject* parent)
    : QObject(parent), doc_(doc), undo_(undo)
{
    show_ = new ShowPlayer(nullptr, this);
    reel_ = new Reel(show_->mixer(), this);
    fx_ = new FXJobs(this);
    {
        const QString s = Settings::shared().stage();
        stage = s == QLatin1String("Setup") ? Stage::Setup : s == QLatin1String("Preview") ? Stage::Preview : Stage::Edit;
        static const QStringList rails = {QStringLiteral("Media"), QStringLiteral("Layouts"), QStringLiteral("Graphics"),
                                          QStringLiteral("Script"), QStringLiteral("Voices"), QStringLiteral("Smart")};
        rail = Rail(std::max<qsizetype>(0, rails.indexOf(Settings::shared().rail())));
    }
    connect(show_, &ShowPlayer::tracksChanged, this, &Editor::syncEffects);
    if (doc_) {
        wiredDoc_ = readDoc();
        // Every writer of "doc" (transactions, undo and redo, the opening) re-wires the player.
        connect(doc_, &Document::changed, this, &Editor::docMayHaveChanged);
        connect(doc_, &Document::moved, this, &Editor::awaitVersion);
    }
    // Runs only while a change waits for its version, so an untouched window never wakes for it.
    versionTimer_ = new QTimer(this);
    versionTimer_->setInterval(versionTickMs);
    connect(versionTimer_, &QTimer::timeout, this, &Editor::versionTick);
}

Editor::~Editor()
{
    waitForVersion();
}

QWidget* Editor::host() const { return host_.data(); }

QWidget* Editor::window() const { return host_ ? host_->window() : nullptr; }

void Editor::setHost(QWidget* host) { host_ = host; }

void Editor::setShown(bool shown)
{
    shown_ = shown;
    if (!shown || gone_) return;
    if (!loadStarted_) startLoad();
    syncEffects();
}

void Editor::setExportRunner(ExportRunner* runner) { exportRunner_ = runner; }

std::optional<QString> Editor::projectFolder() const
{
    if (!doc_ || doc_->path().isEmpty()) return std::nullopt;
    // A saved version opened from "versions" belongs to the session folder above it.
    return Versions::sessionFolder(doc_->path());
}

void Editor::startLoad()
{
    loadStarted_ = true;
    if (!doc_) return;
    const std::optional<QString> folder = projectFolder();
    if (!folder) {
        // Nothing to load without a session folder (the player says so); the opening goes on.
        show_->load(doc_->value(), std::nullopt);
        QTimer::singleShot(0, this, &Editor::finishOpening);
        return;
    }
    connect(show_, &ShowPlayer::loaded, this, &Editor::finishOpening, Qt::SingleShotConnection);
    show_->load(doc_->value(), folder);
}

void Editor::finishOpening()
{
    // A load that ends after the window went does nothing.
    if (gone_ || opened_ || !doc_) return;

    // A fresh edit: one piece and one shot over the whole length. Not an undo step, not a change.
    // Any edit without a kept piece is seeded (no "pieces", an empty list, or one that holds no
    // valid piece), or it would open as an empty programme that nothing can bring back.
    {
        Edit e = edit();
        if (e.pieces().isEmpty() && show_->length() > 0) {
            e.ensure(show_->length());
            putDoc(QJsonValue(e.doc));
        }
    }
    // The intro, title card, outro and fade, the first time the project opens.
    {
        Edit e = edit();
        if (!e.doc.contains(QStringLiteral("title"))) {
            QString showName = QStringLiteral("Skeinly");
            if (const std::optional<QString> folder = projectFolder()) {
                const SessionFolder session(*folder);
                if (session.manifest) {
                    const QJsonValue v = session.manifest->value(QStringLiteral("show"));
                    if (v.isString()) showName = v.toString();
                }
            }
            QStringList guests;
            for (const ProjectDocument::Person& p : doc_->value().people())
                if (p.role != QLatin1String("host") && p.role != QLatin1String("screen")) guests << p.name;
            e.ensureBooks(doc_->value().title(), showName, guests);
            putDoc(QJsonValue(e.doc));
        }
    }
    wire();
    opened_ = true;

    if (!doc_->value().welcomed() && !show_->tracks().isEmpty() && !Settings::shared().skipDetails()) {
        welcome_ = true;
        emit welcomeWanted();
    }
    if (Settings::shared().autoplay()) show_->shuttle(1.0);
    emit openingDone();
    show_->analyzeVoices();
}

void Editor::wire()
{
    wiredDoc_ = readDoc();
    // The functions hold their own copy of the edit; a change replaces them.
    const auto copy = std::make_shared<const Edit>(edit());
    show_->setNext([copy](double t) { return copy->playable(t); });
    show_->setGain([copy](const QString& id, double t) { return copy->gain(id, t); });
}

void Editor::docMayHaveChanged()
{
    // Compared store by store: an edit shares all it left alone with the document before it.
    const DocValue now = readDoc();
    if (now.has_value() != wiredDoc_.has_value() || (now && !sameJson(*now, *wiredDoc_))) {
        wire();
        keepPlayheadInTheProgramme();
    }
    syncEffects();
}

void Editor::keepPlayheadInTheProgramme()
{
    // A paused playhead that an edit left in a stretch the programme no longer plays goes to
    // where the programme goes on at that moment, the picture the export shows there (playing,
    // the clock skips the stretch by itself).
    if (!opened_ || show_->playing() || show_->length() <= 0) return;
    const Edit e = edit();
    if (e.length() <= 0) return;
    const double t = show_->time();
    const double there = e.toSource(e.toProgram(t));
    if (std::abs(there - t) > 1e-6) show_->seek(there);
}

QString Editor::effectsKey(int tracks, const Edit& edit)
{
    QString key = QString::number(tracks) + QLatin1Char('|');
    const QJsonValue fx = edit.doc.value(QStringLiteral("fx"));
    if (fx.isObject()) key += QString::fromUtf8(QJsonDocument(fx.toObject()).toJson(QJsonDocument::Compact));
    return key;
}

void Editor::syncEffects()
{
    if (!doc_ || gone_ || !shown_) return;
    const Edit e = edit();
    const QString key = effectsKey(int(show_->tracks().size()), e);
    if (fxKey_ == key) return;
    fxKey_ = key;
    fx_->sync(e, doc_->value().people(), projectFolder().value_or(QString()), &show_->fx());
}

void Editor::setVersionTickInterval(int ms)
{
    versionTimer_->setInterval(ms);
    if (versionTimer_->isActive()) versionTimer_->start();
    else awaitVersion();
}

void Editor::markChanged()
{
    changedSinceVersion_ = true;
    awaitVersion();
}

void Editor::awaitVersion()
{
    // A document without a file has nowhere to keep versions: its timer waits for the file.
    if (changedSinceVersion_ && !gone_ && doc_ && !doc_->path().isEmpty() && !versionTimer_->isActive())
        versionTimer_->start();
}

void Editor::versionTick()
{
    if (!changedSinceVersion_ || !doc_ || doc_->path().isEmpty()) {
        versionTimer_->stop();
        return;
    }
    const double interval = Settings::shared().versionEvery() * 60;
    const double elapsed = versionedAt_.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    if (elapsed >= interval) snapshot(true);
}

void Editor::waitForVersion()
{
    if (versionAside_.joinable()) versionAside_.join();
}

void Editor::snapshot(bool aside)
{
    waitForVersion();
    if (!changedSinceVersion_ || !doc_ || doc_->path().isEmpty()) return;
    // Versions go where the project is now, never into a folder that only has its old name.
    if (!doc_->locate()) return;
    auto write = [path = doc_->path(), json = doc_->value().json] {
        try {
            // A change undone leaves the document as the newest version has it: nothing to keep.
            if (!ProjectDocument::matchesNewestVersion(path, json)) ProjectDocument::saveVersion(path, json);
        } catch (...) {
            // A version that cannot be written is skipped; the interval starts again.
        }
    };
    if (aside) {
        versionAside_ = std::thread([write = std::move(write), nice = idleNice()] {
            setThreadNice(nice);
            write();
        });
    } else {
        write();
    }
    versionedAt_ = QDateTime::currentDateTime();
    changedSinceVersion_ = false;
    versionTimer_->stop();
}

void Editor::windowGoes()
{
    if (gone_) return;
    gone_ = true;
    versionTimer_->stop();
    show_->pause();
    snapshot();
}

void Editor::setBookFocus(const std::optional<QString>& key)
{
    if (key == bookFocus_) return;
    bookFocus_ = key;
    commit(tr("Edit text"));
}

void Editor::setHoverLine(const LineSpan& line)
{
    if (line == hoverLine_) return;
    hoverLine_ = line;
    emit hoverLineChanged();
}

Editor::DocValue Editor::readDoc() const
{
    if (!doc_) return std::nullopt;
    const QJsonObject& json = doc_->value().json;
    const auto it = json.constFind(QStringLiteral("doc"));
    if (it == json.constEnd()) return std::nullopt;
    return *it;
}

void Editor::putDoc(const DocValue& value)
{
    if (!doc_) return;
    ProjectDocument d = doc_->value();
    if (value) d.json.insert(QStringLiteral("doc"), *value);
    else d.json.remove(QStringLiteral("doc"));
    doc_->setValue(std::move(d));
    emit docChanged();
}

Edit Editor::edit() const
{
    return doc_ ? doc_->value().edit() : Edit();
}

void Editor::writeEdit(const Edit& edit)
{
    putDoc(QJsonValue(edit.doc));
}

void Editor::change(const QString& name, const Body& body)
{
    // A gesture nobody closed would otherwise fold this step into its own undo: close it first.
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    const DocValue restore = readDoc();
    Edit e = edit();
    body(e);
    writeEdit(e);
    markChanged();
    registerUndo(name, restore);
    say(name);
}

void Editor::live(const Body& body, const QString& name)
{
    if (dragStart_ && !name.isEmpty() && !gestureName_.isEmpty() && name != gestureName_) commit(QString(gestureName_));  // a copy: commit clears the name
    if (!dragStart_) {
        dragStart_ = readDoc();
        gestureName_ = name;
    } else if (!name.isEmpty()) {
        gestureName_ = name;
    }
    Edit e = edit();
    body(e);
    writeEdit(e);
}

void Editor::commit(const QString& name)
{
    if (!dragStart_) return;
    const DocValue before = *dragStart_;
    dragStart_.reset();
    gestureName_.clear();
    markChanged();
    registerUndo(name, before);
    say(name);
}

void Editor::registerUndo(const QString& name, const DocValue& restore)
{
    if (!undo_) return;
    undo_->push(new DocStep(this, name, restore, readDoc()));
}

void Editor::undo()
{
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    if (undo_) undo_->undo();
}

void Editor::redo()
{
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    if (undo_) undo_->redo();
}

void Editor::say(const QString& text)
{
    const QUuid id = QUuid::createUuid();
    toast_ = ToastState{text, id};
    emit toastChanged();
    QTimer::singleShot(toastMs, this, [this, id] { hideToast(id); });
}

void Editor::hideToast(const QUuid& id)
{
    if (!toast_ || toast_->id != id) return;
    toast_.reset();
    emit toastChanged();
}

std::optional<int> Editor::ambientTrack(const Edit& edit, double showTime, const QList<TrackRef>& tracks)
{
    const std::optional<Shot> shot = edit.shot(showTime);
    if (shot && !shot->slotIds.isEmpty()) {
        for (int i = 0; i < tracks.size(); ++i) {
            if (tracks[i].id != shot->slotIds.front()) continue;
            if (!tracks[i].hasPlayer) return std::nullopt;
            return i;
        }
    }
    if (tracks.isEmpty() || !tracks.front().hasPlayer) return std::nullopt;
    return 0;
}

std::optional<QString> Editor::toastText() const
{
    if (!toast_) return std::nullopt;
    return toast_->text;
}

std::optional<Editor::SpeedBadge> Editor::speedBadge() const
{
    const double speed = show_->speed();
    if (!show_->playing() || speed == 1) return std::nullopt;
    return SpeedBadge{QString::number(int(std::abs(speed))) + QStringLiteral("×"), speed < 0};
}

void Editor::openEffects(const QString& pid)
{
    if (!doc_ || fxFor) return;
    emit effectsRequested(pid);
}

void Editor::zoomTimeline(double by)
{
    const double len = edit().length();
    // Without a zoom the timeline fits the programme; its scale is estimated at 1180 points.
    const double current = tlZoom ? *tlZoom : (len >= 1 ? std::max(1180 / len, 0.5) : 1180.0);
    const double z = std::min(current * by, 240.0);
    if (!(z >= 0.5)) tlZoom.reset();
    else if (by < 1 && len * z < 900) tlZoom.reset();
    else tlZoom = z;
    emit stateChanged();
}

bool Editor::scroll(QWheelEvent* e, bool overCanvas)
{
    if (stage != Stage::Edit) return false;
    // Alt is the zoom modifier; desktops often keep Alt+wheel for themselves, so Ctrl works too.
    const bool alt = e->modifiers() & Qt::AltModifier;
    if (!alt && !(e->modifiers() & Qt::ControlModifier)) return false;
    // Over the canvas, Ctrl and the wheel zoom the camera being reframed instead.
    if (!alt && overCanvas) return false;
    const bool precise = !e->pixelDelta().isNull();
    double dy = precise ? e->pixelDelta().y() : e->angleDelta().y() / 120.0;
    // Some platforms turn Alt+wheel into a sideways turn; a wheel (not a trackpad) has no
    // sideways swipe, so its turn still counts.
    if (dy == 0 && !precise && alt) dy = e->angleDelta().x() / 120.0;
    if (dy == 0) return false;
    zoomTimeline(std::pow(1.012, dy * (precise ? 1 : 6)));
    return true;
}

} // namespace sk
