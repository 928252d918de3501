#include "analysis/Recognizer.h"
#include "analysis/Transcriber.h"
#include "../media/make_media.h"
#include "spoken.h"
#include "util/Error.h"

#include "fixtures.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <ctime>
#include <optional>
#include <thread>

using namespace sk;

using test::VectorAudio;

namespace {

QString bare(QString w) { return w.toLower().remove(u'.'); }

// How many of the spoken words come back, in order, within `tolerance` of their times.
int wordsFound(const QList<test::SpokenWord>& spoken, const QJsonArray& rows, double offset,
               double tolerance)
{
    int found = 0;
    qsizetype next = 0;
    for (const auto& truth : spoken) {
        for (qsizetype i = next; i < rows.size(); ++i) {
            const QJsonObject r = rows[i].toObject();
            if (bare(r["w"].toString()) == truth.w
                && std::abs(r["t0"].toDouble() - (truth.t0 + offset)) < tolerance
                && std::abs(r["t1"].toDouble() - (truth.t1 + offset)) < tolerance) {
                ++found;
                next = i + 1;
                break;
            }
        }
    }
    return found;
}

// Speech of more than 22 s without a pause long enough to end an utterance.
test::Spoken speechWithoutPauses(const QString& dir)
{
    const QStringList sentences = {
        "the weather is very nice today", "we are going to the store", "thank you very much",
        "please call me back tomorrow morning", "i think this is a good idea",
        "the children played in the park", "she reads a book every night",
        "our team won the game last week", "the music was very loud",
    };
    return test::speak(sentences, dir, 0.5, 0.12, 0.2);
}

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

TEST(SentencePunctuator, EndsSentencesAtLongPausesAndTheEnd)
{
    struct Case {
        const char* name;
        QList<SentencePunctuator::Word> in;
        QStringList out;
    };
    const Case cases[] = {
        {"pause of 0.7 s ends a sentence, the next word is capitalised",
         {{"so", 0, 0.3}, {"yes", 0.4, 0.8}, {"next", 1.5, 1.9}, {"one", 2.0, 2.3}},
         {"So", "yes.", "Next", "one."}},
        {"a pause just under 0.7 s does not",
         {{"so", 0, 0.3}, {"yes", 0.4, 0.8}, {"next", 1.49, 1.9}},
         {"So", "yes", "next."}},
        {"a single word is a sentence", {{"hello", 3, 3.5}}, {"Hello."}},
        {"the pronoun is upper case, other words starting with i are not",
         {{"i", 0, 0.1}, {"think", 0.2, 0.4}, {"i'm", 0.5, 0.6}, {"in", 0.7, 0.8}, {"it", 0.9, 1}},
         {"I", "think", "I'm", "in", "it."}},
        {"um and uh are kept as words", {{"um", 0, 0.2}, {"well", 1.0, 1.2}, {"uh", 1.3, 1.4}},
         {"Um.", "Well", "uh."}},
    };
    for (const Case& c : cases) {
        SentencePunctuator p;
        QStringList got;
        for (const auto& w : c.in)
            for (const auto& s : p.add(w)) got.append(s.text);
        for (const auto& s : p.finish()) got.append(s.text);
        EXPECT_EQ(got, c.out) << c.name;
    }
}

TEST(SentencePunctuator, HoldsOneWordBackAndKeepsTimes)
{
    SentencePunctuator p;
    EXPECT_TRUE(p.add({"one", 1.0, 1.5}).isEmpty());
    const auto settled = p.add({"two", 3.0, 3.5});
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled[0].text, "One.");
    EXPECT_DOUBLE_EQ(settled[0].start, 1.0);
    EXPECT_DOUBLE_EQ(settled[0].end, 1.5);
    EXPECT_TRUE(p.finish().size() == 1);
    EXPECT_TRUE(p.finish().isEmpty());
}

