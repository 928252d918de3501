#include "analysis/LanguageModel.h"
#include "fake_model_server.h"
#include "util/Error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <thread>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sk;
using test::FakeModelServer;
using Why = LanguageModel::Unavailable;

namespace {

// A time no request of these tests reaches: a wait that ends well before it was ended by the
// short time under test.
constexpr int kNever = 120000;

// Generous time-outs where an answer is expected (the machine may be busy), short ones where the
// point is that a silent server doesn't hold the caller.
LocalModelServer::Settings quick(const QString& url, const QString& model = {}, int probeMs = 10000,
                                 int replyMs = 10000)
{
    LocalModelServer::Settings s;
    s.url = url;
    s.model = model;
    s.probeTimeoutMs = probeMs;
    s.replyTimeoutMs = replyMs;
    return s;
}

QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Runs `f` and returns the sk::Error it throws (code Unknown with "no error" when none).
template <class F> Error errorOf(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    return Error(Error::Code::Unknown, "no error");
}

} // namespace

// Nothing that isn't this computer's loopback interface is ever contacted.
TEST(LocalModelServer, OnlyLoopbackAddressesAreAccepted)
{
    const struct { const char* in; const char* root; } cases[] = {
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434/v1"},
        {"http://localhost:8080/", "http://localhost:8080/v1"},
        {"http://LOCALHOST:8080/v1/", "http://localhost:8080/v1"},
        {"http://[::1]:8080/v1", "http://[::1]:8080/v1"},
        {"https://127.9.8.7/api/v1?key=1#x", "https://127.9.8.7/api/v1"},
        {"http://192.168.1.5:11434", nullptr},
        {"http://example.com:11434", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"http://localhost.example.com", nullptr},
        {"http://0.0.0.0:11434", nullptr},
        {"http://[::ffff:10.0.0.1]:80", nullptr},
        {"http://user:secret@127.0.0.1:80", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"file:///tmp/socket", nullptr},
        {"127.0.0.1:11434", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto root = LocalModelServer::apiRoot(QString::fromUtf8(c.in));
        if (c.root) {
            ASSERT_TRUE(root) << c.in;
            EXPECT_EQ(root->toString().toStdString(), c.root) << c.in;
        } else {
            EXPECT_FALSE(root) << c.in << " -> " << root->toString().toStdString();
        }
    }
    // "localhost" is the loopback addresses, never looked up.
    EXPECT_EQ(LocalModelServer::addresses(QUrl("http://localhost:8080/v1")), QStringList({"127.0.0.1", "::1"}));
    EXPECT_EQ(LocalModelServer::addresses(QUrl("http://127.0.0.2:8080/v1")), QStringList({"127.0.0.2"}));
    LocalModelServer remote(quick("http://10.1.2.3:11434"));
    EXPECT_EQ(remote.availability(), Why::NotOnThisComputer);
    const Error e = errorOf([&] { remote.respond("i", "p"); });
    EXPECT_EQ(e.code(), Error::Code::Unsupported);
    EXPECT_EQ(e.message(), LanguageModel::reasonText(Why::NotOnThisComputer));
}

TEST(LocalModelServer, SettingsComeFromTheEnvironment)
{
    EXPECT_EQ(LocalModelServer::Settings().url, "http://127.0.0.1:11434");
    qputenv("SKEINLY_LM_URL", " http://localhost:9999 ");
    qputenv("SKEINLY_LM_MODEL", "qwen");
    const auto s = LocalModelServer::fromEnvironment();
    qunsetenv("SKEINLY_LM_URL");
    qunsetenv("SKEINLY_LM_MODEL");
    EXPECT_EQ(s.url, "http://localhost:9999");
    EXPECT_EQ(s.model, "qwen");
}

TEST(LocalModelServer, AvailabilityFollowsTheServer)
{
    FakeModelServer server;
    const struct { const char* name; FakeModelServer::Reply models; std::optional<Why> why; } cases[] = {
        {"a model is listed", server.models, std::nullopt},
        {"the server is loading", {503, R"({"error":{"code":503,"message":"Loading model"}})"}, Why::Loading},
        {"no model is listed", {200, R"({"object":"list","data":[]})"}, Why::NoModel},
        {"a server error", {500, "{}"}, Why::Other},
        {"not a model list", {200, "<html>hello</html>"}, Why::Other},
    };
    for (const auto& c : cases) {
        server.models = c.models;
        LocalModelServer lm(quick(server.url()));
        EXPECT_EQ(lm.availability(), c.why) << c.name;
    }

    // Nothing listening, or a server that never answers: not running, by the probe's own short
    // time. Every other time is set far beyond the wait, so only the probe's ends it; the bound
    // is half of those, which no machine's load reaches from 300 ms.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LocalModelServer(quick(closedPort(), {}, kNever, kNever)).availability(), Why::NotRunning);
    server.models.silent = true;
    EXPECT_EQ(LocalModelServer(quick(server.url(), {}, 300, kNever)).availability(), Why::NotRunning);
    EXPECT_LT(clock.elapsed(), kNever / 2);

    // The texts that say so.
    EXPECT_EQ(LanguageModel::reasonText(Why::NotRunning),
              "No on-device language model is running. Start a local model server to use this.");
    EXPECT_EQ(LanguageModel::reasonText(Why::Loading),
              "The local language model is still loading. Try again in a while.");
    EXPECT_EQ(LanguageModel::reasonText(Why::Other),
              "The local language model isn't available right now.");
}

TEST(LocalModelServer, SendsOneSelfContainedChatRequest)
{
    FakeModelServer server;
    server.say({"Hello there", "<think>\nhmm, a title\n</think>\n\nThe Answer"});
    LocalModelServer lm(quick(server.url() + "/"));
    EXPECT_EQ(lm.respond("Be brief.", "Say hello"), "Hello there");
    EXPECT_EQ(lm.respond("Be brief.", "Again"), "The Answer");
    EXPECT_EQ(lm.lastModel(), "tiny");

    ASSERT_EQ(server.requests.size(), 4);   // a model list before each chat
    const auto& list = server.requests[0];
    EXPECT_EQ(list.method, "GET");
    EXPECT_EQ(list.path, "/v1/models");
    const auto& chat = server.requests[1];
    EXPECT_EQ(chat.method, "POST");
    EXPECT_EQ(chat.path, "/v1/chat/completions");
    // Only the model, the two messages and no streaming: the server's own generation defaults.
    EXPECT_EQ(chat.json.keys(), (QStringList{"messages", "model", "stream"}));
    EXPECT_EQ(chat.json["model"].toString(), "tiny");
    EXPECT_EQ(chat.json["stream"].toBool(true), false);
    const QJsonArray messages = chat.json["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "Say hello"}}));
    EXPECT_EQ(server.requests[3].json["messages"].toArray().size(), 2);   // nothing remembered

    // A configured model wins over the list.
    server.say({"ok"});
    LocalModelServer named(quick(server.url(), "big:7b"));
    named.respond("i", "p");
    EXPECT_EQ(server.requests.last().json["model"].toString(), "big:7b");
}

// A server on the IPv6 loopback address is reached by its literal address, and told its own
// name as HTTP spells it ("[::1]:port").
TEST(LocalModelServer, AnIPv6LoopbackServerIsReached)
{
    FakeModelServer server(QHostAddress::LocalHostIPv6);
    if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    server.say({"Hello there"});
    LocalModelServer lm(quick(server.url()));
    EXPECT_EQ(lm.availability(), std::nullopt);
    EXPECT_EQ(lm.respond("Be brief.", "Say hello"), "Hello there");
    ASSERT_FALSE(server.requests.isEmpty());
    for (const auto& r : server.requests) EXPECT_EQ(r.host, "[::1]:" + QByteArray::number(server.port()));
}

// "localhost" reaches a server that listens on the IPv6 loopback address alone, and tells it the
// name it was asked by.
TEST(LocalModelServer, LocalhostReachesAServerOnEitherLoopbackAddress)
{
    FakeModelServer server(QHostAddress::LocalHostIPv6);
    if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    server.say({"Hello from ::1"});
    LocalModelServer lm(quick(QStringLiteral("http://localhost:%1").arg(server.port())));
    EXPECT_EQ(lm.availability(), std::nullopt);
    EXPECT_EQ(lm.respond("Be brief.", "Say hello"), "Hello from ::1");
    ASSERT_FALSE(server.requests.isEmpty());
    for (const auto& r : server.requests) EXPECT_EQ(r.host, "localhost:" + QByteArray::number(server.port()));
}

namespace {
// A self-signed certificate made now, for the name "localhost" alone, as a server's
// configuration; none when openssl or the TLS backend is missing.
std::optional<QSslConfiguration> localhostCertificate(const QTemporaryDir& dir)
{
    if (!QSslSocket::supportsSsl()) return std::nullopt;
    const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                              "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0) return std::nullopt;
    QFile k(key), c(cert);
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) return std::nullopt;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(c.readAll()));
    conf.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
    if (conf.localCertificate().isNull() || conf.privateKey().isNull()) return std::nullopt;
    return conf;
}
} // namespace

