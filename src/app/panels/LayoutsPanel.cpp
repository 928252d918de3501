#include "panels/LayoutsPanel.h"
#include "commands/CommandTable.h"
#include "editor/Editor.h"
#include "editor/StageModel.h"
#include "kit/Panels.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "panels/AutoPanel.h"
#include "kit/Blocks.h"
#include "playback/ShowPlayer.h"
#include "project/Layouts.h"
#include "document/Document.h"
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace sk {

namespace LayoutsLogic {

int screenPlaces(const QString& id, int people)
{
    if (id == QLatin1String("solo")) return 1;
    if (id == QLatin1String("pip") || id == QLatin1String("split")) return 2;
    return std::clamp(people, 1, 4);
}

int kindPlaces(const QString& id, int people)
{
    const std::optional<Layouts::Kind> k = Layouts::kind(id);
    if (!k) return std::max(1, people);
    return std::clamp(people, k->min, std::max(k->min, k->max));
}

bool screenCurrent(const std::optional<Shot>& shot, const QString& screen, const QString& id)
{
    return shot && !shot->slotIds.isEmpty() && shot->slotIds.front() == screen && shot->lay == id;
}

bool kindCurrent(const std::optional<Shot>& shot, const QString& id)
{
    return shot && shot->lay == id;
}

} // namespace LayoutsLogic

namespace {

// The thumbnail's height and the tile's padding, in points at scale 1.
constexpr double kThumbHeight = 54;
constexpr double kPad = 6;

} // namespace

LayoutTile::LayoutTile(const LayoutThumbSpec& spec, const QString& label, QWidget* parent) : QAbstractButton(parent), spec_(spec)
{
    setText(label);
    setToolTip(label);
    setObjectName(QStringLiteral("layout:") + spec.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LayoutTile::setCurrent(bool on)
{
    if (on == current_) return;
    current_ = on;
    update();
}

QSize LayoutTile::sizeHint() const
{
    const double thumbH = kit::scaled(kThumbHeight);
    const QFontMetrics fm(kit::font(11));
    return QSize(int(std::ceil(thumbH * 16 / 9 + 2 * kPad)), int(std::ceil(thumbH + 5 + fm.height() + 2 * kPad)));
}

QSize LayoutTile::minimumSizeHint() const
{
    // Narrower than the thumbnail is allowed: the thumbnail then shrinks to fit.
    return QSize(int(kit::scaled(60)), sizeHint().height());
}

void LayoutTile::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void LayoutTile::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void LayoutTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hover_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::primary(this, isDown() ? 0.10 : 0.05));
        p.drawRoundedRect(box, 8, 8);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(current_ ? QPen(accent(), 2) : QPen(Theme::lineC().resolve(dark), 1));
    p.drawRoundedRect(box, 8, 8);

    const QFont f = kit::font(11);
    const QFontMetrics fm(f);
    const double pad = kPad;
    const double labelH = fm.height();
    const double thumbH = std::min(kit::scaled(kThumbHeight), (width() - 2 * pad) * 9 / 16);
    const double thumbW = thumbH * 16 / 9;
    const double top = (height() - (thumbH + 5 + labelH)) / 2;
    paintLayoutThumb(p, QRectF((width() - thumbW) / 2, top, thumbW, thumbH), spec_);
    p.setFont(f);
    p.setPen(kit::primary(this, 0.9));
    const QRectF textRect(pad, top + thumbH + 5, width() - 2 * pad, labelH);
    p.drawText(textRect, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

LayoutsPanel::LayoutsPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("layoutsPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    auto* block = new TintBlock(0.04, 10, this);
    block->setObjectName(QStringLiteral("autoBlock"));
    auto* blockBox = new QVBoxLayout(block);
    blockBox->setContentsMargins(12, 12, 12, 12);
    auto_ = new AutoPanel(ed_, block);
    blockBox->addWidget(auto_);
    column_->addWidget(block);
    column_->addStretch(1);

    if (ShowPlayer* show = ed_->show())
        connect(show, &ShowPlayer::tracksChanged, this, [this] { if (isVisible()) listen(); });
    refresh();
}

void LayoutsPanel::listen()
{
    // The switch needs the voices measured; a measurement done or running answers at once.
    if (ShowPlayer* show = ed_->show()) show->analyzeVoices();
}

void LayoutsPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    listen();
}

void LayoutsPanel::rebuild()
{
    if (body_) {
        column_->removeWidget(body_);
        delete body_;
    }
    screenTiles_.clear();
    kindTiles_.clear();
    note_ = nullptr;
    body_ = new QWidget(this);
    auto* box = new QVBoxLayout(body_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);

    const QList<ProjectDocument::Person> people =
        ed_->document() ? ed_->document()->value().people() : QList<ProjectDocument::Person>{};
    const int count = int(people.size());
    std::optional<QString> screen;
    for (const ProjectDocument::Person& p : people)
        if (p.role == QLatin1String("screen")) { screen = p.id; break; }

    auto grid = [](QWidget* parent) {
        auto* g = new QGridLayout;
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(10);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(1, 1);
        Q_UNUSED(parent);
        return g;
    };

    if (screen) {
        auto* card = new Card(QStringLiteral("Screen share"), QStringLiteral("display"), nullptr, body_);
        auto* g = grid(card);
        int i = 0;
        for (const auto& [id, label] : commands::screenLays()) {
            LayoutThumbSpec spec{id, LayoutsLogic::screenPlaces(id, count), true, std::nullopt, false};
            auto* tile = new LayoutTile(spec, label, card);
            const QString k = id, sid = *screen;
            connect(tile, &QAbstractButton::clicked, this, [this, k, sid] {
                const double at = ed_->show()->time();
                ed_->change(QStringLiteral("Screen layout"), [&](Edit& e) { e.screenLayout(k, sid, at); });
            });
            tile->setProperty("screen", sid);
            g->addWidget(tile, i / 2, i % 2);
            screenTiles_ << tile;
            ++i;
        }
        card->content()->addLayout(g);
        auto* note = new QLabel(QStringLiteral("The screen takes the big place and is shown whole. Auto switch can keep it up "
                                               "while it cuts between speakers."), card);
        note->setObjectName(QStringLiteral("screenNote"));
        note->setWordWrap(true);
        note->setFont(kit::font(11));
        note_ = note;
        card->content()->addWidget(note);
        box->addWidget(card);
    }

    auto* kinds = new QWidget(body_);
    kinds->setObjectName(QStringLiteral("layoutKinds"));
    auto* g = grid(kinds);
    kinds->setLayout(g);
    int i = 0;
    for (const QString& id : offeredLayouts(count)) {
        const std::optional<Layouts::Kind> k = Layouts::kind(id);
        LayoutThumbSpec spec{id, LayoutsLogic::kindPlaces(id, count), false, std::nullopt, false};
        auto* tile = new LayoutTile(spec, k ? k->label : id, kinds);
        connect(tile, &QAbstractButton::clicked, this, [this, id] {
            const double at = ed_->show()->time();
            ed_->change(QStringLiteral("Change layout"), [&](Edit& e) { e.setLayout(id, at); });
        });
        g->addWidget(tile, i / 2, i % 2);
        kindTiles_ << tile;
        ++i;
    }
    box->addWidget(kinds);
    column_->insertWidget(0, body_);
    ink();
}

void LayoutsPanel::ink()
{
    if (!note_) return;
    QPalette pal = note_->palette();
    pal.setColor(QPalette::WindowText, kit::secondary(this));
    note_->setPalette(pal);
}

void LayoutsPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Colours follow the appearance, which can change while the panel shows.
    if (e->type() == QEvent::PaletteChange) ink();
}

void LayoutsPanel::refresh()
{
    // The tiles follow the project's people; their outlines follow the shot at the playhead.
    QString key;
    if (ed_->document())
        for (const ProjectDocument::Person& p : ed_->document()->value().people()) key += p.id + QLatin1Char(':') + p.role + QLatin1Char(',');
    if (!body_ || key != built_) {
        built_ = key;
        rebuild();
    }
    const QJsonValue doc = ed_->document() ? ed_->document()->value().json.value(QStringLiteral("doc")) : QJsonValue();
    if (!edit_ || doc != doc_) {
        doc_ = doc;
        edit_ = ed_->edit();
    }
    const std::optional<Shot> shot = ed_->show() ? edit_->shot(ed_->show()->time()) : std::nullopt;
    for (LayoutTile* t : screenTiles_) t->setCurrent(LayoutsLogic::screenCurrent(shot, t->property("screen").toString(), t->spec().id));
    for (LayoutTile* t : kindTiles_) t->setCurrent(LayoutsLogic::kindCurrent(shot, t->spec().id));
    auto_->refresh();
}

} // namespace sk
