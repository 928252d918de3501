/*
 * Shows one colour setting as a caption row with its value and preview, over a row of round chips:
 * an optional automatic one, the swatches and a picker. The current value is an optional text, and
 * no value stands for automatic. A chip click emits `pick`, while the held value changes only
 * through setCurrent. The picker chip opens a live dialog whose colours go out as `custom` when
 * something is connected to that signal and as `pick` otherwise. `done` follows once the dialog is
 * destroyed, unless the field itself goes first.
 */
#include "kit/ColourField.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "render/Colors.h"
#include <QAbstractButton>
#include <QColorDialog>
#include <QConicalGradient>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sk {

namespace ColourFieldLogic {

std::optional<QString> cur(const std::optional<QString>& current)
{
    if (!current) return std::nullopt;
    return current->toLower();
}

QString valueText(const std::optional<QString>& current, const std::optional<QString>& autoName)
{
    if (current) return current->toUpper();
    return autoName.value_or(QString());
}

// Compared as text without regard to case: "#FFF" equals "#fff" but not "#ffffff". With no current
// value no swatch is selected.
bool swatchSelected(const std::optional<QString>& current, const QString& swatch)
{
    const auto c = cur(current);
    return c && *c == swatch.toLower();
}

// Chips, preview and picker all read colour text through here, so a readable text gives the same
// colour in each of them; only the fallback differs.
QColor parse(const QString& text, const QString& fallback)
{
    return Titles::color(QJsonValue(text), fallback).toQColor();
}

std::optional<QColor> preview(const std::optional<QString>& current)
{
    if (!current) return std::nullopt;
    return parse(current->toLower(), QStringLiteral("#0b0b0d"));
}

QColor pickerStart(const std::optional<QString>& current)
{
    // Unlike the preview this gives a colour even with no value, as the dialog has to open on one.
    return parse(current.value_or(QString()), QStringLiteral("#8652ff"));
}

} // namespace ColourFieldLogic

// Gives "#rrggbb" in lower case and drops alpha. An invalid colour gives nothing, and pickerMoved
// then stays silent.
std::optional<QString> ColourField::hex(const QColor& colour)
{
    if (!colour.isValid()) return std::nullopt;
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid()) return std::nullopt;
    auto digit = [](float component) {
        // Truncated toward zero, not rounded: 0.5 gives 127 (7f).
        const double v = std::isfinite(component) ? std::clamp(double(component), 0.0, 1.0) : 0.0;
        return int(v * 255);
    };
    return QStringLiteral("#%1%2%3")
        .arg(digit(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(digit(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(digit(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toLower();
}

namespace {

// A round chip: 17 × 17 content with a faint ring, 2 of padding and a 2-wide selection ring.
class Chip : public QAbstractButton {
public:
    enum class Kind { Auto, Swatch, Picker };
    Chip(QWidget* parent, Kind kind, QColor fill) : QAbstractButton(parent), fill_(fill), kind_(kind)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        SYButtonStyle::apply(this);
    }
    static double side() { return 17 + 2 * 2; }
    bool selected = false;
    QColor fill_;

    QSize sizeHint() const override
    {
        const int s = kit::scaledInt(side());
        return {s, s};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const double s = kit::uiScale();
        // Drawn at the size the field gives the chip: smaller than its own when the row is short.
        const double d = std::min<double>({side() * s, double(width()), double(height())});
        const QRectF outer(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d));
        // A chip squeezed to 15 at scale 1 keeps the 2 of padding, so its content shrinks to 11.
        const QRectF content = outer.adjusted(2 * s, 2 * s, -2 * s, -2 * s);
        p.setPen(Qt::NoPen);
        switch (kind_) {
        case Kind::Auto:
            p.setBrush(kit::primary(dark, 0.08));
            p.drawEllipse(content);
            {
                const double g = 8 * s * 1.2;
                icons::paint(p, QRectF(content.center() - QPointF(g / 2, g / 2), QSizeF(g, g)), QStringLiteral("wand.and.stars"), kit::primary(dark, 0.85));
            }
            break;
        case Kind::Swatch:
            p.setBrush(fill_);
            p.drawEllipse(content);
            break;
        case Kind::Picker: {
            // A colour wheel ring around the colour the picker opens on.
            QConicalGradient wheel(content.center(), 90);
            const QColor stops[] = {Qt::red, Qt::magenta, Qt::blue, Qt::cyan, Qt::green, Qt::yellow, Qt::red};
            // Six equal steps; red stands at both ends, so the wheel closes without a seam.
            for (int i = 0; i < 7; ++i) wheel.setColorAt(i / 6.0, stops[i]);
            p.setBrush(wheel);
            p.drawEllipse(content);
            p.setBrush(fill_);
            const double in = 3.5 * s;
            p.drawEllipse(content.adjusted(in, in, -in, -in));
            break;
        }
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kit::primary(dark, 0.22), 1));
        p.drawEllipse(content.adjusted(0.5, 0.5, -0.5, -0.5));
        if (selected) {
            p.setPen(QPen(Theme::limeInk().resolve(dark), 2 * s));
            // A pen 2 wide drawn 1 in from the edge fills exactly the padding around the content.
            p.drawEllipse(outer.adjusted(s, s, -s, -s));
        }
    }

private:
    Kind kind_;
};

} // namespace

ColourField::ColourField(const QString& label, const QString& icon, const std::optional<QString>& current,
                         const QStringList& swatches, const std::optional<QString>& autoName, QWidget* parent)
    : QWidget(parent), label_(label), icon_(icon), current_(current), swatches_(swatches), auto_(autoName)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    build();
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key != QLatin1String("uiScale")) return;
        setFixedHeight(sizeHint().height());
        relayout();
    });
}

