#pragma once
// The Preview stage: the whole programme (books, conversation, books) on one clock, with its
// picture, the programme strip, the transport and the export panel. It keeps the window's
// programme reel loaded from the edit: the reel is loaded when the page shows and again each
// time the reel's identity (length, pieces, tracks, the three books) changes. The books are read
// on a worker (their videos are opened to learn their lengths); the window stays responsive,
// and a load overtaken by a newer change of the edit is dropped.
#include "render/Books.h"
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace sk {

class BookPicture;
class CanvasHost;
class Editor;
class ExportPanel;
class PaintedButton;
class ProgramStrip;
class ReelLoader;

class PreviewStage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewStage(Editor* view, QWidget* parent = nullptr);
    // Follows the project and the view state; reloads the reel when its identity changed.
    void refresh();
    // Follows the reel's clock: the picture, the strip and the transport.
    void follow();
    // Starts rebuilding the reel's parts from the current edit (books read from their files on a
    // worker); the parts are installed when the books arrive.
    void loadReel();
    CanvasHost* canvas() const { return canvas_; }
    ProgramStrip* strip() const { return strip_; }
    BookPicture* bookPicture() const { return book_; }
    // How dark "Fade between parts" makes the picture now (0 none, 1 black), and the widget
    // holding the shown picture with the dip over it.
    double dip() const { return dip_; }
    QWidget* pictures() const;
    ExportPanel* exportPanel() const { return panel_; }
    // The reel identity last installed, and whether a newer load is still under way.
    QString loadedKey() const { return loadedKey_; }
    bool loading() const;

protected:
    // A change of appearance repaints the inks drawn from the palette (time, part chip).
    void changeEvent(QEvent* e) override;

private:
    QWidget* transport();
    void install(const QString& key, const Titles::Books& books);
    // The video picture of the book part under the playhead: the book player's picture once it
    // is the one of this book after the latest seek.
    QImage bookFrame(const Titles::Book& b);
    // Whether every camera's picture for the show time `source` has arrived.
    bool showPicturesIn(double source) const;
    // Listens to the cameras' pictures, so a held book picture gives way as soon as they are in.
    void watchShow();

    QPointer<Editor> ed_;
    CanvasHost* canvas_ = nullptr;
    BookPicture* book_ = nullptr;
    QStackedLayout* pictures_ = nullptr;
    QWidget* veil_ = nullptr;
    double dip_ = 0;
    ProgramStrip* strip_ = nullptr;
    ExportPanel* panel_ = nullptr;
    PaintedButton* play_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* chip_ = nullptr;
    QWidget* rangeBox_ = nullptr;
    QLabel* range_ = nullptr;
    QWidget* hint_ = nullptr;
    ReelLoader* loader_ = nullptr;
    QString loadedKey_;
    // The books of the last load, by key: the picture draws these (the reel keeps its parts
    // when only a book's content changed).
    QHash<QString, Titles::Book> books_;
    // Entering the conversation from a book, the book's last picture stays until the cameras'
    // pictures for the new time are in (or a few seconds have passed): never the pictures of where the
    // show player stood before.
    bool holding_ = false;
    QElapsedTimer holdSince_;
    QList<QMetaObject::Connection> showWatch_;
};

} // namespace sk
