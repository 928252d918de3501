/*
 * Checks how recognised runs become timed word rows, and how the loop that feeds audio to a
 * recogniser delivers results, cancels and passes errors on. The first test hands made-up results
 * straight to Transcriber::collect. The others run Transcriber::words on silence with a recogniser
 * that answers from a script, so results depend only on how much audio was fed, not on what it
 * holds.
 */
#include "analysis/Transcriber.h"
#include "util/Error.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sk;

namespace {

struct Row {
    QString w;
    double t0, t1;
    // Times compare exactly, without tolerance, so expected values are written rounded to
    // milliseconds, such as 0.333 for a third.
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.w.toStdString() << " " << r.t0 << "-" << r.t1;
}

std::vector<Row> rowsOf(const QJsonArray& a)
{
    std::vector<Row> out;
    for (const auto& v : a) {
        const QJsonObject o = v.toObject();
        // A missing key would quietly read as an empty string or 0 below, so the count is checked
        // too.
        EXPECT_EQ(o.size(), 3);
        out.push_back({o["w"].toString(), o["t0"].toDouble(), o["t1"].toDouble()});
    }
    return out;
}

// Silence of a given length, read in whatever blocks the transcriber asks for.
struct SilentAudio final : Transcriber::Audio {
    explicit SilentAudio(double seconds, bool failAtEnd = false)
        : left(qsizetype(seconds * Recognizer::sampleRate)), total(seconds), fail(failAtEnd) {}
    double duration() const override { return total; }
    qsizetype read(float* out, qsizetype max) override
    {
        const qsizetype n = std::min(max, left);
        std::fill_n(out, n, 0.0f);
        left -= n;
        // Zero samples marks the end, so the failure comes only after all the silence has been
        // handed out.
        if (n == 0 && fail) throw Error(Error::Code::Media, "Decoding failed.");
        reads++;
        return n;
    }
    qsizetype left;
    double total;
    bool fail;
    int reads = 0;
};

// Hands out scripted results: one per second of audio fed, the rest at the end.
struct ScriptedRecognizer final : Recognizer {
    QList<RecognizedResult> script;
    qsizetype fed = 0;
    int given = 0;
    QList<RecognizedResult> feed(const float*, qsizetype count) override
    {
        QList<RecognizedResult> out;
        fed += count;
        // A loop, since one block may cross several second marks: 2.5 s fed at once gives two
        // results, and the third waits for 3 s.
        while (!script.isEmpty() && fed >= sampleRate * (given + 1)) {
            out.append(script.takeFirst());
            ++given;
        }
        return out;
    }
    QList<RecognizedResult> finish() override
    {
        QList<RecognizedResult> out = script;
        script.clear();
        return out;
    }
};

} // namespace

TEST(TranscriberCollect, SharesEachRunEvenlyAmongItsWords)
{
    struct Case {
        const char* name;
        RecognizedResult result;
        double offset;
        std::vector<Row> rows;
        std::vector<double> progress;   // with a duration of 4 s
    };
    // Progress is a run's end over the 4 s duration, without the offset: 2.0 + 1.0 gives 0.75 even
    // at offset 10, and an end at 5 s is capped at 1.0.
    const Case cases[] = {
        {"two words with their punctuation, offset 10", {{"Well, yes.", 2.0, 1.0}}, 10,
         {{"Well,", 12.0, 12.5}, {"yes.", 12.5, 13.0}}, {0.75}},
        {"thirds rounded to milliseconds", {{"one two three", 0.0, 1.0}}, 0,
         {{"one", 0, 0.333}, {"two", 0.333, 0.667}, {"three", 0.667, 1.0}}, {0.25}},
        {"white space of any kind splits, runs in order", {{" a\tb\n", 1.0, 0.5}, {"c", 3.0, 2.0}}, 0,
         {{"a", 1.0, 1.25}, {"b", 1.25, 1.5}, {"c", 3.0, 5.0}}, {0.375, 1.0}},
        {"a run without a time range or without words gives nothing",
         {{"lost", std::nullopt, 1.0}, {"  \n", 1.0, 1.0}, {"", 2.0, 0.5}}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        QJsonArray rows;
        std::vector<double> progress;
        Transcriber::collect(c.result, c.offset, 4.0, [&](double p) { progress.push_back(p); }, rows);
        EXPECT_EQ(rowsOf(rows), c.rows) << c.name;
        EXPECT_EQ(progress, c.progress) << c.name;
    }

    // Without a known duration there is no progress to report.
    QJsonArray rows;
    int calls = 0;
    Transcriber::collect({{"x", 1.0, 1.0}}, 0, 0, [&](double) { ++calls; }, rows);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rows.size(), 1);
}

TEST(Transcriber, DeliversResultsInOrderAndEndsWithFullProgress)
{
    SilentAudio audio(3.2);
    ScriptedRecognizer rec;
    rec.script = {{{"Hello", 0.5, 0.5}}, {{"there.", 1.2, 0.4}}, {{"Bye.", 3.0, 0.2}}};
    std::vector<double> progress;
    const QJsonArray rows = Transcriber::words(audio, 5.0, rec, [&](double p) { progress.push_back(p); });
    EXPECT_EQ(rowsOf(rows), (std::vector<Row>{{"Hello", 5.5, 6.0}, {"there.", 6.2, 6.6}, {"Bye.", 8.0, 8.2}}));
    // One call for each of the three results and a closing one. The last result already ends at
    // 3.2 s of 3.2, so the final two values may be equal, which is_sorted accepts.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(rec.fed, qsizetype(3.2 * Recognizer::sampleRate));
}

TEST(Transcriber, StopsBetweenBlocksWhenCancelledAndPassesErrorsOn)
{
    {
        SilentAudio audio(3600);   // an hour: cancelling must not wait for all of it
        ScriptedRecognizer rec;
        std::atomic<bool> cancel = false;
        int calls = 0;
        rec.script = {{{"a", 0.1, 0.1}}};
        try {
            // The scripted result, due after one second of audio, triggers the first progress
            // call; the flag it sets must be noticed long before the hour is read.
            Transcriber::words(audio, 0, rec, [&](double) { if (++calls == 1) cancel = true; }, &cancel);
            ADD_FAILURE() << "not cancelled";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::Code::Cancelled);
        }
        EXPECT_LT(audio.reads, 10);
    }
    {
        // With an empty script, the reader's error at the end must come through with its code and
        // text unchanged.
        SilentAudio audio(1.0, true);
        ScriptedRecognizer rec;
        try {
            Transcriber::words(audio, 0, rec, {});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::Code::Media);
            EXPECT_EQ(e.message(), "Decoding failed.");
        }
    }
}