ColourField::~ColourField()
{
    // The picker goes with the field. Its gesture was closed when the field left the screen
    // (hideEvent); a field deleted while still shown says nothing more, since whoever listens
    // may be going away with it (the editor closes an open gesture itself at its next step).
    if (picker_) {
        // Must come before the delete, which would otherwise emit `done` through the destroyed
        // signal while the field is being torn down.
        picker_->disconnect(this);
        delete picker_;
    }
}

bool ColourField::customLive() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&ColourField::custom));
}

void ColourField::build()
{
    if (auto_) {
        auto* chip = new Chip(this, Chip::Kind::Auto, QColor());
        chip->setToolTip(*auto_);
        chip->setObjectName(QStringLiteral("auto"));
        connect(chip, &QAbstractButton::clicked, this, [this] { emit pick(std::nullopt); });
        autoChip_ = chip;
    }
    for (const QString& swatch : swatches_) {
        auto* chip = new Chip(this, Chip::Kind::Swatch, ColourFieldLogic::parse(swatch, QStringLiteral("#0b0b0d")));
        chip->setToolTip(swatch.toUpper());
        chip->setObjectName(swatch);
        connect(chip, &QAbstractButton::clicked, this, [this, swatch] { emit pick(swatch); });
        chips_ << chip;
    }
    auto* picker = new Chip(this, Chip::Kind::Picker, ColourFieldLogic::pickerStart(current_));
    picker->setToolTip(QStringLiteral("Any colour"));
    picker->setObjectName(QStringLiteral("picker"));
    connect(picker, &QAbstractButton::clicked, this, [this] { openPicker(); });
    pickerButton_ = picker;
    setCurrent(current_);
    setFixedHeight(sizeHint().height());
}

void ColourField::setCurrent(const std::optional<QString>& current)
{
    current_ = current;
    if (autoChip_) static_cast<Chip*>(autoChip_)->selected = !current_.has_value();
    for (int i = 0; i < chips_.size(); ++i)
        static_cast<Chip*>(chips_[i])->selected = ColourFieldLogic::swatchSelected(current_, swatches_[i]);
    // The picker chip gets no selection ring; its centre shows the current colour, also one
    // outside the swatches.
    static_cast<Chip*>(pickerButton_)->fill_ = ColourFieldLogic::pickerStart(current_);
    for (auto* b : findChildren<QAbstractButton*>()) b->update();
    update();
}

QSize ColourField::sizeHint() const
{
    const double s = kit::uiScale();
    const double caption = std::max(16 * s, QFontMetricsF(kit::font(11, QFont::DemiBold)).height());
    // At scale 1 with a caption of 16 this is 8 + 16 + 7 + 21 + 8 = 60. relayout() and
    // paintEvent() repeat the caption formula, and all three must agree or the chips run into the
    // caption.
    const double h = 8 * s + caption + 7 * s + Chip::side() * s + 8 * s;
    // Each chip counts 21 plus a gap of 5, the picker included: six swatches with the automatic
    // chip make 8 × 26 = 208, or 224 with the margins.
    const double chipsW = (Chip::side() + 5) * (swatches_.size() + (auto_ ? 1 : 0) + 1) * s;
    return {int(std::ceil(std::max(chipsW + 16 * s, 220 * s))), int(std::ceil(h))};
}

void ColourField::resizeEvent(QResizeEvent*) { relayout(); }

void ColourField::relayout()
{
    const double s = kit::uiScale();
    const double caption = std::max(16 * s, QFontMetricsF(kit::font(11, QFont::DemiBold)).height());
    const double top = 8 * s + caption + 7 * s;
    const int full = kit::scaledInt(Chip::side());
    // The chips, the flexible space (at least 4) and the picker share the row. A short row first
    // closes the gaps between the chips (down to 2), then shrinks every chip alike, so no chip
    // ever lies under the picker.
    const int n = int(chips_.size()) + (autoChip_ ? 1 : 0);
    const double room = width() - 16 * s - 4 * s;
    // At scale 1 a width of 220 leaves room for 200. Eight chips and the picker need 9 × 21 + 8 ×
    // 5 = 229, so the gap drops to 2; they still need 205, so the side becomes (200 − 16) / 9,
    // about 20.4, drawn as 20.
    double side = full, gap = 5 * s;
    if (n > 0 && (n + 1) * side + n * gap > room) {
        gap = std::max(2 * s, (room - (n + 1) * side) / n);
        if ((n + 1) * side + n * gap > room) side = std::max(1.0, (room - n * gap) / (n + 1));
    }
    // Rounded down so a chip does not exceed its share; x below keeps the fraction, so rounding
    // errors do not add up along the row.
    const int px = int(std::floor(side));
    const double y = top + (full - px) / 2.0;
    double x = 8 * s;
    auto placeAt = [&](QAbstractButton* b) {
        b->setGeometry(int(std::floor(x)), int(std::lround(y)), px, px);
        x += side + gap;
    };
    if (autoChip_) placeAt(autoChip_);
    for (auto* c : chips_) placeAt(c);
    // The picker sits at the right end, after a flexible space.
    pickerButton_->setGeometry(int(std::lround(width() - 8 * s - px)), int(std::lround(y)), px, px);
}

