/*
 * Turns the samples and target notes gathered during a render into a pitch report, either a CSV
 * table or a PNG chart. writePitchReport checks the rate and measures input and output pitch on 30
 * ms frames every 5 ms, between 70 and 1100 Hz. It then picks the writer by the file's extension.
 * Both writers share the frame times from Tracks and look up each frame's target as the last one
 * at or before it. The chart fits a pitch range around every measured and target value, then
 * paints grid, target bars, both tracks and the legend in that order, so later layers sit on top.
 */
#include "render/PitchReport.h"

#include "editor/CorvaneTheme.h"
#include "measure/PitchMeasure.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Frame i covers the audio from i * 5 ms and is stamped at its middle, i * 5 ms + 15 ms.
constexpr double frameSeconds = 0.03;
constexpr double hopSeconds = 0.005;
// The search range handed to the measure; pitch outside it reads as NaN, no pitch.
constexpr double lowestHz = 70.0;
constexpr double highestHz = 1100.0;

// The plot is what remains inside the margins: 1600 - 72 - 24 = 1504 by 720 - 64 - 44 = 612
// pixels.
constexpr int imageWidth = 1600;
constexpr int imageHeight = 720;
constexpr float leftMargin = 72.0f;
constexpr float rightMargin = 24.0f;
constexpr float topMargin = 64.0f;
constexpr float bottomMargin = 44.0f;
constexpr double centsPerSemitone = 100.0;
// The view shows at least an octave, and a semitone beyond the highest and
// lowest pitch; past two octaves only the natural notes are named.
constexpr double smallestSpanCents = 1200.0;
constexpr double everySemitoneUpToCents = 2400.0;

// Colours are ARGB; the low alpha of targetBar lets grid lines show through the target bars.
const juce::Colour background { 0xff12161c };
const juce::Colour semitoneLine { 0xff1f252d };
const juce::Colour octaveLine { 0xff39414c };
const juce::Colour labelInk { 0xffb8c0ca };
const juce::Colour targetBar { 0x66378add };
const juce::Colour sungInk { 0xff6c7580 };
const juce::Colour heardInk { 0xffffa23a };

// One pitch per frame in cents, NaN where no pitch was found; writeCsv stops at the shorter of the
// two.
struct Tracks
{
    std::vector<double> input, output;

    // Frame 10 is at 10 * 0.005 + 0.015 = 0.065 s.
    double timeOf (size_t frame) const { return (double) frame * hopSeconds + frameSeconds / 2.0; }
};

// Both buffers are measured with the same settings, so frame i of each belongs to the same time.
Tracks measure (const PitchReportData& data)
{
    return { pitchmeasure::trackPitchCents (data.input, data.sampleRate, frameSeconds, hopSeconds, lowestHz, highestHz),
        pitchmeasure::trackPitchCents (data.output, data.sampleRate, frameSeconds, hopSeconds, lowestHz, highestHz) };
}

/** The target at a time: the last choice made at or before it. */
double targetAt (const std::vector<PitchReportData::Target>& targets, double seconds)
{
    // upper_bound finds the first target strictly after the time, so the one before it is the
    // latest at or before it; this needs targets sorted by seconds, as the render appends them.
    const auto after = std::upper_bound (targets.begin(), targets.end(), seconds, [] (double t, const PitchReportData::Target& target) {
        return t < target.seconds;
    });
    // Before the first target there is no choice yet and NaN results; a target whose cents are NaN
    // gives NaN too.
    return after == targets.begin() ? std::numeric_limits<double>::quiet_NaN() : std::prev (after)->cents;
}

// NaN becomes an empty CSV cell; any other value gets one decimal.
juce::String cell (double value)
{
    return std::isnan (value) ? juce::String() : juce::String (value, 1);
}

// One row per frame; empty cells mark no pitch or no target, and the note name appears only with a
// target. Returns an empty string on success.
juce::String writeCsv (const PitchReportData& data, const Tracks& tracks, const juce::File& file)
{
    juce::String text ("time_s,input_cents,output_cents,target_cents,target_note\n");
    for (size_t i = 0; i < tracks.input.size() && i < tracks.output.size(); ++i)
    {
        const auto seconds = tracks.timeOf (i);
        const auto target = targetAt (data.targets, seconds);
        text << juce::String (seconds, 3) << "," << cell (tracks.input[i]) << "," << cell (tracks.output[i]) << "," << cell (target) << ","
             << (std::isnan (target) ? juce::String() : noteName (target)) << "\n";
    }
    return file.replaceWithText (text) ? juce::String() : "cannot write " + file.getFullPathName();
}

/** Where the picture maps time and pitch. */
struct View
{
    juce::Rectangle<float> plot;
    // seconds is overwritten by viewFor; x and y map time and cents linearly, and y counts up from
    // the plot's bottom so higher pitch is drawn higher.
    double seconds = 1.0;
    double lowCents = 0.0, highCents = 0.0;

