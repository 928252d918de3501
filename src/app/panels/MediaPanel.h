#pragma once
// The Media panel: the people's recordings, the clips and pictures over the conversation with
// their add buttons, the background music from the session's "media/music" folder, and the
// way to the intro and outro.
#include "panels/MediaLogic.h"
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QJsonArray>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QFileSystemWatcher;
class QVBoxLayout;

namespace sk {

class Editor;
class PanelRow;

class MediaPanel : public QWidget {
    Q_OBJECT
public:
    explicit MediaPanel(Editor* ed, QWidget* parent = nullptr);
    Q_INVOKABLE void refresh();

    // The music files offered, as last listed.
    QStringList musicFiles() const { return files_; }
    // Lists the music folder again now; true when what it offers changed.
    bool listMusic();
    // "Add music": appends a row for a file of the music folder, one step.
    void addMusic(const QString& file);
    const MediaLogic::MusicShelf& shelf() const { return shelf_; }

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent*) override;

private:
    void build();
    void markDirty();
    QString shownKey() const;
    QPointer<Editor> ed_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    // Watches the session folder, its music folder and the files in it.
    QFileSystemWatcher* watch_ = nullptr;
    MediaLogic::MusicShelf shelf_;
    QStringList files_;
    QString shown_;
    // The graphics' share of shownKey(), kept with the stored list it was read from: an edit that
    // leaves the graphics alone (a trim) reads none of them again.
    mutable QJsonArray keyedOverlays_;
    mutable QStringList overlaysKey_;
    bool listed_ = false;
    bool dirty_ = true;
};

} // namespace sk
