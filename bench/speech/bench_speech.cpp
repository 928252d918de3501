// Transcribes generated speech with known words and prints the real-time factor, the word
// error rate and how many words land near their spoken time; then a generated three-person
// session (microphone bleed, fillers, a drifting camera) as the editor transcribes it, beside
// the same figures with bleed rejection off, and how the rejection fares at other turn-edge
// tolerances.
// Last, real read speech in a two-person session with bleed (see real_speech.cpp).
//   bench_speech [repeats] [session]      (session: "round-table" unless given; "fireside" is
//                                          held out from all tuning, "panel" is the tests' own)
//   bench_speech real [seconds] [bleed dB] (the real-speech session alone: the other voice's
//                                          stretch between sentences, 25 s, and its bleed, -20)
//   bench_speech cases                     (real speech in noise, after a quiet lead-in and in
//                                          sessions ending in room tone; see real_cases.cpp)
#include "analysis/Recognizer.h"
#include "analysis/Transcriber.h"
#include "playback/ShowTranscript.h"
#include "real_speech.h"
#include "show_speech.h"
#include "spoken.h"
#include "../support/BenchUtil.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>
#include <thread>

using namespace sk;

using test::VectorAudio;

namespace {

QString bare(QString w)
{
    w = w.toLower();
    w.remove(u'.');
    return w;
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
    const int edits = bench::editDistance(ref, hyp);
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

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject ownWords(const QJsonObject& heard, const ShowTranscript::Talkers& talkers, double edge)
{
    QJsonObject out;
    for (auto it = heard.begin(); it != heard.end(); ++it)
        out.insert(it.key(), ShowTranscript::ownWords(it.value().toArray(), it.key(), talkers, edge));
    return out;
}

void printScore(const char* name, const test::Score& s)
{
    std::printf("  %-26s WER %.3f (%d edits, %d words)  fillers %d found, %d missed, %d false  "
                "cues %d for %d lines (%.2f per line), %d overlapping another person's  "
                "starts within 0.1 s: %d of %d (late in the show %d of %d)  "
                "start error: max %.3f s, p95 %.3f s, %d over 0.1 s\n",
                name, s.wer(), s.edits, s.scripted, s.fillersFound, s.fillers - s.fillersFound, s.fillersFalse,
                s.cues, s.lines, s.lines ? double(s.cues) / s.lines : 0.0, s.foreignOverlaps, s.within, s.matched,
                s.lateWithin, s.lateMatched, s.worstStart, s.p95Start(), s.matched - s.within);
}

// The session as the editor transcribes it: the player's joined tracks and voice analysis.
int session(const QString& name)
{
    const QString dir = QStringLiteral(SK_FIXTURES_DIR);
    if (!QFileInfo::exists(dir + "/" + name + ".truth.json")) {
        std::printf("making the generated sessions in %s…\n", qPrintable(dir));
        if (QProcess::execute("python3", {QStringLiteral(SK_MAKE_SESSIONS), dir}) != 0) return 1;
    }
    const QJsonObject truth = readJson(dir + "/" + name + ".truth.json");
    test::LoadedShow show;
    const double analysis = bench::seconds([&] { show = test::loadShow(dir + "/" + name, truth); });
    if (!show.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(show.error));
        return 1;
    }
    const Speakers::Frames frames = test::whoSpeaks(show);
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(show.voices, show.length);
    double audio = 0;
    for (const auto& t : show.tracks) audio += t.recording->duration;
    QJsonObject heard;
    // SK_BENCH_HEARD names such a file to score again without transcribing (no timing then).
    const QString saved = qEnvironmentVariable("SK_BENCH_HEARD");
    const double took = saved.isEmpty()
        ? bench::seconds([&] {
              // Every word each microphone heard, searched as the editor searches them.
              // SK_BENCH_PARALLEL transcribes the tracks side by side: quicker when tuning, but
              // the real-time factor is then per second of the clock, not per core.
              std::vector<QJsonArray> got(show.tracks.size());
              const auto one = [&](size_t i) { got[i] = ShowTranscript::words(show.tracks[i], {}, nullptr, &talkers); };
              if (qEnvironmentVariableIsSet("SK_BENCH_PARALLEL")) {
                  std::vector<std::thread> threads;
                  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back(one, i);
                  for (auto& t : threads) t.join();
              } else {
                  for (size_t i = 0; i < got.size(); ++i) one(i);
              }
              for (size_t i = 0; i < got.size(); ++i) heard.insert(show.tracks[i].id, got[i]);
          })
        : (heard = readJson(saved), 0.0);
    // SK_BENCH_WORDS names a file to keep what every microphone heard, for a closer look.
    if (const QString keep = qEnvironmentVariable("SK_BENCH_WORDS"); !keep.isEmpty()) {
        QFile f(keep);
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(heard).toJson());
    }
    QJsonObject own;
    const double rejecting = bench::seconds([&] { own = ownWords(heard, talkers, ShowTranscript::kTurnEdge); });
    const test::Score on = test::score(truth, own, frames), off = test::score(truth, heard, frames);

    std::printf("\nsession %s: %zu tracks, %.1f s of sound, show %.1f s long\n", qPrintable(name),
                show.tracks.size(), audio, show.length);
    std::printf("  loading and voice analysis %.2f s\n", analysis);
    std::printf("  who speaks agrees with the script on %.1f %% of %d frames with one voice\n",
                100 * on.agreement(), on.soloFrames);
    std::printf("  transcription %.1f s: real-time factor %.3f (%.1f x real time); bleed rejection %.4f s\n",
                took, took / audio, audio / took, rejecting);
    printScore("bleed rejection on:", on);
    if (!on.lateStarts.isEmpty()) std::printf("    starts over 0.1 s off: %s\n", qPrintable(on.lateStarts.join(u", ")));
    if (!on.falseFillers.isEmpty()) std::printf("    false fillers: %s\n", qPrintable(on.falseFillers.join(u", ")));
    printScore("bleed rejection off:", off);
    std::printf("  against rejection off: WER x %.2f, cues x %.2f\n", off.wer() > 0 ? on.wer() / off.wer() : 0.0,
                off.cues ? double(on.cues) / off.cues : 0.0);
    std::printf("  turn-edge tolerance (s): WER, cues per line, cross-person overlaps, fillers found\n");
    for (double edge : {0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 1.0}) {
        const test::Score s = test::score(truth, ownWords(heard, talkers, edge), frames);
        std::printf("    %.2f: %.3f  %.2f  %d  %d\n", edge, s.wer(), s.lines ? double(s.cues) / s.lines : 0.0,
                    s.foreignOverlaps, s.fillersFound);
    }
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "cases") return bench::realCases();
    if (argc > 1 && QByteArray(argv[1]) == "real")
        return bench::realSpeech(argc > 2 ? atof(argv[2]) : 25.0, argc > 3 ? atof(argv[3]) : -20.0);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString sessionName = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("round-table");
    if (repeats == 0 || (argc > 1 && QByteArray(argv[1]) == "0")) return session(sessionName);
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
    if (const int failed = session(sessionName)) return failed;
    if (const int failed = bench::realSpeech()) return failed;
    return bench::realCases();
}
