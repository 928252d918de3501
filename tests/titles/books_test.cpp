/*
 * Checks how the JSON of an edit becomes the books played before and after a show, and how one
 * book becomes drawn layers. The Books tests go from JSON to resolved media and durations, mostly
 * with real clips that ffmpeg makes in temporary folders. The TitleCard tests start from a
 * hand-built Book and read the layer tree that comes back: strings, frames and colours. The golden
 * test renders such trees and compares the pictures with reference images. Many checks are tables
 * of cases, where a failing row prints its JSON.
 */
#include "render/Books.h"
#include "render/Renderer.h"
#include "render/TitleCard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../media/make_media.h"
#include "fixtures.h"
#include "render_support.h"

using namespace sk;
using namespace sk::Titles;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a case's JSON behaves
// like {} and shows up only as a wrong result.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Keeps the order of the list, so a comparison with the expected keys checks which books play and
// in what order.
QStringList keys(const QList<Book>& books)
{
    QStringList out;
    for (const Book& b : books) out << b.key;
    return out;
}

// A short clip made by ffmpeg: a test pattern of `secs` seconds.
bool makeClip(const QString& path, double secs)
{
    // At 30 frames a second a clip of 3.2 s is 96 whole frames, so the requested length needs no
    // rounding.
    return sk::test::ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=320x180:rate=30:duration=%1").arg(secs), "-c:v",
                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

// A project folder with a clip, a picture and stock media folder beside it.
struct Folders {
    // Owns the whole tree on disk: its destructor removes it, so paths taken from a Folders are
    // valid only while that object lives.
    QTemporaryDir tmp;
    QString project, assets;
    Folders()
    {
        // show and resources are siblings, so "../resources/title-bg.mp4" names an existing file
        // when seen from the project. A lookup that refuses it does so because of where it lies.
        project = tmp.path() + "/show";
        assets = tmp.path() + "/resources";
        QDir().mkpath(project + "/media");
        QDir().mkpath(assets);
    }
};

// Text layers of a card, top to bottom.
QStringList texts(const LayerPtr& card)
{
    // Looks at direct sublayers only. Text nested deeper, such as the label inside an outro's
    // "cta" layer, is not in the list, and a caller who wants it has to add it.
    QStringList out;
    for (const auto& l : card->sublayers)
        if (l->text) out << l->text->string;
    return out;
}

// Returns the first direct sublayer whose string matches exactly, or null. The match is on the
// text as drawn, after upper-casing and splitting into lines.
LayerPtr textLayer(const LayerPtr& card, const QString& s)
{
    for (const auto& l : card->sublayers)
        if (l->text && l->text->string == s) return l;
    return nullptr;
}

// Gives a book of 5 s with no video and no picture, so its card depends on the JSON alone. Tests
// that need a background set image or video afterwards.
Book book(const QString& key, const char* dict) { return Book{key, 5, std::nullopt, J(dict), {}}; }

} // namespace