void ColourField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    const double s = kit::uiScale();
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(kit::primary(dark, 0.035));
    p.drawRoundedRect(r, 9 * s, 9 * s);
    // The caption row: symbol, label, space, value text, preview.
    const double caption = std::max(16 * s, QFontMetricsF(kit::font(11, QFont::DemiBold)).height());
    const QRectF row(8 * s, 8 * s, r.width() - 16 * s, caption);
    double x = row.left();
    const double glyph = 11 * s * 1.15;
    icons::paint(p, QRectF(x + (14 * s - glyph) / 2, row.center().y() - glyph / 2, glyph, glyph), icon_, kit::secondary(dark));
    x += 14 * s + 6 * s;
    // The preview has a fixed place at the right, the value text takes what it needs beside it,
    // and the label gets what is left. At scale 1 and a width of 220 the preview starts at 188 and
    // the label at 28; a value 50 wide leaves 188 − 6 − 50 − 4 − 28 = 100 for the label.
    const QRectF swatch(row.right() - 24 * s, row.center().y() - 8 * s, 24 * s, 16 * s);
    if (const auto fill = ColourFieldLogic::preview(current_)) {
        p.setBrush(*fill);
        p.drawRoundedRect(swatch, 4 * s, 4 * s);
    } else {
        const double g = 9 * s * 1.2;
        icons::paint(p, QRectF(swatch.center() - QPointF(g / 2, g / 2), QSizeF(g, g)), QStringLiteral("wand.and.stars"), kit::secondary(dark));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kit::primary(dark, 0.25), 1));
    p.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 3.5 * s, 3.5 * s);
    const QFont vf = kit::font(10, QFont::Normal, true);
    const QString value = ColourFieldLogic::valueText(current_, auto_);
    // The extra 1 keeps rounding from eliding a value that fits; the cap keeps a long one from
    // running over the symbol.
    const double valueW = std::min(QFontMetricsF(vf).horizontalAdvance(value) + 1, std::max(0.0, swatch.left() - 6 * s - x));
    const QRectF valueRect(swatch.left() - 6 * s - valueW, row.top(), valueW, row.height());
    p.setFont(vf);
    p.setPen(kit::secondary(dark));
    p.drawText(valueRect, Qt::AlignVCenter | Qt::AlignRight, QFontMetricsF(vf).elidedText(value, Qt::ElideRight, valueW));
    const QFont lf = kit::font(11, QFont::DemiBold);
    const double labelW = std::max(0.0, valueRect.left() - 4 * s - x);
    p.setFont(lf);
    p.setPen(kit::primary(dark, 0.85));
    p.drawText(QRectF(x, row.top(), labelW, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(lf).elidedText(label_, Qt::ElideRight, labelW));
}

QColorDialog* ColourField::openPicker()
{
    // One picker per field: a second click brings the open one forward.
    if (picker_) {
        picker_->raise();
        picker_->activateWindow();
        return picker_;
    }
    // Non-modal, without OK and Cancel: every colour it passes through applies at once, and
    // closing it ends the gesture.
    auto* dialog = new QColorDialog(ColourFieldLogic::pickerStart(current_), window());
    dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(label_);
    // Closing deletes the dialog, and its destroyed signal is what sends `done`.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // Connected after the start colour is set, so setting it is not reported as a choice.
    connect(dialog, &QColorDialog::currentColorChanged, this, &ColourField::pickerMoved);
    connect(dialog, &QObject::destroyed, this, [this] { emit done(); });
    picker_ = dialog;
    dialog->show();
    return dialog;
}

void ColourField::pickerMoved(const QColor& colour)
{
    const auto text = hex(colour);
    if (!text) return;
    // A colour goes out through one of the two signals, never both.
    if (customLive()) emit custom(*text);
    else emit pick(*text);
}

void ColourField::closePicker()
{
    // The deletion runs later from the event loop, so `done` arrives after this call returns.
    if (picker_) picker_->close();
}

// Minimising the window can also send a hide event, but isVisible() stays true then, so the picker
// stays open.
void ColourField::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // The field leaving the screen closes its picker (and with it the gesture).
    if (picker_ && !isVisible()) closePicker();
}

} // namespace sk
