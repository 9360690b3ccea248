#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

/** The parameters a preset sets and compares: every ranged parameter of the
    processor except "key", "sing" and "bypass" (the song's key, the talk
    switch and the host's bypass belong to the moment, not to a sound), in
    the processor's order.

    Message thread only. Parameters change through their parameter objects,
    one change gesture each, so hosts record and automation follows. */
class PresetParameters
{
public:
    /** Plain (unnormalised) values by parameter ID. */
    using ValueMap = std::map<juce::String, float>;

    explicit PresetParameters (juce::AudioProcessorValueTreeState& parameterState);

    /** True for the IDs that presets never set or compare. */
    static bool isExcluded (const juce::String& paramID);

    /** The preset parameter with this ID, or nullptr for an unknown or
        excluded ID. */
    const juce::RangedAudioParameter* find (const juce::String& paramID) const;

    /** Sets every preset parameter: to its value in values, snapped to its
        range, or to its default when values does not list it. */
    void apply (const ValueMap& values) const;

    /** The present values of the preset parameters. */
    ValueMap current() const;

    /** Whether any preset parameter differs from what apply (values) would
        have set it to. */
    bool differFrom (const ValueMap& values) const;

    /** Calls fn with each preset parameter, in the processor's order. */
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        for (auto* parameter : state.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (! isExcluded (ranged->getParameterID()))
                    fn (*ranged);
    }

private:
    static float expectedNormalisedValue (const juce::RangedAudioParameter& parameter, const ValueMap& values);

    juce::AudioProcessorValueTreeState& state;
};
