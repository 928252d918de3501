/*
 * Checks how an Edit fills in and changes the JSON document it holds: the first piece and shot,
 * then the intro, title, outro and fade entries. Each test builds its own Edit with made-up
 * people, calls one or two methods and compares `doc` with literal JSON, so the defaults written
 * into a project are pinned down key by key. Nothing is shared between the tests except the
 * process-wide locale, which the one test that changes it puts back.
 */
#include "../project/json_literal.h"
#include "project/Edit.h"
#include <QLocale>

using sk::Edit;

namespace {
// The people are p0 up to p(n-1), in that order, which is the order the first shot's places are
// expected in. With n = 0 there is nobody.
Edit withPeople(int n, QJsonObject doc = {})
{
    QStringList ids;
    for (int i = 0; i < n; ++i) ids << QStringLiteral("p%1").arg(i);
    return Edit(std::move(doc), ids);
}
} // namespace

TEST(Books, EnsureLeavesEditsWithPiecesOrNoLengthAlone)
{
    // One valid piece is enough for ensure() to leave everything alone, even a "shots" entry that
    // is not a list. The other cases have no pieces but a length that is zero, negative, not a
    // number or infinite.
    const QJsonObject onePiece = J(R"({"pieces":[{"id":"x","in":1,"out":2}],"shots":"junk"})");
    struct {
        QJsonObject doc;
        double len;
    } untouched[] = {{{}, 0}, {{}, -1}, {{}, qQNaN()}, {{}, qInf()}, {onePiece, 600}};
    for (const auto& c : untouched) {
        Edit e = withPeople(2, c.doc);
        e.ensure(c.len);
        EXPECT_EQ(e.doc, c.doc) << c.len;
    }
}

TEST(Books, EnsureWritesFirstPieceAndShot)
{
    // "pieces" that is not a list of dictionaries, or an empty list, counts as no pieces;
    // whatever "shots" held is replaced.
    const QJsonObject starts[] = {{}, J(R"({"pieces":[],"shots":[{"id":"old"}]})"),
                                  J(R"({"pieces":[{"in":0,"out":3},7]})"), J(R"({"pieces":"x"})")};
    for (const auto& start : starts) {
        Edit e = withPeople(2, start);
        e.ensure(600);
        EXPECT_EQ(e.doc.value("pieces").toArray(), JA(R"([{"id":"pc1","in":0,"out":600}])"));
        EXPECT_EQ(e.doc.value("shots").toArray(), JA(R"([{"id":"sh1","s0":0,"s1":600,"lay":"auto",
            "slots":["p0","p1"],"follow":false,"o":{"gap":1,"pad":0,"radius":0.8,"tile":"fill",
            "fit":"fill","bg":"#0b0b0d","ring":true,"pipSize":26,"pipCorner":"BR"}}])"));
        // The typed view has to agree with the JSON just compared, so both ways of reading the
        // edit are checked.
        ASSERT_EQ(e.pieces().size(), 1);
        EXPECT_EQ(e.length(), 600);
    }
    // The layout depends on the number of people: up to one gives "solo", two or more give "auto".
    // Everybody gets a place, and a fractional length is kept as it is.
    struct {
        int people;
        const char* lay;
    } lays[] = {{0, "solo"}, {1, "solo"}, {2, "auto"}, {3, "auto"}, {4, "auto"}};
    for (const auto& c : lays) {
        Edit e = withPeople(c.people);
        e.ensure(12.5);
        ASSERT_EQ(e.shots().size(), 1);
        EXPECT_EQ(e.shots()[0].lay, c.lay) << c.people;
        EXPECT_EQ(e.shots()[0].slotIds.size(), c.people);
        EXPECT_EQ(e.shots()[0].s1, 12.5);
    }
}

TEST(Books, GuestsAndDateLines)
{
    struct {
        QStringList names;
        const char* line;
    } cases[] = {{{}, ""},
                 {{"Ada"}, "with Ada"},
                 {{"Ada", "Ben"}, "with Ada and Ben"},
                 {{"Ada", "Ben", "Cy"}, "with Ada, Ben and Cy"},
                 {{"Ada", "Ben", "Cy", "Dee"}, "with Ada, Ben, Cy and Dee"}};
    for (const auto& c : cases) EXPECT_EQ(Edit::guestsLine(c.names), c.line);

    // English month names whatever the process locale.
    const QLocale saved;
    // Under a German default a locale-dependent month would read "Dezember". The checks below do
    // not stop the test when they fail, so the old default is restored for later tests either way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Edit::bookDateLine(QDate(2026, 12, 16)), "December 2026");
    EXPECT_EQ(Edit::bookDateLine(QDate(2031, 3, 1)), "March 2031");
    QLocale::setDefault(saved);
}

