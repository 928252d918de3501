#include "editor/EditorView.h"
#include "project/Versions.h"
#include "shell/Document.h"
#include "canvas/EditorCanvas.h"
#include "workspace/KeyMonitor.h"
#include "workspace/EditStage.h"
#include "setup/PreviewStage.h"
#include "setup/SetupStage.h"
#include "workspace/ControlBar.h"
#include "workspace/Rail.h"
#include "kit/Panels.h"
#include "editor/StageModel.h"
#include "workspace/Toolbar.h"
#include "sheets/ExportRunner.h"
#include "sheets/Desktop.h"
#include "sheets/ExportSheet.h"
#include "canvas/Preview.h"
#include "shell/Toast.h"
#include "kit/Backdrop.h"
#include "kit/ButtonStyle.h"
#include "kit/Panels.h"
#include "kit/PillButton.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "effects/FXJobs.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include "render/Captions.h"
#include <exception>
#include <QFileInfo>
#include <QJsonDocument>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QEvent>

namespace sk {

namespace {

// One undo step of an edit transaction: puts back the "doc" value from before the step; its
// redo puts back the value the step was registered with. The first redo is the push itself,
// after the change already happened, so it does nothing.
class DocStep : public QUndoCommand {
public:
    DocStep(EditorView* view, const QString& name, EditorView::DocValue restore, EditorView::DocValue redo)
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
    QPointer<EditorView> view_;
    EditorView::DocValue restore_;
    EditorView::DocValue redo_;
    bool first_ = true;
};

} // namespace

EditorView::EditorView(Document* doc, QUndoStack* undo, QWidget* parent)
    : QWidget(parent), doc_(doc), undo_(undo)
{
    show_ = new ShowPlayer(nullptr, this);
    reel_ = new Reel(show_->mixer(), this);
    fx_ = new FXJobs(this);
    // While any camera-effect render runs the computer stays awake, as it does for an export.
    connect(fx_, &FXJobs::changed, this, [this, awake = std::make_shared<std::unique_ptr<KeepAwake>>()] {
        if (fx_->progress().isEmpty()) awake->reset();
        else if (!*awake) *awake = std::make_unique<KeepAwake>(QStringLiteral("Rendering camera effects"));
    });
    exportRunner_ = new ExportRunner(this);
    cancelExport = [runner = QPointer<ExportRunner>(exportRunner_)] { if (runner) runner->cancel(); };
    keys_ = new KeyMonitor(this);
    captionCache_ = std::make_unique<CaptionCache>();
    {
        const QString s = Settings::shared().stage();
        stage = s == QLatin1String("Setup") ? Stage::Setup : s == QLatin1String("Preview") ? Stage::Preview : Stage::Edit;
        static const QStringList rails = {QStringLiteral("Media"), QStringLiteral("Layouts"), QStringLiteral("Graphics"),
                                          QStringLiteral("Script"), QStringLiteral("Voices"), QStringLiteral("Smart")};
        rail = Rail(std::max<qsizetype>(0, rails.indexOf(Settings::shared().rail())));
    }
    build();
    new ExportSheet(this, exportRunner_); // comes and goes with the export state
    // The canvas follows the clock, the loading and the project.
    connect(show_, &ShowPlayer::timeChanged, this, &EditorView::refreshCanvas);
    connect(show_, &ShowPlayer::playingChanged, this, &EditorView::refreshCanvas);
    connect(show_, &ShowPlayer::statusChanged, this, &EditorView::refreshCanvas);
    connect(show_, &ShowPlayer::tracksChanged, this, &EditorView::refreshCanvas);
    connect(show_, &ShowPlayer::tracksChanged, this, &EditorView::syncEffects);
    connect(show_, &ShowPlayer::loaded, this, &EditorView::refreshCanvas);
    connect(this, &EditorView::docChanged, this, &EditorView::refreshCanvas);
    // Whatever changed what the canvas or the stage shows, they show it: the view state (keys,
    // buttons, panels), the project, the clock and the loading.
    connect(this, &EditorView::stateChanged, this, &EditorView::refreshCanvas);
    for (auto signal : {&EditorView::stateChanged, &EditorView::docChanged})
        connect(this, signal, this, &EditorView::refreshStage);
    connect(show_, &ShowPlayer::timeChanged, this, &EditorView::refreshStage);
    connect(show_, &ShowPlayer::playingChanged, this, &EditorView::refreshStage);
    connect(show_, &ShowPlayer::tracksChanged, this, &EditorView::refreshStage);
    connect(show_, &ShowPlayer::loaded, this, &EditorView::refreshStage);
    // The room's light follows the camera on screen, a few times a second. Paused, with the same
    // picture for a few seconds, it stops looking until the clock, the tracks or the project move.
    ambientTimer_ = new QTimer(this);
    ambientTimer_->setInterval(120);
    connect(ambientTimer_, &QTimer::timeout, this, [this] {
        const QString before = ambientKey_;
        updateAmbient();
        const int still = show_->playing() || ambientKey_ != before ? 0 : ambientTimer_->property("still").toInt() + 1;
        ambientTimer_->setProperty("still", still);
        if (still >= 25) ambientTimer_->stop();
    });
    const auto lookAgain = [this] {
        ambientTimer_->setProperty("still", 0);
        if (!gone_ && !ambientTimer_->isActive()) ambientTimer_->start();
    };
    connect(show_, &ShowPlayer::timeChanged, this, lookAgain);
    connect(show_, &ShowPlayer::playingChanged, this, lookAgain);
    connect(show_, &ShowPlayer::tracksChanged, this, lookAgain);
    connect(show_, &ShowPlayer::loaded, this, lookAgain);
    connect(this, &EditorView::docChanged, this, lookAgain);
    ambientTimer_->start();
    applyLook();
    if (doc_) {
        wiredDoc_ = readDoc();
        // Every writer of "doc" (transactions, undo and redo, the opening) re-wires the player.
        connect(doc_, &Document::changed, this, &EditorView::docMayHaveChanged);
    }
    versionTimer_ = new QTimer(this);
    versionTimer_->setInterval(versionTickMs);
    connect(versionTimer_, &QTimer::timeout, this, &EditorView::versionTick);
    versionTimer_->start();
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        static const QStringList look = {QStringLiteral("appearance"), QStringLiteral("uiScale"), QStringLiteral("glass"), QStringLiteral("shade")};
        if (look.contains(key)) applyLook();
        // Sizes that follow the scale are read when the stage is built: build it again.
        if (key == QLatin1String("uiScale")) {
            delete toolbar_;
            toolbar_ = new WindowToolbar(this, content_);
            static_cast<QVBoxLayout*>(content_->layout())->insertWidget(0, toolbar_);
            toolbar_->show();
            builtStage_.reset();
        }
        static const QStringList stageKeys = {QStringLiteral("uiScale"), QStringLiteral("keyHints"),
                                              QStringLiteral("tlGraphicsOpen"), QStringLiteral("tlVoicesOpen")};
        if (stageKeys.contains(key)) refreshStage();
    });
}

