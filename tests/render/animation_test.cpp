/*
 * Checks the arithmetic beneath posed layers, working outwards from single curves to whole trees.
 * A timing curve reshapes progress, an animation turns an absolute time into an optional value,
 * and pose() writes such values into a copy of a layer tree. The geometry test at the end covers
 * how a frame follows from bounds, anchor, position and transform. Each test builds its own
 * objects, so the tests can run in any order.
 */
#include "render/Layer.h"

#include <gtest/gtest.h>

using namespace sk;

TEST(Timing, CurvesMeetTheirDefinitions)
{
    EXPECT_DOUBLE_EQ(Timing::linear()(0.3), 0.3);
    EXPECT_NEAR(Timing::easeInEaseOut()(0.5), 0.5, 1e-9);
    EXPECT_LT(Timing::easeInEaseOut()(0.2), 0.2);
    EXPECT_GT(Timing::easeInEaseOut()(0.8), 0.8);
    EXPECT_LT(Timing::easeIn()(0.5), 0.5);
    EXPECT_GT(Timing::easeOut()(0.5), 0.5);
    // The shared curve and ease() must agree, because some motion is computed directly and some
    // through a Timing. The points include both ends, where a curve solver is most likely to
    // drift.
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) EXPECT_NEAR(Timing::shared()(x), ease(x), 1e-7) << x;
    // a custom curve with overshooting control points still starts at 0 and ends at 1
    const Timing back = Timing::bezier(0.3, 1.6, 0.6, 1.4);
    EXPECT_DOUBLE_EQ(back(0), 0);
    EXPECT_DOUBLE_EQ(back(1), 1);
    EXPECT_GT(back(0.6), 1);
}

TEST(Timing, EaseClampsAndTreatsNaNAsZero)
{
    EXPECT_DOUBLE_EQ(ease(-1), 0);
    EXPECT_DOUBLE_EQ(ease(2), 1);
    EXPECT_DOUBLE_EQ(ease(std::nan("")), 0);
    // The curve is a cubic ease-out: 1 - (1 - 0.1)^3 = 1 - 0.729 = 0.271.
    EXPECT_NEAR(ease(0.1), 0.271, 1e-12);
}

TEST(Animation, FillModesAndRemovalDecideTheWindow)
{
    struct Case {
        FillMode fill;
        bool removed;
        double t;
        std::optional<double> want;
    };
    // The animation runs from 1 s for 2 s, so t = 2.5 gives (2.5 - 1) / 2 = 0.75. The window
    // includes its start and excludes its end. Removal on completion beats a forwards fill, which
    // is why the same fill gives nothing or 1.0 at t = 9.
    const Case cases[] = {
        {FillMode::Removed, true, 0.5, std::nullopt}, {FillMode::Removed, true, 1.0, 0.0},
        {FillMode::Removed, true, 2.5, 0.75},         {FillMode::Removed, true, 3.0, std::nullopt},
        {FillMode::Backwards, true, 0.0, 0.0},        {FillMode::Forwards, true, 9.0, std::nullopt},
        {FillMode::Forwards, false, 9.0, 1.0},        {FillMode::Forwards, false, 0.0, std::nullopt},
        {FillMode::Both, false, 0.0, 0.0},            {FillMode::Both, false, 9.0, 1.0},
        {FillMode::Both, true, 9.0, std::nullopt},
    };
    for (const Case& c : cases) {
        Animation a = Animation::basic("opacity", 0.0, 1.0, 1.0, 2.0);
        a.fill = c.fill;
        a.removedOnCompletion = c.removed;
        const auto v = a.valueAt(c.t);
        // This has to be an ASSERT: the value check below dereferences the expected optional,
        // which is empty when the two sides disagree.
        ASSERT_EQ(v.has_value(), c.want.has_value()) << int(c.fill) << " t=" << c.t;
        if (v) {
            EXPECT_NEAR(std::get<double>(*v), *c.want, 1e-12) << int(c.fill) << " t=" << c.t;
        }
    }
}

