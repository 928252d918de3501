#pragma once
#include "render/Books.h"
#include "render/Layer.h"

#include <QImage>
#include <QSize>
#include <QSizeF>

namespace sk::Titles {

// The layer tree of a card: the title card, or the text over an intro or outro, laid out from the
// top on a frame of `size` points (every caller passes 1920 × 1080). A card over a video or with a
// background picture is dimmed instead of filled with its colour.
LayerPtr card(const Book& book, QSizeF size, bool overVideo);

// The episode thumbnail: the card over the frame at 1 s of the book's video (the card alone when
// there is none or it cannot be read), drawn into an image of `size` pixels. Null for a size
// that cannot make an image (not finite, not positive, or more than 16384 on a side).
QImage thumbnail(const Book& book, QSize size);

} // namespace sk::Titles