TEST(Books, EnsureBooksOnNewEdit)
{
    Edit e = withPeople(2);
    // The first argument becomes the title card's title. The second, the show's name, is used for
    // the intro's headline as well as the title's top line and show.
    e.ensureBooks("Pilot", "Night Shift", {"Ada", "Ben"});
    EXPECT_EQ(e.doc.value("intro").toObject(), J(R"({"on":true,"fixed":true,"mode":"video",
        "url":"./assets/media/intro.mp4","name":"Show intro","dur":5,"style":"spotlight","anim":"rise",
        "headline":"Night Shift","sub":"Conversations worth keeping","bg":"#0b0b0d","accent":"#8652ff"})"));
    QJsonObject title = e.doc.value("title").toObject();
    // The date depends on the day the test runs, so it is taken out and checked alone. What
    // remains can then be compared whole, which also catches unexpected keys.
    EXPECT_EQ(title.take("date").toString(), Edit::bookDateLine(QDate::currentDate()));
    EXPECT_EQ(title, J(R"({"on":true,"dur":6,"title":"Pilot","topLine":"Night Shift","show":"Night Shift",
        "code":"EP 01","guests":"with Ada and Ben","layout":"left","bgMode":"video","dimV":0,
        "bg":"#0b0b0d","accent":"#8652ff"})"));
    QJsonObject outro = e.doc.value("outro").toObject();
    EXPECT_EQ(outro.take("cta").toString(), Edit::kOutroCta);
    EXPECT_EQ(outro, J(R"({"on":true,"fixed":true,"mode":"video","url":"./assets/media/outro.mp4",
        "name":"Show outro","dur":6,"style":"spotlight","anim":"rise","headline":"Thanks for watching",
        "sub":"New episodes every week","bg":"#0b0b0d","accent":"#8652ff"})"));
    EXPECT_EQ(e.doc.value("fade").toObject(), J(R"({"on":true,"d":0.5})"));
    // Integers stay integers in the written file.
    EXPECT_TRUE(QJsonDocument(e.doc).toJson(QJsonDocument::Compact).contains("\"dimV\":0,"));
}

TEST(Books, EnsureBooksKeepsExistingEntriesOfAnyType)
{
    // Being present is what counts, not being valid: a number in "intro" is kept, and only the
    // absent outro and fade are added.
    Edit e = withPeople(1, J(R"({"title":{"title":"Mine"},"intro":5})"));
    e.ensureBooks("Other", "Show", {});
    EXPECT_EQ(e.doc.value("title").toObject(), J(R"({"title":"Mine"})"));
    EXPECT_EQ(e.doc.value("intro"), QJsonValue(5));
    EXPECT_TRUE(e.doc.value("outro").isObject());
    EXPECT_TRUE(e.doc.value("fade").isObject());

    Edit f = withPeople(1, J(R"({"fade":{"on":false},"outro":null})"));
    f.ensureBooks("T", "S", {});
    EXPECT_EQ(f.doc.value("fade").toObject(), J(R"({"on":false})"));
    // An explicit null also counts as present and is not replaced by the default outro.
    EXPECT_TRUE(f.doc.value("outro").isNull());
    EXPECT_EQ(f.doc.value("title").toObject().value("guests"), QJsonValue(""));
}

TEST(Books, SetBookMergesWithoutRemoving)
{
    Edit e = withPeople(1, J(R"({"title":{"code":"EP 01","title":"A","on":true},"intro":"broken"})"));
    // Only the key that is passed changes; the title's other keys stay.
    e.setBook("title", J(R"({"code":"EP 02"})"));
    EXPECT_EQ(e.doc.value("title").toObject(), J(R"({"code":"EP 02","title":"A","on":true})"));

    e.setBook("fade", J(R"({"on":false})"));
    EXPECT_EQ(e.doc.value("fade").toObject(), J(R"({"on":false})"));

    e.setBook("intro", J(R"({"on":false})")); // a non-dictionary entry starts over
    EXPECT_EQ(e.doc.value("intro").toObject(), J(R"({"on":false})"));

    const QJsonObject before = e.doc;
    e.setBook("", J(R"({"on":false})"));
    EXPECT_EQ(e.doc, before);
    // Even without any fields the entry is created, as an empty object, so the document grows by
    // exactly one key.
    e.setBook("captions", {});
    EXPECT_EQ(e.doc.value("captions").toObject(), QJsonObject{});
    EXPECT_EQ(e.doc.size(), before.size() + 1);
}
