#include "document/Document.h"
#include "panels/Transcription.h"
#include "analysis/Recognizer.h"
#include "editor/Editor.h"
#include "kit/Metrics.h"
#include "kit/PillButton.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "playback/ShowTranscript.h"
#include "document/Alerts.h"
#include "document/Document.h"
#include "util/Error.h"
#include "util/Workers.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QUndoStack>
#include <QVBoxLayout>

namespace sk {

namespace {

// Writes the top-level "words" (none removes it) through the document; not an edit of "doc".
void putWords(Editor* ed, const std::optional<QJsonValue>& value)
{
    Document* doc = ed->document();
    if (!doc) return;
    ProjectDocument d = doc->value();
    if (value) d.json.insert(QStringLiteral("words"), *value);
    else d.json.remove(QStringLiteral("words"));
    doc->setValue(std::move(d));
    emit ed->docChanged();
}

// The "Transcribe" step: undo puts back the earlier transcript; there is no redo.
class WordsStep : public QUndoCommand {
public:
    WordsStep(Editor* ed, std::optional<QJsonValue> before, QJsonObject after)
        : QUndoCommand(QStringLiteral("Transcribe")), ed_(ed), before_(std::move(before)), after_(std::move(after)) {}
    void redo() override
    {
        if (ed_) putWords(ed_, QJsonValue(after_));
    }
    void undo() override
    {
        if (ed_) putWords(ed_, before_);
        // An obsolete command leaves the stack once undone, so Redo is never offered.
        setObsolete(true);
    }

private:
    QPointer<Editor> ed_;
    std::optional<QJsonValue> before_;
    QJsonObject after_;
};

} // namespace

namespace Transcription {

QJsonObject merged(const QJsonValue& earlier, const QJsonObject& fresh)
{
    QJsonObject out = earlier.isObject() ? earlier.toObject() : QJsonObject();
    for (auto it = fresh.begin(); it != fresh.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

void store(Editor* ed, const QJsonObject& words)
{
    Document* doc = ed->document();
    if (!doc) return;
    const QJsonObject& json = doc->value().json;
    std::optional<QJsonValue> before;
    if (json.contains(QStringLiteral("words"))) before = json.value(QStringLiteral("words"));
    if (ed->undoStack()) ed->undoStack()->push(new WordsStep(ed, before, words));
    else putWords(ed, QJsonValue(words));
    Edit e = ed->edit();
    if (!e.doc.contains(QStringLiteral("captions"))) {
        e.setBook(QStringLiteral("captions"), QJsonObject{{QStringLiteral("on"), true}});
        ed->putDoc(QJsonValue(e.doc));
    }
}

void start(Editor* ed)
{
    if (ed->transcribing || ed->findChild<TranscribeRun*>()) return;
    auto* run = new TranscribeRun(ed);
    Q_UNUSED(run);
}

void cancel(Editor* ed)
{
    if (auto* run = ed->findChild<TranscribeRun*>()) run->cancel();
}

std::optional<QString> unavailable()
{
    return Transcriber::unavailableReason();
}

} // namespace Transcription

TranscribeRun::TranscribeRun(Editor* ed) : QObject(ed), ed_(ed), cancel_(std::make_shared<std::atomic<bool>>(false))
{
    ShowPlayer* show = ed->show();
    std::vector<ShowTranscript::Track> tracks = show ? show->transcriptTracks() : std::vector<ShowTranscript::Track>{};
    QMap<QString, double> shares;
    for (const auto& t : tracks) shares.insert(t.id, 0.0);
    ed->transcribing = shares;
    earlier_ = ed->document() ? ed->document()->value().json.value(QStringLiteral("words")) : QJsonValue();
    emit ed->stateChanged();
    auto* sheet = new TranscribeSheet(ed);
    sheet_ = sheet;
    connect(this, &QObject::destroyed, sheet, &QObject::deleteLater);
    sheet->open();
    // The voices are measured as the session opens. A run asked for before they are in waits
    // for them: with them each person's utterances leave out where another speaks (less to
    // search) and each keeps only their own words, not the others' heard on their microphone.
    if (show && !show->voices() && !tracks.empty()) {
        connect(show, &ShowPlayer::voicesChanged, this, [this, tracks] { begin(tracks); }, Qt::SingleShotConnection);
        show->analyzeVoices();
        if (!show->voices()) return;
    }
    begin(tracks);
}

void TranscribeRun::begin(const std::vector<ShowTranscript::Track>& tracks)
{
    if (started_ || ended_) return;
    started_ = true;
    ShowPlayer* show = ed_->show();
    // Each person keeps only their own words where the voices are measured.
    std::shared_ptr<ShowTranscript::Talkers> talkers;
    if (show && show->voices() && !show->voices()->empty())
        talkers = std::make_shared<ShowTranscript::Talkers>(ShowTranscript::talkers(*show->voices(), show->length()));
    // The worker never reads the run, which may be deleted at any moment: it posts its results
    // to the application object, and `guard` is looked at on the interface thread only.
    QPointer<TranscribeRun> guard(this);
    auto flag = cancel_;
    longJobs().start([tracks, talkers, flag, guard] {
        // The decoder handed from one person's track to the next goes when the run ends.
        const Pocketsphinx::KeptDecoderScope transcription;
        QJsonObject fresh;
        QString error;
        try {
            for (const auto& t : tracks) {
                const QString id = t.id;
                const QJsonArray rows = ShowTranscript::words(t, [guard, id](double f) {
                    QMetaObject::invokeMethod(qApp, [guard, id, f] { if (guard) guard->progress(id, f); },
                                              Qt::QueuedConnection);
                }, flag.get(), talkers.get());
                if (flag->load()) return;
                fresh.insert(id, talkers ? ShowTranscript::ownWords(rows, id, *talkers) : rows);
            }
        } catch (const Error& e) {
            if (e.code() == Error::Code::Cancelled || flag->load()) return;
            error = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            if (flag->load()) return;
            error = QString::fromUtf8(e.what());
        }
        if (flag->load()) return;
        QMetaObject::invokeMethod(qApp, [guard, fresh, error] { if (guard) guard->finished(fresh, error); },
                                  Qt::QueuedConnection);
    });
}

TranscribeRun::~TranscribeRun()
{
    cancel_->store(true);
}

void TranscribeRun::progress(const QString& id, double f)
{
    if (ended_ || !ed_->transcribing) return;
    (*ed_->transcribing)[id] = f;
    if (sheet_) sheet_->refresh();
}

void TranscribeRun::finished(const QJsonObject& fresh, const QString& error)
{
    if (ended_) return;
    if (!error.isEmpty()) {
        end();
        alert(ed_->window(), QStringLiteral("Transcription failed"), error);
        return;
    }
    const QJsonObject words = Transcription::merged(earlier_, fresh);
    end();
    Transcription::store(ed_, words);
}

void TranscribeRun::cancel()
{
    // The worker stops at its next block of sound; the run ends now and its result is dropped.
    cancel_->store(true);
    end();
}

void TranscribeRun::end()
{
    if (ended_) return;
    ended_ = true;
    ed_->transcribing.reset();
    emit ed_->stateChanged();
    deleteLater();
}

TranscribeSheet::TranscribeSheet(Editor* ed) : QDialog(ed->window()), ed_(ed)
{
    setObjectName(QStringLiteral("transcribeSheet"));
    setWindowTitle(QStringLiteral("Transcribe"));
    setModal(true);
    setFixedWidth(380);
    // The window's look: the sheet is a window of its own. Its type is the headline, body and
    // callout sizes at the interface scale.
    Theme::applyAppearance(this, Settings::shared());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* head = new QLabel(QStringLiteral("Transcribing on this computer"), this);
    head->setFont(kit::font(13, QFont::DemiBold));
    head->setWordWrap(true);
    column->addWidget(head);
    const auto people = ed->document() ? ed->document()->value().people() : QList<ProjectDocument::Person>{};
    for (int i = 0; i < people.size(); ++i) {
        auto* name = new QLabel(people[i].name, this);
        name->setFont(kit::font(13));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(personColor(i).name()));
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        column->addWidget(name);
        column->addWidget(bar);
        bars_.append({people[i].id, bar});
    }
    auto* note = new QLabel(QStringLiteral("Nothing leaves your computer. The speech model is already on it, so "
                                           "nothing is downloaded."), this);
    note->setWordWrap(true);
    note->setFont(kit::font(12));
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new PillButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("transcribeCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [ed] { Transcription::cancel(ed); });
    row->addWidget(cancel);
    column->addLayout(row);
    refresh();
}

void TranscribeSheet::refresh()
{
    for (auto& [id, bar] : bars_) {
        const double f = ed_->transcribing ? ed_->transcribing->value(id, 0.0) : 0.0;
        bar->setValue(int(std::clamp(f, 0.0, 1.0) * 1000));
    }
}

} // namespace sk