// An https server is checked against the name it is asked by, whatever address the name leads
// to; a certificate this computer doesn't trust, or made for another name, is named as the fault.
TEST(LocalModelServer, AnHttpsServerIsCheckedAgainstItsName)
{
    QTemporaryDir dir;
    const std::optional<QSslConfiguration> conf = localhostCertificate(dir);
    if (!conf) GTEST_SKIP() << "no openssl or TLS here";
    FakeModelServer server(QHostAddress::LocalHost, &*conf);
    ASSERT_TRUE(server.listening());
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    const struct {
        const char* name;
        bool trusted;
        QString url;
        std::optional<Why> why;
    } cases[] = {
        {"trusted, asked by its name", true, QStringLiteral("https://localhost:%1").arg(server.port()), std::nullopt},
        {"not trusted", false, QStringLiteral("https://localhost:%1").arg(server.port()), Why::Untrusted},
        {"trusted, asked by an address it isn't made for", true, QStringLiteral("https://127.0.0.1:%1").arg(server.port()),
         Why::Untrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSslConfiguration client = plain;
        if (c.trusted) client.addCaCertificate(conf->localCertificate());
        QSslConfiguration::setDefaultConfiguration(client);
        LocalModelServer lm(quick(c.url));
        EXPECT_EQ(lm.availability(), c.why);
        server.say({"Secure hello"});
        QString got;
        const Error e = errorOf([&] { got = lm.respond("i", "p"); });
        if (c.why) {
            EXPECT_EQ(e.code(), Error::Code::Unsupported);
            EXPECT_EQ(e.message(), LanguageModel::reasonText(*c.why));
        } else {
            EXPECT_EQ(got, "Secure hello") << e.message().toStdString();
        }
        server.chats.clear();
    }
    QSslConfiguration::setDefaultConfiguration(plain);
    EXPECT_NE(LanguageModel::reasonText(Why::Untrusted), LanguageModel::reasonText(Why::Other));
}

TEST(LocalModelServer, FailedRequestsSayWhy)
{
    FakeModelServer server;
    const struct {
        const char* name;
        FakeModelServer::Reply reply;
        Error::Code code;
        const char* message;
    } cases[] = {
        {"server error with a message", {500, R"({"error":{"message":"out of memory"}})"}, Error::Code::Unknown,
         "The local language model answered with an error: out of memory"},
        {"server error without one", {502, "bad gateway"}, Error::Code::Unknown,
         "The local language model answered with error 502."},
        {"loading meanwhile", {503, "{}"}, Error::Code::Unsupported,
         "The local language model is still loading. Try again in a while."},
        {"no content", {200, R"({"choices":[{"message":{"role":"assistant"}}]})"}, Error::Code::Unknown,
         "The local language model sent a reply that couldn’t be read."},
        {"not JSON", {200, "Sure! Here you go"}, Error::Code::Unknown,
         "The local language model sent a reply that couldn’t be read."},
        {"a redirect is not followed", {307, {}, false, "Location: /v1/models\r\n"}, Error::Code::Unknown,
         "The local language model answered with error 307."},
        {"never answers", {200, {}, true}, Error::Code::Unknown,
         "The local language model took too long to answer."},
    };
    for (const auto& c : cases) {
        server.chats = {c.reply};
        LocalModelServer lm(quick(server.url(), {}, kNever, c.reply.silent ? 300 : kNever));
        QElapsedTimer clock;
        clock.start();
        const Error e = errorOf([&] { lm.respond("i", "p"); });
        EXPECT_EQ(e.code(), c.code) << c.name;
        EXPECT_EQ(e.message().toStdString(), c.message) << c.name;
        EXPECT_LT(clock.elapsed(), kNever / 2) << c.name;
    }

    const Error none = errorOf([&] { LocalModelServer(quick(closedPort())).respond("i", "p"); });
    EXPECT_EQ(none.code(), Error::Code::Unsupported);
    EXPECT_EQ(none.message(), LanguageModel::reasonText(Why::NotRunning));
}

// However the server frames its answer (a length, chunks, the end of the connection, an interim
// answer first), the reply is read whole; a reply that says it is over the bound, or is not HTTP,
// or stops half-way fails with its own text.
TEST(LocalModelServer, RepliesAreReadHoweverTheyAreFramed)
{
    FakeModelServer server;
    const QByteArray json = FakeModelServer::chat("Framed").body;
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const auto hex = [](qsizetype n) { return QByteArray::number(qlonglong(n), 16); };
    const struct {
        const char* name;
        QByteArray raw;
        const char* answer;    // or the error text
    } cases[] = {
        {"length", ok + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json, "Framed"},
        {"chunks", ok + "Transfer-Encoding: chunked\r\n\r\n" + hex(10) + ";x=1\r\n" + json.left(10) + "\r\n"
                       + hex(json.size() - 10) + "\r\n" + json.mid(10) + "\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "Framed"},
        {"until the connection ends", ok + "\r\n" + json, "Framed"},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: "
                                     + QByteArray::number(json.size()) + "\r\n\r\n" + json, "Framed"},
        {"a length over the bound", ok + "Content-Length: 999999999999\r\n\r\n{",
         "The local language model sent a reply that was too long."},
        {"a chunk over the bound", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffff\r\n{",
         "The local language model sent a reply that was too long."},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n",
         "The local language model stopped answering (the answer isn’t HTTP)."},
        {"cut half-way", ok + "Content-Length: 9999\r\n\r\n" + json.left(20),
         "The local language model sent a reply that couldn’t be read."},
    };
    for (const auto& c : cases) {
        server.chats = {{200, {}, false, {}, c.raw}};
        LocalModelServer lm(quick(server.url()));
        QString got;
        const Error e = errorOf([&] { got = lm.respond("i", "p"); });
        EXPECT_EQ((got.isEmpty() ? e.message() : got).toStdString(), c.answer) << c.name;
    }
}

// Cancel ends the request itself: the connection to a server that never answers is closed and
// the waiting thread is free at once (not after the reply time-out of minutes). Quitting the
// program does the same to every request under way and to any later one.
namespace {

// A model server on 127.0.0.1 that lists one model and, asked for a reply, sends without end
// (on its own thread; it stops itself after 4 GB or 60 s, or when the client goes).
struct EndlessServer {
    // What the reply starts with, and what follows it without end.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                      "{\"choices\":[{\"message\":{\"content\":\"";
    QByteArray unit = QByteArray(1 << 20, 'a');
    int fd = -1;
    quint16 port = 0;
    std::atomic<qint64> sent{0};
    std::atomic<bool> done{false};
    std::thread thread;

    EndlessServer() { start(); }
    EndlessServer(QByteArray head, QByteArray unit) : head(std::move(head)), unit(std::move(unit)) { start(); }
    void start()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) return;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        done = true;
        if (thread.joinable()) thread.join();
        ::close(fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    void serve()
    {
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 60000) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            QByteArray request;
            char buf[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, n);
            }
            if (request.startsWith("GET")) {
                const QByteArray body = R"({"object":"list","data":[{"id":"tiny","object":"model"}]})";
                const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                ::close(c);
                continue;
            }
            ::send(c, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            QByteArray chunk;
            while (chunk.size() < (1 << 20)) chunk += unit;
            while (!done && sent < (qint64(4) << 30) && clock.elapsed() < 60000) {
                pollfd w {c, POLLOUT, 0};
                if (::poll(&w, 1, 50) <= 0) continue;
                if (w.revents & (POLLERR | POLLHUP)) break;
                const ssize_t n = ::send(c, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) break;
                if (n > 0) sent += n;
            }
            ::close(c);
        }
    }
};

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

