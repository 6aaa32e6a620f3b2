// Re-coding to UTF-8 charset by charset: the texts are written here as
// code points, not taken from the converter under test.
#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

namespace {

std::string Times(const std::string& Part, int Count) {
    std::string s;
    for (int i = 0; i < Count; ++i) s += Part;
    return s;
}

struct TCharsetCase {
    const char* Charset;
    std::string Bytes;
    std::string Text;  // as UTF-8
};

// Some converters hold a character back until the next byte shows whether
// a mark combines with it, so the last one comes only when the converter is
// flushed; the JIS X 0213 ones turn one character into two code points. The
// long rows fill the first output buffer several times over.
const TCharsetCase cCharsets[] = {
    // € and A with a combining acute (composed to Á); the last A held back.
    {"windows-1258", Times("\x80" "A\xEC", 3000) + "A", Times("\xE2\x82\xAC" "\xC3\x81", 3000) + "A"},
    // € and alef with patah (composed to U+FB2E); the last alef held back.
    {"windows-1255", Times("\x80\xE0\xC7", 3000) + "\xE0", Times("\xE2\x82\xAC" "\xEF\xAC\xAE", 3000) + "\xD7\x90"},
    // à, A with a combining acute (Á) and "Việt"; the last A held back.
    {"tcvn", Times("\xB5" "A\xB3" "Vi\xD6t", 3000) + "A",
     Times("\xC3\xA0" "\xC3\x81" "Vi\xE1\xBB\x87t", 3000) + "A"},
    // SRI (one byte, four code points) and KA with the vowel sign E, which
    // TSCII writes before the consonant: a last vowel sign E is held back.
    {"tscii", Times("\x82" "\xA6\xB8", 3000) + "\xA6",
     Times("\xE0\xAE\xB8\xE0\xAF\x8D\xE0\xAE\xB0\xE0\xAF\x80" "\xE0\xAE\x95\xE0\xAF\x86", 3000) + "\xE0\xAF\x86"},
    // KA with a semi-voiced mark: U+304B U+309A.
    {"euc-jisx0213", Times("\xA4\xF7", 3000), Times("\xE3\x81\x8B\xE3\x82\x9A", 3000)},
    {"shift_jisx0213", Times("\x82\xF5", 3000), Times("\xE3\x81\x8B\xE3\x82\x9A", 3000)},
    {"iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
    {"windows-1252", "\x80\x9C", "\xE2\x82\xAC\xC5\x93"},
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"iso-2022-jp", "\x1B$B$3$s$K$A$O\x1B(B", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
};

}  // namespace

// Each text comes out whole, its last character too, and fits a limit of
// exactly its size but not one byte less.
TEST(Utf8Decode, CharsetsToUtf8) {
    for (const TCharsetCase& c : cCharsets) {
        SCOPED_TRACE(c.Charset);
        const size_t size = c.Text.size();
        std::string text = c.Bytes;
        EXPECT_EQ(utf8::ConvertToUtf8(text, c.Charset, size), utf8::TDecodeResult::Ok);
        EXPECT_TRUE(text == c.Text) << text.size() << " bytes, not " << size;
        text = c.Bytes;
        EXPECT_EQ(utf8::ConvertToUtf8(text, c.Charset, size - 1), utf8::TDecodeResult::TooLarge);
        EXPECT_TRUE(text == c.Bytes) << "left as it was";

        std::string unknown;
        text = c.Bytes;
        EXPECT_EQ(utf8::DecodeXmlText(text, c.Charset, size, unknown), utf8::TDecodeResult::Ok);
        EXPECT_TRUE(text == c.Text) << text.size() << " bytes, not " << size;
        EXPECT_EQ(unknown, "");
        text = c.Bytes;
        EXPECT_EQ(utf8::DecodeXmlText(text, c.Charset, size - 1, unknown), utf8::TDecodeResult::TooLarge);
    }
}

// The limit holds for the whole result: a declaration whose encoding name
// is shorter than "UTF-8" grows when it is rewritten, after the text
// itself has fitted.
TEST(Utf8Decode, TheRewrittenDeclarationCountsForTheLimit) {
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"l1\"?><a>caf\xE9</a>";
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9</a>";
    const size_t recoded = bytes.size() + 1;  // é takes two bytes
    ASSERT_EQ(text.size(), recoded + 3);
    for (size_t limit = recoded; limit < text.size(); ++limit) {
        SCOPED_TRACE(limit);
        std::string t = bytes;
        EXPECT_EQ(utf8::ConvertToUtf8(t, "l1", limit), utf8::TDecodeResult::TooLarge);
        EXPECT_EQ(t, bytes);
        for (const char* charset : {"", "l1"}) {
            std::string unknown;
            t = bytes;
            EXPECT_EQ(utf8::DecodeXmlText(t, charset, limit, unknown), utf8::TDecodeResult::TooLarge) << charset;
        }
    }
    std::string t = bytes;
    ASSERT_EQ(utf8::ConvertToUtf8(t, "l1", text.size()), utf8::TDecodeResult::Ok);
    EXPECT_EQ(t, text);
    for (const char* charset : {"", "l1"}) {
        std::string unknown;
        t = bytes;
        ASSERT_EQ(utf8::DecodeXmlText(t, charset, text.size(), unknown), utf8::TDecodeResult::Ok) << charset;
        EXPECT_EQ(t, text);
    }
}
