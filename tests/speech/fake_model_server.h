#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

class QSslConfiguration;

namespace sk::test {

// A tiny OpenAI-style chat server on 127.0.0.1 (or another loopback address) for the tests, answering from a script. It runs
// on the test's thread: the client's own wait loop serves it.
class FakeModelServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool silent = false;    // accept the request, never answer
        QByteArray headers = {};   // extra header lines, each ending in "\r\n"
        QByteArray raw = {};       // when set, sent as it stands in place of the answer above
    };
    struct Request {
        QByteArray method;
        QString path;
        QJsonObject json;
        QByteArray host;    // the Host header as sent
    };

    // With `tls`, it speaks https with that configuration's certificate and key.
    explicit FakeModelServer(const QHostAddress& at = QHostAddress::LocalHost, const QSslConfiguration* tls = nullptr);
    bool listening() const { return server_->isListening(); }
    QString url() const;            // "http://127.0.0.1:<port>", "http://[::1]:<port>", "https://…"
    quint16 port() const { return server_->serverPort(); }

    // The answer to GET …/models (default: one model "tiny").
    Reply models = {200, R"({"object":"list","data":[{"id":"tiny","object":"model"}]})"};
    // Answers to POST …/chat/completions, in order; when they run out, `fallback`.
    QList<Reply> chats;
    Reply fallback = {500, R"({"error":{"message":"no more replies scripted"}})"};

    static Reply chat(const QString& content);   // a well-formed completion
    void say(const QStringList& contents);       // queues well-formed completions

    QList<Request> requests;
    // Connections a client holds open now (one that never got an answer stays open until the
    // client closes it).
    int connections() const { return open_; }

private:
    int open_ = 0;
    void serve(QTcpSocket* socket);
    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
};

} // namespace sk::test
