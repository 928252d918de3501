#include "panels/GraphicsPanel.h"
#include "document/Document.h"
#include "commands/CommandTable.h"
#include "editor/Editor.h"
#include "inspectors/GraphicInspector.h"
#include "editor/GraphicLogic.h"
#include "inspectors/LookEditor.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "panels/MediaImport.h"
#include "panels/MediaLogic.h"
#include "panels/PanelRows.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "util/Clock.h"
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace sk {

// ---- AddTile ----

namespace {
constexpr double kChip = 40, kTilePad = 8, kTileGap = 6, kTitle = 10.5;
}

AddTile::AddTile(const QString& title, const QString& symbol, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), colour_(colour)
{
    setText(title);
    setObjectName(QStringLiteral("tile:") + title);
    setToolTip(QStringLiteral("Add ") + title.toLower() + QStringLiteral(" at the playhead"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SYButtonStyle::apply(this);
}

QSize AddTile::sizeHint() const
{
    const QFontMetricsF fm(kit::font(kTitle, QFont::Medium));
    return {kit::scaledInt(kChip + 2 * kTilePad),
            int(std::ceil(kit::scaled(2 * kTilePad + kChip + kTileGap) + fm.height()))};
}

QSize AddTile::minimumSizeHint() const
{
    return {kit::scaledInt(10), sizeHint().height()};
}

void AddTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kit::uiScale();
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(kit::primary(this, 0.035));
    p.drawRoundedRect(r, 11 * s, 11 * s);
    const double chip = kChip * s;
    const QRectF c(r.center().x() - chip / 2, kTilePad * s, chip, chip);
    p.setBrush(kit::withAlpha(colour_, 0.13));
    p.drawRoundedRect(c, 11 * s, 11 * s);
    const double g = 20 * s;
    icons::paint(p, QRectF(c.center().x() - g / 2, c.center().y() - g / 2, g, g), symbol_, colour_);
    const QFont f = kit::font(kTitle, QFont::Medium);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(kit::primary(this));
    const QRectF t(2 * s, c.bottom() + kTileGap * s, r.width() - 4 * s, fm.height());
    p.drawText(t, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, t.width()));
}

// ---- GraphicsPanel ----

GraphicsPanel::GraphicsPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("graphicsPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(ed, &Editor::docChanged, this, &GraphicsPanel::markDirty);
    connect(ed, &Editor::stateChanged, this, &GraphicsPanel::markDirty);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("uiScale") || key == QLatin1String("appearance")) markDirty();
    });
    refresh();
}

void GraphicsPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Inks are taken from the appearance when the content is built: a new one builds it again.
    if (e->type() == QEvent::PaletteChange) {
        shape_.clear();
        markDirty();
    }
}

void GraphicsPanel::markDirty()
{
    if (dirty_) return;
    dirty_ = true;
    QTimer::singleShot(0, this, &GraphicsPanel::refresh);
}

void GraphicsPanel::refresh()
{
    if (!ed_) return;
    const QString shape = QString::number(kit::uiScale()) + (Theme::isDark(this) ? QStringLiteral("d") : QStringLiteral("l"));
    if (shape != shape_) {
        shape_ = shape;
        build();
        dirty_ = true;
    }
    if (!dirty_) return;
    dirty_ = false;
    const GraphicLogic::Look look =
        GraphicLogic::nameTitleLook(Overlay(QJsonObject{{"type", "lt"}}), GraphicLogic::house(ed_->edit()));
    look_->setValues(look.style, look.accent, look.font);
    fillList();
}

