#pragma once
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;

namespace sk {

class OwnerLock;

// One running program per user: a second start hands its arguments to the first and ends, so a
// project is never open in two processes at once. The running program treats them as files to
// open, or, with none, as a reopen.
//
// Who is the one program is settled by a lock that the system releases when its holder ends,
// never by whether a socket answers in time: a program that is busy or stopped keeps its place,
// and a later start waits for it or gives up, but never takes over.
//
// The socket is kept in the user's runtime folder, where nothing cleans up after a while and
// nobody else may go; without one, in the temporary folder. Removed from under the running
// program all the same, it is made again as soon as a later start knocks.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a later start waits for a busy program to take its files.
    static constexpr int defaultAnswerMs = 10000;

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;
    static QString defaultName();
    // Where the socket named `name` is: in the user's runtime folder ($XDG_RUNTIME_DIR, when it
    // is this user's own), else in the temporary folder. Its lock file is beside it (".lock").
    static QString socketPath(const QString& name);

    enum class Role {
        Primary,    // this is the one program: it listens for later starts
        Forwarded,  // the running program took the arguments; this start ends
        Busy,       // a program runs but did not take them in time; this start ends (other() says who)
    };
    // Settles this start: takes the program's place, or hands `arguments` to the running program,
    // waiting up to `answerMs` for it to answer.
    Role start(const QStringList& arguments, int answerMs = defaultAnswerMs);
    // The running program as a person would name it, "Skeinly (process 4242)".
    QString other() const;

    // Sends the arguments to a running program; true when one took them within `timeoutMs`.
    bool forward(const QStringList& arguments, int timeoutMs = defaultAnswerMs) const;
    // Takes the program's place and listens for later starts; false while another program holds it.
    bool listen();

signals:
    void received(const QStringList& arguments);

private:
    enum class Sent { Taken, NobodyListens, NoAnswer };
    Sent send(const QStringList& arguments, int timeoutMs) const;
    QString lockPath() const;
    // Makes the socket again when it is gone from its place (or something else took its name).
    void keepSocket();

    QString name_;
    QString path_;  // the socket
    QLocalServer* server_ = nullptr;
    unsigned long long socketDev_ = 0, socketIno_ = 0;
    std::unique_ptr<OwnerLock> lock_;
};

} // namespace sk
