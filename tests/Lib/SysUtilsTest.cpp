#include <gtest/gtest.h>

#include "SysUtils.h"
#include "TestSupport.h"
#include "Utf8.h"

TEST(DateTime, EpochAndRoundTrip) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(EncodeDateTime(2024, 3, 15, 14, 5, 9, 12), y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2024, 3, 15, 14, 5, 9, 12}));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 15)), 6);  // Friday
}

TEST(DateTime, FormatPatterns) {
    const TDateTime t = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
    struct Case { const char* fmt; const char* out; } cases[] = {
        {"dd-mm-yyyy hh:nn:ss.zzz", "05-03-2024 07:08:09.045"},
        {"yyyymmdd-hhnnss-zzz", "20240305-070809-045"},
        {" yyyy.mm.dd hh-nn-ss", " 2024.03.05 07-08-09"},
        {"d-m-yy", "5-3-24"},
        {"d mmm yyyy", "5 mrt 2024"},
        {"hh:mm", "07:08"},  // m after h is minutes
        {"'yyyy' yyyy \"dd\"", "yyyy 2024 dd"},
        {"yyyy/mm/dd", "2024-03-05"},
    };
    for (auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, t), c.out) << c.fmt;
}

TEST(DateTime, ParseShortDate) {
    TDateTime d;
    ASSERT_TRUE(TryStrToDate("15-3-2024", d));
    EXPECT_EQ(d, EncodeDate(2024, 3, 15));
    EXPECT_FALSE(TryStrToDate("31-2-2024", d));
    EXPECT_FALSE(TryStrToDate("2024/03/15", d));
    ASSERT_TRUE(TryStrToDateTime("15-3-2024 10:30:05", d));
    EXPECT_EQ(d, EncodeDateTime(2024, 3, 15, 10, 30, 5, 0));
}

TEST(FormatTest, Placeholders) {
    EXPECT_EQ(Format("%s=%d", "a", 5), "a=5");
    EXPECT_EQ(Format("%x|%.4d|%5s|%-5s|", 255, 7, "ab", "ab"), "FF|0007|   ab|ab   |");
    EXPECT_EQ(Format("%.2f %8.3f %%", 1.5, 2.0), "1,50    2,000 %");
    EXPECT_EQ(Format("%1:s %0:s", "a", "b"), "b a");
    EXPECT_EQ(Format("%.3s", "h\xC3\xA9llo"), "h\xC3\xA9l");
}

TEST(FormatTest, WrongArgumentRaises) {
    EXPECT_THROW(Format("%d", "x"), EConvertError);
    EXPECT_THROW(Format("%s", 1), EConvertError);
    EXPECT_THROW(Format("%s %s", "one"), EConvertError);
    EXPECT_THROW(Format("%q", 1), EConvertError);
    EXPECT_THROW(Format("abc%", 1), EConvertError);
    EXPECT_EQ(Format("%x", -1), "FFFFFFFF");  // an Integer's 32 bits
    EXPECT_NO_THROW(Format("%.0e", 1.0));
}

TEST(FormatTest, DecimalSeparatorFollowsSettings) {
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    SetFormatSettings(fs);
    EXPECT_EQ(Format("%.1f", 2.25), "2.2");
    ResetFormatSettings();
    EXPECT_EQ(FloatToStr(0.5), "0,5");
}

