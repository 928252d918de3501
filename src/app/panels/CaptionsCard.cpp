/*
 * Shows the document's caption settings as a group of controls and writes each change back as a
 * named edit. Document and settings signals set a dirty flag through markDirty(), which queues one
 * refresh() for the next turn of the event loop. refresh() calls build() when the interface scale
 * or appearance differs from what the controls were made for, then fills them from the "captions"
 * book. The place and case buttons are made separately by buildPlace(), because their state is
 * fixed when they are created.
 */
#include "panels/CaptionsCard.h"
#include "document/Document.h"
#include "editor/ControlEdits.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "panels/PanelRows.h"
#include "render/Captions.h"
#include "render/NameTitles.h"
#include "kit/BookPicture.h"
#include <QLabel>
#include <QHBoxLayout>
#include <QMenu>
#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sk {

namespace CaptionsLogic {

double storeSize(double v)
{
    return roundStep(v, 0.1);
}

// Names the colours a look can use, which decides the fields refresh() shows. "shadow" gives only
// "ink", "bar" and "words" give "ink", "fill" and "accent", and any other look gives "ink" and
// "fill".
QStringList colourKeys(const QString& look)
{
    QStringList keys{QStringLiteral("ink")};
    if (look != QLatin1String("shadow")) keys << QStringLiteral("fill");
    if (look == QLatin1String("words") || look == QLatin1String("bar")) keys << QStringLiteral("accent");
    return keys;
}

} // namespace CaptionsLogic

namespace {

const QString kBook = QStringLiteral("captions");

// A document without captions yields an empty object, and stored() then reports each colour as
// unset.
QJsonObject captionsOf(const Edit& e)
{
    return e.doc.value(kBook).toObject();
}

// Keeps a missing or non-string value apart from a stored one, so a colour field can show that
// nothing has been chosen.
std::optional<QString> stored(const QJsonObject& d, const QString& key)
{
    const QJsonValue v = d.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// One colour field of the card. `key` is both the name the colour is stored under and the name
// colourKeys() returns, so the two lists must agree.
struct ColourSpec {
    QString key, label, icon;
    QStringList swatches;
};

const QList<ColourSpec>& colourSpecs()
{
    static const QList<ColourSpec> specs{
        {"ink", "Text colour", "character", {"#ffffff", "#f4f2ee", "#ffd23f", "#0b0b0d"}},
        {"fill", "Background", "rectangle.fill", {"#0b0b0d", "#17142a", "#ffffff", "#5a2fd0"}},
        {"accent", "Highlight", "sparkles", {"#a98bff", "#8652ff", "#ff6369", "#3dd68c"}},
    };
    return specs;
}

} // namespace

CaptionsCard::CaptionsCard(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("captionsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(ed, &Editor::docChanged, this, &CaptionsCard::markDirty);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("uiScale") || key == QLatin1String("appearance")) markDirty();
    });
    // Nothing has been built yet, so this first call creates the controls and fills them at once
    // instead of waiting for the event loop.
    refresh();
}

void CaptionsCard::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Inks are taken from the appearance when the content is built: a new one builds it again.
    if (e->type() == QEvent::PaletteChange) {
        // refresh() never computes an empty shape, so clearing it forces a rebuild even when the
        // new palette has the same scale and the same light or dark setting.
        shape_.clear();
        markDirty();
    }
}

// Gathers a burst of signals into one refresh: the first sets the flag and starts the timer, and
// later ones return until refresh() clears it. With the card as the timer's context, a destroyed
// card is not called.
void CaptionsCard::markDirty()
{
    if (dirty_) return;
    dirty_ = true;
    QTimer::singleShot(0, this, &CaptionsCard::refresh);
}

// Finds a field by the key build() stored on it; null for a key that has no field.
ColourField* CaptionsCard::colour(const QString& key) const
{
    for (ColourField* f : colours_)
        if (f->property("captionKey").toString() == key) return f;
    return nullptr;
}

