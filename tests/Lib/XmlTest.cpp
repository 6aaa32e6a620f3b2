// XML escaping, the DOM layer over pugixml, typed node values and the
// well-formedness check.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "SysUtils.h"
#include "qvxmllib.h"
#include "uXmlDom.h"

namespace {

std::string Nul(const char* s, size_t n) { return std::string(s, n); }

// Keeps the process-wide format settings as they were, so the date switch
// of XmlNodeAsDate does not leak into other tests.
class XmlDate : public ::testing::Test {
protected:
    void SetUp() override { FSaved = *FormatSettings(); }
    void TearDown() override { SetFormatSettings(FSaved); }
    TFormatSettings FSaved;
};

TXmlNode Element(TXmlDocument& doc, const std::string& text) {
    doc.LoadXmlChecked("<d>" + XmlEscape(text) + "</d>");
    return doc.DocumentElement();
}

}  // namespace

TEST(XmlEscape, Cases) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},  // not idempotent
        {"<x y=\"1\" z='2'>", "&lt;x y=&quot;1&quot; z=&apos;2&apos;&gt;"},
        {"a\r\nb", "a&#xa;b"},
        {"a\nb\rc", "a\nb\rc"},  // a lone LF or CR stays
        {"\r\r\n", "\r&#xa;"},
        {"tab\tstays", "tab\tstays"},
        {Nul("a\0b\x01\x08\x0b\x0c\x0e\x1f" "c", 10), "abc"},  // forbidden in XML 1.0
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"a\xef\xbf\xbe\xef\xbf\xbf" "b\xef\xbf\xbd", "ab\xef\xbf\xbd"},  // U+FFFE, U+FFFF go; U+FFFD stays
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
        EXPECT_EQ(XmlEscapeText(c.in), c.out) << c.in;
    }
}

TEST(XmlEscape, ResultIsAlwaysWellFormed) {
    std::string all;
    for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
    all += Nul("\0", 1);
    const std::string xml = "<a b=\"" + XmlEscape(all) + "\">" + XmlEscape(all) + "</a>";
    EXPECT_NO_THROW(LoadXmlChecked(xml));
}

TEST(XmlDom, DeepNestingIsRefusedAndTextNeverRecurses) {
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<a>";
        xml += "x";
        for (int i = 0; i < depth; ++i) xml += "</a>";
        return xml;
    };
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(nested(TXmlDocument::MaxElementDepth)));
    // On a thread of its own, as the listener reads messages.
    std::string text;
    std::thread([&] { text = doc.Text(); }).join();
    EXPECT_EQ(text, "x");

    EXPECT_FALSE(doc.LoadXml(nested(TXmlDocument::MaxElementDepth + 1)));
    EXPECT_EQ(doc.ParseError().Reason, "Elements are nested too deeply");
    EXPECT_FALSE(doc.LoadXml(nested(200000)));
}

TEST(XmlDom, TextConcatenatesAllDescendants) {
    TXmlDocument doc;
    doc.LoadXmlChecked(
        "<a>one <b>two<c>three</c></b><![CDATA[<four>]]><!-- no --> &amp; &#x20AC;<?pi x?></a>");
    EXPECT_EQ(doc.DocumentElement().Text(), "one twothree<four> & \xe2\x82\xac");
    EXPECT_EQ(XmlNodeText(doc.SelectSingleNode("//b")), "twothree");
    EXPECT_EQ(XmlNodeText(TXmlNode()), "");
}

