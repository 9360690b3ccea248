#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/HostPlayback.h"
#include "support/ProcessorParameters.h"
#include "support/StateBlock.h"
#include "support/SungVoice.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::play;
using testsupport::setParameter;
using testsupport::valueOf;

constexpr std::chrono::seconds boundPerRestore { 10 };

juce::MemoryBlock saveState (LumisolaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock blockWithBytes (const std::string& bytes)
{
    const auto block = testsupport::stateBlock (bytes);
    return { block.data(), block.size() };
}

juce::MemoryBlock blockWithText (const juce::String& xmlText)
{
    return blockWithBytes (xmlText.toStdString());
}

juce::String savedText (LumisolaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8));
}

juce::String stateXml (const juce::String& rootTag, const juce::String& attributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + attributes + ">" + children + "</" + rootTag + ">";
}

juce::String param (const char* id, const juce::String& value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

void restore (LumisolaProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<float> sungPhrase (double rate)
{
    return testsupport::sing (testvoice::melody ({ { 6020, 0.3 }, { 6480, 0.3 } }, 0.05), rate);
}

struct Snapshot
{
    std::vector<float> values;
    juce::String properties;

    static Snapshot of (LumisolaProcessor& processor)
    {
        Snapshot s;
        for (const auto* id : { "shine", "space", "echo", "pitch", "key", "sing", "robot", "bypass" })
            s.values.push_back (valueOf (processor, id));
        const auto& state = processor.getParameterState().state;
        for (int i = 0; i < state.getNumProperties(); ++i)
            s.properties << state.getPropertyName (i).toString() << "=" << state.getProperty (state.getPropertyName (i)).toString() << ";";
        return s;
    }

    bool operator== (const Snapshot& other) const { return values == other.values && properties == other.properties; }
};
} // namespace

TEST (SavedState, BlockLayoutIsMagicLengthSingleLineXmlAndZero)
{
    LumisolaProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), testsupport::stateBlockMagic);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <LUMISOLA"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("cvPresetFactory=\"0\"")) << "a new instance starts on DEFAULT";
}

TEST (SavedState, RestoresIntoAFreshInstanceWithoutReapplyingThePreset)
{
    LumisolaProcessor source;
    source.getPresetSource().loadPreset (2);
    setParameter (source, ParameterIds::shine, 77.0f);
    setParameter (source, ParameterIds::key, 9.0f);
    setParameter (source, ParameterIds::sing, 0.0f);
    setParameter (source, ParameterIds::robot, 1.0f);
    setParameter (source, ParameterIds::bypass, 1.0f);

    LumisolaProcessor target;
    int notifications = 0;
    target.getPresetSource().onPresetChanged = [&] { ++notifications; };
    restore (target, saveState (source));

    EXPECT_EQ (Snapshot::of (target), Snapshot::of (source));
    EXPECT_EQ (target.getPresetSource().getCurrentIndex(), 2);
    EXPECT_EQ (target.getPresetSource().getCurrentPresetName(), "BALLAD");
    EXPECT_TRUE (target.getPresetSource().isModified()) << "shine 77 is not BALLAD's 35";
    EXPECT_EQ (notifications, 1);
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    juce::Random random (1234);
    juce::MemoryBlock randomBytes (4096);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    auto withLength = [] (juce::MemoryBlock block, uint32_t length) {
        auto* bytes = static_cast<uint8_t*> (block.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8_t) (length >> (8 * i));
        return block;
    };
    const auto valid = blockWithText (stateXml ("LUMISOLA", "", param ("shine", "90")));
    auto wrongMagic = valid;
    static_cast<uint8_t*> (wrongMagic.getData())[0] ^= 0xff;

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length zero", withLength (valid, 0) },
        { "length with its top bit set", withLength (valid, 0x80000010u) },
        { "not XML", blockWithText ("this is not xml at all") },
        { "broken XML", blockWithText ("<?xml version=\"1.0\"?> <LUMISOLA><PARAM id=\"shine\" value=") },
        { "another root tag", blockWithText (stateXml ("OTHERPLUG", "", param ("shine", "90"))) },
        { "random bytes", randomBytes },
    };

    for (const auto& c : cases)
    {
        LumisolaProcessor processor;
        processor.getPresetSource().loadPreset (3);
        setParameter (processor, ParameterIds::echo, 66.0f);
        const auto before = Snapshot::of (processor);
        int notifications = 0;
        processor.getPresetSource().onPresetChanged = [&] { ++notifications; };

        restore (processor, c.block);
        EXPECT_TRUE (Snapshot::of (processor) == before) << c.what;
        EXPECT_EQ (notifications, 0) << c.what;
    }

    LumisolaProcessor processor;
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (valueOf (processor, "shine"), 40.0f);
}

