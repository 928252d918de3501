#pragma once
#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPainter;

namespace sk {

struct LTTitle;

// The one-line description of a name-title style under its label in the gallery.
QString styleHint(const QString& style);

// A working name title of one style, accent and typeface on a 520 × 177 canvas, drawn at the
// widget's width and posed at a local time. A change of time only poses the built layers; a
// change of style, accent or typeface builds them again.
class LTLayerView {
public:
    LTLayerView();
    ~LTLayerView();
    // The key a tree is built for: the style, the accent and the typeface run together.
    static QString key(const QString& style, const QString& accent, const QString& font);
    void set(const QString& style, const QString& accent, const QString& font);
    void paint(QPainter& p, double width, double lt, double dur);
    int builds() const { return builds_; }

private:
    QString style_, accent_, font_, key_;
    std::unique_ptr<LTTitle> built_;
    int builds_ = 0;
};

// A looping preview tile of a style: every tile plays the same 3.6 s cycle in step (3.2 s of
// title, 0.4 s of empty tile), drawn on a grey gradient in a rounded tile, outlined when selected.
class LTSwatch : public QWidget {
    Q_OBJECT
public:
    LTSwatch(const QString& style, const QString& accent, const QString& font, bool selected, QWidget* parent = nullptr);
    ~LTSwatch() override;
    void setLook(const QString& style, const QString& accent, const QString& font, bool selected);
    QString style() const { return style_; }
    bool selected() const { return selected_; }
    const LTLayerView& layers() const { return view_; }
    // The loop's local time now; a fixed clock (seconds) replaces the wall clock when set, so
    // pictures can be taken at chosen moments.
    static double loopTime();
    static std::optional<double>& fixedClock();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(w * 15.0 / 44.0); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QString style_, accent_, font_;
    bool selected_ = false;
    LTLayerView view_;
};

// The look of name titles: the style as a live preview that opens a gallery of all twelve,
// the accent as seven swatches and a free colour, and the typeface as a menu. It changes
// nothing itself: each choice is reported, and the owner writes it and sets the new values.
class LookEditor : public QWidget {
    Q_OBJECT
public:
    LookEditor(QWidget* parent = nullptr);
    static const QStringList& accents();
    // The style's stored value (none: no valid style), the accent text and the typeface's value.
    void setValues(const std::optional<QString>& style, const QString& accent, const QString& font);
    // The colour as stored from a picked colour; the current accent when it cannot be converted.
    QString hex(const QColor& colour) const;
    // Whether a swatch shows as selected: the accent equal to the entry, case aside.
    static bool accentSelected(const QString& accent, const QString& entry);

    QWidget* styleButton() const { return styleButton_; }
    QList<QWidget*> accentButtons() const { return accentButtons_; }
    QComboBox* typeface() const { return typeface_; }
    // Opens the gallery popup (the style button's action); the open gallery, or null.
    QWidget* openGallery();
    QWidget* gallery() const { return gallery_; }
    // Where a popup of `size` goes beside `anchor` (global): `gap` to its trailing side when the
    // available area has room there, else to its leading side, moved into the area either way.
    static QRect placeBeside(const QRect& anchor, const QSize& size, const QRect& avail, int gap);

signals:
    void styleChosen(const QString& style);
    void accentChosen(const QString& accent);
    void fontChosen(const QString& font);

private:
    void refresh();
    std::optional<QString> style_;
    QString accent_ = QStringLiteral("#8652ff");
    QString font_ = QStringLiteral("modern");
    QWidget* styleButton_ = nullptr;
    LTSwatch* preview_ = nullptr;
    QWidget* chip_ = nullptr;
    QList<QWidget*> accentButtons_;
    QWidget* well_ = nullptr;
    QComboBox* typeface_ = nullptr;
    QPointer<QWidget> gallery_;
};

} // namespace sk
