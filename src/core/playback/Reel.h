#pragma once
#include "playback/TrackPlayer.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace sk {

class AudioMixer;
class ShowPlayer;

// The programme player of the Preview stage: the books before the conversation, the edited
// conversation (played by the window's show player, which skips the cuts itself) and the books
// after it, end to end on one programme clock. Lives on the GUI thread.
class Reel : public QObject {
    Q_OBJECT
public:
    // What the reel needs of a book (intro, title card, outro).
    struct Book {
        QString key;     // "intro", "title" or "outro"
        double dur = 0;  // seconds
        QString video;   // the book's video file, empty for none
    };
    struct Part {
        QString key;     // "show" or the book's key
        double start = 0;
        double dur = 0;
        std::optional<Book> book;
        // The book is not compared.
        bool operator==(const Part& o) const { return key == o.key && start == o.start && dur == o.dur; }
    };
    using Map = std::function<double(double)>;

    static constexpr double kTick = 0.033;
    // A time this close before a part's start belongs to that part.
    static constexpr double kEdge = 0.0001;

    explicit Reel(std::shared_ptr<AudioMixer> mixer, QObject* parent = nullptr);
    ~Reel() override;

    static QList<Part> parts(const QList<Book>& before, double main, const QList<Book>& after);
    static std::optional<Part> partAt(const QList<Part>& parts, double t);

    void set(const QList<Part>& parts, ShowPlayer* show, Map toSource, Map toProgram);
    void seek(double x);
    void play();
    void pause();
    void skip(bool forward);

    const QList<Part>& parts() const { return parts_; }
    double t() const { return t_; }
    bool playing() const { return playing_; }
    double length() const;
    double main0() const;
    std::optional<Part> part() const { return partAt(parts_, t_); }
    TrackPlayer& book() { return *book_; }
    // Whether the reel is placing its players at a new time now (a seek, a skip, the start of
    // playback, a part that begins): the show player's time then jumps rather than runs on.
    bool jumping() const { return jumping_ > 0; }
    const QString& loaded() const { return loaded_; }

    // One tick of the reel's clock (the timer runs it every 33 ms; tests call it directly).
    void follow();
    void setAutoTick(bool on);

signals:
    void changed();

private:
    void cue(const Part& p);
    void playBook();

    std::shared_ptr<AudioMixer> mixer_;
    QList<Part> parts_;
    double t_ = 0;
    bool playing_ = false;
    std::unique_ptr<TrackPlayer> book_;
    QPointer<ShowPlayer> show_;
    Map toSource_ = [](double x) { return x; };
    Map toProgram_ = [](double x) { return x; };
    QTimer* tick_ = nullptr;
    double startedHost_ = 0;
    double startedT_ = 0;
    QString loaded_;
    bool autoTick_ = true;
    int jumping_ = 0;
};

} // namespace sk
