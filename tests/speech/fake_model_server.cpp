#include "fake_model_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslServer>
#include <QTcpSocket>

namespace sk::test {

FakeModelServer::FakeModelServer(const QHostAddress& at, const QSslConfiguration* tls) : tls_(tls != nullptr)
{
    if (tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*tls);
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    server_->listen(at, 0);
    // An https connection is handed over once its handshake is done.
    const auto take = [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            s->setParent(this);
            ++open_;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, this, [this] { --open_; });
        }
    };
    connect(server_.get(), &QTcpServer::newConnection, this, take);
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, take);
}

QString FakeModelServer::url() const
{
    const QString host = server_->serverAddress().toString();
    return QStringLiteral("%1://%2:%3")
        .arg(tls_ ? u"https" : u"http", host.contains(u':') ? u'[' + host + u']' : host)
        .arg(server_->serverPort());
}

FakeModelServer::Reply FakeModelServer::chat(const QString& content)
{
    const QJsonObject o{
        {"object", "chat.completion"},
        {"choices", QJsonArray{QJsonObject{
            {"index", 0},
            {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
            {"finish_reason", "stop"}}}},
    };
    return {200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}

void FakeModelServer::say(const QStringList& contents)
{
    for (const QString& c : contents) chats.append(chat(c));
}

void FakeModelServer::serve(QTcpSocket* s)
{
    QByteArray buf = s->property("buf").toByteArray() + s->readAll();
    s->setProperty("buf", buf);
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> head = buf.left(headerEnd).split('\n');
    qsizetype length = 0;
    QByteArray host;
    for (const QByteArray& h : head) {
        if (h.toLower().startsWith("content-length:")) length = h.mid(15).trimmed().toLongLong();
        if (h.toLower().startsWith("host:")) host = h.mid(5).trimmed();
    }
    if (buf.size() < headerEnd + 4 + length) return;
    if (s->property("answered").toBool()) return;
    s->setProperty("answered", true);

    const QList<QByteArray> first = head.value(0).trimmed().split(' ');
    Request req{first.value(0), QString::fromLatin1(first.value(1)), {}, host};
    req.json = QJsonDocument::fromJson(buf.mid(headerEnd + 4, length)).object();
    requests.append(req);

    Reply r;
    if (req.path.endsWith(u"/models")) r = models;
    else if (req.path.endsWith(u"/chat/completions")) r = chats.isEmpty() ? fallback : chats.takeFirst();
    else r = {404, R"({"error":"not found"})"};
    if (r.silent) return;
    if (!r.raw.isEmpty()) {
        s->write(r.raw);
        s->disconnectFromHost();
        return;
    }
    s->write("HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: application/json\r\n"
             "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n" + r.headers + "\r\n"
             + r.body);
    s->disconnectFromHost();
}

} // namespace sk::test