    float x (double t) const { return plot.getX() + (float) (t / seconds) * plot.getWidth(); }
    float y (double cents) const { return plot.getBottom() - (float) ((cents - lowCents) / (highCents - lowCents)) * plot.getHeight(); }
};

View viewFor (const PitchReportData& data, const Tracks& tracks)
{
    // Starts inverted at +inf and -inf so the first non-NaN value sets both bounds.
    auto low = std::numeric_limits<double>::infinity();
    auto high = -low;
    const auto include = [&] (double cents) {
        if (! std::isnan (cents))
        {
            low = std::min (low, cents);
            high = std::max (high, cents);
        }
    };
    for (const auto c : tracks.input)
        include (c);
    for (const auto c : tracks.output)
        include (c);
    for (const auto& target : data.targets)
        include (target.cents);
    // With no finite value at all, such as silence with no targets, the view centres on 6000 so
    // the widening below still gives an octave.
    if (! std::isfinite (low))
        low = high = 6000.0;

    View view;
    view.plot = { leftMargin, topMargin, imageWidth - leftMargin - rightMargin, imageHeight - topMargin - bottomMargin };
    // The input's duration, at least 1 ms so that x never divides by zero.
    view.seconds = std::max (1.0e-3, (double) data.input.size() / data.sampleRate);
    // Rounds outward to whole semitones and adds one more on each side: values 6030..6470 give
    // 5900..6600.
    view.lowCents = std::floor (low / centsPerSemitone) * centsPerSemitone - centsPerSemitone;
    view.highCents = std::ceil (high / centsPerSemitone) * centsPerSemitone + centsPerSemitone;
    const auto missing = smallestSpanCents - (view.highCents - view.lowCents);
    // A span under an octave widens to exactly 1200 cents, lowering the bottom by whole semitones
    // for about half the gap: missing 500 lowers 5900 to 5700 and sets the top to 6900.
    if (missing > 0.0)
    {
        view.lowCents -= std::floor (missing / 2.0 / centsPerSemitone) * centsPerSemitone;
        view.highCents = view.lowCents + smallestSpanCents;
    }
    return view;
}

// True for the white-key semitones counting from C; the double modulo keeps negative semitones in
// 0..11, so -1 maps to 11, which is B.
bool isNatural (int semitone)
{
    static constexpr bool natural[] { true, false, true, false, true, true, false, true, false, true, false, true };
    return natural[((semitone % 12) + 12) % 12];
}

void drawNoteAxis (juce::Graphics& g, const View& view)
{
    // Every semitone is named up to a two-octave span; wider views name only natural notes, but
    // every line is still drawn.
    const auto nameAll = view.highCents - view.lowCents <= everySemitoneUpToCents;
    g.setFont (CorvaneTheme::monoFont (13.0f));
    for (auto cents = view.lowCents; cents <= view.highCents; cents += centsPerSemitone)
    {
        const auto semitone = (int) std::lround (cents / centsPerSemitone);
        // Plain % is 0 for negative multiples of 12 too, so every C gets the octave line.
        const auto isC = semitone % 12 == 0;
        const auto y = view.y (cents);
        g.setColour (isC ? octaveLine : semitoneLine);
        g.drawHorizontalLine ((int) std::lround (y), view.plot.getX(), view.plot.getRight());
        if (nameAll || isNatural (semitone))
        {
            g.setColour (isC ? labelInk : labelInk.withAlpha (0.7f));
            g.drawText (noteName (cents), juce::Rectangle<float> (4.0f, y - 8.0f, leftMargin - 12.0f, 16.0f), juce::Justification::centredRight);
        }
    }
}

void drawTimeAxis (juce::Graphics& g, const View& view)
{
    // The tick step grows with length: 0.5 s up to 4 s, 1 s up to 20 s, 5 s up to 2 minutes, 30 s
    // beyond.
    const auto step = view.seconds <= 4.0 ? 0.5 : view.seconds <= 20.0 ? 1.0
        : view.seconds <= 120.0                                        ? 5.0
                                                                       : 30.0;
    g.setFont (CorvaneTheme::monoFont (13.0f));
    // The tolerance lets a tick at exactly the end survive rounding in the repeated additions.
    for (auto t = 0.0; t <= view.seconds + 1.0e-9; t += step)
    {
        const auto x = view.x (t);
        g.setColour (semitoneLine);
        g.drawVerticalLine ((int) std::lround (x), view.plot.getY(), view.plot.getBottom());
        g.setColour (labelInk);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", juce::Rectangle<float> (x - 40.0f, view.plot.getBottom() + 8.0f, 80.0f, 18.0f), juce::Justification::centred);
    }
}

