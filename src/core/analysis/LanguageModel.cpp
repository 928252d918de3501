#include "analysis/LanguageModel.h"
#include "util/Error.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace sk {

QString LanguageModel::reasonText(Unavailable why)
{
    switch (why) {
    case Unavailable::NotOnThisComputer:
        return QStringLiteral("Needs a language model server on this computer.");
    case Unavailable::NoModel:
        return QStringLiteral("The local model server has no language model to run.");
    case Unavailable::NotRunning:
        return QStringLiteral(
            "No on-device language model is running. Start a local model server to use this.");
    case Unavailable::Loading:
        return QStringLiteral("The local language model is still loading. Try again in a while.");
    case Unavailable::Untrusted:
        return QStringLiteral("The local model server’s certificate isn’t trusted on this computer (it is self-signed, "
                              "expired or made for another name). Trust it here, or use the server’s http:// address.");
    case Unavailable::Other:
        break;
    }
    return QStringLiteral("The local language model isn't available right now.");
}

namespace {

// A reply bigger than this is not a chat answer.
constexpr qint64 kMaxReply = 16 * 1024 * 1024;
// How much is read from the connection at a time, and how much the system may hold for it
// beyond that: the server is held back by the connection itself, so what a server that sends
// without end costs is the bound and these two buffers.
constexpr qint64 kReadAhead = 64 * 1024;
constexpr int kSystemBuffer = 256 * 1024;
// A status line and headers longer than this are not a model server's, nor are trailers longer
// than this after a chunked body.
constexpr qsizetype kMaxHead = 64 * 1024;
// Interim (1xx) answers taken before the real one: a server has no cause to send more than a few.
constexpr int kMaxInterim = 8;

// Stopped when the program quits: every request ends.
std::stop_source& quitting()
{
    static std::stop_source source;
    return source;
}

struct Http {
    int status = 0;                  // 0 when no HTTP answer came
    QByteArray body;
    bool refused = false;            // nothing listens at the address
    bool untrusted = false;          // its certificate failed the check
    QString errorText;
    bool timedOut = false;
    bool tooBig = false;
};

// Reads one HTTP/1.1 response as it arrives: the status line and headers, then a body framed by
// its length, in chunks, or by the end of the connection. Interim (1xx) answers are skipped. The
// body taken in never passes kMaxReply; past it the reply counts as too big and is dropped.
class ResponseReader {
public:
    int status = 0;
    QByteArray body;
    bool tooBig = false;
    QString fault;   // the answer isn't HTTP as expected

    bool done() const { return state_ == State::Done; }
    bool failed() const { return tooBig || !fault.isEmpty(); }

    void feed(const QByteArray& data)
    {
        pending_ += data;
        while (!failed() && !done() && step()) {}
    }
    // The connection ended: a body that runs until then is whole.
    void closed()
    {
        if (state_ == State::Body && remaining_ < 0) state_ = State::Done;
    }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    // One step of reading; false when more bytes are needed.
    bool step()
    {
        switch (state_) {
        case State::Head: return head();
        case State::Body:
        case State::ChunkData: {
            const qsizetype n = remaining_ < 0 ? pending_.size() : qsizetype(std::min<qint64>(pending_.size(), remaining_));
            if (n == 0 && remaining_ != 0) return false;
            take(n);
            if (remaining_ >= 0) remaining_ -= n;
            if (remaining_ == 0) state_ = state_ == State::Body ? State::Done : State::ChunkEnd;
            return !pending_.isEmpty() || state_ == State::Done;
        }
        case State::ChunkSize: {
            const QByteArray line = nextLine();
            if (line.isNull()) return false;
            bool ok = false;
            const qsizetype extension = line.indexOf(';');
            const QByteArray hex = (extension < 0 ? line : line.left(extension)).trimmed();
            const qint64 size = hex.size() <= 15 ? hex.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) return bad();
            if (size > kMaxReply - body.size()) return tooLong();
            remaining_ = size;
            state_ = size == 0 ? State::Trailer : State::ChunkData;
            return true;
        }
        case State::ChunkEnd: {
            const QByteArray line = nextLine();
            if (line.isNull()) return false;
            if (!line.isEmpty()) return bad();
            state_ = State::ChunkSize;
            return true;
        }
        case State::Trailer: {
            const QByteArray line = nextLine();
            if (line.isNull()) return false;
            trailer_ += line.size() + 2;
            if (trailer_ > kMaxHead) return bad(QStringLiteral("its answer’s trailer never ended"));
            if (line.isEmpty()) state_ = State::Done;
            return true;
        }
        case State::Done: break;
        }
        return false;
    }

