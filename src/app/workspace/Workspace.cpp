#include "workspace/Workspace.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "editor/StageModel.h"
#include "effects/FXJobs.h"
#include "kit/Backdrop.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "render/Captions.h"
#include "setup/PreviewStage.h"
#include "setup/SetupStage.h"
#include "document/Desktop.h"
#include "sheets/ExportRunner.h"
#include "sheets/ExportSheet.h"
#include "sheets/FXSheet.h"
#include "document/Document.h"
#include "document/Toast.h"
#include "workspace/EditStage.h"
#include "workspace/KeyMonitor.h"
#include "workspace/Toolbar.h"
#include <QEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// A key press reduced to what the map looks at: the key, the four modifier flags (the keypad
// flag is ignored) and the characters ignoring modifiers, lower-cased.
struct Press {
    int code = 0;
    QString chars;
    bool shift = false, ctrl = false, alt = false, meta = false;

    explicit Press(const QKeyEvent* e)
    {
        code = e->key();
        const Qt::KeyboardModifiers m = e->modifiers();
        shift = m & Qt::ShiftModifier;
        ctrl = m & Qt::ControlModifier;
        alt = m & Qt::AltModifier;
        meta = m & Qt::MetaModifier;
        // Printable keys are named by their key (Ctrl turns the text into a control code);
        // the rest by the text they type.
        if (code >= 0x21 && code <= 0x7e) chars = QString(QChar(code)).toLower();
        else {
            const QString t = e->text();
            if (!t.isEmpty() && t.front().isPrint() && !t.front().isSpace()) chars = t.toLower();
        }
    }
    bool only(bool c, bool a) const { return !shift && !meta && ctrl == c && alt == a; }
    bool ctrlOnly() const { return only(true, false); }
    bool altOnly() const { return only(false, true); }
    bool none() const { return !shift && !ctrl && !alt && !meta; }
};

constexpr double kFrame = 1.0 / 30;

} // namespace

