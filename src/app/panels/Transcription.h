#pragma once
// The transcription run: every loaded person's own recording (never a camera-effect render)
// through the recogniser on a worker thread, with each person's progress and Cancel; the result
// becomes the project's "words" as one "Transcribe" step that can be undone but not redone.
#include "playback/ShowTranscript.h"
#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QProgressBar;

namespace sk {

class Editor;

namespace Transcription {

// The transcript a run leaves: the earlier "words" (when a dictionary) with each transcribed
// person's rows replaced by the fresh ones.
QJsonObject merged(const QJsonValue& earlier, const QJsonObject& fresh);

// Stores `words` as the top-level "words", as one "Transcribe" step whose undo puts back the
// earlier value (or removes "words" when there was none) and which offers no redo. Switches
// captions on, without a step, when the edit has no "captions" entry yet.
void store(Editor* ed, const QJsonObject& words);

// Starts a run when none runs (returns at once); the sheet shows while it runs.
void start(Editor* ed);
// Ends the running run: nothing is stored and no alert is shown.
void cancel(Editor* ed);

// What keeps transcription from running here (the missing speech model), or none.
std::optional<QString> unavailable();

} // namespace Transcription

// One running transcription of an editor window (its child while it runs).
class TranscribeRun : public QObject {
    Q_OBJECT
public:
    explicit TranscribeRun(Editor* ed);
    ~TranscribeRun() override;
    void cancel();

private:
    // Starts the worker on `tracks` (once), with the voices as they are now.
    void begin(const std::vector<ShowTranscript::Track>& tracks);
    void progress(const QString& id, double f);
    void finished(const QJsonObject& fresh, const QString& error);
    void end();

    Editor* ed_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QJsonValue earlier_;
    bool ended_ = false;
    bool started_ = false;
    QPointer<class TranscribeSheet> sheet_;
};

// The sheet shown while a transcription runs: a bar per person and Cancel.
class TranscribeSheet : public QDialog {
    Q_OBJECT
public:
    explicit TranscribeSheet(Editor* ed);
    void refresh();

protected:
    void reject() override {}           // only the run's end closes the sheet

private:
    Editor* ed_;
    QList<std::pair<QString, QProgressBar*>> bars_;
};

} // namespace sk