TEST(XmlDom, CopyCarriesNamespacesInScope) {
    TXmlDocument doc;
    doc.LoadXmlChecked(
        "<s:Envelope xmlns:s='urn:soap' xmlns:z='urn:outer' xmlns='urn:default'>"
        "<s:Body xmlns:z='urn:inner'><z:msg xmlns:own='urn:own'><part/></z:msg></s:Body></s:Envelope>");
    const TXmlNode msg = doc.SelectSingleNode("//*[local-name()='msg']");
    TXmlDocumentPtr copy = TXmlDocument::FromNode(msg);
    ASSERT_TRUE(copy);
    const TXmlNode root = copy->DocumentElement();
    EXPECT_EQ(root.Attribute("xmlns:z"), "urn:inner");  // the nearest declaration wins
    EXPECT_EQ(root.Attribute("xmlns:s"), "urn:soap");
    EXPECT_EQ(root.Attribute("xmlns"), "urn:default");
    EXPECT_EQ(root.Attribute("xmlns:own"), "urn:own");
    EXPECT_EQ(root.NamespaceURI(), "urn:inner");
    EXPECT_EQ(copy->SelectSingleNode("//*[local-name()='part']").NamespaceURI(), "urn:default");

    // The text of the node stands on its own, and the copy is independent.
    TXmlDocument again;
    again.LoadXmlChecked(msg.Xml());
    EXPECT_EQ(again.DocumentElement().NamespaceURI(), "urn:inner");
    doc.DocumentElement().RemoveChild(doc.DocumentElement().FirstChild());
    EXPECT_EQ(root.LocalName(), "msg");
    EXPECT_TRUE(copy->SelectSingleNode("//*[local-name()='part']"));
}

// A node's text carries the declarations in scope in its start tag, after
// its own attributes (whose values may hold ">"), escaped as attribute
// values are; empty or not.
TEST(XmlDom, TextOfANodeCarriesNamespacesInItsStartTag) {
    TXmlDocument doc;
    doc.LoadXmlChecked("<s:E xmlns:s='urn:s' xmlns:q='a&gt;b\"c&#9;'><s:B><x a='1&gt;2'><y/></x><z/></s:B></s:E>");
    EXPECT_EQ(doc.SelectSingleNode("//x").Xml(),
              "<x a=\"1>2\" xmlns:s=\"urn:s\" xmlns:q=\"a>b&quot;c&#09;\"><y/></x>");
    EXPECT_EQ(doc.SelectSingleNode("//z").Xml(), "<z xmlns:s=\"urn:s\" xmlns:q=\"a>b&quot;c&#09;\"/>");
    EXPECT_EQ(doc.DocumentElement().Xml(),
              "<s:E xmlns:s=\"urn:s\" xmlns:q=\"a>b&quot;c&#09;\"><s:B><x a=\"1>2\"><y/></x><z/></s:B></s:E>");
}

TEST(XmlDom, AttributeByNamespaceUri) {
    TXmlDocument doc;
    doc.LoadXmlChecked(
        "<r xmlns:a='urn:A' xmlns:b='urn:B'>"
        "<e b:id='2' a:id='1' id='0' c:id='9'><f xmlns:a='urn:B' a:id='3'/></e></r>");
    const TXmlNode e = doc.SelectSingleNode("//e");
    bool found = false;
    EXPECT_EQ(e.AttributeNS("id", "urn:A", &found), "1");
    EXPECT_TRUE(found);
    EXPECT_EQ(e.AttributeNS("id", "urn:B"), "2");
    EXPECT_EQ(e.AttributeNS("id", ""), "0");  // no prefix: no namespace
    EXPECT_EQ(e.AttributeNS("id", "urn:C", &found), "");
    EXPECT_FALSE(found);  // c: is not declared
    // A prefix redeclared on the element itself.
    EXPECT_EQ(doc.SelectSingleNode("//f").AttributeNS("id", "urn:B"), "3");
    EXPECT_EQ(doc.SelectSingleNode("//f").AttributeNS("id", "urn:A"), "");
}

TEST(XmlDom, DocumentTypeIsRefused) {
    const char* texts[] = {
        "<!DOCTYPE r [<!ENTITY x \"boom\">]><r>&x;</r>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><lolz>&lol2;</lolz>",
        "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
    };
    for (const char* text : texts) {
        TXmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(text)) << text;
        EXPECT_FALSE(doc.DocumentElement()) << text;
        EXPECT_NE(doc.ParseError().Reason.find("Document type"), std::string::npos);
        EXPECT_THROW(LoadXmlChecked(text), EXmlError);
    }
}

