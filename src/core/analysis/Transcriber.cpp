/*
 * Turns a recording into a JSON list of words with start and end times. The words overload that
 * takes a path opens the sound at the recognizer's rate, wraps it in RecordingAudio and calls the
 * other overload, which works on any Audio. That one feeds half-second blocks to the recognizer
 * and passes each batch of results to collect, which appends the rows.
 */
#include "analysis/Transcriber.h"
#include "media/AudioReader.h"
#include "util/Error.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <vector>

namespace sk::Transcriber {

namespace {

// Rounds to whole milliseconds but stays in seconds: 1.23456 becomes 1.235.
double ms(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

QStringList splitWords(const QString& text)
{
    QStringList out;
    qsizetype begin = -1;
    // Runs one step past the end, which counts as a space, so a word that reaches the end of the
    // text is closed too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && begin >= 0) {
            out.append(text.mid(begin, i - begin));
            begin = -1;
        } else if (!space && begin < 0) {
            begin = i;
        }
    }
    return out;
}

// A recording's sound through the media layer.
class RecordingAudio final : public Audio {
public:
    explicit RecordingAudio(std::unique_ptr<media::AudioReader> reader) : reader_(std::move(reader)) {}
    double duration() const override { return reader_->streamDuration(); }
    qsizetype read(float* out, qsizetype max) override
    {
        // Loops because a read may succeed and still leave the buffer empty. Returning 0 there
        // would look like the end of the sound to words.
        while (buffered_.size() - used_ == 0) {
            buffered_.clear();
            used_ = 0;
            // Damage is skipped as silence; only a sound that yields nothing fails.
            if (reader_->readOn(buffered_) == media::ReadStatus::End) return 0;
        }
        // May give fewer samples than asked for when the buffer runs out; the rest comes with the
        // next call.
        const qsizetype n = std::min<qsizetype>(max, qsizetype(buffered_.size() - used_));
        std::copy_n(buffered_.begin() + qsizetype(used_), n, out);
        used_ += size_t(n);
        return n;
    }

private:
    std::unique_ptr<media::AudioReader> reader_;
    std::vector<float> buffered_;
    size_t used_ = 0;
};

bool isCancelled(const std::atomic<bool>* cancel)
{
    // A null flag means the work cannot be cancelled. Relaxed order is enough, as no other data is
    // read on the strength of the flag.
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

QLocale supportedLocale(const QLocale&)
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

std::optional<QString> unavailableReason()
{
    return Pocketsphinx::unavailableReason();
}

void collect(const RecognizedResult& result, double offset, double duration,
             const Progress& progress, QJsonArray& rows)
{
    for (const RecognizedRun& run : result) {
        if (!run.start || !std::isfinite(*run.start) || !std::isfinite(run.duration)) continue;
        const QStringList words = splitWords(run.text);
        if (words.isEmpty()) continue;
        const double start = *run.start + offset;
        // The run's time is shared equally among its words. Three words in a run at 2.0 lasting
        // 0.9, with offset 10, get 12.0 to 12.3, 12.3 to 12.6 and 12.6 to 12.9.
        const double share = run.duration / double(words.size());
        for (qsizetype i = 0; i < words.size(); ++i) {
            rows.append(QJsonObject{
                {QStringLiteral("w"), words.at(i)},
                {QStringLiteral("t0"), ms(start + double(i) * share)},
                {QStringLiteral("t1"), ms(start + double(i + 1) * share)},
            });
        }
        // Progress is a share of the recording itself, so the offset stays out of it. An unknown
        // duration of 0 reports nothing here.
        if (duration > 0 && progress)
            progress(std::min((*run.start + run.duration) / duration, 1.0));
    }
}

QJsonArray words(Audio& audio, double offset, Recognizer& recognizer, const Progress& progress,
                 const std::atomic<bool>* cancel)
{
    const double duration = audio.duration();
    // The recognizer gets the same flag, which must therefore stay valid while it works.
    recognizer.setCancel(cancel);
    QJsonArray rows;
    const auto take = [&](const QList<RecognizedResult>& results) {
        for (const auto& r : results) collect(r, offset, duration, progress, rows);
    };
    // Half a second at a time, so a long recording can be stopped between blocks.
    std::vector<float> block(Recognizer::sampleRate / 2);
    for (;;) {
        // Cancelling throws, so rows gathered so far are dropped rather than returned as a
        // complete result.
        if (isCancelled(cancel)) throw Error::cancelled();
        const qsizetype n = audio.read(block.data(), qsizetype(block.size()));
        if (n <= 0) break;
        take(recognizer.feed(block.data(), n));
    }
    if (isCancelled(cancel)) throw Error::cancelled();
    // Must follow the last block: it collects the results the recognizer still holds back.
    take(recognizer.finish());
    if (progress) progress(1.0);
    return rows;
}

QJsonArray words(const QString& recording, double offset, const QLocale&, const Progress& progress,
                 const std::atomic<bool>* cancel)
{
    // Only US English is installed, whatever the locale asks for.
    auto recognizer = Pocketsphinx::make();
    auto reader = media::AudioReader::open(recording, media::AudioFormat{Recognizer::sampleRate, 1});
    if (!reader) throw Error::unsupported();
    RecordingAudio audio(std::move(reader));
    return words(audio, offset, *recognizer, progress, cancel);
}

} // namespace sk::Transcriber
