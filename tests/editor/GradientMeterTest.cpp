#include "editor/GradientMeter.h"
#include "editor/ComponentProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int column = 17; // the middle of the 36 px meter, clear of the rounded corners

GradientMeter::Style outputStyle()
{
    GradientMeter::Style style;
    style.maximumDb = 0.0f;
    style.warnDb = -15.0f;
    style.hotDb = -9.0f;
    style.clipDb = -3.0f;
    style.level = juce::Colour (0xffa78bfa);
    style.background = juce::Colour (0xff13181f);
    style.track = juce::Colour (0xff06090c);
    return style;
}

/** The output meter as the window sets it up: 36 × 254, band −21..−15 dB. */
class OutputMeter
{
public:
    explicit OutputMeter (float levelDb, const GradientMeter::Style& style = outputStyle())
    {
        meter.setStyle (style);
        meter.setTargetBand (-21.0f, -15.0f);
        meter.setSize (36, 254);
        meter.setLevel (levelDb);
    }

    juce::Image render() { return probes::render (meter); }

    /** The first row from the top whose pixel in the middle column differs from the bar-less meter's. */
    int firstRowUnlike (const juce::Image& barless)
    {
        const auto image = render();
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (column, y) != barless.getPixelAt (column, y))
                return y;
        return image.getHeight();
    }

    GradientMeter meter;
};

juce::Image barless (const GradientMeter::Style& style = outputStyle())
{
    return OutputMeter (-120.0f, style).render();
}