TEST (SavedState, DamagedBlocksAreRefusedPromptlyAndChangeNothing)
{
    // Each of these once hung, crashed or poisoned a parameter.
    std::string deep = "<LUMISOLA>";
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";

    const struct
    {
        const char* what;
        std::string xml;
    } cases[] {
        { "an entity that expands without end", "<!DOCTYPE L [<!ENTITY e \"aa;&\">]><LUMISOLA a=\"&e;\"/>" },
        { "a processing instruction followed by text", "<LUMISOLA><?a?>x</LUMISOLA>" },
        { "30 000 nested elements", deep },
        { "a cut-off UTF-8 sequence", "<LUMISOLA>x\xF1" },
        { "SING as NaN", "<LUMISOLA><PARAM id=\"sing\" value=\"nan\"/></LUMISOLA>" },
        { "ROBOT as NaN", "<LUMISOLA><PARAM id=\"robot\" value=\"nan\"/></LUMISOLA>" },
        { "NaN in a child of another tag", "<LUMISOLA><PARAM id=\"robot\" value=\"0\"/><VALUE id=\"robot\" value=\"nan\"/></LUMISOLA>" },
        { "SHINE as minus infinity", "<LUMISOLA><PARAM id=\"shine\" value=\"-inf\"/></LUMISOLA>" },
        { "PITCH as a word", "<LUMISOLA><PARAM id=\"pitch\" value=\"high\"/></LUMISOLA>" },
        { "an entity a name refers to", "<LUMISOLA cvPresetFile=\"&e;\"><PARAM id=\"shine\" value=\"9\"/></LUMISOLA>" },
    };

    testsupport::Watchdog watchdog (boundPerRestore);
    for (const auto& c : cases)
    {
        LumisolaProcessor processor;
        setParameter (processor, ParameterIds::echo, 66.0f);
        const auto before = Snapshot::of (processor);
        const auto beforeText = savedText (processor);
        int notifications = 0;
        processor.getPresetSource().onPresetChanged = [&] { ++notifications; };

        watchdog.arm (std::string ("restoring ") + c.what);
        restore (processor, blockWithBytes (c.xml));
        watchdog.disarm();

        EXPECT_TRUE (Snapshot::of (processor) == before) << c.what;
        EXPECT_EQ (savedText (processor), beforeText) << c.what;
        EXPECT_EQ (notifications, 0) << c.what;
    }
}

TEST (SavedState, ClampedValuesAreSavedAsTheValuesTheParametersTook)
{
    LumisolaProcessor processor;
    setParameter (processor, ParameterIds::shine, 0.0f);
    setParameter (processor, ParameterIds::sing, 1.0f);
    restore (processor, blockWithText (stateXml ("LUMISOLA", "", param ("shine", "-5") + param ("sing", "7") + param ("key", "1e30"))));

    EXPECT_EQ (valueOf (processor, "shine"), 0.0f);
    EXPECT_EQ (valueOf (processor, "sing"), 1.0f);
    EXPECT_EQ (valueOf (processor, "key"), 12.0f);
    const auto text = savedText (processor);
    EXPECT_TRUE (text.contains ("id=\"shine\" value=\"0")) << text;
    EXPECT_TRUE (text.contains ("id=\"sing\" value=\"1")) << text;
    EXPECT_TRUE (text.contains ("id=\"key\" value=\"12")) << text;
    EXPECT_FALSE (text.contains ("-5") || text.contains ("value=\"7") || text.contains ("e30")) << text;
}

