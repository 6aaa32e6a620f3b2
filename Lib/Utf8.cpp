#include "Utf8.h"

#include <QString>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "SysUtils.h"

namespace utf8 {

namespace {
inline bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

char32_t Next(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size() || !IsCont(static_cast<unsigned char>(s[i + k]))) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Overlong forms and surrogates are invalid.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += n + 1;
    return cp;
}

size_t Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        Next(s, i);
        ++n;
    }
    return n;
}

size_t ByteOffset(std::string_view s, size_t cp) {
    size_t i = 0;
    while (cp > 0 && i < s.size()) {
        Next(s, i);
        --cp;
    }
    return i;
}

std::string Substr(std::string_view s, size_t start, size_t count) {
    const size_t b = ByteOffset(s, start);
    if (count == std::string::npos) return std::string(s.substr(b));
    const size_t e = b + ByteOffset(s.substr(b), count);
    return std::string(s.substr(b, e - b));
}

std::string Truncate(std::string_view s, size_t count) {
    return std::string(s.substr(0, ByteOffset(s, count)));
}

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        const char32_t cp = Next(s, i);
        if (cp == 0xFFFD && !(i - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

std::string FromLatin1(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) Append(out, c);
    return out;
}

namespace {
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
}  // namespace

std::string ToUpper(std::string_view s) {
    if (IsAscii(s)) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return r;
    }
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
}

std::string ToLower(std::string_view s) {
    if (IsAscii(s)) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return r;
    }
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

bool MakeValid(std::string& s, size_t MaxSize) {
    if (IsValid(s)) return s.size() <= MaxSize;
    // Counted first: an invalid byte becomes three, and a text past the
    // limit is never built.
    size_t size = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        size += Next(s, i) == 0xFFFD ? 3 : i - before;
    }
    if (size > MaxSize) return false;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < s.size();) Append(text, Next(s, i));
    s = std::move(text);
    return true;
}

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of a leading XML declaration's encoding stands: [begin, end)
// of Text; false when there is none.
bool FindDeclaredEncoding(std::string_view Text, size_t& Begin, size_t& End) {
    size_t at = Text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    if (Text.compare(at, 5, "<?xml") != 0 || at + 5 >= Text.size() || !IsXmlSpace(Text[at + 5])) return false;
    const size_t close = Text.find("?>", at);
    if (close == std::string_view::npos) return false;
    const std::string_view decl = Text.substr(0, close);
    for (size_t name = decl.find("encoding", at); name != std::string_view::npos;
         name = decl.find("encoding", name + 1)) {
        size_t i = name + 8;
        while (i < decl.size() && IsXmlSpace(decl[i])) ++i;
        if (i >= decl.size() || decl[i] != '=') continue;
        ++i;
        while (i < decl.size() && IsXmlSpace(decl[i])) ++i;
        if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) continue;
        const size_t quoteEnd = decl.find(decl[i], i + 1);
        if (quoteEnd == std::string_view::npos) return false;
        Begin = i + 1;
        End = quoteEnd;
        return true;
    }
    return false;
}

}  // namespace

// The media type's own parameter: after "type/subtype" come "; name=value"
// pairs, each value a token or a quoted-string, so neither "xcharset=" nor
// a ";" or "charset=" inside another parameter's quoted value counts.
// Lenient where senders slip: whitespace around "=" is passed over, an
// unterminated quote runs to the end, a parameter without a value is none.
std::string CharsetOf(std::string_view ContentType) {
    const std::string_view s = ContentType;
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    for (size_t i = s.find(';'); i < s.size();) {
        ++i;
        while (i < s.size() && isSpace(s[i])) ++i;
        const size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
        std::string_view name = s.substr(nameStart, i - nameStart);
        while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
        if (i >= s.size() || s[i] == ';') continue;
        ++i;
        while (i < s.size() && isSpace(s[i])) ++i;
        std::string value;
        bool hasValue = true;
        if (i < s.size() && s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && ++i == s.size()) break;
                value += s[i];
            }
            i = s.find(';', i);  // anything between the closing quote and ";" is no part of it
        } else {
            const size_t end = std::min(s.find(';', i), s.size());
            value = TrimRight(s.substr(i, end - i));
            hasValue = !value.empty();
            i = end;
        }
        if (hasValue && SameText(name, "charset")) return LowerCase(value);
    }
    return {};
}

