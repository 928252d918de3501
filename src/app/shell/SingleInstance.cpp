#include "shell/SingleInstance.h"
#include "document/OwnerLock.h"
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QFile>
#include <algorithm>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sk {

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), path_(socketPath(name_)),
      // Only this user's programs count: a name or a lock file another user made is passed by.
      lock_(std::make_unique<OwnerLock>(lockPath(), QString(), OwnerLock::Scope::Personal))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    return QStringLiteral("skeinly-%1").arg(getuid());
}

namespace {

// Whether `folder` is this user's alone: a real folder (not a link) of this user that nobody
// else may enter.
bool ownFolder(const QString& folder)
{
    struct stat st {};
    return folder.startsWith(QLatin1Char('/')) && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::socketPath(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (ownFolder(runtime)) return QDir(runtime).filePath(name);
    // Else a folder of this user's own in the temporary folder, made when missing; the first of
    // a few names that is (or becomes) ours, since another user may have made one first.
    const QString base = QDir(QDir::tempPath()).filePath(QStringLiteral("skeinly-run-%1").arg(::getuid()));
    for (int n = 0; n < 8; ++n) {
        const QString folder = n == 0 ? base : base + QStringLiteral("-%1").arg(n);
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (ownFolder(folder)) return QDir(folder).filePath(name);
    }
    return QDir(QDir::tempPath()).filePath(name);
}

QString SingleInstance::lockPath() const
{
    return path_ + QStringLiteral(".lock");
}

QString SingleInstance::other() const
{
    const QString who = lock_->holder();
    return who.isEmpty() ? QStringLiteral("Skeinly") : who;
}

SingleInstance::Sent SingleInstance::send(const QStringList& arguments, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        // Refused or absent: nobody listens on the name. A connection that succeeds means a
        // program runs there, however long it takes to answer.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Sent::NoAnswer : Sent::NobodyListens;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << arguments;
    socket.write(bytes);
    QByteArray answer;
    // The running program answers once it has the whole message; then it is told to go ahead.
    // Without that word it opens nothing: a start that gave up waiting (and told its user so)
    // has its files opened by nobody, even when the running program reads them later.
    while (!deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState && answer != "ok") {
        if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)));
        else if (socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0)))) answer += socket.readAll();
    }
    if (answer != "ok") answer += socket.readAll();
    if (answer != "ok") return Sent::NoAnswer;
    socket.write("go");
    socket.waitForBytesWritten(1000);
    // Written into the connection: the running program reads it whenever it next runs.
    return socket.bytesToWrite() == 0 ? Sent::Taken : Sent::NoAnswer;
}

bool SingleInstance::forward(const QStringList& arguments, int timeoutMs) const
{
    return send(arguments, timeoutMs) == Sent::Taken;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int answerMs)
{
    const QDeadlineTimer deadline(answerMs);
    for (;;) {
        if (listen()) return Role::Primary;
        // Another program holds the place: it takes the arguments, perhaps after a moment.
        switch (send(arguments, int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        case Sent::Taken:
            return Role::Forwarded;
        case Sent::NoAnswer:
            return Role::Busy;
        case Sent::NobodyListens:
            // Started at the same moment and not listening yet, or just ended (its place is
            // then free on the next round).
            if (deadline.hasExpired()) return Role::Busy;
            QThread::msleep(20);
            break;
        }
    }
}

bool SingleInstance::listen()
{
    if (server_) return true;
    switch (lock_->take()) {
    case OwnerLock::Result::Held:
        return false;
    case OwnerLock::Result::Taken:
        // The place is ours: a socket still there was left by a program that ended without
        // removing it (nobody else can be listening on it).
        QLocalServer::removeServer(path_);
        break;
    case OwnerLock::Result::Unavailable:
        // No lock can be made (an unusual temporary folder): the socket alone decides, and a
        // name someone answers on is never taken over.
        break;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path_)) {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (lock_->held() || probe.waitForConnected(1000) || probe.error() == QLocalSocket::SocketTimeoutError) {
            delete server;
            return lock_->held();
        }
        QLocalServer::removeServer(path_);
        if (!server->listen(path_)) {
            delete server;
            return false;
        }
    }
    server_ = server;
    keepSocket();
    // A later start that finds no socket knocks on the lock's name: the socket is looked at then.
    if (const int knock = lock_->knockSocket(); knock >= 0) {
        auto* knocks = new QSocketNotifier(knock, QSocketNotifier::Read, this);
        connect(knocks, &QSocketNotifier::activated, this, [this, knock] {
            while (true) {
                const int c = ::accept4(knock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) break;
                ::close(c);
            }
            keepSocket();
        });
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            struct Talk {
                QByteArray buffer;
                std::optional<QStringList> arguments;
                bool done = false;
            };
            auto talk = std::make_shared<Talk>();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto take = [this, socket, talk] {
                if (talk->done) return;
                talk->buffer.append(socket->readAll());
                if (!talk->arguments) {
                    QDataStream in(talk->buffer);
                    QStringList arguments;
                    in.startTransaction();
                    in >> arguments;
                    if (!in.commitTransaction()) return;  // not all there yet
                    talk->buffer.remove(0, in.device()->pos());
                    talk->arguments = arguments;
                    socket->write("ok");
                    socket->flush();
                }
                // Opened only once the start says it still waits for them (it may have given up
                // while this program was stopped, and told its user this start ends).
                if (!talk->buffer.startsWith("go")) return;
                talk->done = true;
                emit received(*talk->arguments);
            };
            connect(socket, &QLocalSocket::readyRead, this, take);
            // What arrived before the connection was taken up (a start that wrote and left).
            if (socket->bytesAvailable() > 0) take();
        }
    });
    return true;
}

void SingleInstance::keepSocket()
{
    if (!server_) return;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path_);
    if (::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        if (socketDev_ == 0 && socketIno_ == 0) {
            socketDev_ = st.st_dev;
            socketIno_ = st.st_ino;
        }
        if (st.st_dev == socketDev_ && st.st_ino == socketIno_) return;
    }
    // Removed (a cleaner of the temporary folder, perhaps with its folder) or replaced: the
    // place is this program's (it holds the lock), so the socket is made there again.
    server_->close();
    path_ = socketPath(name_);
    QLocalServer::removeServer(path_);
    socketDev_ = socketIno_ = 0;
    if (server_->listen(path_) && ::lstat(native.constData(), &st) == 0) {
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
}

} // namespace sk