TEST(Animation, KeyTimesTimingsAndDiscreteSteps)
{
    Animation a = Animation::keyframes("opacity", {0.0, 1.0, 1.0, 0.0}, {0, 0.1, 0.9, 1}, 10, 4);
    // Dereferences the result unchecked, so pass only times inside the window from 10 to 14.
    auto at = [&](double t) { return std::get<double>(*a.valueAt(t)); };
    // 0.2 s of 4 s is progress 0.05, half of the first segment, which ends at 0.1.
    EXPECT_NEAR(at(10.2), 0.5, 1e-12);
    EXPECT_NEAR(at(12), 1, 1e-12);
    EXPECT_NEAR(at(13.8), 0.5, 1e-12);
    // key times of another count are ignored: even spacing
    a.keyTimes = {0, 1};
    // Four values spaced evenly make three segments of 4/3 s, so 4/6 s is the middle of the first.
    EXPECT_NEAR(at(10 + 4.0 / 6), 0.5, 1e-12);
    // a per-segment curve eases only its own segment
    a.keyTimes = {0, 0.5, 0.5, 1};
    a.values = {0.0, 1.0, 1.0, 0.0};
    a.timings = {Timing::easeInEaseOut()};
    EXPECT_LT(at(10.4), 0.2);
    EXPECT_NEAR(at(13.0), 0.5, 1e-12);
    a.calc = CalcMode::Discrete;
    a.keyTimes = {0, 0.25, 0.5, 0.75};
    a.values = {1.0, 2.0, 3.0, 4.0};
    // Progress is 1.5 / 4 = 0.375, between the key times 0.25 and 0.5, so the second value is held
    // without blending.
    EXPECT_EQ(at(11.5), 2.0);
}

TEST(Animation, TransformsAndColoursInterpolateByComponent)
{
    const Transform a = Transform::translation(-70, 0);
    const Transform b{0, 0, 2, 2, 0};
    const auto mid = std::get<Transform>(interpolate(a, b, 0.5));
    EXPECT_EQ(mid, (Transform{-35, 0, 1.5, 1.5, 0}));
    const auto c = std::get<QColor>(interpolate(QColor(0, 0, 0, 0), QColor(255, 255, 255, 255), 0.5));
    EXPECT_NEAR(c.redF(), 0.5, 0.01);
    EXPECT_NEAR(c.alphaF(), 0.5, 0.01);
    // a translation followed by a scale scales first, then moves
    EXPECT_EQ(Transform({10, 5, 2, 3, 0}).matrix().map(QPointF(1, 1)), QPointF(12, 8));
}

TEST(Pose, AppliesEveryAnimationAndTheLaterWins)
{
    auto root = Layer::make(QRectF(0, 0, 100, 100));
    auto child = Layer::make(QRectF(10, 10, 20, 20));
    child->name = "child";
    root->add(child);
    child->addAnimation(Animation::basic("opacity", 0.0, 1.0, 0, 1));
    child->addAnimation(Animation::basic("opacity", 1.0, 0.2, 0.5, 1)); // overlaps: this one wins
    child->addAnimation(Animation::basic("position.x", 20.0, 40.0, 0, 2));
    child->addAnimation(Animation::basic("transform", Transform{}, Transform::scale(3, 3), 0, 2));

    const LayerPtr at = pose(root, 1.0);
    const LayerPtr c = at->find("child");
    ASSERT_TRUE(c);
    // The second fade is half done at 1.0 s: 1.0 + (0.2 - 1.0) * 0.5 = 0.6.
    EXPECT_NEAR(c->opacity, 0.6, 1e-12);
    EXPECT_NEAR(c->position.x(), 30, 1e-12);
    EXPECT_NEAR(c->transform.sx, 2, 1e-12);
    // The posed copy holds plain values, so posing it again at another time would not move it.
    EXPECT_TRUE(c->animations.empty());
    // before both opacity animations start the model value shows; the original is untouched
    EXPECT_DOUBLE_EQ(pose(root, -1)->find("child")->opacity, 1);
    EXPECT_EQ(child->animations.size(), 4u);
    EXPECT_DOUBLE_EQ(child->opacity, 1);
}

TEST(Layer, FrameFollowsAnchorPositionAndTransform)
{
    auto l = Layer::make();
    l->anchor = QPointF(0, 0.5);
    l->bounds = QRectF(0, 0, 200, 4);
    l->position = QPointF(0, 64);
    EXPECT_EQ(l->frame(), QRectF(0, 62, 200, 4));
    l->transform = Transform::scale(0.5, 1); // grows from the left end
    EXPECT_EQ(l->frame(), QRectF(0, 62, 100, 4));
    l->anchor = QPointF(0.5, 0.5);
    // The transform is still a half-width scale here, yet the position comes out as origin plus
    // anchor times size, (10 + 15, 20 + 20). The frame reads back as given only once the transform
    // is cleared.
    l->setFrame(QRectF(10, 20, 30, 40));
    EXPECT_EQ(l->position, QPointF(25, 40));
    l->transform = {};
    EXPECT_EQ(l->frame(), QRectF(10, 20, 30, 40));
}
