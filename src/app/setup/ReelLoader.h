#pragma once
// Reads the books of the programme (intro, title card, outro) for the Preview stage's reel on a
// worker thread: learning a book video's length opens the file, which must not hold up the
// window. Each load is numbered; only the newest one is delivered, so a load that was overtaken
// by a later change of the edit is dropped when it finishes.
#include "render/Books.h"
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace sk {

class ReelLoader : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<Titles::Books(const QJsonObject& doc, const std::optional<QString>& folder,
                                               const std::optional<QString>& assets)>;

    explicit ReelLoader(QObject* parent = nullptr);

    // Starts reading the books of `doc` for the reel identity `key`. Any load still under way
    // is overtaken: its result is dropped when it arrives.
    void load(const QString& key, const QJsonObject& doc, const std::optional<QString>& folder,
              const std::optional<QString>& assets);
    // The identity of the newest load asked for, and whether its result is still awaited.
    const QString& wanted() const { return wanted_; }
    bool busy() const { return busy_; }
    // How many results were dropped because a newer load had been asked for.
    int dropped() const { return dropped_; }

    // The function that reads the books, for every loader made afterwards: Titles::books unless
    // replaced (an empty function puts it back). Tests use it to hold a load on its worker.
    static void useReader(Reader reader);

signals:
    // On the GUI thread, for the newest load only.
    void loaded(const QString& key, const sk::Titles::Books& books);

private:
    void arrive(quint64 serial, const QString& key, const Titles::Books& books);

    Reader reader_;
    quint64 serial_ = 0;
    QString wanted_;
    bool busy_ = false;
    int dropped_ = 0;
};

} // namespace sk
