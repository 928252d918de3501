#include "render/TitlesShow.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sk;

namespace {
double opacityAt(const Layer& l, double t) { return presentation(l, t).opacity; }
} // namespace

TEST(TitlesShow, FadesWithinItsWindowOnly)
{
    Layer l;
    Titles::show(l, 10, 14, 0.4);
    ASSERT_EQ(l.animations.size(), 1u);
    EXPECT_EQ(l.animations[0].keyTimes, (QList<double>{0, 0.1, 0.9, 1}));
    EXPECT_DOUBLE_EQ(l.opacity, 0);
    struct P { double t, op; };
    for (P p : {P{9.99, 0}, P{10, 0}, P{10.2, 0.5}, P{10.4, 1}, P{12, 1}, P{13.6, 1}, P{13.8, 0.5}, P{14, 0}, P{20, 0}})
        EXPECT_NEAR(opacityAt(l, p.t), p.op, 1e-9) << p.t;
}

TEST(TitlesShow, ShortWindowsAndOddArguments)
{
    Layer shortFade;
    Titles::show(shortFade, 10, 10.6, 0.4); // the fade is cut to a third of the window
    const auto& k = shortFade.animations[0].keyTimes;
    EXPECT_NEAR(k[1], 1.0 / 3, 1e-12);
    EXPECT_NEAR(k[2], 2.0 / 3, 1e-12);

    Layer backwards;
    Titles::show(backwards, 5, 4, 1); // a window of 0.01 s
    EXPECT_DOUBLE_EQ(backwards.animations[0].duration, 0.01);
    EXPECT_NEAR(backwards.animations[0].keyTimes[1], 1.0 / 3, 1e-12);

    Layer noFade;
    Titles::show(noFade, 1, 2, -3);
    EXPECT_EQ(noFade.animations[0].values.size(), 2);
    EXPECT_DOUBLE_EQ(opacityAt(noFade, 1), 1);
    EXPECT_DOUBLE_EQ(opacityAt(noFade, 2), 0);

    // a second window adds to the first; both show
    Titles::show(noFade, 5, 6, 0);
    EXPECT_DOUBLE_EQ(opacityAt(noFade, 1.5), 1);
    EXPECT_DOUBLE_EQ(opacityAt(noFade, 5.5), 1);
    EXPECT_DOUBLE_EQ(opacityAt(noFade, 3), 0);
}

// "Fade between parts": the setting as read, the joins of a programme, and the dip the Preview
// stage draws and the export's layer animates, which agree at every moment.
TEST(TitlesShow, DipBetweenParts)
{
    const struct { const char* fade; bool on; double d; } reads[] = {
        {nullptr, true, 0.5},                       // no "fade": the switch shows on
        {R"({"on":false,"d":0.8})", false, 0.8},
        {R"({"on":"no","d":"long"})", true, 0.5},   // not a Boolean, not a number
        {R"({"d":-1})", true, 0},
        {R"({"d":99})", true, 10},
    };
    for (const auto& r : reads) {
        QJsonObject edit;
        if (r.fade) edit.insert("fade", QJsonDocument::fromJson(r.fade).object());
        const Titles::Fade f = Titles::fade(edit);
        EXPECT_EQ(f.on, r.on) << (r.fade ? r.fade : "none");
        EXPECT_DOUBLE_EQ(f.d, r.d) << (r.fade ? r.fade : "none");
    }

    // Intro 5, no title card, conversation 20, outro 6: joins at 5 and 25, none at the ends.
    EXPECT_EQ(Titles::joins({5, 0, 20, 6}), (QList<double>{5, 25}));
    EXPECT_EQ(Titles::joins({0, 20}), QList<double>{});
    EXPECT_EQ(Titles::joins({}), QList<double>{});

    const QList<double> joins{5, 25};
    const LayerPtr layer = Titles::dipLayer(joins, 0.5, QSizeF(1920, 1080));
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->sublayers.size(), 2u);
    struct P { double t, dip; };
    for (P p : {P{4.7, 0}, P{4.75, 0}, P{4.875, 0.5}, P{5, 1}, P{5.1, 0.6}, P{5.25, 0}, P{15, 0}, P{24.9, 0.6}, P{25, 1}, P{26, 0}}) {
        EXPECT_NEAR(Titles::dip(joins, 0.5, p.t), p.dip, 1e-9) << p.t;
        double drawn = 0;
        for (const LayerPtr& black : layer->sublayers) drawn = std::max(drawn, opacityAt(*black, p.t));
        EXPECT_NEAR(drawn, p.dip, 1e-9) << p.t;
    }
    EXPECT_FALSE(Titles::dipLayer({}, 0.5, QSizeF(1920, 1080)));
    EXPECT_FALSE(Titles::dipLayer(joins, 0, QSizeF(1920, 1080)));
    EXPECT_DOUBLE_EQ(Titles::dip(joins, 0, 5), 0);
}
