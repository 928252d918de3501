// Transcribes generated speech with known words and prints the real-time factor, the word
// error rate and how many words land near their spoken time.
//   bench_speech [repeats]
#include "analysis/Recognizer.h"
#include "analysis/Transcriber.h"
#include "spoken.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace sk;

using test::VectorAudio;

namespace {

QString bare(QString w)
{
    w = w.toLower();
    w.remove(u'.');
    return w;
}

// Word-level edit distance between the reference and the hypothesis.
int editDistance(const QStringList& ref, const QStringList& hyp)
{
    std::vector<int> prev(size_t(hyp.size()) + 1), cur(prev.size());
    for (size_t j = 0; j < prev.size(); ++j) prev[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev.back();
}

struct Outcome {
    double seconds = 0;
    QJsonArray rows;
};

Outcome transcribe(const std::vector<float>& samples, int repeats)
{
    Outcome out{1e300, {}};
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        auto rec = Pocketsphinx::make();
        VectorAudio audio(samples);
        out.rows = Transcriber::words(audio, 0, *rec, {});
        out.seconds = std::min(out.seconds, t.nsecsElapsed() / 1e9);
    }
    return out;
}

QStringList heard(const QJsonArray& rows)
{
    QStringList hyp;
    for (const auto& v : rows) hyp.append(bare(v.toObject()["w"].toString()));
    return hyp;
}

void report(const char* name, const test::Spoken& spoken, const Outcome& o, bool timed)
{
    QStringList ref;
    for (const auto& w : spoken.words) ref.append(w.w);
    const QStringList hyp = heard(o.rows);
    const double audioSeconds = double(spoken.samples.size()) / Recognizer::sampleRate;
    const int edits = editDistance(ref, hyp);
    std::printf("%s: %.1f s of audio in %.2f s\n", name, audioSeconds, o.seconds);
    std::printf("  real-time factor %.3f (%.1f x real time)\n", o.seconds / audioSeconds,
                audioSeconds / o.seconds);
    std::printf("  word error rate %.3f (%d edits, %lld words)\n", double(edits) / double(ref.size()),
                edits, static_cast<long long>(ref.size()));
    if (timed) {
        int near = 0;
        qsizetype next = 0;
        for (const auto& truth : spoken.words) {
            for (qsizetype i = next; i < o.rows.size(); ++i) {
                const QJsonObject r = o.rows[i].toObject();
                if (bare(r["w"].toString()) == truth.w && std::abs(r["t0"].toDouble() - truth.t0) <= 0.3
                    && std::abs(r["t1"].toDouble() - truth.t1) <= 0.3) {
                    ++near;
                    next = i + 1;
                    break;
                }
            }
        }
        std::printf("  words found within 0.3 s of their time: %d of %lld\n", near,
                    static_cast<long long>(ref.size()));
    }
    std::printf("  heard: %s\n", qPrintable(hyp.join(u' ')));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QStringList sentences = {
        "the weather is very nice today",
        "we are going to the store",
        "thank you very much",
        "please call me back tomorrow morning",
        "i think this is a good idea",
        "the children played in the park",
        "she reads a book every night",
        "our team won the game last week",
    };
    QTemporaryDir dir;
    // Word by word, so every word's time is known; and whole sentences, as a voice speaks.
    const test::Spoken words = test::speak(sentences, dir.path());
    const test::Spoken whole = test::speakSentences(sentences, dir.path());
    for (const auto* s : {&words, &whole}) {
        if (!s->error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(s->error));
            return 1;
        }
    }
    report("espeak-ng word by word", words, transcribe(words.samples, repeats), true);
    report("espeak-ng sentences", whole, transcribe(whole.samples, repeats), false);
    return 0;
}
