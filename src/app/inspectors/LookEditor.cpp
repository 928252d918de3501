/*
 * Shows and picks the look of a title: its style, accent colour and typeface. LookEditor holds the
 * current values but does not change them on a click; it emits the choice, and the display moves
 * when setValues() brings the new values in and refresh() spreads them over the preview, chip,
 * dots and combo box. The preview and the gallery tiles are LTSwatch widgets, which repaint on one
 * shared timer while shown. Each has an LTLayerView that keeps its built title and only poses it
 * for the current loop time, building again when the look differs.
 */
#include "inspectors/LookEditor.h"
#include "kit/ButtonStyle.h"
#include "kit/ColourField.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "render/NameTitles.h"
#include "render/Renderer.h"
#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// The ring colour that marks a selected accent dot or swatch.
const QColor lime(169, 139, 255);

// The one clock every visible swatch follows, so twelve tiles cost one timer.
class LoopClock : public QObject {
public:
    static LoopClock& shared()
    {
        // Allocated once and not deleted, so a swatch destroyed late in shutdown can still detach
        // from it.
        static auto* c = new LoopClock;
        return *c;
    }
    void attach(QWidget* w)
    {
        // A widget is listed once however often it attaches, and the timer runs only while the
        // list has entries.
        if (!watchers_.contains(w)) watchers_ << w;
        if (!timer_.isActive()) timer_.start();
    }
    void detach(QWidget* w)
    {
        // Harmless for a widget that is not listed: a swatch that was hidden and then deleted
        // detaches twice.
        watchers_.removeAll(w);
        if (watchers_.isEmpty()) timer_.stop();
    }

private:
    LoopClock()
    {
        // 33 ms gives about 30 repaints a second.
        timer_.setInterval(33);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // update() only queues a paint, so no widget is drawn, and the list is not changed,
            // inside this loop.
            for (QWidget* w : watchers_) w->update();
        });
    }
    QTimer timer_;
    QList<QWidget*> watchers_;
};

// A style that LTStyle does not know is shown by its raw value, so the label is not blank.
QString styleLabel(const QString& raw)
{
    const auto s = LTStyle::fromRawValue(raw);
    return s ? s->label() : raw;
}

// A round accent swatch.
class AccentDot : public QAbstractButton {
public:
    AccentDot(const QString& colour, bool selected, QWidget* parent) : QAbstractButton(parent), colour_(colour), selected_(selected)
    {
        setToolTip(QStringLiteral("Colour"));
        setCursor(Qt::PointingHandCursor);
        // Without a focus policy a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        SYButtonStyle::apply(this);
    }
    QSize sizeHint() const override { return {kit::scaledInt(20), kit::scaledInt(20)}; }
    void setSelected(bool on) { selected_ = on; update(); }
    void setColour(const QString& c) { colour_ = c; update(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = kit::scaled(18);
        // Centres the 18-point circle in whatever size the layout gives; the 20-point hint leaves
        // a point of margin on each side.
        const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(Titles::color(colour_, QStringLiteral("#0b0b0d")).toQColor());
        p.drawEllipse(r);
        p.setBrush(Qt::NoBrush);
        if (selected_) p.setPen(QPen(lime, 2));
        else p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));
        // The ring is drawn one pixel inside the disc's edge, so the 2-wide pen stays within the
        // filled circle.
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }

private:
    QString colour_;
    bool selected_;
};

// A tile of the gallery: the swatch, the label and the two-line hint.
class GalleryTile : public QAbstractButton {
public:
    GalleryTile(const QString& style, const QString& accent, const QString& font, bool selected, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(style);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        SYButtonStyle::apply(this);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto* swatch = new LTSwatch(style, accent, font, selected, this);
        // The swatch and both labels cover the tile, so they let the mouse through; otherwise they
        // would take the clicks meant for the button.
        swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps the 44 : 15 shape: 200 * 15 / 44 is 68.18, cut to 68.
        swatch->setFixedSize(200, int(200 * 15.0 / 44.0));
        auto* label = new QLabel(styleLabel(style), this);
        label->setFont(kit::font(13, QFont::DemiBold));
        auto* hint = new QLabel(styleHint(style), this);
        hint->setFont(kit::font(11));
        hint->setWordWrap(true);
        QPalette p = hint->palette();
        p.setColor(QPalette::WindowText, kit::secondary(this));
        hint->setPalette(p);
        hint->setFixedHeight(QFontMetrics(hint->font()).lineSpacing() * 2);  // two lines, always
        hint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(hint)}) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(swatch);
        col->addWidget(label);
        col->addWidget(hint);
        setFixedWidth(200);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; the child widgets
    // do all the drawing.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

