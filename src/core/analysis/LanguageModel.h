#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <stop_token>

namespace sk {

// The language model the smart analyses ask. Each `respond` is a conversation of its own: the
// instructions, one prompt, the model's default generation settings (no sampling mode, no
// temperature, no length limit), and nothing remembered afterwards.
class LanguageModel {
public:
    // Why the model can't be used; each has its own text (`reasonText`).
    enum class Unavailable {
        NotOnThisComputer,   // the configured address is not this computer's loopback
        NoModel,             // a server answers but offers no model
        NotRunning,          // nothing answers
        Loading,             // the server is still loading its model
        Untrusted,           // its certificate isn't trusted here, or isn't made for its name
        Other,               // anything else
    };
    static QString reasonText(Unavailable why);
    // A reply as the analyses may use it: the model's reasoning left out (also when the reply
    // ends inside it), and no control characters or direction marks, which would reorder or hide
    // the text around a title wherever it is shown. Line breaks and tabs stay.
    static QString answerText(QString text);

    virtual ~LanguageModel() = default;

    // None when the model can be used now.
    virtual std::optional<Unavailable> availability() = 0;
    // The model's reply text. Throws sk::Error: Unsupported with the reason text when the model
    // can't be used, Unknown with a description when the request fails.
    virtual QString respond(const QString& instructions, const QString& prompt) = 0;
};

// A model server on this computer speaking the OpenAI-compatible chat API (llama.cpp's
// server, Ollama). Only loopback addresses are ever contacted: no proxy, no redirects, no name
// look-ups ("localhost" is the loopback addresses 127.0.0.1 and ::1, tried in turn, while its
// certificate is checked against the name "localhost"), so nothing of the transcript leaves the
// computer.
// Requests block the calling thread (a local event loop waits for the answer), so call them
// from a worker thread; time-outs bound every wait, and a stop request ends the request under
// way at once (its connection is closed).
class LocalModelServer final : public LanguageModel {
public:
    struct Settings {
        QString url = QStringLiteral("http://127.0.0.1:11434");   // Ollama's address
        QString model;               // empty: the first model the server lists
        int probeTimeoutMs = 3000;   // listing the models
        int replyTimeoutMs = 600000; // one reply; local models can be slow
    };
    // SKEINLY_LM_URL and SKEINLY_LM_MODEL over the defaults.
    static Settings fromEnvironment();

    // The API root ("…/v1") for a configured address, or none when the address is not a plain
    // http(s) address on the loopback interface.
    static std::optional<QUrl> apiRoot(const QString& url);
    // The addresses a root's host stands for, in the order they are tried.
    static QStringList addresses(const QUrl& root);

    explicit LocalModelServer(Settings settings = fromEnvironment(), std::stop_token stop = {});

    // Ends every request under way in the program and every later one (the program is
    // quitting): each throws Cancelled.
    static void abortAll();

    std::optional<Unavailable> availability() override;
    QString respond(const QString& instructions, const QString& prompt) override;

    // The model used by the last successful request (for display).
    QString lastModel() const { return lastModel_; }

private:
    // Lists the models; sets `model` to the one to use.
    std::optional<Unavailable> probe(QString& model);

    Settings settings_;
    std::stop_token stop_;
    QString lastModel_;
};

// The model the program uses: a local model server configured from the environment.
std::unique_ptr<LanguageModel> makeLanguageModel();

} // namespace sk