void GraphicsPanel::build()
{
    if (body_) body_->deleteLater();
    tiles_.clear();
    rows_.clear();
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit::scaledInt(12));
    column_->addWidget(body_);

    // The add gallery: three columns of tiles.
    auto* gallery = new QWidget(body_);
    gallery->setObjectName(QStringLiteral("addGallery"));
    auto* grid = new QGridLayout(gallery);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kit::scaledInt(8));
    QPointer<Editor> ed = ed_;
    struct Entry {
        QString title, symbol;
        QColor colour;
        std::function<void()> action;
    };
    const QList<Entry> entries{
        {QStringLiteral("Name title"), QStringLiteral("person.text.rectangle.fill"), QColor::fromRgbF(0.62f, 0.42f, 1.0f),
         [ed] { if (ed) ed->useTool(Tool::Name); }},
        {QStringLiteral("Big title"), QStringLiteral("textformat.size"), panelTint(PanelTint::Pink, this),
         [ed] { if (ed) commands::addBigTitle(*ed); }},
        {QStringLiteral("Quote"), QStringLiteral("quote.opening"), panelTint(PanelTint::Orange, this), [ed] {
             if (!ed) return;
             const auto people = ed->document() ? ed->document()->value().people() : QList<ProjectDocument::Person>{};
             commands::addQuote(*ed, MediaLogic::quoteSpeaker(ed->edit(), people, ed->show()->time()));
         }},
        {QStringLiteral("Callout"), QStringLiteral("text.bubble.fill"), panelTint(PanelTint::Teal, this),
         [ed] { if (ed) ed->useTool(Tool::Text); }},
        {QStringLiteral("Image"), QStringLiteral("photo.fill"), panelTint(PanelTint::Blue, this),
         [ed] { MediaImport::run(ed, false); }},
        {QStringLiteral("B-roll clip"), QStringLiteral("film.fill"), QColor::fromRgbF(0.95f, 0.6f, 0.2f),
         [ed] { MediaImport::run(ed, true); }},
    };
    for (int i = 0; i < entries.size(); ++i) {
        auto* tile = new AddTile(entries[i].title, entries[i].symbol, entries[i].colour, gallery);
        connect(tile, &QAbstractButton::clicked, tile, entries[i].action);
        grid->addWidget(tile, i / 3, i % 3);
        tiles_ << tile;
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    col->addWidget(gallery);

    // The house style of name titles.
    auto* house = new Card(QStringLiteral("House style for name titles"), QStringLiteral("sparkles"), nullptr, body_);
    look_ = new LookEditor(house);
    look_->setObjectName(QStringLiteral("houseLook"));
    connect(look_, &LookEditor::styleChosen, this, [ed](const QString& s) { setHouse(ed, {{"macStyle", s}}); });
    connect(look_, &LookEditor::accentChosen, this, [ed](const QString& a) { setHouse(ed, {{"accent", a}}); });
    connect(look_, &LookEditor::fontChosen, this, [ed](const QString& f) { setHouse(ed, {{"macFont", f}}); });
    house->content()->addWidget(look_);
    forAll_ = textButton(QStringLiteral("Use on every name title"), Theme::isDark(this) ? Theme::lime : accent(), house);
    forAll_->setObjectName(QStringLiteral("houseForAll"));
    connect(forAll_, &QPushButton::clicked, this, &GraphicsPanel::useHouseOnAll);
    house->content()->addWidget(forAll_);
    col->addWidget(house);

    // The episode's graphics.
    listCard_ = new Card(QStringLiteral("On this episode"), QStringLiteral("list.bullet"), nullptr, body_);
    col->addWidget(listCard_);
    list_ = nullptr;
    nothing_ = nullptr;
    col->addStretch(1);
}

void GraphicsPanel::fillList()
{
    // Rebuilt only when what the rows show changed.
    const Edit edit = ed_->edit();
    const QList<Overlay> all = MediaLogic::byStart(edit);
    QStringList key;
    for (const Overlay& o : all)
        key << o.id() << o.label() << clock(edit.toProgram(o.s())) << QString::number(ed_->selOv == o.id());
    if (list_ && key == listKey_) return;
    listKey_ = key;
    if (list_) list_->deleteLater();
    rows_.clear();
    nothing_ = nullptr;
    list_ = new QWidget(listCard_);
    auto* col = new QVBoxLayout(list_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit::scaledInt(2));
    listCard_->content()->addWidget(list_);
    if (all.isEmpty()) {
        nothing_ = new QLabel(QStringLiteral("Nothing yet."), list_);
        nothing_->setObjectName(QStringLiteral("nothingYet"));
        nothing_->setFont(kit::font(11));
        nothing_->setStyleSheet(QStringLiteral("color: %1;").arg(kit::secondary(this).name(QColor::HexArgb)));
        col->addWidget(nothing_);
        return;
    }
    QPointer<Editor> ed = ed_;
    for (const Overlay& o : all) {
        auto* row = new PanelRow(o.label(), list_);
        const QString at = clock(edit.toProgram(o.s()));
        row->setObjectName(QStringLiteral("graphic:") + o.id());
        row->setTime(at);
        row->setToolTip(at);
        row->setSelected(ed_->selOv && *ed_->selOv == o.id());
        connect(row, &QAbstractButton::clicked, this, [ed, o] { selectGraphic(ed, o); });
        col->addWidget(row);
        rows_ << row;
    }
}

void GraphicsPanel::useHouseOnAll()
{
    if (ed_) ed_->change(QStringLiteral("House style for all"), [](Edit& e) { MediaLogic::houseForAll(e); });
}

} // namespace sk
