#pragma once
// The picture of a book (intro, title card, outro) in a 16:9 frame: black, the book's video
// frame when it has one, its card over it (the title card always, the others when they play
// no video) at an opacity, and a "Switched off" veil when asked. The card's layer tree is
// drawn again only when the card's content changes.
#include "render/Books.h"
#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>

namespace sk {

class BookPicture : public QWidget {
    Q_OBJECT
public:
    explicit BookPicture(QWidget* parent = nullptr, double radius = 8);
    // The book, whether its card shows, the card's opacity, the video frame (null for none).
    void set(const Titles::Book& book, double cardOpacity, const QImage& frame, bool veil);
    // The fingerprint of the card last drawn, and how many times a card was drawn.
    const QString& cardKey() const { return key_; }
    int builds() const { return builds_; }
    bool veiled() const { return veil_; }
    const QImage& frame() const { return frame_; }
    const Titles::Book& book() const { return book_; }
    QRectF pictureRect() const;
    static QString fingerprint(const Titles::Book& book, bool overVideo);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Titles::Book book_;
    double opacity_ = 1;
    QImage frame_;
    bool veil_ = false;
    double radius_;
    QString key_;
    QImage card_;
    int builds_ = 0;
};

// An on/off switch with a hidden label: a capsule with a knob, accent when on.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace sk
