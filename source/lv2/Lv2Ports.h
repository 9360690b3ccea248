#pragma once

#include "ControlRanges.h"
#include "LevelMeter.h"
#include "plugin/ParameterIds.h"

#include <array>
#include <cstdint>

/** The LV2 plug-in's ports: what the plug-in reads and writes and what its
    description tells hosts come from this one table.

    The control ports come first and keep their indices in both variants;
    the audio ports follow, inputs before outputs, one per channel. Every
    control input is named after the parameter it carries, so a host's saved
    session and a preset name the same things the VST3 does. */
namespace lumisola::lv2
{
#ifndef LUMISOLA_LV2_URI
#error "the build defines LUMISOLA_LV2_URI, the URI every saved LV2 session names the plug-in by"
#endif

/** A plug-in of the bundle: the stereo one, the one for a mono microphone,
    and a mono one with a stereo side input for the backing music, which
    only AUTO hears. The music has a plug-in of its own because the simple
    hosts feed every audio input a plug-in has. */
struct Variant
{
    const char* uri;
    const char* name;
    int numChannels;
    int numMusicChannels;
    /** How its presets' URIs begin after the bundle's URI and '#'. */
    const char* presetPrefix;
};

inline constexpr std::array<Variant, 3> variants { {
    { LUMISOLA_LV2_URI, "LUMISOLA", 2, 0, "preset-" },
    { LUMISOLA_LV2_URI "#mono", "LUMISOLA Mono", 1, 0, "mono-preset-" },
    { LUMISOLA_LV2_URI "#mono-music", "LUMISOLA Mono with Music input", 1, 2, "mono-music-preset-" },
} };

/** How a control port's value is read and shown. */
enum class PortStyle
{
    knob,       ///< a whole number 0..100
    keyChoice,  ///< KEY: 0 = ALL, 1..12 the major keys, shown by name
    toggle,     ///< off (0) or on (1)
    reading,    ///< a measured value, any number in its range
    latency,    ///< the look-ahead in samples, which hosts compensate
    foundKey,   ///< the key AUTO found: 0 = none yet, 1..12 as KEY
    autoStatus, ///< what AUTO is doing, shown by name
};

struct ControlPort
{
    const char* symbol;
    const char* name;
    bool isOutput;
    PortStyle style;
    float minimum;
    float maximum;
    float defaultValue;
    /** The LV2 unit's name in the units namespace, or nullptr. */
    const char* unit;
};

/** Indices of the control ports. */
namespace Port
{
enum : uint32_t
{
    shine,
    space,
    echo,
    pitch,
    key,
    sing,
    robot,
    autoKey,
    enabled,
    latency,
    pitchOffset,
    outputLevel,
    deEss,
    foundKey,
    autoStatus,
    numControls
};
}

/** What the AUTO status port reads. */
namespace AutoStatus
{
enum : int
{
    idle,
    listening,
    done,
    noVoice
};
}

inline constexpr float knobMinimum = (float) dsp::ControlRanges::knobMinimum;
inline constexpr float knobMaximum = (float) dsp::ControlRanges::knobMaximum;
inline constexpr float keyMaximum = (float) dsp::ControlRanges::keyMaximum;
/** The needle's reading never goes beyond a semitone either way. */
inline constexpr float pitchOffsetReach = 100.0f;
/** The loudest output the meter can show: the limiter keeps it well below. */
inline constexpr float loudestLevelDb = 6.0f;
/** The deepest de-ess cut, at SHINE 100. */
inline constexpr float deepestDeEssDb = 10.0f;
/** The longest look-ahead the port shows: 30 ms at 384 kHz. */
inline constexpr float longestLatency = 11520.0f;

inline constexpr float on = 1.0f;
inline constexpr float off = 0.0f;

constexpr float defaultOf (bool value) noexcept
{
    return value ? on : off;
}

inline constexpr std::array<ControlPort, Port::numControls> controlPorts { {
    { ParameterIds::shine, "SHINE", false, PortStyle::knob, knobMinimum, knobMaximum, (float) dsp::ControlDefaults::shine, nullptr },
    { ParameterIds::space, "SPACE", false, PortStyle::knob, knobMinimum, knobMaximum, (float) dsp::ControlDefaults::space, nullptr },
    { ParameterIds::echo, "ECHO", false, PortStyle::knob, knobMinimum, knobMaximum, (float) dsp::ControlDefaults::echo, nullptr },
    { ParameterIds::pitch, "PITCH", false, PortStyle::knob, knobMinimum, knobMaximum, (float) dsp::ControlDefaults::pitch, nullptr },
    { ParameterIds::key, "KEY", false, PortStyle::keyChoice, 0.0f, keyMaximum, (float) dsp::ControlDefaults::key, nullptr },
    { ParameterIds::sing, "SING", false, PortStyle::toggle, off, on, defaultOf (dsp::ControlDefaults::sing), nullptr },
    { ParameterIds::robot, "ROBOT", false, PortStyle::toggle, off, on, defaultOf (dsp::ControlDefaults::robot), nullptr },
    { "auto", "AUTO", false, PortStyle::toggle, off, on, off, nullptr },
    { "enabled", "Enabled", false, PortStyle::toggle, off, on, on, nullptr },
    { "latency", "Latency", true, PortStyle::latency, 0.0f, longestLatency, 0.0f, "frame" },
    { "pitch_offset", "Pitch offset", true, PortStyle::reading, -pitchOffsetReach, pitchOffsetReach, 0.0f, "cent" },
    { "output_level", "Output level", true, PortStyle::reading, dsp::LevelMeter::floorDb, loudestLevelDb, dsp::LevelMeter::floorDb, "db" },
    { "de_ess", "De-ess", true, PortStyle::reading, 0.0f, deepestDeEssDb, 0.0f, "db" },
    { "found_key", "AUTO key", true, PortStyle::foundKey, 0.0f, keyMaximum, 0.0f, nullptr },
    { "auto_status", "AUTO status", true, PortStyle::autoStatus, (float) AutoStatus::idle, (float) AutoStatus::noVoice, (float) AutoStatus::idle, nullptr },
} };

/** The port of audio input channel c (0 or 1). */
constexpr uint32_t audioInputPort (int channel) noexcept
{
    return Port::numControls + (uint32_t) channel;
}

/** The port of audio output channel c of a variant with numChannels. */
constexpr uint32_t audioOutputPort (int channel, int numChannels) noexcept
{
    return Port::numControls + (uint32_t) numChannels + (uint32_t) channel;
}

/** The port of music input channel c, after the voice's outputs. */
constexpr uint32_t musicInputPort (int channel, int numChannels) noexcept
{
    return Port::numControls + 2 * (uint32_t) numChannels + (uint32_t) channel;
}
} // namespace lumisola::lv2
