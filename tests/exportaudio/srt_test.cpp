/*
 * Checks what is written beside an export: the stamps and cues of the subtitles, the names of the
 * side files and the thumbnail. Small helpers build an edit from in and out points and a caption
 * line from plain text, and a table of cases holds the exact subtitle text expected. Subtitles
 * made straight from transcript words must carry the same line text as the titles code gives. The
 * thumbnail is written to a real file and read back.
 */
#include "exporting/SideFiles.h"
#include "render/TranscriptLines.h"
#include "fixtures.h"
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include "util/Error.h"
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {
Edit piecesEdit(std::initializer_list<std::pair<double, double>> list)
{
    QJsonArray a;
    for (auto [i, o] : list) a.append(QJsonObject{{"in", i}, {"out", o}});
    return Edit(QJsonObject{{"pieces", a}});
}
CaptionLine line(double t0, double t1, const QString& text)
{
    // Each word gets the whole line's times, so the cases depend on the line's start and end
    // alone. The split leaves a lone "," or "!" as a word of its own, which the punctuation case
    // needs.
    CaptionLine l{t0, t1, "p0", {}};
    for (const QString& w : text.split(' ')) l.words.push_back({t0, t1, w});
    return l;
}
} // namespace

TEST(Srt, Stamps)
{
    // Times round to the nearest millisecond: 0.0005 s is 0.5 ms and gives 1, 0.0004 s gives 0.
    // Negative times and NaN give zero, and the hours may take three digits.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00,000"},     {-5, "00:00:00,000"},  {0.0005, "00:00:00,001"}, {0.0004, "00:00:00,000"},
        {3723, "01:02:03,000"},  {4.999, "00:00:04,999"}, {360000, "100:00:00,000"},
        {std::nan(""), "00:00:00,000"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(srtStamp(x), want) << x;
}

TEST(Srt, Cues)
{
    struct Case {
        const char* name;
        Edit edit;
        std::vector<CaptionLine> lines;
        double main0;
        std::optional<Range> range;
        QString want;
    };
    // Cues run on programme time, with the gaps taken out, main0 added and the end 1 ms early.
    // With the piece 10–100, a line at 12.3–15 lands on 2.3–5 and ends at 4,999; a main0 of 11
    // moves it to 13.3–16. A range counts from its own start: 55–62 cut to 60–90 becomes 0–2.
    const Case cases[] = {
        {"first piece", piecesEdit({{10, 100}}), {line(12.3, 15, "Hello there")}, 0, {},
         "1\n00:00:02,300 --> 00:00:04,999\nHello there\n"},
        {"after books", piecesEdit({{10, 100}}), {line(12.3, 15, "Hello there")}, 11, {},
         "1\n00:00:13,300 --> 00:00:15,999\nHello there\n"},
        {"starts in a gap", piecesEdit({{0, 10}, {20, 30}}), {line(15, 22, "x")}, 0, {},
         "1\n00:00:10,000 --> 00:00:11,999\nx\n"},
        {"inside a gap is dropped, numbers go on", piecesEdit({{0, 10}, {20, 30}}),
         {line(1, 2, "a"), line(12, 18, "gone"), line(21, 22, "b")}, 0, {},
         "1\n00:00:01,000 --> 00:00:01,999\na\n\n2\n00:00:11,000 --> 00:00:11,999\nb\n"},
        {"5 ms before an out point", piecesEdit({{0, 10}, {20, 30}}), {line(9.995, 21, "y")}, 0, {},
         "1\n00:00:10,000 --> 00:00:10,999\ny\n"},
        {"clip", piecesEdit({{0, 1000}}), {line(55, 62, "in"), line(95, 97, "out")}, 0, Range{60, 90},
         "1\n00:00:00,000 --> 00:00:01,999\nin\n"},
        {"after the last piece", piecesEdit({{0, 10}}), {line(12, 14, "late")}, 0, {}, ""},
        {"punctuation", piecesEdit({{0, 10}}), {line(1, 2, "Well , yes !")}, 0, {},
         "1\n00:00:01,000 --> 00:00:01,999\nWell, yes!\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(srt(c.edit, c.lines, c.main0, c.range), c.want) << c.name;
}

TEST(Srt, FromWords)
{
    const QJsonObject words{{"p0", QJsonArray{QJsonObject{{"w", "Hi"}, {"t0", 1.0}, {"t1", 1.4}},
                                              QJsonObject{{"w", "there."}, {"t0", 1.5}, {"t1", 2.0}}}}};
    EXPECT_EQ(srt(piecesEdit({{0, 10}}), words, 0), "1\n00:00:01,000 --> 00:00:01,999\nHi there.\n");
    // The cue text is the transcript's line text, the one the captions and the script show.
    const QJsonObject odd{{"p0", QJsonArray{QJsonObject{{"w", "So"}, {"t0", 1.0}, {"t1", 1.2}},
                                            QJsonObject{{"w", "-"}, {"t0", 1.3}, {"t1", 1.4}},
                                            QJsonObject{{"w", "yes ;"}, {"t0", 1.5}, {"t1", 1.7}},
                                            QJsonObject{{"w", "(right)"}, {"t0", 1.8}, {"t1", 2.0}}}}};
    const auto line = Titles::wordLines(odd).front();
    EXPECT_EQ(srt(piecesEdit({{0, 10}}), odd, 0), "1\n00:00:01,000 --> 00:00:01,999\n" + Titles::text(line) + "\n");
}

TEST(SideFiles, PathsAndThumbnail)
{
    // Only the last suffix is replaced, so ".v2" stays in all three names.
    const SideFilePaths p = sideFilePaths("/x/My show.v2.mp4");
    EXPECT_EQ(p.srt, "/x/My show.v2.srt");
    EXPECT_EQ(p.chapters, "/x/My show.v2.chapters.txt");
    EXPECT_EQ(p.thumbnail, "/x/My show.v2.png");

    QTemporaryDir dir;
    const QString png = dir.filePath("t.png");
    QSize asked;
    writeThumbnail(png, [&](QSize s) {
        asked = s;
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    });
    // The drawing returns 1920 × 1080 although 1280 × 720 was asked for, so the size read back
    // shows that the picture is scaled before it is saved.
    EXPECT_EQ(asked, QSize(1280, 720));
    QImage back(png);
    EXPECT_EQ(back.size(), QSize(1280, 720));
    EXPECT_EQ(back.pixelColor(640, 360), QColor(Qt::red));

    // A drawing that fails leaves an earlier thumbnail alone.
    const ThumbnailFn blank = [](QSize) { return QImage(); };
    EXPECT_THROW(writeThumbnail(png, blank), sk::Error);
    EXPECT_EQ(QImage(png).size(), QSize(1280, 720));
}
