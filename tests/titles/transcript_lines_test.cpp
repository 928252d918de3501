/*
 * Checks how transcript words, stored as JSON lists per person, are read, grouped into lines,
 * joined into text and reduced to what an edit plays. Cases build a transcript from a JSON literal
 * or from rows and pass it through wordLines or lines. Groupings are compared as one compact
 * string, so a wrong break or order is easy to read in a failure.
 */
#include "render/TranscriptLines.h"
#include "project/Edit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Titles;

namespace {

// Text that does not parse, or is not an object, becomes an empty object, so a typo in a literal
// shows up as missing words, not as a parse error.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

QJsonObject row(const QString& w, double t0, double t1) { return {{"w", w}, {"t0", t0}, {"t1", t1}}; }

// The words of each line, joined by "/" inside a line and " | " between lines.
std::string shape(const QList<Line>& lines)
{
    QStringList out;
    for (const Line& l : lines) {
        QStringList ws;
        for (const Word& w : l.words) ws << w.w;
        out << ws.join('/');
    }
    return out.join(" | ").toStdString();
}

} // namespace

TEST(TranscriptLines, WordReading)
{
    EXPECT_EQ(word(J(R"({"w":"hi","t0":1.5,"t1":2})")), (Word{1.5, 2, "hi"}));
    EXPECT_EQ(word(J(R"({"t0":1.5})")), (Word{1.5, 1.5, ""}));        // t1 missing: t0
    EXPECT_EQ(word(J(R"({"t0":1.5,"t1":"2"})")), (Word{1.5, 0, ""})); // t1 not a number: 0
    // The start given as text reads as 0 and the missing t1 follows it; a number is not taken as
    // the word's text.
    EXPECT_EQ(word(J(R"({"t0":"1","w":7})")), (Word{0, 0, ""}));
}

TEST(TranscriptLines, Grouping)
{
    struct Case {
        const char* name;
        const char* words;
        const char* want;
    };
    // Rows at an exact limit end the first word at 0, so the gap is the literal 0.3 or 0.9; a
    // subtraction such as 1.2 − 0.9 would round just below 0.3. The quotation mark and ?! rows
    // leave 0.5 s, between the two limits, so only the sentence end decides. In the latest-end
    // row, y starts 0.5 s after "long" ends but 2.9 s after x ends, which would break.
    const Case cases[] = {
        {"a short pause after a full stop keeps the line",
         R"({"p":[{"w":"So","t0":0,"t1":0.4},{"w":"yes.","t0":0.5,"t1":0.9},{"w":"Next","t0":1.15,"t1":1.4}]})",
         "So/yes./Next"},
        {"a longer pause after a full stop breaks it",
         R"({"p":[{"w":"So","t0":0,"t1":0.4},{"w":"yes.","t0":0.5,"t1":0.9},{"w":"Next","t0":1.25,"t1":1.4}]})",
         "So/yes. | Next"},
        {"exactly 0.3 s after a full stop stays",
         R"({"p":[{"w":"yes.","t0":0,"t1":0},{"w":"Next","t0":0.3,"t1":1}]})", "yes./Next"},
        {"more than 0.9 s breaks anywhere",
         R"({"p":[{"w":"a","t0":0,"t1":0.5},{"w":"b","t0":1.41,"t1":1.5}]})", "a | b"},
        {"exactly 0.9 s stays",
         R"({"p":[{"w":"a","t0":0,"t1":0},{"w":"b","t0":0.9,"t1":1.5}]})", "a/b"},
        {"a quotation mark after the full stop does not end the sentence",
         R"({"p":[{"w":"said.\"","t0":0,"t1":0.5},{"w":"b","t0":1,"t1":1.2}]})", "said.\"/b"},
        {"?! ends a sentence",
         R"({"p":[{"w":"what?!","t0":0,"t1":0.5},{"w":"b","t0":1,"t1":1.2}]})", "what?! | b"},
        {"the gap counts from the latest end of the line",
         R"({"p":[{"w":"long","t0":0,"t1":3},{"w":"x","t0":0.5,"t1":0.6},{"w":"y","t0":3.5,"t1":4}]})", "long/x/y"},
        {"rows are taken by start time",
         R"({"p":[{"w":"second","t0":1,"t1":1.2},{"w":"first","t0":0,"t1":0.5}]})", "first/second"},
        {"people never share a line; their lines interleave by start",
         R"({"a":[{"w":"a1","t0":0,"t1":1},{"w":"a2","t0":1.1,"t1":2}],"b":[{"w":"b1","t0":0.5,"t1":1.5}]})",
         "a1/a2 | b1"},
        {"a list holding a number gives that person nothing",
         R"({"a":[{"w":"a1","t0":0,"t1":1},3],"b":[{"w":"b1","t0":0.5,"t1":1.5}]})", "b1"},
        {"a person whose value is not a list gives nothing", R"({"a":{"w":"x"},"b":[]})", ""},
        {"empty dictionary", R"({})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shape(wordLines(J(c.words))), c.want) << c.name;
}