std::string XmlDeclaredEncoding(std::string_view Text) {
    size_t begin = 0, end = 0;
    return FindDeclaredEncoding(Text, begin, end) ? LowerCase(Text.substr(begin, end - begin)) : std::string();
}

bool IsUtf8Charset(std::string_view Charset) {
    const std::string c = LowerCase(Charset);
    return c.empty() || c == "utf-8" || c == "utf8";
}

void DeclareUtf8(std::string& Text) {
    size_t begin = 0, end = 0;
    if (FindDeclaredEncoding(Text, begin, end) && !IsUtf8Charset(std::string_view(Text).substr(begin, end - begin)))
        Text.replace(begin, end - begin, "UTF-8");
}

namespace {

enum class TOrder { Unknown, Big, Little };

// The code unit (2 for UTF-16, 4 for UTF-32) of a charset of those
// families and the byte order its name gives; 0 for any other charset.
int WideUnit(std::string_view Charset, TOrder& Order) {
    std::string name;
    for (char c : LowerCase(Charset))
        if (c != '-' && c != '_') name += c;
    Order = TOrder::Unknown;
    if (name.ends_with("le") || name.ends_with("be")) {
        Order = name.ends_with("le") ? TOrder::Little : TOrder::Big;
        name.resize(name.size() - 2);
    }
    if (name == "utf16" || name == "ucs2" || name == "iso10646ucs2") return 2;
    if (name == "utf32" || name == "ucs4" || name == "iso10646ucs4") return 4;
    return 0;
}

std::string WideCharset(int Unit, TOrder Order) {
    return std::string(Unit == 2 ? "utf-16" : "utf-32") + (Order == TOrder::Little ? "le" : "be");
}

constexpr std::string_view cReplacement = "\xEF\xBF\xBD";

// The re-coded text on its way to the sink: pieces of a few bytes are
// gathered in a block, large ones handed on as they are, and nothing is
// taken that would make the text longer than MaxSize.
class TOutput {
public:
    TOutput(size_t MaxSize, TUtf8Sink& Sink) : FMaxSize(MaxSize), FSink(Sink) {}

