#include "render/TitlesShow.h"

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
