#pragma once
// The captions group of the Script panel: the switch, the four looks, the size, the place, the
// capitals, the typeface and the three colours of the burned-in captions. Each control merges
// one key (a look tile two) into the edit's "captions" as one named step; the size is a drag
// of live steps closed by one "Caption size".
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QToolButton;

namespace sk {

class ChoiceTiles;
class ColourField;
class Editor;
class InspectorGroup;
class PaintedButton;
class ScrubField;

namespace CaptionsLogic {
// The size as stored: to one decimal, halves away from zero (1.04 → 1.0, 1.05 → 1.1).
double storeSize(double v);
// The colour fields a look shows, by key: "ink" always, "fill" unless the look is "shadow",
// "accent" for "words" and "bar".
QStringList colourKeys(const QString& look);
} // namespace CaptionsLogic

class CaptionsCard : public QWidget {
    Q_OBJECT
public:
    explicit CaptionsCard(Editor* ed, QWidget* parent = nullptr);
    Q_INVOKABLE void refresh();

    InspectorGroup* group() const { return group_; }
    // The switch "Show captions (preview and export)".
    QAbstractButton* toggle() const { return toggle_; }
    ChoiceTiles* looks() const { return looks_; }
    ScrubField* size() const { return size_; }
    // The bottom, top and capitals buttons.
    QList<PaintedButton*> placeButtons() const { return place_; }
    QToolButton* typeface() const { return typeface_; }
    // The colour field of "ink", "fill" or "accent".
    ColourField* colour(const QString& key) const;

protected:
    void changeEvent(QEvent* e) override;

private:
    void build();
    void buildPlace();
    void markDirty();
    // One named step that merges `patch` into the edit's "captions".
    void write(const QString& name, const QJsonObject& patch);
    QPointer<Editor> ed_;
    InspectorGroup* group_ = nullptr;
    QAbstractButton* toggle_ = nullptr;
    ChoiceTiles* looks_ = nullptr;
    ScrubField* size_ = nullptr;
    QWidget* placeRow_ = nullptr;
    QHBoxLayout* placeBox_ = nullptr;
    QList<PaintedButton*> place_;
    QToolButton* typeface_ = nullptr;
    QList<ColourField*> colours_;
    QString shape_;
    QString placeKey_;
    QJsonObject shown_;
    bool built_ = false;
    bool dirty_ = true;
};

} // namespace sk