bool Workspace::key(QKeyEvent* ev)
{
    const Press k(ev);
    const bool used = [&]() -> bool {
        // 1. Ctrl alone, in every stage.
        if (k.ctrlOnly()) {
            switch (k.code) {
            case Qt::Key_K:
                if (ed_->hasPalette) ed_->palette = !ed_->palette;
                return true;
            case Qt::Key_E:
                if (ed_->show()->length() > 0 && !ed_->exporting) ed_->startExport();
                return true;
            case Qt::Key_I:
                if (ed_->stage != Stage::Edit) break;
                ed_->ui.right = !ed_->ui.right;
                return true;
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                ed_->zoomTimeline(1.6);
                return true;
            case Qt::Key_Minus:
                ed_->zoomTimeline(0.625);
                return true;
            case Qt::Key_F:
                if (ed_->hasPalette) ed_->palette = true;
                return true;
            case Qt::Key_1: case Qt::Key_2: case Qt::Key_3:
            case Qt::Key_4: case Qt::Key_5: case Qt::Key_6:
                if (ed_->stage != Stage::Edit) break;
                ed_->openRail(Rail(k.code - Qt::Key_1));
                return true;
            default:
                break;
            }
        }
        // 2. The palette keeps every other key for its own field and buttons.
        if (ed_->palette && ed_->hasPalette) {
            if (k.code != Qt::Key_Escape) return false;
            ed_->palette = false;
            return true;
        }
        // The keyboard reference is a sheet: Esc or Return closes it, the other keys rest.
        if (ed_->showKeys && ed_->hasKeyReference) {
            if (k.code == Qt::Key_Escape || k.code == Qt::Key_Return || k.code == Qt::Key_Enter) ed_->showKeys = false;
            return true;
        }
        // 3. Alt alone, in every stage: marks.
        if (k.altOnly()) {
            if (k.code == Qt::Key_Left || k.code == Qt::Key_Right) {
                ed_->jumpToMark(k.code == Qt::Key_Right);
                return true;
            }
            if (k.chars == QLatin1String("x") || k.code == Qt::Key_X) {
                ed_->inMark.reset();
                ed_->outMark.reset();
                return true;
            }
        }
        // 4. From here only plain keys and Shift.
        if (ed_->stage == Stage::Setup || k.ctrl || k.alt || k.meta) return false;
        // 5. The Preview stage's own keys; the rest act as on the Edit stage.
        if (ed_->stage == Stage::Preview) {
            if (const std::optional<bool> r = previewKey(ev, k.shift)) return *r;
        }
        // 6. Keys.
        switch (k.code) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (ed_->canCut()) ed_->cutRange();
            else if (ed_->selOv) {
                const QString id = *ed_->selOv;
                ed_->change(tr("Delete graphic"), [id](Edit& e) { e.removeOverlay(id); });
                ed_->selOv.reset();
            }
            return true;
        case Qt::Key_Left:
            ed_->step(k.shift ? -1.0 : -kFrame);
            return true;
        case Qt::Key_Right:
            ed_->step(k.shift ? 1.0 : kFrame);
            return true;
        case Qt::Key_Up:
            ed_->jumpToCut(false);
            return true;
        case Qt::Key_Down:
            ed_->jumpToCut(true);
            return true;
        case Qt::Key_Home:
            ed_->show()->seek(ed_->edit().toSource(0));
            return true;
        case Qt::Key_End: {
            const Edit e = ed_->edit();
            ed_->show()->seek(e.toSource(std::max(0.0, e.length() - 0.05)));
            return true;
        }
        case Qt::Key_Space:
            if (ed_->show()->playing()) ed_->show()->pause();
            else ed_->show()->shuttle(1);
            return true;
        case Qt::Key_Escape:
            if (ed_->selCam) ed_->selCam.reset();
            else {
                ed_->inMark.reset();
                ed_->outMark.reset();
                ed_->selOv.reset();
                ed_->tool = Tool::Select;
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (ed_->stage != Stage::Edit) break;
            if (!k.shift) {
                const bool shown = ed_->ui.left || ed_->ui.right;
                ed_->ui.left = ed_->ui.right = !shown;
            } else {
                const bool shown = ed_->ui.left || ed_->ui.right || ed_->ui.timeline;
                ed_->ui.left = ed_->ui.right = ed_->ui.timeline = !shown;
            }
            return true;
        default:
            break;
        }
        // 7. Characters.
        const QString& c = k.chars;
        if (c == QLatin1String("?") || c == QLatin1String("/")) {
            if (ed_->hasKeyReference) ed_->showKeys = true;
            return true;
        }
        if (c == QLatin1String("j")) {
            const double sp = ed_->show()->speed();
            ed_->show()->shuttle(!ed_->show()->playing() || sp > 0 ? -1.0 : std::max(2 * sp, -8.0));
            return true;
        }
        if (c == QLatin1String("k")) {
            ed_->show()->pause();
            return true;
        }
        if (c == QLatin1String("l")) {
            const double sp = ed_->show()->speed();
            ed_->show()->shuttle(!ed_->show()->playing() || sp < 0 ? 1.0 : std::min(2 * sp, 8.0));
            return true;
        }
        if (c == QLatin1String("f")) {
            if (ed_->stage != Stage::Edit) return false;
            ed_->reframeNext();
            return true;
        }
        if (c == QLatin1String("i")) {
            ed_->inMark = ed_->program();
            return true;
        }
        if (c == QLatin1String("o")) {
            ed_->outMark = ed_->program();
            return true;
        }
        if (c == QLatin1String("s")) {
            const double t = ed_->show()->time();
            ed_->change(tr("Split shot"), [t](Edit& e) { e.split(t, {}); });
            return true;
        }
        if (c == QLatin1String("v")) { ed_->tool = Tool::Select; return true; }
        if (c == QLatin1String("b")) { ed_->tool = Tool::Blade; return true; }
        if (c == QLatin1String("r")) { ed_->tool = Tool::Range; return true; }
        if (c == QLatin1String("t")) { ed_->useTool(Tool::Text); return true; }
        if (c == QLatin1String("n")) { ed_->useTool(Tool::Name); return true; }
        if (c == QLatin1String("=") || c == QLatin1String("+")) {
            ed_->zoomTimeline(1.6);
            return true;
        }
        if (c == QLatin1String("-") || c == QLatin1String("_")) {
            ed_->zoomTimeline(0.625);
            return true;
        }
        if (c == QLatin1String("z")) {
            if (k.shift) ed_->tlZoom.reset();
            else ed_->tlZoom = 60;
            return true;
        }
        if (c.size() == 1 && c.front().isDigit()) {
            const int n = c.front().digitValue();
            const double t = ed_->show()->time();
            if (n == 0) {
                ed_->change(tr("Switch camera"), [t](Edit& e) { e.switchTo(std::nullopt, t); });
                return true;
            }
            if (n <= ed_->names().size()) {
                ed_->change(tr("Switch camera"), [t, n](Edit& e) { e.switchTo(n - 1, t); });
                return true;
            }
        }
        return false;
    }();
    if (used) {
        emit ed_->stateChanged();
        refreshCanvas();
    }
    return used;
}