TEST(Pocketsphinx, MissingModelIsReportedWithThePackageName)
{
    ASSERT_FALSE(Pocketsphinx::unavailableReason()) << "the pocketsphinx-en-us model is installed here";
    QTemporaryDir empty;
    qputenv("SKEINLY_SPEECH_MODEL", empty.path().toLocal8Bit());
    const auto reason = Pocketsphinx::unavailableReason();
    const auto shortText = Pocketsphinx::unavailableShort();
    const auto transcriber = Transcriber::unavailableReason();
    bool threwUnsupported = false;
    try {
        Pocketsphinx::make();
    } catch (const Error& e) {
        threwUnsupported = e.code() == Error::Code::Unsupported;
    }
    qunsetenv("SKEINLY_SPEECH_MODEL");
    ASSERT_TRUE(reason && shortText && transcriber);
    EXPECT_EQ(*reason, "Transcription needs the English speech model. Install the package pocketsphinx-en-us.");
    EXPECT_EQ(*shortText, "Needs the speech model (pocketsphinx-en-us).");
    EXPECT_EQ(*transcriber, *reason);
    EXPECT_TRUE(threwUnsupported);
}

// A recording of generated speech (AAC, 48 kHz stereo, as a camera writes it) comes back as the
// right words, in order, at about the right times on the show clock, with sentence punctuation
// from the pauses. The speech runs past the longest stretch decoded at once, so times across a
// cut are checked too.
TEST(Transcriber, TranscribesARecordingOfGeneratedSpeech)
{
    QTemporaryDir dir;
    const QStringList sentences = {
        "the weather is very nice today",
        "we are going to the store",
        "thank you very much",
        "please call me back tomorrow morning",
        "i think this is a good idea",
        "the children played in the park",
    };
    const test::Spoken spoken = test::speak(sentences, dir.path());
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();

    const QString wav = dir.filePath("speech.wav"), m4a = dir.filePath("speech.m4a");
    ASSERT_TRUE(test::writeWav(wav, spoken.samples, Recognizer::sampleRate));
    ASSERT_TRUE(test::ffmpeg({"-i", wav, "-ar", "48000", "-ac", "2", "-c:a", "aac", "-b:a", "128k", m4a}));

    QList<double> progress;
    const double offset = 100;
    const QLocale locale = Transcriber::supportedLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(locale, QLocale(QLocale::English, QLocale::UnitedStates));
    const QJsonArray rows = Transcriber::words(m4a, offset, locale,
                                               [&](double p) { progress.append(p); });

    QStringList heard;
    for (const auto& v : rows) heard.append(v.toObject()["w"].toString());
    SCOPED_TRACE(heard.join(u' ').toStdString());

    // Most words are found near their spoken time, in order.
    const int found = wordsFound(spoken.words, rows, offset, 0.5);
    RecordProperty("words_found", found);
    EXPECT_GE(found, spoken.words.size() * 7 / 10) << found << " of " << spoken.words.size();

    // Rows are well formed and on the show clock.
    double last = 0;
    for (const auto& v : rows) {
        const QJsonObject r = v.toObject();
        EXPECT_EQ(r.size(), 3);
        const QString w = r["w"].toString();
        EXPECT_FALSE(w.isEmpty());
        EXPECT_FALSE(w.contains(u' ') || w.contains(u'(') || w.contains(u'<') || w.contains(u'['));
        EXPECT_GE(r["t0"].toDouble(), last);
        EXPECT_GE(r["t1"].toDouble(), r["t0"].toDouble());
        last = r["t0"].toDouble();
    }

    // One full stop after each sentence, a capital after each.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first().toObject()["w"].toString().front().isUpper());
    EXPECT_TRUE(rows.last().toObject()["w"].toString().endsWith(u'.'));
    int stops = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].toObject()["w"].toString().endsWith(u'.')) continue;
        ++stops;
        if (i + 1 < rows.size()) {
            EXPECT_TRUE(rows[i + 1].toObject()["w"].toString().front().isUpper());
        }
    }
    EXPECT_EQ(stops, sentences.size());

    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(Transcriber, RecordingsItCannotReadFailWithTheirReason)
{
    QTemporaryDir dir;
    const QString silentFilm = dir.filePath("picture.mp4");
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x64:d=1", "-c:v", "libx264", silentFilm}));
    const QString garbage = dir.filePath("garbage.m4a");
    test::writeFile(garbage, QByteArray(4096, 'x'));

    const auto errorOf = [&](const QString& path) {
        try {
            Transcriber::words(path, 0, QLocale(), {});
        } catch (const Error& e) {
            return e;
        }
        return Error(Error::Code::Unknown, "no error");
    };
    const Error noSound = errorOf(silentFilm);
    EXPECT_EQ(noSound.code(), Error::Code::Unsupported);
    EXPECT_EQ(noSound.message(), Error::unsupported().message());
    EXPECT_EQ(errorOf(dir.filePath("missing.m4a")).code(), Error::Code::NoSuchFile);
    EXPECT_NE(errorOf(garbage).message(), "no error");

    // Without the speech model nothing is read and the reason says what to install.
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(test::writeWav(wav, std::vector<float>(16000, 0.1f), 16000));
    qputenv("SKEINLY_SPEECH_MODEL", dir.path().toLocal8Bit());
    const Error noModel = errorOf(wav);
    qunsetenv("SKEINLY_SPEECH_MODEL");
    EXPECT_EQ(noModel.code(), Error::Code::Unsupported);
    EXPECT_EQ(noModel.message(), "Transcription needs the English speech model. Install the package pocketsphinx-en-us.");
}

