#pragma once
// The before-and-after audition: up to 8 s of one person's own recording from the playhead,
// as recorded or through the person's clean-up (the export's voice renderer), played through
// the program's own mixer (silently paced when there is no sound device). One audition at a
// time: a new one, or a stop, ends the one before, and one that is still being prepared never
// starts once superseded. Each cleaned clip is rendered into its own file in a private folder
// of the window (0700, unique names) and removed when its own audition ends.
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QTimer;

namespace sk {

class AudioSource;
class Editor;

namespace smart {

class Audition : public QObject {
    Q_OBJECT
public:
    static Audition* of(Editor* ed);
    ~Audition() override;

    // Starts an audition of the person (nothing when the person has no playable recording).
    void listen(const QString& pid, bool cleaned);
    // Stops the running or preparing audition.
    void stop();
    // The audition key playing now (a player is in the mix), none while preparing or idle.
    std::optional<QString> playing() const { return playing_; }
    // The window's private folder of cleaned clips; empty when it could not be made.
    QString folder();
    // The file of the playing "After" clip (tests look at it), empty otherwise.
    QString file() const { return file_; }

signals:
    // An audition began to play (its key).
    void started(const QString& key);

private:
    explicit Audition(Editor* ed);
    void play(long gen, const QString& key, std::vector<float> samples, const QString& file, double length);
    void release();

    Editor* ed_;
    long gen_ = 0;
    std::shared_ptr<std::stop_source> stop_;
    std::shared_ptr<AudioSource> source_;
    std::optional<QString> playing_;
    QString file_;
    QTimer* end_;
    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace smart
} // namespace sk