std::optional<bool> Workspace::previewKey(QKeyEvent* ev, bool shift)
{
    const Press k(ev);
    const double s = shift ? 1.0 : kFrame;
    switch (k.code) {
    case Qt::Key_Space:
        if (ed_->reel()->playing()) ed_->reel()->pause();
        else ed_->reel()->play();
        return true;
    case Qt::Key_Escape:
        ed_->inMark.reset();
        ed_->outMark.reset();
        return true;
    case Qt::Key_Home:
        ed_->reel()->seek(0);
        return true;
    case Qt::Key_End:
        ed_->reel()->seek(std::max(0.0, ed_->reel()->length() - 0.05));
        return true;
    case Qt::Key_Left:
        ed_->reel()->seek(ed_->reel()->t() - s);
        return true;
    case Qt::Key_Right:
        ed_->reel()->seek(ed_->reel()->t() + s);
        return true;
    case Qt::Key_Down:
        ed_->reel()->skip(true);
        return true;
    case Qt::Key_Up:
        ed_->reel()->skip(false);
        return true;
    default:
        break;
    }
    const QString& c = k.chars;
    if (c == QLatin1String("k")) { ed_->reel()->pause(); return true; }
    if (c == QLatin1String("l")) { ed_->reel()->play(); return true; }
    if (c == QLatin1String("j")) { ed_->reel()->skip(false); return true; }
    if (c == QLatin1String("?") || c == QLatin1String("/")) {
        if (ed_->hasKeyReference) ed_->showKeys = true;
        return true;
    }
    if (c == QLatin1String("i") || c == QLatin1String("o")) {
        // The reel's position within the conversation part: the books before it map to 0,
        // the books after it to the conversation's length.
        const double v = std::max(0.0, std::min(ed_->reel()->t() - ed_->reel()->main0(), ed_->edit().length()));
        if (c == QLatin1String("i")) {
            ed_->inMark = v;
            if (ed_->outMark && *ed_->inMark >= *ed_->outMark) ed_->outMark.reset();
        } else {
            ed_->outMark = v;
            if (ed_->inMark && *ed_->inMark >= *ed_->outMark) ed_->inMark.reset();
        }
        if (ed_->canCut()) ed_->exportScope = QStringLiteral("range");
        return true;
    }
    return std::nullopt;
}