// What loads build is counted as they allocate and held to their allowance;
// so is the tree a load made, before it is used. Outside a load nothing is
// counted or refused.
TEST(XmlDom, AnAllowanceHoldsWhatLoadsBuild) {
    std::string text = "<r>";
    for (int i = 0; i < 20000; ++i) text += "<a b=\"1\" xmlns:n=\"urn:n\">x</a>";
    text += "</r>";
    TXmlTreeCounts exact;
    {
        TXmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(text));
        exact = doc.Counts();
    }
    EXPECT_EQ(exact.Markup, 20001u);
    EXPECT_EQ(exact.Texts, 20000u);
    EXPECT_EQ(exact.Attributes, 40000u);
    EXPECT_EQ(exact.Namespaces, 20000u);
    EXPECT_EQ(exact.NamespaceBytes, 100000u);

    const size_t ample = 64u << 20;
    size_t oneLoad = 0;
    {
        const TXmlAllowance allowance(ample, exact);
        TXmlDocument doc;
        EXPECT_TRUE(doc.LoadXml(text));
        EXPECT_FALSE(allowance.Exceeded());
        oneLoad = allowance.Allocated();
        EXPECT_GT(oneLoad, text.size());  // its copy of the text, and its nodes
    }
    // One count past what was allowed, or too few bytes: the load fails.
    const auto fewer = [&](size_t TXmlTreeCounts::*count) {
        TXmlTreeCounts counts = exact;
        --(counts.*count);
        return counts;
    };
    for (const auto& [what, bytes, counts] :
         {std::tuple{"markup", ample, fewer(&TXmlTreeCounts::Markup)},
          std::tuple{"texts", ample, fewer(&TXmlTreeCounts::Texts)},
          std::tuple{"attributes", ample, fewer(&TXmlTreeCounts::Attributes)},
          std::tuple{"namespaces", ample, fewer(&TXmlTreeCounts::Namespaces)},
          std::tuple{"namespace bytes", ample, fewer(&TXmlTreeCounts::NamespaceBytes)},
          std::tuple{"bytes", oneLoad - 1, exact}}) {
        const TXmlAllowance allowance(bytes, counts);
        TXmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(text)) << what;
        EXPECT_FALSE(doc.DocumentElement()) << what;
        EXPECT_TRUE(allowance.Exceeded()) << what;
        EXPECT_LE(allowance.Allocated(), bytes) << what;
    }
    {
        // Built outside a load, nothing is counted or refused; a second load
        // counts on top of the first.
        const TXmlAllowance allowance(oneLoad, exact);
        TXmlDocument built;
        TXmlNode r = built.AppendElement("r");
        for (int i = 0; i < 20000; ++i) r.AppendElement("a").SetAttribute("b", std::string(100, 'x'));
        EXPECT_EQ(built.Counts().Markup, 20001u);
        EXPECT_EQ(allowance.Allocated(), 0u);
        TXmlDocument doc;
        EXPECT_TRUE(doc.LoadXml(text));
        EXPECT_FALSE(allowance.Exceeded());
        EXPECT_FALSE(doc.LoadXml(text));
        EXPECT_TRUE(allowance.Exceeded());
    }
    // Without an allowance, a load is not held.
    TXmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(text));
}

TEST(XmlDom, ParseErrorLineAndPosition) {
    struct Case {
        std::string text;
        int line, pos;
    } cases[] = {
        {"<a>\n  <b>\n</a>", 3, 3},                 // unclosed b: the end tag of a mismatches
        {"<a>\xc3\xa9\xc3\xa9<b></a>", 1, 11},      // positions count code points
        {"<?xml version=\"1.0\"?>\n<a/>\n<b/>", 3, 2},  // a second top-level element
        {"", 1, 1},
    };
    for (const Case& c : cases) {
        TXmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(c.text)) << c.text;
        EXPECT_EQ(doc.ParseError().Line, c.line) << c.text;
        EXPECT_EQ(doc.ParseError().Pos, c.pos) << c.text;
    }
    try {
        LoadXmlChecked("<Envelope>\n<Body>\n</Envelope>");
        FAIL() << "no exception";
    } catch (const EXmlError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error parsing XML (SoapMessage). Line: 3, pos: 3, reason: ", 0), 0u)
            << e.what();
    }
    EXPECT_NO_THROW(LoadXmlChecked("<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b/></a>"));
}