// An intro or outro that is an object plays unless "on" is false, so "yes" leaves it playing. A
// title needs "on" to be exactly true, so 1 does not count. A missing "dur" gives 5 s, or 6 s for
// the title; a value below 1, or one that is not a number, gives 1 s.
TEST(Books, WhichPlayAndHowLong)
{
    struct Case {
        const char* edit;
        QStringList before, after;
        // Durations of the before books followed by those of the after books: in the second case
        // the title's 6, then the outro's 5.
        QList<double> durs;
    };
    const Case cases[] = {
        {R"({"intro":{},"title":{},"outro":{}})", {"intro"}, {"outro"}, {5, 5}}, // title plays only when switched on
        {R"({"intro":{"on":false},"title":{"on":true},"outro":{"on":"yes"}})", {"title"}, {"outro"}, {6, 5}},
        {R"({"intro":{"on":true,"dur":2.5},"title":{"on":true,"dur":0.5},"outro":{"on":false}})", {"intro", "title"}, {},
         {2.5, 1}},
        {R"({"intro":{"dur":"x"},"title":{"on":true,"dur":"x"}})", {"intro", "title"}, {}, {1, 1}},
        {R"({"intro":{"dur":0.2,"mode":"card"},"title":{"on":1},"outro":[]})", {"intro"}, {}, {1}},
        {R"({})", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Without folders no media can be found, so the durations come from "dur" and the defaults
        // alone.
        const Books b = books(J(c.edit), std::nullopt, std::nullopt);
        EXPECT_EQ(keys(b.before), c.before) << c.edit;
        EXPECT_EQ(keys(b.after), c.after) << c.edit;
        QList<double> durs;
        for (const Book& x : b.before + b.after) durs << x.dur;
        EXPECT_EQ(durs, c.durs) << c.edit;
    }
}

// videoURL tries "path" in the project folder first, then "url", whose prefix ./assets/media/
// stands for the resources folder. A missing path with a good url therefore falls back to the
// stock clip. If neither leads to a file inside its own folder, or "mode" is not "video", the
// answer is nullopt.
TEST(Books, MediaStayInsideTheirFolders)
{
    Folders f;
    ASSERT_TRUE(makeClip(f.project + "/media/own.mp4", 3.2));
    ASSERT_TRUE(QFile::copy(f.project + "/media/own.mp4", f.assets + "/intro.mp4"));
    // A real clip one level above the project. The "../outside.mp4" path, the absolute path and
    // the link below all lead to it, so their nullopt is not caused by an absent file.
    ASSERT_TRUE(QFile::copy(f.project + "/media/own.mp4", f.tmp.path() + "/outside.mp4"));
    const QString own = f.project + "/media/own.mp4", stock = f.assets + "/intro.mp4";

    struct Case {
        const char* dict;
        std::optional<QString> want;
    };
    // The two folders are not interchangeable: "./assets/media/../show/media/own.mp4" reaches a
    // clip that "path" may use, yet a url may lead only into the resources. The prefix also has to
    // be spelled with its leading "./".
    const Case cases[] = {
        {R"({"mode":"video","path":"media/own.mp4","url":"./assets/media/intro.mp4"})", own},
        {R"({"mode":"video","path":"media/gone.mp4","url":"./assets/media/intro.mp4"})", stock},
        {R"({"mode":"video","path":"media/gone.mp4","url":"./assets/media/gone.mp4"})", std::nullopt},
        {R"({"mode":"card","path":"media/own.mp4"})", std::nullopt},
        {R"({"path":"media/own.mp4"})", std::nullopt},
        {R"({"mode":"video","path":"media"})", std::nullopt}, // a folder is no video
        // nothing from a project leads outside the project's folder or the resources
        {R"({"mode":"video","path":"../outside.mp4"})", std::nullopt},
        {R"({"mode":"video","url":"./assets/media/../outside.mp4"})", std::nullopt},
        {R"({"mode":"video","url":"./assets/media/../show/media/own.mp4"})", std::nullopt},
        {R"({"mode":"video","url":"assets/media/intro.mp4"})", std::nullopt},
        {R"({"mode":"video","url":"./assets/media//tmp/outside.mp4"})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(videoURL(J(c.dict), f.project, f.assets), c.want) << c.dict;
    // Built at run time because the name of the temporary folder is not known beforehand.
    QJsonObject absolute{{"mode", "video"}, {"path", f.tmp.path() + "/outside.mp4"}};
    EXPECT_EQ(videoURL(absolute, f.project, f.assets), std::nullopt);
    // a link inside the folder that points out of it counts as missing
    ASSERT_TRUE(QFile::link(f.tmp.path() + "/outside.mp4", f.project + "/media/link.mp4"));
    EXPECT_EQ(videoURL(J(R"({"mode":"video","path":"media/link.mp4"})"), f.project, f.assets), std::nullopt);
    // without the folders nothing is found
    EXPECT_EQ(videoURL(J(R"({"mode":"video","path":"media/own.mp4"})"), std::nullopt, f.assets), std::nullopt);

    // an intro whose video is 3.2 s long lasts 3.2 s whatever its "dur"; a broken one is a card
    QFile broken(f.project + "/media/broken.mp4");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a movie");
    // Closing writes out the buffered bytes, which have to be on disk before books reads the file
    // by its path.
    broken.close();
    // The outro's file exists inside the project, so its location is fine; it is reading it as a
    // movie that fails. That book drops its video and keeps its "dur" of 4.
    const QJsonObject edit = J(R"({"intro":{"mode":"video","path":"media/own.mp4","dur":9},
                                  "outro":{"mode":"video","path":"media/broken.mp4","dur":4}})");
    const Books b = books(edit, f.project, f.assets);
    // ASSERT stops the test here, since the next lines index element 0 and would run past the end
    // of an empty list.
    ASSERT_EQ(b.before.size(), 1);
    // 0.05 s is one and a half frames at 30 frames a second, far too little to let the "dur" of 9
    // pass.
    EXPECT_NEAR(b.before[0].dur, 3.2, 0.05);
    EXPECT_EQ(b.before[0].video, own);
    ASSERT_EQ(b.after.size(), 1);
    EXPECT_EQ(b.after[0].dur, 4);
    EXPECT_EQ(b.after[0].video, std::nullopt);
}

// A Background holds a video, a picture or neither. Empty settings give the stock clip from the
// resources, and "media" gives the project's own file. "color" leaves both empty, and so does a
// media file that cannot be used: there is no return to the stock clip.
TEST(Books, TitleBackground)
{
    Folders f;
    ASSERT_TRUE(makeClip(f.assets + "/title-bg.mp4", 1.5));
    // Only the name changes, the bytes stay those of the MP4. isPicturePath, checked below, goes
    // by the name alone.
    ASSERT_TRUE(QFile::copy(f.assets + "/title-bg.mp4", f.project + "/media/loop.mov"));
    QImage pic(64, 36, QImage::Format_RGB32);
    pic.fill(QColor("#336699"));
    // The extension is in upper case, so the file counts as a picture only if case is ignored.
    ASSERT_TRUE(pic.save(f.project + "/media/still.JPG", "JPG"));

    const Background stock = titleBackground({}, f.project, f.assets);
    EXPECT_EQ(stock.video, f.assets + "/title-bg.mp4");
    EXPECT_TRUE(stock.image.isNull());
    const Background still = titleBackground(J(R"({"bgMode":"media","bgPath":"media/still.JPG"})"), f.project, f.assets);
    EXPECT_EQ(still.video, std::nullopt);
    EXPECT_EQ(still.image.size(), QSize(64, 36));
    const Background loop = titleBackground(J(R"({"bgMode":"media","bgPath":"media/loop.mov"})"), f.project, f.assets);
    EXPECT_EQ(loop.video, f.project + "/media/loop.mov");
    const Background colour = titleBackground(J(R"({"bgMode":"color"})"), f.project, f.assets);
    EXPECT_EQ(colour.video, std::nullopt);
    EXPECT_TRUE(colour.image.isNull());
    for (const char* bad : {R"({"bgMode":"media"})", R"({"bgMode":"media","bgPath":"media/gone.png"})",
                            R"({"bgMode":"media","bgPath":"../resources/title-bg.mp4"})"}) {
        const Background b = titleBackground(J(bad), f.project, f.assets);
        EXPECT_EQ(b.video, std::nullopt) << bad;
        EXPECT_TRUE(b.image.isNull()) << bad;
    }
    EXPECT_TRUE(isPicturePath("a.WEBP"));
    EXPECT_FALSE(isPicturePath("a.mov"));

    // the picture cache decodes once and hands out the same pixels
    const QImage a = picture(f.project + "/media/still.JPG");
    ASSERT_FALSE(a.isNull());
    // Equal addresses mean that both images share one buffer. bits() could not show this, as it
    // detaches a shared image and gives it its own copy.
    EXPECT_EQ(picture(f.project + "/media/still.JPG").constBits(), a.constBits());
    EXPECT_TRUE(picture(f.project + "/media/gone.png").isNull());
}

// Runs on the media folder compiled in as SK_BOOK_MEDIA_DIR, not on generated clips, so replacing
// a stock clip with one of another length changes the numbers expected here.
TEST(Books, StockMediaShipWithTheProgram)
{
    const QString dir = SK_BOOK_MEDIA_DIR;
    for (const char* name : {"intro.mp4", "outro.mp4", "title-bg.mp4"})
        EXPECT_TRUE(QFileInfo(dir + "/" + name).isFile()) << name;
    qputenv("SKEINLY_RESOURCES", dir.toUtf8());
    const auto found = resourceFolder();
    // Unset before the assertion: a failing ASSERT_TRUE returns from the test at once and would
    // leave the variable set for later tests in the same process.
    qunsetenv("SKEINLY_RESOURCES");
    ASSERT_TRUE(found);
    // Canonical paths resolve links and "..", so two spellings of one folder compare equal.
    EXPECT_EQ(QFileInfo(*found).canonicalFilePath(), QFileInfo(dir).canonicalFilePath());

    // a new project's books play the stock intro and outro for their own lengths
    const QJsonObject edit = J(R"({"intro":{"on":true,"mode":"video","url":"./assets/media/intro.mp4","dur":5},
                                  "title":{"on":true,"bgMode":"video"},
                                  "outro":{"on":true,"mode":"video","url":"./assets/media/outro.mp4","dur":6}})");
    const Books b = books(edit, std::nullopt, *found);
    ASSERT_EQ(b.before.size(), 2);
    EXPECT_TRUE(b.before[0].video);
    // The clip's own length of about 4 s wins over the "dur" of 5; in the same way the outro lasts
    // about 5 s and not 6.
    EXPECT_NEAR(b.before[0].dur, 4, 0.1);
    EXPECT_TRUE(b.before[1].video);
    // The title has no "dur" here and keeps the default of 6 s although it has a background video.
    EXPECT_EQ(b.before[1].dur, 6);
    EXPECT_NEAR(b.after[0].dur, 5, 0.1);
}

// A part's own flag wins; without one, guests and date follow "showMeta". A missing or non-boolean
// value counts as shown. So with "showGuests" true and "showMeta" false the guests stay and the
// date goes.
TEST(TitleCard, ShowFlags)
{
    struct Case {
        const char* dict;
        bool guests, date;
    };
    const Case cases[] = {
        {R"({"showMeta":false})", false, false},
        {R"({"showGuests":true,"showMeta":false})", true, false},
        {R"({})", true, true},
        {R"({"showMeta":"no","showDate":false})", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(part(J(c.dict), "showGuests"), c.guests) << c.dict;
        EXPECT_EQ(part(J(c.dict), "showDate"), c.date) << c.dict;
    }
    EXPECT_TRUE(part(J(R"({"showMeta":false})"), "showTitle")); // the old flag covers guests and date only
}

// The show name is upper-cased and gives way to "topLine", where an empty string removes the line.
// Guests and date share one line, joined by a dot only when both are there. Line breaks split a
// text into layers, and the blank line in "A\n\nB" is dropped. An intro ignores "cta".
TEST(TitleCard, Lines)
{
    struct Case {
        const char* key;
        const char* dict;
        QStringList want;
    };
    const Case cases[] = {
        {"title", R"({"topLine":"","show":"The Show","title":"Ep"})", {"Ep"}},
        {"title", R"({"show":"The Show","title":"Ep","code":"EP 01"})", {"THE SHOW", "EP 01", "Ep"}},
        {"title", R"({"title":"Ep","guests":"Ada"})", {"Ep", "Ada"}},
        {"title", R"({"title":"Ep","guests":"Ada","date":"May 1"})", {"Ep", QString::fromUtf8("Ada  ·  May 1")}},
        {"title", R"({"title":"Ep","guests":"Ada","date":"May 1","showMeta":false})", {"Ep"}},
        {"title", R"({"title":"One\nTwo","showCode":false,"code":"x"})", {"One", "Two"}},
        {"title", R"({"showTitle":false})", {}},
        {"title", R"({})", {""}}, // an empty title still takes its line
        {"intro", R"({"headline":"Hello","sub":"A\n\nB","cta":"Subscribe"})", {"Hello", "A", "B"}},
        {"outro", R"({"headline":"Bye","showSub":false,"cta":"Subscribe"})", {"Bye", "Subscribe"}},
        {"outro", R"({"headline":"Bye","cta":"Subscribe","showCta":false})", {"Bye"}},
    };
    for (const Case& c : cases) {
        // The qualifier is needed: the variable is also called card and hides the function from
        // its own initialiser onwards.
        const LayerPtr card = Titles::card(book(c.key, c.dict), QSizeF(1920, 1080), false);
        QStringList got = texts(card);
        // The label is the first child of the "cta" layer, where texts does not look, so it is
        // added as the last line.
        if (auto cta = card->find("cta")) got << cta->sublayers[0]->text->string;
        EXPECT_EQ(got, c.want) << c.key << " " << c.dict;
    }

    // layout: an outro with an empty call to action reserves no space for it
    const LayerPtr withCta = Titles::card(book("outro", R"({"headline":"Bye","cta":"Go"})"), QSizeF(1920, 1080), false);
    const LayerPtr noCta = Titles::card(book("outro", R"({"headline":"Bye","cta":""})"), QSizeF(1920, 1080), false);
    // The headline takes 96 × 1.12 = 107.52 and the call to action 110, together 217.52, so the
    // centred block starts at 431.24. Without the call to action it starts at 486.24.
    EXPECT_NEAR(textLayer(withCta, "Bye")->frame().y(), (1080 - (96 * 1.12 + 110)) / 2, 1e-9);
    EXPECT_NEAR(textLayer(noCta, "Bye")->frame().y(), (1080 - 96 * 1.12) / 2, 1e-9);
    const LayerPtr pill = withCta->find("cta");
    // The pill is 340 wide, centred on x = 960, and starts 30 below the headline, at 568.76. With
    // its height of 72 it uses 102 of the reserved 110.
    EXPECT_EQ(pill->frame(), QRectF(960 - 170, (1080 - (96 * 1.12 + 110)) / 2 + 96 * 1.12 + 30, 340, 72));
    EXPECT_EQ(textLayer(withCta, "Bye")->text->align, TextAlign::Center);

    // a title card is left-aligned at 8 %; scale 1.5 makes the title 138 points and the bar 180 × 9
    const LayerPtr big = Titles::card(book("title", R"({"title":"Ep","scale":1.5})"), QSizeF(1920, 1080), false);
    const LayerPtr t = textLayer(big, "Ep");
    EXPECT_EQ(t->text->font.pointSizeF(), 138);
    EXPECT_EQ(t->text->align, TextAlign::Left);
    // On a 1920 frame the text starts at 153.6 and is 1497.6 wide, so it ends at 1651.2.
    EXPECT_NEAR(t->frame().x(), 0.08 * 1920, 1e-9);
    EXPECT_NEAR(t->frame().width(), 0.78 * 1920, 1e-9);
    // The accent bar is added last, so a layer added after it would break this lookup.
    const LayerPtr bar = big->sublayers.back();
    EXPECT_EQ(bar->frame().size(), QSizeF(180, 9));
    EXPECT_NEAR(bar->frame().x(), 0.08 * 1920, 1e-9);
}

// A picture or a video behind the card brings a dim layer. "dimV" sets its strength up to 0.9,
// while 0 or a string gives 0.45. A dimmed card has white ink whatever its "bg"; otherwise a light
// "bg" gives dark ink, unless "ink" names a colour.
TEST(TitleCard, BackgroundDimAndInk)
{
    struct Case {
        const char* dict;
        bool overVideo;
        bool hasImage;
        std::optional<double> dim; // none: not dimmed
        QColor ink;
    };
    const QColor white = Qt::white, dark = QColor::fromRgbF(0.08f, 0.08f, 0.08f);
    const Case cases[] = {
        {R"({"dimV":0})", true, false, 0.45, white},
        {R"({"dimV":0.95})", true, false, 0.9, white},
        {R"({"dimV":0.3})", false, true, 0.3, white},
        {R"({"dimV":"0.3"})", true, false, 0.45, white},
        {R"({"bg":"#F4F2EE"})", false, false, std::nullopt, dark},
        {R"({"bg":"#ffffff","ink":"#ff0000"})", false, false, std::nullopt, QColor("#ff0000")},
        {R"({"bg":"#ffffff"})", true, false, 0.45, white}, // a dimmed card is never light
    };
    QImage pic(16, 9, QImage::Format_RGB32);
    pic.fill(Qt::red);
    for (const Case& c : cases) {
        Book b = book("title", c.dict);
        // Each case gets a title, so that textLayer has an "Ep" to find below.
        b.card["title"] = "Ep";
        if (c.hasImage) b.image = pic;
        const LayerPtr card = Titles::card(b, QSizeF(1920, 1080), c.overVideo);
        // A dimmed card must have no colour of its own, or it would cover the video that plays
        // beneath it.
        EXPECT_EQ(card->background.isValid(), !c.dim) << c.dict;
        if (c.dim) {
            // A picture is part of the card and lies under the dim layer, which moves that to
            // index 1. A video lies outside the card, so there the dim layer comes first.
            const LayerPtr dim = card->sublayers[c.hasImage ? 1 : 0];
            EXPECT_NEAR(dim->background.alphaF(), *c.dim, 0.01) << c.dict;
        }
        if (c.hasImage) {
            // Filling the frame while keeping the proportions can make the picture overhang, so
            // the layer also has to clip it.
            EXPECT_EQ(card->sublayers[0]->gravity, Gravity::ResizeAspectFill);
            EXPECT_TRUE(card->sublayers[0]->masksToBounds);
        }
        EXPECT_EQ(textLayer(card, "Ep")->text->color.rgb(), c.ink.rgb()) << c.dict;
    }
}

TEST(TitleCardGolden, CardsAndThumbnail)
{
    const char* title = R"({"on":true,"title":"The boring parts matter most","topLine":"Skein Radio","code":"EP 07",
                           "guests":"Ada Lovelace, Grace Hopper","date":"May 4, 2026","accent":"#10b981"})";
    // Laid out at 1920 × 1080 and drawn at scale 0.25, which fills the 480 × 270 picture exactly.
    const LayerPtr card = Titles::card(book("title", title), QSizeF(1920, 1080), false);
    EXPECT_TRUE(sk::test::matchesGolden(renderImage(card, 0, QSize(480, 270), 0.25), "card-title"));
    const LayerPtr outro = Titles::card(book("outro", R"({"headline":"Thanks for watching","sub":"New episodes every week",
                                                        "cta":"Subscribe","bg":"#f4f2ee"})"),
                                        QSizeF(1920, 1080), false);
    EXPECT_TRUE(sk::test::matchesGolden(renderImage(outro, 0, QSize(480, 270), 0.25), "card-outro"));

    // the thumbnail: the frame at 1 s of the background video under the dimmed card
    QTemporaryDir tmp;
    const QString clip = tmp.path() + "/bg.mp4";
    // Two seconds long, so that there is a frame at 1 s to take.
    ASSERT_TRUE(makeClip(clip, 2));
    Book b = book("title", title);
    b.video = clip;
    const QImage full = thumbnail(b, QSize(1280, 720));
    EXPECT_EQ(full.size(), QSize(1280, 720));
    EXPECT_TRUE(sk::test::matchesGolden(thumbnail(b, QSize(480, 270)), "thumbnail"));
    // a video that cannot be read leaves the card on its own colour
    b.video = tmp.path() + "/gone.mp4";
    const QImage plain = thumbnail(b, QSize(480, 270));
    // A pixel near the corner lies clear of the text and shows the card's own colour.
    EXPECT_EQ(sk::test::pixel(plain, 2, 2).rgb(), QColor("#0b0b0d").rgb());
    // An empty or oversized target gives a null image. The same book has just been drawn at 480 ×
    // 270, so the size alone makes the difference.
    EXPECT_TRUE(thumbnail(b, QSize(0, 720)).isNull());
    EXPECT_TRUE(thumbnail(b, QSize(100000, 720)).isNull());
}