QString styleHint(const QString& style)
{
    static const QList<std::pair<QString, QString>> hints = {
        {"slide", "A clean bar that slides in from the side"},
        {"glass", "Frosted panel that floats up softly"},
        {"wipe", "Bold colour block that wipes open"},
        {"pop", "Rounded badge that pops in with a bounce"},
        {"kinetic", "Big letters that rise one by one, no box"},
        {"line", "Minimal: a line draws, the name rises from it"},
        {"split", "Name and role slide in from opposite sides"},
        {"broadcast", "News-style bar with a coloured tab"},
        {"neon", "Dark panel with a glowing edge that flickers on"},
        {"type", "The name types itself out"},
        {"gradient", "Colour pill with a light sweep across it"},
        {"stack", "Two stacked blocks that wipe open in turn"}};
    for (const auto& [k, v] : hints)
        if (k == style) return v;
    // An unlisted style has an empty hint; the tile keeps its two-line height all the same.
    return {};
}

// ---- LTLayerView ----

LTLayerView::LTLayerView() = default;
LTLayerView::~LTLayerView() = default;

QString LTLayerView::key(const QString& style, const QString& accent, const QString& font) { return style + accent + font; }

// Only stores the look. The title is built by the next paint(), so several calls in a row cost one
// build at most.
void LTLayerView::set(const QString& style, const QString& accent, const QString& font)
{
    style_ = style;
    accent_ = accent;
    font_ = font;
}

void LTLayerView::paint(QPainter& p, double width, double lt, double dur)
{
    const QString k = key(style_, accent_, font_);
    // Building is the costly part, so it happens on the first paint and when the look differs from
    // the one last built. In between, each frame only moves the existing title in time.
    if (!built_ || k != key_) {
        // Sample content for the preview; only the accent and the typeface come from the caller.
        const QJsonObject row{{"type", "lt"},   {"name", "Maya Okafor"}, {"role", "Guest"},
                              {"pos", "BL"},    {"accent", accent_},     {"macFont", font_}};
        // An unknown style is previewed as Slide.
        const LTStyle style = LTStyle::fromRawValue(style_).value_or(LTStyle::Slide);
        // The title is laid out once on a fixed 520 by 177 canvas, close to 44 : 15, whatever size
        // the swatch has.
        built_ = std::make_unique<LTTitle>(style.title(Overlay(row), QSizeF(520, 177), std::nullopt, QJsonObject{}));
        key_ = k;
        ++builds_;
    }
    built_->apply(lt, dur);
    // Scales the canvas to the asked width: a 200-wide swatch draws at 200 / 520, about 0.38. The
    // caller has already moved the painter to the swatch's corner.
    if (built_->root) render(*built_->root, p, width / 520.0);
}

// ---- LTSwatch ----

LTSwatch::LTSwatch(const QString& style, const QString& accent, const QString& font, bool selected, QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setLook(style, accent, font, selected);
}

void LTSwatch::setLook(const QString& style, const QString& accent, const QString& font, bool selected)
{
    style_ = style;
    accent_ = accent;
    font_ = font;
    selected_ = selected;
    view_.set(style, accent, font);
    update();
}

// Returned by reference so that a caller can pin the time. While it holds a value, swatches draw
// that same moment on every paint; when it is empty they follow the system clock.
std::optional<double>& LTSwatch::fixedClock()
{
    static std::optional<double> clock;
    return clock;
}