// Speech without a pause long enough to end an utterance is cut after a while anyway; the words
// on both sides of the cut keep their times, and short pauses end no sentence.
TEST(Pocketsphinx, LongSpeechWithoutPausesIsCutWithoutLosingTime)
{
    QTemporaryDir dir;
    const test::Spoken spoken = speechWithoutPauses(dir.path());
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();
    ASSERT_GT(spoken.samples.size(), size_t(22 * Recognizer::sampleRate));

    auto recognizer = Pocketsphinx::make();
    VectorAudio audio(spoken.samples);
    const QJsonArray rows = Transcriber::words(audio, 0, *recognizer, {});
    QStringList heard;
    int stops = 0;
    for (const auto& v : rows) {
        heard.append(v.toObject()["w"].toString());
        stops += heard.last().endsWith(u'.');
    }
    SCOPED_TRACE(heard.join(u' ').toStdString());
    const int found = wordsFound(spoken.words, rows, 0, 0.5);
    RecordProperty("words_found", found);
    EXPECT_GE(found, spoken.words.size() * 6 / 10) << found << " of " << spoken.words.size();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(heard.last().endsWith(u'.'));
}

// Cancel stops the recogniser also in the middle of its longest piece of work, an utterance of
// 20 s of speech without a pause: the processor time the run spends after the flag is set stays
// under half a second (measured as processor time, so a busy machine does not change it).
TEST(Pocketsphinx, CancelStopsTheWorkSoonAlsoInALongUtterance)
{
    QTemporaryDir dir;
    const test::Spoken spoken = speechWithoutPauses(dir.path());
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();
    // The flag is set as the block that completes the first 20 s is handed over, so the
    // recogniser starts on that whole utterance with the flag already set.
    struct CancellingAudio final : Transcriber::Audio {
        VectorAudio audio;
        std::atomic<bool>* flag;
        double cpuAtCancel = -1;
        CancellingAudio(const std::vector<float>& s, std::atomic<bool>* f) : audio(s), flag(f) {}
        double duration() const override { return audio.duration(); }
        qsizetype read(float* out, qsizetype max) override
        {
            const qsizetype n = audio.read(out, max);
            if (cpuAtCancel < 0 && audio.pos >= 20 * Recognizer::sampleRate) {
                cpuAtCancel = processSeconds();
                flag->store(true);
            }
            return n;
        }
    };
    std::atomic<bool> cancel{false};
    CancellingAudio audio(spoken.samples, &cancel);
    auto recognizer = Pocketsphinx::make();
    std::optional<Error::Code> code;
    std::thread worker([&] {
        try {
            Transcriber::words(audio, 0, *recognizer, {}, &cancel);
        } catch (const Error& e) {
            code = e.code();
        }
    });
    worker.join();
    const double after = processSeconds() - audio.cpuAtCancel;
    ASSERT_GE(audio.cpuAtCancel, 0);
    EXPECT_EQ(code, Error::Code::Cancelled);
    RecordProperty("cpu_after_cancel", QString::number(after, 'f', 3).toStdString());
    EXPECT_LT(after, 0.5);
}