TEST (GradientMeterProportion, LevelsMapIntoTheRange)
{
    GradientMeter meter;
    meter.setStyle (outputStyle());
    const std::pair<float, float> cases[] = {
        { -60.0f, 0.0f },
        { -30.0f, 0.5f },
        { -15.0f, 0.75f },
        { -21.0f, 0.65f },
        { 0.0f, 1.0f },
        { 4.0f, 1.0f },
        { -61.0f, 0.0f },
        { -120.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
    };
    for (const auto& [db, p] : cases)
        EXPECT_NEAR (meter.proportion (db), p, 1e-6f) << db << " dB";

    auto flat = outputStyle();
    flat.maximumDb = flat.minimumDb;
    meter.setStyle (flat);
    EXPECT_EQ (meter.proportion (-30.0f), 0.0f);
    EXPECT_EQ (meter.proportion (10.0f), 0.0f);
}

TEST (GradientMeterStyle, DefaultsAndOpacity)
{
    GradientMeter meter;
    const auto& style = meter.getStyle();
    EXPECT_EQ (style.minimumDb, -60.0f);
    EXPECT_EQ (style.maximumDb, 6.0f);
    EXPECT_EQ (style.warnDb, -12.0f);
    EXPECT_EQ (style.hotDb, -6.0f);
    EXPECT_EQ (style.clipDb, 0.0f);
    EXPECT_EQ (style.base.getARGB(), 0xff378addu);
    EXPECT_EQ (style.level.getARGB(), 0x00000000u);
    EXPECT_EQ (style.background.getARGB(), 0xff10161eu);
    EXPECT_EQ (style.track.getARGB(), 0xff18181cu);
    EXPECT_EQ (style.band.getARGB(), 0xffa78bfau);
    EXPECT_EQ (style.cornerRadius, 2.0f);
    EXPECT_TRUE (meter.isOpaque());
    EXPECT_EQ (meter.getLevel(), -120.0f);

    // With rounder corners the corner pixel lies outside the track: the background, or nothing.
    auto rounded = outputStyle();
    rounded.cornerRadius = 8.0f;
    meter.setStyle (rounded);
    meter.setSize (36, 254);
    EXPECT_EQ (probes::hex (probes::render (meter).getPixelAt (0, 0)), probes::hex (juce::Colour (0xff13181f)));
    rounded.opaque = false;
    meter.setStyle (rounded);
    EXPECT_FALSE (meter.isOpaque());
    EXPECT_EQ (probes::render (meter).getPixelAt (0, 0).getAlpha(), 0);
}

TEST (GradientMeterPaint, BandLinesAndFill)
{
    const auto image = barless();
    const auto band = juce::Colour (0xffa78bfa);
    EXPECT_EQ (probes::hex (image.getPixelAt (column, 64)), probes::hex (band)) << "top line (p = 0.75)";
    EXPECT_EQ (probes::hex (image.getPixelAt (column, 88)), probes::hex (band)) << "bottom line, one above 89 (p = 0.65)";
    const auto fill = juce::Colour (0xff06090c).overlaidWith (band.withAlpha ((juce::uint8) 46));
    for (const auto y : { 65, 76, 87 })
        EXPECT_LE (probes::channelDistance (image.getPixelAt (column, y), fill), 1) << y;
    for (const auto y : { 10, 63, 89, 200 })
        EXPECT_EQ (probes::hex (image.getPixelAt (column, y)), probes::hex (juce::Colour (0xff06090c))) << y;
}

struct BarCase
{
    float db;
    float height; // p × 253
    juce::uint32 top;
};

TEST (GradientMeterPaint, BarHeightAndTopColourFollowTheLevel)
{
    const BarCase cases[] = {
        { -18.0f, 177.1f, 0xffa78bfa },  // below warn: the level colour
        { -15.0f, 189.75f, 0xffe8c03d }, // exactly warn: yellow
        { -12.0f, 202.4f, 0xffe8c03d },
        { -6.0f, 227.7f, 0xffe88a3d },  // hot: orange
        { -3.0f, 240.35f, 0xffe84b3d }, // exactly clip: red
        { -2.0f, 244.5667f, 0xffe84b3d },
        { 4.0f, 253.0f, 0xffe84b3d }, // above the range: full height
    };
    const auto reference = barless();
    for (const auto& c : cases)
    {
        OutputMeter ui (c.db);
        const auto barTop = 253.5f - c.height;
        EXPECT_EQ (ui.firstRowUnlike (reference), (int) std::floor (barTop)) << c.db << " dB";
        const auto image = ui.render();
        const auto justBelowTop = image.getPixelAt (column, (int) std::floor (barTop) + 2);
        EXPECT_LE (probes::channelDistance (justBelowTop, juce::Colour (c.top)), 4) << c.db << " dB: " << probes::hex (justBelowTop);
        const auto atTheBottom = image.getPixelAt (column, 252);
        EXPECT_LE (probes::channelDistance (atTheBottom, juce::Colour (0xff378add)), 2) << c.db << " dB: the bar starts from the base colour";
    }
}

TEST (GradientMeterPaint, NoBarBelowTheRangeOrForAnEmptyRange)
{
    const auto reference = barless();
    for (const auto db : { -60.0f, -61.0f, -120.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (OutputMeter (db).firstRowUnlike (reference), 254) << db << " dB";

    auto flat = outputStyle();
    flat.maximumDb = flat.minimumDb;
    const auto flatReference = barless (flat);
    for (const auto db : { -60.0f, -30.0f, 0.0f, 10.0f })
        EXPECT_EQ (OutputMeter (db, flat).firstRowUnlike (flatReference), 254) << db << " dB";
}

TEST (GradientMeterRepaint, StyleAndBandRepaintButLevelDoesNot)
{
    GradientMeter meter;
    meter.setSize (36, 254);
    meter.setVisible (true);
    auto& counter = probes::RepaintCounter::attachTo (meter);

    meter.setLevel (-10.0f);
    EXPECT_EQ (counter.requests, 0) << "the window decides when a level change is worth a repaint";
    meter.setStyle (outputStyle());
    EXPECT_EQ (counter.requests, 1);
    meter.setTargetBand (-21.0f, -15.0f);
    EXPECT_EQ (counter.requests, 2);
}
} // namespace
