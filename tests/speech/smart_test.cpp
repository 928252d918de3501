/*
 * Checks how transcript lines are grouped into blocks, how those blocks are put into prompts for a
 * language model, and how the replies become chapters, a title with its description, and
 * highlights. A scripted model stands in for the real one: replies are queued first, the code
 * under test takes them in order, and the requests it recorded are then compared. Several prompts
 * are compared word for word, so a change to their text has to be made here too. The last test
 * sends the same calls through LocalModelServer to a fake server, first on the test's own thread
 * and then on a worker.
 */
#include "analysis/Smart.h"
#include "fake_model_server.h"
#include "util/Error.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sk;
using Smart::Block;
using Smart::Chapter;
using Smart::Highlight;
using Smart::Line;

namespace sk::Smart {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in Block's own
// namespace; anywhere else a failed comparison would not use it.
void PrintTo(const Block& b, std::ostream* os)
{
    *os << "{" << b.t0 << "," << b.t1 << ",\"" << b.text.toStdString() << "\"}";
}
} // namespace sk::Smart

namespace {

// Answers from a script and remembers what it was asked.
struct ScriptedModel final : LanguageModel {
    // Handed out from the front, one per request. Once the list is empty respond gives an empty
    // string and does not fail.
    QStringList replies;
    // Unset means the model is available.
    std::optional<Unavailable> why;
    int failAt = -1;   // the request (from 0) that fails
    struct Asked { QString instructions, prompt; };
    QList<Asked> asked;

    std::optional<Unavailable> availability() override { return why; }
    QString respond(const QString& instructions, const QString& prompt) override
    {
        // The check comes before the append, so a failing request is not found in asked. The count
        // then stays at failAt, and further requests would fail as well. The default of -1 never
        // equals a size.
        if (asked.size() == failAt) throw Error::unknown("The model fell over.");
        asked.append({instructions, prompt});
        return replies.isEmpty() ? QString() : replies.takeFirst();
    }
};

// Block i (from 0) runs from 10i + 5 to 10i + 9 seconds and holds part i + 1, so a time in a
// result tells which block it came from: 35 s is part 4. No block starts at 0, which lets the
// chapter tests see the first chapter being moved there.
QList<Block> someBlocks(int n)
{
    QList<Block> out;
    for (int i = 0; i < n; ++i) out.append({10.0 * i + 5, 10.0 * i + 9, QStringLiteral("B: part %1").arg(i + 1)});
    return out;
}

} // namespace

