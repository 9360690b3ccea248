#pragma once

#include "render/RenderOptions.h"

#include <functional>

/** What a finished render measured, or why it failed. */
struct RenderResult
{
    bool ok = false;
    juce::String error;

    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    int latencySamples = 0;
    double outputRmsDb = 0.0;
    double outputPeakDb = 0.0;

    /** With --auto: whether AUTO found a key, which ("D / Bm"), from the
        music or the voice, and after how many seconds of the input; or why
        not. */
    struct AutoResult
    {
        bool ran = false;
        bool found = false;
        bool fromMusic = false;
        juce::String key;
        double seconds = 0.0;
        juce::String whyNot;
    };
    AutoResult autoKey;

    /** One line for the user: latency, output level and peak. */
    juce::String describe() const;
    /** One line for the user about AUTO, or empty without --auto. */
    juce::String describeAuto() const;
};

/** Told how much of a render is done, 0..1, every few thousand samples. */
using RenderProgress = std::function<void (double)>;

/** Runs the LUMISOLA processor over options.input and writes options.output.

    The output has the input's length, rate and channel count; the plug-in's
    latency is compensated so the result lines up with the input. The file
    appears only when the whole render succeeded. Message thread. */
RenderResult renderFile (const RenderOptions& options, const RenderProgress& progress = {});