EditorView::~EditorView()
{
    // No key may reach a window that is being taken apart.
    keys_->stop();
}

void EditorView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Keys and wheel turns reach the editor before any control while the window shows.
    keys_->start([this](QKeyEvent* k) { return key(k); }, [this](QWheelEvent* w) { return scroll(w); });
    ambientTimer_->setProperty("still", 0);
    if (!gone_) ambientTimer_->start();
    refreshCanvas();
    if (!loadStarted_) startLoad();
    syncEffects();
}

void EditorView::hideEvent(QHideEvent* e)
{
    keys_->stop();
    QWidget::hideEvent(e);
}

std::optional<QString> EditorView::projectFolder() const
{
    if (!doc_ || doc_->path().isEmpty()) return std::nullopt;
    // A saved version opened from "versions" belongs to the session folder above it.
    return Versions::sessionFolder(doc_->path());
}

void EditorView::startLoad()
{
    loadStarted_ = true;
    if (!doc_) return;
    const std::optional<QString> folder = projectFolder();
    if (!folder) {
        // Nothing to load without a session folder (the player says so); the opening goes on.
        show_->load(doc_->value(), std::nullopt);
        QTimer::singleShot(0, this, &EditorView::finishOpening);
        return;
    }
    connect(show_, &ShowPlayer::loaded, this, &EditorView::finishOpening, Qt::SingleShotConnection);
    show_->load(doc_->value(), folder);
}