// A character XML 1.0 forbids makes a text no XML, raw or as a reference
// where a reference is decoded; every allowed one reads as its character.
// Whatever a value holds, XmlEscape of it stays well-formed.
TEST(XmlDom, CharactersXmlForbidsAreRefused) {
    const struct {
        std::string xml;
        const char* text;  // the element's text; nullptr: refused
        int pos;           // where a refusal points (line 1)
    } cases[] = {
        {"<a>x&#0;y</a>", nullptr, 5},
        {"<a>&#x0;</a>", nullptr, 4},
        {"<a>&#0000;</a>", nullptr, 4},
        {"<a>&#xD800;</a>", nullptr, 4},
        {"<a>&#xdfff;</a>", nullptr, 4},
        {"<a>&#x110000;</a>", nullptr, 4},
        {"<a>&#x100000041;</a>", nullptr, 4},  // not read as 'A' past 32 bits
        {"<a>&#1;</a>", nullptr, 4},
        {"<a>&#x1B;</a>", nullptr, 4},
        {"<a>&#xFFFE;</a>", nullptr, 4},
        {"<a>&#65535;</a>", nullptr, 4},
        {"<a b=\"&#0;\"/>", nullptr, 7},
        {"<a b='x' c='&#x1b;'/>", nullptr, 13},
        {"<a b=\"<!--\">&#0;</a>", nullptr, 13},
        {"<a>\x01</a>", nullptr, 4},
        {"<a>\x1b[2K</a>", nullptr, 4},
        {std::string("<a>\0</a>", 8), nullptr, 4},
        {"<a>\xED\xA0\x80</a>", nullptr, 4},
        {"<a>\xEF\xBF\xBE</a>", nullptr, 4},
        {"<a>\xF4\x90\x80\x80</a>", nullptr, 4},
        {"<a><![CDATA[\x02]]></a>", nullptr, 13},
        {"<!--\x0c--><a/>", nullptr, 5},
        {std::string("<\0a\0>\0&\0#\0\x30\0;\0<\0/\0a\0>\0", 22), nullptr, 7},  // UTF-16
        {"<a>&#x9;&#10;&#13;</a>", "\t\n\r", 0},
        {"<a>&#xE9;&#233;</a>", "\u00e9\u00e9", 0},
        {"<a>&#x1F600;</a>", "\U0001F600", 0},
        {"<a>&#xFFFD;&#xE000;&#xD7FF;&#x10FFFF;</a>", "\uFFFD\uE000\uD7FF\U0010FFFF", 0},
        {"<a>&#x7F;&#x85;\x7f\xC2\x9B</a>", "\x7f\xC2\x85\x7f\xC2\x9B", 0},  // DEL and C1: allowed
        {"<a>\t\u00e9\U0001F600</a>", "\t\u00e9\U0001F600", 0},
        {"<a><![CDATA[&#0;]]>&amp;#0;&#;&#x;&#X41;</a>", "&#0;&#0;&#;&#x;&#X41;", 0},
        {"<?pi &#0;?><!-- &#x1; --><a b=\"&#xE9;\">x</a>", "x", 0},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xED\xA0\x80</a>", "\xC3\xAD\xC2\xA0\xC2\x80", 0},
    };
    for (const auto& c : cases) {
        TXmlDocument doc;
        const bool loaded = doc.LoadXml(c.xml);
        EXPECT_EQ(loaded, c.text != nullptr) << c.xml;
        if (loaded) {
            EXPECT_EQ(doc.DocumentElement().Text(), c.text) << c.xml;
        } else {
            EXPECT_EQ(doc.ParseError().Line, 1) << c.xml;
            EXPECT_EQ(doc.ParseError().Pos, c.pos) << c.xml;
            EXPECT_TRUE(doc.ParseError().Reason.starts_with("Not well-formed: ")) << doc.ParseError().Reason;
            EXPECT_THROW(LoadXmlChecked(c.xml), EXmlError) << c.xml;
        }
        // A value that holds any of these is echoed well-formed.
        EXPECT_TRUE(doc.LoadXml("<e>" + XmlEscape(c.xml) + "</e>")) << c.xml;
    }
    TXmlDocument doc;
    EXPECT_FALSE(doc.LoadXml("<a>\n  <b>&#x0;</b></a>"));
    EXPECT_EQ(XmlParseErrorText(doc.ParseError()),
              "Error parsing XML (SoapMessage). Line: 2, pos: 6, reason: Not well-formed: a character reference "
              "to U+0000, which XML does not allow");
}