// A line opens a new block when it starts at least the target after the block's own start and the
// line before it ends a sentence; one condition alone is not enough. A block ends where its last
// line ends.
TEST(SmartBlocks, CloseOnlyAfterTheTargetAtASentenceEnd)
{
    const QHash<QString, QString> names{{"a", "Ann"}, {"b", "Bo"}};
    struct Case {
        const char* name;
        QList<Line> lines;
        QList<Block> blocks;
    };
    // With the 10 s target used in the loop below, the second case closes at the line starting at
    // 10 (10 after 0) but keeps the one at 19.9 (9.9 after 10). The line at 20 opens the third
    // block although the second ends at 22, so neighbouring blocks may overlap in time.
    const Case cases[] = {
        {"no lines", {}, {}},
        {"closes at the first line from the target on, after a sentence end",
         {{"a", 0, 4, "Hi there."}, {"b", 5, 9, "Hello!"}, {"a", 10, 12, "So?"}, {"b", 19.9, 22, "Yes."}, {"a", 20, 21, "Ok"}},
         {{0, 9, "Ann: Hi there.\nBo: Hello!"}, {10, 22, "Ann: So?\nBo: Yes."}, {20, 21, "Ann: Ok"}}},
        {"sentences inside the target never close",
         {{"a", 0, 1, "One."}, {"a", 2, 3, "Two."}, {"a", 9.9, 10, "Three."}},
         {{0, 10, "Ann: One.\nAnn: Two.\nAnn: Three."}}},
        {"a line without a sentence end holds the block open, so one block takes all",
         {{"a", 0, 1, "Well"}, {"b", 30, 31, "and then"}, {"a", 60, 61, "so,"}, {"b", 90, 91, ""},
          {"a", 120, 121, "end."}},
         {{0, 121, "Ann: Well\nBo: and then\nAnn: so,\nBo: \nAnn: end."}}},
        {"an unknown person shows as ?; a quote after the stop is no sentence end",
         {{"x", 0, 1, "He said \"no.\""}, {"a", 11, 12, "Right."}},
         {{0, 12, "?: He said \"no.\"\nAnn: Right."}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Smart::blocks(c.lines, names, 10), c.blocks) << c.name;
}

// The number may be dressed in list marks, but something has to separate it from the text: "3
// Strong opening" gives no row. Quotes and asterisks around the text are stripped. The 20-digit
// number does not fit a qint64, and its line is dropped instead of turning into some other number.
TEST(SmartNumbered, ReadsNumberedReplyLines)
{
    using P = QPair<qint64, QString>;
    const struct { const char* in; QList<P> out; } cases[] = {
        {"3 | Strong opening", {{3, "Strong opening"}}},
        {"[3] Strong opening", {{3, "Strong opening"}}},
        {"3. Strong opening", {{3, "Strong opening"}}},
        {"3) Strong opening", {{3, "Strong opening"}}},
        {"  12 \u2013 \"Funny story\"  ", {{12, "Funny story"}}},
        {"**3.** *Bold claim*", {{3, "Bold claim"}}},
        {"#7: x", {{7, "x"}}},
        {"Part 3: x", {}},
        {"3 Strong opening", {}},
        {"Sure! Here they are:", {}},
        {"99999999999999999999 | too big", {}},
        {"1 | a\r\n2 | b\n\n3 | c\u20284 | d\u000b5 | e\f6 | f\u00857 | g\u20298 | h\r9 | i",
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}, {9, "i"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Smart::numbered(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(SmartCharacters, CutsWholeCharacters)
{
    // Five characters in seven UTF-16 units: the emoji is a surrogate pair and the accent is a
    // unit of its own. Three characters are therefore four units and four characters are six; a
    // cut by units would split the pair or strip the accent.
    const QString text = QStringLiteral("ab\U0001F600e\u0301f");   // an emoji, an e with its accent
    EXPECT_EQ(Smart::leftCharacters(text, 2), "ab");
    EXPECT_EQ(Smart::leftCharacters(text, 3), QStringLiteral("ab\U0001F600"));
    EXPECT_EQ(Smart::leftCharacters(text, 4), QStringLiteral("ab\U0001F600e\u0301"));
    EXPECT_EQ(Smart::leftCharacters(text, 99), text);
    EXPECT_EQ(Smart::leftCharacters(text, 0), "");
}

TEST(SmartChapters, OneTitlePerNewTopic)
{
    // One reply per block, the blocks starting at 5, 15, 25, 35, 45 and 55 s. From the first reply
    // the first line with text is taken, without its quotes and full stop. Replies two to four and
    // the sixth add nothing, so "Deep Dive" from the fifth block lands at 45 s.
    ScriptedModel model;
    model.replies = {"\n\"Getting Started.\"\nmore", "SAME", "same.", "Getting Started", "*Deep Dive*", "Same"};
    QList<double> progress;
    const QList<Block> blocks = someBlocks(6);
    const QList<Chapter> got = Smart::chapters(model, blocks, [&](double p) { progress.append(p); });
    // The first chapter (found at 5 s) starts at 0; SAME in any case and a repeat add nothing.
    EXPECT_EQ(got, (QList<Chapter>{{0, "Getting Started"}, {45, "Deep Dive"}}));
    // Progress is reported once per block, also for blocks that add no chapter, and ends at
    // exactly 1.
    EXPECT_EQ(progress, (QList<double>{1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1.0}));

    ASSERT_EQ(model.asked.size(), 6);
    EXPECT_EQ(model.asked[0].instructions,
              "You name chapters of a podcast episode. Reply with only the chapter title: 2 to 6 "
              "words, title case, no quotes, no numbering.");
    EXPECT_EQ(model.asked[0].prompt,
              "Previous chapter title: none\nIf this part continues the same topic, reply exactly "
              "SAME.\n\nTranscript part:\nB: part 1");
    // The prompt carries the last title that was kept, not the last reply: a "SAME" or a repeated
    // title does not replace it.
    EXPECT_TRUE(model.asked[5].prompt.startsWith("Previous chapter title: Deep Dive\n"));

    // No blocks ask nothing.
    ScriptedModel idle;
    EXPECT_TRUE(Smart::chapters(idle, {}, {}).isEmpty());
    EXPECT_TRUE(idle.asked.isEmpty());
}

// What the model says reaches chapter titles (and every other text made from a reply) without
// direction marks or overrides, NUL or other control characters, and without its reasoning,
// also when the reply ends while still reasoning. Line breaks of every kind and tabs stay.
TEST(SmartChapters, TitlesCarryNoMarksControlsOrReasoning)
{
    // Replies two and five are nothing but reasoning, so their blocks at 15 and 45 s give no
    // chapter. In the fourth a closing tag without an opening one takes all the text before it
    // along. In the third just the escape character goes; "[31m" is ordinary text and stays in the
    // title.
    ScriptedModel model;
    model.replies = {QStringLiteral("Cold \u202Eneps\u202C Open"), QStringLiteral("<think>The speakers now talk about yarn"),
                     QStringLiteral("Yarn") + QChar(0) + QStringLiteral(" Talk\u2066\u200F\x1b[31m"),
                     QStringLiteral("plan it</think>\n\u2067Wrap Up"), QStringLiteral("<think>a</think>\n<think>Still thinking")};
    const QList<Chapter> got = Smart::chapters(model, someBlocks(5), {});
    EXPECT_EQ(got, (QList<Chapter>{{0, "Cold neps Open"}, {25, "Yarn Talk[31m"}, {35, "Wrap Up"}}));

    // U+0085 lies in the control range that is otherwise removed, but it is a line break and has
    // to survive; U+0080 and U+009F in the cases below go.
    const QString lines = QStringLiteral("a\nb\rc\vd\fe") + QChar(0x85) + QStringLiteral("f\u2028g\u2029h\ti");
    // Halves of surrogate pairs are dropped when they stand alone. Taking out a block between two
    // spaces leaves one space ("Yarn Talk"), while an open block at the end leaves the space
    // before it ("Wrap Up "). The joiner stays between emoji and goes between letters.
    const struct { QString in, out; } cases[] = {
        {lines, lines},
        {QStringLiteral("\U0001F9F6 Knit\uFEFF\u061C\u200E"), QStringLiteral("\U0001F9F6 Knit")},
        {QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00), QStringLiteral("x")},
        {QString(QChar(0x7f)) + QChar(0x80) + QChar(0x9f) + QStringLiteral("ok"), QStringLiteral("ok")},
        {QStringLiteral("  <think>\nnothing closes"), QString()},
        // Reasoning after the answer has begun: every block goes, an open one with the rest.
        {QStringLiteral("Yarn <think>the topic</think> Talk"), QStringLiteral("Yarn Talk")},
        {QStringLiteral("<think>a</think>\nWrap Up\n<think>b</think>"), QStringLiteral("Wrap Up")},
        {QStringLiteral("Wrap Up <think>and then"), QStringLiteral("Wrap Up ")},
        // Characters that take no room go; a joiner inside an emoji sequence stays.
        {QStringLiteral("Knit\u200B\u200DNight\u2060"), QStringLiteral("KnitNight")},
        {QStringLiteral("\u200B\u200D"), QString()},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")},
        {QStringLiteral("\U0001F3C3\u200D\u2640\uFE0F Run"), QStringLiteral("\U0001F3C3\u200D\u2640\uFE0F Run")},
        {QStringLiteral("a\u200Db"), QStringLiteral("ab")},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageModel::answerText(c.in), c.out) << c.in.toStdString();
}

TEST(SmartChapters, CutsLongBlocksAndFailsAsAWhole)
{
    ScriptedModel model;
    model.replies = {"Intro", "Next"};
    model.failAt = 1;
    // The emoji is character 6000, the last one that fits in the prompt. Counted in UTF-16 units
    // the limit would fall between its two halves.
    const QString longText = QString(5999, u'x') + QStringLiteral("\U0001F600yz");
    QList<Block> blocks{{0, 1, longText}, {2, 3, "b"}};
    // Hands the thrown error out as a value so that its message can be checked; the "no error"
    // text makes the comparison fail if nothing is thrown. The chapter already found in the first
    // block is lost with the exception, since a partial list is never returned.
    const Error e = [&] {
        try {
            Smart::chapters(model, blocks, {});
        } catch (const Error& e) {
            return e;
        }
        return Error(Error::Code::Unknown, "no error");
    }();
    EXPECT_EQ(e.message(), "The model fell over.");
    // The second request threw before it was recorded, so one entry is right here although two
    // were made.
    ASSERT_EQ(model.asked.size(), 1);
    EXPECT_TRUE(model.asked[0].prompt.endsWith(QString(5999, u'x') + QStringLiteral("\U0001F600")));
}

TEST(SmartTitle, AsksForTwoLinesAndReadsThemLeniently)
{
    ScriptedModel model;
    // The keyword is found in any case and after leading spaces, and the chatter before it is
    // skipped.
    model.replies = {"Here you go:\n  title: \"Knitting at Night\"\n\n**Description:** Two friends talk. It's fun.*"};
    // 2501 characters, one more than the prompt takes: the expected text below ends with the p and
    // lacks the q.
    const QString opening = QString(2499, u'o') + "pq";
    const auto got = Smart::titleAndDescription(model, {{0, "Intro"}, {60, "Yarn"}}, opening);
    EXPECT_EQ(got.title, "Knitting at Night");
    // "**DESCRIPTION" does not begin with the keyword: a reply off the form gives an empty string.
    EXPECT_EQ(got.description, "");
    ASSERT_EQ(model.asked.size(), 1);
    EXPECT_EQ(model.asked[0].instructions,
              "You write podcast episode titles and descriptions. Be specific and lively, never clickbait.");
    EXPECT_EQ(model.asked[0].prompt,
              "Chapters:\n- Intro\n- Yarn\n\nOpening of the conversation:\n" + QString(2499, u'o')
                  + "p\n\nReply in exactly two lines:\nTITLE: <under 70 characters>\nDESCRIPTION: <two sentences>");

    // The first line with a keyword wins; the later TITLE does not overwrite it. The description
    // keeps its full stop, unlike a chapter title.
    model.replies = {"TITLE: A\nDESCRIPTION: B. C.\nTITLE: later"};
    const auto plain = Smart::titleAndDescription(model, {}, "Hi");
    EXPECT_EQ(plain.title, "A");
    EXPECT_EQ(plain.description, "B. C.");
    EXPECT_TRUE(model.asked[1].prompt.startsWith("Chapters:\n\n\nOpening of the conversation:\nHi\n\n"));

    // Reasoning anywhere in the reply and characters that take no room reach neither line.
    model.replies = {"<think>plan</think>TITLE: <think>or Yarn?</think>Knit\u200B Night\u200D\n<think>more</think>\n"
                     "DESCRIPTION: Two\u2060 friends talk. It's fun."};
    const auto thought = Smart::titleAndDescription(model, {}, "Hi");
    EXPECT_EQ(thought.title, "Knit Night");
    EXPECT_EQ(thought.description, "Two friends talk. It's fun.");

    // An empty reply is no error: both fields come back empty, and the caller has to cope with
    // that.
    model.replies = {""};
    const auto empty = Smart::titleAndDescription(model, {}, "");
    EXPECT_EQ(empty.title, "");
    EXPECT_EQ(empty.description, "");
}

TEST(SmartHighlights, KeepsValidNewPartsInReplyOrder)
{
    ScriptedModel model;
    // Part numbers count from 1, and there are four parts. 0 and 9 are out of range, the second 4
    // is a repeat, and "whatever" has no number. That leaves 4, 2 and 1, which fill the three
    // places, so part 3 comes too late. The order is the model's ranking, not the order in time.
    model.replies = {"0 | nope\n4 | Funny bit\n9 | beyond\n4 | again\n[2] Big claim\nwhatever\n1. Warm start\n3) extra"};
    const QList<Block> blocks = someBlocks(4);
    const auto got = Smart::highlights(model, blocks, 3);
    EXPECT_EQ(got, (QList<Highlight>{{35, 39, "Funny bit"}, {15, 19, "Big claim"}, {5, 9, "Warm start"}}));

    ASSERT_EQ(model.asked.size(), 1);
    EXPECT_EQ(model.asked[0].instructions,
              "You pick the most engaging moments of a podcast for short social clips: a clear "
              "point, a strong line, humour or emotion, understandable without context.");
    EXPECT_EQ(model.asked[0].prompt,
              "Numbered parts of the transcript:\n\n[1]\nB: part 1\n\n[2]\nB: part 2\n\n[3]\nB: part 3"
              "\n\n[4]\nB: part 4\n\nPick the best 3 parts. Reply one per line as: <part number> | "
              "<why, under 12 words>");
}

TEST(SmartHighlights, CutsEachPartAndTheWhole)
{
    ScriptedModel model;
    QList<Block> blocks;
    // A letter of its own for each block shows where one part's text stops and the next begins.
    for (int i = 0; i < 12; ++i) blocks.append({double(i), i + 1.0, QString(2000, QChar(u'a' + i))});
    Smart::highlights(model, blocks, 3);
    ASSERT_EQ(model.asked.size(), 1);
    const QString prompt = model.asked[0].prompt;
    const QString head = "Numbered parts of the transcript:\n\n";
    const QString tail = "\n\nPick the best 3 parts. Reply one per line as: <part number> | <why, under 12 words>";
    ASSERT_TRUE(prompt.startsWith(head) && prompt.endsWith(tail));
    const QString parts = prompt.mid(head.size(), prompt.size() - head.size() - tail.size());
    // Twelve parts cut to 1500 characters, with their numbers and blank lines, would come to 18073
    // characters. The 14000 limit applies to the parts alone, so the closing instructions checked
    // above always reach the model whole; the tenth part is cut short and the last two are left
    // out.
    EXPECT_EQ(parts.size(), 14000);
    EXPECT_TRUE(parts.startsWith("[1]\n" + QString(1500, u'a') + "\n\n[2]\n" + QString(1500, u'b') + "\n\n"));
}

TEST(SmartModel, ReasonsAndRequestsGoThroughTheModel)
{
    ScriptedModel model;
    EXPECT_FALSE(Smart::unavailableReason(model));
    model.why = LanguageModel::Unavailable::NotRunning;
    EXPECT_EQ(Smart::unavailableReason(model),
              "No on-device language model is running. Start a local model server to use this.");

    // End to end over the loopback interface: the chapters of two blocks.
    test::FakeModelServer server;
    // Two replies for the two blocks below; the single request after them finds none left and has
    // to fail.
    server.say({"Cold Open", "Yarn Talk"});
    LocalModelServer::Settings s;
    s.url = server.url();
    s.probeTimeoutMs = 10000;
    s.replyTimeoutMs = 10000;
    LocalModelServer lm(s);
    EXPECT_FALSE(Smart::unavailableReason(lm));
    EXPECT_EQ(Smart::chapters(lm, someBlocks(2), {}), (QList<Chapter>{{0, "Cold Open"}, {15, "Yarn Talk"}}));
    EXPECT_THROW(Smart::ask(lm, "i", "p"), Error);   // the script ran out: the server fails

    // The analyses run on worker threads while the GUI thread keeps its events going.
    server.say({"Worker Title"});
    QList<Chapter> fromWorker;
    QString workerError;
    // The worker builds its own LocalModelServer from the shared settings instead of using lm from
    // another thread. The lambda captures by reference, so the settings and both results have to
    // outlive the thread. Error is caught inside because an exception that leaves a thread's
    // function ends the program.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            LocalModelServer own(s);
            fromWorker = Smart::chapters(own, someBlocks(1), {});
        } catch (const Error& e) {
            workerError = e.message();
        }
    }));
    QEventLoop loop;
    // The signal is emitted on the worker's thread and the loop lives on this one, so the quit is
    // queued: it is delivered even if the worker ends before exec is entered.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // Ends the loop after a minute if the worker hangs; the wait below then reports the failure.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // Once wait returns true the thread has ended, and what it wrote can be read here.
    ASSERT_TRUE(worker->wait(1000));
    EXPECT_EQ(workerError, "");
    EXPECT_EQ(fromWorker, (QList<Chapter>{{0, "Worker Title"}}));
}