double LTSwatch::loopTime()
{
    const double now = fixedClock() ? *fixedClock() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The phase comes from the clock and not from when a swatch appeared, so swatches run in step.
    // A time of 10.0 s gives 10.0 - 2 * 3.6 = 2.8 s into the loop.
    return std::fmod(now, 3.6);
}

QSize LTSwatch::sizeHint() const { return {kit::scaledInt(240), kit::scaledInt(240 * 15.0 / 44.0)}; }

// A swatch deleted while it shows gets no hide event: it leaves the clock here.
LTSwatch::~LTSwatch() { LoopClock::shared().detach(this); }

void LTSwatch::showEvent(QShowEvent*) { LoopClock::shared().attach(this); }
void LTSwatch::hideEvent(QHideEvent*) { LoopClock::shared().detach(this); }

void LTSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile keeps 44 : 15 within the space it is given.
    double w = width(), h = w * 15.0 / 44.0;
    // Too little height makes the height decide. In 300 by 60, the full width would need 102, so h
    // becomes 60 and w 176, with 62 left free on each side.
    if (h > height()) {
        h = height();
        w = h * 44.0 / 15.0;
    }
    const QRectF r((width() - w) / 2, (height() - h) / 2, w, h);
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    g.setColorAt(1, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    p.fillPath(clip, g);
    p.save();
    // Keeps moving parts of the title inside the rounded corners; restore() lifts the clip and the
    // shift again before the border is drawn.
    p.setClipPath(clip);
    p.translate(r.topLeft());
    // The title is told it lasts 3.2 s while the loop runs 3.6 s, so the last 0.4 s of each round
    // lies past its end.
    view_.paint(p, w, loopTime(), 3.2);
    p.restore();
    p.setBrush(Qt::NoBrush);
    if (selected_) p.setPen(QPen(lime, 2));
    else p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- LookEditor ----

const QStringList& LookEditor::accents()
{
    static const QStringList a = {"#8652ff", "#a98bff", "#ff6369", "#f1a10d", "#3dd68c", "#6ba4ff", "#ffffff"};
    return a;
}

// Case is ignored, so a stored "#FF6369" still marks the "#ff6369" dot.
bool LookEditor::accentSelected(const QString& accent, const QString& entry) { return accent.toLower() == entry.toLower(); }

namespace {
// The chip in the style tile's top-trailing corner: the style's label (or "Choose a style")
// with the gallery symbol, on a dark capsule.
class StyleChip : public QWidget {
public:
    explicit StyleChip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("styleChip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return text_; }
    void setText(const QString& text)
    {
        text_ = text;
        // The chip is in no layout, so this does not resize it; after a new text the button's
        // placeChip() has to be called, as refresh() does.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(kit::font(11, QFont::DemiBold));
        // From left to right: 7 padding, 10 symbol, 4 gap, the text, 7 padding. At scale 1 a text
        // 50 wide gives 78. Rounding up keeps the last letter whole, and paintEvent() uses the
        // same offsets.
        return {int(std::ceil(7 * kit::uiScale() + glyph() + 4 * kit::uiScale() + m.horizontalAdvance(text_) + 7 * kit::uiScale())),
                int(std::ceil(m.height() + 6 * kit::uiScale()))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.72f));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const double s = kit::uiScale(), g = glyph();
        icons::paint(p, QRectF(7 * s, (r.height() - g) / 2, g, g), QStringLiteral("square.grid.2x2"), Qt::white);
        p.setFont(kit::font(11, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(QRectF(7 * s + g + 4 * s, 0, r.width() - 7 * s - g - 4 * s, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    static double glyph() { return 10 * kit::uiScale(); }
    QString text_;
};

// The clickable area behind the preview. It draws nothing itself and has no layout: its resize
// handler stretches the swatch over it and places the chip. Its height follows its width, so 440
// wide asks for 150 high.
class StyleButton : public QAbstractButton {
public:
    explicit StyleButton(QWidget* parent) : QAbstractButton(parent)
    {
        setToolTip(QStringLiteral("Browse every style"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        SYButtonStyle::apply(this);
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Set by LookEditor after construction; placeChip() does nothing until then. The chip is a
    // child of the button, which deletes it.
    StyleChip* chip = nullptr;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(w * 15.0 / 44.0); }
    QSize sizeHint() const override { return {kit::scaledInt(240), kit::scaledInt(240 * 15.0 / 44.0)}; }
    // The chip sits 6 points in from the top-trailing corner, whole: at its own width when the
    // tile has room, else as wide as the tile allows.
    void placeChip()
    {
        if (!chip) return;
        const int pad = kit::scaledInt(6);
        const QSize hint = chip->sizeHint();
        // With a padding of 6, a tile 100 wide leaves 88, so a chip that wants 120 gets 88. The
        // inner max keeps the width from going negative in a tile narrower than its padding.
        const int w = std::min(hint.width(), std::max(0, width() - 2 * pad));
        chip->setGeometry(width() - pad - w, pad, w, hint.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override
    {
        // Only the swatch fills the tile; the cast passes over the chip, which is placed
        // separately.
        for (QObject* o : children())
            if (auto* s = qobject_cast<LTSwatch*>(o)) s->setGeometry(rect());
        placeChip();
    }
};
} // namespace

LookEditor::LookEditor(QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit::scaledInt(10));

    auto* button = new StyleButton(this);
    button->setObjectName(QStringLiteral("styleButton"));
    // Drawn with the members' initial values for now; refresh() at the end of the constructor sets
    // the real state.
    preview_ = new LTSwatch(QStringLiteral("slide"), accent_, font_, true, button);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->chip = new StyleChip(button);
    chip_ = button->chip;
    connect(button, &QAbstractButton::clicked, this, [this] { openGallery(); });
    styleButton_ = button;
    col->addWidget(button);

    auto* row = new QHBoxLayout;
    row->setSpacing(kit::scaledInt(6));
    for (const QString& a : accents()) {
        auto* dot = new AccentDot(a, false, this);
        dot->setObjectName(a);
        // Only reports the choice. The ring moves when the owner answers with setValues().
        connect(dot, &QAbstractButton::clicked, this, [this, a] { emit accentChosen(a); });
        row->addWidget(dot);
        // Kept in the order of accents(), because refresh() pairs dots and colours by index.
        accentButtons_ << dot;
    }
    // The free-colour dot stays out of accentButtons_, so refresh() gives it a colour but no ring.
    auto* well = new AccentDot(QString(), false, this);
    well->setObjectName(QStringLiteral("anyColour"));
    well->setToolTip(QStringLiteral("Any colour"));
    connect(well, &QAbstractButton::clicked, this, [this] {
        const QColor start = Titles::color(accent_, QStringLiteral("#0b0b0d")).toQColor();
        const QColor c = QColorDialog::getColor(start, this, QStringLiteral("Any colour"));
        // A cancelled dialog returns an invalid colour, and then nothing is emitted.
        if (c.isValid()) emit accentChosen(hex(c));
    });
    row->addWidget(well);
    well_ = well;
    row->addStretch(1);
    col->addLayout(row);

    typeface_ = new QComboBox(this);
    typeface_->setObjectName(QStringLiteral("typeface"));
    typeface_->setFont(kit::font(11));
    typeface_->setToolTip(QStringLiteral("Typeface"));
    for (const LTFont& f : LTFont::all()) typeface_->addItem(f.label(), f.rawValue());
    // activated fires only when the user picks an entry, not on the setCurrentIndex() in
    // refresh(), so showing a value does not report it back as a choice.
    connect(typeface_, &QComboBox::activated, this, [this](int i) { emit fontChosen(typeface_->itemData(i).toString()); });
    auto* frow = new QHBoxLayout;
    auto* flabel = new QLabel(QStringLiteral("Typeface"), this);
    flabel->setFont(kit::font(11));
    frow->addWidget(flabel);
    frow->addWidget(typeface_, 1);
    col->addLayout(frow);
    refresh();
}

void LookEditor::setValues(const std::optional<QString>& style, const QString& accent, const QString& font)
{
    style_ = style;
    accent_ = accent;
    font_ = font;
    refresh();
}

// Pushes the stored values into every control and emits nothing. With no style set, the preview
// plays "slide" while the chip asks for a choice.
void LookEditor::refresh()
{
    // An unreadable accent: the title builder draws its default accent.
    preview_->setLook(style_.value_or(QStringLiteral("slide")), accent_, font_, true);
    static_cast<StyleChip*>(chip_)->setText(style_ ? styleLabel(*style_) : QStringLiteral("Choose a style"));
    // The new text changes the chip's wanted width, so it is placed again.
    static_cast<StyleButton*>(styleButton_)->placeChip();
    for (int i = 0; i < accentButtons_.size(); ++i)
        static_cast<AccentDot*>(accentButtons_[i])->setSelected(accentSelected(accent_, accents()[i]));
    // The free colour shows the current accent (near-black when it cannot be read).
    static_cast<AccentDot*>(well_)->setColour(accent_);
    const int at = typeface_->findData(font_);
    // A typeface that is not in the list shows the first entry; font_ itself keeps its value.
    typeface_->setCurrentIndex(at < 0 ? 0 : at);
}

// Works in global coordinates. QRect::right() is the last pixel inside, hence the + 1 terms. With
// a screen 0 to 1919, an anchor from 1500 to 1799, a width of 660 and a gap of 8, the trailing
// side would start at 1808 and end past 1920, so x becomes 1500 - 8 - 660 = 832.
QRect LookEditor::placeBeside(const QRect& anchor, const QSize& size, const QRect& avail, int gap)
{
    int x = anchor.right() + 1 + gap;
    if (x + size.width() > avail.right() + 1) {
        const int leading = anchor.left() - gap - size.width();
        // The side with more room wins when neither has enough.
        if (leading >= avail.left() || anchor.left() - avail.left() > avail.right() - anchor.right()) x = leading;
    }
    // Pulls the popup back on screen, over the anchor if need be. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp requires; a popup larger than the
    // screen thus starts at its left or top edge.
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() + 1 - size.width()));
    const int y = std::clamp(anchor.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

// A colour that cannot be written as hex leaves the current accent in place.
QString LookEditor::hex(const QColor& colour) const { return ColourField::hex(colour).value_or(accent_); }

QWidget* LookEditor::openGallery()
{
    // A gallery already on record is returned as it is, so a second one is not stacked on it.
    if (gallery_) return gallery_;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("styleGallery"));
    // A Qt::Popup closes on a click outside it, and closing also deletes it with its tiles, so
    // each opening builds tiles for the current accent and typeface.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedSize(660, 520);
    auto* box = new QVBoxLayout(popup);
    box->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(14);
    int i = 0;
    for (const LTStyle& s : LTStyle::all()) {
        const QString raw = s.rawValue();
        auto* tile = new GalleryTile(raw, accent_, font_, style_ && *style_ == raw, grid);
        // Handlers of styleChosen run before the close and may destroy the popup, for instance by
        // deleting this editor, its parent. The guarded pointer is then null and the close is
        // skipped.
        QPointer<QFrame> pp(popup);
        connect(tile, &QAbstractButton::clicked, this, [this, raw, pp] {
            emit styleChosen(raw);
            if (pp) pp->close();
        });
        // Three tiles to a row: index 4 lands in row 1, column 1.
        g->addWidget(tile, i / 3, i % 3, Qt::AlignTop | Qt::AlignHCenter);
        ++i;
    }
    // Twelve styles fill rows 0 to 3; the stretch below them takes up spare height, so the rows
    // stay packed at the top.
    g->setRowStretch(4, 1);
    scroll->setWidget(grid);
    box->addWidget(scroll);
    // Beside the style button, on its trailing side when the screen has room there, else on its
    // leading side; kept within the screen's available area either way.
    const QRect anchor(styleButton_->mapToGlobal(QPoint(0, 0)), styleButton_->size());
    QScreen* screen = styleButton_->screen();
    // Without a screen, the area is just the popup's size at the button's corner, which makes
    // placeBeside() return that corner.
    const QRect avail = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), popup->size());
    popup->move(placeBeside(anchor, popup->size(), avail, 8).topLeft());
    popup->show();
    gallery_ = popup;
    return popup;
}

} // namespace sk
