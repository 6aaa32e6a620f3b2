// libFuzzer target: arbitrary bytes re-coded to UTF-8 from a charset and
// under a limit, both chosen by the first bytes. Not part of the normal
// build; see fuzz/README.md.
//
// Input: byte 0 picks the charset, bytes 1 and 2 the limit (0..4096, or
// none when byte 1 is 0xFF); the rest is the text. The listener's measure
// of the text it will keep, taken in pieces that byte 2 sizes, is checked
// against the text made whole; and what the parser builds of the decoded
// text against what that measure counted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "Utf8.h"
#include "dmSoapServer.h"
#include "uMemoryBudget.h"
#include "uXmlDom.h"

namespace {

const char* const cCharsets[] = {
    "utf-8", "", "utf-16", "utf-16le", "utf-16be", "utf-32", "iso-8859-1", "windows-1252", "windows-1258",
    "windows-1255", "tcvn", "tscii", "euc-jisx0213", "shift_jisx0213", "iso-2022-jp", "gb18030", "big5",
    "utf-7", "ibm037", "x-unknown",
};

// Says which invariant broke before the crash: the optimiser merges traps,
// and the stack alone does not tell.
#define CHECK(Condition)                                                            \
    do {                                                                            \
        if (!(Condition)) {                                                         \
            std::fprintf(stderr, "Broken at line %d: %s\n", __LINE__, #Condition);  \
            std::abort();                                                           \
        }                                                                           \
    } while (false)

// A decoded text comes back unchanged from each wide form, read by its
// mark alone. A declaration would be rewritten on the way: none then. And
// UTF-16LE's mark before U+0000 reads as UTF-32LE's mark, as XML has it.
void RoundTrip(const std::string& Text) {
    if (Text.rfind("<?xml", 0) == 0 || Text.rfind("\xEF\xBB\xBF<?xml", 0) == 0) return;
    for (const int unit : {2, 4}) {
        for (const bool little : {false, true}) {
            if (unit == 2 && little && !Text.empty() && Text[0] == '\0') continue;
            const std::string wide = testsupport::EncodeWide(Text, unit, little, true);
            std::string decoded = wide, unknown;
            CHECK(utf8::DecodeXmlText(decoded, "", Text.size(), unknown) == utf8::TDecodeResult::Ok);
            CHECK(decoded == Text);
            decoded = wide;
            CHECK(utf8::ConvertToUtf8(decoded, unit == 2 ? "utf-16" : "utf-32", Text.size()) ==
                  utf8::TDecodeResult::Ok);
            CHECK(decoded == Text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const char* charset = cCharsets[data[0] % std::size(cCharsets)];
    const size_t limit =
        data[1] == 0xFF ? std::numeric_limits<size_t>::max() : static_cast<size_t>((data[1] << 8) | data[2]) % 4097;
    const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::string converted = input;
    const utf8::TDecodeResult result = utf8::ConvertToUtf8(converted, charset, limit);
    if (result == utf8::TDecodeResult::Ok) {
        CHECK(utf8::IsValid(converted));
        CHECK(converted.size() <= limit);
        RoundTrip(converted);
    } else {
        CHECK(converted == input);
    }
    std::string again = input;
    CHECK(utf8::ConvertToUtf8(again, charset, limit) == result && again == converted);

    std::string decoded = input, unknown;
    const utf8::TDecodeResult xmlResult = utf8::DecodeXmlText(decoded, charset, limit, unknown);
    if (xmlResult == utf8::TDecodeResult::Ok) {
        CHECK(utf8::IsValid(decoded));
        CHECK(decoded.size() <= limit);
        RoundTrip(decoded);
    }
    std::string decodedAgain = input, unknownAgain;
    CHECK(utf8::DecodeXmlText(decodedAgain, charset, limit, unknownAgain) == xmlResult);
    if (xmlResult == utf8::TDecodeResult::Ok) CHECK(decodedAgain == decoded && unknownAgain == unknown);

    const size_t piece = 1 + data[2] % 64;
    utf8::TDeclarationScan scan;
    TBodySpool::TView none;
    TRequestTextMeasure measure(none);
    for (size_t at = 0; at < input.size(); at += piece) {
        const std::string_view part = std::string_view(input).substr(at, piece);
        scan.Add(part);
        measure.Write(part);
    }
    scan.Finish();
    measure.Finish();
    std::string kept = input;
    utf8::DeclareUtf8(kept);
    CHECK(static_cast<std::ptrdiff_t>(kept.size()) - static_cast<std::ptrdiff_t>(input.size()) == scan.Change());
    NormalizeLineEnds(kept);
    CHECK(measure.Size() == kept.size());
    std::string normalized = input;
    NormalizeLineEnds(normalized);
    CHECK(measure.Cost() == EstimateRequestCost(normalized));

    // What the parser builds of the text as the listener keeps it stays
    // within what the estimate of that text counted: its nodes, attributes
    // and namespace declarations, and what it allocates.
    if (xmlResult == utf8::TDecodeResult::Ok) {
        std::string measured = decoded;
        NormalizeLineEnds(measured);
        TTextCost cost;
        cost.Add(measured);
        std::string message = decoded;
        utf8::DeclareUtf8(message);
        NormalizeLineEnds(message);
        const TXmlAllowance allowance(cost.TreeBytes(), cost.Tree());
        TXmlDocument doc;
        doc.LoadXml(message);
        CHECK(!allowance.Exceeded());
    }
    return 0;
}