    bool head()
    {
        const qsizetype end = pending_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (pending_.size() > kMaxHead) return bad();
            return false;
        }
        const QList<QByteArray> lines = pending_.left(end).split('\n');
        pending_.remove(0, end + 4);
        const QByteArray first = lines.value(0).trimmed();
        bool ok = false;
        const int code = first.mid(9, 3).toInt(&ok);
        if (!first.startsWith("HTTP/1.") || first.size() < 12 || first.at(8) != ' ' || (first.size() > 12 && first.at(12) != ' ') || !ok
            || code < 100 || code > 999)
            return bad();
        if (code < 200) {
            // An interim answer; the real one follows, unless the server sends only these.
            if (++interim_ > kMaxInterim) return bad(QStringLiteral("it sent interim answers without end"));
            return true;
        }
        status = code;
        bool chunked = false;
        qint64 length = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                chunked = value.toLower().endsWith("chunked");
            } else if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || length < 0) return bad();
            }
        }
        if (code == 204 || code == 304) {
            state_ = State::Done;
        } else if (chunked) {
            state_ = State::ChunkSize;
        } else if (length >= 0) {
            if (length > kMaxReply) return tooLong();
            body.reserve(qsizetype(length));
            remaining_ = length;
            state_ = length == 0 ? State::Done : State::Body;
        } else {
            remaining_ = -1;
            state_ = State::Body;
        }
        return true;
    }

    // The next line without its CRLF, or a null array when it hasn't come whole yet.
    QByteArray nextLine()
    {
        const qsizetype end = pending_.indexOf("\r\n");
        if (end < 0) {
            if (pending_.size() > kMaxHead) bad();
            return {};
        }
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 2);
        if (line.isNull()) line = QByteArray("");
        return line;
    }

    void take(qsizetype n)
    {
        if (body.size() + n > kMaxReply) {
            tooLong();
            return;
        }
        body.append(pending_.constData(), n);
        pending_.remove(0, n);
    }

    bool tooLong()
    {
        tooBig = true;
        body = QByteArray();
        pending_ = QByteArray();
        return false;
    }
    bool bad(const QString& why = QStringLiteral("the answer isn’t HTTP"))
    {
        fault = why;
        return false;
    }

    State state_ = State::Head;
    QByteArray pending_;
    qint64 remaining_ = -1;
    int interim_ = 0;
    qsizetype trailer_ = 0;
};