TEST(Text, NumbersAndCase) {
    int v;
    EXPECT_TRUE(TryStrToInt(" 12 ", v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(TryStrToInt("12a", v));
    EXPECT_FALSE(TryStrToInt("99999999999", v));
    double f;
    EXPECT_TRUE(TryStrToFloat("1,5", f));
    EXPECT_DOUBLE_EQ(f, 1.5);
    EXPECT_FALSE(TryStrToFloat("1.5", f));
    EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");  // ASCII only
    EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
    EXPECT_TRUE(SameText("Ja", "jA"));
    EXPECT_EQ(StringReplace("aXbxc", "x", "--", true), "a--b--c");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

TEST(Utf8, CountsCodePoints) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    EXPECT_EQ(utf8::Length(s), 5u);
    EXPECT_EQ(utf8::Truncate(s, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8::Substr(s, 3, 1), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(utf8::IsValid(s));
    EXPECT_FALSE(utf8::IsValid("\xC3"));
    EXPECT_EQ(utf8::Length("\xC3"), 1u);
}

// Only the media type's own parameter named charset counts, not text
// inside another parameter's quoted value nor a name that ends in charset.
TEST(Utf8, CharsetOfContentType) {
    const std::pair<const char*, const char*> cases[] = {
        {"text/xml; charset=ISO-8859-1", "iso-8859-1"},
        {"text/xml;CHARSET=\"Windows-1252\"; action=x", "windows-1252"},
        {"text/xml", ""},
        {"", ""},
        {"text/xml; xcharset=iso-8859-1; charset=utf-8", "utf-8"},
        {"text/xml; action=\"urn:x;charset=utf-8\"; charset=iso-8859-1", "iso-8859-1"},
        {"text/xml; action=\"a\\\";charset=utf-8\"; charset=koi8-r", "koi8-r"},  // an escaped quote
        {"text/xml; charset=\"ab\\\"c\\\\d\"", "ab\"c\\d"},
        {"application/soap+xml; action=\"urn:x\";charset=utf-16\t; start=x", "utf-16"},
        {"text/xml ;  charset=latin1  ", "latin1"},
        {"text/xml; charset = iso-8859-2", "iso-8859-2"},  // spaces around "=" passed over
        {"text/xml; charset=koi8-r; charset=utf-8", "koi8-r"},  // the first one
        {"text/xml; charset=; charset=utf-8", "utf-8"},          // no value is no parameter
        {"text/xml; charset; charset=utf-8", "utf-8"},
        {"text/xml; charset=\"\"; charset=utf-8", ""},          // an empty quoted value is one
        {"text/xml; charset=\"utf-8", "utf-8"},                 // unterminated: up to the end
        {"text/xml; action=\"x;charset=utf-8", ""},
        {"text/xml; charset=\"utf-8\"junk; x=1", "utf-8"},
        {"charset=utf-8", ""},  // the media type, not a parameter
        {"text/xml;;charset=utf-8", "utf-8"},
    };
    for (const auto& [contentType, charset] : cases) EXPECT_EQ(utf8::CharsetOf(contentType), charset) << contentType;
}

// What the listener and the outgoing transport decode received text with.
TEST(Utf8, CharsetsAndDeclarations) {
    EXPECT_EQ(utf8::XmlDeclaredEncoding("<?xml version='1.0' encoding = 'Latin1'?><a/>"), "latin1");
    EXPECT_EQ(utf8::XmlDeclaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"), "utf-8");
    for (const char* none : {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", "<a/><?xml encoding=\"x\"?>",
                             "<?xml-stylesheet encoding=\"x\"?>", "<?xml encoding=\"x\""})
        EXPECT_EQ(utf8::XmlDeclaredEncoding(none), "") << none;
    EXPECT_TRUE(utf8::IsUtf8Charset("UTF8"));
    EXPECT_FALSE(utf8::IsUtf8Charset("utf-16"));

    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9 \xA4</a>";
    ASSERT_EQ(utf8::ConvertToUtf8(text, "iso-8859-1"), utf8::TDecodeResult::Ok);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9 \xC2\xA4</a>");
    text = "\x80 \x81";  // 0x81 is not in windows-1252
    ASSERT_EQ(utf8::ConvertToUtf8(text, "windows-1252"), utf8::TDecodeResult::Ok);
    EXPECT_EQ(text, "\xE2\x82\xAC \xEF\xBF\xBD");
    text = "caf\xE9";
    EXPECT_EQ(utf8::ConvertToUtf8(text, "x-no-such-charset"), utf8::TDecodeResult::Undecodable);
    EXPECT_EQ(text, "caf\xE9");
    text = "<?xml version='1.0' encoding='utf-8'?><a/>";
    utf8::DeclareUtf8(text);
    EXPECT_EQ(text, "<?xml version='1.0' encoding='utf-8'?><a/>");
}

// UTF-16 and UTF-32 code units that are no character each become one
// U+FFFD, and the units after them are read in step.
TEST(Utf8, WideCodeUnitsThatAreNoCharacter) {
    using namespace std::string_literals;
    const struct {
        const char* Charset;
        std::string Bytes, Text;
    } cases[] = {
        {"utf-16be", "\xD8\x3D\xDE\x00\x00" "a"s, "\xF0\x9F\x98\x80" "a"},    // a pair
        {"utf-16be", "\xD8\x3D\x00\x61\x00\x62"s, "\xEF\xBF\xBD" "ab"},    // high alone
        {"utf-16le", "\x00\xDE\x61\x00"s, "\xEF\xBF\xBD" "a"},             // low alone
        {"utf-16be", "\x00\x61\x00"s, "a\xEF\xBF\xBD"},                    // a cut-off unit
        {"ucs-4", "\x00\x11\x00\x00\x00\x00\x00\x41"s, "\xEF\xBF\xBD" "A"},  // past U+10FFFF
        {"utf-32le", "\x00\xD8\x00\x00\x41\x00\x00\x00"s, "\xEF\xBF\xBD" "A"},
        {"utf-16", "\xFF\xFE\x61\x00"s, "a"},  // a mark gives the order and is dropped
        {"utf-16", "\x00\x61"s, "a"},          // else big-endian
    };
    for (const auto& c : cases) {
        std::string text = c.Bytes;
        EXPECT_EQ(utf8::ConvertToUtf8(text, c.Charset), utf8::TDecodeResult::Ok) << c.Charset;
        EXPECT_EQ(text, c.Text) << c.Charset;
        EXPECT_TRUE(utf8::IsValid(text));
    }
    // What iconv passes on past U+10FFFF (here in its wchar_t, which is
    // UTF-32 in the host's order) is made valid as well.
    const char32_t units[] = {0x110000, U'A'};
    std::string text(reinterpret_cast<const char*>(units), sizeof(units));
    ASSERT_EQ(utf8::ConvertToUtf8(text, "wchar_t"), utf8::TDecodeResult::Ok);
    EXPECT_TRUE(utf8::IsValid(text));
    EXPECT_TRUE(text.starts_with("\xEF\xBF\xBD") && text.ends_with("A")) << text;
}

// A text never grows past the limit while it is decoded: the result is at
// most MaxSize bytes, or TooLarge with the text as it was.
TEST(Utf8, DecodingStopsAtTheLimit) {
    const struct {
        const char* Charset;
        std::string Bytes;
        size_t Size;  // in UTF-8
    } cases[] = {
        {"tscii", std::string(1000, '\x82'), 12000},  // one byte becomes twelve
        {"iso-8859-1", std::string(1000, '\xE9'), 2000},
        {"utf-16be", testsupport::EncodeWide(std::string(500, 'a') + "\xE4\xB8\xAD", 2, false), 503},
        {"utf-8", std::string(1000, '\xE9'), 3000},  // each invalid byte becomes U+FFFD
    };
    for (const auto& c : cases) {
        for (const size_t limit : {c.Size - 1, c.Size}) {
            std::string text = c.Bytes, unknown;
            const utf8::TDecodeResult result = utf8::DecodeXmlText(text, c.Charset, limit, unknown);
            if (limit < c.Size) {
                EXPECT_EQ(result, utf8::TDecodeResult::TooLarge) << c.Charset;
            } else {
                EXPECT_EQ(result, utf8::TDecodeResult::Ok) << c.Charset;
                EXPECT_EQ(text.size(), c.Size) << c.Charset;
            }
        }
    }
    std::string text(1000, '\xE9');
    EXPECT_EQ(utf8::ConvertToUtf8(text, "iso-8859-1", 1999), utf8::TDecodeResult::TooLarge);
    EXPECT_EQ(text, std::string(1000, '\xE9'));
    EXPECT_FALSE(utf8::MakeValid(text, 2999));
    EXPECT_EQ(text, std::string(1000, '\xE9'));
}

// A charset not known here: read as UTF-8 when the text is that, else the
// text cannot be decoded.
TEST(Utf8, UnknownCharsetIsReadAsUtf8OnlyWhenItIsUtf8) {
    std::string text = "caf\xC3\xA9", unknown;
    EXPECT_EQ(utf8::DecodeXmlText(text, "x-no-such-charset", 100, unknown), utf8::TDecodeResult::Ok);
    EXPECT_EQ(text, "caf\xC3\xA9");
    EXPECT_EQ(unknown, "x-no-such-charset");
    text = "<?xml version='1.0' encoding='x-no-such-charset'?><a>caf\xE9</a>";
    EXPECT_EQ(utf8::DecodeXmlText(text, "", 100, unknown), utf8::TDecodeResult::Undecodable);
    EXPECT_EQ(unknown, "x-no-such-charset");
    text = "caf\xE9";
    EXPECT_EQ(utf8::DecodeXmlText(text, "iso-8859-1", 100, unknown), utf8::TDecodeResult::Ok);
    EXPECT_EQ(unknown, "");
    // The limit holds for the text once its declaration names UTF-8.
    const std::string named = "<?xml version='1.0' encoding='x-no-such-charset'?><a>caf\xC3\xA9</a>";
    const std::string declared = "<?xml version='1.0' encoding='UTF-8'?><a>caf\xC3\xA9</a>";
    text = named;
    EXPECT_EQ(utf8::DecodeXmlText(text, "", declared.size(), unknown), utf8::TDecodeResult::Ok);
    EXPECT_EQ(text, declared);
    text = named;
    EXPECT_EQ(utf8::DecodeXmlText(text, "", declared.size() - 1, unknown), utf8::TDecodeResult::TooLarge);
}

TEST(Assertions, NameUnitAndLine) {
    try {
        KormAssert(false, "Geen gebruiker");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("Geen gebruiker (SysUtilsTest, line "), std::string::npos);
    }
}
