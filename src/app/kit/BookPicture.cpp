/*
 * Draws a 16:9 preview of a book, made of a video frame, its title card and an optional veil, and
 * also a small on/off switch. BookPicture::set only stores what to show and asks for a repaint.
 * The costly card is rendered inside paintEvent, and kept in card_ until its fingerprint or pixel
 * width changes. Switch shares no state with it and draws itself from its checked and enabled
 * state.
 */
#include "kit/BookPicture.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "render/Renderer.h"
#include "render/TitleCard.h"
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

namespace sk {

BookPicture::BookPicture(QWidget* parent, double radius) : QWidget(parent), radius_(radius)
{
    setMinimumSize(160, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QString BookPicture::fingerprint(const Titles::Book& book, bool overVideo)
{
    // Opacity, frame and veil are left out because they are applied while painting, so a change in
    // them reuses the rendered card.
    const QByteArray json = QJsonDocument(book.card).toJson(QJsonDocument::Compact);
    return book.key + (overVideo ? QStringLiteral("true") : QStringLiteral("false")) +
           QString::number(book.image.isNull() ? 0 : book.image.cacheKey()) + QString::fromUtf8(json);
}

void BookPicture::set(const Titles::Book& book, double cardOpacity, const QImage& frame, bool veil)
{
    book_ = book;
    opacity_ = cardOpacity;
    frame_ = frame;
    veil_ = veil;
    update();
}

QRectF BookPicture::pictureRect() const
{
    // The largest 16:9 rectangle that fits, centred: a 400 × 300 widget gives 400 × 225 placed
    // 37.5 from the top.
    const QSizeF s = QSizeF(16, 9).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void BookPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = pictureRect();
    QPainterPath clip;
    clip.addRoundedRect(r, radius_, radius_);
    p.setClipPath(clip);
    p.fillRect(r, Qt::black);
    const bool video = book_.video.has_value();
    if (video && !frame_.isNull()) {
        // The video fills the frame, cropped to it.
        const QSizeF fs = QSizeF(frame_.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center() - QPointF(fs.width() / 2, fs.height() / 2), fs), frame_);
    }
    // With a video, only the book whose key is "title" gets its card drawn on top; other keys show
    // the frame alone.
    if (!book_.key.isEmpty() && (book_.key == QLatin1String("title") || !video) && opacity_ > 0) {
        const QSize px = (r.size() * devicePixelRatioF()).toSize();
        const QString key = fingerprint(book_, video) + QLatin1Char('@') + QString::number(px.width());
        if (key != key_ || card_.isNull()) {
            key_ = key;
            ++builds_;
            const LayerPtr tree = Titles::card(book_, QSizeF(1920, 1080), video);
            // The card is laid out on 1920 × 1080 and scaled to device pixels: a picture 640 wide
            // at a pixel ratio of 2 is rendered 1280 wide, at a scale of 0.667.
            card_ = px.isEmpty() ? QImage() : renderImage(tree, 0, px, px.width() / 1920.0);
            card_.setDevicePixelRatio(devicePixelRatioF());
        }
        p.setOpacity(opacity_);
        if (!card_.isNull()) p.drawImage(r.topLeft(), card_);
        // The veil and its text must not inherit the card's opacity.
        p.setOpacity(1);
    }
    if (veil_) {
        p.fillRect(r, QColor(0, 0, 0, 153));
        p.setPen(QColor(255, 255, 255, 150));
        p.setFont(kit::font(13, QFont::Medium));
        p.drawText(r, Qt::AlignCenter, tr("Switched off"));
    }
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize Switch::sizeHint() const
{
    return QSize(kit::scaledInt(34), kit::scaledInt(20));
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The track keeps a shape of 1.7 to 1 in whatever room it gets: in a 34 × 20 widget r is 32 ×
    // 18, so h is 18 and the track 30.6 wide.
    const double h = std::min(r.height(), r.width() / 1.7);
    const QRectF track(r.left() + (r.width() - h * 1.7) / 2, r.center().y() - h / 2, h * 1.7, h);
    QColor fill = isChecked() ? accent() : kit::primary(this, 0.18);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, h / 2, h / 2);
    // The knob leaves a margin of 2 all round: with h at 18 it is 14 across, and its left edge
    // goes from 3.7 when off to 16.3 when on.
    const double k = h - 4;
    const double x = isChecked() ? track.right() - 2 - k : track.left() + 2;
    p.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 170));
    p.drawEllipse(QRectF(x, track.top() + 2, k, k));
}

} // namespace sk