// A turn is heard from its own sound: the same sentence gives the same words at the same
// places whether the person's earlier turn on the track (an utterance of its own, a second of
// quiet between them) was spoken in a quiet room or over a fan's hiss 30 dB down. The room's
// floor, 60 dB down, is under both.
TEST(Pocketsphinx, ATurnIsHeardTheSameWhateverTheTurnBeforeSoundedLike)
{
    QTemporaryDir dir;
    const test::Spoken turn = test::speak({"please call me back tomorrow morning"}, dir.path());
    const test::Spoken before = test::speak({"the weather is very nice today"}, dir.path(), 0.2, 0.12, 0.2);
    ASSERT_TRUE(turn.error.isEmpty()) << turn.error.toStdString();
    ASSERT_TRUE(before.error.isEmpty()) << before.error.toStdString();
    // The later turn's words, timed from its own start.
    const auto later = [&](float hiss) {
        std::vector<float> track(before.samples);
        track.resize(track.size() + Recognizer::sampleRate, 0.0f);
        const double offset = double(track.size()) / Recognizer::sampleRate;
        track.insert(track.end(), turn.samples.begin(), turn.samples.end());
        unsigned seed = 7;
        const auto noise = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return float((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
        };
        for (size_t i = 0; i < track.size(); ++i) {
            track[i] += 0.001f * noise();
            if (i < before.samples.size()) track[i] += hiss * noise();
        }
        auto recognizer = Pocketsphinx::make();
        VectorAudio audio(track);
        QStringList heard;
        for (const auto& v : Transcriber::words(audio, 0, *recognizer, {})) {
            const QJsonObject r = v.toObject();
            if (r["t0"].toDouble() >= offset)
                heard << QStringLiteral("%1 %2").arg(bare(r["w"].toString())).arg(r["t0"].toDouble() - offset, 0, 'f', 2);
        }
        return heard.join(u", ").toStdString();
    };
    const std::string quietRoom = later(0.0f);
    EXPECT_NE(quietRoom, "");
    EXPECT_EQ(later(0.03f), quietRoom);
}

// A quiet lead-in changes nothing: the same noisy sentence (a hiss 25 dB under it from its own
// start) gives the same words at the same places after 0.5 s or 3 s of near-silence (-65 dBFS)
// as with nothing before it. Where the person's utterances begin and end, and the noise the
// recogniser subtracts, come from the sentence's own sound.
TEST(Pocketsphinx, AQuietLeadInChangesNothing)
{
    QTemporaryDir dir;
    const test::Spoken spoken = test::speak({"please call me back tomorrow morning", "thank you very much"},
                                            dir.path(), 0.4, 0.12, 0.6);
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();
    unsigned seed = 11;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    };
    std::vector<float> clip(spoken.samples);
    for (float& v : clip) v += 0.012f * noise();
    // The rows a fresh recogniser hears in the track, and the same as words at their places
    // after the lead.
    const auto rowsOf = [](const std::vector<float>& track) {
        auto recognizer = Pocketsphinx::make();
        VectorAudio audio(track);
        return Transcriber::words(audio, 0, *recognizer, {});
    };
    const auto said = [](const QJsonArray& rows, double lead) {
        QStringList out;
        for (const auto& v : rows) {
            const QJsonObject r = v.toObject();
            out << QStringLiteral("%1 %2").arg(bare(r["w"].toString())).arg(r["t0"].toDouble() - lead, 0, 'f', 2);
        }
        return out.join(u", ").toStdString();
    };
    const auto heard = [&](double lead) {
        std::vector<float> track(size_t(lead * Recognizer::sampleRate));
        for (float& v : track) v = 0.00097f * noise();   // -65 dBFS
        track.insert(track.end(), clip.begin(), clip.end());
        return said(rowsOf(track), lead);
    };
    // The sentence alone: heard once, for its words and as what the leads must give.
    const QJsonArray aloneRows = rowsOf(clip);
    const std::string alone = said(aloneRows, 0);
    EXPECT_GE(wordsFound(spoken.words, aloneRows, 0, 0.3), 6);
    EXPECT_EQ(heard(0.5), alone);
    EXPECT_EQ(heard(3.0), alone);
}

