// The twelve name-title styles as drawn: golden images mid-entrance, the export's sampling
// against the live pose, and a contact sheet of every style at three moments for people to look at.
#include "render/NameTitles.h"
#include "render/Renderer.h"

#include <QJsonDocument>
#include <QPainter>
#include <gtest/gtest.h>

#include "render_support.h"

using namespace sk;

using sk::test::snapshot;

namespace {

QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }
const QSizeF kFrame(1920, 1080);
const char* kRow = R"({"type":"lt","name":"Ada Lovelace","role":"Host"})";

LTTitle build(LTStyle style, const char* row = kRow) { return style.title(Overlay(J(row)), kFrame, std::nullopt, {}); }


} // namespace

TEST(StyleGolden, EveryStyleMidEntrance)
{
    for (LTStyle s : LTStyle::all())
        EXPECT_TRUE(sk::test::matchesGolden(snapshot(build(s), 0.3), "style-" + s.rawValue() + "-0.3s"));
}

TEST(StyleAnimation, SampleTimesTable)
{
    struct Case {
        double T;
        int count;
        double first, last;
        std::optional<double> outStart; // the first sample at or after 1.8 s
    };
    const Case cases[] = {
        {5, 69, 0, 5, 4.55},
        {2, 61, 0, 2, 1.8},
        {1.8, 55, 0, 1.8, 1.8},
        {1, 31, 0, 1, std::nullopt},
        {0, 1, 0, 0, std::nullopt},
        {-1, 1, -1, -1, std::nullopt},
        {3600, 69, 0, 3600, 3599.55},
    };
    for (const Case& c : cases) {
        const QList<double> s = LTTitle::sampleTimes(c.T);
        EXPECT_EQ(s.size(), c.count) << c.T;
        EXPECT_DOUBLE_EQ(s.front(), c.first) << c.T;
        EXPECT_NEAR(s.back(), c.last, 1e-9) << c.T;
        EXPECT_LE(s.size(), 70);
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end())) << c.T;
        const auto out = std::find_if(s.begin(), s.end(), [](double t) { return t >= 1.8 - 1e-12; });
        if (c.outStart) {
            ASSERT_NE(out, s.end()) << c.T;
            EXPECT_NEAR(*out, *c.outStart, 1e-9) << c.T;
        } else {
            EXPECT_TRUE(out == s.end() || *out == c.T) << c.T;
        }
    }
    // T = 0: one value per animation, key times with the divisor 0.01, duration 0
    const LTTitle t = build(LTStyle::Stack);
    t.animate(10, 0);
    for (const auto& p : t.parts) {
        for (const Animation& a : p.layer->animations) {
            EXPECT_EQ(a.values.size(), 1);
            EXPECT_EQ(a.keyTimes, QList<double>{0});
            EXPECT_EQ(a.duration, 0);
        }
    }
}

TEST(StyleAnimation, EveryStyleEndsFadedAndExportMatchesLiveAtRest)
{
    for (LTStyle s : LTStyle::all()) {
        const LTTitle live = build(s);
        // after the end every part rests at its final pose, faded out
        live.apply(6, 5);
        const QImage after = snapshot(live, 6);
        QImage empty(after.size(), after.format());
        empty.fill(QColor("#30343a"));
        EXPECT_EQ(after, empty) << s.rawValue().toStdString();

        // the export's keyframes give the live picture at the sampled moments
        const LTTitle exported = build(s);
        exported.animate(20, 5);
        for (double lt : {0.2, 1.5, std::fma(5.0, 1 / 30.0, 4.55)}) { // sampled moments of both windows
            live.apply(lt, 5);
            const QImage want = renderImage(live.root, 0, QSize(960, 540), 0.5);
            const QImage got = renderImage(exported.root, 20 + lt, QSize(960, 540), 0.5);
            qint64 bad = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    if (std::abs(qAlpha(want.pixel(x, y)) - qAlpha(got.pixel(x, y))) > 8) ++bad;
            EXPECT_LT(bad, want.width() * want.height() / 1000) << s.rawValue().toStdString() << " @ " << lt;
        }
    }
}

TEST(StyleAnimation, LongTypewriterNameBetweenTheWindows)
{
    // 30 letters: the 30th is due at 0.3 + 29 × 0.055 = 1.895 s, after the in window
    const LTTitle live = build(LTStyle::Type, R"({"type":"lt","name":"abcdefghijklmnopqrstuvwxyzabcd"})");
    const LTTitle exported = build(LTStyle::Type, R"({"type":"lt","name":"abcdefghijklmnopqrstuvwxyzabcd"})");
    exported.animate(0, 5);
    const size_t last = 2 + 29, caret = 2 + 30;
    const double in = 53 / 30.0, out = 4.55;
    struct Case {
        size_t part;
        double t;
        double live, exported;
    };
    const Case cases[] = {
        {last, 2.0, 1, (2.0 - in) / (out - in)}, // fades in linearly between the windows
        {last, 1.89, 0, (1.89 - in) / (out - in)},
        {2 + 26, 1.75, 1, 1},  // the 27th letter (1.73 s) is sampled at its time
        {caret, 2.95, 0, 1},   // ⌊2.4 × 2.95⌋ = 7: live blinks off; the export holds
        {caret, 2.6, 1, 1},
    };
    for (const Case& c : cases) {
        live.apply(c.t, 5);
        EXPECT_NEAR(live.parts[c.part].layer->opacity, c.live, 1e-6) << c.part << " @ " << c.t;
        const Layer posed = presentation(*exported.parts[c.part].layer, c.t);
        EXPECT_NEAR(posed.opacity, c.exported, 1e-6) << c.part << " @ " << c.t;
    }
}

TEST(StyleContactSheet, EveryStyleAtThreeMoments)
{
    // entering, at rest and leaving, for a 5 s title; one row per style
    const double moments[] = {0.25, 1.5, 4.8};
    const QSize cell(440, 120);
    const int labelW = 120;
    QImage sheet(labelW + 3 * cell.width(), int(LTStyle::all().size()) * cell.height(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor("#30343a"));
    QPainter p(&sheet);
    p.setPen(Qt::white);
    int row = 0;
    for (LTStyle s : LTStyle::all()) {
        const int y = row * cell.height();
        p.drawText(QRect(8, y, labelW - 8, cell.height()), Qt::AlignVCenter, s.label());
        QImage previous;
        for (int k = 0; k < 3; ++k) {
            const QImage shot = snapshot(build(s), moments[k], cell);
            EXPECT_NE(shot, previous) << s.rawValue().toStdString() << " does not move by " << moments[k];
            previous = shot;
            p.drawImage(labelW + k * cell.width(), y, shot);
            p.drawText(QRect(labelW + k * cell.width() + 6, y + 4, 80, 16), Qt::AlignLeft,
                       QString::number(moments[k]) + " s");
        }
        ++row;
    }
    p.end();
    const QString path = QString(SK_CONTACT_SHEET_DIR) + "/name-title-styles.png";
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    RecordProperty("sheet", path.toStdString());
    std::cout << "contact sheet: " << path.toStdString() << "\n";
}
