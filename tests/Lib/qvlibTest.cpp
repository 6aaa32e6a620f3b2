/*
 * Table-driven checks of the qvlib helpers: number parsing and formatting under both decimal
 * separators, number-shape predicates, code-point string cuts, timestamp decoding, bounded
 * quoting, marker stripping, replacements, boolean texts, whole-stream reading and
 * program-argument lookup. SeparatorScope sets the global format settings for one block and resets
 * them when the block ends, so no test leaks its separator into the next. FailingBuf serves one
 * block and then throws, which gives StreamToString a device failure partway through a read.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "qvlib.h"

namespace {

// Runs the body under the given decimal separator and restores the defaults.
class SeparatorScope {
public:
    // The thousand separator is always the other of '.' and ',', so the two never coincide: sep
    // ',' gives thousands '.', and sep '.' gives ','.
    explicit SeparatorScope(char sep) {
        TFormatSettings fs;
        fs.DecimalSeparator = sep;
        fs.ThousandSeparator = sep == ',' ? '.' : ',';
        SetFormatSettings(fs);
    }
    // This resets to the defaults instead of restoring what was set before, so a nested scope
    // would also undo its outer one.
    ~SeparatorScope() { ResetFormatSettings(); }
};

}  // namespace

TEST(QvLib, StrToIntOrMinusOneAndZero) {
    // Whitespace around the number (space, tab, CR, LF) is ignored. Any other stray character, a
    // fraction or a value beyond int range gives the fallback, which is -1 or 0.
    struct Case { const char* in; int minusOne; int zero; } cases[] = {
        {" 12 ", 12, 12}, {"\t-7\r\n", -7, -7}, {"", -1, 0}, {"12a", -1, 0},
        {"x", -1, 0},     {"1.5", -1, 0},       {"99999999999", -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToIntOrMinusOne(c.in), c.minusOne) << c.in;
        EXPECT_EQ(StrToIntOrZero(c.in), c.zero) << c.in;
    }
}

// Both '.' and ',' are read as the decimal point whatever the current separator, so every row must
// give the same value under each setting. A text with both kinds, or any unreadable text, yields
// 0.0.
TEST(QvLib, StrToFloatLenientUnderBothSeparators) {
    struct Case { const char* in; double out; } cases[] = {
        {"1.5", 1.5}, {"1,5", 1.5}, {"-2,25", -2.25}, {" 3 ", 3.0},
        {"", 0.0},    {"abc", 0.0}, {"1.234,5", 0.0},  // two kinds of separator: nothing fits
    };
    for (char sep : {',', '.'}) {
        SeparatorScope scope(sep);
        for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloatLenient(c.in), c.out) << c.in << " sep " << sep;
    }
}

// decimals caps the digits after the separator. Trailing zeros are then dropped together with a
// bare separator, so 2.00 gives "2". The output uses the current separator and never inserts
// thousand separators (1234567).
TEST(QvLib, FloatToStrTrim) {
    struct Case { int decimals; double value; const char* comma; const char* point; } cases[] = {
        {2, 2.50, "2,5", "2.5"}, {2, 2.00, "2", "2"},     {2, 10.0, "10", "10"},
        {0, 100.0, "100", "100"},  // no separator: the zeros of an integer stay
        {3, 0.0, "0", "0"},       {2, -1.25, "-1,25", "-1.25"}, {1, 1234567.0, "1234567", "1234567"},
    };
    // The inner block ends the comma scope, and its reset, before the point scope begins, so each
    // call runs under exactly one setting.
    for (const auto& c : cases) {
        {
            SeparatorScope scope(',');
            EXPECT_EQ(FloatToStrTrim(c.decimals, c.value), c.comma) << c.value;
        }
        SeparatorScope scope('.');
        EXPECT_EQ(FloatToStrTrim(c.decimals, c.value), c.point) << c.value;
    }
}

// The table fixes the accepted shapes. A lone "-" passes every test except IsDigitsStr, which
// takes unsigned digits only. IsFloatStr takes one '.' or ',' but never both, and IsDecimalStr
// takes only '.', even repeated as in "1.2.3". A leading separator, a trailing space or an
// exponent fails all four.
TEST(QvLib, NumberShapeTests) {
    struct Case { const char* in; bool integer, digits, floating, decimal; } cases[] = {
        {"", false, false, false, false},     {"-", true, false, true, true},
        {"123", true, true, true, true},      {"-12", true, false, true, true},
        {"1-", false, false, false, false},   {"1.2", false, false, true, true},
        {"1,2", false, false, true, false},   {"1.2,3", false, false, false, false},
        {"1.2.3", false, false, false, true}, {".5", false, false, false, false},
        {"1 ", false, false, false, false},   {"1e5", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIntegerStr(c.in), c.integer) << '"' << c.in << '"';
        EXPECT_EQ(IsDigitsStr(c.in), c.digits) << '"' << c.in << '"';
        EXPECT_EQ(IsFloatStr(c.in), c.floating) << '"' << c.in << '"';
        EXPECT_EQ(IsDecimalStr(c.in), c.decimal) << '"' << c.in << '"';
    }
}

// Every code point at or below the limit is stripped from both ends. With ',' (0x2C) that removes
// spaces, tabs and commas, but only at the ends, so "a, b" keeps its inner ones. A multi-byte code
// point above the limit is never split.
TEST(QvLib, TrimUpToChar) {
    struct Case { const char* in; char32_t limit; const char* out; } cases[] = {
        {" ,Kerkstraat 1, ,", ',', "Kerkstraat 1"},
        {", ,\t,", ',', ""},
        {"Dam", ',', "Dam"},
        {" \xC3\xA9 ", ' ', "\xC3\xA9"},  // a code point above the limit stays whole
        {"a, b", ',', "a, b"},            // inner characters stay
    };
    for (const auto& c : cases) EXPECT_EQ(TrimUpToChar(c.in, c.limit), c.out) << c.in;
}

// The layout is yyyymmddhhnnss followed by two digits taken as milliseconds as written, so "99"
// means 99 ms, not 990. An empty text gives 0.0, and a shorter text reads the missing fields as 0.
// A resulting month 0, an hour 24 or a non-digit raises EConvertError.
TEST(QvLib, TimestampToDateTime) {
    EXPECT_EQ(TimestampToDateTime("2024031514050912"), EncodeDateTime(2024, 3, 15, 14, 5, 9, 12));
    EXPECT_EQ(TimestampToDateTime("2024031514050999"), EncodeDateTime(2024, 3, 15, 14, 5, 9, 99));
    EXPECT_EQ(TimestampToDateTime("20240315"), EncodeDate(2024, 3, 15));  // missing pieces read as 0
    EXPECT_EQ(TimestampToDateTime(""), 0.0);
    EXPECT_THROW(TimestampToDateTime("2024"), EConvertError);              // month 0
    EXPECT_THROW(TimestampToDateTime("2024031524000000"), EConvertError);  // hour 24
    EXPECT_THROW(TimestampToDateTime("2024xx15"), EConvertError);
}

// Positions and counts are 1-based code points, not bytes. StrDeleted(s, 2, 2) drops the second
// and third code points, the multi-byte one among them, leaving "hlo". A count past the end is
// clipped, a start of 0 or past the end removes nothing, and a negative length truncates to empty.
TEST(QvLib, CodePointCutsAndDeletes) {
    const std::string s = "h\xC3\xA9llo";  // héllo
    EXPECT_EQ(StrTruncated(s, 2), "h\xC3\xA9");
    EXPECT_EQ(StrTruncated(s, 10), s);
    EXPECT_EQ(StrTruncated(s, -1), "");
    std::string t = s;
    StrTruncate(t, 1);
    EXPECT_EQ(t, "h");
    EXPECT_EQ(StrDeleted(s, 2, 2), "hlo");
    EXPECT_EQ(StrDeleted(s, 4, 99), "h\xC3\xA9l");
    EXPECT_EQ(StrDeleted(s, 0, 1), s);  // outside the text: nothing removed
    EXPECT_EQ(StrDeleted(s, 6, 1), s);
    std::string u = s;
    // StrExtractDelete returns the removed code points and shortens its argument in place: three
    // code points from position 2 leave "ho".
    EXPECT_EQ(StrExtractDelete(u, 2, 3), "\xC3\xA9ll");
    EXPECT_EQ(u, "ho");
    EXPECT_EQ(StrSubstituteChar("a.b.c", '.', U'\u00e9'), "a\xC3\xA9" "b\xC3\xA9" "c");
    EXPECT_EQ(UpCaseChar('q'), 'Q');
    EXPECT_EQ(UpCaseChar('1'), '1');
}

// A long received text is quoted by its start and its length only, never
// cut inside a UTF-8 sequence.
TEST(QvLib, BoundedText) {
    // Up to cMaxQuotedText bytes the text comes back as it is. One byte more and it is cut to the
    // limit and followed by the total byte count, so the expected 65537 holds only with
    // cMaxQuotedText at 65536.
    EXPECT_EQ(BoundedText("short"), "short");
    EXPECT_EQ(BoundedText(std::string(cMaxQuotedText, 'x')), std::string(cMaxQuotedText, 'x'));
    const std::string longText(cMaxQuotedText + 1, 'x');
    EXPECT_EQ(BoundedText(longText), std::string(cMaxQuotedText, 'x') + "... (65537 bytes)");
    // With a limit of 3, the cut would fall inside the three bytes after "ab", so it backs off to
    // 2 bytes. With a limit of 5 those bytes fit whole.
    EXPECT_EQ(BoundedText("ab\xE2\x82\xAC", 3), "ab... (5 bytes)");
    EXPECT_EQ(BoundedText("ab\xE2\x82\xAC" "c", 5), "ab\xE2\x82\xAC... (6 bytes)");
}

// The Latin-1-read marker is removed first and then the plain one, each only at the very start. An
// empty string stays empty.
TEST(QvLib, StripUTF8BOM) {
    struct Case { std::string in, out; } cases[] = {
        {"\xC3\xAF\xC2\xBB\xC2\xBFx", "x"},                 // read as Latin-1
        {"\xEF\xBB\xBFx", "x"},                             // U+FEFF
        {"\xC3\xAF\xC2\xBB\xC2\xBF\xEF\xBB\xBFx", "x"},     // both, in that order
        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},                 // only at the start
        {"", ""},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        StripUTF8BOM(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(QvLib, ReplaceAllAndBackslashes) {
    // Matches are sought only in the source, left to right, and inserted text is never searched
    // again, so "a" to "aa" in "aaa" gives six a's. An empty pattern leaves the text unchanged.
    EXPECT_EQ(StrReplaceAll("aaa", "a", "aa"), "aaaaaa");  // no re-scan of replaced text
    EXPECT_EQ(StrReplaceAll("abcabc", "bc", "X"), "aXaX");
    EXPECT_EQ(StrReplaceAll("abc", "", "X"), "abc");
    EXPECT_EQ(StrReplaceAll("abc", "B", "X"), "abc");  // case-sensitive
    // AddBackslash adds one only to a non-empty text not already ending in one. RemoveBackslash
    // drops a single trailing backslash, so a text ending in two keeps one.
    EXPECT_EQ(AddBackslash(""), "");
    EXPECT_EQ(AddBackslash("c:"), "c:\\");
    EXPECT_EQ(AddBackslash("c:\\"), "c:\\");
    EXPECT_EQ(RemoveBackslash("a\\\\"), "a\\");
    EXPECT_EQ(RemoveBackslash(""), "");
    EXPECT_EQ(AddSuffixIfNotEmpty("", ", "), "");
    EXPECT_EQ(AddSuffixIfNotEmpty("a", ", "), "a, ");
}

TEST(QvLib, BoolTexts) {
    // IntToBool is true only for 1 among these: 2 and -1 both give false, so it is not a nonzero
    // test.
    EXPECT_TRUE(IntToBool(1));
    EXPECT_FALSE(IntToBool(2));
    EXPECT_FALSE(IntToBool(-1));
    EXPECT_EQ(BoolToJaNee(false), "nee");
    EXPECT_EQ(BoolToOneZero(true) + BoolToYesNo(true) + BoolToTrueFalse(false), "1yesfalse");
}

namespace {
// A stream buffer whose device fails after some bytes.
class FailingBuf : public std::streambuf {
protected:
    // The first call serves the three bytes. The next call, made when the reader wants more,
    // throws, so the failure comes after a successful read.
    int_type underflow() override {
        if (FServed) throw std::runtime_error("device gone");
        FServed = true;
        setg(FData, FData, FData + 3);
        return traits_type::to_int_type(FData[0]);
    }
private:
    char FData[3] = {'a', 'b', 'c'};
    bool FServed = false;
};
}  // namespace

TEST(QvLib, StreamToString) {
    std::string error;
    EXPECT_EQ(StreamToString(nullptr, error), "");

    std::istringstream small("h\xC3\xA9 there");
    // Skipping 4 bytes first shows that the whole content is read from position 0, not from the
    // current position.
    small.ignore(4);  // read from the start whatever the position
    EXPECT_EQ(StreamToString(&small, error), "h\xC3\xA9 there");

    // The text spans more than three blocks of 1048576 bytes, with a distinct byte at offset
    // 1048576, so a lost, repeated or misplaced block changes the result.
    std::string big(3 * 1048576 + 17, 'x');
    big[1048576] = 'y';
    std::istringstream large(big);
    EXPECT_EQ(StreamToString(&large, error), big);
    EXPECT_EQ(error, "");

    FailingBuf buf;
    std::istream failing(&buf);
    // The buffer's exception is caught: the result is empty and the exception's message lands in
    // error.
    EXPECT_EQ(StreamToString(&failing, error), "");
    EXPECT_EQ(error, "device gone");
}

// Arguments are matched as name=value, with the name compared without letter case. The first match
// wins, and the value is everything after the first '='. Arguments without '=', such as the
// program name, flags and their values, never match.
TEST(QvLib, GetParamValue) {
    const char* argv[] = {"TavroService_ora", "Gebied=Noord", "--config", "/etc/k.ini", "Tag=a=b", "Gebied=Zuid"};
    SetProgramArguments(6, argv);
    EXPECT_EQ(GetParamValue("gebied"), "Noord");  // first one, name without letter case
    EXPECT_EQ(GetParamValue("TAG"), "a=b");
    EXPECT_EQ(GetParamValue("--config"), "");
    EXPECT_EQ(GetParamValue("TavroService_ora"), "");
    SetProgramArguments(0, nullptr);
    EXPECT_EQ(GetParamValue("gebied"), "");
}
