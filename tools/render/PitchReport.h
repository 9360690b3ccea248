#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What a render heard and aimed at, for the pitch report. */
struct PitchReportData
{
    /** One moment of the engine's choice: the note it pulled the voice to. */
    struct Target
    {
        double seconds = 0.0;
        /** MIDI cents (6000 = middle C), NaN while there is no note. */
        double cents = 0.0;
    };

    /** What the picture says it shows, e.g. the input file's name. */
    juce::String title;
    double sampleRate = 0.0;
    /** The input and the latency-compensated output, channels averaged. */
    std::vector<float> input, output;
    /** The target note over time, oldest first, on the input's time line. */
    std::vector<Target> targets;
};

/** Writes the pitch report to file: a CSV table when the name ends in .csv,
    else a PNG picture. The input and output pitch are read with the project's
    reference pitch measure (not the plug-in's detector) every 5 ms; the
    picture draws them and the target notes over time against a note-name
    axis. Returns an empty string, or what went wrong. Message thread. */
juce::String writePitchReport (const PitchReportData& data, const juce::File& file);

/** The note name of a MIDI-cents pitch rounded to its semitone: 6000 is "C4",
    6900 "A4", 6100 "C#4". */
juce::String noteName (double cents);