    // False, and nothing of Piece taken, once the text would pass MaxSize.
    bool Add(std::string_view Piece) {
        if (Piece.size() > FMaxSize - FSize) return false;
        FSize += Piece.size();
        if (FBlock.size() + Piece.size() > cBlock) Flush();
        if (Piece.size() >= cBlock)
            FSink.Write(Piece);
        else
            FBlock.append(Piece);
        return true;
    }
    bool Add(char32_t Cp) {
        const size_t n = Cp < 0x80 ? 1 : Cp < 0x800 ? 2 : Cp < 0x10000 ? 3 : 4;
        if (n > FMaxSize - FSize) return false;
        FSize += n;
        if (FBlock.size() + n > cBlock) Flush();
        Append(FBlock, Cp);
        return true;
    }
    // Iconv passes on some code points that UTF-8 does not have; it writes
    // whole sequences, so a piece of its output is made valid by itself.
    bool AddValid(std::string_view Piece) {
        if (IsValid(Piece)) return Add(Piece);
        std::string valid(Piece);
        MakeValid(valid);
        return Add(valid);
    }
    // The input before Offset is read; the sink hears of it a step at a time.
    void Read(size_t Offset) {
        if (Offset < FRead + cReadStep) return;
        FRead = Offset;
        FSink.Read(Offset);
    }
    void Flush() {
        if (FBlock.empty()) return;
        FSink.Write(FBlock);
        FBlock.clear();
    }

private:
    static constexpr size_t cBlock = 64u * 1024u;
    static constexpr size_t cReadStep = 1u << 20;
    const size_t FMaxSize;
    TUtf8Sink& FSink;
    size_t FSize = 0;
    size_t FRead = 0;
    std::string FBlock;
};

// Reads In as UTF-8: each byte that is no part of a character becomes
// U+FFFD, or (Strict) makes the text Undecodable.
TDecodeResult ReadUtf8(std::string_view In, TOutput& Out, bool Strict) {
    size_t run = 0;  // the start of the valid bytes not handed on yet
    const auto handOn = [&](size_t end) {
        const bool taken = Out.Add(In.substr(run, end - run));
        run = end;
        return taken;
    };
    for (size_t i = 0; i < In.size();) {
        // Eight ASCII bytes at a time.
        uint64_t word = 0;
        if (i + 8 <= In.size() && (std::memcpy(&word, In.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
        } else if (static_cast<unsigned char>(In[i]) < 0x80) {
            ++i;
        } else {
            const size_t at = i;
            if (Next(In, i) == 0xFFFD && !(i - at == 3 && In.substr(at, 3) == cReplacement)) {
                if (Strict) return TDecodeResult::Undecodable;
                if (!handOn(at) || !Out.Add(cReplacement)) return TDecodeResult::TooLarge;
                run = i;
            }
        }
        if (i - run >= (1u << 20) && !handOn(i)) return TDecodeResult::TooLarge;
        Out.Read(run);
    }
    return handOn(In.size()) ? TDecodeResult::Ok : TDecodeResult::TooLarge;
}

// UTF-16 or UTF-32 decoded here rather than by iconv: a code unit that is
// no character (an unpaired surrogate, one past U+10FFFF, a cut-off last
// unit) becomes one U+FFFD, and the units after it stay in step. False
// once the output would pass the limit.
bool ReadWide(std::string_view In, int Unit, TOrder Order, TOutput& Out) {
    auto unitAt = [&](size_t i, TOrder order) {
        char32_t v = 0;
        for (int k = 0; k < Unit; ++k)
            v |= static_cast<char32_t>(static_cast<unsigned char>(In[i + k]))
                 << (8 * (order == TOrder::Little ? k : Unit - 1 - k));
        return v;
    };
    const bool hasUnit = In.size() >= static_cast<size_t>(Unit);
    if (Order == TOrder::Unknown)
        Order = hasUnit && unitAt(0, TOrder::Little) == 0xFEFF ? TOrder::Little : TOrder::Big;
    size_t i = hasUnit && unitAt(0, Order) == 0xFEFF ? Unit : 0;
    for (; i + Unit <= In.size(); i += Unit) {
        char32_t cp = unitAt(i, Order);
        if (Unit == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= In.size()) {
            const char32_t low = unitAt(i + 2, Order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (!Out.Add(cp)) return false;
        Out.Read(i);
    }
    return i >= In.size() || Out.Add(cReplacement);
}

// What one byte can become in UTF-8 at most with the C library's
// converters (TSCII: four Tamil characters), what a converter may hold back
// beside that, and the input fed to it at a time.
constexpr size_t cMostPerByte = 12;
constexpr size_t cHeldBack = 256;
constexpr size_t cFeed = 4096;

TDecodeResult Iconv(std::string_view In, std::string_view Charset, TOutput& Out) {
    const iconv_t cd = iconv_open("UTF-8", std::string(Charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return TDecodeResult::Undecodable;
    struct TCloser {
        iconv_t Cd;
        ~TCloser() { iconv_close(Cd); }
    } closer{cd};
    // Fed a little at a time, each time into room for the most that can
    // become of it, a converter never finds its output full. One that
    // does is writing without reading on (some keep writing a character
    // they hold back when the room is short): it would never end.
    std::string room(cFeed * cMostPerByte + cHeldBack, '\0');
    size_t at = 0;
    for (;;) {
        const size_t fed = std::min(In.size() - at, cFeed);
        // Fed nothing, the converter hands on what it held back to see
        // what follows.
        const bool flush = fed == 0;
        char* src = const_cast<char*>(In.data() + at);  // iconv's signature; never written
        size_t srcLeft = fed;
        char* dst = room.data();
        size_t dstLeft = room.size();
        const size_t r = flush ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int error = r == static_cast<size_t>(-1) ? errno : 0;
        const size_t read = fed - srcLeft;
        at += read;
        if (!Out.AddValid(std::string_view(room.data(), room.size() - dstLeft))) return TDecodeResult::TooLarge;
        Out.Read(at);
        if (error == E2BIG && read == 0) return TDecodeResult::TooLarge;
        if (flush) return TDecodeResult::Ok;
        if (error == 0 || error == E2BIG) continue;
        // A sequence cut off where the feed ended is fed again whole.
        if (error == EINVAL && read > 0 && at + srcLeft < In.size()) continue;
        // A byte the charset does not have, or a sequence cut off at the end.
        if (!Out.Add(cReplacement)) return TDecodeResult::TooLarge;
        ++at;
    }
}

// Re-codes In from Charset (not UTF-8) into Out; Undecodable when the
// charset is not known here.
TDecodeResult Recode(std::string_view In, std::string_view Charset, TOutput& Out) {
    TOrder order = TOrder::Unknown;
    if (const int unit = WideUnit(Charset, order))
        return ReadWide(In, unit, order, Out) ? TDecodeResult::Ok : TDecodeResult::TooLarge;
    return Iconv(In, Charset, Out);
}

// Makes the text in a string, its buffer growing as it comes but never
// past Most.
class TStringSink final : public TUtf8Sink {
public:
    TStringSink(std::string& Text, size_t First, size_t Most) : FText(Text), FMost(Most) {
        FText.reserve(std::min(First, Most));
    }
    void Write(std::string_view Piece) override {
        const size_t needed = FText.size() + Piece.size();
        if (needed > FText.capacity()) FText.reserve(std::min(std::max(FText.capacity() * 2, needed), std::max(FMost, needed)));
        FText.append(Piece);
    }

private:
    std::string& FText;
    const size_t FMost;
};

// What a text of MaxSize may take once its declaration names UTF-8.
size_t WithDeclaration(size_t MaxSize) { return MaxSize > SIZE_MAX - 8 ? MaxSize : MaxSize + 8; }

}  // namespace

TDecodeResult ConvertToUtf8(std::string& Text, std::string_view Charset, size_t MaxSize) {
    std::string out;
    TStringSink sink(out, Text.size() + Text.size() / 2 + 16, WithDeclaration(MaxSize));
    TOutput output(MaxSize, sink);
    const TDecodeResult result = Recode(Text, Charset, output);
    if (result != TDecodeResult::Ok) return result;
    output.Flush();
    DeclareUtf8(out);
    // Naming UTF-8 may take a byte or two more than the name it replaced.
    if (out.size() > MaxSize) return TDecodeResult::TooLarge;
    out.shrink_to_fit();
    Text = std::move(out);
    return TDecodeResult::Ok;
}

namespace {

// What the first bytes of an XML text show: a byte-order mark (Bom its
// size; Unit 1 for UTF-8's), or ASCII as UTF-16 or UTF-32 code units.
// Unit 0 when they show neither.
struct TStart {
    int Unit = 0;
    TOrder Order = TOrder::Unknown;
    size_t Bom = 0;
};

TStart StartOf(std::string_view Text) {
    using namespace std::string_view_literals;
    if (Text.starts_with("\x00\x00\xFE\xFF"sv)) return {4, TOrder::Big, 4};
    if (Text.starts_with("\xFF\xFE\x00\x00"sv)) return {4, TOrder::Little, 4};
    if (Text.starts_with("\xFE\xFF"sv)) return {2, TOrder::Big, 2};
    if (Text.starts_with("\xFF\xFE"sv)) return {2, TOrder::Little, 2};
    if (Text.starts_with("\xEF\xBB\xBF"sv)) return {1, TOrder::Unknown, 3};
    if (Text.size() < 4) return {};
    // No text in UTF-8 or an ASCII-based charset starts with a NUL byte, nor
    // does any XML text hold one.
    const bool z0 = Text[0] == 0, z1 = Text[1] == 0, z2 = Text[2] == 0, z3 = Text[3] == 0;
    if (z0 && z1 && z2 && !z3) return {4, TOrder::Big, 0};
    if (!z0 && z1 && z2 && z3) return {4, TOrder::Little, 0};
    if (z0 && !z1) return {2, TOrder::Big, 0};
    if (!z0 && z1) return {2, TOrder::Little, 0};
    return {};
}

// The charset that DecodeXmlText reads the text in.
std::string ReadingCharset(std::string_view Text, std::string_view Charset) {
    const TStart start = StartOf(Text);
    TOrder order = TOrder::Unknown;
    if (start.Bom > 0) return start.Unit == 1 ? "utf-8" : WideCharset(start.Unit, start.Order);
    if (const int unit = WideUnit(Charset, order); unit > 0 && order == TOrder::Unknown)
        return WideCharset(unit, start.Unit == unit ? start.Order : TOrder::Big);
    // A wide text's declaration can only be read once it is decoded; any
    // name it gives fits the units the bytes show, or is wrong.
    if (Charset.empty()) return start.Unit > 1 ? WideCharset(start.Unit, start.Order) : XmlDeclaredEncoding(Text);
    return std::string(Charset);
}

}  // namespace

TDecodeResult DecodeXmlText(std::string_view Bytes, std::string_view Charset, size_t MaxSize, std::string& Unknown,
                            TUtf8Sink& Sink) {
    Unknown.clear();
    const std::string charset = ReadingCharset(Bytes, Charset);
    TOutput output(MaxSize, Sink);
    TDecodeResult result = IsUtf8Charset(charset) ? ReadUtf8(Bytes, output, false) : Recode(Bytes, charset, output);
    if (result == TDecodeResult::Undecodable) {
        // A charset not known here: the text as it is, when it is UTF-8.
        // It is no longer than it came, and the limit holds for it once
        // its declaration names UTF-8.
        Unknown = charset;
        TOutput asItIs(SIZE_MAX, Sink);
        result = ReadUtf8(Bytes, asItIs, true);
        if (result == TDecodeResult::Ok) asItIs.Flush();
        return result;
    }
    if (result == TDecodeResult::Ok) output.Flush();
    return result;
}

TDecodeResult DecodeXmlText(std::string& Text, std::string_view Charset, size_t MaxSize, std::string& Unknown) {
    std::string out;
    TStringSink sink(out, std::min(Text.size(), MaxSize) + 8, WithDeclaration(MaxSize));
    const TDecodeResult result = DecodeXmlText(std::string_view(Text), Charset, MaxSize, Unknown, sink);
    if (result != TDecodeResult::Ok) return result;
    Text = std::move(out);
    DeclareUtf8(Text);
    // Naming UTF-8 may take a byte or two more than the name it replaced.
    return Text.size() > MaxSize ? TDecodeResult::TooLarge : TDecodeResult::Ok;
}

// ---------------------------------------------------------------- declaration

void TDeclarationScan::Add(std::string_view Piece) {
    for (const char c : Piece) {
        if (FState == TState::Done) return;
        Step(c);
    }
}

void TDeclarationScan::Finish() {
    // Without its "?>" there is no declaration.
    if (FState != TState::Done) FChange = 0;
    FState = TState::Done;
}

void TDeclarationScan::Step(char c) {
    if (FState == TState::Start) {
        // "<?xml" and a space, at the start or after a UTF-8 byte-order mark.
        static constexpr std::string_view cBom = "\xEF\xBB\xBF";
        FStart += c;
        if (FStart.size() <= cBom.size() && cBom.starts_with(FStart)) return;
        const size_t at = FStart.starts_with(cBom) ? cBom.size() : 0;
        const std::string_view head = std::string_view(FStart).substr(at);
        if (head.size() <= 5) {
            if (!std::string_view("<?xml").starts_with(head)) FState = TState::Done;
            return;
        }
        FState = IsXmlSpace(c) ? TState::Name : TState::Done;
        FMatched = 0;
        FPrev = c;
        return;
    }
    // The first "?>" ends the declaration: it has the value found before it.
    if (FPrev == '?' && c == '>') {
        FState = TState::Done;
        return;
    }
    FPrev = c;
    static constexpr std::string_view cName = "encoding";
    switch (FState) {
        case TState::Name:
            // The name has no 'e' after its first letter: a letter that
            // breaks the match can only start a new one.
            FMatched = c == cName[FMatched] ? FMatched + 1 : c == cName[0] ? 1 : 0;
            if (FMatched == cName.size()) FState = TState::Equals;
            return;
        case TState::Equals:
            if (IsXmlSpace(c)) return;
            if (c == '=') {
                FState = TState::Quote;
                return;
            }
            break;
        case TState::Quote:
            if (IsXmlSpace(c)) return;
            if (c == '"' || c == '\'') {
                FQuote = c;
                FValue.clear();
                FValueSize = 0;
                FState = TState::Value;
                return;
            }
            break;
        case TState::Value:
            if (c != FQuote) {
                if (++FValueSize <= 5) FValue += c;
                return;
            }
            FChange = IsUtf8Charset(FValue) && FValueSize <= 5 ? 0
                                                              : 5 - static_cast<std::ptrdiff_t>(FValueSize);
            FState = TState::Closing;
            return;
        default:
            return;
    }
    // Not the name's value after all: the letter may start the name again.
    FMatched = c == cName[0] ? 1 : 0;
    FState = TState::Name;
}

}  // namespace utf8