Workspace::Workspace(Editor* editor, QWidget* parent) : QWidget(parent), ed_(editor)
{
    ed_->setHost(this);
    ShowPlayer* show = ed_->show();
    // While any camera-effect render runs the computer stays awake, as it does for an export.
    FXJobs* fx = ed_->fx();
    connect(fx, &FXJobs::changed, this, [fx, awake = std::make_shared<std::unique_ptr<KeepAwake>>()] {
        if (fx->progress().isEmpty()) awake->reset();
        else if (!*awake) *awake = std::make_unique<KeepAwake>(QStringLiteral("Rendering camera effects"));
    });
    auto* runner = new ExportRunner(ed_);
    ed_->setExportRunner(runner);
    ed_->cancelExport = [runner = QPointer<ExportRunner>(runner)] { if (runner) runner->cancel(); };
    connect(ed_, &Editor::exportRequested, runner, &ExportRunner::start);
    connect(ed_, &Editor::effectsRequested, this, [this](const QString& pid) { openEffectsSheet(ed_, pid); });
    keys_ = new KeyMonitor(this);
    captionCache_ = std::make_unique<CaptionCache>();
    build();
    new ExportSheet(ed_, runner); // comes and goes with the export state
    // The canvas follows the clock, the loading and the project.
    connect(show, &ShowPlayer::timeChanged, this, &Workspace::refreshCanvas);
    connect(show, &ShowPlayer::playingChanged, this, &Workspace::refreshCanvas);
    connect(show, &ShowPlayer::statusChanged, this, &Workspace::refreshCanvas);
    connect(show, &ShowPlayer::tracksChanged, this, &Workspace::refreshCanvas);
    connect(show, &ShowPlayer::loaded, this, &Workspace::refreshCanvas);
    connect(ed_, &Editor::docChanged, this, &Workspace::refreshCanvas);
    // Whatever changed what the canvas or the stage shows, they show it: the view state (keys,
    // buttons, panels), the project, the clock and the loading.
    connect(ed_, &Editor::stateChanged, this, &Workspace::refreshCanvas);
    for (auto signal : {&Editor::stateChanged, &Editor::docChanged})
        connect(ed_, signal, this, &Workspace::refreshStage);
    connect(show, &ShowPlayer::timeChanged, this, &Workspace::refreshStage);
    connect(show, &ShowPlayer::playingChanged, this, &Workspace::refreshStage);
    connect(show, &ShowPlayer::tracksChanged, this, &Workspace::refreshStage);
    connect(show, &ShowPlayer::loaded, this, &Workspace::refreshStage);
    connect(ed_, &Editor::toastChanged, this, &Workspace::showToast);
    // The room's light follows the camera on screen, a few times a second. Paused, with the same
    // picture for a second, it stops looking until the clock, the tracks, the project or a
    // camera's picture move: an idle window after an edit sleeps again within a second or so
    // of the last new picture.
    ambientTimer_ = new QTimer(this);
    ambientTimer_->setInterval(120);
    connect(ambientTimer_, &QTimer::timeout, this, [this] {
        if (ed_->gone()) {
            ambientTimer_->stop();
            return;
        }
        const QString before = ambientKey_;
        updateAmbient();
        const int still = ed_->show()->playing() || ambientKey_ != before ? 0 : ambientTimer_->property("still").toInt() + 1;
        ambientTimer_->setProperty("still", still);
        if (still >= 8) ambientTimer_->stop();
    });
    connect(show, &ShowPlayer::timeChanged, this, &Workspace::lookAgain);
    connect(show, &ShowPlayer::playingChanged, this, &Workspace::lookAgain);
    connect(show, &ShowPlayer::tracksChanged, this, &Workspace::lookAgain);
    connect(show, &ShowPlayer::loaded, this, &Workspace::lookAgain);
    connect(ed_, &Editor::docChanged, this, &Workspace::lookAgain);
    // A picture decoded after the looking stopped (a slow seek after an edit) is looked at too.
    const auto watchPictures = [this, show] {
        for (const ShowPlayer::Track& t : show->tracks())
            if (t.player)
                connect(t.player.get(), &TrackPlayer::frameShown, this, &Workspace::lookAgain, Qt::UniqueConnection);
    };
    connect(show, &ShowPlayer::tracksChanged, this, watchPictures);
    watchPictures();
    ambientTimer_->start();
    applyLook();
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        static const QStringList look = {QStringLiteral("appearance"), QStringLiteral("uiScale"), QStringLiteral("glass"), QStringLiteral("shade")};
        if (look.contains(key)) applyLook();
        // Sizes that follow the scale are read when the stage is built: build it again.
        if (key == QLatin1String("uiScale")) {
            delete toolbar_;
            toolbar_ = new WindowToolbar(ed_, content_);
            static_cast<QVBoxLayout*>(content_->layout())->insertWidget(0, toolbar_);
            toolbar_->show();
            builtStage_.reset();
        }
        static const QStringList stageKeys = {QStringLiteral("uiScale"), QStringLiteral("keyHints"),
                                              QStringLiteral("tlGraphicsOpen"), QStringLiteral("tlVoicesOpen")};
        if (stageKeys.contains(key)) refreshStage();
    });
}

Workspace* Workspace::of(const Editor* editor)
{
    return editor ? qobject_cast<Workspace*>(editor->host()) : nullptr;
}

Workspace::~Workspace()
{
    // No key may reach a window that is being taken apart.
    keys_->stop();
}

void Workspace::lookAgain()
{
    ambientTimer_->setProperty("still", 0);
    if (!ed_->gone() && !ambientTimer_->isActive()) ambientTimer_->start();
}

void Workspace::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Keys and wheel turns reach the editor before any control while the window shows.
    keys_->start([this](QKeyEvent* k) { return key(k); }, [this](QWheelEvent* w) { return scroll(w); });
    ambientTimer_->setProperty("still", 0);
    if (!ed_->gone()) ambientTimer_->start();
    refreshCanvas();
    ed_->setShown(true);
}

void Workspace::hideEvent(QHideEvent* e)
{
    keys_->stop();
    ed_->setShown(false);
    QWidget::hideEvent(e);
}

