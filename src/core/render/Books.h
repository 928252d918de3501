#pragma once
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The books around the conversation (intro and title card before it, outro after it): which play,
// for how long, with which media. Book media resolve only inside the project's folder or the
// program's own resource folder.
namespace sk::Titles {

struct Book {
    QString key;                  // "intro", "title" or "outro"
    double dur = 0;               // seconds in the programme
    std::optional<QString> video; // intro/outro: the video that plays; title: its background video
    QJsonObject card;             // the book's dictionary as stored
    QImage image;                 // the title card's background picture; null otherwise
};

struct Books {
    QList<Book> before; // intro, title card (those that play)
    QList<Book> after;  // outro
};

// The prefix of a book "url" naming a stock file of the resource folder.
inline constexpr const char* kStockPrefix = "./assets/media/";

// The program's resource folder, holding the stock book media "intro.mp4", "outro.mp4" and
// "title-bg.mp4": $SKEINLY_RESOURCES when set, else "resources" beside the executable, else
// "../share/skeinly/resources" from it (an installed program). None when no such folder exists.
std::optional<QString> resourceFolder();

// Which books play, in order, and for how long. A movie's length is read from the file (this
// opens media; run it off the GUI thread). Unreadable media count as missing.
Books books(const QJsonObject& edit, const std::optional<QString>& folder, const std::optional<QString>& assets);

// The book's video when "mode" is "video": its own "path" inside the project's folder, else the
// stock "url" inside the resource folder; only files that exist.
std::optional<QString> videoURL(const QJsonObject& book, const std::optional<QString>& folder,
                                const std::optional<QString>& assets);

// The title card's background by "bgMode": "color" none, "media" the file "bgPath" inside the
// folder (a picture by its extension, else a video), anything else the stock background video.
struct Background {
    std::optional<QString> video;
    QImage image;
};
Background titleBackground(const QJsonObject& title, const std::optional<QString>& folder,
                           const std::optional<QString>& assets);

// A decoded picture (premultiplied) from a process-wide cache, safe from any thread; null when
// it cannot be decoded. A file replaced under the same name is read again. Pictures larger than
// 8192 pixels on a side are decoded scaled down.
QImage picture(const QString& path);

// Whether a book plays: the title card only when its "on" is stored as true, the intro and
// outro unless it is stored as false. The book list, the programme reel and the export all ask
// this one rule, so they agree whether a book shows.
bool bookOn(const QString& key, const QJsonObject& book);

// Whether a card's text field is shown: the flag's own Boolean, else for "showGuests" and
// "showDate" a Boolean "showMeta", else shown.
bool part(const QJsonObject& book, const QString& flag);

// True when a path's extension names a picture.
bool isPicturePath(const QString& path);

} // namespace sk::Titles