// One request over a connection of its own ("Connection: close"), waited for in a local event
// loop so it works on any thread. The reply is read a little at a time and the reading stops
// the moment it passes its bound: the connection is closed, so a server that sends without end
// costs no more than that bound. A stop request (the job's Cancel, or the program quitting)
// aborts the request: the connection closes and Cancelled is thrown, so no thread stays blocked
// on a server that never answers.
Http exchangeAt(const QUrl& url, const QString& address, const QByteArray* post, int timeoutMs,
                const std::stop_token& stop)
{
    if (stop.stop_requested() || quitting().stop_requested()) throw Error::cancelled();
    const bool tls = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    std::unique_ptr<QTcpSocket> socket;
    if (tls) socket = std::make_unique<QSslSocket>();
    else socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(kReadAhead);

    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':')) host = u'[' + host + u']';
    if (url.port() >= 0) host += u':' + QString::number(url.port());
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty()) target = QStringLiteral("/");
    QByteArray request = (post ? "POST " : "GET ") + target.toLatin1() + " HTTP/1.1\r\n"
        "Host: " + host.toLatin1() + "\r\n"
        "Accept: application/json\r\n"
        // Bytes as they come, never packed: what is counted is what is kept.
        "Accept-Encoding: identity\r\n"
        "Connection: close\r\n";
    if (post)
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(post->size()) + "\r\n";
    request += "\r\n";
    if (post) request += *post;

    Http out;
    ResponseReader reader;
    bool finished = false;
    QEventLoop loop;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    const auto read = [&] {
        while (!finished && socket->bytesAvailable() > 0) {
            reader.feed(socket->read(kReadAhead));
            if (reader.failed()) {
                // Nothing more is taken in: the connection goes now.
                finish();
                socket->abort();
            } else if (reader.done()) {
                finish();
            }
        }
    };
    bool connected = false;
    QObject::connect(socket.get(), &QAbstractSocket::connected, socket.get(), [&] {
        connected = true;
        // The system holds no more than this for the connection, whatever the server sends.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSystemBuffer);
        if (!tls) socket->write(request);
    });
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket.get());
        QObject::connect(ssl, &QSslSocket::encrypted, ssl, [&] { socket->write(request); });
        // Never ignored: the handshake fails after this, and the reason is kept.
        QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [&](const QList<QSslError>& errors) {
            out.untrusted = true;
            QStringList texts;
            for (const QSslError& e : errors) texts << e.errorString();
            out.errorText = texts.join(QStringLiteral("; "));
        });
    }
    QObject::connect(socket.get(), &QIODevice::readyRead, socket.get(), read);
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, socket.get(), [&] {
        read();
        if (finished) return;
        reader.closed();
        finish();
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, socket.get(), [&](QAbstractSocket::SocketError e) {
        if (finished || e == QAbstractSocket::RemoteHostClosedError) return;   // the end of a reply
        // Not reached at all: nothing listens there (or the system has no such address).
        out.refused = !connected && !out.untrusted && e != QAbstractSocket::SocketTimeoutError;
        if (!out.untrusted) out.errorText = socket->errorString();
        finish();
    });
    // Bounds the whole exchange, silence or not.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, socket.get(), [&] {
        if (finished) return;
        out.timedOut = true;
        finish();
        socket->abort();
    });
    deadline.start(timeoutMs);
    // Called on the thread that asks to stop; the abort itself runs on this one, in the loop.
    std::atomic<bool> cancelled{false};
    const auto abort = [&cancelled, &finish, s = socket.get()] {
        cancelled = true;
        QMetaObject::invokeMethod(s, [&finish, s] {
            finish();
            s->abort();
        }, Qt::QueuedConnection);
    };
    {
        // Destroyed before the socket: no stop callback can reach it afterwards.
        const std::stop_callback onStop(stop, abort);
        const std::stop_callback onQuit(quitting().get_token(), abort);
        // The certificate is checked against the name asked for, whatever address is reached.
        if (tls)
            static_cast<QSslSocket*>(socket.get())->connectToHostEncrypted(address, quint16(url.port(443)), url.host());
        else
            socket->connectToHost(address, quint16(url.port(80)));
        if (!finished && !cancelled) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    socket->abort();
    if (cancelled) throw Error::cancelled();

    out.status = reader.status;
    out.tooBig = reader.tooBig;
    // A reply cut short keeps the status the server sent; its body is what came.
    out.body = std::move(reader.body);
    if (!reader.done() && !reader.tooBig) {
        if (out.errorText.isEmpty())
            out.errorText = !reader.fault.isEmpty() ? reader.fault
                : out.timedOut ? QStringLiteral("no answer in time")
                : QStringLiteral("the connection closed before the answer was complete");
        if (!reader.fault.isEmpty()) out.status = 0;
    }
    return out;
}