void Workspace::build()
{
    room_ = new GlassRoom(this);
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new WindowToolbar(ed_, content_);
    column->addWidget(toolbar_);
    buildStage();

    toastView_ = new Toast(this);
    connect(toastView_, &Toast::undoClicked, ed_, &Editor::undo);
}

void Workspace::showToast()
{
    toastView_->setFloor(toastFloor());
    if (const std::optional<QString> text = ed_->toastText()) toastView_->showText(*text);
    else toastView_->dismiss();
}

void Workspace::buildStage()
{
    // The page of the stage, built afresh in place; the toolbar stays. Taking the old page away
    // can send signals (a control under the pointer is left) that ask for a refresh: the stage
    // counts as built from here on, so that refresh does not build a second page.
    builtStage_ = ed_->stage;
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    for (int i = column->count() - 1; i >= 0; --i) {
        QWidget* w = column->itemAt(i)->widget();
        if (!w || w == toolbar_) continue;
        column->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    if (ed_->stage == Stage::Edit) {
        auto* st = new EditStage(ed_, content_);
        editStage_ = st;
        canvas_ = st->canvas();
        page_ = st;
    } else if (ed_->stage == Stage::Setup) {
        editStage_ = nullptr;
        canvas_ = nullptr;
        page_ = new SetupStage(ed_, content_);
    } else {
        editStage_ = nullptr;
        auto* page = new PreviewStage(ed_, content_);
        canvas_ = page->canvas();
        page_ = page;
    }
    column->addWidget(page_, 1);
    page_->show();
    refreshCanvas();
    updateGeometry();
}

void Workspace::refreshStage()
{
    if (ed_->gone()) return;
    if (builtStage_ != ed_->stage) buildStage();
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

bool Workspace::event(QEvent* e)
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

EditStage* Workspace::editStage() const
{
    return static_cast<EditStage*>(editStage_.data());
}

QSize Workspace::minimumSizeHint() const
{
    if (!content_ || !content_->layout()) return QWidget::minimumSizeHint();
    return content_->layout()->minimumSize();
}

void Workspace::updateAmbient()
{
    if (!room_ || !isVisible()) return;
    QList<Editor::TrackRef> refs;
    const QList<ShowPlayer::Track> tracks = ed_->show()->tracks();
    for (const ShowPlayer::Track& t : tracks) refs << Editor::TrackRef{t.id, t.player != nullptr};
    const std::optional<int> i = Editor::ambientTrack(ed_->edit(), ed_->show()->time(), refs);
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

void Workspace::applyLook()
{
    Theme::applyAppearance(this, Settings::shared());
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    update();
}

void Workspace::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    room_->setGeometry(rect());
    content_->setGeometry(rect());
    room_->lower();
    placeToast();
}

int Workspace::toastFloor() const
{
    // The toast rests below the toolbar, clear of its tabs and buttons.
    return toolbar_ ? toolbar_->mapTo(this, QPoint(0, toolbar_->height())).y() : 0;
}

void Workspace::placeToast()
{
    if (!toastView_) return;
    const int floor = toastFloor();
    const int dy = floor - toastView_->floor();
    toastView_->setFloor(floor);
    if (toastView_->isVisible()) toastView_->setPlace(QPoint(toastView_->restingPos(width()).x(), toastView_->place().y() + dy));
}

bool Workspace::scroll(QWheelEvent* e)
{
    bool overCanvas = false;
    if (canvas_ && canvas_->isVisible()) {
        const QWidget* pic = canvas_->preview();
        overCanvas = pic->rect().contains(pic->mapFromGlobal(e->globalPosition()).toPoint());
    }
    return ed_->scroll(e, overCanvas);
}

PreviewInputs Workspace::player()
{
    PreviewInputs in;
    ShowPlayer* show = ed_->show();
    Document* doc = ed_->document();
    const Edit e = ed_->edit();
    const double t = show->time();
    const QList<ProjectDocument::Person> people = doc ? doc->value().people() : QList<ProjectDocument::Person>{};

    in.tracks = show->tracks();
    in.shot = e.shot(t);
    for (const ProjectDocument::Person& p : people) {
        in.people << p.id;
        if (p.role != QLatin1String("screen")) in.names.insert(p.id, p.name);
    }
    // The graphics showing now: s ≤ t < s + dur, the length at least 0.2 s (5 when unset).
    for (const Overlay& o : e.overlays())
        if (o.showsAt(t)) in.overlays << o;
    in.folder = ed_->projectFolder();
    in.now = t;
    in.house = e.doc.value(QStringLiteral("lt")).toObject();
    in.framing = [e](const QString& pid) { return e.framing(pid); };
    in.layout = ed_->hoverLay;
    if (ed_->stage == Stage::Edit) in.selected = ed_->selCam;

    QPointer<Editor> self(ed_);
    in.onSelect = [self](const std::optional<QString>& id) {
        if (!self || self->stage != Stage::Edit) return;
        self->selCam = id;
        emit self->stateChanged();
    };
    in.onFrame = [self](const QString& id, const Framing& f, bool ended) {
        if (!self) return;
        const auto apply = [id, f](Edit& ed) { ed.setFraming(id, f); };
        const QString name = tr("Reframe");
        if (!ended) self->live(apply, name);
        else if (!self->gestureOpen()) self->change(name, apply);  // a pinch with no live step
        else {
            self->live(apply, name);
            self->commit(name);
        }
    };
    if (ed_->stage == Stage::Edit) {
        in.onSwap = [self](const QString& a, const QString& b, bool fromHere) {
            if (!self) return;
            const double at = self->show()->time();
            self->change(tr("Swap places"), [a, b, at, fromHere](Edit& ed) { ed.swapSlots(a, b, at, fromHere); });
        };
    }
    in.grid = [self](const QString& lay, const QStringList& ids) -> std::pair<QString, QStringList> {
        if (!self) return {lay, ids};
        return self->edit().grid(lay, ids, self->show()->time());
    };
    in.playing = show->playing();
    in.caption = captionNow();
    return in;
}

std::optional<std::pair<QString, std::function<LayerPtr()>>> Workspace::captionNow()
{
    Document* doc = ed_->document();
    if (!doc) return std::nullopt;
    const Edit e = ed_->edit();
    const QJsonValue cv = e.doc.value(QStringLiteral("captions"));
    if (!cv.isObject()) return std::nullopt;
    const QJsonObject captions = cv.toObject();
    const QJsonValue on = captions.value(QStringLiteral("on"));
    if (!on.isBool() || !on.toBool()) return std::nullopt;
    const QJsonValue wv = doc->value().json.value(QStringLiteral("words"));
    if (!wv.isObject() || wv.toObject().isEmpty()) return std::nullopt;

    const QList<Titles::Line>& lines = captionCache_->lines(wv.toObject());
    const std::optional<Captions::Current> now = Captions::current(lines, ed_->show()->time());
    if (!now || now->line < 0 || now->line >= lines.size()) return std::nullopt;
    const Captions::Style style = Captions::Style::from(captions);

    // Only the words the programme plays, as the export burns them in: a word cut from the sound
    // (a removed filler) is not shown. The word being spoken is the last one kept by then.
    QList<Titles::Word> lineWords;
    std::optional<int> active;
    const QList<Titles::Word>& all = lines[now->line].words;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!Titles::plays(e, all[i])) continue;
        lineWords << all[i];
        if (now->word && i <= *now->word) active = int(lineWords.size()) - 1;
    }
    if (lineWords.isEmpty()) return std::nullopt;

    const bool words = style.look == QLatin1String("words");
    const int w = words ? (active ? *active : -1) : 0;
    QString key = QString::number(now->line) + QLatin1Char('|') + QString::number(w) + QLatin1Char('|') +
                  QString::fromUtf8(QJsonDocument(captions).toJson(QJsonDocument::Compact));
    // The line's own words too: a corrected transcript whose line keeps its number redraws, and
    // a cut or an undone cut inside the line redraws.
    for (const Titles::Word& word : lineWords) key += QLatin1Char('|') + word.w;

    std::function<LayerPtr()> make = [lineWords, style, active] {
        return Captions::layer(lineWords, style, QSizeF(1920, 1080), active);
    };
    return std::make_pair(key, make);
}

CanvasHost* Workspace::canvas() const { return canvas_.data(); }

void Workspace::refreshCanvas()
{
    if (!canvas_) return;
    QString badge;
    if (const std::optional<Editor::SpeedBadge> b = ed_->speedBadge())
        badge = (b->backward ? QStringLiteral("◀◀ ") : QStringLiteral("▶▶ ")) + b->text;
    canvas_->show(player(), ed_->show()->status(), badge, ed_->show()->loading());
}


} // namespace sk
