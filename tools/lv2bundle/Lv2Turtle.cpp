/*
 * Builds the three Turtle texts of an LV2 bundle as strings: the manifest, the plug-in description
 * and the factory presets. manifest names each variant's binary and sends hosts to the other two
 * files. plugins writes the project once, then each variant with the port list that portList
 * assembles from the control table and the audio, output and music ports. presets writes each
 * factory preset for each variant. manifest and presets both take preset URIs from presetUri, so
 * the records in the two files name the same subjects. Every text begins with the same prefixes.
 */
#include "lv2bundle/Lv2Turtle.h"

#include "lv2/Lv2Ports.h"
#include "plugin/ControlTexts.h"
#include "presets/FactoryPresets.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace lv2turtle
{
namespace
{
using namespace lumisola::lv2;

constexpr const char* prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

constexpr const char* summary = "The vocal channel for singing live over backing music: pitch correction, "
                                "SHINE (presence, de-esser, leveller), ECHO, SPACE and a SING/talk switch. "
                                "Turning AUTO on listens for the key of the song; the key it finds shows "
                                "as AUTO key, for KEY.";

/** The product both plug-ins belong to, named with its maker. */
const std::string project = std::string ("<") + LUMISOLA_LV2_URI + "#project>";

/** A port value as Turtle reads a decimal: always with a point, so it is
    never taken for an integer. */
std::string decimal (float value)
{
    // %.6g gives at most six significant digits, so 1.0f prints as "1" and becomes "1.0", while
    // 0.25 stays "0.25" and 1e+07 keeps its exponent.
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", (double) value);
    std::string result (text);
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";
    return result;
}

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

// The value goes through decimal, so a label for 3 reads rdf:value 3.0.
std::string scalePoint (const char* label, int value)
{
    return "[ rdfs:label " + quoted (label) + " ; rdf:value " + decimal ((float) value) + " ]";
}

std::string scalePoints (const char* const* labels, int count, int first)
{
    std::string points;
    for (int i = 0; i < count; ++i)
        points += (i == 0 ? "" : " , ") + scalePoint (labels[i], first + i);
    return "        lv2:scalePoint " + points + " ;\n";
}

// Only the properties that follow from the port's style; the lines common to all control ports are
// written by controlPort.
std::string styleLines (PortStyle style)
{
    switch (style)
    {
        case PortStyle::knob:
            return "        lv2:portProperty lv2:integer ;\n";
        case PortStyle::keyChoice:
            return "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                + scalePoints (ControlTexts::keyNames.data(), (int) ControlTexts::keyNames.size(), 0);
        case PortStyle::toggle:
            return "        lv2:portProperty lv2:integer , lv2:toggled ;\n";
        case PortStyle::reading:
            return "";
        case PortStyle::latency:
            return "        lv2:designation lv2:latency ;\n"
                   "        lv2:portProperty lv2:integer , lv2:reportsLatency ;\n";
        // Value 0 is labelled NONE in place of the first key name, and the remaining key names
        // keep their own positions by starting the numbering at 1.
        case PortStyle::foundKey:
        {
            const char* none[] { "NONE" };
            return "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                   "        lv2:scalePoint "
                + scalePoint (none[0], 0) + " ;\n"
                + scalePoints (ControlTexts::keyNames.data() + 1, (int) ControlTexts::keyNames.size() - 1, 1);
        }
        case PortStyle::autoStatus:
        {
            // The four labels take consecutive values starting at AutoStatus::idle, in the order
            // listed here.
            const char* labels[] { "OFF", ControlTexts::autoListening, ControlTexts::autoDone, ControlTexts::autoNoVoice };
            return "        lv2:portProperty lv2:integer , lv2:enumeration ;\n" + scalePoints (labels, 4, AutoStatus::idle);
        }
    }
    // Reached only for a style value that none of the cases names.
    return "";
}

// index is both the position in controlPorts and the written lv2:index, so control ports take
// indices 0 to numControls - 1.
std::string controlPort (uint32_t index)
{
    const auto& port = controlPorts[index];
    std::ostringstream out;
    out << "        a " << (port.isOutput ? "lv2:OutputPort" : "lv2:InputPort") << " , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted (port.symbol) << " ;\n"
        << "        lv2:name " << quoted (port.name) << " ;\n"
        << "        lv2:default " << decimal (port.defaultValue) << " ;\n"
        << "        lv2:minimum " << decimal (port.minimum) << " ;\n"
        << "        lv2:maximum " << decimal (port.maximum) << " ;\n";
    // This designation lets the host drive this port as its bypass switch.
    if (index == Port::enabled)
        out << "        lv2:designation lv2:enabled ;\n";
    out << styleLines (port.style);
    // The unit is optional; when set, its name is used directly as a term of the units: prefix.
    if (port.unit != nullptr)
        out << "        units:unit units:" << port.unit << " ;\n";
    return out.str();
}

// A mono variant uses the plain "in"/"out" and "Input"/"Output". Otherwise the first letter of the
// side is appended, so channel 1 of the output becomes "out_r", named "Output right".
std::string audioPort (uint32_t index, bool isOutput, int channel, int numChannels)
{
    static constexpr const char* sides[] { "left", "right" };
    const std::string symbol = isOutput ? "out" : "in";
    const std::string name = isOutput ? "Output" : "Input";
    std::ostringstream out;
    out << "        a " << (isOutput ? "lv2:OutputPort" : "lv2:InputPort") << " , lv2:AudioPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted (numChannels == 1 ? symbol : symbol + "_" + std::string (1, sides[channel][0])) << " ;\n"
        << "        lv2:name " << quoted (numChannels == 1 ? name : name + " " + sides[channel]) << " ;\n";
    return out.str();
}

// The music input is a side chain that a host may leave unconnected; channel 0 gives symbol
// "music_l".
std::string musicPort (uint32_t index, int channel)
{
    static constexpr const char* sides[] { "left", "right" };
    std::ostringstream out;
    out << "        a lv2:InputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted (std::string ("music_") + sides[channel][0]) << " ;\n"
        << "        lv2:name " << quoted (std::string ("Music ") + sides[channel]) << " ;\n"
        << "        lv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
    return out.str();
}

// Control ports come first, then audio inputs, outputs and music inputs; their indices come from
// the lv2 port functions.
std::string portList (int numChannels, int numMusicChannels)
{
    std::string ports;
    // The first body opens the list, and each later one first closes the previous block, so blocks
    // are separated by commas.
    const auto add = [&ports] (const std::string& body) { ports += (ports.empty() ? "    lv2:port [\n" : "    ] , [\n") + body; };
    for (uint32_t index = 0; index < Port::numControls; ++index)
        add (controlPort (index));
    for (int c = 0; c < numChannels; ++c)
        add (audioPort (audioInputPort (c), false, c, numChannels));
    for (int c = 0; c < numChannels; ++c)
        add (audioPort (audioOutputPort (c, numChannels), true, c, numChannels));
    for (int c = 0; c < numMusicChannels; ++c)
        add (musicPort (musicInputPort (c, numChannels), c));
    // The final bracket closes the last block, and the point also ends the plug-in's description
    // that plugins began.
    return ports + "    ] .\n";
}

/** The preset's name as a URI fragment: "STEADY VOICE" becomes "steady-voice". */
std::string slug (const char* name)
{
    // Each character that is not a letter or digit becomes its own '-', so "A  B" becomes "a--b".
    std::string text;
    for (const auto* c = name; *c != '\0'; ++c)
        text += std::isalnum ((unsigned char) *c) ? (char) std::tolower ((unsigned char) *c) : '-';
    return text;
}

std::string presetUri (const Variant& variant, const FactoryPreset& preset)
{
    // Every preset is placed under the first variant's URI, and only presetPrefix tells the
    // presets of one variant from those of another.
    std::string base = variants[0].uri;
    return "<" + base + "#" + variant.presetPrefix + slug (preset.name) + ">";
}

// The first entry whose paramID matches the port symbol wins; a preset that leaves the port unset
// gets the port's default value.
float presetValue (const FactoryPreset& preset, uint32_t port)
{
    for (const auto& value : preset)
        if (std::string (value.paramID) == controlPorts[port].symbol)
            return value.value;
    return controlPorts[port].defaultValue;
}

/** The ports a preset sets: the controls a singer turns, not AUTO, the
    host's bypass or the readouts. */
constexpr uint32_t presetPorts[] { Port::shine, Port::space, Port::echo, Port::pitch, Port::key, Port::sing, Port::robot };
} // namespace

// Each variant gets a plug-in record, followed by one record for each factory preset. With 2
// variants and 5 presets that makes 2 plug-in records and 10 preset records.
std::string manifest (const std::string& binaryName)
{
    std::ostringstream out;
    out << prefixes;
    for (const auto& variant : variants)
    {
        out << "<" << variant.uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << binaryName << "> ;\n"
            << "    rdfs:seeAlso <lumisola.ttl> .\n\n";
        for (const auto& preset : kFactoryPresets)
            out << presetUri (variant, preset) << "\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << variant.uri << "> ;\n"
                << "    rdfs:seeAlso <presets.ttl> .\n\n";
    }
    return out.str();
}

// The project block is written once, and each plug-in links to it through lv2:project.
std::string plugins (int minorVersion, int microVersion)
{
    std::ostringstream out;
    out << prefixes
        << project << "\n"
        << "    a doap:Project ;\n"
        << "    doap:name \"LUMISOLA\" ;\n"
        << "    doap:maintainer [ foaf:name \"Corvane\" ] .\n\n";
    for (const auto& variant : variants)
    {
        out << "<" << variant.uri << ">\n"
            << "    a lv2:Plugin , lv2:PitchPlugin ;\n"
            << "    lv2:project " << project << " ;\n"
            << "    doap:name " << quoted (variant.name) << " ;\n"
            << "    rdfs:comment " << quoted (summary) << " ;\n"
            << "    lv2:minorVersion " << minorVersion << " ;\n"
            << "    lv2:microVersion " << microVersion << " ;\n"
            << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
            << portList (variant.numChannels, variant.numMusicChannels) << "\n";
    }
    return out.str();
}

std::string presets()
{
    std::ostringstream out;
    out << prefixes;
    for (const auto& variant : variants)
    {
        for (const auto& preset : kFactoryPresets)
        {
            out << presetUri (variant, preset) << "\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << variant.uri << "> ;\n"
                << "    rdfs:label " << quoted (preset.name) << " ;\n";
            // The list is opened at presetPorts[0] and continued at every other port, which needs
            // the first port to appear only once in the array.
            for (const auto port : presetPorts)
                out << (port == presetPorts[0] ? "    lv2:port [\n" : "    ] , [\n")
                    << "        lv2:symbol " << quoted (controlPorts[port].symbol) << " ;\n"
                    << "        pset:value " << decimal (presetValue (preset, port)) << "\n";
            // Closes the last port block and this preset's description.
            out << "    ] .\n\n";
        }
    }
    return out.str();
}
} // namespace lv2turtle
