#pragma once

#include <array>
#include <initializer_list>

/** One parameter value of a preset, in the parameter's own units (e.g. "pitch" 60). */
struct PresetValue
{
    const char* paramID;
    float value;
};

/** A factory preset: the parameters it sets; every other one goes to its default. */
struct FactoryPreset
{
    static constexpr int maxValues = 3;

    const char* name;
    std::array<PresetValue, maxValues> values;
    int numValues;

    const PresetValue* begin() const noexcept { return values.data(); }
    const PresetValue* end() const noexcept { return values.data() + numValues; }
};

/** The factory presets in index order; index 0 ("DEFAULT") sets every default. */
inline constexpr std::array<FactoryPreset, 7> kFactoryPresets { {
    { "DEFAULT", {}, 0 },
    { "NATURAL", { { { "shine", 15.0f }, { "space", 10.0f }, { "echo", 0.0f } } }, 3 },
    { "BALLAD", { { { "shine", 35.0f }, { "space", 60.0f }, { "echo", 25.0f } } }, 3 },
    { "UPTEMPO", { { { "shine", 60.0f }, { "space", 20.0f }, { "echo", 10.0f } } }, 3 },
    { "KARAOKE", { { { "shine", 40.0f }, { "space", 35.0f }, { "echo", 50.0f } } }, 3 },
    { "STEADY VOICE", { { { "pitch", 20.0f } } }, 1 },
    { "PITCH ASSIST", { { { "pitch", 60.0f } } }, 1 },
} };