TEST(TranscriptLines, SixteenWordsAtMostAndTimes)
{
    QJsonArray rows;
    // The words follow one another without a pause or punctuation, so only the word limit can
    // split them.
    for (int i = 0; i < 20; ++i) rows << row(QString::number(i), i * 0.3, i * 0.3 + 0.3);
    const QList<Line> ls = wordLines(QJsonObject{{"p", rows}});
    ASSERT_EQ(ls.size(), 2);
    EXPECT_EQ(ls[0].words.size(), 16);
    EXPECT_EQ(ls[1].words.size(), 4);
    EXPECT_DOUBLE_EQ(ls[0].t0, 0);
    EXPECT_DOUBLE_EQ(ls[0].t1, 16 * 0.3);
    EXPECT_DOUBLE_EQ(ls[1].t0, 16 * 0.3);
}

TEST(TranscriptLines, Texts)
{
    struct Case {
        QStringList words;
        const char* want;
    };
    const Case cases[] = {
        {{"Hello", ",", "world", "!"}, "Hello, world!"},
        {{"a", "", "b"}, "a  b"},
        {{"so", "what", "?"}, "so what?"},
        {{"wait", "."}, "wait."},
        {{"x", ";"}, "x ;"}, // only , . ! ? pull in
    };
    // Words lie end to end, 0.1 s each, so every case stays on one line.
    for (const Case& c : cases) {
        QJsonArray rows;
        for (int i = 0; i < c.words.size(); ++i) rows << row(c.words[i], i * 0.1, i * 0.1 + 0.1);
        const QList<TextLine> ls = lines(QJsonObject{{"p", rows}});
        ASSERT_EQ(ls.size(), 1);
        EXPECT_EQ(ls[0].text.toStdString(), c.want);
        EXPECT_DOUBLE_EQ(ls[0].t1, c.words.size() * 0.1);
    }
}

// A line as the programme plays it: a word wholly inside a cut goes, the words around it stay;
// a word the cut only trims stays; a line of cut words goes.
TEST(TranscriptLines, PlayedWordsOnly)
{
    // Kept: [0, 2.1] and [2.6, 10]; the filler "um" (2.15–2.55) lies in the cut.
    const Edit edit(J(R"({"pieces":[{"id":"a","in":0,"out":2.1},{"id":"b","in":2.6,"out":10}]})"));
    // "me" runs 0.05 s into the cut and "I" starts 0.05 s before its end, so both are only
    // trimmed. "hm" lies wholly inside and is the only word of its line, so that line goes.
    const QJsonObject words{{"p", QJsonArray{row("Thanks", 1.0, 1.4), row("for", 1.4, 1.6), row("having", 1.6, 1.9),
                                             row("me", 1.9, 2.15), row("um", 2.15, 2.55), row("I", 2.55, 2.7),
                                             row("think", 2.7, 3.0)}},
                            {"q", QJsonArray{row("hm", 2.2, 2.4)}}};
    const QList<Line> lines = wordLines(words);
    ASSERT_EQ(shape(lines), "Thanks/for/having/me/um/I/think | hm");
    // The new variable already hides the function of the same name here, so the call has to be
    // qualified.
    const QList<Line> played = Titles::played(lines, edit);
    EXPECT_EQ(shape(played), "Thanks/for/having/me/I/think");
    EXPECT_EQ(text(played[0]), "Thanks for having me I think");
    EXPECT_DOUBLE_EQ(played[0].t0, 1.0);
    // Times stay those of the recording: the 0.5 s cut inside the line does not move its end.
    EXPECT_DOUBLE_EQ(played[0].t1, 3.0);

    // A line whose first word is cut starts with its first word played.
    const Edit late(J(R"({"pieces":[{"id":"a","in":1.45,"out":10}]})"));
    // "Thanks" ends at 1.4, before the piece starts at 1.45. "for" (1.4–1.6) is trimmed but stays,
    // and the line takes its full start, 1.4, not 1.45.
    const auto trimmed = Titles::played(lines[0], late);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(text(*trimmed), "for having me um I think");
    EXPECT_DOUBLE_EQ(trimmed->t0, 1.4);
    // A word without length plays when its instant is kept.
    EXPECT_TRUE(plays(edit, Word{1.0, 1.0, "x"}));
    // 2.3 falls in the cut between 2.1 and 2.6; the next word starts after the last piece ends at
    // 10.
    EXPECT_FALSE(plays(edit, Word{2.3, 2.3, "x"}));
    EXPECT_FALSE(plays(edit, Word{11, 12, "x"}));
}
