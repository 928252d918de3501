#include "analysis/LanguageModel.h"
#include "util/Error.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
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
    case Unavailable::Other:
        break;
    }
    return QStringLiteral("The local language model isn't available right now.");
}

namespace {

// A reply bigger than this is not a chat answer.
constexpr qint64 kMaxReply = 16 * 1024 * 1024;
// How far reading runs ahead of the reply taken in.
constexpr qint64 kReadAhead = 256 * 1024;

// Stopped when the program quits: every request ends.
std::stop_source& quitting()
{
    static std::stop_source source;
    return source;
}

struct Http {
    int status = 0;                  // 0 when no HTTP answer came
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool timedOut = false;
    bool tooBig = false;
};

// One request, waited for in a local event loop so it works on any thread. A stop request (the
// job's Cancel, or the program quitting) aborts it: the connection closes and Cancelled is
// thrown, so no thread stays blocked on a server that never answers.
Http exchange(const QUrl& url, const QByteArray* post, int timeoutMs, const std::stop_token& stop)
{
    if (stop.stop_requested() || quitting().stop_requested()) throw Error::cancelled();
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    nam.setStrictTransportSecurityEnabled(false);

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setRawHeader("Accept", "application/json");
    req.setTransferTimeout(timeoutMs);
    if (post) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    // Bytes as they come, never packed: what is counted is what is kept.
    req.setRawHeader("Accept-Encoding", "identity");

    std::unique_ptr<QNetworkReply> reply(post ? nam.post(req, *post) : nam.get(req));
    // Read as it arrives, at most a little ahead of what is taken: a server that sends without
    // end is cut at the bound, never held in memory beyond it.
    reply->setReadBufferSize(kReadAhead);
    Http out;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&out, r = reply.get()] {
        if (out.tooBig) return;
        out.body += r->read(std::min(r->bytesAvailable(), kMaxReply + 1 - out.body.size()));
        if (out.body.size() <= kMaxReply) return;
        out.tooBig = true;
        out.body.clear();
        r->abort();
    });
    // The transfer timeout counts silence; this bounds the whole exchange as well.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        out.timedOut = true;
        reply->abort();
    });
    deadline.start(timeoutMs);
    // Called on the thread that asks to stop; the abort itself runs on this one, in the loop.
    std::atomic<bool> cancelled{false};
    const auto abort = [&cancelled, r = reply.get()] {
        cancelled = true;
        QMetaObject::invokeMethod(r, [r] { r->abort(); }, Qt::QueuedConnection);
    };
    {
        // Destroyed before the reply: no stop callback can reach it afterwards.
        const std::stop_callback onStop(stop, abort);
        const std::stop_callback onQuit(quitting().get_token(), abort);
        if (!reply->isFinished() && !cancelled) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    if (cancelled) throw Error::cancelled();

    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.errorText = reply->errorString();
    // Qt reports its own transfer timeout as a cancelled operation; we cancel nothing else
    // but an oversized reply.
    if (out.error == QNetworkReply::TimeoutError
        || (out.error == QNetworkReply::OperationCanceledError && !out.tooBig))
        out.timedOut = true;
    if (reply->isOpen() && !out.tooBig) out.body += reply->read(std::min(reply->bytesAvailable(), kMaxReply + 1 - out.body.size()));
    if (out.body.size() > kMaxReply) {
        out.tooBig = true;
        out.body.clear();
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
    static const QRegularExpression think(QStringLiteral("^\\s*<think>.*?</think>\\s*"),
                                          QRegularExpression::DotMatchesEverythingOption);
    text.remove(think);
    if (text.trimmed().startsWith(QLatin1String("<think>"))) return {};
    if (const qsizetype close = text.indexOf(QLatin1String("</think>")); close >= 0 && !text.left(close).contains(QLatin1String("<think>")))
        text.remove(0, close + 8);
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
    // Only literal loopback addresses; "localhost" is pinned to 127.0.0.1 so that no name
    // look-up can send the request elsewhere.
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        url.setHost(QStringLiteral("127.0.0.1"));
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
    if (http.status == 503) return Unavailable::Loading;
    if (http.status == 0) {
        if (http.error == QNetworkReply::ConnectionRefusedError
            || http.error == QNetworkReply::HostNotFoundError || http.timedOut
            || http.error == QNetworkReply::TimeoutError)
            return Unavailable::NotRunning;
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

    if (http.status == 0 || http.tooBig) {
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
