// The Setup and Preview stages' rules as tables: book names and subtitles, the one rule for
// whether a book plays, the card's fade, the programme strip's widths and positions, the
// export panel's scope, length, size estimate and progress text, and the reel's identity.
#include "fixtures.h"
#include "project/Edit.h"
#include "render/Books.h"
#include "setup/ReelLoader.h"
#include "setup/SetupLogic.h"
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::setup;

namespace {
// Malformed JSON parses to an empty object here, so a typing mistake in a table row acts like {}
// instead of failing by itself.
QJsonObject J(const char* s) { return QJsonDocument::fromJson(s).object(); }
}

TEST(SetupLogic, SubtitlesAndDefaults)
{
    struct Case { const char* key; const char* book; const char* want; };
    // A missing or wrongly typed title falls back to the show name, but an empty string is kept as
    // it is. Lengths are cut, not rounded (7.9 gives 7). A missing length takes the book's
    // default, 6 for the title and 5 for the outro, while a length of the wrong type reads as 0.
    const Case cases[] = {
        {"title", R"({})", "\"My show\" · 6 s"},
        {"title", R"({"title":"","dur":7.9})", "\"\" · 7 s"},
        {"title", R"({"title":5,"dur":"x"})", "\"My show\" · 0 s"},
        {"intro", R"({"mode":"video"})", "Fixed show intro"},
        {"outro", R"({"mode":"video","path":"media/brand/a.mp4"})", "Fixed show outro"},
        {"intro", R"({"mode":"card","dur":12.5})", "Card · 12 s"},
        {"outro", R"({})", "Card · 5 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(subtitle(c.key, J(c.book), "My show"), QString::fromUtf8(c.want)) << c.book;
    EXPECT_EQ(bookName("intro"), "Intro");
    EXPECT_EQ(bookName("title"), "Episode title");
    // A key that is neither intro nor title, here "other", gets the outro's name rather than an
    // empty one.
    EXPECT_EQ(bookName("other"), "Outro");
    // Only an explicit "on": false turns the fade off; a missing fade, or one that is not an
    // object, leaves it on.
    EXPECT_TRUE(fadeOn(J(R"({})")));
    EXPECT_TRUE(fadeOn(J(R"({"fade":3})")));
    EXPECT_FALSE(fadeOn(J(R"({"fade":{"on":false}})")));
}

// The book list's switch, the reel and the export read "on" by one rule.
TEST(SetupLogic, OneRuleForWhetherABookPlays)
{
    struct Case { const char* edit; bool intro, title, outro; };
    // With no Boolean stored, each book falls back to its own default: intro and outro play, the
    // title does not. So "yes" leaves the title off and 1 leaves the outro on.
    const Case cases[] = {
        {R"({"intro":{},"title":{},"outro":{}})", true, false, true},
        {R"({"intro":{"on":true},"title":{"on":true},"outro":{"on":true}})", true, true, true},
        {R"({"intro":{"on":false},"title":{"on":"yes"},"outro":{"on":1}})", false, false, true},
    };
    for (const Case& c : cases) {
        const QJsonObject doc = J(c.edit);
        const Titles::Books played = Titles::books(doc, std::nullopt, std::nullopt);
        QStringList playing;
        for (const auto& b : played.before + played.after) playing << b.key;
        // The loop pairs these by index with bookKeys(), so the order must stay intro, title,
        // outro.
        const bool want[] = {c.intro, c.title, c.outro};
        for (int i = 0; i < 3; ++i) {
            const QString key = bookKeys()[i];
            EXPECT_EQ(bookOn(key, book(doc, key)), want[i]) << c.edit << " " << key.toStdString();
            EXPECT_EQ(playing.contains(key), want[i]) << c.edit << " " << key.toStdString();
        }
    }
}

TEST(SetupLogic, CardOpacity)
{
    struct Case { double dur, local, want; };
    // On a 6 s card the fade takes 0.4 s at either end, so 0.2 s in and 0.2 s before the end both
    // give 0.5. The 0.9 s card is already at 0.5 after 0.15 s: its fade is shorter, which leaves
    // room for full opacity in the middle. Times outside the card give 0.
    const Case cases[] = {
        {6, 0, 0}, {6, 0.2, 0.5}, {6, 0.4, 1}, {6, 3, 1}, {6, 5.6, 1}, {6, 5.8, 0.5}, {6, 6, 0},
        {0.9, 0.15, 0.5}, {0.9, 0.45, 1}, {0.9, -0.1, 0}, {0.9, 1.0, 0},
        // A book of no length: never NaN.
        {0, 0, 0}, {0, -1, 0}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        const double o = cardOpacity(c.dur, c.local);
        EXPECT_FALSE(std::isnan(o));
        EXPECT_NEAR(o, c.want, 1e-9) << c.dur << " " << c.local;
    }
    EXPECT_EQ(cardOpacity(NAN, 1), 0);
    EXPECT_EQ(cardOpacity(5, NAN), 0);
}

TEST(SetupLogic, StripWidths)
{
    struct Case { QList<StripPart> parts; double width; QList<double> want; };
    // In the first row 5 s of 616 would get about 6.5 of 800, so each book is raised to the
    // minimum of 84 and the show takes the rest, 800 - 3 × 84 = 548. A show of no length gets 0,
    // not the minimum. At width 100 the two books keep 84 each, so the blocks may add up to more
    // than the strip.
    const QList<Case> cases = {
        {{{"intro", 0, 5}, {"title", 5, 6}, {"show", 11, 600}, {"outro", 611, 5}}, 800, {84, 84, 548, 84}},
        {{{"show", 0, 100}}, 500, {500}},
        {{{"intro", 0, 5}, {"show", 5, 0}, {"outro", 5, 5}}, 800, {400, 0, 400}},
        {{{"intro", 0, 5}, {"show", 5, 0}, {"outro", 5, 5}}, 100, {84, 0, 84}},
        {{{"intro", 0, 0}, {"show", 0, 0}, {"outro", 0, 0}}, 800, {84, 0, 84}},
        {{}, 800, {}},
    };
    for (const Case& c : cases) {
        const QList<double> w = widths(c.parts, c.width, 84);
        ASSERT_EQ(w.size(), c.want.size());
        for (int i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.want[i], 1e-9) << i;
    }
}

TEST(SetupLogic, StripPositionsAndSeeks)
{
    const QList<StripPart> parts = {{"intro", 0, 5}, {"title", 5, 6}, {"show", 11, 600}, {"outro", 611, 5}};
    const QList<double> w = widths(parts, 800, 84);
    struct Case { double t, x; };
    // Each block has its own scale: 2.5 s is half of the 5 s intro and lands at 42 of 84, while
    // 311 s is 300 s into the show's 600 and lands halfway through its 548. Times outside the
    // programme stop at the strip's ends.
    const Case cases[] = {{-3, 0}, {0, 0}, {2.5, 42}, {5, 84}, {11, 168}, {311, 168 + 274}, {611, 716}, {700, 800}};
    for (const Case& c : cases) EXPECT_NEAR(xOf(parts, w, c.t), c.x, 1e-9) << c.t;
    // The range band of marks In 60 and Out 90 after 11 s of books.
    EXPECT_NEAR(xOf(parts, w, 71) , 168 + 60.0 / 600 * 548, 1e-9);
    EXPECT_NEAR(xOf(parts, w, 101), 168 + 90.0 / 600 * 548, 1e-9);
    // timeAt undoes xOf block by block, so the same pairs are checked the other way round.
    EXPECT_NEAR(*timeAt(parts, w, 42, 800), 2.5, 1e-9);
    EXPECT_NEAR(*timeAt(parts, w, 168 + 274, 800), 311, 1e-9);
    EXPECT_NEAR(*timeAt(parts, w, 5000, 800), 616, 1e-9);   // clamped to the strip's end
    EXPECT_NEAR(*timeAt(parts, w, -20, 800), 0, 1e-9);
    // With no parts there is no time to seek to, so the result is empty, while a position still
    // has to be a number and is 0.
    EXPECT_FALSE(timeAt({}, {}, 10, 800));
    EXPECT_EQ(xOf({}, {}, 10), 0);
    // Every duration 0: a press right of the last block stays at its start.
    const QList<StripPart> zero = {{"intro", 0, 0}, {"show", 0, 0}};
    EXPECT_EQ(*timeAt(zero, widths(zero, 800, 84), 700, 800), 0);
}

TEST(SetupLogic, ExportScopeLengthAndSize)
{
    // The range scope holds only while the flag is true; without it the scope falls back to the
    // whole episode.
    EXPECT_EQ(scope("range", false), "episode");
    EXPECT_EQ(scope("range", true), "range");
    EXPECT_EQ(scope("talk", false), "talk");
    struct Case { const char* scope; std::optional<double> in, out; double want; };
    // 640 is the programme with its books and 600 the conversation alone. A missing In mark counts
    // as the start, so Out at 90 gives 90.
    const Case cases[] = {{"episode", {}, {}, 640}, {"talk", {}, {}, 600}, {"range", 60.0, 90.0, 30}, {"range", {}, 90.0, 90}};
    for (const Case& c : cases) EXPECT_EQ(exportLength(c.scope, 640, 600, c.in, c.out), c.want) << c.scope;

    // The panel's table of rates: length × Mbit/s × 125000 bytes.
    struct Size { Exporter::Format f; double secs; long long bytes; const char* text; };
    // For example, 600 s × 10 Mbit/s × 125000 is 750,000,000 bytes. The text uses decimal units,
    // so that reads 750 MB.
    const Size sizes[] = {
        {Exporter::Format::H264, 600, 750'000'000, "750 MB"},
        {Exporter::Format::H264, 30, 37'500'000, "37.5 MB"},
        {Exporter::Format::HEVC, 600, 450'000'000, "450 MB"},
        {Exporter::Format::HD, 3600, 2'250'000'000, "2.25 GB"},
        {Exporter::Format::Audio, 600, 19'200'000, "19.2 MB"},
        {Exporter::Format::HEVC, 0, 0, "0 bytes"},
        {Exporter::storedFormat("nonsense"), 60, 75'000'000, "75 MB"},   // an unknown format counts as 1080p
    };
    for (const Size& c : sizes) {
        EXPECT_EQ(Exporter::estimatedBytes(c.f, c.secs), c.bytes) << c.secs;
        EXPECT_EQ(byteText(Exporter::estimatedBytes(c.f, c.secs)), QString::fromUtf8(c.text)) << c.secs;
    }
    EXPECT_EQ(Exporter::mbps(Exporter::Format::Audio), 0.256);

    // The "Exported" list's symbols follow the files.
    struct Icon { const char* file; bool main; const char* symbol; };
    // The ending is matched whatever its case, so .M4A still counts as sound.
    const Icon icons[] = {{"/x/show.mp4", true, "film"}, {"/x/show.M4A", true, "waveform"}, {"/x/show.mov", true, "film"},
                          {"/x/show.png", false, "photo"}, {"/x/show.srt", false, "doc.text"},
                          {"/x/show.chapters.txt", false, "doc.text"}};
    for (const Icon& c : icons) EXPECT_EQ(exportedIcon(c.file, c.main), c.symbol) << c.file;

    EXPECT_EQ(progressText("", 0), "Exporting · 0 %");
    // The percentage is cut, not rounded, so 100 % does not show while work remains.
    EXPECT_EQ(progressText("", 0.999), "Exporting · 99 %");
    EXPECT_EQ(progressText("Mixing", 0.42), "Mixing · 42 %");
}

TEST(SetupLogic, ReelKeyFollowsBooksNotGraphics)
{
    Edit e(J(R"({"pieces":[{"id":"a","in":0,"out":10}],"title":{"on":true,"title":"A"}})"));
    const QString k = reelKey(e, 2);
    // 10.0 matches the one piece's length and 2 is the argument passed in. Only the start of the
    // key is fixed here; the checks below compare whole keys.
    EXPECT_TRUE(k.startsWith("10.0|1|2|[null,")) << k.toStdString();
    Edit moved = e;
    moved.doc.insert("ov", QJsonArray{QJsonObject{{"id", "g"}}});
    EXPECT_EQ(reelKey(moved, 2), k);
    Edit retitled = e;
    retitled.setBook("title", QJsonObject{{"title", "B"}});
    EXPECT_NE(reelKey(retitled, 2), k);
    EXPECT_NE(reelKey(e, 3), k);
}

TEST(SetupLogic, InspectorSteps)
{
    EXPECT_EQ(clampDur(1), 2);
    EXPECT_EQ(clampDur(25), 20);
    EXPECT_EQ(clampDur(21), 20);
    // 1.23 × 20 is 24.6, which rounds to 25, and 25 / 20 is 1.25.
    EXPECT_NEAR(toTwentieth(1.23), 1.25, 1e-12);
    EXPECT_NEAR(toTwentieth(0.05), 0.05, 1e-12);
    // The flag is the line's present state, so a shown line offers Hide.
    EXPECT_EQ(eyeStep("Episode code", true), "Hide Episode code");
    EXPECT_EQ(eyeStep("Episode code", false), "Show Episode code");
    EXPECT_EQ(eyeHelp("Episode code", true), "Leave episode code out");
    EXPECT_EQ(eyeHelp("Date", false), "Add date");
    EXPECT_EQ(lines("intro").size(), 2);
    EXPECT_EQ(lines("outro").last().key, "cta");
    // A title line may have no key; code that looks lines up by key must allow for that.
    EXPECT_EQ(lines("title")[3].key, QString());
    EXPECT_EQ(next("outro").second, std::nullopt);
    EXPECT_EQ(next("intro").second, "title");
}

// The reel's books are read on a worker: the GUI thread keeps turning while a load is held, a
// newer load overtakes it, and the overtaken result is dropped when it finally arrives.
TEST(ReelLoader, ReadsOffTheGuiThreadAndDropsAnOvertakenLoad)
{
    QSemaphore gate;
    // Atomic because the reader sets it from whichever thread it runs on.
    std::atomic<bool> onGui{false};
    QThread* gui = QThread::currentThread();
    ReelLoader::useReader([&](const QJsonObject& doc, const std::optional<QString>&, const std::optional<QString>&) {
        if (QThread::currentThread() == gui) onGui = true;
        if (doc.value("hold").toBool()) gate.acquire();
        Titles::Books b;
        // The document's "k" comes back as the first book's key, so a delivered result shows which
        // load it came from.
        b.before << Titles::Book{doc.value("k").toString(), 3};
        return b;
    });
    ReelLoader loader;
    // Cleared at once so that no later loader gets a lambda that refers to this test's locals. The
    // loads below still need the reader, so the loader must have taken it when it was built.
    ReelLoader::useReader({});
    QStringList got;   // key and first book of each delivered load
    // With no receiver object the lambda runs in the thread that emits, and the list has no lock,
    // so loaded must be emitted on the GUI thread.
    QObject::connect(&loader, &ReelLoader::loaded, [&](const QString& key, const Titles::Books& b) {
        got << key + "/" + (b.before.isEmpty() ? QString() : b.before[0].key);
    });

    loader.load("A", J(R"({"hold":true,"k":"intro"})"), std::nullopt, std::nullopt);
    EXPECT_TRUE(loader.busy());
    QTest::qWait(50);                       // the event loop turns while the load is held
    EXPECT_TRUE(got.isEmpty());
    // The first read still waits at the gate, so this one can only arrive if reads do not queue
    // behind each other.
    loader.load("B", J(R"({"k":"title"})"), std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, test::patient(5000)));
    EXPECT_EQ(got, QStringList{"B/title"});
    // Busy follows the newest load only: the first read is still blocked at this point.
    EXPECT_FALSE(loader.busy());

    gate.release();                         // the overtaken load finishes late and is dropped
    // Waiting for the drop count proves that the late result has arrived before the list is
    // checked for being unchanged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.dropped() == 1; }, test::patient(5000)));
    EXPECT_EQ(got, QStringList{"B/title"});
    EXPECT_EQ(loader.wanted(), "B");
    EXPECT_FALSE(onGui);
}
