#include "presets/UntrustedXml.h"
#include "support/StateBlock.h"

#include <gtest/gtest.h>

namespace
{
const UntrustedXml::Limits limits { 4096, 4, 3 };

bool accepts (const std::string& text)
{
    return UntrustedXml::isAcceptable (text.data(), text.size(), limits);
}

std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (UntrustedXml, AcceptsWhatTheProductWrites)
{
    const char* const documents[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <LUMISOLA cvPresetFactory=\"0\"><PARAM id=\"shine\" value=\"40.0\"/></LUMISOLA>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<LUMISOLA_PRESET version=\"1\" name=\"A &amp; B &lt;&gt; &quot;&apos;\">\n  <VALUE id=\"shine\" value=\"35\"/>\r\n</LUMISOLA_PRESET>\n",
        "<R name=\"&#12354;&#x1F3A4;&#9;&#10;\"/>", // how the framework writes non-ASCII and control characters
        "<R name=\"\xe6\xad\x8c \xf0\x9f\x8e\xa4\" other='single \"quoted\"' />",
        "\xEF\xBB\xBF<R/>",
        "  <R a = \"1\" />  ",
        "<R a=\"\x01&#1;\"/>", // control characters, raw or as the framework writes them
    };
    for (const auto* document : documents)
        EXPECT_TRUE (accepts (document)) << document;

    EXPECT_TRUE (accepts (nested (limits.maxDepth)));
    EXPECT_TRUE (accepts ("<R a=\"\" b=\"\" c=\"\"/>"));
}

TEST (UntrustedXml, RefusesWhatTheProductNeverWrites)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] {
        { "nothing", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "a document type with a looping entity", "<!DOCTYPE L [<!ENTITY e \"aa;&\">]><LUMISOLA a=\"&e;\"/>" },
        { "an entity the format does not know", "<R a=\"&e;\"/>" },
        { "a processing instruction and text", "<LUMISOLA><?a?>x</LUMISOLA>" },
        { "a processing instruction", "<R><?a?></R>" },
        { "text", "<R>x</R>" },
        { "a comment", "<R><!-- c --></R>" },
        { "CDATA", "<R><![CDATA[x]]></R>" },
        { "two roots", "<R/><R/>" },
        { "text after the root", "<R/>x" },
        { "an unclosed root", "<R>" },
        { "a mismatched close", "<R><a></b></R>" },
        { "a close without an open", "</R>" },
        { "too deep", nested (limits.maxDepth + 1) },
        { "too many attributes", "<R a=\"\" b=\"\" c=\"\" d=\"\"/>" },
        { "an unquoted attribute", "<R a=b/>" },
        { "attributes without space", "<R a=\"1\"b=\"2\"/>" },
        { "an unterminated attribute", "<R a=\"1/>" },
        { "< in an attribute", "<R a=\"<\"/>" },
        { "a bare ampersand", "<R a=\"&\"/>" },
        { "an upper-case entity", "<R a=\"&AMP;\"/>" },
        { "a reference to character 0", "<R a=\"&#0;\"/>" },
        { "a reference to a surrogate", "<R a=\"&#xD800;\"/>" },
        { "a reference past Unicode", "<R a=\"&#1114112;\"/>" },
        { "an empty reference", "<R a=\"&#;\"/>" },
        { "a name starting with a digit", "<1R/>" },
        { "a declaration not at the start", "<R/><?xml version=\"1.0\"?>" },
        { "a cut-off UTF-8 sequence", "<R/>\xF1" },
        { "a cut-off UTF-8 sequence in an attribute", "<R a=\"\xE6\xAD\"/>" },
        { "an overlong UTF-8 form", "<R a=\"\xC0\x80\"/>" },
        { "an encoded surrogate", "<R a=\"\xED\xA0\x80\"/>" },
        { "past U+10FFFF", "<R a=\"\xF4\x90\x80\x80\"/>" },
        { "a zero byte", std::string ("<R a=\"\0\"/>", 9) },
        { "bigger than the limit", "<R a=\"" + std::string (limits.maxBytes, 'x') + "\"/>" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (accepts (c.text)) << c.what;
        EXPECT_EQ (UntrustedXml::parse (c.text.data(), c.text.size(), limits), nullptr) << c.what;
    }
}

TEST (UntrustedXml, ParsesAcceptedTextWithItsReferencesResolved)
{
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?><R name=\"&#12354;&amp;\xe6\xad\x8c\"><C id=\"x\"/></R>";
    const auto root = UntrustedXml::parse (text.data(), text.size(), limits);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("R"));
    EXPECT_EQ (root->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x82&\xe6\xad\x8c")));
    ASSERT_NE (root->getChildByName ("C"), nullptr);
    EXPECT_EQ (root->getChildByName ("C")->getStringAttribute ("id"), "x");
}

TEST (UntrustedXml, StateBlocksAreReadAsTheFrameworkReadsThem)
{
    using testsupport::stateBlock;
    const auto read = [] (const std::string& bytes) { return UntrustedXml::parseStateBlock (bytes.data(), (int) bytes.size(), limits); };
    const std::string text = "<R/>";

    EXPECT_NE (read (stateBlock (text, 4)), nullptr);
    EXPECT_NE (read (stateBlock (text, 400)), nullptr) << "a length past the data is cut to the data";
    EXPECT_NE (read (stateBlock (text + std::string (1, '\0') + "\xF1 junk", 400)), nullptr) << "the text ends at the first zero byte";
    EXPECT_EQ (read (stateBlock (text, 3)), nullptr) << "the length cuts the element";
    EXPECT_EQ (read (stateBlock (text, 0)), nullptr);
    EXPECT_EQ (read (stateBlock (text, 0x80000004u)), nullptr) << "a length with its top bit set is negative";
    EXPECT_EQ (read ("<LUMISOLA>x\xF1"), nullptr) << "no header";
    EXPECT_EQ (read (stateBlock ("<LUMISOLA>x\xF1", 12)), nullptr) << "a cut-off UTF-8 sequence at the very end";
    EXPECT_EQ (UntrustedXml::parseStateBlock (nullptr, 100, limits), nullptr);
}

TEST (UntrustedXml, NumbersAreReadStrictly)
{
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] {
        { "35", 35.0 },
        { " 12.5 ", 12.5 },
        { "-5", -5.0 },
        { "1e2", 100.0 },
        { "40.0", 40.0 },
        { "", std::nullopt },
        { "12abc", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "1e400", std::nullopt },
        { "0x10", std::nullopt },
        { "1,5", std::nullopt },
        { "--5", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UntrustedXml::parseNumber (c.text), c.value) << c.text;
}
