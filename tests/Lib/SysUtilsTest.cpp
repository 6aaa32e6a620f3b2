#include <gtest/gtest.h>

#include "SysUtils.h"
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

// What the listener and the outgoing transport decode received text with.
TEST(Utf8, CharsetsAndDeclarations) {
    EXPECT_EQ(utf8::CharsetOf("text/xml; charset=ISO-8859-1"), "iso-8859-1");
    EXPECT_EQ(utf8::CharsetOf("text/xml;CHARSET=\"Windows-1252\"; action=x"), "windows-1252");
    EXPECT_EQ(utf8::CharsetOf("text/xml"), "");
    EXPECT_EQ(utf8::XmlDeclaredEncoding("<?xml version='1.0' encoding = 'Latin1'?><a/>"), "latin1");
    EXPECT_EQ(utf8::XmlDeclaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"), "utf-8");
    for (const char* none : {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", "<a/><?xml encoding=\"x\"?>",
                             "<?xml-stylesheet encoding=\"x\"?>", "<?xml encoding=\"x\""})
        EXPECT_EQ(utf8::XmlDeclaredEncoding(none), "") << none;
    EXPECT_TRUE(utf8::IsUtf8Charset("UTF8"));
    EXPECT_FALSE(utf8::IsUtf8Charset("utf-16"));

    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9 \xA4</a>";
    ASSERT_TRUE(utf8::ConvertToUtf8(text, "iso-8859-1"));
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9 \xC2\xA4</a>");
    text = "\x80 \x81";  // 0x81 is not in windows-1252
    ASSERT_TRUE(utf8::ConvertToUtf8(text, "windows-1252"));
    EXPECT_EQ(text, "\xE2\x82\xAC \xEF\xBF\xBD");
    text = "caf\xE9";
    EXPECT_FALSE(utf8::ConvertToUtf8(text, "x-no-such-charset"));
    EXPECT_EQ(text, "caf\xE9");
    text = "<?xml version='1.0' encoding='utf-8'?><a/>";
    utf8::DeclareUtf8(text);
    EXPECT_EQ(text, "<?xml version='1.0' encoding='utf-8'?><a/>");
}

TEST(Assertions, NameUnitAndLine) {
    try {
        KormAssert(false, "Geen gebruiker");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("Geen gebruiker (SysUtilsTest, line "), std::string::npos);
    }
}
