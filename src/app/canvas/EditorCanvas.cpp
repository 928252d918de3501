// The canvas of the editor: its inputs gathered from the window's state, the callbacks of
// its gestures, the caption line, the speed badge and the overlays laid over it.
#include "canvas/EditorCanvas.h"
#include "shell/Document.h"
#include "editor/EditorView.h"
#include "canvas/Preview.h"
#include "kit/Panels.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "render/Captions.h"
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QPointer>
#include <cmath>

namespace sk {

namespace {


QLabel* pill(QWidget* parent, const QString& name, const QString& style)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(style);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

CanvasHost::CanvasHost(Preview* preview, QWidget* parent) : QWidget(parent), preview_(preview)
{
    preview_->setParent(this);
    // The loading message: a busy bar over the player's status, centred on the canvas.
    loadingBox_ = new QWidget(this);
    loadingBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* loadingLayout = new QVBoxLayout(loadingBox_);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->setSpacing(10);
    auto* busy = new QProgressBar(loadingBox_);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(180, 6);
    loadingLayout->addWidget(busy, 0, Qt::AlignHCenter);
    loading_ = new QLabel(loadingBox_);
    loading_->setObjectName(QStringLiteral("canvasLoading"));
    loading_->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.6); font-size: 17px;"));
    loading_->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loading_, 0, Qt::AlignHCenter);
    loadingBox_->hide();
    status_ = pill(this, QStringLiteral("canvasStatus"),
                   QStringLiteral("color: white; background: rgba(255,149,0,0.25); border-radius: 12px; padding: 6px;"));
    badge_ = pill(this, QStringLiteral("speedBadge"),
                  QStringLiteral("color: black; font-weight: bold; background: %1; border-radius: 12px; padding: 5px 10px;")
                      .arg(Theme::lime.name()));
}

void CanvasHost::setDock(QWidget* dock)
{
    dock_ = dock;
    if (dock_) dock_->setParent(this);
    place();
}

void CanvasHost::show(PreviewInputs inputs, const QString& status, const QString& badge)
{
    const bool loading = inputs.tracks.isEmpty();
    preview_->setInputs(std::move(inputs));
    loading_->setText(status);
    loadingBox_->setVisible(loading);
    status_->setText(status);
    status_->setVisible(!loading && !status.isEmpty());
    badge_->setText(badge);
    badge_->setVisible(!badge.isEmpty());
    place();
}

void CanvasHost::resizeEvent(QResizeEvent*)
{
    place();
}

void CanvasHost::place()
{
    // The picture fills the host; the tool dock floats over its bottom centre.
    const QRect area = rect();
    preview_->setGeometry(area);
    if (dock_) {
        const QSize dock = dock_->sizeHint();
        dock_->setGeometry(area.center().x() - dock.width() / 2, area.bottom() + 1 - 14 - dock.height(), dock.width(), dock.height());
        dock_->raise();
    }

    loadingBox_->setGeometry(area);
    loadingBox_->raise();
    status_->adjustSize();
    status_->move(area.x() + (area.width() - status_->width()) / 2, area.y() + 8);
    status_->raise();
    badge_->adjustSize();
    badge_->move(area.right() - 16 - badge_->width(), area.y() + 16);
    badge_->raise();
}

// ---- The canvas's inputs ----

PreviewInputs EditorView::player()
{
    PreviewInputs in;
    const Edit e = edit();
    const double t = show_->time();
    const QList<ProjectDocument::Person> people = doc_ ? doc_->value().people() : QList<ProjectDocument::Person>{};

    in.tracks = show_->tracks();
    in.shot = e.shot(t);
    for (const ProjectDocument::Person& p : people) {
        in.people << p.id;
        if (p.role != QLatin1String("screen")) in.names.insert(p.id, p.name);
    }
    // The graphics showing now: s ≤ t < s + dur, the length at least 0.2 s (5 when unset).
    for (const Overlay& o : e.overlays())
        if (o.showsAt(show_->time())) in.overlays << o;
    in.folder = projectFolder();
    in.now = t;
    in.house = e.doc.value(QStringLiteral("lt")).toObject();
    in.framing = [e](const QString& pid) { return e.framing(pid); };
    in.layout = hoverLay;
    if (stage == Stage::Edit) in.selected = selCam;

    QPointer<EditorView> self(this);
    in.onSelect = [self](const std::optional<QString>& id) {
        if (!self || self->stage != Stage::Edit) return;
        self->selCam = id;
        emit self->stateChanged();
        self->refreshCanvas();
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
    if (stage == Stage::Edit) {
        in.onSwap = [self](const QString& a, const QString& b, bool fromHere) {
            if (!self) return;
            const double at = self->show_->time();
            self->change(tr("Swap places"), [a, b, at, fromHere](Edit& ed) { ed.swapSlots(a, b, at, fromHere); });
        };
    }
    in.grid = [self](const QString& lay, const QStringList& ids) -> std::pair<QString, QStringList> {
        if (!self) return {lay, ids};
        return self->edit().grid(lay, ids, self->show_->time());
    };
    in.playing = show_->playing();
    in.caption = captionNow();
    return in;
}

std::optional<std::pair<QString, std::function<LayerPtr()>>> EditorView::captionNow()
{
    if (!doc_) return std::nullopt;
    const Edit e = edit();
    const QJsonValue cv = e.doc.value(QStringLiteral("captions"));
    if (!cv.isObject()) return std::nullopt;
    const QJsonObject captions = cv.toObject();
    const QJsonValue on = captions.value(QStringLiteral("on"));
    if (!on.isBool() || !on.toBool()) return std::nullopt;
    const QJsonValue wv = doc_->value().json.value(QStringLiteral("words"));
    if (!wv.isObject() || wv.toObject().isEmpty()) return std::nullopt;

    const QList<Titles::Line>& lines = captionCache_->lines(wv.toObject());
    const std::optional<Captions::Current> now = Captions::current(lines, show_->time());
    if (!now || now->line < 0 || now->line >= lines.size()) return std::nullopt;
    const Captions::Style style = Captions::Style::from(captions);

    const bool words = style.look == QLatin1String("words");
    const int w = words ? (now->word ? *now->word : -1) : 0;
    QString key = QString::number(now->line) + QLatin1Char('|') + QString::number(w) + QLatin1Char('|') +
                  QString::fromUtf8(QJsonDocument(captions).toJson(QJsonDocument::Compact));
    // The line's own words too: a corrected transcript whose line keeps its number redraws.
    const QList<Titles::Word> lineWords = lines[now->line].words;
    for (const Titles::Word& word : lineWords) key += QLatin1Char('|') + word.w;

    const std::optional<int> active = now->word;
    std::function<LayerPtr()> make = [lineWords, style, active] {
        return Captions::layer(lineWords, style, QSizeF(1920, 1080), active);
    };
    return std::make_pair(key, make);
}

std::optional<EditorView::SpeedBadge> EditorView::speedBadge() const
{
    const double speed = show_->speed();
    if (!show_->playing() || speed == 1) return std::nullopt;
    return SpeedBadge{QString::number(int(std::abs(speed))) + QStringLiteral("×"), speed < 0};
}

CanvasHost* EditorView::canvas() const { return canvas_.data(); }

void EditorView::refreshCanvas()
{
    if (!canvas_) return;
    QString badge;
    if (const std::optional<SpeedBadge> b = speedBadge())
        badge = (b->backward ? QStringLiteral("◀◀ ") : QStringLiteral("▶▶ ")) + b->text;
    canvas_->show(player(), show_->status(), badge);
}

} // namespace sk
