#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPainter;
class QVBoxLayout;

namespace sk {

// The folded-groups list, stored as one setting ("foldedGroups"): group ids separated by
// commas, written sorted without empty entries.
namespace FoldedGroups {
// The ids in a stored list; empty pieces (leading, trailing, doubled commas) are dropped.
QStringList parse(const QString& stored);
// Whether the group `id` is open under a stored list: its id is not one of the pieces.
bool open(const QString& stored, const QString& id);
// The list to store after folding (or unfolding) `id`: sorted, no duplicates, no empty
// entries. An empty id, or one with a comma, cannot be stored and leaves the list as it was
// (normalised).
QString toggled(const QString& stored, const QString& id, bool fold);
} // namespace FoldedGroups

// A symbol on a small rounded tile tinted with the symbol's colour: the symbol at half the
// tile's side, semibold, in the colour; behind it a rounded square (corner radius 0.3 × side)
// in the colour at 0.16. Group headers use side 20, settings rows 22.
class IconChip : public QWidget {
    Q_OBJECT
public:
    IconChip(const QString& icon, const QColor& color, double size, QWidget* parent = nullptr);
    void setColor(const QColor& c);
    QColor color() const { return color_; }
    QString icon() const { return icon_; }
    QSize sizeHint() const override;
    // Draws a chip of side `rect.width()` (design size times the interface scale).
    static void paint(QPainter& p, const QRectF& rect, const QString& icon, const QColor& color);
    static double cornerRadius(double side) { return 0.3 * side; }
    static double glyphSize(double side) { return 0.5 * side; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    QColor color_;
    double size_;
};

// A titled section of an inspector or panel that folds when its header is clicked and
// remembers the fold in "foldedGroups" (shared by every group of every window), shows a
// one-line summary in its header and lights up while the pointer is anywhere over it.
class InspectorGroup : public QWidget {
    Q_OBJECT
public:
    InspectorGroup(const QString& id, const QString& title, const QString& icon, const QColor& color,
                   const std::optional<QString>& summary = std::nullopt, QWidget* parent = nullptr);

    QString id() const { return id_; }
    // Open exactly when the id is not in the folded list.
    bool isOpen() const;
    bool hovered() const { return hover_; }
    // The body: shown only while the group is open. The group takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setSummary(const std::optional<QString>& summary);
    std::optional<QString> summary() const { return summary_; }
    QAbstractButton* header() const { return header_; }
    // The header chip's tint: the group's colour under the pointer, else the secondary ink.
    QColor chipTint() const;

    // Folds an open group or opens a folded one (the header's action).
    void toggle();

signals:
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void sync();
    void applyScale();

    QString id_, title_, icon_;
    QColor color_;
    std::optional<QString> summary_;
    QAbstractButton* header_ = nullptr;
    QPointer<QWidget> content_;
    QVBoxLayout* column_ = nullptr;
    bool hover_ = false;
    bool open_ = true;
};

} // namespace sk