// The single path for the card's own buttons, tiles and menu. The size and colour controls go
// through ControlEdits::bind instead. The patch is copied into the edit, so the caller's object
// need not live on.
void CaptionsCard::write(const QString& name, const QJsonObject& patch)
{
    if (ed_) ed_->change(name, [patch](Edit& e) { e.setBook(kBook, patch); });
}

void CaptionsCard::build()
{
    // Deletion is deferred to the event loop, so the old group outlives this call. The lists below
    // point into that group and must be emptied now. The place key has to go too, or buildPlace()
    // could find it unchanged and leave the new row without buttons.
    if (group_) group_->deleteLater();
    colours_.clear();
    place_.clear();
    placeKey_.clear();
    group_ = new InspectorGroup(QStringLiteral("captions"), QStringLiteral("Captions"), QStringLiteral("captions.bubble"),
                                panelTint(PanelTint::Teal, this), std::nullopt, this);
    layout()->addWidget(group_);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit::scaledInt(10));

    auto* switchRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Show captions (preview and export)"), body);
    label->setFont(kit::font(12.5));
    label->setWordWrap(true);
    toggle_ = new Switch(body);
    toggle_->setObjectName(QStringLiteral("captionsOn"));
    toggle_->setToolTip(label->text());
    toggle_->setFocusPolicy(Qt::NoFocus);
    label->setBuddy(toggle_);
    // `clicked` comes from the user's click and not from setChecked(), so showing the document's
    // state writes nothing.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) { write(QStringLiteral("Captions"), {{"on", on}}); });
    switchRow->addWidget(label, 1);
    switchRow->addWidget(toggle_, 0, Qt::AlignVCenter);
    col->addLayout(switchRow);

    QList<Choice> choices;
    for (const Captions::Look& l : Captions::looks())
        choices << Choice{QString::fromLatin1(l.id), QString::fromLatin1(l.label), QString::fromLatin1(l.symbol)};
    looks_ = new ChoiceTiles(choices, QString(), body);
    looks_->setObjectName(QStringLiteral("captionLooks"));
    connect(looks_, &ChoiceTiles::pick, this, [this](const QString& id) {
        // Picking a look also turns captions on, so the choice is visible straight away.
        write(QStringLiteral("Caption look"), {{"look", id}, {"on", true}});
    });
    col->addWidget(looks_);

    size_ = new ScrubField(QStringLiteral("textformat.size"), QStringLiteral("Caption size"), body);
    size_->setObjectName(QStringLiteral("captionSize"));
    size_->setRange(0.6, 1.6);
    ControlEdits::bind(ed_, size_, QStringLiteral("Caption size"), [](Edit& e, double v) {
        e.setBook(kBook, {{"size", CaptionsLogic::storeSize(v)}});
    });
    col->addWidget(size_);

    placeRow_ = new QWidget(body);
    placeBox_ = new QHBoxLayout(placeRow_);
    placeBox_->setContentsMargins(0, 0, 0, 0);
    placeBox_->setSpacing(kit::scaledInt(6));
    typeface_ = new QToolButton(placeRow_);
    typeface_->setObjectName(QStringLiteral("captionTypeface"));
    typeface_->setToolTip(QStringLiteral("Typeface"));
    typeface_->setAutoRaise(true);
    typeface_->setPopupMode(QToolButton::InstantPopup);
    typeface_->setFocusPolicy(Qt::NoFocus);
    typeface_->setFont(kit::font(11));
    typeface_->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(typeface_);
    for (const LTFont& f : LTFont::all()) {
        const QString raw = f.rawValue();
        QAction* a = menu->addAction(f.label());
        a->setObjectName(raw);
        connect(a, &QAction::triggered, this, [this, raw] { write(QStringLiteral("Caption typeface"), {{"macFont", raw}}); });
    }
    typeface_->setMenu(menu);
    // The stretch goes in first, and buildPlace() later inserts its buttons at 0, 1 and 2, which
    // puts them left of it and the typeface button at the right edge.
    placeBox_->addStretch(1);
    placeBox_->addWidget(typeface_);
    col->addWidget(placeRow_);

    for (const ColourSpec& c : colourSpecs()) {
        auto* field = new ColourField(c.label, c.icon, std::nullopt, c.swatches, std::nullopt, body);
        field->setObjectName(QStringLiteral("caption:") + c.key);
        field->setProperty("captionKey", c.key);
        const QString key = c.key;
        ControlEdits::bind(ed_, field, c.label, [key](Edit& e, const std::optional<QString>& colour) {
            // A pick without a colour changes nothing.
            if (colour) e.setBook(kBook, {{key, *colour}});
        });
        colours_ << field;
        col->addWidget(field);
    }
    group_->setContent(body);
    built_ = true;
}

