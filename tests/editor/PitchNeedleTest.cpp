#include "editor/PitchNeedle.h"
#include "editor/ComponentProbes.h"
#include "editor/CorvaneTheme.h"

#include <gtest/gtest.h>

namespace
{
constexpr float renderScale = 4.0f;

void expectNear (juce::Point<float> actual, juce::Point<float> expected, const char* what)
{
    EXPECT_NEAR (actual.x, expected.x, 0.01f) << what;
    EXPECT_NEAR (actual.y, expected.y, 0.01f) << what;
}

TEST (PitchNeedleGeometry, ScaleSitsBelowTheFace)
{
    const auto g = PitchNeedle::Geometry::forSize (236, 88);
    expectNear (g.centre, { 118.0f, 122.0f }, "centre");
    EXPECT_FLOAT_EQ (g.scaleRadius, 104.0f);

    struct PointCase
    {
        const char* what;
        juce::Point<float> actual, expected;
    };
    const PointCase cases[] = {
        { "arc start", g.pointAt (-45.0f, g.scaleRadius), { 44.46f, 48.46f } },
        { "arc end", g.pointAt (45.0f, g.scaleRadius), { 191.54f, 48.46f } },
        { "arc top", g.pointAt (0.0f, g.scaleRadius), { 118.0f, 18.0f } },
        { "needle at +45°", g.needleTip (45.0f), { 194.37f, 45.63f } },
        { "needle at 0°", g.needleTip (0.0f), { 118.0f, 14.0f } },
    };
    for (const auto& c : cases)
        expectNear (c.actual, c.expected, c.what);
}

struct ReadingCase
{
    float angle;
    bool valid;
    bool repaints;
};

TEST (PitchNeedleReading, RepaintsOnlyForAVisibleChange)
{
    PitchNeedle needle;
    needle.setSize (236, 88);
    needle.setVisible (true);
    auto& counter = probes::RepaintCounter::attachTo (needle);

    // Each reading follows the one before it.
    const ReadingCase steps[] = {
        { 0.0f, false, false }, // what a new needle shows
        { 0.04f, false, false },
        { 10.0f, true, true },
        { 10.02f, true, false },
        { 10.0f, false, true },
        { 10.049f, false, false },
        { 10.05f, false, true },
        { 10.05f, true, true },
    };
    for (const auto& step : steps)
    {
        const auto before = counter.requests;
        const auto shownBefore = needle.getAngle();
        needle.setReading (step.angle, step.valid);
        EXPECT_EQ (counter.requests - before, step.repaints ? 1 : 0) << step.angle << (step.valid ? " valid" : " invalid");
        EXPECT_EQ (needle.getAngle(), step.repaints ? step.angle : shownBefore);
        EXPECT_EQ (needle.isValid(), step.valid);
    }
}

struct NeedleColourCase
{
    float angle;
    bool valid;
    juce::uint32 ink;
};

TEST (PitchNeedlePaint, CreamFaceAndNeedleInkByValidity)
{
    CorvaneTheme::loadTypefaces();
    const NeedleColourCase cases[] = {
        { -30.0f, true, 0xff141414 },
        { 20.0f, true, 0xff141414 },
        { 20.0f, false, 0xff9a9a9a },
        { 0.0f, false, 0xff9a9a9a },
    };
    const auto geometry = PitchNeedle::Geometry::forSize (236, 88);
    for (const auto& c : cases)
    {
        PitchNeedle needle;
        needle.setSize (236, 88);
        needle.setReading (c.angle, c.valid);
        const auto image = probes::render (needle, renderScale);

        const auto top = probes::pixelAt (image, { 6.0f, 0.2f }, renderScale);
        EXPECT_LE (probes::channelDistance (top, juce::Colour (0xfff3e7c4)), 1) << probes::hex (top);
        const auto bottom = probes::pixelAt (image, { 6.0f, 87.9f }, renderScale);
        EXPECT_LE (probes::channelDistance (bottom, juce::Colour (0xffd8c79b)), 1) << probes::hex (bottom);

        // Between the bottom edge and the ticks the needle crosses bare face.
        for (const auto radius : { 45.0f, 60.0f, 80.0f })
        {
            const auto onNeedle = probes::pixelAt (image, geometry.pointAt (c.angle, radius), renderScale);
            EXPECT_EQ (onNeedle.getARGB(), c.ink) << c.angle << "° at radius " << radius << ": " << probes::hex (onNeedle);
            const auto beside = probes::pixelAt (image, geometry.pointAt (c.angle + 6.0f, radius), renderScale);
            EXPECT_GT (probes::channelDistance (beside, juce::Colour (c.ink)), 60) << "face beside the needle";
        }
    }
}

TEST (PitchNeedlePaint, ScaleInkOnTheArcAndTicks)
{
    PitchNeedle needle;
    needle.setSize (236, 88);
    needle.setReading (30.0f, true);
    const auto geometry = PitchNeedle::Geometry::forSize (236, 88);
    const auto image = probes::render (needle, renderScale);
    // The centre tick (1.6 px, 9 long) and an end tick, away from the needle.
    for (const auto& point : { geometry.pointAt (0.0f, 100.0f), geometry.pointAt (-45.0f, 100.0f), geometry.pointAt (-45.0f, 96.0f) })
    {
        const auto pixel = probes::pixelAt (image, point, renderScale);
        EXPECT_LE (probes::channelDistance (pixel, juce::Colour (0xff7a6f58)), 2) << probes::hex (pixel);
    }
}
} // namespace