// A server that streams without end is cut once the reply passes its bound (16 MB), with an error
// that says so. Reading stops there: the server gets to send little more than the bound before
// the connection closes, and the program's memory grows by no more than about that meanwhile.
TEST(LocalModelServer, AReplyWithoutEndIsCutAtTheBound)
{
    EndlessServer server;
    ASSERT_NE(server.port, 0);
    const qint64 before = peakMemoryKb();
    const Error e = errorOf([&] { LocalModelServer(quick(server.url())).respond("i", "p"); });
    EXPECT_TRUE(e.message().contains(QStringLiteral("too long"))) << e.message().toStdString();
    EXPECT_LT(server.sent.load(), qint64(32) << 20) << "bytes the server sent before the client closed";
    // Under the address sanitizer freed blocks wait in its quarantine and every block carries red
    // zones, so the process's peak says nothing about what the client held; the bytes sent do.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peakMemoryKb() - before, 40 * 1024) << "kB of memory taken meanwhile";
#else
    (void)before;
#endif
}

// A server that sends interim answers without end, or a trailer without end after its reply,
// doesn't hold the request until the reply's time-out: it fails as soon as that passes a bound.
TEST(LocalModelServer, EndlessInterimAnswersOrTrailersAreCut)
{
    const struct {
        const char* name;
        QByteArray head, unit;
        const char* says;
    } cases[] = {
        {"interim answers", "", "HTTP/1.1 100 Continue\r\n\r\n", "it sent interim answers without end"},
        {"a trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", "X-More: 1\r\n",
         "its answer’s trailer never ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessServer server(c.head, c.unit);
        ASSERT_NE(server.port, 0);
        const Error e = errorOf([&] { LocalModelServer(quick(server.url(), {}, 10000, 120000)).respond("i", "p"); });
        EXPECT_EQ(e.message().toStdString(),
                  QStringLiteral("The local language model stopped answering (%1).").arg(c.says).toStdString());
        EXPECT_LT(server.sent.load(), qint64(32) << 20) << "bytes the server sent before the client closed";
    }
}

TEST(LocalModelServer, AStopEndsAHungRequestAndItsConnection)
{
    FakeModelServer server;
    server.fallback = {200, {}, true};
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return done();
    };
    // Each request on a thread of its own; the server is served by this thread's loop.
    const auto hang = [&](std::stop_token stop, std::atomic<int>& code) {
        return std::thread([&server, stop, &code] {
            LocalModelServer lm(quick(server.url(), {}, 10000, 600000), stop);
            code = int(errorOf([&] { lm.respond("i", "p"); }).code());
        });
    };
    std::stop_source stop;
    std::atomic<int> code{-1};
    std::thread job = hang(stop.get_token(), code);
    ASSERT_TRUE(waitFor([&] { return server.requests.size() == 2 && server.connections() > 0; }));
    stop.request_stop();
    EXPECT_TRUE(waitFor([&] { return code != -1 && server.connections() == 0; }));
    job.join();
    EXPECT_EQ(code, int(Error::Code::Cancelled));

    // A stop before the request: nothing is sent.
    EXPECT_EQ(errorOf([&] { LocalModelServer(quick(server.url()), stop.get_token()).respond("i", "p"); }).code(),
              Error::Code::Cancelled);
    EXPECT_EQ(server.requests.size(), 2);

    // Quitting: the request under way ends, and a later one is refused.
    std::atomic<int> quitCode{-1};
    std::thread other = hang({}, quitCode);
    ASSERT_TRUE(waitFor([&] { return server.requests.size() == 4 && server.connections() > 0; }));
    LocalModelServer::abortAll();
    EXPECT_TRUE(waitFor([&] { return quitCode != -1 && server.connections() == 0; }));
    other.join();
    EXPECT_EQ(quitCode, int(Error::Code::Cancelled));
    EXPECT_EQ(errorOf([&] { LocalModelServer(quick(server.url())).respond("i", "p"); }).code(),
              Error::Code::Cancelled);
}