void EditorView::finishOpening()
{
    // A load that ends after the window went does nothing.
    if (gone_ || opened_ || !doc_) return;

    // A fresh edit: one piece and one shot over the whole length. Not an undo step, not a change.
    // Only an edit that never had pieces is seeded: a programme the user cut down to nothing
    // stays empty rather than coming back whole.
    {
        Edit e = edit();
        if (!e.doc.contains(QStringLiteral("pieces")) && show_->length() > 0) {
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

void EditorView::wire()
{
    wiredDoc_ = readDoc();
    // The functions hold their own copy of the edit; a change replaces them.
    const auto copy = std::make_shared<const Edit>(edit());
    show_->setNext([copy](double t) { return copy->playable(t); });
    show_->setGain([copy](const QString& id, double t) { return copy->gain(id, t); });
}

void EditorView::docMayHaveChanged()
{
    if (readDoc() != wiredDoc_) wire();
    syncEffects();
}

QString EditorView::effectsKey(int tracks, const Edit& edit)
{
    QString key = QString::number(tracks) + QLatin1Char('|');
    const QJsonValue fx = edit.doc.value(QStringLiteral("fx"));
    if (fx.isObject()) key += QString::fromUtf8(QJsonDocument(fx.toObject()).toJson(QJsonDocument::Compact));
    return key;
}

void EditorView::syncEffects()
{
    if (!doc_ || gone_ || !isVisible()) return;
    const Edit e = edit();
    const QString key = effectsKey(int(show_->tracks().size()), e);
    if (fxKey_ == key) return;
    fxKey_ = key;
    fx_->sync(e, doc_->value().people(), projectFolder().value_or(QString()), &show_->fx());
}

void EditorView::setVersionTickInterval(int ms)
{
    versionTimer_->setInterval(ms);
    if (!gone_) versionTimer_->start();
}

void EditorView::versionTick()
{
    const double interval = Settings::shared().versionEvery() * 60;
    const double elapsed = versionedAt_.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    if (elapsed >= interval) snapshot();
}

void EditorView::snapshot()
{
    if (!changedSinceVersion_ || !doc_ || doc_->path().isEmpty()) return;
    // Versions go where the project is now, never into a folder that only has its old name.
    if (!doc_->locate()) return;
    try {
        // A change undone leaves the document as the newest version has it: nothing to keep.
        if (!ProjectDocument::matchesNewestVersion(doc_->path(), doc_->value().json))
            ProjectDocument::saveVersion(doc_->path(), doc_->value().json);
    } catch (const std::exception&) {
        // A version that cannot be written is skipped; the interval starts again.
    }
    versionedAt_ = QDateTime::currentDateTime();
    changedSinceVersion_ = false;
}

void EditorView::windowGoes()
{
    if (gone_) return;
    gone_ = true;
    versionTimer_->stop();
    ambientTimer_->stop();
    show_->pause();
    snapshot();
}

void EditorView::build()
{
    room_ = new GlassRoom(this);
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new WindowToolbar(this, content_);
    column->addWidget(toolbar_);
    buildStage();

    toastView_ = new Toast(this);
    connect(toastView_, &Toast::undoClicked, this, &EditorView::undo);
}

void EditorView::buildStage()
{
    // The page of the stage, built afresh in place; the toolbar stays. Taking the old page away
    // can send signals (a control under the pointer is left) that ask for a refresh: the stage
    // counts as built from here on, so that refresh does not build a second page.
    builtStage_ = stage;
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    for (int i = column->count() - 1; i >= 0; --i) {
        QWidget* w = column->itemAt(i)->widget();
        if (!w || w == toolbar_) continue;
        column->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    if (stage == Stage::Edit) {
        auto* st = new EditStage(this, content_);
        editStage_ = st;
        canvas_ = st->canvas();
        page_ = st;
    } else if (stage == Stage::Setup) {
        editStage_ = nullptr;
        canvas_ = nullptr;
        page_ = new SetupStage(this, content_);
    } else {
        editStage_ = nullptr;
        auto* page = new PreviewStage(this, content_);
        canvas_ = page->canvas();
        page_ = page;
    }
    column->addWidget(page_, 1);
    page_->show();
    refreshCanvas();
    updateGeometry();
}

void EditorView::refreshStage()
{
    if (gone_) return;
    if (builtStage_ != stage) buildStage();
    if (!page_) return;
    toolbar_->refresh();
    if (EditStage* st = editStage()) st->refresh();
    if (auto* setupPage = qobject_cast<SetupStage*>(page_.data())) setupPage->refresh();
    if (auto* previewPage = qobject_cast<PreviewStage*>(page_.data())) previewPage->refresh();
    // The window's minimum follows what the workspace needs (the band's height, the scale).
    const QSize need = minimumSizeHint();
    if (need != lastMinimum_) {
        lastMinimum_ = need;
        updateGeometry();
    }
}

bool EditorView::event(QEvent* e)
{
    const bool done = QWidget::event(e);
    // The workspace's layout settled with a new minimum (a panel shown, the bar on two rows, the
    // band's height): the window hears of it, so it never allows a size that cuts it off.
    if (e->type() == QEvent::LayoutRequest && content_ && content_->layout()) {
        const QSize need = minimumSizeHint();
        if (need != lastMinimum_) {
            lastMinimum_ = need;
            updateGeometry();
        }
    }
    return done;
}

void EditorView::setBookFocus(const std::optional<QString>& key)
{
    if (key == bookFocus_) return;
    bookFocus_ = key;
    commit(tr("Edit text"));
}

void EditorView::setHoverLine(const LineSpan& line)
{
    if (line == hoverLine_) return;
    hoverLine_ = line;
    emit hoverLineChanged();
}

EditStage* EditorView::editStage() const
{
    return static_cast<EditStage*>(editStage_.data());
}

QSize EditorView::minimumSizeHint() const
{
    if (!content_ || !content_->layout()) return QWidget::minimumSizeHint();
    return content_->layout()->minimumSize();
}

void EditorView::updateAmbient()
{
    if (!room_ || !isVisible()) return;
    QList<TrackRef> refs;
    const QList<ShowPlayer::Track> tracks = show_->tracks();
    for (const ShowPlayer::Track& t : tracks) refs << TrackRef{t.id, t.player != nullptr};
    const std::optional<int> i = ambientTrack(edit(), show_->time(), refs);
    if (!i) {
        if (room_->hasLight()) room_->setAmbientFrame(QImage());
        ambientKey_.clear();
        return;
    }
    const ShowPlayer::Track& t = tracks[*i];
    const QImage frame = t.player->frame();
    const QString key = t.id + QLatin1Char('|') + QString::number(t.player->frameTime(), 'f', 3) + QLatin1Char('|') +
                        QString::number(frame.cacheKey());
    if (key == ambientKey_) return;
    ambientKey_ = key;
    room_->setAmbientFrame(frame);
}

void EditorView::applyLook()
{
    Theme::applyAppearance(this, Settings::shared());
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    update();
}

void EditorView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    room_->setGeometry(rect());
    content_->setGeometry(rect());
    room_->lower();
    placeToast();
}

void EditorView::placeToast()
{
    if (toastView_ && toastView_->isVisible()) toastView_->move(toastView_->restingPos(width()).x(), toastView_->y());
}

EditorView::DocValue EditorView::readDoc() const
{
    if (!doc_) return std::nullopt;
    const QJsonObject& json = doc_->value().json;
    const auto it = json.constFind(QStringLiteral("doc"));
    if (it == json.constEnd()) return std::nullopt;
    return *it;
}

void EditorView::putDoc(const DocValue& value)
{
    if (!doc_) return;
    ProjectDocument d = doc_->value();
    if (value) d.json.insert(QStringLiteral("doc"), *value);
    else d.json.remove(QStringLiteral("doc"));
    doc_->setValue(std::move(d));
    emit docChanged();
}

Edit EditorView::edit() const
{
    return doc_ ? doc_->value().edit() : Edit();
}

void EditorView::writeEdit(const Edit& edit)
{
    putDoc(QJsonValue(edit.doc));
}

void EditorView::change(const QString& name, const Body& body)
{
    // A gesture nobody closed would otherwise fold this step into its own undo: close it first.
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    const DocValue restore = readDoc();
    Edit e = edit();
    body(e);
    writeEdit(e);
    changedSinceVersion_ = true;
    registerUndo(name, restore);
    say(name);
}

void EditorView::live(const Body& body, const QString& name)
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

void EditorView::commit(const QString& name)
{
    if (!dragStart_) return;
    const DocValue before = *dragStart_;
    dragStart_.reset();
    gestureName_.clear();
    changedSinceVersion_ = true;
    registerUndo(name, before);
    say(name);
}

void EditorView::registerUndo(const QString& name, const DocValue& restore)
{
    if (!undo_) return;
    undo_->push(new DocStep(this, name, restore, readDoc()));
}

void EditorView::undo()
{
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    if (undo_) undo_->undo();
}

void EditorView::redo()
{
    if (dragStart_) commit(gestureName_.isEmpty() ? tr("Change") : gestureName_);
    if (undo_) undo_->redo();
}

void EditorView::say(const QString& text)
{
    const QUuid id = QUuid::createUuid();
    toast_ = ToastState{text, id};
    toastView_->showText(text);
    QTimer::singleShot(toastMs, this, [this, id] { hideToast(id); });
}

void EditorView::hideToast(const QUuid& id)
{
    if (!toast_ || toast_->id != id) return;
    toast_.reset();
    toastView_->dismiss();
}

std::optional<int> EditorView::ambientTrack(const Edit& edit, double showTime, const QList<TrackRef>& tracks)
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

std::optional<QString> EditorView::toastText() const
{
    if (!toast_) return std::nullopt;
    return toast_->text;
}

} // namespace sk