// One request to the first of the host's addresses that something listens at; all of them share
// the one time bound.
Http exchange(const QUrl& url, const QByteArray* post, int timeoutMs, const std::stop_token& stop)
{
    const QStringList addresses = LocalModelServer::addresses(url);
    QElapsedTimer clock;
    clock.start();
    Http out;
    for (const QString& address : addresses) {
        const int left = int(std::max<qint64>(1, timeoutMs - clock.elapsed()));
        out = exchangeAt(url, address, post, left, stop);
        if (!out.refused) break;
    }
    return out;
}

QString serverMessage(const QByteArray& body)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonValue err = o.value(QStringLiteral("error"));
    if (err.isString()) return err.toString();
    const QString m = err.toObject().value(QStringLiteral("message")).toString();
    return m;
}

} // namespace

QString LanguageModel::answerText(QString text)
{
    // Thinking models may put their reasoning first; only the answer counts. A reply cut off
    // while still thinking has no answer at all, and one whose opening mark the server kept for
    // itself starts with the reasoning and its closing mark.
    // Reasoning may come back later in the reply as well: every block goes, wherever it is, and
    // one still open when the reply ends takes the rest with it.
    static const QRegularExpression think(QStringLiteral("^\\s*<think>.*?</think>\\s*"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression later(QStringLiteral("\\s*<think>.*?</think>"), QRegularExpression::DotMatchesEverythingOption);
    text.remove(think);
    if (text.trimmed().startsWith(QLatin1String("<think>"))) return {};
    if (const qsizetype close = text.indexOf(QLatin1String("</think>")); close >= 0 && !text.left(close).contains(QLatin1String("<think>")))
        text.remove(0, close + 8);
    text.remove(later);
    if (const qsizetype open = text.indexOf(QLatin1String("<think>")); open >= 0) text.truncate(open);
    // Nothing that changes how other text is shown or read reaches a title: no direction marks
    // or overrides, no NUL or other control characters, no half of a surrogate pair. Line
    // breaks of every kind and tabs stay, since replies are read line by line.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        if (QChar::isSurrogate(c)) continue;
        const bool lineOrTab = c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85;
        if ((c < 0x20 || (c >= 0x7f && c <= 0x9f)) && !lineOrTab) continue;
        if (c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
            || c == 0xfeff)
            continue;
        // Nor characters that take no room: a title made of them looks empty, and two titles
        // that look the same differ. A joiner inside an emoji sequence (a family, a runner
        // with a sign) is part of the picture and stays.
        if (c == 0x200b || c == 0x180e || (c >= 0x2060 && c <= 0x2064)) continue;
        if (c == 0x200d) {
            const char16_t before = out.isEmpty() ? 0 : out.back().unicode();
            const char16_t after = i + 1 < text.size() ? text.at(i + 1).unicode() : 0;
            const bool emojiBefore = QChar::isLowSurrogate(before) || before == 0xfe0f;
            const bool emojiAfter = QChar::isHighSurrogate(after) || (after >= 0x2600 && after <= 0x27bf);
            if (!emojiBefore || !emojiAfter) continue;
        }
        out += QChar(c);
    }
    return out;
}

LocalModelServer::Settings LocalModelServer::fromEnvironment()
{
    Settings s;
    const QString url = qEnvironmentVariable("SKEINLY_LM_URL").trimmed();
    if (!url.isEmpty()) s.url = url;
    s.model = qEnvironmentVariable("SKEINLY_LM_MODEL").trimmed();
    return s;
}

std::optional<QUrl> LocalModelServer::apiRoot(const QString& text)
{
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    if (!url.userInfo().isEmpty()) return std::nullopt;
    // Only literal loopback addresses, and "localhost", which stands for the loopback addresses
    // themselves (see `addresses`) so that no name look-up can send the request elsewhere.
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        url.setHost(QStringLiteral("localhost"));
    } else {
        const QHostAddress addr(host);
        if (addr.isNull() || !addr.isLoopback()) return std::nullopt;
    }
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    if (!path.endsWith(u"/v1")) path += QStringLiteral("/v1");
    url.setPath(path);
    return url;
}