// A voice in a hall: the sound of each word rings on for 0.6 s and a hiss sits 20 dB under the
// speech. The recogniser takes out the late reverberation it predicts from the sound just
// before (only where an utterance stands little above its own floor, as here), so that about
// half of the words come through; without it the tails smear one word into the next and a fifth
// of them do (generated speech fares worse than a real voice here).
TEST(Pocketsphinx, HearsAVoiceInAReverberantHall)
{
    QTemporaryDir dir;
    const QStringList sentences = {"please call me back tomorrow morning", "the children played in the park",
                                   "she reads a book every night", "our team won the game last week"};
    const test::Spoken spoken = test::speakSentences(sentences, dir.path(), 0.3, 0.6);
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();
    unsigned seed = 5;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    };
    // The hall: the direct sound, then from 20 ms on a tail of echoes dying away by 60 dB in
    // 0.6 s, carrying half the direct sound's energy.
    constexpr int rate = Recognizer::sampleRate;
    std::vector<float> ir(size_t(0.6 * rate));
    double tail = 0;
    for (size_t i = size_t(0.02 * rate); i < ir.size(); ++i) {
        ir[i] = noise() * float(std::pow(10.0, -3.0 * double(i) / double(ir.size())));
        tail += double(ir[i]) * ir[i];
    }
    for (size_t i = 1; i < ir.size(); ++i) ir[i] *= float(std::sqrt(0.5 / tail));
    ir[0] = 1.0f;
    std::vector<size_t> taps;
    for (size_t i = 0; i < ir.size(); ++i)
        if (ir[i] != 0.0f) taps.push_back(i);
    std::vector<float> hall(spoken.samples.size() + ir.size(), 0.0f);
    for (size_t n = 0; n < spoken.samples.size(); ++n)
        if (const float x = spoken.samples[n]; x != 0.0f)
            for (size_t k : taps) hall[n + k] += x * ir[k];
    double speech = 0;
    for (float v : spoken.samples) speech += double(v) * v;
    double wet = 0;
    for (float v : hall) wet += double(v) * v;
    // Speech and hall together at the level the voice had; the hiss 20 dB under it.
    const float g = float(std::sqrt(speech / wet));
    const float hiss = float(std::sqrt(3.0 * speech / double(spoken.samples.size())) * std::pow(10.0, -20.0 / 20));
    for (float& v : hall) v = g * v + hiss * noise();
    auto recognizer = Pocketsphinx::make();
    VectorAudio audio(hall);
    QStringList heard;
    for (const auto& v : Transcriber::words(audio, 0, *recognizer, {})) heard << bare(v.toObject()["w"].toString());
    // The spoken words heard in their order.
    int found = 0;
    qsizetype next = 0;
    for (const auto& w : spoken.words) {
        const qsizetype at = heard.indexOf(w.w, next);
        if (at >= 0) {
            ++found;
            next = at + 1;
        }
    }
    RecordProperty("heard", heard.join(u' ').toStdString());
    EXPECT_GE(found, 9) << heard.join(u' ').toStdString();
}