void drawTargets (juce::Graphics& g, const View& view, const std::vector<PitchReportData::Target>& targets)
{
    // Bars are 60% of one semitone's height on screen, taken from the y mapping so they follow the
    // view's span.
    const auto thickness = 0.6f * (view.y (0.0) - view.y (centsPerSemitone));
    g.setColour (targetBar);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        if (std::isnan (targets[i].cents))
            continue;
        // Each target lasts until the next one starts, and the last until the view's end; a NaN
        // target draws nothing but still ends the bar before it.
        const auto end = i + 1 < targets.size() ? targets[i + 1].seconds : view.seconds;
        const auto y = view.y (targets[i].cents);
        // At least one pixel wide, so a very short choice still shows.
        g.fillRect (juce::Rectangle<float> (view.x (targets[i].seconds), y - thickness / 2.0f, std::max (1.0f, view.x (end) - view.x (targets[i].seconds)), thickness));
    }
}

// After each NaN a new sub-path starts, so gaps with no pitch stay open instead of being bridged
// by a line.
void drawTrack (juce::Graphics& g, const View& view, const Tracks& tracks, const std::vector<double>& track, juce::Colour ink, float width)
{
    juce::Path path;
    auto drawing = false;
    for (size_t i = 0; i < track.size(); ++i)
    {
        if (std::isnan (track[i]))
        {
            drawing = false;
            continue;
        }
        const juce::Point<float> point (view.x (tracks.timeOf (i)), view.y (track[i]));
        if (drawing)
            path.lineTo (point);
        else
            path.startNewSubPath (point);
        drawing = true;
    }
    g.setColour (ink);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLegend (juce::Graphics& g, const juce::String& title)
{
    g.setColour (labelInk);
    g.setFont (CorvaneTheme::boldFont (18.0f));
    g.drawText (title, juce::Rectangle<float> (leftMargin, 10.0f, 700.0f, 24.0f), juce::Justification::centredLeft);

    struct Entry
    {
        const char* text;
        juce::Colour colour;
        float height;
    };
    // Swatch heights echo what they stand for: the tall target bar, the 4-pixel input stroke and
    // the 2-pixel output stroke.
    const Entry entries[] { { "target note", targetBar, 10.0f }, { "sung (input)", sungInk, 4.0f }, { "heard (output)", heardInk, 2.0f } };
    g.setFont (CorvaneTheme::font (14.0f));
    auto x = leftMargin;
    for (const auto& entry : entries)
    {
        g.setColour (entry.colour);
        g.fillRect (juce::Rectangle<float> (x, 44.0f - entry.height / 2.0f, 28.0f, entry.height));
        g.setColour (labelInk);
        g.drawText (entry.text, juce::Rectangle<float> (x + 36.0f, 36.0f, 150.0f, 16.0f), juce::Justification::centredLeft);
        // Entries are 190 pixels apart, each with a 28-pixel swatch and its text 36 pixels along.
        x += 190.0f;
    }
}

juce::String writePng (const PitchReportData& data, const Tracks& tracks, const juce::File& file)
{
    // Typefaces are loaded before any font is asked for.
    CorvaneTheme::loadTypefaces();
    const auto view = viewFor (data, tracks);

    // RGB with no alpha, cleared at creation and then filled with the background.
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        drawNoteAxis (g, view);
        drawTimeAxis (g, view);
        drawTargets (g, view, data.targets);
        drawTrack (g, view, tracks, tracks.input, sungInk, 4.0f);
        drawTrack (g, view, tracks, tracks.output, heardInk, 2.0f);
        drawLegend (g, data.title);
    }

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    // Encoding to memory first means the file is replaced only with a whole PNG.
    if (! format.writeImageToStream (image, png))
        return "cannot encode the pitch report";
    return file.replaceWithData (png.getData(), png.getDataSize()) ? juce::String() : "cannot write " + file.getFullPathName();
}
} // namespace

// Rounds to the nearest semitone with lround, halves away from zero, so 5950 also gives 60, C4;
// the octave is floor(semitone / 12) - 1, so semitone -1 gives B-2.
juce::String noteName (double cents)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto semitone = (int) std::lround (cents / centsPerSemitone);
    const auto octave = (int) std::floor ((double) semitone / 12.0) - 1;
    return juce::String (names[((semitone % 12) + 12) % 12]) + juce::String (octave);
}

juce::String writePitchReport (const PitchReportData& data, const juce::File& file)
{
    // A zero, negative or NaN rate means there is nothing to measure.
    if (! (data.sampleRate > 0.0))
        return "no audio to report on";

    const auto tracks = measure (data);
    // Any name not ending in csv gets a PNG.
    return file.hasFileExtension ("csv") ? writeCsv (data, tracks, file) : writePng (data, tracks, file);
}
