#pragma once
// Whether the language model can be used, found out on a worker thread (a probe of the local
// model server can take seconds) and kept for the window until checked again.
#include "analysis/LanguageModel.h"
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace sk {

class Editor;

namespace smart {

class SmartModel : public QObject {
    Q_OBJECT
public:
    static SmartModel* of(Editor* ed);

    // The server to ask: SKEINLY_LM_URL and SKEINLY_LM_MODEL when set, else the settings
    // "lmURL" and "lmModel" when stored, else the local default.
    static LocalModelServer::Settings settings();
    // A client for one job (used on the job's worker thread); `stop` ends its requests.
    static std::unique_ptr<LanguageModel> make(std::stop_token stop = {});

    enum class State { Unknown, Checking, Ready, Unavailable };
    State state() const { return state_; }
    // Why the model can't be used (while Unavailable), else empty.
    const QString& reason() const { return reason_; }
    // Looks again (on a worker); the window's state changes when the answer comes.
    void check();
    // Checks when nothing has been found out yet.
    void checkOnce() { if (state_ == State::Unknown) check(); }

    // The reason a language-model button is disabled, or none when it can be pressed: the
    // model's state first, then an empty transcript.
    std::optional<QString> blocked(bool transcriptEmpty) const;

private:
    explicit SmartModel(Editor* ed);
    Editor* ed_;
    State state_ = State::Unknown;
    QString reason_;
    long gen_ = 0;
};

} // namespace smart
} // namespace sk