// A real voice (a read sentence from Debian's speech test data) over a quiet room's tone, 58 dB
// under full scale, the way a microphone in a room hears it under and between a person's words,
// at five placements 2 ms apart: it mostly gets the words it gets in a silent studio. How far a
// short sentence moves with the tone and the 10 ms frame grid under it differs from placement
// to placement, so the words apart are counted over all five: at most 1.4 on average.
// Before, the noise subtraction hunted the faint tone under a clear voice, and "made amiable
// himself" came out as "a real boy i'm self" or "in the oval" at most placements (2.4 words
// apart on average).
TEST(Pocketsphinx, AVoiceOverAQuietRoomGetsTheWordsItGetsInSilence)
{
    const QString clip = QStringLiteral(
        "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0930.wav");
    const std::vector<float> voice = test::readWav(clip);
    if (voice.empty()) GTEST_SKIP() << "needs pocketsphinx-testdata (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    constexpr size_t lead = Recognizer::sampleRate / 2, step = Recognizer::sampleRate / 500;
    QString error;
    const std::vector<float> tone58 =
        test::roomTone(dir.path(), double(voice.size()) / Recognizer::sampleRate + 1.2, -58, 0, &error);
    ASSERT_GT(tone58.size(), voice.size() + 2 * lead + 5 * step) << error.toStdString();
    const auto words = [](const std::vector<float>& samples) {
        auto recognizer = Pocketsphinx::make();
        VectorAudio audio(samples);
        QStringList out;
        for (const auto& v : Transcriber::words(audio, 0, *recognizer, {})) out << bare(v.toObject()["w"].toString());
        return out;
    };
    const QStringList silent = words(voice);
    ASSERT_FALSE(silent.isEmpty());
    int total = 0;
    QStringList heard;
    for (size_t k = 0; k < 5; ++k) {
        std::vector<float> room(tone58.begin(), tone58.begin() + qsizetype(voice.size() + 2 * lead + k * step));
        for (size_t i = 0; i < voice.size(); ++i) room[lead + k * step + i] += voice[i];
        const QStringList inRoom = words(room);
        total += test::editDistance(silent, inRoom);
        heard << inRoom.join(u' ');
    }
    EXPECT_LE(total, 7) << "silent: " << silent.join(u' ').toStdString() << "\nin the room:\n"
                         << heard.join(u'\n').toStdString();
}