TEST (SavedState, ToleratesWhatTheFrameworkTolerates)
{
    LumisolaProcessor processor;
    setParameter (processor, ParameterIds::echo, 55.0f);
    setParameter (processor, ParameterIds::space, 70.0f);

    const auto children = param ("shine", "250") + param ("pitch", "12.6") + "<PARAM id=\"space\"/>" + param ("future", "3");
    auto block = blockWithText (stateXml ("lumisola", " cvPresetFactory=\"5\" extra=\"kept\"", children));
    // A length field larger than the data is cut to the data.
    static_cast<uint8_t*> (block.getData())[5] = 0x7f;
    restore (processor, block);

    EXPECT_EQ (valueOf (processor, "shine"), 100.0f) << "clamped into the range";
    EXPECT_EQ (valueOf (processor, "pitch"), 13.0f) << "snapped to a whole number";
    EXPECT_EQ (valueOf (processor, "space"), 30.0f) << "a PARAM without a value gives the default";
    EXPECT_EQ (valueOf (processor, "echo"), 55.0f) << "a missing PARAM keeps the present value";
    EXPECT_EQ (processor.getPresetSource().getCurrentIndex(), 5);

    const auto saved = saveState (processor);
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8));
    EXPECT_TRUE (text.contains ("id=\"echo\" value=\"55")) << text;
    EXPECT_TRUE (text.contains ("id=\"shine\" value=\"100")) << text;
    EXPECT_TRUE (text.contains ("id=\"space\" value=\"30")) << text;
    EXPECT_TRUE (text.contains ("id=\"future\"")) << text;
    EXPECT_TRUE (text.contains ("extra=\"kept\"")) << text;
}

TEST (SavedState, WithoutPresetPropertiesNoPresetIsCurrent)
{
    LumisolaProcessor processor;
    restore (processor, blockWithText (stateXml ("LUMISOLA", "", param ("shine", "12"))));

    auto& presets = processor.getPresetSource();
    EXPECT_EQ (valueOf (processor, "shine"), 12.0f);
    EXPECT_FALSE (presets.hasCurrentPreset());
    EXPECT_EQ (presets.getCurrentIndex(), -1);
    EXPECT_EQ (presets.getCurrentPresetName(), "DEFAULT");
    EXPECT_FALSE (presets.isModified());
}

TEST (SavedState, RestoredValuesReachTheChain)
{
    // A state restored while the host plays sounds exactly like the same
    // value set through its parameter, from the next block on.
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const auto voice = sungPhrase (rate);

    for (const auto& [id, value] : { std::pair { ParameterIds::shine, 5.0f }, std::pair { ParameterIds::sing, 0.0f }, std::pair { ParameterIds::bypass, 1.0f } })
    {
        LumisolaProcessor other;
        setParameter (other, id, value);
        const auto saved = saveState (other);

        auto playChangingAfterOneBlock = [&] (auto change) {
            LumisolaProcessor processor;
            processor.prepareToPlay (rate, block);
            const auto heard = play (processor, voice, block, [&] (int b) {
                if (b == 1)
                    change (processor);
            });
            EXPECT_EQ (processor.getLatencySamples(), processor.getVoiceChain().getLatencySamples());
            return heard;
        };
        const auto restored = playChangingAfterOneBlock ([&] (LumisolaProcessor& processor) {
            restore (processor, saved);
            EXPECT_EQ (valueOf (processor, id), value);
        });
        EXPECT_EQ (restored, playChangingAfterOneBlock ([&] (LumisolaProcessor& processor) { setParameter (processor, id, value); })) << id;
        EXPECT_NE (restored, playChangingAfterOneBlock ([] (LumisolaProcessor&) {})) << id;
    }
}

TEST (SavedState, AProjectSavedTalkingOrBypassedOpensThatWay)
{
    // Restored before playback, SING off and bypass each give the plain
    // voice, late by the latency, from the first sample.
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const auto voice = sungPhrase (rate);

    for (const auto& [id, value] : { std::pair { ParameterIds::sing, 0.0f }, std::pair { ParameterIds::bypass, 1.0f } })
    {
        LumisolaProcessor other;
        setParameter (other, id, value);

        LumisolaProcessor processor;
        restore (processor, saveState (other));
        EXPECT_EQ (valueOf (processor, id), value);
        processor.prepareToPlay (rate, block);
        const auto heard = play (processor, voice, block, [] (int) {});

        const auto d = (size_t) processor.getLatencySamples();
        ASSERT_GT (d, 0u);
        for (size_t i = 0; i < heard[0].size(); ++i)
            for (const auto& channel : heard)
                ASSERT_EQ (channel[i], i < d ? 0.0f : voice[i - d]) << id << ", sample " << i;
    }
}