QStringList LocalModelServer::addresses(const QUrl& root)
{
    if (root.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    return {root.host()};
}

LocalModelServer::LocalModelServer(Settings settings, std::stop_token stop)
    : settings_(std::move(settings)), stop_(std::move(stop)) {}

void LocalModelServer::abortAll()
{
    quitting().request_stop();
}

std::optional<LanguageModel::Unavailable> LocalModelServer::probe(QString& model)
{
    const auto root = apiRoot(settings_.url);
    if (!root) return Unavailable::NotOnThisComputer;
    QUrl url = *root;
    url.setPath(url.path() + QStringLiteral("/models"));
    const Http http = exchange(url, nullptr, settings_.probeTimeoutMs, stop_);
    if (http.untrusted) return Unavailable::Untrusted;
    if (http.status == 503) return Unavailable::Loading;
    if (http.status == 0) {
        if (http.refused || http.timedOut) return Unavailable::NotRunning;
        return Unavailable::Other;
    }
    if (http.status < 200 || http.status > 299) return Unavailable::Other;
    const QJsonDocument doc = QJsonDocument::fromJson(http.body);
    if (!doc.isObject()) return Unavailable::Other;
    if (!settings_.model.isEmpty()) {
        model = settings_.model;
        return std::nullopt;
    }
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!data.isArray() && !data.isUndefined()) return Unavailable::Other;
    for (const QJsonValue& entry : data.toArray()) {
        const QString id = entry.toObject().value(QStringLiteral("id")).toString();
        if (!id.isEmpty()) {
            model = id;
            return std::nullopt;
        }
    }
    return Unavailable::NoModel;
}

std::optional<LanguageModel::Unavailable> LocalModelServer::availability()
{
    QString model;
    return probe(model);
}

QString LocalModelServer::respond(const QString& instructions, const QString& prompt)
{
    QString model;
    if (const auto why = probe(model)) throw Error::unsupported(reasonText(*why));

    QUrl url = *apiRoot(settings_.url);
    url.setPath(url.path() + QStringLiteral("/chat/completions"));
    const QJsonObject request{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), false},
        {QStringLiteral("messages"), QJsonArray{
            QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                        {QStringLiteral("content"), instructions}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), prompt}},
        }},
    };
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const Http http = exchange(url, &body, settings_.replyTimeoutMs, stop_);
    if (http.untrusted) throw Error::unsupported(reasonText(Unavailable::Untrusted));

    if (http.status == 0 || http.tooBig || http.timedOut) {
        if (http.tooBig)
            throw Error::unknown(QStringLiteral("The local language model sent a reply that was too long."));
        if (http.timedOut)
            throw Error::unknown(QStringLiteral("The local language model took too long to answer."));
        throw Error::unknown(QStringLiteral("The local language model stopped answering (%1).")
                                 .arg(http.errorText));
    }
    if (http.status == 503) throw Error::unsupported(reasonText(Unavailable::Loading));
    if (http.status < 200 || http.status > 299) {
        const QString detail = serverMessage(http.body);
        throw Error::unknown(detail.isEmpty()
            ? QStringLiteral("The local language model answered with error %1.").arg(http.status)
            : QStringLiteral("The local language model answered with an error: %1").arg(detail));
    }
    const QJsonValue choices = QJsonDocument::fromJson(http.body).object().value(QStringLiteral("choices"));
    const QJsonValue content = choices.toArray().at(0).toObject()
                                   .value(QStringLiteral("message")).toObject()
                                   .value(QStringLiteral("content"));
    if (!content.isString())
        throw Error::unknown(QStringLiteral("The local language model sent a reply that couldn’t be read."));
    lastModel_ = model;
    return answerText(content.toString());
}

std::unique_ptr<LanguageModel> makeLanguageModel()
{
    return std::make_unique<LocalModelServer>();
}

} // namespace sk
