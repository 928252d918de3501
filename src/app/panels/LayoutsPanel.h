#pragma once
// The Layouts panel: the screen-share layouts (with a screen recording), every layout kind that
// fits the project's people, and the automatic-switching options. While it shows it keeps the
// voice analysis going, which automatic switching needs.
#include "kit/LayoutThumb.h"
#include "project/Edit.h"
#include <QAbstractButton>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace sk {

class AutoPanel;
class EditorView;

namespace LayoutsLogic {
// How many places a screen-share layout's thumbnail draws for a project of n people.
int screenPlaces(const QString& id, int people);
// How many places a kind's thumbnail draws: the people clamped to the kind's limits.
int kindPlaces(const QString& id, int people);
// A screen tile is current when the shot leads with the screen recording in that layout.
bool screenCurrent(const std::optional<Shot>& shot, const QString& screen, const QString& id);
// A kind tile is current when the shot has that layout.
bool kindCurrent(const std::optional<Shot>& shot, const QString& id);
} // namespace LayoutsLogic

// One tile of a layout grid: the thumbnail, the label under it, outlined in the accent when
// the tile is the shot's current layout.
class LayoutTile : public QAbstractButton {
    Q_OBJECT
public:
    LayoutTile(const LayoutThumbSpec& spec, const QString& label, QWidget* parent = nullptr);
    void setCurrent(bool on);
    bool current() const { return current_; }
    const LayoutThumbSpec& spec() const { return spec_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    LayoutThumbSpec spec_;
    bool current_ = false;
    bool hover_ = false;
};

class LayoutsPanel : public QWidget {
    Q_OBJECT
public:
    explicit LayoutsPanel(EditorView* ed, QWidget* parent = nullptr);
    Q_INVOKABLE void refresh();
    const QList<LayoutTile*>& screenTiles() const { return screenTiles_; }
    const QList<LayoutTile*>& kindTiles() const { return kindTiles_; }
    AutoPanel* autoPanel() const { return auto_; }

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void rebuild();
    void listen();
    void ink();
    EditorView* ed_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    AutoPanel* auto_ = nullptr;
    QLabel* note_ = nullptr;
    QList<LayoutTile*> screenTiles_;
    QList<LayoutTile*> kindTiles_;
    QString built_;   // the people the tiles were built for
    QJsonValue doc_;  // the edit as last read
    std::optional<Edit> edit_;
};

} // namespace sk
