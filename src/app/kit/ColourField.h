#pragma once
#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace sk {

// What a colour field shows for its value, worked out without a display.
namespace ColourFieldLogic {
// The current value as compared: lower-cased; none stays none.
std::optional<QString> cur(const std::optional<QString>& current);
// The value text: the current colour upper-cased, else the automatic choice's name, else empty.
QString valueText(const std::optional<QString>& current, const std::optional<QString>& autoName);
// Whether a swatch is the selected chip: a current colour equal to the swatch lower-cased.
bool swatchSelected(const std::optional<QString>& current, const QString& swatch);
// The preview's fill: the current colour read as a stored colour ("#0b0b0d" for text that is
// not one); none when automatic.
std::optional<QColor> preview(const std::optional<QString>& current);
// The colour the free picker opens on: the current colour, "#8652ff" for automatic or bad text.
QColor pickerStart(const std::optional<QString>& current);
// A stored colour read as a colour, with a fallback for text that is not one.
QColor parse(const QString& text, const QString& fallback);
} // namespace ColourFieldLogic

// The program's control for a colour stored as text ("#" and six hexadecimal digits; none
// means automatic): a caption row with the value and a preview, and a row of round chips (the
// automatic one when there is an automatic choice, one per suggested colour) with the free
// picker at the end. Chips report through `pick`. The free picker is a non-modal colour
// dialog: while it is open every colour it passes through goes to `custom` when the caller
// listens to it (live values), else to `pick`; closing it (or the field leaving the screen
// while it is open) ends the gesture with one `done`.
class ColourField : public QWidget {
    Q_OBJECT
public:
    ColourField(const QString& label, const QString& icon, const std::optional<QString>& current,
                const QStringList& swatches, const std::optional<QString>& autoName = std::nullopt,
                QWidget* parent = nullptr);
    ~ColourField() override;

    // A colour as stored: "#" and two lower-case hexadecimal digits per sRGB component, each
    // component times 255 truncated toward zero, no alpha; components outside 0…1 are clamped.
    // None for a colour that cannot be converted.
    static std::optional<QString> hex(const QColor& colour);

    void setCurrent(const std::optional<QString>& current);
    std::optional<QString> current() const { return current_; }
    QString label() const { return label_; }
    QStringList swatches() const { return swatches_; }
    std::optional<QString> autoName() const { return auto_; }
    // Whether picker colours go to `custom` (someone listens to it) rather than to `pick`.
    bool customLive() const;

    QList<QAbstractButton*> chips() const { return chips_; }
    QAbstractButton* autoChip() const { return autoChip_; }
    QAbstractButton* pickerButton() const { return pickerButton_; }
    // Opens the free picker (the picker chip's action); the open dialog, or null.
    QColorDialog* openPicker();
    QColorDialog* picker() const { return picker_; }
    // Feeds a colour as the open picker would (tests and the picker itself).
    void pickerMoved(const QColor& colour);
    // Closes the picker; the gesture ends with `done`.
    void closePicker();

    QSize sizeHint() const override;

signals:
    // A swatch string, or none for the automatic chip; picker colours too when not live.
    void pick(const std::optional<QString>& colour);
    // The picker's colours, when connected (the caller applies them as live values).
    void custom(const QString& colour);
    // The picker has closed.
    void done();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void build();
    void relayout();

    QString label_, icon_;
    std::optional<QString> current_;
    QStringList swatches_;
    std::optional<QString> auto_;
    QList<QAbstractButton*> chips_;
    QAbstractButton* autoChip_ = nullptr;
    QAbstractButton* pickerButton_ = nullptr;
    QPointer<QColorDialog> picker_;
};

} // namespace sk
