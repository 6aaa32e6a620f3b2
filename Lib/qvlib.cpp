/*
 * String, number-text and stream helpers in which positions and counts are in code points, through
 * the Utf8 helpers, and Index parameters are 1-based. Deleted and Copied hold the index rules that
 * StrDeleted and StrExtractDelete rely on, and through StrExtractDelete, TimestampToDateTime too.
 * The parsers fall back to 0, -1 or false instead of raising. Program arguments live in one list
 * under a mutex: SetProgramArguments fills it and GetParamValue reads name=value entries from it,
 * so every lookup is empty until it has been filled.
 */
#include "qvlib.h"

#include <mutex>
#include <vector>

#include "Utf8.h"

std::string AddSuffixIfNotEmpty(std::string_view Text, std::string_view Suffix) {
    if (Text.empty()) return {};
    std::string r(Text);
    r += Suffix;
    return r;
}

void StrTruncate(std::string& S, int Count) { S = StrTruncated(S, Count); }

std::string StrTruncated(std::string_view S, int Count) {
    // A negative Count gives an empty text.
    return utf8::Truncate(S, Count < 0 ? 0 : static_cast<size_t>(Count));
}

std::string BoundedText(std::string_view Text, size_t MaxBytes) {
    if (Text.size() <= MaxBytes) return std::string(Text);
    size_t cut = MaxBytes;
    // Back to the start of the sequence the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(Text.substr(0, cut)) + "... (" + std::to_string(Text.size()) + " bytes)";
}

// ASCII only; every other byte is returned unchanged.
char UpCaseChar(char Ch) { return Ch >= 'a' && Ch <= 'z' ? static_cast<char>(Ch - 32) : Ch; }