// Two transcriptions at the same time don't disturb each other.
TEST(Pocketsphinx, RecognisersOnTwoThreadsGiveTheSameWords)
{
    QTemporaryDir dir;
    const test::Spoken spoken = test::speak({"thank you very much", "please call me back"}, dir.path());
    ASSERT_TRUE(spoken.error.isEmpty()) << spoken.error.toStdString();
    const auto transcribe = [&] {
        auto recognizer = Pocketsphinx::make();
        VectorAudio audio(spoken.samples);
        return Transcriber::words(audio, 0, *recognizer, {});
    };
    const QJsonArray alone = transcribe();
    ASSERT_FALSE(alone.isEmpty());
    QJsonArray a, b;
    std::thread ta([&] { a = transcribe(); });
    std::thread tb([&] { b = transcribe(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

namespace {

// Sound built from 10 ms frames: a voiced sound (a 150 Hz buzz with its harmonics: few sign
// changes), a hiss (noise: many sign changes, as in "th" or "s") and near-silence, each at a
// level in dB under full scale.
struct Sound {
    std::vector<int16_t> samples;
    unsigned seed = 1;

    Sound& add(char kind, int frames, double db = -10)
    {
        const double amp = 32767.0 * std::pow(10.0, db / 20);
        for (int i = 0; i < frames * 160; ++i) {
            const double t = double(samples.size()) / Recognizer::sampleRate;
            seed = seed * 1103515245u + 12345u;
            const double noise = double((seed >> 8) & 0xffff) / 32768.0 - 1.0;
            double v = 0;
            if (kind == 'v') {
                for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * 150 * h * t) / h;
                v *= 0.5;
            } else if (kind == 'h') {
                v = noise;
            } else {
                v = noise * 0.001;   // the floor, 60 dB down
            }
            samples.push_back(int16_t(std::lround(std::clamp(v * amp, -32767.0, 32767.0))));
        }
        return *this;
    }
    int frames() const { return int(samples.size() / 160); }
};

} // namespace

// A word's start moves past quiet it was given and past a pause in its first frames (the end of
// a misheard word before it), but not into a fricative nor past a short closure or a pause deep
// inside the word.
TEST(WordSound, AWordStartsWhereItsSoundStarts)
{
    struct Case {
        const char* what;
        Sound sound;   // the word from frame 20, after the quiet of the room
        int start;
    };
    std::vector<Case> cases;
    cases.push_back({"the last word's end, a pause, the word", Sound().add('s', 20).add('v', 11).add('s', 12).add('v', 25), 43});
    cases.push_back({"the same pause with another voice faintly in it",
                     Sound().add('s', 20).add('v', 11).add('v', 12, -38).add('v', 25), 43});
    cases.push_back({"quiet given before the sound", Sound().add('s', 20).add('s', 8).add('v', 30), 28});
    cases.push_back({"a fricative as quiet as a pause", Sound().add('s', 20).add('v', 11).add('h', 12, -40).add('v', 25), 20});
    cases.push_back({"a stop's short closure", Sound().add('s', 20).add('v', 11).add('s', 6).add('v', 25), 20});
    cases.push_back({"a pause deep in the word", Sound().add('s', 20).add('v', 25).add('s', 12).add('v', 10), 20});
    cases.push_back({"a pause that leaves too little word", Sound().add('s', 20).add('v', 4).add('s', 14).add('v', 6), 20});
    for (const Case& c : cases) {
        const auto& s = c.sound.samples;
        EXPECT_EQ(Pocketsphinx::WordSound::start(s.data(), s.size(), 20, c.sound.frames() - 1), c.start) << c.what;
    }
    // A word placed partly beyond the audio keeps its frames.
    const Sound tail = Sound().add('v', 5);
    EXPECT_EQ(Pocketsphinx::WordSound::start(tail.samples.data(), tail.samples.size(), 3, 40), 3);
}

// A filler's pauses: right before or after it (its edges may be a few frames off); a short word
// inside a phrase runs into its neighbours on both sides.
TEST(WordSound, AFillersPausesAroundIt)
{
    using P = Pocketsphinx::WordSound::Pauses;
    struct Case {
        const char* what;
        Sound sound;   // the filler is always the 20 frames from frame 30
        P pauses;
    };
    std::vector<Case> cases;
    cases.push_back({"pause before", Sound().add('v', 15).add('s', 15).add('v', 20).add('v', 30), P{true, false}});
    cases.push_back({"pause after", Sound().add('v', 30).add('v', 20).add('s', 15).add('v', 15), P{false, true}});
    cases.push_back({"both", Sound().add('v', 15).add('s', 15).add('v', 20).add('s', 15), P{true, true}});
    cases.push_back({"pause after its last frames", Sound().add('v', 30).add('v', 20).add('v', 3).add('s', 15), P{false, true}});
    cases.push_back({"another voice faintly in the pause",
                     Sound().add('v', 30).add('v', 20).add('v', 15, -35).add('v', 15), P{false, true}});
    cases.push_back({"inside a phrase", Sound().add('v', 30).add('v', 20).add('v', 30), P{false, false}});
    cases.push_back({"a short gap only", Sound().add('v', 30).add('v', 20).add('s', 6).add('v', 20), P{false, false}});
    cases.push_back({"the audio ends after it", Sound().add('v', 30).add('v', 20), P{false, true}});
    for (const Case& c : cases) {
        const auto& s = c.sound.samples;
        const P got = Pocketsphinx::WordSound::pausesAround(s.data(), s.size(), 30, 49);
        EXPECT_EQ(got.before, c.pauses.before) << c.what;
        EXPECT_EQ(got.after, c.pauses.after) << c.what;
    }
    // The start of the audio is the pause an utterance was cut in.
    const Sound first = Sound().add('v', 20).add('v', 30);
    EXPECT_TRUE(Pocketsphinx::WordSound::pausesAround(first.samples.data(), first.samples.size(), 0, 19).before);
}