TEST(XmlDom, InvalidXPathRaises) {
    TXmlDocument doc;
    doc.LoadXmlChecked("<a/>");
    EXPECT_THROW(doc.SelectSingleNode("//*[local-name()='it's']"), EXmlError);
    EXPECT_FALSE(doc.SelectSingleNode("//nothing"));
}

TEST(XmlDom, CreateXmlNode) {
    TXmlDocumentPtr empty = CreateXmlNode("person", "", "");
    EXPECT_EQ(empty->Xml(), "<person/>");

    TXmlDocumentPtr full = CreateXmlNode("naam", "Jan & <Piet>", "soort");
    const TXmlNode node = full->DocumentElement();
    EXPECT_EQ(node.NodeName(), "naam");
    EXPECT_TRUE(node.HasAttribute("soort"));
    EXPECT_EQ(node.Attribute("soort"), "");
    EXPECT_EQ(node.Text(), "Jan & <Piet>");

    // Appended by the caller to another document.
    TXmlDocument target;
    target.LoadXmlChecked("<person/>");
    target.DocumentElement().AppendCopy(node);
    EXPECT_EQ(target.Xml(), "<person><naam soort=\"\">Jan &amp; &lt;Piet&gt;</naam></person>");

    EXPECT_THROW(CreateXmlNode("a b", "", ""), EXmlError);
    EXPECT_THROW(CreateXmlNode("a><x", "", ""), EXmlError);
    EXPECT_THROW(CreateXmlNode("a", "", "x=\"1\" y"), EXmlError);
}

TEST(XmlDom, NodeAsInteger) {
    TXmlDocument doc;
    EXPECT_EQ(XmlNodeAsInteger(Element(doc, " 42 ")), 42);
    EXPECT_EQ(XmlNodeAsInteger(Element(doc, "x")), 0);
    EXPECT_EQ(XmlNodeAsInteger(TXmlNode()), 0);
}

TEST_F(XmlDate, NodeAsDate) {
    const TDateTime d = EncodeDate(2024, 3, 15);
    struct Case {
        std::string text;
        TDateTime expected;
    } cases[] = {
        {"2024-03-15", d},
        {"2024-03-15+01:00", d},
        {"2024-03-15-05:00", d},
        {"2024-03-15Z", d},
        {"2024-03-15T10:00:00", 0},
        {"2024-03-15T10:00:00+01:00", 0},
        {"20240315", 0},  // no day number beyond the valid dates
        {"45366", 45366},
        {"45366.5", 45366},  // half to even
        {"45367.5", 45368},
        {"45366,4", 45366},
        {"-693593", EncodeDate(1, 1, 1)},
        {"2958466", 0},  // one day after 9999-12-31
        {"15-03-2024", 0},
        {"abc", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        TXmlDocument doc;
        EXPECT_EQ(XmlNodeAsDate(Element(doc, c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(XmlNodeAsDate(TXmlNode()), 0);
}

// The first call switches the process-wide date format, once, from any
// thread. Run in a fresh process so that this call is really the first.
TEST(XmlDateDeathTest, FirstCallSwitchesProcessDateFormatOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ResetFormatSettings();
            std::atomic<int> good{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&] {
                    TXmlDocument doc;
                    doc.LoadXml("<d>2024-03-15</d>");
                    if (XmlNodeAsDate(doc.DocumentElement()) == EncodeDate(2024, 3, 15)) ++good;
                });
            for (auto& t : threads) t.join();
            const auto fs = FormatSettings();
            bool ok = good == 8 && fs->ShortDateFormat == "yyyy mm dd" && fs->DateSeparator == '-';
            ok = ok && DateToStr(EncodeDate(2024, 3, 15)) == "2024 03 15";
            // Once only: a later change stays.
            TFormatSettings other = *fs;
            other.ShortDateFormat = "d-m-yyyy";
            SetFormatSettings(other);
            TXmlDocument doc;
            doc.LoadXml("<d>2024-03-15</d>");
            ok = ok && XmlNodeAsDate(doc.DocumentElement()) == EncodeDate(2024, 3, 15);
            ok = ok && FormatSettings()->ShortDateFormat == "d-m-yyyy";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