// Makes the bottom, top and capitals buttons again, but only when something they depend on has
// changed. It reads `shown_`, so refresh() must set that first.
void CaptionsCard::buildPlace()
{
    const Captions::Style st = Captions::Style::from(shown_);
    // Joins the states and the scale into one text: captions at the bottom, in capitals, at scale
    // 1 give "011".
    const QString key = QStringLiteral("%1%2%3").arg(st.top).arg(st.upper).arg(kit::uiScale());
    if (key == placeKey_) return;
    placeKey_ = key;
    for (PaintedButton* b : place_) b->deleteLater();
    place_.clear();
    const bool upper = st.upper;
    place_ << iconToggle(QStringLiteral("arrow.down.to.line"), !st.top, QStringLiteral("At the bottom"),
                         [this] { write(QStringLiteral("Caption place"), {{"pos", "bottom"}}); }, placeRow_);
    place_ << iconToggle(QStringLiteral("arrow.up.to.line"), st.top, QStringLiteral("At the top"),
                         [this] { write(QStringLiteral("Caption place"), {{"pos", "top"}}); }, placeRow_);
    // Writes the opposite of the state captured here. That stays right because a change of case
    // alters the key and brings a new button.
    place_ << iconToggle(QStringLiteral("textformat"), upper, QStringLiteral("ALL CAPS"),
                         [this, upper] { write(QStringLiteral("Caption case"), {{"upper", !upper}}); }, placeRow_);
    // The names follow the order in which the buttons were added above; a further button needs a
    // name here as well.
    const char* names[] = {"captionBottom", "captionTop", "captionCaps"};
    for (int i = 0; i < place_.size(); ++i) {
        place_[i]->setObjectName(QString::fromLatin1(names[i]));
        place_[i]->setFixed(QSize(kit::scaledInt(30), kit::scaledInt(26)));
        placeBox_->insertWidget(i, place_[i]);
    }
}

void CaptionsCard::refresh()
{
    if (!ed_) return;
    // Sums up what the controls were built for, for example "1d" for scale 1 in a dark appearance.
    const QString shape = QString::number(kit::uiScale()) + (Theme::isDark(this) ? QStringLiteral("d") : QStringLiteral("l"));
    if (shape != shape_ || !built_) {
        shape_ = shape;
        build();
        // Freshly built controls hold no values yet, so the filling below must run even if the
        // document has not changed.
        dirty_ = true;
    }
    if (!dirty_) return;
    dirty_ = false;
    shown_ = captionsOf(ed_->edit());
    const Captions::Style st = Captions::Style::from(shown_);
    {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(st.on);
    }
    looks_->setCurrent(st.look);
    // A size being dragged is left alone, so a refresh in the middle of the drag does not pull the
    // field away from the user's hand.
    if (!size_->dragging()) size_->setValue(st.size, QString::asprintf("%.1f", st.size));
    buildPlace();
    typeface_->setText(st.font.label());
    const QStringList shown = CaptionsLogic::colourKeys(st.look);
    for (ColourField* f : colours_) {
        const QString key = f->property("captionKey").toString();
        // Takes the stored text instead of the resolved style, so a colour that was never set is
        // passed on as unset. Hidden fields are filled too and are already right when a change of
        // look reveals them.
        f->setCurrent(stored(shown_, key));
        f->setVisible(shown.contains(key));
    }
}

} // namespace sk