namespace {

// Delete of the platform: nothing happens for an index outside the text or a
// count below 1.
std::string Deleted(std::string_view S, int Index, int Count) {
    if (Index < 1 || Count < 1) return std::string(S);
    const size_t b = utf8::ByteOffset(S, static_cast<size_t>(Index - 1));
    if (b >= S.size()) return std::string(S);
    // The code-point count is taken from b onward and ends at the text's end when too large. For
    // example, Index 2 and Count 2 on "héllo" removes "él" and gives "hlo".
    const size_t e = b + utf8::ByteOffset(S.substr(b), static_cast<size_t>(Count));
    std::string r(S.substr(0, b));
    r += S.substr(e);
    return r;
}

// Copy of the platform: an index below 1 counts as 1.
std::string Copied(std::string_view S, int Index, int Count) {
    if (Count < 1) return {};
    return utf8::Substr(S, static_cast<size_t>(Index < 1 ? 0 : Index - 1), static_cast<size_t>(Count));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string StrDeleted(std::string_view S, int Index, int Count) { return Deleted(S, Index, Count); }

void StripUTF8BOM(std::string& S) {
    static const std::string latin1Bom = "\xC3\xAF\xC2\xBB\xC2\xBF";  // U+00EF U+00BB U+00BF
    static const std::string bom = "\xEF\xBB\xBF";                   // U+FEFF
    // Checked in this order, so a mark that was read as Latin-1 and re-encoded, followed by a real
    // mark, loses both.
    if (S.compare(0, latin1Bom.size(), latin1Bom) == 0) S.erase(0, latin1Bom.size());
    if (S.compare(0, bom.size(), bom) == 0) S.erase(0, bom.size());
}

std::string TrimUpToChar(std::string_view S, char32_t Ch) {
    size_t b = 0;
    while (b < S.size()) {
        size_t i = b;
        // Skips leading code points at or below Ch. With Ch ' ', that covers spaces and control
        // characters, so "  ab  " gives "ab".
        if (utf8::Next(S, i) > Ch) break;
        b = i;
    }
    if (b >= S.size()) return {};
    // Walk back over trailing code points: find the end of the last one above Ch.
    size_t e = b, i = b;
    while (i < S.size()) {
        if (utf8::Next(S, i) > Ch) e = i;
    }
    return std::string(S.substr(b, e - b));
}

TDateTime TimestampToDateTime(std::string_view S) {
    if (S.empty()) return 0;
    std::string rest(S);
    // Each call cuts its fields off the front of rest, so fields are read by fixed width in order:
    // 4-digit year, then month, day, hour, minute and second of two digits each, then two digits
    // taken as milliseconds. Missing or non-numeric fields become 0.
    auto take = [&rest](int n) { return StrToIntOrZero(StrExtractDelete(rest, 1, n)); };
    const int year = take(4), month = take(2), day = take(2);
    const int hour = take(2), minute = take(2), second = take(2), msec = take(2);
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

bool IsIntegerStr(std::string_view S) {
    if (S.empty() || !(S[0] == '-' || IsDigit(S[0]))) return false;
    for (size_t i = 1; i < S.size(); ++i)
        if (!IsDigit(S[i])) return false;
    return true;
}

bool IsDigitsStr(std::string_view S) {
    if (S.empty()) return false;
    for (char c : S)
        if (!IsDigit(c)) return false;
    return true;
}

bool IsFloatStr(std::string_view S) {
    if (S.empty() || !(S[0] == '-' || IsDigit(S[0]))) return false;
    int separators = 0;
    for (size_t i = 1; i < S.size(); ++i) {
        if (S[i] == '.' || S[i] == ',') {
            // Either "." or "," is accepted as the separator, but only one of them in total; the
            // first character must be "-" or a digit.
            if (++separators > 1) return false;
        } else if (!IsDigit(S[i])) {
            return false;
        }
    }
    return true;
}

bool IsDecimalStr(std::string_view S) {
    if (S.empty() || !(S[0] == '-' || IsDigit(S[0]))) return false;
    for (size_t i = 1; i < S.size(); ++i)
        if (!IsDigit(S[i]) && S[i] != '.') return false;
    return true;
}

std::string FloatToStrTrim(int Decimals, double Value) {
    // The original formats into a field of twelve and trims; the padding is gone either way.
    std::string r = Trim(FloatToStrF(Value, Decimals < 0 ? 0 : Decimals));
    if (r.find_first_of(".,") != std::string::npos)
        while (!r.empty() && r.back() == '0') r.pop_back();
    if (r.empty()) return "0";
    if (r.back() == '.' || r.back() == ',') r.pop_back();
    return r;
}

int StrToIntOrMinusOne(std::string_view S) {
    int v;
    // A text of "-1" also gives -1, so callers cannot tell it from a failed parse.
    return TryStrToInt(Trim(S), v) ? v : -1;
}

int StrToIntOrZero(std::string_view S) {
    int v;
    return TryStrToInt(Trim(S), v) ? v : 0;
}

bool TryStrToFloatLenient(std::string_view S, double& Value) {
    if (S.empty()) return false;
    // Tries the text as it stands, then with "." turned into ",", then with "," turned into ".".
    // Whichever separator TryStrToFloat accepts, one of the three forms parses.
    return TryStrToFloat(S, Value) || TryStrToFloat(StrSubstituteChar(S, '.', ','), Value) ||
           TryStrToFloat(StrSubstituteChar(S, ',', '.'), Value);
}

double StrToFloatLenient(std::string_view S) {
    double v = 0;
    return TryStrToFloatLenient(S, v) ? v : 0;
}

std::string StrExtractDelete(std::string& S, int Index, int Count) {
    std::string r = Copied(S, Index, Count);
    S = Deleted(S, Index, Count);
    return r;
}

std::string StrSubstituteChar(std::string_view S, char32_t Source, char32_t Replace) {
    std::string r;
    r.reserve(S.size());
    size_t i = 0;
    while (i < S.size()) {
        const size_t start = i;
        const char32_t cp = utf8::Next(S, i);
        // Next yields U+FFFD for an invalid byte, so a Source of U+FFFD also replaces invalid
        // bytes.
        if (cp == Source)
            utf8::Append(r, Replace);
        else
            r.append(S.substr(start, i - start));  // keeps invalid bytes as they were
    }
    return r;
}

std::string StrReplaceAll(std::string_view S, std::string_view Find, std::string_view Replacement) {
    if (Find.empty()) return std::string(S);
    std::string r;
    size_t from = 0;
    // Matches are non-overlapping and found left to right: in "aaa", the Find text "aa" is
    // replaced once and the last "a" is kept.
    for (size_t p; (p = S.find(Find, from)) != std::string_view::npos; from = p + Find.size()) {
        r.append(S.substr(from, p - from));
        r.append(Replacement);
    }
    r.append(S.substr(from));
    return r;
}

std::string AddBackslash(std::string_view S) {
    std::string r(S);
    // An empty text stays empty rather than becoming a lone backslash.
    if (!r.empty() && r.back() != '\\') r += '\\';
    return r;
}

std::string RemoveBackslash(std::string_view S) {
    if (!S.empty() && S.back() == '\\') S.remove_suffix(1);
    return std::string(S);
}

std::string StreamToString(std::istream* Stream, std::string& ErrorText) {
    if (!Stream) return {};
    constexpr size_t BlockSize = 1048576;
    const auto oldMask = Stream->exceptions();
    try {
        Stream->clear();
        Stream->seekg(0);
        Stream->clear();  // a stream that cannot seek is read from where it is
        // Only badbit throws. The failbit set by a short final read must not throw, because the
        // partial block is still appended.
        Stream->exceptions(std::ios::badbit);
        std::string r;
        std::vector<char> block(BlockSize);
        // read() is false on the last partial block, so gcount() > 0 keeps that block. The eof
        // check then ends the loop.
        while (Stream->read(block.data(), static_cast<std::streamsize>(block.size())) ||
               Stream->gcount() > 0) {
            r.append(block.data(), static_cast<size_t>(Stream->gcount()));
            if (Stream->eof()) break;
        }
        Stream->exceptions(oldMask);
        return r;
    } catch (const std::exception& e) {
        // The stream is cleared and its old exception mask restored on failure as well, and the
        // caller sees an empty text with ErrorText set.
        Stream->clear();
        Stream->exceptions(oldMask);
        ErrorText = ExceptionMessage(e);
        return {};
    }
}

namespace {
std::mutex gArgsLock;
std::vector<std::string> gArgs;  // without the program name
}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // argv[0] is skipped and null entries become empty strings. The list is built before the lock
    // is taken, so readers wait only for the move.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    std::lock_guard lock(gArgsLock);
    gArgs = std::move(args);
}

std::string GetParamValue(std::string_view Name) {
    std::lock_guard lock(gArgsLock);
    for (const auto& arg : gArgs) {
        const size_t eq = arg.find('=');
        // The name part is compared with AnsiSameText, and the first match wins. With a=b=c the
        // name "a" gives "b=c", since only the first "=" splits. Entries without "=" are skipped,
        // and a missing name gives the same empty text as an empty value.
        if (eq != std::string::npos && AnsiSameText(std::string_view(arg).substr(0, eq), Name))
            return arg.substr(eq + 1);
    }
    return {};
}
