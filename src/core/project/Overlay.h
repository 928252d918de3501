#pragma once
#include "render/Colors.h"
#include <QJsonObject>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace sk {

// One graphic: a row of the edit's "overlays" list, read leniently. The row is kept exactly
// as stored; every getter computes its answer from it and nothing is validated or filled in.
//
// Number keys: any JSON number; a missing key gives the documented default, a present key
// of another type reads as 0. String keys: only strings count.
struct Overlay {
    QJsonObject j;

    Overlay() = default;
    explicit Overlay(QJsonObject row) : j(std::move(row)) {}

    QString id() const;     // "" when missing
    QString type() const;   // "text" when missing
    // "lt", "title", "quote", "text", "image", "video", or whatever else "type" holds.
    QString kind() const;
    double s() const;       // start in source seconds, 0 when missing
    double dur() const;     // length in seconds: 5 when missing, at least 0.2
    // Shows at source time t when s <= t < s + dur.
    bool showsAt(double t) const;
    // A picture, clip or quote that takes a tile of the camera grid ("mode" "tile").
    bool inGrid() const;
    // Anchor code: "pos", else "BL" for name titles, "TL" for callouts, "TR" otherwise.
    QString pos() const;
    // Width and height of a picture's or clip's box as fractions of the frame.
    QSizeF boxSize() const;
    // The placed box (size in container units) inside a container rectangle, with a margin of
    // `inset` percent of the container width (16:9-corrected vertically) at its anchor and
    // the row's "x"/"y" nudges in percent of the frame. Top-left based, y down.
    QRectF frame(const QSizeF& size, const QRectF& in, double inset) const;
    // Text and plate colours: set only when the key holds a string (a malformed one gives
    // #0b0b0d).
    std::optional<Titles::Rgba> ink() const;
    std::optional<Titles::Rgba> fill() const;
    // Text shown in lists and on timeline blocks.
    QString label() const;

    // Anchor codes to (horizontal, vertical) fractions of the container.
    static const QMap<QString, QPointF>& anchors();
    // Label prefixes of the three kinds of text graphics.
    static constexpr const char* kTitlePrefix = "Title: ";
    static constexpr const char* kQuotePrefix = "Quote: ";
    static constexpr const char* kCalloutPrefix = "Callout: ";
};

} // namespace sk
